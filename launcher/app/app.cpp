/*
 * Runs the launcher's top level: App owns the settings, fonts, updater config, art cache, projects
 * page and one GameState per game, and Frame drives them once per UI frame. Init has to run before
 * the first Frame; it builds every game's state, starts the background checks and then opens the
 * page that the options ask for. Frame polls the background work, draws the page chosen by view
 * and returns false to end the run. The Open and GoHome methods mostly set game and view, while
 * achievements and backups are refreshed lazily when their loaded flag or time stamp says so.
 */
#include "launcher/app/app.h"

#include "launcher/app/builtin_art.h"
#include "launcher/app/paths.h"
#include "launcher/app/toml_settings.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/game_page.h"
#include "launcher/library/home_page.h"
#include "launcher/library/install_page.h"
#include "launcher/online/projects_page.h"
#include "launcher/settings/collection_page.h"
#include "support/text_file_settings.h"
#include "support/update/update_start.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace mirvel {

GameState::~GameState() {
    // Members go in the order backups, message, task, achievements, image,
    // settings: the task's thread ends before the rest it may use.
    backups.clear();
    taskMessage.clear();
    // The cancel flag goes up before the join so the worker can notice it and stop, and the join
    // then waits until it has.
    task.cancel.exchange(true);
    if (task.worker.joinable()) task.worker.join();
    // Icons are freed here because the GameState is destroyed through the reset in App::Shutdown,
    // and only deleteTextureHook releases them.
    if (deleteTextureHook)
        for (Texture& t : achievements.icons) deleteTextureHook(t);
}

App::App(AppOptions o, TextureUploadFn up, SDL_Window* w) : options(std::move(o)), upload(up), window(w) {}

App::~App() {
    Shutdown();
    steam.reset();
}

ImFont* LoadUiFont(const char* fileName) {
    // Folders are tried in order: share/fonts beside the program, then two system font folders.
    // The first path that exists is handed to AddFontFile, and later folders are not tried.
    const std::string folders[3] = {ExeDir() + "/../share/fonts/", "/usr/share/fonts/google-noto/",
                                    "/usr/share/fonts/truetype/noto/"};
    for (const std::string& folder : folders) {
        std::string path = folder + fileName;
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() == fs::file_type::not_found || ec) continue;
        return qel::AddFontFile(path.c_str(), 18.0f);
    }
    return nullptr;
}

static Texture UploadMask(TextureUploadFn upload, const uint8_t* mask) {
    // Each mask byte becomes the alpha of a white pixel; kIconSide * kIconSide mask bytes are
    // read.
    std::vector<uint8_t> rgba((size_t)kIconSide * kIconSide * 4);
    for (int i = 0; i < kIconSide * kIconSide; i++) {
        rgba[(size_t)i * 4 + 0] = 255;
        rgba[(size_t)i * 4 + 1] = 255;
        rgba[(size_t)i * 4 + 2] = 255;
        rgba[(size_t)i * 4 + 3] = mask[i];
    }
    return upload(kIconSide, kIconSide, rgba.data());
}

