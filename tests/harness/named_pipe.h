// A named pipe for tests of code that must never wait on one. Opening a pipe
// for reading waits for a writer; after a grace time this keeps opening the
// write end, so code that blocks is released and the test fails instead of
// hanging.
#pragma once

#include "tests/harness/temp_dir.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace testkit {

// A grace that outlasts the hang guard of the launcher runs that read the pipe
// (kEventWaitSeconds: one run's, or one EventDeadline's made with the pipe): a
// run that blocks on it times out instead of being let go and passing.
inline constexpr int kGracePastARunSeconds = (int)kEventWaitSeconds + 60;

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

// The files no bounded reader may take, planted at a path a program reads.
enum class HostileKind {
    Pipe,    // a named pipe nobody writes (rescued as NamedPipe does)
    DevZero, // a link to /dev/zero: endless bytes
    OverCap, // a sparse regular file one byte past the 64 MiB read cap
};
inline constexpr HostileKind kHostileKinds[] = {HostileKind::Pipe, HostileKind::DevZero, HostileKind::OverCap};
const char* HostileKindName(HostileKind kind);

class HostileFile {
public:
    // Makes the file at path (its folder must exist); ok() tells whether that worked.
    HostileFile(std::string path, HostileKind kind, int graceSeconds = 10);
    HostileFile(const HostileFile&) = delete;
    HostileFile& operator=(const HostileFile&) = delete;

    bool ok() const { return ok_; }
    // Whether the path still holds what was planted (a pipe, the link, the
    // sparse file of the same size), so a test can tell it was left alone.
    bool Untouched() const;

private:
    std::string path_;
    HostileKind kind_;
    bool ok_ = false;
    std::unique_ptr<NamedPipe> pipe_;
};

} // namespace testkit
