// The launcher's application object: owns every long-lived object, holds the
// current page and offers the page operations.
#pragma once

#include "launcher/app/achievements.h"
#include "launcher/app/app_options.h"
#include "launcher/app/catalogue.h"
#include "launcher/app/texture.h"
#include "launcher/dash/rows.h"
#include "launcher/library/disc_finder.h"
#include "launcher/library/game_jobs.h"
#include "launcher/library/saves.h"
#include "launcher/online/add_to_steam.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects.h"
#include "launcher/settings/settings_page.h"
#include "support/settings_store.h"
#include "support/system_fonts.h"
#include "support/task.h"
#include "support/update/updater_config.h"

#include <atomic>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct SDL_Window;
struct ImFont;

namespace mirvel {

struct GameState {
    int32_t index = 0;
    std::unique_ptr<qel::SettingsStore> settings; // the game's TomlSettings
    GameJobs jobs;                                // disc install
    std::string discImage;                        // chosen or dropped on the install page
    Achievements achievements;                    // loaded == false: read again when next asked for
    SettingsPageState settingsPage;
    dash::ListState installList;
    qel::Task task; // file jobs: backup, restore, delete saves, remove game
    std::string taskMessage;
    bool taskFailed = false;
    std::vector<BackupEntry> backups;
    double backupsTime = -10.0; // -10 marks the list stale
    ~GameState();
};

class App {
public:
    enum View : int32_t { Home = 0, GamePage = 1, GameSettings = 2, Install = 3, LauncherSettings = 4, Projects = 5 };

    // Shared with the detached Steam check and add-to-Steam threads. The job
    // writes result, then clears busy, then sets ready; the UI thread reads
    // result only after it has seen ready.
    struct SteamState {
        std::atomic<bool> checkDone{false};
        std::atomic<bool> found{false};
        std::atomic<bool> inLibrary{false};
        std::atomic<bool> busy{false};
        std::atomic<bool> ready{false};
        std::atomic<int32_t> stage{0}; // 0 artwork, 1 waiting for Steam to close, 2 adding, 3 opening Steam
        AddToSteamResult result;
    };

    AppOptions options;
    TextureUploadFn upload = nullptr;
    SDL_Window* window = nullptr;
    int32_t view = Home;
    int32_t lastView = Home;
    int32_t game = 0;
    bool quit = false;
    int32_t installState[kGameCount] = {0, 0, 0};
    std::unique_ptr<GameState> games[kGameCount];
    std::unique_ptr<qel::SettingsStore> settings;
    std::unique_ptr<ArtCache> art;
    std::unique_ptr<mirvel::Projects> projects;
    Texture logo;
    DiscFinder discFinder;
    qel::FontSet fonts;
    qel::UpdaterConfig updaterConfig;
    qel::UpdatesState updates;
    SettingsPageState settingsPage; // the launcher's own settings page
    Texture chatIcon;
    Texture steamIcon;
    std::shared_ptr<SteamState> steam;
    bool selfUpdateStarted = false; // the automatic install of this run has started
    pid_t gamePid = 0;
    int32_t runningGame = -1;

    App(AppOptions options, TextureUploadFn upload, SDL_Window* window);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void Init();
    bool Frame();
    void Shutdown();

    void GoHome(int tile);
    void OpenGamePage(int g);
    void OpenGameSettings(int g, const char* section);
    void OpenInstall(int g);
    void OpenProjects();
    void OpenLauncherSettings();

    void ClearColor(float* red, float* green, float* blue) const;
    Achievements& GameAchievements(int g);
    const std::vector<BackupEntry>& BackupList(int g);
    void PollGameTask(int g);
    bool IsGameRunning() const;
    std::string PrimaryActionLabel(int g) const; // the game page's main button

    // Game launch and watching (game_launch.cpp).
    void PrimaryAction(int g);
    void Play(int g);
    bool LaunchGame(int g);
    bool SpawnGame(const std::string& program, const std::string& workDir, const std::vector<std::string>& args,
                   const std::string& title, int index);
    void PollGames();
    bool LaunchTarvok(); // the separate game (tarvok.cpp)

    // Steam and chat tiles (steam_actions.cpp).
    void StartSteamCheck();
    std::string SteamButtonLabel() const;
    void SteamPressed();
    void StartAddToSteam();
    void PollSteam();
    void OpenDiscord();

    // The launcher's own update: results, automatic install, restart (self_update.cpp).
    void PollSelfUpdate();

    void OnFileDropped(const std::string& path);
    void RefreshInstallStates();

private:
    void OpenStartPage();
};

extern const char* const kCouldNotRestart;

// A UI font from the program's own share folder or the system's Noto folders.
ImFont* LoadUiFont(const char* fileName);

} // namespace mirvel
