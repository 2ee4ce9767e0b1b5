// Batch files: the body that runs them comes with the batch commands.
#include "sim/shell/shell.h"

namespace sim {

int Shell::runBatchFile(const std::string& dosPath, std::string_view) {
    return fail(dosPath + ": batch files do not run yet");
}

} // namespace sim