void App::Init() {
    std::error_code ec;
    fs::create_directories(DataDir() + "/games", ec);

    settings = std::make_unique<qel::TextFileSettings>(DataDir() + "/mirvel.txt");

    if (ImFont* regular = LoadUiFont("NotoSans-Regular.ttf")) {
        fonts.size = 18.0f;
        fonts.regular = regular;
        ImFont* semibold = LoadUiFont("NotoSans-SemiBold.ttf");
        ImFont* bold = LoadUiFont("NotoSans-Bold.ttf");
        // Missing weights fall back: bold to regular, and semibold to bold, so semibold can end up
        // as regular.
        fonts.bold = bold ? bold : regular;
        fonts.semibold = semibold ? semibold : fonts.bold;
        ImGui::GetIO().FontDefault = regular;
    } else {
        fonts = qel::LoadSystemFonts(18.0f);
    }

    SetUiSoundsEnabled(settings->GetBool("ui_sounds", true));

    updaterConfig.repo = "Korvanta/mirvel-collection";
    updaterConfig.assetGlob = "MirvelCollection-*-linux-x86_64.AppImage";
    updaterConfig.tagPrefix = "packages-v";
    updaterConfig.currentVersion = kLauncherVersion;
    updaterConfig.installDir = ExeDir();
    updaterConfig.programName = "mirvel_launcher";
    updaterConfig.keep = {"games", "save-backups", "cache", "mirvel.txt"};
    updaterConfig.stateFile = DataDir() + "/update-state.txt";
    if (!releaseServer.empty()) updaterConfig.apiBase = releaseServer;
    // Leftovers from an earlier update are removed only after the config is complete, since the
    // removal works on its install folder.
    qel::RemoveUpdateLeftovers(updaterConfig);

    std::vector<int> artIds;
    for (int i = 0; i < kGameCount; i++) artIds.push_back((int)Games()[i].artId);
    art = MakeArtCache(artIds, upload);

    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    // The logo and both mask icons are made only when there is an upload function; otherwise they
    // keep their default textures.
    if (upload && DecodeImage(BuiltinLogoPng(), &w, &h, &pixels)) logo = upload(w, h, pixels.data());
    if (upload) {
        chatIcon = UploadMask(upload, BuiltinChatMask());
        steamIcon = UploadMask(upload, BuiltinSteamMask());
    }
    StartSteamCheck();

    projects = std::make_unique<mirvel::Projects>(upload, !options.offline);
    projects->Start();

    // Every game gets its GameState before RefreshInstallStates, which marks achievements stale
    // only for games that exist.
    for (int i = 0; i < kGameCount; i++) {
        games[i] = std::make_unique<GameState>();
        games[i]->index = i;
        games[i]->settings = std::make_unique<TomlSettings>(GameConfigPath(Games()[i]));
    }
    RefreshInstallStates();
    ResetGamePageFocus();

    // Offline: the art pass must see the flag before it starts.
    if (options.offline) online = false;
    art->Start();
    if (!options.offline && settings->GetBool("update_check", true))
        qel::StartUpdateCheck(updates, updaterConfig, "stable", false);

    // Test options are honoured only for indices 0 to 2; testInstall switches to the install page
    // and starts a disc install from the given path.
    if (options.hover >= 0 && options.hover <= 2) SelectHomeTile(options.hover);
    if (options.testPlay >= 0 && options.testPlay <= 2) LaunchGame(options.testPlay);
    if (options.testDownload >= 0 && options.testDownload <= 2)
        RequestGameUpdateCheck(Games()[options.testDownload], games[options.testDownload]->jobs, false);
    if (options.testInstall >= 0 && options.testInstall <= 2) {
        game = options.testInstall;
        view = Install;
        StartDiscInstall(Games()[game], options.testInstallPath, games[game]->jobs);
    }

    // The start page is opened last, so a view given in the options overrides the page that the
    // test options chose.
    OpenStartPage();
}

// Reads a number the way strtol does: no digits reads as 0.
static int ViewNumber(const char* text) { return (int)std::strtol(text, nullptr, 10); }

