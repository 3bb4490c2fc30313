// The launcher's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvel {

struct AppOptions {
    std::string view = "home";
    int32_t hover = -1;
    bool offline = false;
    int32_t frames = 45;
    int32_t testInstall = -1;
    int32_t testPlay = -1;
    int32_t testDownload = -1;
    std::string testInstallPath;
};

// Everything the command line asks for, the options handed to the App and the
// developer modes that stay with main.
struct CommandLine {
    AppOptions options;
    std::string screenshotPath; // empty: screenshot mode off
    std::vector<int> presses;   // dash actions 0..10, injected in screenshot mode
    bool releaseServerGiven = false;
    std::string releaseServer;
};

// The names of "--press", in action order.
extern const char* const kPressNames[11];

CommandLine ParseCommandLine(int argc, const char* const* argv);

// Replaces the GitHub REST API root of the release checks when not empty.
extern std::string releaseServer;

} // namespace mirvel
