/*
 * Test helpers for temporary state: a unique folder that is deleted with its contents, deadlines
 * and polling for awaited events, whole-file reads and writes, and scoped changes to an
 * environment variable and to the file-size limit, each undone by its destructor.
 */
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace testkit {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mirvel-test-XXXXXX").string();
    // mkdtemp replaces the X's of pattern in place, so after success pattern holds the new
    // folder's name.
    char* made = mkdtemp(pattern.data());
    if (!made) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests sometimes leave read-only folders behind: open them up first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Only real folders get owner_all added, so that remove_all can enter and empty them;
        // links are skipped, so targets outside keep their permissions.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// The end is fixed once, at construction, so every Left() call counts down to the same moment.
EventDeadline::EventDeadline()
    : end_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(kEventWaitSeconds))) {}

double EventDeadline::Left() const {
    double left = std::chrono::duration<double>(end_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? left : 0;
}

bool WaitFor(const std::function<bool()>& check, double seconds, int pollMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // One last check runs after the limit, so a condition met during the final sleep still counts;
    // with seconds at 0 or below, only this check runs.
    return check();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A missing file gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so errors that appear only on flush, such as EFBIG under
    // FileSizeLimit, reach the check below.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

EnvScope::EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvScope::~EnvScope() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

FileSizeLimit::FileSizeLimit(uint64_t limitBytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit is kept, so the old soft value can be set back.
    struct rlimit small = old_;
    small.rlim_cur = (rlim_t)limitBytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) ADD_FAILURE() << "setrlimit failed";
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
}

} // namespace testkit
