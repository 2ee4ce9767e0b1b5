// The command flow: what runs each time TOKIPOP is started.
#pragma once

#include "platform/platform.h"

// The program's entry, as DOS starts it: DS = ES = the PSP.
void programEntry(platform::Regs& r);