void App::OpenStartPage() {
    const std::string& v = options.view;
    // "hub:N" opens game N's page, e.g. "hub:1"; rfind(prefix, 0) only checks for a prefix.
    if (v.rfind("hub:", 0) == 0) {
        int n = ViewNumber(v.c_str() + 4);
        if (n >= 0 && n <= 2) {
            game = n;
            RefreshInstallStates();
            ResetGamePageFocus();
            view = GamePage;
        }
    } else if (v.rfind("game:", 0) == 0) {
        // "game:N[:SECTION]" takes the section from after the first colon following the prefix,
        // e.g. "game:2:video" opens game 2 at video, and "game:2" passes nullptr.
        int n = ViewNumber(v.c_str() + 5);
        size_t colon = v.find(':', 5);
        if (n >= 0 && n <= 2) {
            std::string section = colon == std::string::npos ? std::string() : v.substr(colon + 1);
            OpenGameSettings(n, colon == std::string::npos ? nullptr : section.c_str());
        }
    } else if (v.rfind("install:", 0) == 0) {
        int n = ViewNumber(v.c_str() + 8);
        if (n >= 0 && n <= 2) {
            game = n;
            view = Install;
        }
    } else if (v == "projects") {
        view = Projects;
    } else if (v == "settings") {
        settingsPage.inRows = false;
        view = LauncherSettings;
    }
}

// The install and download tests end the run with a file that says how the
// job ended: its message, the install state and the game's version.
static bool WriteTestFile(const std::string& path, const GameInfo& info, GameJobs& jobs) {
    // The jobs are polled once more, so the message written is the one for the task that ended.
    PollGameJobs(info, jobs);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%s\nstate %d\nversion %s\n", jobs.message.c_str(), (int)ReadInstallState(info),
                 GameVersion(info).c_str());
    std::fclose(f);
    return true;
}

bool App::Frame() {
    // A play test ends as soon as no game process is running.
    if (options.testPlay >= 0 && gamePid == 0) return false;
    const AppOptions& o = options;
    // An install or download test ends once its task leaves Running, after its outcome file has
    // been written.
    if (o.testInstall >= 0 && o.testInstall <= 2 &&
        games[o.testInstall]->jobs.task.state.load() != qel::Task::Running) {
        WriteTestFile(DataDir() + "/install-test.txt", Games()[o.testInstall], games[o.testInstall]->jobs);
        return false;
    }
    if (o.testDownload >= 0 && o.testDownload <= 2 &&
        games[o.testDownload]->jobs.task.state.load() != qel::Task::Running) {
        WriteTestFile(DataDir() + "/download-test.txt", Games()[o.testDownload], games[o.testDownload]->jobs);
        return false;
    }

    if (art) art->Poll();
    PollSteam();
    PollSelfUpdate();
    if (projects) projects->Poll();
    for (int g = 0; g < kGameCount; g++) PollGameTask(g);
    // A view change starts one transition, detected by comparing with the view drawn in the last
    // frame.
    if (view != lastView) {
        dash::StartTransition();
        lastView = view;
    }
    dash::BeginFrame(fonts);
    switch (view) {
    case Home:
        DrawHome(*this);
        break;
    case GamePage:
        DrawGamePage(*this, game);
        break;
    case GameSettings:
        DrawGameSettings(*this, game);
        break;
    case Install:
        DrawInstallPage(*this, game);
        break;
    case LauncherSettings:
        DrawCollection(*this);
        break;
    case Projects:
        DrawProjects(*this);
        break;
    default:
        break; // pages still to come draw nothing
    }
    dash::EndFrame();
    PollGames();
    return !quit;
}

void App::Shutdown() {
    // Every cancel flag is raised before any GameState is destroyed, so later workers can already
    // be stopping while earlier destructors join theirs.
    for (auto& g : games)
        if (g) g->jobs.task.cancel.exchange(true);
    for (auto& g : games)
        if (g) g->task.cancel.exchange(true);
    for (auto& g : games) g.reset();
    projects.reset();
    art.reset();
    gamePid = 0;
}

void App::GoHome(int tile) {
    RefreshInstallStates();
    // tile >= 0 selects a game tile and -2 the projects tile; any other value keeps the home
    // selection as it was.
    if (tile >= 0)
        SelectHomeTile(tile);
    else if (tile == -2)
        SelectProjectsTile();
    view = Home;
}

void App::OpenGamePage(int g) {
    if (g < 0 || g > 2) return;
    game = g;
    RefreshInstallStates();
    ResetGamePageFocus();
    view = GamePage;
}

