// The function-key line control: connects the pop-up to a resident function-key driver.
#pragma once

#include <cstdint>

// Points fkeyHook of the copy at residentSegment at the driver's entry when a ready "$KLINE$" device supplies
// one; otherwise the hook keeps its own far return, in the copy's segment. 0 when the driver was asked, else
// -1.
int16_t attachFkeyDriver();
