// The maker's other projects: a built-in list of repositories and, per row,
// its description, last push, stars and pictures, from a disk cache or from
// the GitHub REST API and the art CDN, loaded by one worker pass.
#pragma once

#include "launcher/app/texture.h"
#include "support/curl_download.h"
#include "support/task.h"
#include "support/update/updater_config.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvel {

struct ProjectInfo {
    const char* title;
    const char* owner;
    const char* repo; // also the stem of the row's cache files
    const char* cardUrl;
    const char* heroUrl;
    bool stableChannel;
};

struct ProjectView {
    std::string description;
    std::string updated; // "5 Mar 2024"; empty when the date cannot be read
    int stars = -1;      // -1: missing
    bool failed = false; // neither cache nor download gave repository data
    Texture card;
    Texture hero;
};

struct ProjectArt {
    std::size_t index = 0;
    bool hero = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

extern const char* const kGitHubApi;      // REST API root, no trailing slash
extern const char* const kGitHubSite;     // web root, ends with a slash
extern const char* const kGitHubSiteHost; // shown before owner/repo

class Projects {
public:
    TextureUploadFn upload = nullptr;
    bool online = true;
    std::vector<ProjectView> views; // UI thread
    mutable std::mutex mutex;       // guards pendingArt and fetched
    std::vector<ProjectArt> pendingArt;
    std::vector<ProjectView> fetched; // worker; textures stay zero
    std::thread thread;
    std::atomic<bool> stop{false};
    qel::Task fetchTask; // never started: its cancel flag ends a running download at stop
    // Rows are loaded one after another: each answer and picture has a total
    // time, so a slow one holds the later rows back only that long.
    qel::FetchLimits answerLimits;
    qel::FetchLimits pictureLimits = qel::PictureLimits();

    // The separate game's install (tarvok.cpp). The task is declared last so it
    // is destroyed first: its job writes offer and outcome until joined.
    qel::UpdateOffer offer;
    qel::UpdateOutcome outcome;
    bool installFailed = false;
    qel::Task task;

    Projects(TextureUploadFn upload, bool online);
    ~Projects();
    Projects(const Projects&) = delete;
    Projects& operator=(const Projects&) = delete;

    static const std::vector<ProjectInfo>& List();
    void Start();
    void Poll();
    ProjectView View(std::size_t index) const;

    // The worker pass (tests call it directly).
    void Run();

    // The separate game's install (tarvok.cpp): starts unless one runs; its
    // result is handed out once.
    void StartTarvokInstall();
    std::string TarvokInstallResult();
};

std::string ProjectsCacheDir();

} // namespace mirvel
