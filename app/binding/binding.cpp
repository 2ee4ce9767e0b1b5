#include "app/binding/binding.h"

#include "command/main.h"

namespace tokipop {

void bindToMachine() {
    sim::registerNative(programEntryId, programEntry, "TOKIPOP programEntry");
}

} // namespace tokipop
