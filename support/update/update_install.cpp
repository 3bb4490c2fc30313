/*
 * Installs a downloaded release either by swapping the running AppImage for the verified download
 * in one rename, or by unpacking a zip into a private work folder and copying its files into the
 * install folder. InstallUpdate picks the road by the asset name's suffix and first takes an
 * UpdateLock, so only one update at a time changes an AppImage or an install folder. On the zip
 * road, DownloadAndUnpack fills the work folder's "files" and finds the update root there. The
 * files to install come from the root's file list, each checked against its size and digest, or,
 * without a list, from every regular file found below the root. InstallFiles then writes them and
 * RetireFiles drops files that are no longer listed; every failure after unpacking removes the
 * unpacked "files" folder.
 */
#include "support/update/update_install.h"

#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/file_list.h"
#include "support/update/staged_install.h"
#include "support/update/update_download.h"
#include "support/update/update_lock.h"
#include "support/update/update_start.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel {

namespace {

namespace fs = std::filesystem;

// User-facing sentences returned as error texts; the functions below return an empty string for
// success.
const char* const kNotAnAppImage = "This copy is not running as an AppImage, so it cannot update itself. "
                                   "Download the new version from the release page.";
const char* const kCannotSaveBeside = "Could not save the update beside the AppImage. Is its folder read only?";
const char* const kCannotReplace = "Could not replace the AppImage with the new version.";
const char* const kCannotSaveDownload = "Could not save the download. Is the disk full?";
const char* const kCannotUnpack = "Could not unpack the update: install unzip with your package manager.";
const char* const kUnpackFailed = "Could not unpack the update, so nothing was changed. Is the disk full?";
const char* const kNoProgram = "The update did not contain the game's program, so nothing was changed.";
const char* const kListDamaged = "The update's file list is damaged, so nothing was changed.";
const char* const kCannotReadUnpacked = "Could not read the unpacked update, so nothing was changed.";
const char* const kCannotMakeWorkFolder =
    "Could not make the update's work folder in the temporary folder, so nothing was changed.";
const char* const kUnsafeWorkFolder = "The update's work folder in the temporary folder belongs to someone else, "
                                      "so nothing was changed.";

// The lambda holds config by reference, so it may only be called while config is alive.
std::function<void(const std::string&)> LogTo(const UpdaterConfig& config) {
    return [&config](const std::string& line) { config.Log(line); };
}

// Loops because write may take only part of the data. EINTR retries, while an error or a zero-byte
// write returns false and leaves whatever was written so far in the file.
bool WriteAll(int fd, const std::string& data) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += (size_t)n;
    }
    return true;
}

