/*
 * Installs an update's files into a program folder so that a failed step can be rolled back. Each
 * file is first copied beside its target as ".new", then renamed into place with the replaced file
 * kept as ".old", and the ".old" copies are deleted only once every file is placed. InstallUndo
 * records what was staged, created, moved aside and placed, so that RemoveStaged or PutBack can
 * reverse it. The path checks keep every write and removal below the install folder, also through
 * links. CheckFiles finds files that are missing or differ, RetireFiles removes dropped files that
 * are still unchanged, and RemoveOldCopies clears leftover ".old" copies.
 */
#include "support/update/staged_install.h"

#include "support/sha256.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qel {

// An empty callback drops the line.
static void Log(const UpdateLogFn& log, const std::string& line) {
    if (log) log(line);
}

static std::string ErrorText(int error) { return std::system_category().message(error); }

// Appends to the whole name instead of replacing an extension: "lib/a.so" with ".new" gives
// "lib/a.so.new".
static fs::path WithSuffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

// The lexically normal form without a trailing "/", so that "dir/" and "dir"
// name the same folder.
static fs::path NormalFolder(const fs::path& folder) {
    fs::path n = folder.lexically_normal();
    // "dir/" normalizes to "dir/", which has an empty filename and a relative part, so it becomes
    // "dir". The root "/" has no relative part and stays as it is.
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// Works on the text of both paths with a "/" added to the install path, so "app2/x" is not inside
// "app". Equal paths do not count as inside, because f must be longer.
static bool IsInside(const fs::path& normalFolder, const fs::path& normalInstall) {
    std::string f = normalFolder.generic_string();
    std::string i = normalInstall.generic_string();
    // With the current folder as install folder, "sub/x" counts as inside, while "/abs", "." and
    // "../x" do not.
    if (i == ".") return !f.empty() && f[0] != '/' && f != "." && f.compare(0, 2, "..") != 0;
    if (!i.empty() && i.back() != '/') i += '/';
    return f.size() > i.size() && f.compare(0, i.size(), i) == 0;
}

// Copies source to dest, replacing whatever file or link dest was. Every write,
// and the close, is checked; on failure dest is removed. Returns the system's
// message for the failure, or an empty text.
static std::string CopyFileChecked(const fs::path& source, const fs::path& dest) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ErrorText(errno);
    struct stat st;
    if (fstat(in, &st) != 0) {
        int e = errno;
        close(in);
        return ErrorText(e);
    }
    // A link at dest is replaced, never written through.
    std::error_code ec;
    fs::remove(dest, ec);
    // The new file takes the source's permission bits, so an executable stays executable. Because
    // dest was removed just before and O_NOFOLLOW is set, a link that reappears at dest makes open
    // fail instead of writing through it.
    int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int e = errno;
        close(in);
        return ErrorText(e);
    }
    // The 1 MiB buffer lives on the heap, not on the stack.
    const size_t bufferSize = 1u << 20;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    int failure = 0;
    for (;;) {
        ssize_t n = read(in, buffer.get(), bufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            // A write may take only part of the buffer, so off advances until all n bytes are out.
            // A zero return is treated as EIO so the loop cannot spin forever.
            ssize_t w = write(out, buffer.get() + off, (size_t)(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failure = w < 0 ? errno : EIO;
                break;
            }
            off += w;
        }
        if (failure) break;
    }
    close(in);
    // Some file systems report a full disk only at close.
    if (close(out) != 0 && !failure) failure = errno;
    // A partly written copy is never left behind under the ".new" name.
    if (failure) {
        fs::remove(dest, ec);
        return ErrorText(failure);
    }
    return "";
}

// The file (or link to one) that stands where a folder above target should
// be, below the install folder; empty when there is none.
static fs::path FileInTheWay(const fs::path& installNormal, const fs::path& target) {
    // Collects the folders between target and the install folder, deepest first, then tests them
    // from the top down. For "inst/a/b/c.txt" with "inst/a" a plain file, the list is [inst/a/b,
    // inst/a], and inst/a is returned. A folder that is simply missing ends the search, since
    // nothing below it can exist.
    std::vector<fs::path> folders;
    for (fs::path f = target.parent_path(); !f.empty() && NormalFolder(f) != installNormal; f = f.parent_path()) {
        folders.push_back(f);
        // Reaching the root without meeting the install folder yields no blocker.
        if (f.parent_path() == f) return fs::path();
    }
    for (size_t i = folders.size(); i-- > 0;) {
        std::error_code ec;
        fs::file_status st = fs::status(folders[i], ec);
        // status follows links, so not_found means either no entry at all or a link whose target
        // is missing.
        if (st.type() == fs::file_type::not_found) {
            if (!fs::is_symlink(fs::symlink_status(folders[i], ec))) return fs::path();
            return folders[i]; // a link that leads nowhere
        }
        if (!fs::is_directory(st)) return folders[i];
    }
    return fs::path();
}

