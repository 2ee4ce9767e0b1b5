// Z:TAKEIDS first last: a resident program that answers the installation check of every multiplex ID from
// first to last (hexadecimal) with the conversion service's signature at ES:DI.
#pragma once

namespace installtest {

inline constexpr char conversionSignature[] = "KZQTSR20";

// Makes Z:TAKEIDS.COM known to the machine's DOS.
void registerTakeIds();

} // namespace installtest
