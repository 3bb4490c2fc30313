#include "support/update/update_start.h"

#include "support/sha256.h"
#include "support/task.h"
#include "support/update/file_list.h"
#include "support/update/files_check.h"
#include "support/update/release_check.h"
#include "support/update/staged_install.h"
#include "support/update/update_install.h"
#include "support/update/update_lock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace qel {

namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A file in place that has the entry's size and digest.
bool MatchesEntry(const fs::path& path, const FileEntry& entry) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    uintmax_t size = fs::file_size(path, ec);
    if (ec || size != entry.size) return false;
    return Sha256OfPath(path.string()) == entry.sha256;
}

// One ".old" copy an update left: removed when the file in its place is whole,
// put back when that file is missing or is not the listed one while the copy
// is. Anything else is left for the player.
void SettleOldCopy(const fs::path& target, const FileEntry* entry) {
    fs::path old = target;
    old += ".old";
    std::error_code ec;
    const fs::file_status oldStatus = fs::symlink_status(old, ec);
    const bool oldIsFolder = fs::is_directory(oldStatus);
    if (!fs::is_regular_file(oldStatus) && !oldIsFolder) return;
    if (oldIsFolder && !entry) return; // only a listed file says whose a folder was
    const fs::file_status inPlaceStatus = fs::symlink_status(target, ec);
    const bool inPlace = fs::exists(inPlaceStatus);
    if (inPlace && (!entry || MatchesEntry(target, *entry))) {
        // The listed file is whole: its ".old" goes, also a folder that stood
        // at its name in the version before.
        RemoveAnyKind(old);
        return;
    }
    if (oldIsFolder) return;
    if (!inPlace || MatchesEntry(old, *entry)) {
        if (inPlace && fs::is_directory(inPlaceStatus)) {
            // The listed file whole beside a folder at its name: an update that
            // turned the file into a folder was cut short. The folder holds
            // only that update's files.
            fs::remove_all(target, ec);
            if (ec) return;
        } else if (inPlace && !fs::is_regular_file(inPlaceStatus)) {
            return; // a link of the player's: leave both
        }
        fs::rename(old, target, ec);
    }
}

// A folder that the list holds files in, cut short while an update turned it
// into a file or a file into it: the kind the list names comes back. A ".old"
// folder beside a file at its name is put back; a ".old" file beside the
// folder is what the finished update left.
void SettleFolderKind(const fs::path& folder) {
    fs::path old = folder;
    old += ".old";
    std::error_code ec;
    const fs::file_status oldStatus = fs::symlink_status(old, ec);
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_directory(oldStatus)) {
        if (fs::is_directory(status)) return; // two folders: nothing says which is whose
        if (fs::is_regular_file(status)) fs::remove(folder, ec);
        if (fs::exists(fs::symlink_status(folder, ec))) return;
        fs::rename(old, folder, ec);
    } else if (fs::is_regular_file(oldStatus) && fs::is_directory(status)) {
        fs::remove(old, ec);
    }
}

std::vector<std::string> ReadCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The running program's file has no name left: an update replaced it and
// removed the old copy.
bool ProgramFileRemoved() {
    struct stat info;
    return stat("/proc/self/exe", &info) == 0 && info.st_nlink == 0;
}

} // namespace

std::string RunningAppImage() {
    std::string appImage = Environment("APPIMAGE");
    std::string appDir = Environment("APPDIR");
    if (appImage.empty() || appDir.empty()) return "";
    std::error_code ec;
    fs::path dir = fs::canonical(appDir, ec);
    if (ec) return "";
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    fs::path relative = exe.lexically_relative(dir);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return "";
    return appImage;
}

bool UpdatesState::CanInstall() const {
    return updateTask.state != Task::Running && !installing && !restartReady && offer.release.has_value();
}

void RemoveUpdateLeftovers(const UpdaterConfig& config) {
    std::error_code ec;
    std::string appImage = RunningAppImage();
    if (!appImage.empty()) {
        // The AppImage itself is written in one rename; only its ".new" can be
        // left, unless another launcher is writing it right now.
        UpdateLock lock(AppImageLockPath(appImage));
        fs::path stray = appImage + ".new";
        if (!lock.Busy() && IsRegularFile(stray)) fs::remove(stray, ec);
    }
    RemoveInstallLeftovers(config);
}

