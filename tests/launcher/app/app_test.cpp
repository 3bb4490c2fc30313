/*
 * Runs the App without a window, using null for the two pointer arguments of its constructor. The
 * tests check the start page chosen from the view string, page switches with out-of-range games,
 * dropped files, polling a finished game file task, the cached backup list and the primary button
 * label. Some tests also draw whole frames through the ImGui harness. Each test sets up the test
 * data home before any App is built and gives Init an ImGui context.
 */
#include "launcher/app/app.h"

#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/game_page.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// An App without a window: Init needs only an ImGui context (for the fonts).
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::DataHome();
        ImGui::CreateContext();
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Sets only the view and then calls Init, which picks the start page and game from that view.
    std::unique_ptr<mirvel::App> Make(const std::string& view) {
        mirvel::AppOptions o;
        o.view = view;
        auto app = std::make_unique<mirvel::App>(o, nullptr, nullptr);
        app->Init();
        return app;
    }
};

// Game numbers are accepted only from 0 to 2, so hub:7, hub:-1 and game:5 fall back to Home. A
// number that is not numeric, as in hub:x, opens game 0. An unknown settings section still opens
// the settings. Names must match exactly, so projects2 and Hub:1 go Home.
TEST_F(AppTest, StartPageFromView) {
    const struct {
        const char* view;
        int32_t page;
        int32_t game;
    } cases[] = {
        {"home", mirvel::App::Home, 0},
        {"hub:1", mirvel::App::GamePage, 1},
        {"hub:7", mirvel::App::Home, 0},
        {"hub:-1", mirvel::App::Home, 0},
        {"hub:x", mirvel::App::GamePage, 0},
        {"game:2:NoSuchSection", mirvel::App::GameSettings, 2},
        {"game:5", mirvel::App::Home, 0},
        {"install:2", mirvel::App::Install, 2},
        {"projects", mirvel::App::Projects, 0},
        {"projects2", mirvel::App::Home, 0},
        {"settings", mirvel::App::LauncherSettings, 0},
        {"Hub:1", mirvel::App::Home, 0},
    };
    for (const auto& c : cases) {
        auto app = Make(c.view);
        EXPECT_EQ(app->view, c.page) << c.view;
        EXPECT_EQ(app->game, c.game) << c.view;
        EXPECT_FALSE(app->quit);
    }
}

// A fresh harness for each view gives each App its own ImGui context. Frame returns true while the
// App runs and false on the first frame after quit is set.
TEST(AppFrame, EveryStartPageDrawsAFrame) {
    testkit::DataHome();
    const char* views[] = {"home", "hub:1", "game:2:Audio", "install:0", "projects", "settings"};
    for (const char* v : views) {
        testkit::ImGuiHarness h;
        mirvel::AppOptions o;
        o.view = v;
        mirvel::App app(o, nullptr, nullptr);
        app.Init();
        bool goOn = false;
        h.Frame([&] { goOn = app.Frame(); });
        EXPECT_TRUE(goOn) << v;
        app.quit = true;
        h.Frame([&] { goOn = app.Frame(); });
        EXPECT_FALSE(goOn) << v;
    }
}

// The out-of-range games 3, -1 and 9 leave the view on Home, while game 1 opens. GoHome(-1) still
// returns to Home.
TEST_F(AppTest, PageOperationsIgnoreUnknownGames) {
    auto app = Make("home");
    app->OpenGamePage(3);
    app->OpenInstall(-1);
    app->OpenGameSettings(9, nullptr);
    EXPECT_EQ(app->view, mirvel::App::Home);
    app->OpenInstall(1);
    EXPECT_EQ(app->view, mirvel::App::Install);
    EXPECT_EQ(app->game, 1);
    app->OpenProjects();
    EXPECT_EQ(app->view, mirvel::App::Projects);
    app->GoHome(-1);
    EXPECT_EQ(app->view, mirvel::App::Home);
}

// A drop on the home page changes no game. On the install page the path goes to the disc image of
// the page's game, here game 2.
TEST_F(AppTest, DroppedFileCountsOnlyOnTheInstallPage) {
    auto app = Make("home");
    app->OnFileDropped("/discs/a.iso");
    for (auto& g : app->games) EXPECT_EQ(g->discImage, "");
    app->OpenInstall(2);
    app->OnFileDropped("/discs/b.iso");
    EXPECT_EQ(app->games[2]->discImage, "/discs/b.iso");
}

