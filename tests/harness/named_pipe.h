// A named pipe for tests of code that must never wait on one. Opening a pipe
// for reading waits for a writer; after a grace time this keeps opening the
// write end, so code that blocks is released and the test fails instead of
// hanging.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testkit {

class NamedPipe {
public:
    // Makes the pipe at path; ok() tells whether that worked.
    explicit NamedPipe(std::string path, int graceSeconds = 10);
    ~NamedPipe(); // stops the rescue and joins it; the pipe itself stays
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread rescue_;
};

} // namespace testkit