// Writes a new file at path (nothing may be there) with the given mode; every
// write, the fsync and the close are checked. A failure removes what was made.
bool WriteNewFile(const std::string& path, const std::string& data, mode_t mode, bool sync) {
    // O_EXCL with O_NOFOLLOW refuses any existing name, a link included, so nothing already there
    // is written through. The file starts at 0600 and gets its final mode only after its contents
    // are in.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    ok = ok && fchmod(fd, mode) == 0;
    if (ok && sync) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

// Makes the rename inside the folder durable; failures are ignored because the file is already in
// place.
void SyncFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string InstallAppImage(Task& task, const UpdaterConfig& config, const ReleaseInfo& release,
                            UpdateOutcome* outcome) {
    // RunningAppImage gives a path only when this process runs from inside the AppImage's mounted
    // folder; empty means there is nothing to replace.
    const std::string appImage = RunningAppImage();
    if (appImage.empty()) return kNotAnAppImage;
    // The lock file sits beside the AppImage and is held until return, covering both the write of
    // ".new" and the rename.
    UpdateLock lock(AppImageLockPath(appImage));
    if (lock.Busy()) return kUpdateBusy;

    std::string body;
    std::string error = DownloadAndVerify(task, config, release, fs::path(), body);
    if (!error.empty()) return error;
    static const char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
    // The download is refused unless it starts with the four ELF magic bytes that every AppImage
    // begins with.
    if (body.size() < 4 || body.compare(0, 4, kElfMagic, 4) != 0) return kUpdateCheckFailed;
    if (task.cancel) return "Cancelled.";
    task.SetStatus("Installing the files");

    // A ".new" left by an interrupted try is ours; a folder there is not and
    // stays.
    const std::string fresh = appImage + ".new";
    struct stat info;
    // lstat is used rather than stat, so a link named ".new" is itself removed and its target is
    // left alone.
    if (lstat(fresh.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) unlink(fresh.c_str());
    // Mode 0755 and an fsync come before the rename, so the AppImage's name never points at a
    // partial or non-executable file.
    if (!WriteNewFile(fresh, body, 0755, true)) return kCannotSaveBeside;
    // rename swaps the name in one step within the folder. If it fails, the old AppImage stays
    // untouched and only ".new" is cleaned up.
    if (rename(fresh.c_str(), appImage.c_str()) != 0) {
        unlink(fresh.c_str());
        return kCannotReplace;
    }
    SyncFolder(fs::path(appImage).parent_path());

    if (outcome) {
        outcome->installed = true;
        // The AppImage counts as one installed file, and nothing is retired.
        outcome->filesInstalled = 1;
        outcome->filesRemoved = 0;
        outcome->message = "Version " + release.version + " is installed. Restart to use it.";
    }
    return "";
}

// The default work folder lies in the shared temporary folder, where anyone
// could have made it first: it must be our own folder, not a link, and only
// ours.
std::string PrepareWorkFolder(const UpdaterConfig& config, const fs::path& work) {
    std::error_code ec;
    // A configured work folder is taken as given and created with its parents; its errors are not
    // reported here.
    if (!config.workDir.empty()) {
        fs::create_directories(work, ec);
        return "";
    }
    // mkdir's result is ignored: an existing folder is fine, and the lstat below decides either
    // way.
    mkdir(work.c_str(), 0700);
    struct stat info;
    if (lstat(work.c_str(), &info) != 0) {
        config.Log("cannot make the work folder " + work.string() + ": " + std::generic_category().message(errno));
        return kCannotMakeWorkFolder;
    }
    // Refuses a file, a link, or a folder owned by another user. lstat does not follow the name,
    // so even a link to one of our own folders is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        config.Log("the work folder " + work.string() + " is not a folder of this user");
        return kUnsafeWorkFolder;
    }
    // A folder of ours with wider permissions is narrowed to owner-only.
    if ((info.st_mode & 07777) != 0700) chmod(work.c_str(), 0700);
    return "";
}

// Whether the shell finds an executable of that name along PATH.
bool OnPath(const std::string& name) {
    // An unset PATH becomes one empty entry, which is searched as the current folder. So is an
    // empty entry between colons, as in "/bin::/usr/bin".
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    for (;;) {
        size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat info;
        // The candidate must be a regular file that this process may execute; stat follows links,
        // so a link to such a file also counts.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

// Only ASCII letters are folded; every other byte must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// True only for a path strictly below folder, judged on the text alone: with folder /a, /a/b is
// inside, while /a, /a/../c and /ab are not.
bool LiesInside(const fs::path& path, const fs::path& folder) {
    fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// The update root: the parent of the shallowest file named like the program
// (or the list), else the single top folder, else "files" itself.
fs::path FindUpdateRoot(const UpdaterConfig& config, const fs::path& files) {
    // With no program name configured, the file list's name marks the root instead.
    const std::string wanted = config.programName.empty() ? config.fileListName : config.programName;
    fs::path best;
    size_t bestDepth = SIZE_MAX;
    std::error_code ec;
    // A walk error stops the search but keeps whatever was found before it.
    fs::recursive_directory_iterator it(files, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (!EqualNoCase(path.filename().string(), wanted)) continue;
        std::error_code typeError;
        if (!fs::is_regular_file(path, typeError)) continue;
        const fs::path relative = path.lexically_relative(files);
        // Depth counts the path elements below files. files/game/prog gives 2, so it beats
        // files/game/tools/prog, which gives 3.
        size_t depth = (size_t)std::distance(relative.begin(), relative.end());
        if (depth < bestDepth) {
            bestDepth = depth;
            best = path.parent_path();
        }
    }
    // With a program name set, an empty result tells the caller the update lacks the program; the
    // fallbacks below serve only the list-named search.
    if (!best.empty() || !config.programName.empty()) return best;

    std::vector<fs::path> top;
    for (fs::directory_iterator entry(files, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec))
        top.push_back(entry->path());
    std::error_code typeError;
    // symlink_status keeps a lone link to a folder from counting as the top folder, in which case
    // files itself is the root.
    if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0], typeError))) return top[0];
    return files;
}

