// What an updatable program says about itself, and the records that carry the
// results of the update tasks back to the interface.
#pragma once

#include "support/curl_download.h"
#include "support/task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Same shape as the curl download: URL, body to fill, running task -> error text.
using UpdateFetchFn = std::function<std::string(const std::string& url, std::string& body, Task* task)>;
using UpdateUnpackFn = std::function<std::string(const std::string& zipPath, const std::string& folder)>;
using UpdateLogFn = std::function<void(const std::string& line)>;

constexpr const char* kGitHubApiRoot = "https://api.github.com";

// One updatable program. Every update task works on its own copy.
struct UpdaterConfig {
    std::string repo;     // owner/name of the stable channel
    std::string betaRepo; // empty: no beta channel
    std::string currentVersion;
    std::string assetGlob = "*linux-x86_64.AppImage";
    std::string installDir;
    std::string programName;
    std::string fileListName = "update-files.txt";
    std::string retiredListName = "update-retired.txt";
    std::vector<std::string> keep; // relative to installDir; never touched
    std::string workDir;           // empty: under the system's temporary folder
    std::string stateFile;
    std::string tagPrefix = "v";
    std::string apiBase = kGitHubApiRoot;    // no trailing "/"
    UpdateFetchFn fetchFn;                   // unset: curl
    UpdateUnpackFn unpackFn;                 // unset: unzip, then bsdtar
    UpdateLogFn logFn;                       // unset: no log
    FetchLimits answerLimits;                // release answers and checksum lists
    FetchLimits assetLimits = AssetLimits(); // the update itself; its size cap is set per release

    // Hands "update: " + line to logFn when there is one.
    void Log(const std::string& line) const;
    // Every updater download: fetchFn when set, else curl within limits. A body
    // longer than limits.maxBytes fails as a download does, whichever fetched
    // it, and sets tooLarge.
    std::string Fetch(const std::string& url, std::string& body, Task* task, const FetchLimits& limits,
                      bool* tooLarge = nullptr) const;
};

// One release a check offers.
struct ReleaseInfo {
    std::string version; // tag without tagPrefix
    std::string channel; // "stable" or "beta"
    std::string pageUrl;
    std::string assetUrl;
    std::string assetName;
    int64_t assetSize = 0; // 0 when unknown
    std::string sumsUrl;   // empty: no checksum list
};

// A check's result: a release to install, or none, and the sentence for the user.
struct UpdateOffer {
    std::optional<ReleaseInfo> release;
    std::string summary;
};

// An install's (or the program-files check's) result.
struct UpdateOutcome {
    bool installed = false; // new files are in place: restart needed
    int32_t filesInstalled = 0;
    int32_t filesRemoved = 0;
    std::string message;
};

// Shared by the update rows, the owner and the update tasks. A task writes
// its record before its state leaves Running; the owner reads it only after
// TakeResult returned a final state.
struct UpdatesState {
    UpdateOffer offer;
    UpdateOutcome installOutcome;
    UpdateOutcome filesOutcome;
    std::string message;
    bool checking = false;
    bool installing = false;
    bool restartReady = false;
    // Nothing runs, no install is under way or pending and a release is offered.
    bool CanInstall() const;
    // Declared last so they are destroyed first: their workers write the
    // records above until they are joined.
    Task filesTask;
    Task updateTask;
};

struct UpdatesRowOptions {
    const char* channelKey = nullptr;      // null: no channel row, channel "stable"
    const char* startupCheckKey = nullptr; // null: no "Check at startup" row
    const char* defaultChannel = nullptr;
    std::function<void()> restart; // set: "Restart now" calls it
};

} // namespace qel
