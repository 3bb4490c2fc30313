// One update per install at a time. An update (and the start-up removal of an
// earlier update's leftovers) holds an advisory flock(2) on a lock file beside
// what it changes; the system lets go of it when the holder ends, even by
// kill -9, so a lock is never left held.
#pragma once

#include "support/update/updater_config.h"

#include <string>

namespace qel {

// The sentence of an install that found another one at work on its files.
extern const char* const kUpdateBusy;

class UpdateLock {
public:
    // Tries once, without waiting. A lock file that cannot be made (a
    // read-only folder, something else at its name) leaves the lock not busy:
    // what the caller then does fails or succeeds on its own.
    explicit UpdateLock(std::string path);
    // Removes the lock file while still holding it, then lets go.
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Another process or thread holds it: leave the files alone.
    bool Busy() const { return busy_; }

private:
    std::string path_;
    int fd_ = -1;
    bool busy_ = false;
};

// The lock of a zip install: in the install folder.
std::string InstallFolderLockPath(const UpdaterConfig& config);
// The lock of an AppImage: a hidden file beside it.
std::string AppImageLockPath(const std::string& appImage);

} // namespace qel
