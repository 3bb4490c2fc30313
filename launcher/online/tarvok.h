// The maker's separate game, Tarvok Recompiled: where it lives in the data
// folder and whether it is there. Its install state sits in mirvel::Projects.
#pragma once

#include <string>

namespace mirvel {

std::string TarvokDir(); // data folder + "/games/tarvok"
std::string TarvokExe(); // TarvokDir() + "/tarvok.exe"
bool IsTarvokInstalled();

} // namespace mirvel
