// A temporary folder for one test, removed with everything in it at the end.
#pragma once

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
// Polls check every 50 ms until it holds or the seconds pass; checks once more at the end.
bool WaitFor(const std::function<bool()>& check, double seconds);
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
