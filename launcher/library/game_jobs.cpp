/*
 * Runs a game's long jobs on its task and turns their results into the page's sentences.
 * StartDiscInstall and StartUpdateCheck set the record's kind, then start the task; RunDiscInstall
 * checks the image's title ID, extracts into target + ".part" and only then replaces target.
 * PollGameJobs is called by the page to take a finished result, choose the message by kind and
 * clear kind. GameUpdaterConfig builds the release settings the update check uses.
 */
#include "launcher/library/game_jobs.h"

#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "support/disc_extract.h"
#include "support/update/release_check.h"
#include "support/xdvdfs_image.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace mirvel {

std::string DiscDescription(uint32_t titleId) {
    const GameInfo* games = Games();
    for (int g = 0; g < kGameCount; g++)
        if (games[g].titleId == titleId) return std::string("the Xbox 360 disc of ") + games[g].title;
    char buffer[96];
    // %08X pads to eight hex digits, so title ID 0x1234 shows as "title ID 00001234".
    std::snprintf(buffer, sizeof(buffer), "an Xbox 360 disc of another game (title ID %08X)", titleId);
    return buffer;
}

void StartDiscInstall(const GameInfo& game, const std::string& imagePath, GameJobs& jobs) {
    // A request that arrives while the task runs is dropped, not queued.
    if (jobs.task.state.load() == qel::Task::Running) return;
    // The kind is set before the task starts so PollGameJobs can choose the install's success
    // sentence.
    jobs.kind = GameJobKind::DiscInstall;
    jobs.message.clear();
    jobs.messageIsError = false;
    std::string target = GameContentDir(game);
    uint32_t titleId = game.titleId;
    std::string title = game.title;
    // Target, title ID and title are copied into the lambda, so the task thread does not read the
    // GameInfo.
    jobs.task.Start("Checking the disc image", [imagePath, target, titleId, title](qel::Task& task) {
        return RunDiscInstall(task, imagePath, target, titleId, title);
    });
}

// True when path is folder or lies somewhere below it.
static bool IsInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    // Compares path's components with folder's from the start: folder "/a/b/" holds "/a/b/c.iso",
    // but not "/a/bc.iso" because "bc.iso" differs from "b".
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

static std::string InstallBody(qel::Task& task, const std::string& imagePath, const std::string& target,
                               uint32_t titleId, const std::string& title, bool* committed) {
    uint32_t found = qel::ReadXexTitleId(imagePath);
    // A title ID of 0 means no title ID could be read, so the file is treated as no disc image at
    // all.
    if (found == 0)
        return "That file is not an Xbox 360 disc image. Choose the .iso file you made from your " + title + " disc.";
    if (found != titleId)
        return "That file is " + DiscDescription(found) + ", not " + title + ". Choose the " + title + " disc image.";

    const std::string part = target + ".part";
    std::error_code ec;
    // The install empties both folders, so an image kept in one of them
    // would be deleted while it is being read.
    fs::path image = fs::weakly_canonical(fs::absolute(imagePath, ec), ec);
    fs::path targetPath = fs::weakly_canonical(fs::absolute(target, ec), ec);
    fs::path partPath = fs::weakly_canonical(fs::absolute(part, ec), ec);
    if (IsInside(image, targetPath) || IsInside(image, partPath))
        return "That disc image lies inside the game's own folder, which the install replaces. Move it somewhere "
               "else and choose it again; nothing was changed.";

    // Clears a ".part" folder left by an earlier run before extracting into it.
    fs::remove_all(part, ec);
    task.SetStatus("Copying the game's files from your disc image. This takes a few minutes.");
    std::string error = qel::ExtractXbox360Disc(task, imagePath, part);
    if (error.empty() && task.cancel.load()) error = "Cancelled."; // the copy finished, the game is not replaced yet
    if (!error.empty()) {
        fs::remove_all(part, ec);
        return error;
    }
    // symlink_status makes a link named default.xex count as present; a missing file or a failed
    // query discards the copy.
    if (fs::symlink_status(part + "/default.xex", ec).type() == fs::file_type::not_found || ec) {
        fs::remove_all(part, ec);
        return "The disc image was read, but default.xex was not on it. The image may be damaged.";
    }

    *committed = true;
    fs::remove_all(target, ec);
    ec.clear();
    // Until this rename the old install stays in place; a cancel or failure before it leaves
    // target untouched.
    fs::rename(part, target, ec);
    if (ec) return "The files were copied, but the game folder could not be finished: " + ec.message();
    return "";
}

