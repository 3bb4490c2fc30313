// Headless CPU time per frame of the launcher window's pages beside the
// collection's game settings page, in one run and one Dear ImGui context.
// Usage: build/launcher_window_bench [frames]
#include "launcher/app/app.h"
#include "launcher/settings/settings_page.h"
#include "support/task.h"
#include "support/ui/launcher_window.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/ui_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// This is CPU time across all the process's threads, so the background task's polling counts too.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// One Dear ImGui frame without the harness's look at the draw data, which
// would dominate the timing; texture requests are accepted as a renderer would.
void RawFrame(const std::function<void()>& frame) {
    // The fixed 1/60 s step makes any time-based animation advance the same way in every run.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    frame();
    ImGui::Render();
    // New textures get distinct nonzero ids, and every texture is marked OK, so Dear ImGui does
    // not ask for them again on the next frame.
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        if (tex->Status == ImTextureStatus_WantCreate) {
            tex->SetTexID((ImTextureID)(0xF0000 + tex->UniqueID));
            tex->SetStatus(ImTextureStatus_OK);
        } else if (tex->Status == ImTextureStatus_WantUpdates) {
            tex->SetStatus(ImTextureStatus_OK);
        }
    }
}

// Microseconds of CPU per frame over `frames` frames, after a warm-up.
double PerFrame(testkit::ImGuiHarness& h, int frames, const std::function<void()>& frame) {
    // Thirty full harness frames warm up first; only the raw frames after them are timed.
    for (int i = 0; i < 30; i++) h.Frame(frame);
    double t0 = CpuSeconds();
    for (int i = 0; i < frames; i++) RawFrame(frame);
    // For example, 0.3 s of CPU over 600 frames gives 500 us a frame.
    return (CpuSeconds() - t0) * 1e6 / frames;
}