bool RemoveInstallLeftovers(const UpdaterConfig& config) {
    std::error_code ec;
    if (config.installDir.empty()) return true;
    UpdateLock lock(InstallFolderLockPath(config));
    if (lock.Busy()) return false;

    const fs::path dir = config.installDir;
    const fs::path realDir = RealFolder(dir);
    ProtectedSet keep = KeepFolders(config);
    auto settle = [&](const std::string& relative, const FileEntry* entry) {
        if (relative.empty() || !IsSafeRelativePath(relative) || keep.Contains(relative)) return;
        if (!ParentResolvesInside(dir, realDir, dir / relative)) return;
        SettleOldCopy(dir / relative, entry);
    };
    // Each folder above a listed file once, shallowest first.
    std::unordered_set<std::string> foldersSeen;
    auto settleFolders = [&](const std::string& relative) {
        if (!IsSafeRelativePath(relative)) return;
        for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
            std::string folder = relative.substr(0, slash);
            if (!foldersSeen.insert(folder).second || keep.Contains(folder)) continue;
            if (!ParentResolvesInside(dir, realDir, dir / folder)) return;
            SettleFolderKind(dir / folder);
        }
    };

    // The list first: it says what the other files must hold.
    settle(config.fileListName, nullptr);
    std::optional<FileList> installed;
    if (!config.fileListName.empty()) installed = ReadFileList((dir / config.fileListName).string(), nullptr);
    FileListIndex listed;
    if (installed) {
        listed = IndexFileList(*installed);
        for (const FileEntry& entry : installed->entries) {
            settleFolders(entry.path);
            settle(entry.path, listed.Find(entry.path));
        }
    }
    // Retired files are meant to be gone: their ".old" copies simply go.
    if (!config.retiredListName.empty()) {
        std::optional<FileList> retired = ReadFileList((dir / config.retiredListName).string(), nullptr);
        if (retired) {
            for (const FileEntry& entry : retired->entries) {
                if (!IsSafeRelativePath(entry.path) || keep.Contains(entry.path)) continue;
                if (listed.Find(entry.path)) continue;
                if (!ParentResolvesInside(dir, realDir, dir / entry.path)) continue;
                fs::path old = dir / entry.path;
                old += ".old";
                if (IsRegularFile(old)) fs::remove(old, ec);
            }
        }
    }
    if (!config.programName.empty() && !(installed && installed->Find(config.programName)))
        settle(config.programName, nullptr);
    return true;
}

void StartUpdateCheck(UpdatesState& state, const UpdaterConfig& config, const std::string& channel, bool switching) {
    if (state.updateTask.state == Task::Running || state.installing || state.restartReady) return;
    state.checking = true;
    state.offer = UpdateOffer();
    state.message.clear();
    UpdatesState* target = &state;
    state.updateTask.Start("Checking for updates", [config, channel, switching, target](Task& task) {
        std::string used = channel;
        return CheckForUpdate(task, config, used, switching, &target->offer);
    });
}

void StartProgramFilesCheck(UpdatesState& state, const UpdaterConfig& config) {
    if (state.filesTask.state == Task::Running) return;
    UpdateOutcome* outcome = &state.filesOutcome;
    state.filesTask.Start("Checking the game's own files",
                          [config, outcome](Task& task) { return CheckProgramFiles(task, config, outcome); });
}

bool StartUpdateInstall(UpdatesState& state, const UpdaterConfig& config) {
    if (!state.CanInstall()) return false;
    ReleaseInfo release = *state.offer.release;
    UpdateOutcome* outcome = &state.installOutcome;
    state.installing = true;
    state.message.clear();
    bool started =
        state.updateTask.Start("Downloading version " + release.version, [config, release, outcome](Task& task) {
            return InstallUpdate(task, config, release, outcome);
        });
    if (!started) state.installing = false;
    return started;
}

bool RestartSelf() { return RestartSelf("", ""); }

bool RestartSelf(const std::string& installDir, const std::string& programName) {
    std::vector<std::string> args = ReadCommandLine();
    std::string program = RunningAppImage();
    if (program.empty()) {
        std::error_code ec;
        program = fs::read_symlink("/proc/self/exe", ec).string();
        if (ec) program.clear();
        if (!program.empty() && ProgramFileRemoved()) {
            if (!installDir.empty() && !programName.empty()) {
                program = (fs::path(installDir) / programName).string();
            } else {
                // Without the install folder: the name the program had before
                // the update moved it aside.
                const std::string deleted = " (deleted)";
                if (program.size() > deleted.size() &&
                    program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
                    program.resize(program.size() - deleted.size());
                if (program.size() > 4 && program.compare(program.size() - 4, 4, ".old") == 0)
                    program.resize(program.size() - 4);
            }
        }
    }
    if (program.empty()) return false;

    std::vector<std::string> argv;
    argv.push_back(program);
    for (size_t i = 1; i < args.size(); i++) argv.push_back(args[i]);
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, pointers.data(), environ) == 0;
}

int32_t TakeUpdateResult(UpdatesState& state) {
    std::string text;
    int32_t final = state.updateTask.TakeResult(&text);
    if (final == Task::Idle || final == Task::Running) return Task::Idle;
    if (state.checking) {
        state.checking = false;
        state.message = final == Task::Done ? state.offer.summary : (text.empty() ? "Cancelled." : text);
    } else if (state.installing) {
        state.installing = false;
        state.restartReady = state.installOutcome.installed;
        if (state.restartReady) {
            state.message = state.installOutcome.message;
            state.offer.release.reset();
        } else {
            state.message = text.empty() ? "Cancelled." : text;
        }
    }
    return final;
}

} // namespace qel
