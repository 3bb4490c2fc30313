#include "launcher/online/tarvok.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"
#include "launcher/online/projects.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace mirvel {

std::string TarvokDir() { return DataDir() + "/games/tarvok"; }

std::string TarvokExe() { return TarvokDir() + "/tarvok.exe"; }

bool IsTarvokInstalled() {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(TarvokExe(), ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

std::string Projects::TarvokInstallResult() {
    std::string result;
    int32_t state = task.TakeResult(&result);
    switch (state) {
    case qel::Task::Done: {
        installFailed = false;
        std::string version = offer.release ? offer.release->version : std::string();
        return "Tarvok Recompiled " + version +
               " is installed. Its own launcher asks for your disc when it first starts.";
    }
    case qel::Task::Failed:
        installFailed = true;
        return result.empty() ? "Tarvok Recompiled could not be installed." : result;
    case qel::Task::Cancelled:
        installFailed = false;
        return "Cancelled.";
    default:
        return std::string();
    }
}

bool App::LaunchTarvok() {
    if (gamePid != 0) {
        dash::Toast("A game is already running.", false);
        return false;
    }
    return SpawnGame(TarvokExe(), TarvokDir(), {}, "Tarvok Recompiled", 100);
}

} // namespace mirvel