// The unsaved value 30 must give way to the 144 that the job writes, which shows that the poll
// reloads the settings from the file.
TEST_F(AppTest, FinishedFileJobReloadsTheGameSettings) {
    auto app = Make("home");
    mirvel::GameState& gs = *app->games[0];
    std::string config = mirvel::GameConfigPath(mirvel::Games()[0]);
    // An unsaved change on the settings page, then a job that restores the file.
    gs.settings->Set("fps", "30");
    ASSERT_TRUE(gs.task.Start("Restoring", [config](qel::Task&) {
        testkit::WriteFile(config, "fps = 144\n");
        return std::string();
    }));
    while (gs.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set to true here so that the poll can be seen clearing it.
    gs.achievements.loaded = true;
    app->PollGameTask(0);
    EXPECT_EQ(gs.taskMessage, "Done.");
    EXPECT_FALSE(gs.taskFailed);
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Done.");
    EXPECT_FALSE(mirvel::dash::GetStatusToast().error);
    // The poll sets the backup time to -10, the same value the backup test uses to force the next
    // read.
    EXPECT_EQ(gs.backupsTime, -10.0);
    EXPECT_FALSE(gs.achievements.loaded);
    EXPECT_EQ(gs.settings->Get("fps", ""), "144");

    // A job that returns a non-empty string has failed. That string becomes the message, the
    // failure flag and an error toast.
    ASSERT_TRUE(gs.task.Start("Deleting", [](qel::Task&) { return std::string("The saves could not be deleted."); }));
    while (gs.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->PollGameTask(0);
    EXPECT_EQ(gs.taskMessage, "The saves could not be deleted.");
    EXPECT_TRUE(gs.taskFailed);
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "The saves could not be deleted.");
    EXPECT_TRUE(mirvel::dash::GetStatusToast().error);
    app->PollGameTask(0); // taken once
    EXPECT_EQ(gs.task.state.load(), qel::Task::Idle);
}

// The first call reads the empty folder and stores the time. A file added afterwards stays hidden
// until backupsTime is pushed back to -10, which makes the next call read the folder again.
TEST_F(AppTest, BackupListIsReadAtMostEveryThreeSeconds) {
    auto app = Make("home");
    const mirvel::GameInfo& g = mirvel::Games()[1];
    EXPECT_TRUE(app->BackupList(1).empty());
    testkit::WriteFile(mirvel::SaveBackupDir(g) + "/ostravo_2026-01-02_03-04-05.zip", "zip");
    EXPECT_TRUE(app->BackupList(1).empty()); // cached within 3 s
    app->games[1]->backupsTime = -10.0;
    ASSERT_EQ(app->BackupList(1).size(), 1u);
}

// For game 1, state 0 gives Download, states 1 and 2 give Play, and states 3 and -1 give no label.
// When game 1 is the running game the label is Playing, whatever its state, but a running game 0
// does not change game 1's label. Game 3 is out of range and has no label.
TEST_F(AppTest, PrimaryActionLabelByJobGameAndInstallState) {
    auto app = Make("home");
    const struct {
        int32_t state;
        int32_t runningGame;
        const char* label;
    } cases[] = {
        {0, -1, "Download"}, {1, -1, "Play"},   {2, -1, "Play"},   {3, -1, ""},
        {-1, -1, ""},        {2, 1, "Playing"}, {0, 1, "Playing"}, {2, 0, "Play"},
    };
    for (const auto& c : cases) {
        app->installState[1] = c.state;
        app->runningGame = c.runningGame;
        EXPECT_EQ(app->PrimaryActionLabel(1), c.label) << c.state << " " << c.runningGame;
    }
    EXPECT_EQ(app->PrimaryActionLabel(3), "");
    // A running job outranks everything else.
    std::atomic<bool> release{false};
    qel::Task& task = app->games[1]->jobs.task;
    // The job loops until release is set, so the label is read while the task is still running.
    ASSERT_TRUE(task.Start("Checking", [&](qel::Task&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    app->runningGame = 1;
    EXPECT_EQ(app->PrimaryActionLabel(1), "Please wait");
    EXPECT_EQ(app->PrimaryActionLabel(0), "Download"); // game 0's own state, not 1's job
    // Lets the job return, because otherwise its worker would loop forever.
    release = true;
}

// The focus is put back to row 0 and column 0 by Init, for either start view, and again by
// OpenGamePage. After GoHome the next frame draws the home page in place of the game page.
TEST(AppFrame, GamePageOpensWithItsFocusAtTheMainButton) {
    testkit::DataHome();
    for (const char* view : {"home", "hub:2"}) {
        testkit::ImGuiHarness h;
        mirvel::GetGamePageFocus() = {1, 2};
        mirvel::AppOptions o;
        o.view = view;
        mirvel::App app(o, nullptr, nullptr);
        app.Init();
        EXPECT_EQ(mirvel::GetGamePageFocus().row, 0) << view;
        EXPECT_EQ(mirvel::GetGamePageFocus().column, 0) << view;
        mirvel::GetGamePageFocus() = {1, 1};
        app.OpenGamePage(1);
        EXPECT_EQ(mirvel::GetGamePageFocus().row, 0);
        EXPECT_EQ(mirvel::GetGamePageFocus().column, 0);
        // The frame draws the game's page, and only on page 1.
        h.Frame([&] { EXPECT_TRUE(app.Frame()); });
        EXPECT_TRUE(h.HasText("Switch game"));
        EXPECT_GE(h.CountText("Ostravo'"), 3); // breadcrumb, its shadow and the large title
        app.GoHome(1);
        h.Frame([&] { EXPECT_TRUE(app.Frame()); });
        EXPECT_FALSE(h.HasText("Saves and install"));
        EXPECT_TRUE(h.HasText("Other QEL Projects")); // the home page instead
    }
}

} // namespace
