/*
 * Takes an exclusive, non-blocking flock on a lock file and keeps the descriptor until the
 * UpdateLock is destroyed, which removes the file before closing it. Because a holder unlinks the
 * file, the constructor checks that the locked descriptor is still the file at the path, and
 * retries when it is not, up to eight times.
 */
#include "support/update/update_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qel {

const char* const kUpdateBusy =
    "Another launcher is installing an update here right now, so this one was not tried and nothing was changed.";

UpdateLock::UpdateLock(std::string path) : path_(std::move(path)) {
    // A holder removes the file as it lets go; one who locked the removed file
    // meanwhile tries again with the new one.
    for (int attempt = 0; attempt < 8; attempt++) {
        int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Only EWOULDBLOCK marks the lock busy; any other flock error, like a failed open,
            // leaves it not busy.
            busy_ = errno == EWOULDBLOCK;
            close(fd);
            return;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        close(fd);
    }
    // Eight straight losses to a file that vanished count as busy.
    busy_ = true;
}

UpdateLock::~UpdateLock() {
    if (fd_ < 0) return;
    // Unlinking before closing means anyone who locks the old file afterwards sees a different
    // inode at the path and tries again.
    unlink(path_.c_str());
    close(fd_);
}

std::string InstallFolderLockPath(const UpdaterConfig& config) {
    if (config.installDir.empty()) return "";
    return (fs::path(config.installDir) / ".qel-update.lock").string();
}

std::string AppImageLockPath(const std::string& appImage) {
    fs::path p(appImage);
    return (p.parent_path() / ("." + p.filename().string() + ".update-lock")).string();
}

} // namespace qel
