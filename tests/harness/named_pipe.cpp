#include "tests/harness/named_pipe.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

NamedPipe::NamedPipe(std::string path, int graceSeconds) : path_(std::move(path)) {
    ok_ = mkfifo(path_.c_str(), 0600) == 0;
    if (!ok_) return;
    rescue_ = std::thread([this, graceSeconds] {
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
    stop_ = true;
    if (rescue_.joinable()) rescue_.join();
}

} // namespace testkit
