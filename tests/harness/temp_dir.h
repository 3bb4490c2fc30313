// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

// The limit of every wait for something a test expects to happen: a window, a
// size, a file, a request, a process state, a run that ends. A wait ends as
// soon as its event comes, so only a failing test pays for the minutes; a busy
// CI machine can take them for what takes a second alone. Kept below ctest's
// 600 s per test, so a test whose event never comes still reports.
inline constexpr double kEventWaitSeconds = 240;

// One such limit shared by a row of waits (the cases of a loop): each gets
// what is left, so events that never come cost the test one limit, not one each.
class EventDeadline {
public:
    EventDeadline();
    // Seconds until the limit, never below 0.
    double Left() const;

private:
    std::chrono::steady_clock::time_point end_;
};

// Polls check every pollMs until it holds or the seconds pass; checks once more at the end.
bool WaitFor(const std::function<bool()>& check, double seconds, int pollMs = 50);
// Writes bytes to path, making its parent folders. Fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Sets an environment variable for one scope and puts the old value back
// after it; nullptr unsets it.
class EnvScope {
public:
    EnvScope(const char* name, const char* value);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// A full disk for one scope of this process: a write that would take a
// regular file past limitBytes fails with EFBIG (SIGXFSZ is ignored meanwhile).
// Applies to every thread of the process, so keep the scope to the one step.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t limitBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit old_;
    void (*oldSignal_)(int) = SIG_DFL;
};

} // namespace testkit