std::vector<qel::AchievementInfo> Cards(int n) {
    std::vector<qel::AchievementInfo> cards((size_t)n);
    // Every third card is unlocked, and gamerscores cycle from 5 to 54.
    for (int i = 0; i < n; i++) {
        cards[(size_t)i].label = "Achievement " + std::to_string(i);
        cards[(size_t)i].description = "Do the thing number " + std::to_string(i) + " in the first world.";
        cards[(size_t)i].gamerscore = 5 + i % 50;
        cards[(size_t)i].unlocked = i % 3 == 0;
    }
    return cards;
}

} // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    testkit::DataHome();
    testkit::ImGuiHarness h;
    // The mouse is parked outside the window so that no row is hovered while frames are timed.
    h.MouseMove(ImVec2(-100, -100));

    // The collection's game settings page, as its tests open it.
    mirvel::AppOptions o;
    o.view = "home";
    o.offline = true;
    // There is no upload function and no window, so the App runs headless inside the harness's
    // context.
    auto app = std::make_unique<mirvel::App>(o, nullptr, nullptr);
    app->Init();
    app->OpenGameSettings(0, "Display");
    // The program only warns here and still times whatever view the App is on.
    if (app->view != mirvel::App::GameSettings) std::fprintf(stderr, "not on the game settings page\n");
    double settings = PerFrame(h, frames, [&] { app->Frame(); });

    // The launcher window with the test host's two fullest pages.
    qel::MemorySettings store("on", "off");
    qel::Task task;
    // The task sits in its sleep loop until cancel is set below, so the Progress page always shows
    // a running task with a total of 100.
    task.Start("Downloading assets", [](qel::Task& t) {
        t.total = 100;
        while (!t.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::string();
    });
    std::vector<qel::AchievementInfo> six = Cards(6), twenty = Cards(20), thousand = Cards(1000);
    // The Cards page reads through this pointer every frame, so pointing it at the thousand cards
    // later changes the page without rebuilding the launcher.
    const std::vector<qel::AchievementInfo>* grid = &twenty;
    qel::LauncherConfig c;
    c.title = "Test Game";
    c.fonts = h.fonts;
    c.store = &store;
    // Pages are pushed in the order 0 to 3 that SelectPage uses below.
    c.pages.push_back(qel::LauncherPage{
        "General", "Display and sound", [](qel::Ui& ui) {
            ui.ToggleRow("Ready to play", "PLAY is refused while this is off.", "ready", true, "Off", "On");
            ui.ToggleRow("Ask before playing", "Shows a question.", "ask", true, "Off", "On");
            ui.ToggleRow("Fullscreen", "Fill the whole screen.", "fullscreen", true, "Windowed", "Fullscreen");
            ui.ChoiceRow("Quality", "Higher looks better.", "quality", "medium",
                         {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}, 4);
            ui.ChoiceRow("Resolution", nullptr, "resolution", "1920x1080",
                         {{"1280x720", "1280 x 720"},
                          {"1920x1080", "1920 x 1080"},
                          {"2560x1440", "2560 x 1440"},
                          {"3840x2160", "3840 x 2160"},
                          {"7680x4320", "7680 x 4320"}},
                         4);
            ui.SliderIntRow("Volume", "Music and effects.", "volume", 80, 0, 100, "%d%%", 5);
            ui.SliderFloatRow("Gamma", nullptr, "gamma", "%.2f", 1.0f, 0.5f, 2.0f);
            ui.TextRow("Player name", "Shown to other players.", "name", "Your name");
            ui.ShowLauncherRow("show_launcher");
        }});
    c.pages.push_back(qel::LauncherPage{
        "Progress", "Install and achievements", [&](qel::Ui& ui) {
            ui.StepCard(qel::StepDone, "Game files found", "Everything the game needs is in place.", -1);
            ui.StepCard(qel::StepAttention, "Shaders not built", "They are built the first time you play.", -1);
            ui.StepCard(qel::StepWorking, "Building the cache", nullptr, 0.4f);
            ui.Row("Assets", "Extra content for the game.");
            ui.TaskProgress(task);
            ui.AchievementsSummary(2, 6, 35, 220);
            ui.AchievementGrid(six, 2);
        }});
    c.pages.push_back(qel::LauncherPage{"Cards", "", [&](qel::Ui& ui) { ui.AchievementGrid(*grid, 2); }});
    // The Empty page has no callbacks and gives the baseline cost of the window itself.
    c.pages.push_back(qel::LauncherPage{"Empty", "", {}, {}});
    qel::Launcher launcher(std::move(c));

    launcher.SelectPage(3);
    double empty = PerFrame(h, frames, [&] { launcher.Frame(); });
    launcher.SelectPage(0);
    double general = PerFrame(h, frames, [&] { launcher.Frame(); });
    launcher.SelectPage(1);
    double progress = PerFrame(h, frames, [&] { launcher.Frame(); });
    launcher.SelectPage(2);
    double cards20 = PerFrame(h, frames, [&] { launcher.Frame(); });
    grid = &thousand;
    double cards1000 = PerFrame(h, frames, [&] { launcher.Frame(); });
    // Setting cancel ends the task's loop. All timing is done by then.
    task.cancel = true;

    // The busier of the two fullest pages is the one compared with the settings page.
    double busiest = general > progress ? general : progress;
    std::printf("CPU time per frame, %d frames each (1280 x 720, headless):\n", frames);
    std::printf("  game settings page (DrawGameSettings)  %8.1f us\n", settings);
    std::printf("  launcher window, empty page            %8.1f us\n", empty);
    std::printf("  launcher window, General page          %8.1f us\n", general);
    std::printf("  launcher window, Progress page         %8.1f us\n", progress);
    std::printf("  launcher window, 20 achievement cards  %8.1f us\n", cards20);
    std::printf("  launcher window, 1,000 cards           %8.1f us\n", cards1000);
    std::printf("busiest page no dearer than the game settings page: %s\n", busiest <= settings ? "yes" : "no");
    std::printf("1,000 cards no dearer than twice 20: %s\n", cards1000 <= 2 * cards20 ? "yes" : "no");
    return 0;
}
