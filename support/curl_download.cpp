#include "support/curl_download.h"

#include "support/platform.h"
#include "support/task.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qel {

static const char* kNotAWebAddress = "Not a valid web address.";
static const char* kNoCurl = "curl is needed to download. Install it with your package manager.";

static bool IsAcceptableUrl(std::string_view url) {
    // Anything else could be read by curl as an option ("-...") or a local file ("file://").
    if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://") return false;
    for (char ch : url) {
        unsigned char c = (unsigned char)ch;
        if (c < 0x21) return false;
        if (c == '"' || c == '$' || c == '\'' || c == '\\' || c == '`') return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

static int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

FetchLimits PictureLimits() {
    FetchLimits limits;
    limits.maxBytes = kMaxPictureBytes;
    limits.totalMs = kPictureTotalMs;
    return limits;
}

FetchLimits AssetLimits(int64_t maxBytes) {
    FetchLimits limits;
    limits.maxBytes = maxBytes;
    limits.totalMs = 0;
    limits.floorBytesPerSecond = kFloorBytesPerSecond;
    return limits;
}

static bool WaitForChild(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

// Ends curl at once: nothing it holds is worth waiting for.
static void StopChild(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    WaitForChild(pid, &status);
}

std::string CurlFetch(const std::string& url, std::string& out, Task* task, const FetchLimits& limits, bool* tooLarge) {
    out.clear();
    if (tooLarge) *tooLarge = false;
    if (!IsAcceptableUrl(url)) return kNotAWebAddress;

    // curl is started directly (no shell) so that its process can be ended on cancel.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return kNoCurl;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // --no-buffer: curl passes on every piece as it arrives, so silence here is
    // silence on the wire. --max-filesize only helps when the server states the
    // size; the cap is kept below either way. The address stays the last argument.
    std::string program = "curl", flags = "-fsSL", noBuffer = "--no-buffer", connect = "--connect-timeout",
                connectSeconds = std::to_string(limits.connectSeconds), maxSize = "--max-filesize",
                maxBytes = std::to_string(limits.maxBytes), address = url;
    char* argv[] = {program.data(), flags.data(),    noBuffer.data(), connect.data(), connectSeconds.data(),
                    maxSize.data(), maxBytes.data(), address.data(),  nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "curl", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return kNoCurl;
    }
    // A larger pipe means fewer wake-ups for large downloads; the default still works.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);

    static constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    char* buffer = chunk.get();
    const Clock::time_point start = Clock::now();
    Clock::time_point lastByte = start;
    Clock::time_point windowStart = start; // the speed floor's current window
    int64_t windowStartSize = 0;
    const int floorWindowMs = std::max(limits.floorWindowMs, 1);
    bool failed = false; // a read error, a bound passed or a body past the cap
    for (;;) {
        // The wait for the next piece ends at the nearest bound; one already reached ends the fetch.
        Clock::time_point now = Clock::now();
        int64_t waitMs = limits.stallMs - MsBetween(lastByte, now);
        if (limits.totalMs > 0) waitMs = std::min(waitMs, limits.totalMs - MsBetween(start, now));
        if (limits.floorBytesPerSecond > 0) {
            int64_t windowMs = MsBetween(windowStart, now);
            if (windowMs >= floorWindowMs) {
                if ((int64_t)out.size() - windowStartSize < limits.floorBytesPerSecond * windowMs / 1000) {
                    failed = true;
                    break;
                }
                windowStart = now;
                windowStartSize = (int64_t)out.size();
                windowMs = 0;
            }
            waitMs = std::min(waitMs, floorWindowMs - windowMs);
        }
        if (waitMs <= 0) {
            failed = true;
            break;
        }
        // With a task, wake up regularly so that a raised cancel flag is seen while the server is silent.
        if (task && waitMs > 100) waitMs = 100;
        pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, (int)waitMs);
        if (ready < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        if (ready <= 0) {
            if (task && task->cancel.load()) {
                StopChild(pid);
                close(fds[0]);
                return "Cancelled.";
            }
            continue;
        }
        ssize_t n = read(fds[0], buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        if ((int64_t)out.size() + n > limits.maxBytes) {
            if (tooLarge) *tooLarge = true;
            failed = true;
            break;
        }
        out.append(buffer, (size_t)n);
        lastByte = Clock::now();
        if (task) {
            task->done.store((int64_t)out.size());
            task->total.store(-1);
            if (task->cancel.load()) {
                StopChild(pid);
                close(fds[0]);
                return "Cancelled.";
            }
        }
    }
    if (failed) {
        StopChild(pid);
        close(fds[0]);
        return kDownloadFailed;
    }
    close(fds[0]);
    int status = 0;
    if (!WaitForChild(pid, &status) || !WIFEXITED(status)) return kDownloadFailed;
    // 63: the size the server stated is past --max-filesize.
    if (WEXITSTATUS(status) == 63 && tooLarge) *tooLarge = true;
    if (WEXITSTATUS(status) != 0) return kDownloadFailed;
    return "";
}

std::string CurlDownloadToFile(Task* task, const std::string& url, const std::filesystem::path& dest,
                               const FetchLimits& limits) {
    std::string body;
    std::string error = CurlFetch(url, body, task, limits);
    if (!error.empty()) return error;

    if (!ReplaceFileContents(dest.string(), dest.string() + ".part", body))
        return "Cannot write " + dest.string() + ".";
    return "";
}

} // namespace qel