void App::OpenGameSettings(int g, const char* section) {
    if (g < 0 || g > 2) return;
    game = g;
    if (games[g]) {
        // The settings are read again so the page shows the files as they are now, and
        // achievements are marked stale to reload on next use.
        games[g]->settings->Reload();
        games[g]->achievements.loaded = false;
        // An unknown name keeps the section shown last, with the focus on the list.
        SettingsPageState& page = games[g]->settingsPage;
        page.inRows = false;
        int index = section ? GameSectionIndex(section) : -1;
        if (index >= 0) {
            page.selected = index;
            page.inRows = true;
        }
    }
    view = GameSettings;
}

void App::OpenInstall(int g) {
    if (g < 0 || g > 2) return;
    game = g;
    view = Install;
}

void App::OpenProjects() { view = Projects; }

void App::OpenLauncherSettings() {
    settingsPage.inRows = false;
    view = LauncherSettings;
}

void App::ClearColor(float* red, float* green, float* blue) const {
    *red = 0.0f;
    *green = 0.0f;
    *blue = 0.0f;
}

bool App::IsGameRunning() const { return gamePid != 0; }

void App::OnFileDropped(const std::string& path) {
    // Drops count only on the install page, where they start a disc install of the current game
    // from the dropped path.
    if (view != Install) return;
    games[game]->discImage = path;
    StartDiscInstall(Games()[game], path, games[game]->jobs);
}

void App::RefreshInstallStates() {
    for (int i = 0; i < kGameCount; i++) {
        int32_t state = ReadInstallState(Games()[i]);
        // A change of state marks that game's achievements stale, so an install that has just
        // finished brings them in.
        if (games[i] && state != installState[i]) games[i]->achievements.loaded = false;
        installState[i] = state;
    }
}

Achievements& App::GameAchievements(int g) {
    Achievements& a = games[g]->achievements;
    // Loads lazily, only when stale and the game is Ready; otherwise it returns what is held,
    // which can be empty.
    if (!a.loaded && installState[g] == Ready) LoadAchievements(Games()[g], a, upload);
    return a;
}

const std::vector<BackupEntry>& App::BackupList(int g) {
    GameState& gs = *games[g];
    // The backup list is read again at most every three seconds of UI time.
    if (ImGui::GetTime() - gs.backupsTime > 3.0) {
        gs.backups = ListBackups(Games()[g]);
        gs.backupsTime = ImGui::GetTime();
    }
    return gs.backups;
}

void App::PollGameTask(int g) {
    GameState& gs = *games[g];
    std::string result;
    // Only a task that has finished goes past this point.
    int32_t state = gs.task.TakeResult(&result);
    if (state == qel::Task::Idle || state == qel::Task::Running) return;
    // A restore or delete changed the files under the settings page: read them
    // again so the next change does not write the old settings back.
    gs.settings->Reload();
    gs.achievements.loaded = false;
    if (state == qel::Task::Done) {
        gs.taskMessage = "Done.";
        gs.taskFailed = false;
        // Ten seconds back makes the next BackupList call read the backups again.
        gs.backupsTime = -10.0;
        RefreshInstallStates();
        dash::Toast("Done.", false);
    } else if (state == qel::Task::Failed) {
        gs.taskMessage = result;
        gs.taskFailed = true;
        dash::Toast(result, true);
    }
}

std::string App::PrimaryActionLabel(int g) const {
    if (g < 0 || g >= kGameCount || !games[g]) return std::string();
    // The label is chosen in order: a running job first, then the game being played, then the
    // install state; other states get no label.
    if (games[g]->jobs.task.state.load() == qel::Task::Running) return "Please wait";
    if (g == runningGame) return "Playing";
    switch (installState[g]) {
    case ProgramMissing:
        return "Download";
    case NeedsDisc:
    case Ready:
        return "Play";
    default:
        return std::string();
    }
}

} // namespace mirvel
