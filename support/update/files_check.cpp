/*
 * Checks an installed program folder against its file list and repairs it from the release of the
 * same version. CheckProgramFiles reads the list and compares it with the saved state stamp, then
 * parses and vets it. Under the install lock it clears old copies, retires the files named in the
 * retired list, and asks CheckFiles which listed files are missing or wrong. Only when some are
 * does it fetch the release for the current version, download and unpack it, and pass the missing
 * paths to RepairFromDownload, which installs just the staged copies whose size and hash match the
 * list. The stamp is written only when every file ends up in place.
 */
#include "support/update/files_check.h"

#include "support/curl_download.h"
#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/release_check.h"
#include "support/update/update_install.h"
#include "support/update/update_lock.h"
#include "support/update/update_start.h"
#include "support/version.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qel {

namespace {

// The configuration must outlive the function (the task's own copy does).
UpdateLogFn LogTo(const UpdaterConfig& config) {
    return [&config](const std::string& line) { config.Log(line); };
}

// The whole file, or false when it cannot be read in full; only a regular
// file, and only up to the lists' cap.
bool ReadWhole(const std::string& path, std::string* out) {
    return ReadRegularFile(path, kMaxReadBytes, out) == ReadResult::Ok;
}

// Whether a new file can be made in folder. A link or a folder standing at the
// test name counts as "cannot": the test never writes through one.
bool FolderIsWritable(const std::string& folder) {
    std::string path = (fs::path(folder) / "qel-write-test.tmp").string();
    // An existing plain file at the test name is truncated and then removed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A failed close also counts as not writable, and the test file is unlinked either way.
    bool ok = close(fd) == 0;
    unlink(path.c_str());
    return ok;
}

void RemoveAll(const fs::path& path) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing; anything it could not remove
    // is left in place.
    fs::remove_all(path, ec);
}

} // namespace

void WriteStateStamp(const UpdaterConfig& config, const std::string& state) {
    // Without a state file, the check runs in full every time.
    if (config.stateFile.empty()) return;
    std::error_code ec;
    fs::path parent = fs::path(config.stateFile).parent_path();
    // The parent folder is created first so the write has a place to land. A failure here shows up
    // only as the replace failing.
    if (!parent.empty()) fs::create_directories(parent, ec);
    // A stamp that could not be written whole is no stamp: the next check
    // simply runs in full.
    ReplaceFileContents(config.stateFile, config.stateFile + ".new", state);
}

RepairResult RepairFromDownload(const std::string& stagedRoot, const std::string& installDir, const FileList& installed,
                                const std::vector<std::string>& missing, const UpdateLogFn& log) {
    RepairResult out;
    std::vector<std::string> toInstall;
    // The list is indexed once, so each missing path costs one lookup that ignores letter case.
    const FileListIndex listed = IndexFileList(installed);
    for (const std::string& path : missing) {
        const FileEntry* entry = listed.Find(path);
        fs::path copy = JoinRelative(stagedRoot, path);
        std::error_code ec;
        bool usable = false;
        // A path that is not in the list, or that has no regular file in the download, is
        // unusable.
        if (entry && fs::is_regular_file(copy, ec)) {
            uintmax_t size = fs::file_size(copy, ec);
            // The size is compared first, so a copy of the wrong size is never hashed. Both the
            // size and the hash must match the installed list's entry.
            usable = !ec && size == entry->size && Sha256OfFile(copy.c_str()) == entry->sha256;
        }
        if (usable) {
            // The path is installed with the list's spelling, whatever case the missing path had.
            toInstall.push_back(entry->path);
        } else {
            out.notInRelease.push_back(path);
            if (log) log("the download has no matching copy of " + path);
        }
    }
    // When no copy is usable, InstallFiles is not called at all.
    if (!toInstall.empty()) {
        out.result = InstallFiles(stagedRoot, installDir, toInstall, log);
        // Paths are reported as installed only when the whole install succeeded.
        if (out.result.code == 0) out.installedPaths = toInstall;
    }
    return out;
}

