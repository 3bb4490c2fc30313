#include "support/update/updater_config.h"

namespace qel {

void UpdaterConfig::Log(const std::string& line) const {
    if (logFn) logFn("update: " + line);
}

} // namespace qel
