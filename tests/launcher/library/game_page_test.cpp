/*
 * Drives the game page of a started App through the ImGui harness and checks its texts, focus
 * grid, colours and geometry, plus two pure text helpers. GamePageTest builds an App, opens game
 * 0's page, and draws the page only while the view is still GamePage, so a key that opens another
 * view stops the drawing. Tests steer the page in two ways: by writing the shared page focus
 * directly or by pressing keys and moving the mouse. They then read back what the harness recorded
 * (texts, shapes, images, sounds) and the App's view and game. Blocking jobs keep a game's job
 * slot busy until TearDown sets the release flag, which must happen before the App is reset.
 */
#include "launcher/library/game_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"
#include "launcher/settings/settings_page.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using mirvel::App;
using mirvel::GameJobKind;
using mirvel::UiSound;

namespace {

// Colour the error message must be drawn in, compared as an exact packed value against
// DrawnText::colour.
const ImU32 kErrorRed = 0xFF7882FF;
// Tint expected on the icons of locked achievements, compared exactly against the drawn image's
// colour.
const ImU32 kLockedTint = 0x5A505050;

// A started App whose current page is drawn by the harness, at 1280 x 720
// where reference units and pixels are the same.
class GamePageTest : public ::testing::Test {
protected:
    // Records the texts, shapes and images drawn each frame and feeds simulated keys, mouse moves
    // and clicks.
    testkit::ImGuiHarness h;
    // Built fresh in SetUp for each test and reset in TearDown before the game folders are
    // removed.
    std::unique_ptr<App> app;
    // Lets the sleeping workers of StartBlockingJob and SavesCardShowsTheRunningFileJob return;
    // they loop until this is set.
    std::atomic<bool> release{false};

    void SetUp() override {
        testkit::DataHome();
        // Default options and null for both pointer arguments; Init has to run before a page can
        // be opened.
        app = std::make_unique<App>(mirvel::AppOptions(), nullptr, nullptr);
        app->Init();
        // Every test starts on game 0's page unless it opens another one.
        app->OpenGamePage(0);
    }
    void TearDown() override {
        // Comes before the reset so the blocking workers can end while the App still exists.
        release = true;
        app.reset();
        std::error_code ec;
        // Removes the install and save backup folders of every game, whatever a test created.
        // Errors land in ec and are ignored, so a missing folder is no failure.
        for (int g = 0; g < mirvel::kGameCount; g++) {
            fs::remove_all(mirvel::GameDir(mirvel::Games()[g]), ec);
            fs::remove_all(mirvel::SaveBackupDir(mirvel::Games()[g]), ec);
        }
    }