// A staged path whose links all resolve inside the unpacked folder.
bool StaysInside(const fs::path& path, const fs::path& realRoot) {
    std::error_code ec;
    // canonical resolves every link and fails on a dangling one, which is then treated as outside.
    fs::path target = fs::canonical(path, ec);
    return !ec && !realRoot.empty() && LiesInside(target, realRoot);
}

// Every regular file below the root, as "/"-separated relative paths. Links
// are taken as their targets, but only targets inside the root; folder links
// are not followed. False on the first error of the walk.
bool ListUnpackedFiles(const fs::path& root, std::vector<std::string>& paths) {
    std::error_code ec;
    // The root is compared in resolved form, so a root reached through a link still matches the
    // resolved targets of its links.
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return false;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Unlike FindUpdateRoot, any walk error fails the whole listing instead of returning part
        // of it.
        if (ec) return false;
        const fs::path& path = it->path();
        std::error_code typeError;
        fs::file_status own = fs::symlink_status(path, typeError);
        if (typeError) return false;
        // A link whose target resolves outside the unpacked tree is skipped, so that outside
        // target is never listed.
        if (fs::is_symlink(own) && !StaysInside(path, realRoot)) continue;
        // is_regular_file follows links, so a link inside the tree to a file is listed under the
        // link's own name, while folders are skipped.
        if (!fs::is_regular_file(path, typeError)) continue;
        paths.push_back(path.lexically_relative(root).generic_string());
    }
    return !ec;
}

// Errors are ignored, so cleanup never changes the result the caller gets.
void RemoveFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

fs::path UpdateWorkFolder(const UpdaterConfig& config) {
    // Example: repo "owner/my-game" gives "<temp>/qel_update_my_game". Every character other than
    // an ASCII letter or digit becomes "_", and a repo with no slash is used whole.
    if (!config.workDir.empty()) return config.workDir;
    size_t slash = config.repo.find('/');
    std::string name = slash == std::string::npos ? config.repo : config.repo.substr(slash + 1);
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    // When the system cannot name a temporary folder, /tmp is used.
    if (ec) temp = "/tmp";
    return temp / ("qel_update_" + name);
}

std::string DownloadAndUnpack(Task& task, const UpdaterConfig& config, const ReleaseInfo& release,
                              const fs::path& workFolder, fs::path& root) {
    // root is cleared first, so on any error the caller sees an empty root.
    root.clear();
    std::error_code ec;
    // Made absolute, so the paths handed to the unpacker and written to the log do not depend on
    // the working folder.
    const fs::path work = fs::absolute(workFolder, ec);
    std::string error = PrepareWorkFolder(config, work);
    if (!error.empty()) return error;
    const fs::path files = work / "files";
    const fs::path zip = work / "update.zip";
    // Any earlier unpacked tree is removed, so the root search and the file listing see only this
    // release.
    fs::remove_all(files, ec);
    fs::create_directories(files, ec);

    {
        std::string body;
        error = DownloadAndVerify(task, config, release, zip, body);
        if (!error.empty()) return error;
        // Made fresh, never written through whatever stands at the name (a
        // link planted there would get its target overwritten).
        fs::remove(zip, ec);
        // No fsync here: the zip is a temporary copy that is unpacked right after.
        if (!WriteNewFile(zip.string(), body, 0600, false)) {
            fs::remove(zip, ec);
            return kCannotSaveDownload;
        }
    } // the body's memory goes before unpacking

    task.SetStatus("Unpacking the update");
    if (config.unpackFn) {
        // A configured unpacker replaces unzip and bsdtar entirely, and its error text reaches the
        // user as is.
        error = config.unpackFn(zip.string(), files.string());
        if (!error.empty()) return error;
    } else {
        // Only a missing unpacker is worth installing; one that ran and failed
        // most likely met a full disk.
        const bool haveUnzip = OnPath("unzip"), haveBsdtar = OnPath("bsdtar");
        if (!haveUnzip && !haveBsdtar) return kCannotUnpack;
        // Both paths are shell-quoted because std::system runs the commands through the shell.
        std::string zipWord = ShellQuote(zip.string()), folderWord = ShellQuote(files.string());
        std::string unzip = "unzip -q -o " + zipWord + " -d " + folderWord + " >/dev/null 2>&1";
        // unzip is tried first when it is present. bsdtar runs when unzip is missing or exits
        // nonzero, and the update fails only if neither succeeds.
        if (!haveUnzip || std::system(unzip.c_str()) != 0) {
            std::string bsdtar = "bsdtar -xf " + zipWord + " -C " + folderWord + " >/dev/null 2>&1";
            if (!haveBsdtar || std::system(bsdtar.c_str()) != 0) {
                config.Log("unzip and bsdtar could not unpack " + zip.string());
                return kUnpackFailed;
            }
        }
    }

    root = FindUpdateRoot(config, files);
    // An empty root means FindUpdateRoot found no file named like the program.
    if (root.empty()) return kNoProgram;
    return "";
}

