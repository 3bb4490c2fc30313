// A made-up Steam for tests: a Steam tree in a temporary HOME, the launcher's
// own file named by APPIMAGE (its path holds a blank and an apostrophe),
// stand-in curl and xdg-open first on PATH, and a stand-in "steam" process.
//
//   testkit::FakeSteam steam;                       // HOME, PATH, APPIMAGE set; restored at the end
//   steam.Account("1001");                          // userdata/1001/config
//   steam.ServeArtwork(server);                     // curl sends the raw-file host to the server
//   steam.StartSteam(true);                         // "steam://exit" ends it a second later
//   ... run the code under test ...
//   steam.Calls("xdg-open");                        // {{"steam://exit"}, {"steam://open/games"}}
//
// The stand-in steam is this process's child and is reaped the moment it ends
// (a zombie's comm still reads "steam"). As it ends it copies "userdata" to
// SteamCopy(), so a test can compare the files Steam saw with the ones before.
#pragma once

#include "tests/harness/temp_dir.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testkit {

class HttpServer;

class FakeSteam {
public:
    TempDir dir;
    std::string home;     // dir/home: HOME while this lives
    std::string root;     // the Steam folder (holds "userdata" and "config")
    std::string binDir;   // stand-ins, first on PATH
    std::string launcher; // APPIMAGE: an existing file

    // rootUnderHome: where the Steam folder is made; "" makes none.
    explicit FakeSteam(const std::string& rootUnderHome = ".local/share/Steam");
    ~FakeSteam();
    FakeSteam(const FakeSteam&) = delete;
    FakeSteam& operator=(const FakeSteam&) = delete;

    // Makes root/userdata/id/config and gives that folder.
    std::string Account(const std::string& id) const;
    std::string ShortcutsPath(const std::string& id) const;
    std::string GridPath(const std::string& id) const;
    void WriteLoginUsers(const std::string& text) const;

    // The curl stand-in logs each address and sends the raw-file host's to this server.
    void ServeArtwork(const HttpServer& server);
    // Each call's arguments (curl: the address only), oldest first.
    std::vector<std::vector<std::string>> Calls(const std::string& name) const;

    // Starts the stand-in steam; with obeysExit, "steam://exit" ends it a second later.
    void StartSteam(bool obeysExit);
    bool SteamEnded() const { return steamEnded_.load(); }
    // Ends and reaps it when still running.
    void StopSteam();
    std::string SteamCopy() const { return dir / "steam-copy"; }

private:
    void SetStandIn(const std::string& name, const std::string& body);
    std::string oldHome_, oldPath_, oldAppImage_;
    bool hadHome_ = false, hadPath_ = false, hadAppImage_ = false;
    pid_t steamPid_ = -1;
    std::atomic<bool> steamEnded_{true};
    std::thread reaper_;
};

// Runs Debian's /usr/bin/python3 (it has python3-vdf) on a script with these
// arguments and gives what it printed; exitCode gets its exit code.
std::string RunPython(const std::string& script, const std::vector<std::string>& args, int* exitCode);

// A child of this process named "steam" that has exited but is not reaped:
// a zombie, whose /proc folder and name stay. Gives its process id once /proc
// shows it as a zombie (-1 when it does not within kEventWaitSeconds); the
// caller reaps it with waitpid.
pid_t StartZombieSteam();

// The bytes of every regular file under folder, keyed by relative path.
std::vector<std::pair<std::string, std::string>> FolderFiles(const std::string& folder);

} // namespace testkit
