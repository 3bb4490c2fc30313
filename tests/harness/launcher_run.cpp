#include "tests/harness/launcher_run.h"

#include "support/platform.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/png.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
namespace fs = std::filesystem;

namespace testkit {

// The lambda runs once per process, on the first call. The zero-initialised sin_port makes bind
// pick a free port, and getsockname reads back which one. If the socket cannot be made or bound,
// the test is marked failed and port 9 is used instead.
const std::string& ClosedReleaseServer() {
    static std::string url = [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof(a)) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) {
            ADD_FAILURE() << "cannot reserve a loopback port";
            return std::string("http://127.0.0.1:9");
        }
        // The socket stays open and bound: nobody else gets the port, and
        // without listen() every connection is refused.
        return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }();
    return url;
}

qel::ReleaseInfo LauncherRelease(const std::string& version) {
    qel::ReleaseInfo r;
    r.version = version;
    r.channel = "stable";
    // For example, version "1.2.0" gives "MirvelCollection-1.2.0-linux-x86_64.AppImage".
    r.assetName = "MirvelCollection-" + version + "-linux-x86_64.AppImage";
    r.assetUrl = ClosedReleaseServer() + "/asset";
    return r;
}

// Polls every 1 ms with no time limit, so it returns only once the state changes.
void WaitWhileRunning(qel::Task& task) {
    while (task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- Xvfb ------------------------------------------------------------------

namespace {

// pid 0 means no server was started. Static destruction at exit sends SIGTERM and reaps the child.
struct Xvfb {
    pid_t pid = 0;
    std::string display;
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st;
            waitpid(pid, &st, 0);
        }
    }
};

// One server per screen size, "WxH".
Xvfb& TheXvfb(const std::string& size) {
    // operator[] default-constructs an empty entry for a new size. std::map nodes never move, so
    // returned references stay valid.
    static std::map<std::string, Xvfb> servers;
    return servers[size];
}

} // namespace

std::string XvfbDisplay(int width, int height) {
    // Serialises callers so that two threads asking for the same size cannot start two servers.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    Xvfb& x = TheXvfb(std::to_string(width) + "x" + std::to_string(height));
    if (!x.display.empty()) return x.display;
    // With -displayfd, Xvfb writes its chosen display number and a newline to this pipe. The write
    // end is inherited under the same number that is passed as text in argv.
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp",          nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end so that, if Xvfb exits without writing, read returns 0 and
    // the loop ends early.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return "";
    }
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventWaitSeconds);
    // Reads one byte at a time, waiting up to 200 ms per poll, until a newline or the
    // kEventWaitSeconds deadline. For example, "99\n" gives ":99".
    while (std::chrono::steady_clock::now() < until) {
        if (poll(&p, 1, 200) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            number += c;
        }
    }
    close(fds[0]);
    // On failure the entry keeps an empty display, so a later call tries to start Xvfb again.
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return "";
    }
    x.pid = pid;
    x.display = ":" + number;
    return x.display;
}

std::string Xdotool(const std::string& args) {
    bool ok = false;
    // Uses the default 1920x1080 server. args is inserted unquoted, so it may carry pipes, and
    // timeout 10 bounds the whole pipeline.
    std::string cmd = "DISPLAY=" + qel::ShellQuote(XvfbDisplay()) + " xdotool " + args + " 2>/dev/null";
    return qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd), &ok);
}