std::string RunDiscInstall(qel::Task& task, const std::string& imagePath, const std::string& target, uint32_t titleId,
                           const std::string& title) {
    bool committed = false;
    try {
        return InstallBody(task, imagePath, target, titleId, title, &committed);
    } catch (...) {
        // Out of memory and the like: never a library's message, never a half copy.
        if (committed) return "The install stopped because of an unexpected error. Install the game again.";
        std::error_code ec;
        fs::remove_all(target + ".part", ec);
        return "The install stopped because of an unexpected error, so the game folder was left as it was.";
    }
}

bool PollGameJobs(const GameInfo& game, GameJobs& jobs) {
    std::string result;
    int32_t state = jobs.task.TakeResult(&result);
    // Idle and Running carry no result, so the record is left as it is and the caller is told
    // nothing was taken.
    if (state == qel::Task::Idle || state == qel::Task::Running) return false;
    GameJobKind kind = jobs.kind;
    // Clearing kind before the branches means a record is reported once per finished job.
    jobs.kind = GameJobKind::None;
    // A cancel that came after the job's work was done does not undo it.
    if (state == qel::Task::Cancelled && result.empty()) state = qel::Task::Done;
    if (state == qel::Task::Failed) {
        jobs.message = result.empty() ? "Something went wrong." : result;
        jobs.messageIsError = true;
    } else if (state == qel::Task::Cancelled) {
        jobs.message = "Cancelled.";
        jobs.messageIsError = false;
    } else if (state == qel::Task::Done) {
        jobs.messageIsError = false;
        if (kind == GameJobKind::DiscInstall) {
            jobs.message = std::string("Installed. Your copy of ") + game.title + " is ready to play.";
        } else if (kind == GameJobKind::UpdateCheck) {
            // The available version is cleared when the check found no release.
            jobs.availableVersion = jobs.offer.release ? jobs.offer.release->version : std::string();
        } else if (kind == GameJobKind::Download) {
            if (jobs.downloadDone) {
                std::string installed = GameVersion(game);
                // An empty versionBefore means nothing was installed before, so the download is
                // reported as new rather than as an update.
                if (!jobs.versionBefore.empty())
                    jobs.message = std::string(game.title) + " is updated to version " + installed + ".";
                else
                    jobs.message = std::string(game.title) + " version " + installed + " is downloaded.";
                jobs.availableVersion.clear();
            } else {
                jobs.message = jobs.offer.summary.empty() ? "No release is out yet." : jobs.offer.summary;
            }
        }
    }
    return true;
}

void RequestGameUpdateCheck(const GameInfo&, GameJobs& jobs, bool skip) {
    // The game is not used; only the fixed note is set, and nothing runs on the task.
    if (skip || jobs.task.state.load() == qel::Task::Running) return;
    jobs.message = "On Linux the games update together with the launcher.";
    jobs.messageIsError = false;
}

void StartUpdateCheck(const GameInfo& game, GameJobs& jobs) {
    if (jobs.task.state.load() == qel::Task::Running) return;
    jobs.kind = GameJobKind::UpdateCheck;
    // The old offer is reset before the task starts, since the task writes its answer into
    // jobs.offer through the captured pointer; jobs must stay alive while the task runs.
    jobs.offer = qel::UpdateOffer{};
    qel::UpdaterConfig config = GameUpdaterConfig(game);
    qel::UpdateOffer* offer = &jobs.offer;
    jobs.task.Start("Checking for updates", [config, offer](qel::Task& task) {
        std::string channel = "stable";
        return qel::CheckForUpdate(task, config, channel, false, offer);
    });
}

qel::UpdaterConfig GameUpdaterConfig(const GameInfo& game) {
    qel::UpdaterConfig config;
    // The releaseServer setting replaces the config's default API base only when it is not empty.
    if (!releaseServer.empty()) config.apiBase = releaseServer;
    config.repo = game.repo;
    // A shortId of "tb" gives the pattern "tb-*-windows-x64.zip".
    config.assetGlob = std::string(game.shortId) + "-*-windows-x64.zip";
    config.tagPrefix = "packages-v";
    config.currentVersion = GameVersion(game);
    // Falls back to "0.0.0" when no installed version is found, so the check always has a version
    // string.
    if (config.currentVersion.empty()) config.currentVersion = "0.0.0";
    config.installDir = GameDir(game);
    config.programName = game.exe;
    // Names under the install folder that the update keeps: the game folder, the game's .toml file
    // and the logs.
    config.keep = {"game", std::string(game.slug) + ".toml", "logs", "fpe.log"};
    config.workDir = DataDir() + "/cache/downloads/" + game.slug;
    config.stateFile = GameDir(game) + "/update-state.txt";
    return config;
}

} // namespace mirvel
