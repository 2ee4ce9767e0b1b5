// Placeholder until the function-key line control lands: only the default hook's segment is set.
#include "fkey/klinectl.h"

#include "resident/residentblock.h"
#include "runtime/process.h"

int16_t attachFkeyDriver() {
    residentBlockAt(residentSegment).fkeyHook.seg = residentSegment;
    return -1;
}