std::string CheckProgramFiles(Task& task, const UpdaterConfig& config, UpdateOutcome* outcome) {
    if (outcome) *outcome = UpdateOutcome();
    task.SetStatus("Checking the game's own files");

    // An AppImage is one file and is not checked.
    if (!RunningAppImage().empty()) return "";

    std::string listPath = JoinRelative(config.installDir, config.fileListName).string();
    std::string listBytes;
    // An unreadable or empty list leaves nothing to check against, and that is not an error.
    if (!ReadWhole(listPath, &listBytes) || listBytes.empty()) return "";

    // The stamp ties the list's hash to the folder path. A changed list or a moved folder makes
    // the two stamps differ, so the check runs again.
    std::string state = Sha256OfBytes(listBytes.data(), listBytes.size()) + "\n" + config.installDir + "\n";
    if (!config.stateFile.empty()) {
        std::string stamp;
        // A matching stamp skips everything below, including the check of the installed files.
        if (ReadWhole(config.stateFile, &stamp) && stamp == state) return "";
    }

    const char* damaged = "The update's file list is damaged, so nothing was changed.";
    std::string parseError;
    std::optional<FileList> list = ParseFileList(listBytes, &parseError);
    if (!list) {
        config.Log("files check: " + config.fileListName + ": " + parseError);
        return damaged;
    }
    // Such a list would have the ".old" cleanup or the repair overwrite one
    // listed file with another.
    std::string clash = FindPathClash(*list);
    if (!clash.empty()) {
        config.Log("files check: " + config.fileListName + ": " + clash + " clashes with another listed file");
        return damaged;
    }
    // A list for another version cannot be repaired from the current version's release, so the
    // check stops before changing anything.
    if (CompareVersions(list->version, config.currentVersion) != 0) {
        config.Log("files check: the list is for version " + list->version + ", this is " + config.currentVersion +
                   ": skipped");
        return "";
    }

    // From here on the check changes files, as an install does.
    UpdateLock lock(InstallFolderLockPath(config));
    // If the install lock is already held, the check ends at once with kUpdateBusy.
    if (lock.Busy()) return kUpdateBusy;

    ProtectedSet keep = KeepFolders(config);
    UpdateLogFn log = LogTo(config);
    // The ".old" copies of protected paths are the player's, like the paths.
    FileList unprotected;
    for (const FileEntry& e : list->entries)
        if (!keep.Contains(e.path)) unprotected.entries.push_back(e);
    // Old copies are removed only for entries that are not protected.
    RemoveOldCopies(config.installDir, unprotected);

    std::optional<FileList> retired =
        ReadFileList(JoinRelative(config.installDir, config.retiredListName).string(), nullptr);
    // Retiring runs only when an outcome is given to receive the count.
    if (retired && outcome) {
        ProtectedSet spared = keep;
        // The list file itself joins the protected paths in the spared set passed to RetireFiles.
        spared.Add(config.fileListName);
        outcome->filesRemoved = (int32_t)RetireFiles(config.installDir, *retired, *list, spared, log).size();
    }

    std::vector<std::string> missing = CheckFiles(config.installDir, *list, keep, 4u << 20);
    if (missing.empty()) {
        config.Log("files check: all " + std::to_string(list->entries.size()) + " files are in place");
        // The stamp is written only here and after a repair that leaves nothing missing.
        WriteStateStamp(config, state);
        return "";
    }
    config.Log("files check: " + std::to_string(missing.size()) + " files missing or wrong, first " + missing[0]);

    // The writable test comes before any network access, so a read-only folder fails before
    // anything is downloaded.
    if (!FolderIsWritable(config.installDir))
        return "The game folder is read only, so missing files cannot be fetched.";

    // A prerelease version is looked up in betaRepo when one is set; otherwise it is looked up in
    // repo.
    const std::string& repo =
        IsPrerelease(config.currentVersion) && !config.betaRepo.empty() ? config.betaRepo : config.repo;
    std::string answer;
    std::string error =
        config.Fetch(config.apiBase + "/repos/" + repo + "/releases/tags/" + config.tagPrefix + config.currentVersion,
                     answer, &task, config.answerLimits);
    if (!error.empty()) return error;
    std::optional<ReleaseInfo> release = ParseReleases(answer, config.assetGlob, config.tagPrefix, true);
    // The parsed version must equal the installed version exactly, so a tag that resolves to
    // another version is refused.
    if (!release || CompareVersions(release->version, config.currentVersion) != 0)
        return "Could not find the release of version " + config.currentVersion + ".";

    fs::path work = UpdateWorkFolder(config);
    fs::path root;
    error = DownloadAndUnpack(task, config, *release, work, root);
    if (!error.empty()) {
        // Failures remove only the "files" folder under work, while success further down removes
        // the whole work folder.
        RemoveAll(work / "files");
        return error;
    }
    // A cancel during the download is caught before anything is installed.
    if (task.cancel) {
        RemoveAll(work / "files");
        return "Cancelled.";
    }

    task.SetStatus("Installing the files");
    // Only the paths that CheckFiles reported are considered, so files that are already correct
    // are not touched.
    RepairResult repair = RepairFromDownload(root.string(), config.installDir, *list, missing, log);
    if (repair.result.code != 0) {
        RemoveAll(work / "files");
        return InstallResultMessage(repair.result);
    }

    RemoveAll(work);
    size_t installed = repair.installedPaths.size();
    size_t notInRelease = repair.notInRelease.size();
    if (outcome) {
        // installed is true when at least one file was put back, even if others are still missing.
        outcome->installed = installed > 0;
        outcome->filesInstalled = (int32_t)installed;
    }
    config.Log("files check: " + std::to_string(installed) + " files installed, " + std::to_string(notInRelease) +
               " not in the release");
    // Still incomplete: no stamp, so the next check looks again.
    if (notInRelease > 0)
        return std::to_string(notInRelease) + " files of version " + config.currentVersion +
               " are still missing: its release does not have them.";
    if (outcome) outcome->message = "Every file of version " + config.currentVersion + " is in place again.";
    WriteStateStamp(config, state);
    return "";
}

} // namespace qel