void RemoveAnyKind(const fs::path& path) {
    std::error_code ec;
    // symlink_status is used so that a link to a folder is removed as a link, and remove_all never
    // walks into its target.
    if (fs::is_directory(fs::symlink_status(path, ec)))
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
}

fs::path RealFolder(const fs::path& installDir) {
    std::error_code ec;
    fs::path real = fs::canonical(installDir, ec);
    if (ec) return NormalFolder(installDir);
    return real;
}

// Climbs from the parent folder to the first entry that exists (a link counts), then resolves
// links in it. If inst/plugins is a link to /opt/x, "inst/plugins/p.so" resolves outside and gives
// false. Reaching the install folder by name gives true without resolving anything.
bool ParentResolvesInside(const fs::path& installDir, const fs::path& realInstall, const fs::path& path) {
    const fs::path installNormal = NormalFolder(installDir);
    fs::path folder = path.parent_path();
    for (;;) {
        if (folder.empty() || NormalFolder(folder) == installNormal) return true;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(folder, ec))) break;
        fs::path parent = folder.parent_path();
        if (parent == folder) return true;
        folder = parent;
    }
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    // A folder that cannot be resolved, such as a link to nothing, counts as outside.
    if (ec) return false;
    return real == realInstall || IsInside(real, realInstall);
}

//-----------------------------------------------------------------------------
// Check
//-----------------------------------------------------------------------------

fs::path JoinRelative(const fs::path& folder, std::string_view relative) { return folder / fs::path(relative); }

std::vector<std::string> CheckFiles(const std::string& installDir, const FileList& list, const ProtectedSet& keep,
                                    uint64_t hashLimit) {
    std::vector<std::string> needed;
    for (const FileEntry& e : list.entries) {
        if (keep.Contains(e.path)) continue;
        fs::path target = JoinRelative(installDir, e.path);
        std::error_code ec;
        bool inPlace = false;
        // is_regular_file follows links, so a link to a file with the right content also counts as
        // in place. With hashLimit 1000, a 5000-byte file of the listed size is accepted without
        // being hashed.
        if (fs::is_regular_file(target, ec)) {
            uintmax_t size = fs::file_size(target, ec);
            if (!ec && size == e.size) inPlace = size > hashLimit || Sha256OfFile(target.c_str()) == e.sha256;
        }
        if (!inPlace) needed.push_back(e.path);
    }
    return needed;
}

//-----------------------------------------------------------------------------
// Install and undo
//-----------------------------------------------------------------------------

void InstallUndo::RemoveStaged() {
    // Errors land in the shared error code. Moved-aside files come back last because a folder made
    // in their place has to be gone first.
    for (const fs::path& p : staged) fs::remove(p, error);
    for (size_t i = createdFolders.size(); i-- > 0;) RemoveEmptyFolders(installDir, createdFolders[i]);
    for (size_t i = movedAside.size(); i-- > 0;) {
        fs::rename(WithSuffix(movedAside[i], ".old"), movedAside[i], error);
        if (error) Log(log, "install: UNDO could not put back " + movedAside[i].string() + ": " + error.message());
    }
}

void InstallUndo::PutBack() {
    for (size_t i = placed.size(); i-- > 0;) {
        const Placed& p = placed[i];
        fs::remove(p.target, error);
        // A target that cannot be removed is renamed to ".undo" to free its name, so that the
        // ".old" copy can return there.
        if (error) fs::rename(p.target, WithSuffix(p.target, ".undo"), error);
        if (!p.hasOld) continue;
        fs::rename(WithSuffix(p.target, ".old"), p.target, error);
        if (error) Log(log, "install: UNDO could not put back " + p.target.string() + ": " + error.message());
    }
    RemoveStaged();
}