ProtectedSet KeepFolders(const UpdaterConfig& config) {
    std::vector<std::string> paths = config.keep;
    std::error_code ec;
    // The work folder is named the same way InstallUpdate names it, so the folder in use is the
    // one that is protected.
    paths.push_back(fs::absolute(UpdateWorkFolder(config), ec).string());
    if (!config.stateFile.empty()) paths.push_back(fs::absolute(config.stateFile, ec).string());
    return MakeProtectedSet(paths, config.installDir);
}

std::string InstallResultMessage(const InstallResult& result) {
    // Code 1 reuses the download-check sentence, code 3 names result.path as in use, and every
    // other nonzero code gets the failed-write sentence.
    switch (result.code) {
    case 0:
        return "";
    case 1:
        return kUpdateCheckFailed;
    case 3:
        return result.path + " is in use by another program, so the update was undone and nothing was changed. "
                             "Close that program and try again.";
    default:
        return "Could not write the update into the game folder, so nothing was changed. Is it read only?";
    }
}

std::string InstallUpdate(Task& task, const UpdaterConfig& config, const ReleaseInfo& release, UpdateOutcome* outcome) {
    // Cleared first, so a failed or cancelled install never leaves an earlier outcome marked as
    // installed.
    if (outcome) *outcome = UpdateOutcome();
    const std::string& name = release.assetName;
    const std::string suffix = ".AppImage";
    // Assets ending in ".AppImage" take the AppImage road; every other asset is treated as a zip.
    if (name.size() > 8 && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return InstallAppImage(task, config, release, outcome);

    // Zip road. One install into a folder at a time, which also keeps two
    // of them out of one work folder.
    std::error_code ec;
    // The install folder is made first so its lock file has a place to be; an empty installDir
    // gives an empty lock path, which leaves the lock not busy.
    if (!config.installDir.empty()) fs::create_directories(config.installDir, ec);
    UpdateLock lock(InstallFolderLockPath(config));
    if (lock.Busy()) return kUpdateBusy;
    const fs::path work = fs::absolute(UpdateWorkFolder(config), ec);
    std::string error = PrepareWorkFolder(config, work);
    if (!error.empty()) return error;
    const fs::path files = work / "files";
    fs::path root;
    error = DownloadAndUnpack(task, config, release, work, root);
    if (!error.empty()) {
        RemoveFolder(files);
        return error;
    }
    if (task.cancel) {
        RemoveFolder(files);
        return "Cancelled.";
    }
    task.SetStatus("Installing the files");
    task.done = 0;
    task.total = -1;

    const ProtectedSet keep = KeepFolders(config);
    const auto log = LogTo(config);
    const fs::path installDir = config.installDir;

    std::vector<std::string> toInstall;
    std::optional<FileList> newList, installedList, updateRetired;
    // A list name present in any form, even as a dangling link, takes the listed road, where a
    // list that cannot be read is reported as damaged instead of being ignored.
    if (fs::exists(fs::symlink_status(root / config.fileListName, ec))) {
        std::string listError;
        newList = ReadFileList((root / config.fileListName).string(), &listError);
        if (newList) {
            std::string clash = FindPathClash(*newList);
            if (!clash.empty()) {
                listError = "the path " + clash + " clashes with another listed path";
                newList.reset();
            }
        }
        if (!newList) {
            config.Log(config.fileListName + ": " + listError);
            RemoveFolder(files);
            return kListDamaged;
        }
        // Read before InstallFiles replaces it with the new list, because its entries are needed
        // later as candidates for retiring.
        installedList = ReadFileList((installDir / config.fileListName).string(), nullptr);
        // Read before anything changes: a list that cannot be read counts as
        // none, as one that does not parse.
        updateRetired = ReadFileList((root / config.retiredListName).string(), nullptr);
        toInstall = CheckFiles(config.installDir, *newList, keep, UINT64_MAX);
        const fs::path realRoot = fs::canonical(root, ec);
        const FileListIndex listed = IndexFileList(*newList);
        for (const std::string& path : toInstall) {
            const FileEntry* entry = listed.Find(path);
            fs::path staged = JoinRelative(root, path);
            std::error_code sizeError;
            // Before anything is written, each path to install must appear in the list, be a
            // regular file resolving inside the unpacked root, and match its listed size and
            // SHA-256. The size is checked first, so a wrong file is not hashed.
            bool ok = entry && fs::is_regular_file(staged, sizeError) && StaysInside(staged, realRoot);
            ok = ok && fs::file_size(staged, sizeError) == entry->size && !sizeError;
            ok = ok && Sha256OfPath(staged.string()) == entry->sha256;
            if (!ok) {
                config.Log("the update's copy of " + path + " does not match its file list");
                RemoveFolder(files);
                return kListDamaged;
            }
        }
        // The list is appended after the verified files, since it is not checked against itself.
        toInstall.push_back(config.fileListName);
        config.Log("version " + newList->version + " lists " + std::to_string(newList->entries.size()) + " files; " +
                   std::to_string(toInstall.size()) + " to install");
    } else {
        std::vector<std::string> found;
        if (!ListUnpackedFiles(root, found)) {
            config.Log("could not read the unpacked update in " + root.string());
            RemoveFolder(files);
            return kCannotReadUnpacked;
        }
        for (const std::string& path : found)
            if (IsSafeRelativePath(path) && !keep.Contains(path)) toInstall.push_back(path);
        config.Log("version " + release.version + " has no " + config.fileListName + ": " +
                   std::to_string(toInstall.size()) + " files");
    }

    // A nonzero code ends the install with the sentence that InstallResultMessage gives for it.
    InstallResult result = InstallFiles(root.string(), config.installDir, toInstall, log);
    if (result.code != 0) {
        RemoveFolder(files);
        return InstallResultMessage(result);
    }

    int removed = 0;
    if (newList) {
        FileList retire;
        // Candidates for retiring are the update's retired list plus everything the previously
        // installed list named. The list's own name is spared so the list just installed is not
        // retired.
        if (updateRetired) retire.entries = updateRetired->entries;
        if (installedList)
            retire.entries.insert(retire.entries.end(), installedList->entries.begin(), installedList->entries.end());
        ProtectedSet spared = keep;
        spared.Add(config.fileListName);
        removed = (int)RetireFiles(config.installDir, retire, *newList, spared, log).size();
    }
    // The whole work folder, zip included, is removed only after success.
    RemoveFolder(work);

    if (outcome) {
        outcome->installed = true;
        // On the listed road this count includes the list file itself.
        outcome->filesInstalled = (int32_t)toInstall.size();
        outcome->filesRemoved = removed;
        outcome->message = "Version " + release.version + " is installed. Restart to use it.";
    }
    config.Log("installed version " + release.version);
    return "";
}

} // namespace qel