    // The page is drawn only while the view is GamePage. Once a key opens another view, the
    // remaining frames draw nothing and the view stays where the key left it.
    void Draw(int frames = 1) {
        h.DashFrames(frames, [this] {
            if (app->view == App::GamePage) mirvel::DrawGamePage(*app, app->game);
        });
    }
    // The frame that sees the key, then the one of its release.
    void Tap(ImGuiKey key) {
        h.Press(key);
        Draw(2);
    }
    // Writes the shared focus directly, without input; the next Draw starts from it.
    void Focus(int row, int column) {
        mirvel::GetGamePageFocus().row = row;
        mirvel::GetGamePageFocus().column = column;
    }
    // Row and column of the shared focus as one pair, so a single EXPECT_EQ compares both.
    std::pair<int, int> FocusNow() const { return {mirvel::GetGamePageFocus().row, mirvel::GetGamePageFocus().column}; }
    // A job on the game's job slot that runs until the test ends.
    void StartBlockingJob(int g, GameJobKind kind, const std::string& status, int64_t done, int64_t total) {
        // The slot's kind decides how the page treats the job, for example whether X may cancel
        // it.
        mirvel::GameJobs& jobs = app->games[g]->jobs;
        jobs.kind = kind;
        // The worker sleeps in 1 ms steps until release or the task's cancel flag is set, and
        // returns "Cancelled." only for a cancel. A failed Start returns from this helper only,
        // not from the calling test.
        ASSERT_TRUE(jobs.task.Start("Working", [this](qel::Task& t) {
            while (!release && !t.cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return t.cancel ? std::string("Cancelled.") : std::string();
        }));
        // Status and progress are set after Start, so the next draw sees done of total; for
        // example, 1 of 4 shows as 25%.
        jobs.task.SetStatus(status);
        jobs.task.done = done;
        jobs.task.total = total;
    }
    // A drawn text that is exactly this, byte for byte, or null.
    const testkit::DrawnText* Exact(const std::string& text) const {
        // Returns the first exact match in draw order; HasText and FindText also match part of a
        // longer text, which would be too loose where one label is contained in another.
        for (const testkit::DrawnText& t : h.Texts())
            if (t.text == text) return &t;
        return nullptr;
    }
};

// State 0 ignores both versions. State 1 starts with the version or "Ready". State 2 appends each
// present part after "Installed" with the same separator. State 3 gives an empty line.
TEST(GamePageTexts, StatusLineByInstallState) {
    const struct {
        int32_t state;
        const char* version;
        const char* available;
        const char* want;
    } cases[] = {
        {0, "1.0.8", "", "Not on this PC yet. Download gets the newest version."},
        {0, "1.0.8", "1.1.0", "Not on this PC yet. Download gets the newest version."},
        {1, "1.0.8", "", "Version 1.0.8  \xC2\xB7  Play asks for your disc image the first time"},
        {1, "", "", "Ready  \xC2\xB7  Play asks for your disc image the first time"},
        {2, "1.0.8", "", "Installed  \xC2\xB7  Version 1.0.8"},
        {2, "", "", "Installed"},
        {2, "1.0.8", "1.1.0", "Installed  \xC2\xB7  Version 1.0.8  \xC2\xB7  Version 1.1.0 is out"},
        {2, "", "1.1.0", "Installed  \xC2\xB7  Version 1.1.0 is out"},
        {3, "1.0.8", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirvel::GameStatusText(c.state, c.version, c.available), c.want) << c.state << " " << c.available;
}

// Only exactly one takes the singular, and zero has its own wording.
TEST(GamePageTexts, BackupCount) {
    EXPECT_EQ(mirvel::BackupCountText(0), "No backups");
    EXPECT_EQ(mirvel::BackupCountText(1), "1 backup");
    EXPECT_EQ(mirvel::BackupCountText(2), "2 backups");
    EXPECT_EQ(mirvel::BackupCountText(11), "11 backups");
}

// Arrow keys and the D-pad move in a grid of two rows and three columns and stop at its edges.
// Left or up from (0,0) stays put, three rights end at column 2, and down from row 1 stays on row
// 1. Vertical moves keep the column, so down, right, up ends at (0,1).
TEST_F(GamePageTest, FocusGridMovesWithoutWrapping) {
    const struct {
        std::vector<ImGuiKey> keys;
        int row, column;
    } cases[] = {
        {{}, 0, 0},
        {{ImGuiKey_LeftArrow}, 0, 0},
        {{ImGuiKey_UpArrow}, 0, 0},
        {{ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_RightArrow}, 0, 2},
        {{ImGuiKey_DownArrow}, 1, 0},
        {{ImGuiKey_DownArrow, ImGuiKey_DownArrow}, 1, 0},
        {{ImGuiKey_RightArrow, ImGuiKey_DownArrow}, 1, 1},
        {{ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_DownArrow, ImGuiKey_RightArrow}, 1, 2},
        {{ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow}, 0, 1},
        {{ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadLeft},
         1,
         0},
    };
    for (const auto& c : cases) {
        // Each case starts from the reset focus with one frame drawn before its keys.
        mirvel::ResetGamePageFocus();
        Draw();
        for (ImGuiKey k : c.keys) Tap(k);
        EXPECT_EQ(FocusNow(), std::make_pair(c.row, c.column)) << "after " << c.keys.size() << " keys";
        // No move key may leave the page.
        EXPECT_EQ(app->view, App::GamePage);
    }
}

TEST_F(GamePageTest, FocusRingSurroundsTheFocusedCardOnly) {
    Focus(0, 1);
    Draw(30);
    // Buttons carry their own ring; no card ring on row 0. Row 1: a ring around the card.
    auto ringOnCards = [&] {
        int n = 0;
        for (const testkit::DrawnShape& s : h.AllShapes())
            if (s.min.y < 452.0f - 2.0f && s.max.y > 642.0f + 2.0f && s.max.y < 660.0f) n++;
        return n;
    };
    EXPECT_EQ(ringOnCards(), 0);
    // The third card of row 1 is the saves card.
    Focus(1, 2);
    Draw(30);
    EXPECT_GT(ringOnCards(), 0);
    bool aroundSaves = false;
    // The ring around the saves card has its left edge between x 850 and 859, just left of the
    // card's content, which starts beyond 859.
    for (const testkit::DrawnShape& s : h.AllShapes())
        if (s.min.y < 450.0f && s.max.y > 644.0f && s.max.y < 660.0f && s.min.x > 850.0f && s.min.x < 859.0f)
            aroundSaves = true;
    EXPECT_TRUE(aroundSaves);
}

// L1, Q and PageUp go to the previous game; R1, E and PageDown go to the next. The index wraps
// over three, so previous from 0 is 2 and next from 2 is 0.
TEST_F(GamePageTest, PrevAndNextWrapAroundTheThreeGames) {
    const struct {
        int from;
        ImGuiKey key;
        int to;
    } cases[] = {
        {0, ImGuiKey_GamepadL1, 2}, {0, ImGuiKey_GamepadR1, 1}, {1, ImGuiKey_Q, 0},
        {1, ImGuiKey_E, 2},         {2, ImGuiKey_PageDown, 0},  {2, ImGuiKey_PageUp, 1},
    };
    for (const auto& c : cases) {
        app->OpenGamePage(c.from);
        // A focus other than the default, so the check below shows that switching games resets it.
        Focus(1, 2);
        Tap(c.key);
        EXPECT_EQ(app->view, App::GamePage);
        EXPECT_EQ(app->game, c.to) << c.from;
        // Opening a game's page starts its grid at the main button.
        EXPECT_EQ(FocusNow(), std::make_pair(0, 0));
    }
}

// Escape and the gamepad's right face button both go back. The view turns Home while app->game
// keeps the game that was open.
TEST_F(GamePageTest, BackGoesHomeFromEveryGame) {
    for (int g = 0; g < 3; g++) {
        app->OpenGamePage(g);
        Draw();
        Tap(g == 1 ? ImGuiKey_GamepadFaceRight : ImGuiKey_Escape);
        EXPECT_EQ(app->view, App::Home) << g;
        EXPECT_EQ(app->game, g);
    }
}

TEST_F(GamePageTest, TitleInLargeTypeAboveTheButtonsWithoutALogo) {
    app->OpenGamePage(1);
    Draw(30);
    // The breadcrumb shows the title in small type; the page's own title is large.
    const std::vector<testkit::DrawnText> titles = h.FindAll("Ostravo'");
    // Keeps the tallest of the drawn titles, since the breadcrumb draws the same title in small
    // type.
    const testkit::DrawnText* large = nullptr;
    for (const testkit::DrawnText& t : titles)
        if (!large || t.max.y - t.min.y > large->max.y - large->min.y) large = &t;
    ASSERT_NE(large, nullptr);
    EXPECT_GT(large->max.y - large->min.y, 25.0f);
    const testkit::DrawnText* home = h.FindText("Home");
    ASSERT_NE(home, nullptr);
    EXPECT_LT(home->max.y - home->min.y, 15.0f); // the breadcrumb's size
    // The large title must lie in the band from y 88 to 168 and start near the 48-unit left
    // margin.
    EXPECT_GE(large->min.y, 88.0f);
    EXPECT_LT(large->max.y, 168.0f);
    EXPECT_NEAR(large->min.x, 48.0f, 6.0f);
    // The buttons' row starts 80 below the title's top, not below a logo.
    const testkit::DrawnText* main = Exact("Download");
    ASSERT_NE(main, nullptr);
    EXPECT_GT(main->min.y, 168.0f);
    EXPECT_LT(main->max.y, 216.0f);
    const testkit::DrawnText* settings = Exact("Settings");
    const testkit::DrawnText* saves = Exact("Saves and install");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(saves, nullptr);
    // The three buttons run left to right (main, Settings, Saves and install) and share a top edge
    // within 4 units.
    EXPECT_LT(main->max.x, settings->min.x);
    EXPECT_LT(settings->max.x, saves->min.x);
    EXPECT_NEAR(settings->min.y, main->min.y, 4.0f);
}

// The main button reads Download only in state 0 and Play in states 1 and 2. The status line sits
// 72 below the button row at 168, in translucent white.
TEST_F(GamePageTest, MainButtonLabelAndStatusFollowTheGame) {
    const struct {
        int32_t state;
        const char* label;
        const char* status;
    } cases[] = {
        {0, "Download", "Not on this PC yet. Download gets the newest version."},
        {1, "Play", "Version 1.0.8  \xC2\xB7  Play asks for your disc image the first time"},
        {2, "Play", "Installed  \xC2\xB7  Version 1.0.8"},
    };
    for (const auto& c : cases) {
        // A changed installState shows on the next draw without reopening the page.
        app->installState[0] = c.state;
        Draw();
        EXPECT_NE(Exact(c.label), nullptr) << c.state;
        const testkit::DrawnText* status = Exact(c.status);
        ASSERT_NE(status, nullptr) << c.state;
        EXPECT_EQ(status->colour, IM_COL32(255, 255, 255, 0xA8));
        EXPECT_NEAR(status->min.y, 168.0f + 72.0f, 6.0f);
    }
    // The play triangle goes with "Play" only: one dark filled shape left of the label.
    app->installState[0] = 2;
    Draw();
    const testkit::DrawnText* play = Exact("Play");
    ASSERT_NE(play, nullptr);
    bool triangle = false;
    // The triangle is found by its dark fill colour, right of the 48 margin, left of the label and
    // inside the button row.
    for (const testkit::DrawnShape& s : h.Shapes(IM_COL32(17, 17, 20, 255)))
        if (s.max.x < play->min.x && s.min.x > 48.0f && s.min.y > 168.0f && s.max.y < 216.0f) triangle = true;
    EXPECT_TRUE(triangle);
}

TEST_F(GamePageTest, JobErrorStaysRedUntilAnotherJobRuns) {
    mirvel::GameJobs& jobs = app->games[0]->jobs;
    jobs.message = "The files were copied, but the game folder could not be finished: Directory not empty. The copied "
                   "files are in the folder beside it and the old ones were removed, so they wait beside it.";
    jobs.messageIsError = true;
    Draw(3);
    ASSERT_TRUE(h.HasText("The files were copied"));
    const testkit::DrawnText error = *h.FindText("The files were copied"); // FindText reuses its result
    EXPECT_EQ(error.colour, kErrorRed);
    EXPECT_FALSE(h.HasText("Not on this PC yet."));
    // Wrapped at 620 units: the sentence takes two lines.
    ASSERT_TRUE(h.HasText("wait beside it."));
    // The tail of the sentence must be on a lower line, and it must end before 48 + 620.
    EXPECT_GT(h.FindText("wait beside it.")->min.y, error.min.y + 10.0f);
    EXPECT_LT(h.FindText("wait beside it.")->max.x, 48.0f + 620.0f);

    // A message that is no error reads as the ordinary status line.
    jobs.messageIsError = false;
    Draw();
    EXPECT_FALSE(h.HasText("The files were copied"));
    EXPECT_TRUE(h.HasText("Not on this PC yet."));

    // While a job runs its status and percentage show instead, with a bar.
    jobs.messageIsError = true;
    StartBlockingJob(0, GameJobKind::DiscInstall, "Copying the game's files", 1, 4);
    Draw();
    // The percentage is appended after two spaces: done 1 of total 4 gives 25%.
    const testkit::DrawnText* status = Exact("Copying the game's files  25%");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->colour, IM_COL32(255, 255, 255, 0xD8));
    EXPECT_FALSE(h.HasText("The files were copied"));
    EXPECT_NE(Exact("Please wait"), nullptr);
    bool bar = false;
    // Searches pure white shapes in the thin band from y 268 to 276. The fill must end between x
    // 140 and 160, around 48 + (468 - 48) / 4 = 153.
    for (const testkit::DrawnShape& s : h.Shapes(IM_COL32(255, 255, 255, 255)))
        if (s.min.y > 268.0f && s.max.y < 276.0f && s.min.x < 50.0f && s.max.x > 140.0f && s.max.x < 160.0f)
            bar = true; // a quarter of 48..468
    EXPECT_TRUE(bar);

    // Unknown progress: no percentage.
    jobs.task.total = 0;
    Draw();
    EXPECT_NE(Exact("Copying the game's files"), nullptr);
    // No drawn text may contain a percent sign at all.
    EXPECT_FALSE(h.HasText("%"));
}

// Delete acts as X here. A disc install shows no cancel hint and ignores the key, while an update
// check or a download shows "Cancel download" and gets its cancel flag set.
TEST_F(GamePageTest, XCancelsARunningJobButNotADiscInstall) {
    const struct {
        GameJobKind kind;
        bool cancels;
    } cases[] = {{GameJobKind::DiscInstall, false}, {GameJobKind::UpdateCheck, true}, {GameJobKind::Download, true}};
    for (const auto& c : cases) {
        mirvel::GameJobs& jobs = app->games[0]->jobs;
        // Zero of zero, so only the status text shows and no percentage.
        StartBlockingJob(0, c.kind, "Working", 0, 0);
        Draw();
        EXPECT_EQ(h.HasText("Cancel download"), c.cancels) << (int)c.kind;
        Tap(ImGuiKey_Delete);
        EXPECT_EQ(jobs.task.cancel.load(), c.cancels) << (int)c.kind;
        // Cancel is forced in every case so the worker ends, and the loop waits until the task is
        // no longer running.
        jobs.task.cancel = true;
        while (jobs.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string out;
        // The result is taken and cancel cleared before the next case calls Start on the same
        // task; otherwise its worker would see cancel set from the start.
        jobs.task.TakeResult(&out);
        jobs.task.cancel = false;
        Draw();
        // With the job over, the hint has to be gone.
        EXPECT_FALSE(h.HasText("Cancel download"));
    }
}

// Count and last-backup line come from the archive names in game 2's backup folder. The newest
// time stamp wins whatever the file order, so 2026-11-12_13-14-15 shows as 12 Nov 2026 13:14 and
// the seconds are dropped.
TEST_F(GamePageTest, SavesCardCountsTheBackups) {
    const std::string dir = mirvel::SaveBackupDir(mirvel::Games()[2]);
    const struct {
        std::vector<const char*> files;
        const char* count;
        const char* line;
    } cases[] = {
        {{}, "No backups", "Back up your saves from here."},
        {{"vindral_2026-03-04_05-06-07.zip"}, "1 backup", "Last backup 4 Mar 2026  05:06"},
        {{"vindral_2026-03-04_05-06-07.zip", "vindral_2026-11-12_13-14-15.zip", "vindral_2025-01-01_00-00-00.zip"},
         "3 backups",
         "Last backup 12 Nov 2026  13:14"},
    };
    app->OpenGamePage(2);
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        // Each case rebuilds the folder from nothing, so earlier files never add to the count.
        for (const char* f : c.files) testkit::WriteFile(dir + "/" + f, "archive");
        // Set to a past time before each draw so the page reads the folder again rather than
        // showing the previous case's listing.
        app->games[2]->backupsTime = -10.0;
        Draw();
        const testkit::DrawnText* count = Exact(c.count);
        ASSERT_NE(count, nullptr) << c.count;
        EXPECT_EQ(count->colour, IM_COL32(255, 255, 255, 255));
        // The count sits 34 below the card row's top at 720 - 268, right of x 859.
        EXPECT_NEAR(count->min.y, 720.0f - 268.0f + 34.0f, 8.0f);
        EXPECT_GT(count->min.x, 859.0f);
        const testkit::DrawnText* line = Exact(c.line);
        ASSERT_NE(line, nullptr) << c.line;
        EXPECT_EQ(line->colour, IM_COL32(255, 255, 255, 0x99));
    }
}

// A task on the game state itself, not on the jobs slot, shows on the saves card 104 below the
// card row's top in the running-status colour.
TEST_F(GamePageTest, SavesCardShowsTheRunningFileJob) {
    mirvel::GameState& gs = *app->games[0];
    // The worker ignores cancel and ends only on release, in TearDown.
    ASSERT_TRUE(gs.task.Start("Backing up your saves", [this](qel::Task&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    Draw();
    const testkit::DrawnText* t = Exact("Backing up your saves");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->colour, IM_COL32(255, 255, 255, 0xD8));
    EXPECT_NEAR(t->min.y, 720.0f - 268.0f + 104.0f, 8.0f);
}

// Not installed: the card asks to install. Installed but without definitions: the draw tries to
// load them and asks to start the game once.
TEST_F(GamePageTest, AchievementsCardByInstallStateAndDefinitions) {
    app->installState[0] = 0;
    Draw();
    EXPECT_NE(Exact("Not yet"), nullptr);
    EXPECT_NE(Exact("Install the game to see them."), nullptr);

    // Installed, but the game never wrote its definitions.
    app->installState[0] = 2;
    app->games[0]->achievements.loaded = false;
    Draw();
    // The draw itself made the load attempt.
    EXPECT_TRUE(app->games[0]->achievements.loaded);
    EXPECT_NE(Exact("Not yet"), nullptr);
    EXPECT_NE(Exact("Start the game once to see them."), nullptr);
}

TEST_F(GamePageTest, AchievementIconsUnlockedFirstAndOnlyWhatFits) {
    app->installState[0] = 2;
    mirvel::Achievements& a = app->games[0]->achievements;
    a.loaded = true;
    a.fileFound = true;
    // Ten achievements, icons 101..110; 102, 105 and 109 are unlocked; 104 has no picture.
    for (int i = 0; i < 10; i++) {
        struct mirvel::Achievement e; // "struct": the sound of the same name hides the type
        e.id = (uint32_t)i;
        e.unlocked = i == 1 || i == 4 || i == 8;
        a.list.push_back(e);
        mirvel::Texture t;
        // A zero texture id leaves the fourth achievement, icon 104, without a picture.
        t.id = i == 3 ? (ImTextureID)0 : (ImTextureID)(101 + i);
        t.width = t.height = 64;
        a.icons.push_back(t);
    }
    // The unlocked count is set by hand to match the three flags above.
    a.unlocked = 3;
    Draw();
    EXPECT_NE(Exact("3 of 10"), nullptr);
    // The card is 1.1 units of (1280 - 124) / 3.1 wide: room for seven icons at 52 apart.
    const int order[7] = {102, 105, 109, 101, 103, 0, 106};
    for (int k = 0; k < 7; k++) {
        if (order[k] == 0) continue; // the place of the icon without a picture stays empty
        std::vector<testkit::DrawnImage> img = h.Images((ImTextureID)order[k]);
        ASSERT_EQ(img.size(), 1u) << order[k];
        // Rounded pictures carry half a pixel of anti-aliased edge on each side.
        EXPECT_NEAR(img[0].min.x, 48.0f + 18.0f + 52.0f * k, 1.0f) << order[k];
        EXPECT_NEAR(img[0].min.y, 720.0f - 268.0f + 84.0f, 1.0f);
        EXPECT_NEAR(img[0].max.x - img[0].min.x, 44.0f, 1.5f);
        // The first three slots hold the unlocked icons, drawn untinted.
        EXPECT_EQ(img[0].colour, k < 3 ? IM_COL32(255, 255, 255, 255) : kLockedTint) << order[k];
    }
    // Locked icons past the seventh slot are not drawn.
    for (int id : {107, 108, 110}) EXPECT_TRUE(h.Images((ImTextureID)id).empty()) << id;
    // The bar shows 3 of 10: from x + 18 to right - 18 of the card, 26 to 20 above its bottom.
    const float left = 48.0f + 18.0f, right = 48.0f + 1.1f * (1280.0f - 124.0f) / 3.1f - 18.0f;
    int bars = 0;
    // The band 27 to 19 above y 642 holds only the bar's fill among white shapes.
    for (const testkit::DrawnShape& sh : h.Shapes(IM_COL32(255, 255, 255, 255)))
        if (sh.min.y > 720.0f - 78.0f - 27.0f && sh.max.y < 720.0f - 78.0f - 19.0f) {
            bars++;
            EXPECT_NEAR(sh.min.x, left, 1.0f);
            EXPECT_NEAR(sh.max.x, left + 0.3f * (right - left), 1.0f);
        }
    EXPECT_EQ(bars, 1);
    a.icons.clear(); // made up numbers: nothing to free
    a.list.clear();
}

// The card shows the installed version under its caption, right of x 472 and above the bottom
// margin at 720 - 78.
TEST_F(GamePageTest, ReleaseNotesCardNamesTheVersion) {
    Draw();
    const testkit::DrawnText* caption = Exact("What's new");
    const testkit::DrawnText* title = Exact("Version 1.0.8 release notes");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(caption->colour, IM_COL32(255, 255, 255, 0xB2));
    EXPECT_LT(caption->max.y, title->min.y);
    EXPECT_GT(title->min.x, 472.0f);
    EXPECT_LT(title->max.y, 720.0f - 78.0f);
}

// Menu activates the main button whichever of the six items has focus. Game 1 in state 1 needs its
// disc, so this opens the install page.
TEST_F(GamePageTest, MenuActivatesTheMainButtonFromAnyItem) {
    for (int item = 0; item < 6; item++) {
        app->OpenGamePage(1);
        app->installState[1] = 1; // needs its disc: the main button opens the install page
        // item / 3 is the row and item % 3 the column.
        Focus(item / 3, item % 3);
        Tap(ImGuiKey_GamepadStart);
        EXPECT_EQ(app->view, App::Install) << item;
        EXPECT_EQ(app->game, 1);
    }
}

// Item 0, the main button, stays on the page and leaves the update note, since game 2's program is
// missing. Item 1 opens game settings on the section list. Items 2 and 5 open it in the rows of
// Saves and install, and item 3 in the rows of Achievements.
TEST_F(GamePageTest, AcceptActivatesTheFocusedItem) {
    // The release notes card opens a web page and is left to the end-to-end test.
    const struct {
        int item;
        const char* section; // null: the section list keeps the focus
    } cases[] = {{0, nullptr}, {1, nullptr}, {2, "Saves and install"}, {3, "Achievements"}, {5, "Saves and install"}};
    for (const auto& c : cases) {
        const int item = c.item;
        app->OpenGamePage(2);
        // Cleared so the check for item 0 sees only the message this press leaves, and
        // settingsPage.selected is reset so item 1's expected 0 is not left over.
        app->games[2]->jobs.message.clear();
        app->games[2]->settingsPage.selected = 0;
        Focus(item / 3, item % 3);
        Tap(ImGuiKey_Enter);
        if (item == 0) {
            // The program is missing: the main button leaves the update note.
            EXPECT_EQ(app->view, App::GamePage);
            EXPECT_EQ(app->games[2]->jobs.message, "On Linux the games update together with the launcher.");
        } else {
            EXPECT_EQ(app->view, App::GameSettings) << item;
            EXPECT_EQ(app->game, 2);
            const mirvel::SettingsPageState& page = app->games[2]->settingsPage;
            EXPECT_EQ(page.inRows, c.section != nullptr) << item;
            EXPECT_EQ(page.selected, c.section ? mirvel::GameSectionIndex(c.section) : 0) << item;
        }
    }
}

// Hovering an item moves the focus there with one Move sound, and resting plays nothing more.
// After keys move the focus away, the resting mouse does not take it back; a click on a button
// activates it with the Accept sound.
TEST_F(GamePageTest, MouseMovesTheFocusAndClicksActivate) {
    Draw(30);
    // Drains sounds queued by earlier frames so later checks see only new ones.
    testkit::TakeUiSounds();
    // Hovering the saves card moves the focus there, with the Move sound.
    h.MouseMove(ImVec2(640, 60)); // the first position gives no movement
    Draw();
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    h.MouseMove(ImVec2(1000, 550));
    Draw();
    EXPECT_EQ(FocusNow(), std::make_pair(1, 2));
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    // Resting on it plays nothing more.
    Draw(3);
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    // Keys move the focus away; the resting mouse does not take it back.
    Tap(ImGuiKey_UpArrow);
    EXPECT_EQ(FocusNow(), std::make_pair(0, 2));

    const testkit::DrawnText* settings = Exact("Settings");
    ASSERT_NE(settings, nullptr);
    // The centre of the Settings label, which lies inside its button.
    ImVec2 at((settings->min.x + settings->max.x) / 2, (settings->min.y + settings->max.y) / 2);
    h.MouseMove(at);
    Draw();
    EXPECT_EQ(FocusNow(), std::make_pair(0, 1));
    // Drops the hover's Move sound so only the click's sound is compared.
    testkit::TakeUiSounds();
    h.Click(at);
    Draw(2);
    EXPECT_EQ(app->view, App::GameSettings);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
}

// The mouse moves onto another item and Accept comes in the same frame: the
// focus moves first, so Accept activates the item under the mouse.
TEST_F(GamePageTest, AcceptInTheFrameTheMouseMovesActivatesTheItemUnderIt) {
    app->OpenGamePage(2); // its program is missing: the main button would stay on the page
    Draw(30);
    h.MouseMove(ImVec2(640, 60)); // the first position gives no movement
    Draw();
    // Focus goes back to the main button after the mouse has settled, so only the move made in
    // Enter's frame can bring it to the saves button.
    Focus(0, 0);
    const testkit::DrawnText* saves = Exact("Saves and install");
    ASSERT_NE(saves, nullptr);
    h.MouseMove(ImVec2((saves->min.x + saves->max.x) / 2, (saves->min.y + saves->max.y) / 2));
    h.Press(ImGuiKey_Enter);
    Draw(2);
    EXPECT_EQ(app->view, App::GameSettings);
    EXPECT_EQ(app->game, 2);
    // No message, so the main button, which would have left one for game 2, was not the one
    // activated.
    EXPECT_TRUE(app->games[2]->jobs.message.empty());
    EXPECT_TRUE(app->games[2]->settingsPage.inRows);
    EXPECT_EQ(app->games[2]->settingsPage.selected, mirvel::GameSectionIndex("Saves and install"));
}

// With no job running, the hint bar names Select, exactly Back and Switch game, and no cancel.
TEST_F(GamePageTest, HintsNameTheActions) {
    Draw();
    EXPECT_TRUE(h.HasText("Select"));
    EXPECT_NE(Exact("Back"), nullptr);
    EXPECT_TRUE(h.HasText("Switch game"));
    EXPECT_FALSE(h.HasText("Cancel download"));
}

} // namespace