InstallResult InstallFiles(const std::string& stagedRoot, const std::string& installDir,
                           const std::vector<std::string>& givenPaths, const UpdateLogFn& log) {
    const fs::path install(installDir);
    const fs::path installNormal = NormalFolder(install);
    // A path below a link that leads out of the install folder is skipped: the
    // update never writes, moves or removes anything outside.
    const fs::path realInstall = RealFolder(install);
    std::vector<std::string> paths;
    paths.reserve(givenPaths.size());
    for (const std::string& path : givenPaths) {
        // Only paths that pass IsSafeRelativePath are tested against links here. The others stay
        // in the list and end the install with code 1 in phase 1.
        if (IsSafeRelativePath(path) && !ParentResolvesInside(install, realInstall, JoinRelative(install, path))) {
            Log(log, "install: skipped " + path + ": its folder lies outside the install folder");
            continue;
        }
        paths.push_back(path);
    }
    std::error_code error;
    // undo keeps references to install, error and log, so it must not outlive this call.
    InstallUndo undo{{}, {}, {}, {}, install, error, log};

    // Two names that land on one file (or on one's ".new"/".old"/".undo") would
    // have one copy overwrite or remove the other.
    std::string clash = FindPathClash(paths);
    if (!clash.empty()) {
        Log(log, "install: two files of the update share the name " + clash);
        // Nothing has been written yet at this point.
        return {1, clash};
    }

    // Phase 1: every file beside its target as ".new".
    for (const std::string& path : paths) {
        if (!IsSafeRelativePath(path)) {
            undo.RemoveStaged();
            return {1, path};
        }
        fs::path source = JoinRelative(stagedRoot, path);
        fs::path target = JoinRelative(install, path);
        if (!fs::is_regular_file(source, error)) {
            undo.RemoveStaged();
            Log(log, "install: not in the update: " + path);
            return {1, path};
        }

        // A file where the update has a folder (the kind of a path changed
        // between versions) is moved aside like a replaced file.
        fs::path blocker = FileInTheWay(installNormal, target);
        if (!blocker.empty()) {
            fs::remove(WithSuffix(blocker, ".old"), error);
            fs::rename(blocker, WithSuffix(blocker, ".old"), error);
            if (error) {
                Log(log, "install: could not move " + blocker.lexically_relative(install).generic_string() +
                             " aside (" + error.message() + ")");
                undo.RemoveStaged();
                return {2, path};
            }
            undo.movedAside.push_back(blocker);
        }

        // Notes every folder that does not exist yet, deepest first, before it is created. Undo
        // then removes only folders that this call made. symlink_status stops the walk at a link
        // as well.
        fs::path folder = target.parent_path();
        while (!folder.empty() && NormalFolder(folder) != installNormal) {
            std::error_code statError;
            fs::file_status st = fs::symlink_status(folder, statError);
            if (!statError && st.type() != fs::file_type::not_found) break;
            undo.createdFolders.push_back(folder);
            fs::path parent = folder.parent_path();
            if (parent == folder) break;
            folder = parent;
        }
        // The error is not checked here. A folder that could not be made shows up as a failure of
        // the copy below.
        fs::create_directories(target.parent_path(), error);

        fs::path newCopy = WithSuffix(target, ".new");
        std::string message = CopyFileChecked(source, newCopy);
        if (!message.empty()) {
            Log(log, "install: could not write " + path + ".new: " + message);
            undo.RemoveStaged();
            return {2, path};
        }
        // Phase 2 reads staged[i] for paths[i], which relies on exactly one push per path, in
        // order.
        undo.staged.push_back(newCopy);
    }

    // Phase 2: swap them in, keeping each replaced file as ".old".
    for (size_t i = 0; i < paths.size(); i++) {
        const std::string& path = paths[i];
        fs::path target = JoinRelative(install, path);
        fs::path oldCopy = WithSuffix(target, ".old");
        bool hasOld = false;
        std::error_code statError;
        // symlink_status is used so that a link at the target is moved aside itself, and its
        // target is left alone.
        if (fs::exists(fs::symlink_status(target, statError))) {
            fs::remove(oldCopy, error);
            fs::rename(target, oldCopy, error);
            if (error) {
                Log(log, "install: " + path + " is in use (" + error.message() + "): undoing the update");
                undo.PutBack();
                return {3, path};
            }
            hasOld = true;
        }
        fs::rename(undo.staged[i], target, error);
        if (error) {
            Log(log, "install: could not put " + path + " in place (" + error.message() + "): undoing the update");
            std::error_code ignored;
            // This path is not in placed yet, so PutBack would not restore its ".old"; that is
            // done here first.
            if (hasOld) fs::rename(oldCopy, target, ignored);
            undo.PutBack();
            return {3, path};
        }
        undo.placed.push_back({target, hasOld});
    }

    // Phase 3: the old copies go; one that stays is removed at the next start.
    for (const InstallUndo::Placed& p : undo.placed) {
        if (p.hasOld) RemoveAnyKind(WithSuffix(p.target, ".old"));
    }
    for (const fs::path& p : undo.movedAside) RemoveAnyKind(WithSuffix(p, ".old"));
    Log(log, "install: " + std::to_string(paths.size()) + " files installed");
    return {0, ""};
}

