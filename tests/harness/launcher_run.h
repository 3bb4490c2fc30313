// End-to-end runs of the real mirvel_launcher under Xvfb, with a temporary
// HOME and XDG_DATA_HOME, SDL's dummy audio, and stand-in zenity, kdialog and
// xdg-open scripts first on PATH that record their arguments.
#pragma once

#include "support/task.h"
#include "support/update/updater_config.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/temp_dir.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testkit {

// "http://127.0.0.1:<port>" of a port that refuses every connection (a socket
// stays bound there, never listening, for the whole test process). Launcher
// runs and Apps built by tests check for updates there unless a test gives its
// own server, so no test reaches the real release API.
const std::string& ClosedReleaseServer();

// A release of the launcher itself, its asset on ClosedReleaseServer().
qel::ReleaseInfo LauncherRelease(const std::string& version);
// Polls until the task's worker has left Running.
void WaitWhileRunning(qel::Task& task);

// An Xvfb server for this test process with the given screen size, started on
// first use (one per size) and stopped at exit. Returns the DISPLAY value
// (":N"), or empty when Xvfb cannot start.
std::string XvfbDisplay(int width = 1920, int height = 1080);

// Runs xdotool with these arguments (already quoted for the shell) on the
// tests' Xvfb display, at most 10 s; returns the first line it printed.
std::string Xdotool(const std::string& args);
// The same, for its exit status (0: it did what it was asked), at most
// `seconds`: the default guards a plain action on a window the test has
// already waited for; a command that itself waits for the window manager
// (windowactivate --sync) gives kEventWaitSeconds.
int XdotoolStatus(const std::string& args, double seconds = 20);
// The launcher window's size as xdotool sees it ("1920x1080"), or empty.
std::string LauncherWindowSize();

struct RunResult {
    int exitCode = -1; // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string output;    // stdout and stderr together
    double cpuSeconds = 0; // user + system time of the launcher
    long peakKiB = 0;      // peak resident memory
};

class LauncherRun {
public:
    TempDir dir; // home = dir/home, data = dir/home/.local/share
    std::string home;
    std::string dataHome; // XDG_DATA_HOME
    std::string binDir;   // stand-in programs, first on PATH
    std::string launcher; // the program that runs (see UseLauncherCopy)
    // Extra or replaced variables ("" value removes). MIRVEL_RELEASE_SERVER is
    // ClosedReleaseServer() unless given here.
    std::map<std::string, std::string> env;
    // A hang guard: a busy machine must not trip it. A loop of runs gives each
    // what is left of one EventDeadline.
    double timeoutSeconds = kEventWaitSeconds;

    LauncherRun();

    // Copies the launcher into its own folder so stand-in game programs can be
    // put beside it; returns that folder.
    std::string UseLauncherCopy();
    // Writes an executable shell script into folder/name.
    static void WriteScript(const std::string& path, const std::string& body);
    // Replaces a stand-in: body runs after the arguments were recorded.
    void SetStandIn(const std::string& name, const std::string& body);
    // Each call of a stand-in appends its arguments, one per line, then a line
    // "--end--", to dir/calls/<name>.log. Returns the calls, one list each.
    std::vector<std::vector<std::string>> Calls(const std::string& name) const;

    // curl's stand-in sends https://host/path to this loopback port as
    // http://127.0.0.1:port/host/path and runs the real curl. Without it, and
    // for any other address that is not loopback, curl's stand-in fails as if
    // offline (exit 6).
    void UseCurlServer(int port);
    // The address of each curl call (its last argument), in order.
    std::vector<std::string> CurlAddresses() const;

    // The launcher data folder (XDG_DATA_HOME + "/mirvel_collection").
    std::string DataDir() const { return dataHome + "/mirvel_collection"; }

    RunResult Run(const std::vector<std::string>& args, const std::string& display = "");
    // Starts the launcher without waiting; Wait collects it (killing it after
    // timeoutSeconds, or at once when kill is set).
    pid_t Start(const std::vector<std::string>& args, const std::string& display = "");
    RunResult Wait(pid_t pid, bool kill = false);

private:
    std::string startError_;
};

// Where a test leaves a picture for people to look at: build/screenshots/name.
std::string ReviewPath(const std::string& name);

struct Bmp {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first, 3 bytes a pixel
    bool ok = false;
    std::string error;

    const uint8_t* At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

// Reads a 24-bit uncompressed BMP with the strict header the launcher writes.
Bmp ReadBmp(const std::string& path);
// Writes the BMP as PNG with the test kit's own encoder, for looking at; a
// BMP that cannot be read or a PNG that cannot be written fails the test.
bool BmpToPng(const std::string& bmpPath, const std::string& pngPath);

// ---- Stand-in scripts, shared with the in-process Steam tests -------------------
// Appends the arguments, one per line, then "--end--", to log (what Calls reads).
std::string RecordCallsScript(const std::string& log);
// Reads such a log back: each call's arguments, oldest first.
std::vector<std::vector<std::string>> ReadCallLog(const std::string& log);
// curl: the last argument is the address; one under `host` (e.g.
// "https://raw.githubusercontent.com") goes to the loopback server on port
// instead; any other address that is not loopback fails as curl does when it
// cannot resolve the host (exit 6). systemCurl stands for the real curl.
std::string ForwardingCurlScript(const std::string& host, int port, const std::string& systemCurl = kSystemCurl);
// steam: runs until the file exitFlag appears, then copies folder to copy and ends.
std::string SteamScript(const std::string& exitFlag, const std::string& folder, const std::string& copy);
// xdg-open: "steam://exit" makes exitFlag appear a second later when obeyFlag exists.
std::string SteamExitScript(const std::string& obeyFlag, const std::string& exitFlag);

} // namespace testkit