// seconds is truncated, so 2.9 becomes 2. std::system returns a wait status rather than the plain
// exit code, so only the comparison with 0 is meaningful.
int XdotoolStatus(const std::string& args, double seconds) {
    std::string cmd = "DISPLAY=" + qel::ShellQuote(XvfbDisplay()) + " timeout " + std::to_string((int)seconds) +
                      " xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

std::string LauncherWindowSize() {
    // --sync waits for the window, and --shell prints WIDTH=... and HEIGHT=... lines. The grep,
    // cut and paste steps turn "WIDTH=1920", "HEIGHT=1080" into "1920x1080".
    return Xdotool("search --sync --name 'The Mirvel Collection' getwindowgeometry --shell"
                   " | grep -E '^(WIDTH|HEIGHT)=' | cut -d= -f2 | paste -sd x");
}

// ---- LauncherRun -----------------------------------------------------------

void LauncherRun::WriteScript(const std::string& path, const std::string& body) {
    // The shebang and the 0755 mode let the file be executed directly as a program.
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

void LauncherRun::SetStandIn(const std::string& name, const std::string& body) {
    // Record every argument on its own line, then the end mark, then act.
    WriteScript(binDir + "/" + name, RecordCallsScript(dir / ("calls/" + name + ".log")) + body);
}

std::string RecordCallsScript(const std::string& log) {
    // One printf, so one write: calls of stand-ins running at once do not interleave.
    return "printf '%s\\n' \"$@\" --end-- >> " + qel::ShellQuote(log) + "\n";
}

std::string ForwardingCurlScript(const std::string& host, int port, const std::string& systemCurl) {
    std::string to = "http://127.0.0.1:" + std::to_string(port);
    return "for a in \"$@\"; do url=$a; done\n"
           "case \"$url\" in " +
           host + "/*) url=\"" + to + "/${url#" + host + "/}\" ;; esac\n" +
           LoopbackOnlyCurl(systemCurl, "-fsSL \"$url\"");
}

std::string SteamScript(const std::string& exitFlag, const std::string& folder, const std::string& copy) {
    // Polls every 0.05 s, and cp -a keeps the modes and times of the copied folder.
    return "while [ ! -e " + qel::ShellQuote(exitFlag) + " ]; do sleep 0.05; done\ncp -a " + qel::ShellQuote(folder) +
           " " + qel::ShellQuote(copy);
}

std::string SteamExitScript(const std::string& obeyFlag, const std::string& exitFlag) {
    return "if [ \"$1\" = steam://exit ] && [ -e " + qel::ShellQuote(obeyFlag) + " ]; then (sleep 1; touch " +
           qel::ShellQuote(exitFlag) + ") >/dev/null 2>&1 & fi\nexit 0";
}

LauncherRun::LauncherRun() {
    home = dir / "home";
    dataHome = home + "/.local/share";
    binDir = dir / "bin";
    launcher = MIRVEL_LAUNCHER_PATH;
    std::error_code ec;
    // Errors are collected in ec and not checked, so a folder that cannot be made shows up only
    // later.
    fs::create_directories(dataHome, ec);
    fs::create_directories(binDir, ec);
    fs::create_directories(dir / "calls", ec);
    // Stand-ins that only record; a test gives them an answer when it needs one.
    SetStandIn("zenity", "exit 1");
    SetStandIn("kdialog", "exit 1");
    SetStandIn("xdg-open", "exit 0");
    SetStandIn("curl", OfflineCurlBody());
}

// The log path is unchanged, so calls recorded before the switch stay in Calls("curl").
void LauncherRun::UseCurlServer(int port) { SetStandIn("curl", ServerCurlBody(port)); }

std::vector<std::string> LauncherRun::CurlAddresses() const {
    std::vector<std::string> out;
    // Calls recorded with no arguments are skipped.
    for (const std::vector<std::string>& call : Calls("curl"))
        if (!call.empty()) out.push_back(call.back());
    return out;
}

std::string ReviewPath(const std::string& name) {
    std::string folder = std::string(MIRVEL_BINARY_DIR) + "/screenshots";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder + "/" + name;
}

std::string LauncherRun::UseLauncherCopy() {
    std::string folder = dir / "app";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string target = folder + "/mirvel_launcher";
    // Overwrites any earlier copy, and from here on Start runs the copy.
    fs::copy_file(MIRVEL_LAUNCHER_PATH, target, fs::copy_options::overwrite_existing, ec);
    if (ec) ADD_FAILURE() << "cannot copy the launcher: " << ec.message();
    launcher = target;
    return folder;
}

std::vector<std::vector<std::string>> LauncherRun::Calls(const std::string& name) const {
    return ReadCallLog(dir / ("calls/" + name + ".log"));
}

std::vector<std::vector<std::string>> ReadCallLog(const std::string& log) {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> current;
    // Lines after the last "--end--", from a call still being written, are dropped. A missing log
    // gives an empty list.
    while (std::getline(in, line)) {
        if (line == "--end--") {
            calls.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return calls;
}

RunResult LauncherRun::Run(const std::vector<std::string>& args, const std::string& display) {
    pid_t pid = Start(args, display);
    // A failed start returns exitCode -1 with the reason in output.
    if (pid <= 0) {
        RunResult failed;
        failed.output = startError_;
        return failed;
    }
    return Wait(pid);
}

pid_t LauncherRun::Start(const std::vector<std::string>& args, const std::string& display) {
    std::map<std::string, std::string> vars;
    // Entries without '=' are skipped. The map keeps one value per name, sorted by name.
    for (char** e = environ; *e; e++) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, (size_t)(eq - *e))] = eq + 1;
    }
    vars["HOME"] = home;
    vars["XDG_DATA_HOME"] = dataHome;
    vars["SDL_AUDIODRIVER"] = "dummy";
    // If PATH was unset, this creates it as just binDir followed by ':'.
    vars["PATH"] = binDir + ":" + vars["PATH"];
    vars.erase("APPIMAGE");
    // Set before env is applied, so env can replace it or, with an empty value, remove it. The
    // same holds for DISPLAY and every variable above.
    vars["MIRVEL_RELEASE_SERVER"] = ClosedReleaseServer();
    vars.erase("SteamGameId");
    vars.erase("SteamAppId");
    std::string disp = display.empty() ? XvfbDisplay() : display;
    if (disp.empty()) {
        startError_ = "Xvfb could not start";
        return -1;
    }
    vars["DISPLAY"] = disp;
    for (const auto& kv : env) {
        if (kv.second.empty())
            vars.erase(kv.first);
        else
            vars[kv.first] = kv.second;
    }
    // envp and argv point into envText and argText, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<std::string> envText;
    for (const auto& kv : vars) envText.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {launcher};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::string outPath = dir / "launcher-output.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Stdout is truncated on each start, and stderr is duplicated onto it so both land in one file
    // in write order. Two runs started from one LauncherRun share this file.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so launcher must be a path.
    int rc = posix_spawn(&pid, launcher.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        startError_ = std::string("spawn failed: ") + std::strerror(rc);
        return -1;
    }
    return pid;
}

RunResult LauncherRun::Wait(pid_t pid, bool killNow) {
    RunResult result;
    std::string outPath = dir / "launcher-output.txt";
    if (killNow) kill(pid, SIGKILL);
    // The deadline counts from entering Wait, not from Start. For example, 2.5 s gives 2500 ms.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(timeoutSeconds * 1000));
    int status = 0;
    struct rusage usage = {};
    while (true) {
        // Polls every 10 ms. On the deadline the child gets SIGKILL and the blocking wait4 reaps
        // it.
        pid_t w = wait4(pid, &status, WNOHANG, &usage);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal, or by the timeout, keeps exitCode -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.cpuSeconds = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                        (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    // On Linux ru_maxrss is given in KiB.
    result.peakKiB = usage.ru_maxrss;
    result.output = ReadFile(outPath);
    return result;
}

// ---- BMP -------------------------------------------------------------------

static uint32_t Get32(const std::string& b, size_t at) {
    // Reads a little-endian value: bytes 36 00 00 00 give 54.
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

Bmp ReadBmp(const std::string& path) {
    Bmp bmp;
    std::string b = ReadFile(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        bmp.error = "not a BMP file";
        return bmp;
    }
    uint32_t w = Get32(b, 18), h = Get32(b, 22);
    // Rows are padded to 4 bytes: w=5 gives 15 bytes, rounded up to 18.
    uint32_t row = (w * 3 + 3) & ~3u;
    // Accepts only a 54-byte header with a 40-byte info block, 24 bits per pixel and no
    // compression. Both size fields must match the real file size exactly.
    if (Get32(b, 10) != 54 || Get32(b, 14) != 40 || (uint8_t)b[28] != 24 || Get32(b, 30) != 0 ||
        Get32(b, 2) != b.size() || Get32(b, 34) != row * h || b.size() != 54 + (size_t)row * h) {
        bmp.error = "unexpected BMP header";
        return bmp;
    }
    bmp.width = (int)w;
    bmp.height = (int)h;
    bmp.rgb.resize((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++) {
        const char* src = b.data() + 54 + (size_t)(h - 1 - y) * row; // rows are stored bottom-up
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* dst = &bmp.rgb[((size_t)y * w + x) * 3];
            // Pixels are stored as BGR and copied out as RGB.
            dst[0] = (uint8_t)src[3 * x + 2];
            dst[1] = (uint8_t)src[3 * x + 1];
            dst[2] = (uint8_t)src[3 * x + 0];
        }
    }
    bmp.ok = true;
    return bmp;
}

bool BmpToPng(const std::string& bmpPath, const std::string& pngPath) {
    Bmp bmp = ReadBmp(bmpPath);
    if (!bmp.ok) {
        ADD_FAILURE() << "no review picture from " << bmpPath << ": " << bmp.error;
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(pngPath).parent_path(), ec);
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out << EncodePng(bmp.width, bmp.height, 3, bmp.rgb);
    out.close();
    // Checked after close, so a failed flush is also caught.
    if (!out) {
        ADD_FAILURE() << "could not write the review picture " << pngPath;
        return false;
    }
    return true;
}

} // namespace testkit
