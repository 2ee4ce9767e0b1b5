// The option state and the two entries of the settings that read it. The state's pointers are the compiled
// program's, so it and these entries stay compiled in both builds; the record work behind them is
// loadDefaults and fillCopyArea (the real program's in config/default.S).
#include <cstring>

#include "config/default.h"

OptionState options;

int16_t loadSettings() {
    std::memset(&options, 0, sizeof options);
    std::memcpy(options.optionPrefix, "  ", 3);
    options.memoryStrategy = 0x41; // best fit, upper memory only
    return loadDefaults();
}

void fillCopySettings(SettingsArea& area) {
    fillCopyArea(area, options.toggleWanted);
}
