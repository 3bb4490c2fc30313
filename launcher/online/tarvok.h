// The maker's separate game, Tarvok Recompiled: where it lives in the data
// folder and whether it is there. Its install state sits in mirvel::Projects.
#pragma once

#include "support/update/updater_config.h"

#include <string>

namespace mirvel {

// Its releases carry a zip of its folder; an AppImage is never taken, since
// that road replaces the running program's own file.
constexpr const char* kTarvokAssetGlob = "*linux-x86_64.zip";

std::string TarvokDir(); // data folder + "/games/tarvok"
std::string TarvokExe(); // TarvokDir() + "/tarvok.exe"
bool IsTarvokInstalled();
// The updater's description of the separate game's install.
qel::UpdaterConfig TarvokUpdaterConfig();

} // namespace mirvel
