#include "tests/harness/steam_fixture.h"

#include "support/platform.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

// The process environment, passed unchanged to the spawned steam so that it sees the HOME and PATH
// set here.
extern char** environ;

namespace fs = std::filesystem;

namespace testkit {

// Records whether name is set as well as its value, so RestoreEnv can tell an empty value from an
// unset variable.
static void SaveEnv(const char* name, std::string* value, bool* had) {
    const char* v = std::getenv(name);
    *had = v != nullptr;
    if (v) *value = v;
}

static void RestoreEnv(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

FakeSteam::FakeSteam(const std::string& rootUnderHome) {
    SaveEnv("HOME", &oldHome_, &hadHome_);
    SaveEnv("PATH", &oldPath_, &hadPath_);
    SaveEnv("APPIMAGE", &oldAppImage_, &hadAppImage_);
    home = dir / "home";
    binDir = dir / "bin";
    std::error_code ec;
    fs::create_directories(home, ec);
    fs::create_directories(binDir, ec);
    fs::create_directories(dir / "calls", ec);
    if (!rootUnderHome.empty()) {
        root = home + "/" + rootUnderHome;
        fs::create_directories(root + "/userdata", ec);
        fs::create_directories(root + "/config", ec);
    }
    launcher = dir / "My Games/Mirvel's Launcher/MirvelCollection-1.0.8-linux-x86_64.AppImage";
    WriteFile(launcher, "not really an AppImage\n");

    setenv("HOME", home.c_str(), 1);
    setenv("PATH", (binDir + ":" + (hadPath_ ? oldPath_ : std::string("/usr/bin:/bin"))).c_str(), 1);
    setenv("APPIMAGE", launcher.c_str(), 1);
    // Cleared so that a test starts without them; unlike HOME, PATH and APPIMAGE, they are not
    // restored afterwards.
    unsetenv("SteamAppId");
    unsetenv("SteamGameId");

    SetStandIn("xdg-open", SteamExitScript(dir / "steam-obeys", dir / "steam-exit"));
    // curl starts offline; ServeArtwork swaps in a forwarding body later.
    SetStandIn("curl", OfflineCurlBody());
}

FakeSteam::~FakeSteam() {
    // StopSteam joins the reaper thread, which must no longer be joinable when reaper_ is
    // destroyed.
    StopSteam();
    RestoreEnv("HOME", oldHome_, hadHome_);
    RestoreEnv("PATH", oldPath_, hadPath_);
    RestoreEnv("APPIMAGE", oldAppImage_, hadAppImage_);
}

void FakeSteam::SetStandIn(const std::string& name, const std::string& body) {
    LauncherRun::WriteScript(binDir + "/" + name, RecordCallsScript(dir / ("calls/" + name + ".log")) + body);
}

std::string FakeSteam::Account(const std::string& id) const {
    std::string config = root + "/userdata/" + id + "/config";
    std::error_code ec;
    // Errors are ignored, and the path is returned either way.
    fs::create_directories(config, ec);
    return config;
}

std::string FakeSteam::ShortcutsPath(const std::string& id) const {
    return root + "/userdata/" + id + "/config/shortcuts.vdf";
}

std::string FakeSteam::GridPath(const std::string& id) const { return root + "/userdata/" + id + "/config/grid"; }

void FakeSteam::WriteLoginUsers(const std::string& text) const { WriteFile(root + "/config/loginusers.vdf", text); }

void FakeSteam::ServeArtwork(const HttpServer& server) {
    SetStandIn("curl", ForwardingCurlScript("https://raw.githubusercontent.com", server.Port()));
}

std::vector<std::vector<std::string>> FakeSteam::Calls(const std::string& name) const {
    std::vector<std::vector<std::string>> calls = ReadCallLog(dir / ("calls/" + name + ".log"));
    // curl's flags are not what a test asks about: keep the address.
    if (name == "curl")
        for (std::vector<std::string>& call : calls)
            if (!call.empty()) call = {call.back()};
    return calls;
}

void FakeSteam::StartSteam(bool obeysExit) {
    // Stopping first joins any earlier reaper, because assigning a new thread to a still-joinable
    // reaper_ would terminate the program.
    StopSteam();
    std::error_code ec;
    fs::remove(dir / "steam-exit", ec);
    fs::remove_all(SteamCopy(), ec);
    if (obeysExit)
        WriteFile(dir / "steam-obeys", "");
    else
        fs::remove(dir / "steam-obeys", ec);
    std::string script = dir / "steam-bin/steam";
    LauncherRun::WriteScript(script, SteamScript(dir / "steam-exit", root + "/userdata", SteamCopy()));
    char* argv[] = {script.data(), nullptr};
    // A process group of its own, so that StopSteam also ends a child the
    // script has forked but not yet turned into "sleep": until its exec that
    // child is named "steam" too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child lead a new group whose id equals its pid, which StopSteam then
    // signals as -steamPid_.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, script.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns an error number; on failure steamPid_ stays -1 from StopSteam, and no
    // reaper starts.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start the stand-in steam";
        return;
    }
    steamPid_ = pid;
    // Cleared before the reaper starts, so this store can never overwrite the thread's later true.
    steamEnded_.store(false);
    reaper_ = std::thread([this, pid] {
        int status = 0;
        // Retries only when a signal interrupts the wait; any other failure still marks the steam
        // as ended.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        steamEnded_.store(true);
    });
    // Wait until the kernel names it: exec has happened once comm reads "steam".
    std::string name;
    WaitFor(
        [&] {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            // Polls every 10 ms and also stops once the steam has ended, so an early death does
            // not cost the whole limit.
            return (std::getline(comm, name) && name == "steam") || steamEnded_.load();
        },
        kEventWaitSeconds, 10);
    // Fails both when the limit passes and when the process ended before its name read "steam".
    if (name != "steam") ADD_FAILURE() << "the stand-in steam did not start";
}

// Whether a process of the group is still alive (not a zombie): killed
// children of the stand-in go on for a moment after the kill.
static bool GroupIsAlive(pid_t group) {
    std::error_code ec;
    // Scans every /proc entry; entries that are not processes have no stat file and are skipped at
    // the parenthesis check.
    for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string stat = ReadFile(it->path().string() + "/stat");
        // The name inside the parentheses may itself hold ")" or blanks, so parsing starts after
        // the last one: "42 (a) b) S 1 42" gives state S, parent 1 and group 42.
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        long parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
        // Zombie and dead entries count as gone.
        if (pgrp == (long)group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

void FakeSteam::StopSteam() {
    // Not reaped yet, so the group's number cannot belong to anyone else.
    bool killed = steamPid_ > 0 && !steamEnded_.load();
    // A negative pid sends SIGKILL to every member of the group the child leads, including
    // children it has forked.
    if (killed) kill(-steamPid_, SIGKILL);
    // The reaper has reaped the steam itself once this join returns.
    if (reaper_.joinable()) reaper_.join();
    // Killed members can still show for a moment, so this polls until none is left alive.
    if (killed && !WaitFor([&] { return !GroupIsAlive(steamPid_); }, kEventWaitSeconds))
        ADD_FAILURE() << "the stand-in steam's children outlived it";
    // Marks that there is no steam, so a second StopSteam neither kills nor waits.
    steamPid_ = -1;
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args, int* exitCode) {
    // The script's folder lives until return, which comes after pclose has waited for python.
    TempDir tmp;
    WriteFile(tmp / "script.py", script);
    // Every part is shell-quoted, so blanks and quotes reach the script as single arguments.
    std::string command = "/usr/bin/python3 " + qel::ShellQuote(tmp / "script.py");
    for (const std::string& a : args) command += " " + qel::ShellQuote(a);
    std::string out;
    *exitCode = -1;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    int status = pclose(p);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::vector<std::pair<std::string, std::string>> FolderFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    // An error ends the walk quietly, keeping what was found; sorting makes the result independent
    // of directory order.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        files.emplace_back(fs::relative(it->path(), folder).string(), ReadFile(it->path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

pid_t StartZombieSteam() {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The child renames itself and exits at once, without exec; because nobody waits for it,
        // it stays a zombie.
        prctl(PR_SET_NAME, "steam", 0, 0, 0);
        _exit(0);
    }
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    bool zombie = WaitFor(
        [&] {
            std::string line = ReadFile(stat);
            size_t paren = line.rfind(')');
            // stat reads "pid (comm) state ...", so the state letter sits two places after the
            // last parenthesis.
            return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
        },
        kEventWaitSeconds, 10);
    // comm ends with a newline.
    if (zombie && ReadFile("/proc/" + std::to_string(pid) + "/comm") == "steam\n") return pid;
    // Otherwise the child is reaped here, so a failed start leaves no zombie behind.
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace testkit
