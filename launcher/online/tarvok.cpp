/*
 * Locates the separately released game Tarvok Recompiled in the data folder, installs it through
 * the qel updater and launches it. TarvokUpdaterConfig describes the install, and both the install
 * task and LaunchTarvok use it to settle interrupted installs. StartTarvokInstall runs the check
 * and the install on a background task that writes into the Projects object's offer and outcome.
 * TarvokInstallResult then collects the task's end state and turns it into a message.
 */
#include "launcher/online/tarvok.h"

#include "launcher/app/app.h"
#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"
#include "launcher/online/projects.h"
#include "support/update/release_check.h"
#include "support/update/update_install.h"
#include "support/update/update_start.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace mirvel {

std::string TarvokDir() { return DataDir() + "/games/tarvok"; }

std::string TarvokExe() { return TarvokDir() + "/tarvok.exe"; }

bool IsTarvokInstalled() {
    std::error_code ec;
    // symlink_status does not follow links, so a link at this path counts as installed whatever it
    // points to; any error reading the status counts as not installed.
    fs::file_status st = fs::symlink_status(TarvokExe(), ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

qel::UpdaterConfig TarvokUpdaterConfig() {
    qel::UpdaterConfig config;
    config.repo = "Korvanta/tarvok-recompiled";
    config.currentVersion = "0.0.0"; // every release counts as newer
    config.assetGlob = kTarvokAssetGlob;
    config.installDir = TarvokDir();
    config.programName = "tarvok.exe";
    config.fileListName = "zv-files.txt";
    config.retiredListName = "zv-retired.txt";
    // Names under the install folder that the updater is told to keep across installs.
    config.keep = {"game", "tarvok.toml", "logs", "cache", "saves", "sounds"};
    config.workDir = DataDir() + "/cache/downloads/tarvok";
    // An empty releaseServer leaves apiBase as the config's default.
    if (!releaseServer.empty()) config.apiBase = releaseServer;
    return config;
}

void Projects::StartTarvokInstall() {
    // Only one install runs at a time; a request while the task runs is ignored.
    if (task.state.load() == qel::Task::Running) return;
    offer = qel::UpdateOffer();
    outcome = qel::UpdateOutcome();
    qel::UpdaterConfig config = TarvokUpdaterConfig();
    // The task writes through these pointers into this object's members, which is why they are
    // reset above and read back by TarvokInstallResult once the task ends.
    qel::UpdateOffer* offerOut = &offer;
    qel::UpdateOutcome* outcomeOut = &outcome;
    task.Start("Downloading Tarvok Recompiled", [config, offerOut, outcomeOut](qel::Task& t) -> std::string {
        std::error_code ec;
        std::filesystem::create_directories(config.installDir, ec);
        // What an install killed half way left is settled first.
        qel::RemoveInstallLeftovers(config);
        std::string channel = "stable";
        std::string error = qel::CheckForUpdate(t, config, channel, false, offerOut);
        if (!error.empty()) return error;
        if (!offerOut->release) return "No release of Tarvok Recompiled was found.";
        t.SetStatus("Downloading Tarvok Recompiled " + offerOut->release->version);
        return qel::InstallUpdate(t, config, *offerOut->release, outcomeOut);
    });
}

std::string Projects::TarvokInstallResult() {
    std::string result;
    int32_t state = task.TakeResult(&result);
    switch (state) {
    case qel::Task::Done: {
        installFailed = false;
        // The version comes from the offer the finished task filled in; with no release it is left
        // empty.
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
    // Any other state gives an empty string and leaves installFailed as it was.
    default:
        return std::string();
    }
}

bool App::LaunchTarvok() {
    // A nonzero gamePid refuses the launch, so only one game is started at a time.
    if (gamePid != 0) {
        dash::Toast("A game is already running.", false);
        return false;
    }
    // A game killed in the middle of an update must not run as a mix of two
    // versions: its leftovers are settled first, and while an update is at
    // work on its folder it does not start.
    if (!qel::RemoveInstallLeftovers(TarvokUpdaterConfig())) {
        dash::Toast("Tarvok Recompiled is being updated right now, so it was not started.", false);
        return false;
    }
    return SpawnGame(TarvokExe(), TarvokDir(), {}, "Tarvok Recompiled", 100);
}

} // namespace mirvel