void RemoveEmptyFolders(const fs::path& installDir, const fs::path& folder) {
    const fs::path installNormal = NormalFolder(installDir);
    fs::path current = folder;
    while (!current.empty()) {
        fs::path normal = NormalFolder(current);
        // Stops at the install folder and also at a root such as "/".
        if (normal == installNormal || !current.has_relative_path()) return;
        if (!IsInside(normal, installNormal)) return;
        std::error_code ec;
        // A link, even one to a folder, ends the climb and is never removed.
        if (!fs::is_directory(fs::symlink_status(current, ec))) return;
        if (!fs::is_empty(current, ec) || ec) return;
        if (!fs::remove(current, ec) || ec) return;
        current = current.parent_path();
    }
}

//-----------------------------------------------------------------------------
// Retire and leftovers
//-----------------------------------------------------------------------------

static std::string LowerAscii(const std::string& text) {
    std::string out = text;
    // The cast avoids passing a negative char to tolower.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

std::vector<std::string> RetireFiles(const std::string& installDir, const FileList& retire, const FileList& newList,
                                     const ProtectedSet& spared, const UpdateLogFn& log) {
    // Grouped by lower-cased path, visited in the byte order of that key.
    std::map<std::string, std::vector<const FileEntry*>> groups;
    const FileListIndex wanted = IndexFileList(newList);
    for (const FileEntry& e : retire.entries) {
        if (wanted.Find(e.path) || spared.Contains(e.path)) continue;
        groups[LowerAscii(e.path)].push_back(&e);
    }

    std::vector<std::string> removed;
    std::vector<fs::path> parents;
    const fs::path realInstall = RealFolder(installDir);
    for (const auto& [key, entries] : groups) {
        const std::string& path = entries[0]->path;
        fs::path target = JoinRelative(installDir, path);
        if (!ParentResolvesInside(installDir, realInstall, target)) continue;
        std::error_code ec;
        // Links are the user's own: only a plain file is ever removed.
        if (!fs::is_regular_file(fs::symlink_status(target, ec))) continue;
        uintmax_t size = fs::file_size(target, ec);
        if (ec) continue;

        std::string digest;
        bool matches = false;
        for (const FileEntry* e : entries) {
            if (e->size != size) continue;
            // The file is hashed at most once, and only when some entry's size matches.
            if (digest.empty()) digest = Sha256OfFile(target.c_str());
            // A failed hash gives an empty digest, which never matches.
            if (!digest.empty() && digest == e->sha256) {
                matches = true;
                break;
            }
        }
        if (!matches) {
            Log(log, "retire: kept " + path + " (changed)");
            continue;
        }

        std::error_code removeError;
        fs::remove(target, removeError);
        if (removeError) {
            // A file that cannot be deleted but can be renamed to ".old" still counts as removed.
            fs::rename(target, WithSuffix(target, ".old"), ec);
            if (ec) {
                Log(log, "retire: could not remove " + path + ": " + removeError.message());
                continue;
            }
        }
        removed.push_back(path);
        parents.push_back(target.parent_path());
        Log(log, "retire: removed " + path);
    }

    // An ancestor sorts before its descendants, so walking the list backwards empties child
    // folders before their parents.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (size_t i = parents.size(); i-- > 0;) RemoveEmptyFolders(installDir, parents[i]);
    return removed;
}

void RemoveOldCopies(const std::string& installDir, const FileList& list) {
    const fs::path realInstall = RealFolder(installDir);
    for (const FileEntry& e : list.entries) {
        fs::path oldCopy = WithSuffix(JoinRelative(installDir, e.path), ".old");
        if (!ParentResolvesInside(installDir, realInstall, oldCopy)) continue;
        std::error_code ec;
        // Only a plain ".old" file is removed; a link or folder with that name stays.
        if (fs::is_regular_file(fs::symlink_status(oldCopy, ec))) fs::remove(oldCopy, ec);
    }
}

} // namespace qel
