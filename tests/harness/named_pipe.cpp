/*
 * Makes hostile files for tests. A named pipe comes with a rescue thread that, after the grace
 * period, opens the write end without blocking every 10 ms. That lets any reader stuck in open
 * through to end of file. HostileFile makes a pipe, a link to /dev/zero or a sparse file one byte
 * over 64 MiB. Untouched checks that the path is still that kind of file.
 */
#include "tests/harness/named_pipe.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

NamedPipe::NamedPipe(std::string path, int graceSeconds) : path_(std::move(path)) {
    // mkfifo fails if the path exists, and then no thread is started.
    ok_ = mkfifo(path_.c_str(), 0600) == 0;
    if (!ok_) return;
    rescue_ = std::thread([this, graceSeconds] {
        // graceSeconds 2 gives 200 steps of 10 ms. Checking stop_ lets the destructor end the wait
        // early.
        for (int i = 0; i < graceSeconds * 100 && !stop_.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // From then on every reader waiting in open() is let through, and reads
        // the end of the pipe at once. Opening succeeds only while one waits.
        while (!stop_.load()) {
            int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

NamedPipe::~NamedPipe() {
    // The join waits at most about one 10 ms step. The FIFO file itself is not removed.
    stop_ = true;
    if (rescue_.joinable()) rescue_.join();
}

const char* HostileKindName(HostileKind kind) {
    switch (kind) {
    case HostileKind::Pipe:
        return "named pipe";
    case HostileKind::DevZero:
        return "link to /dev/zero";
    case HostileKind::OverCap:
        return "sparse file past 64 MiB";
    }
    return "?";
}

// 67108865 bytes.
static const int64_t kOverCapBytes = (int64_t(64) << 20) + 1;

HostileFile::HostileFile(std::string path, HostileKind kind, int graceSeconds) : path_(std::move(path)), kind_(kind) {
    if (kind == HostileKind::Pipe) {
        pipe_ = std::make_unique<NamedPipe>(path_, graceSeconds);
        ok_ = pipe_->ok();
    } else if (kind == HostileKind::DevZero) {
        ok_ = symlink("/dev/zero", path_.c_str()) == 0;
    } else {
        // O_EXCL makes this fail if the path exists. ftruncate extends the file without writing
        // any data.
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ok_ = fd >= 0 && ftruncate(fd, kOverCapBytes) == 0;
        if (fd >= 0) close(fd);
    }
}

bool HostileFile::Untouched() const {
    struct stat info;
    // lstat does not follow links, so the DevZero check sees the link itself.
    if (lstat(path_.c_str(), &info) != 0) return false;
    if (kind_ == HostileKind::Pipe) return S_ISFIFO(info.st_mode);
    if (kind_ == HostileKind::OverCap) return S_ISREG(info.st_mode) && info.st_size == kOverCapBytes;
    char target[64];
    ssize_t n = readlink(path_.c_str(), target, sizeof(target));
    // readlink adds no terminating NUL, and 9 is the length of "/dev/zero". A longer target gives
    // n other than 9.
    return S_ISLNK(info.st_mode) && n == 9 && std::string(target, 9) == "/dev/zero";
}

} // namespace testkit
