// The install page in the App, drawn headless: finder results and install
// jobs are set up by hand, so every state of the page can be looked at.
#include "launcher/library/install_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/game_jobs.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using mirvel::App;
using mirvel::DiscCandidate;

namespace {

// Ids that tie an image to a game. The tests treat images carrying kTambrel as this page's game
// and images carrying kOstravo as another game's, which the page must leave out.
const uint32_t kTambrel = 0x5A5A0101u;
const uint32_t kOstravo = 0x5A5A0102u;

// Sizes are divided by 2^30 and shown with one decimal. 1610612736 is 1.5 × 1073741824, so it
// reads "1.5 GB". 7038844928 / 1073741824 is about 6.56, which rounds to "6.6 GB". Zero still
// gives "0.0 GB".
TEST(InstallPageTexts, DiscSizeInBinaryGigabytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {1073741824ull, "1.0 GB"},
        {1610612736ull, "1.5 GB"},
        {7038844928ull, "6.6 GB"}, // 7.0 in powers of ten
        {0, "0.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(mirvel::DiscSizeText(c.bytes), c.text) << c.bytes;
}

// Fixture that builds an offline App on a headless harness and opens the install page for game 0
// before each test. The helpers below stand in for the disc finder and the install worker, so each
// test sets exactly the state it then draws.
class InstallPageTest : public ::testing::Test {
protected:
    testkit::ImGuiHarness h;
    testkit::TempDir home;
    // Declared after home, so the temporary folder already exists when its path goes into HOME.
    // Members are built in declaration order.
    testkit::EnvScope homeVar{"HOME", home.path().c_str()}; // "Search again" looks only here
    std::unique_ptr<App> app;
    // Read by the held install's worker thread. Once Finish or TearDown sets it, it stays set, so
    // a later held job in the same test would end at once.
    std::atomic<bool> release{false};
    // Left empty, the held job ends the way the success test expects, with the installed toast and
    // the game page. A text set here comes back as the error toast and paragraph.
    std::string result; // what the held job returns

    void SetUp() override {
        testkit::DataHome();
        mirvel::AppOptions o;
        o.offline = true;
        app = std::make_unique<App>(o, nullptr, nullptr);
        app->Init();
        app->discFinder.done = true; // a search already ran: the page starts none
        app->OpenInstall(0);
        Frames(30); // the page's slide-in is over
    }
    void TearDown() override {
        // The held worker is released before the App is destroyed, so no install thread is still
        // waiting on this fixture's flag.
        release = true;
        app.reset();
    }
    void Frames(int n = 1) {
        for (int i = 0; i < n; i++) h.Frame([this] { app->Frame(); });
    }
    // Two frames follow the press, so the key has been handled and the page drawn again before the
    // test reads it.
    void Tap(ImGuiKey key) {
        h.Press(key);
        Frames(2);
    }
    // Writes the finder's results and running flag under its mutex, as a search would. Running
    // false means the finder rests, and only then does the page offer Search again.
    void Found(std::vector<DiscCandidate> list, bool running) {
        std::lock_guard<std::mutex> lock(app->discFinder.mutex);
        app->discFinder.results = std::move(list);
        app->discFinder.running = running;
    }
    // A disc install that runs until released, then returns `result`.
    void StartHeldInstall(int g) {
        // Marks the job as a disc install before starting it, so the page treats the task as the
        // install in progress.
        mirvel::GameJobs& jobs = app->games[g]->jobs;
        jobs.kind = mirvel::GameJobKind::DiscInstall;
        ASSERT_TRUE(jobs.task.Start("Installing", [this](qel::Task& t) {
            t.SetStatus("Copying the game's files from your disc image. This takes a few minutes.");
            // One of four steps done, so the page draws "25%".
            t.done = 1;
            // The caller spins until this total appears. Because status and done are set first,
            // both are in place before the first frame is drawn.
            t.total = 4;
            while (!release && !t.cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A cancel ends with "Cancelled.", which the cancel test expects the page never to
            // show.
            return t.cancel ? std::string("Cancelled.") : result;
        }));
        while (jobs.task.total.load() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lets the held worker return, then blocks until the task leaves Running. Tests draw frames
    // afterwards to see how the page reacts.
    void Finish(int g) {
        release = true;
        while (app->games[g]->jobs.task.state.load() == qel::Task::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Top edge of the text FindText matches (part of a text is enough here), or -1 when nothing
    // matches. Callers assert a positive value before comparing positions.
    float Top(const std::string& text) const {
        const testkit::DrawnText* t = h.FindText(text);
        return t ? t->min.y : -1.0f;
    }
    // Whole-text match, unlike FindText, and only among texts whose left edge lies strictly right
    // of minX. A minX of 752 keeps the lookup inside the side panel.
    const testkit::DrawnText* Exact(const std::string& text, float minX = -1.0f) const {
        for (const testkit::DrawnText& t : h.Texts())
            if (t.text == text && t.min.x > minX) return &t;
        return nullptr;
    }
};

// Drawn as one paragraph. The failure test takes its colour and bottom edge to place the error
// paragraph against.
const char* kExplanation = "This recompilation plays the original Xbox 360 game, so it needs a disc image (.iso) that "
                           "you made from your own Tambrel disc. The game's files are copied from it. Nothing from "
                           "the game comes with the collection.";

TEST_F(InstallPageTest, FoundImagesAreRowsInOrderThenTheChooserAndSearchAgain) {
    // Three images reach the finder, two of them this game's. The page lists those two in the
    // finder's order and drops the one carrying kOstravo.
    Found({{"/media/usb/Tambrel (World).iso", kTambrel, 1610612736ull},
           {"/home/p/Downloads/ostravo.iso", kOstravo, 1ull << 30},
           {"/home/p/backups/tambrel-copy.iso", kTambrel, 7038844928ull}},
          false);
    Frames(2);
    EXPECT_NE(Exact("Your copy of the game"), nullptr);
    ASSERT_TRUE(h.HasText(kExplanation));
    // Top edges in the order the page must draw them. Each must be drawn (positive) and lower than
    // the one before.
    const float rows[] = {Top("This recompilation plays"), Top("Tambrel (World).iso"), Top("tambrel-copy.iso"),
                          Top("Choose disc image"), Top("Search again")};
    for (int i = 0; i < 5; i++) ASSERT_GT(rows[i], 0.0f) << i;
    for (int i = 1; i < 5; i++) EXPECT_GT(rows[i], rows[i - 1]) << i;
    int installValues = 0;
    // Texts reading Install right of x 400 form the rows' value column. Only the two found rows
    // carry one.
    for (const testkit::DrawnText& t : h.Texts()) installValues += t.text == "Install" && t.min.x > 400.0f;
    EXPECT_EQ(installValues, 2);            // the found rows' values
    EXPECT_FALSE(h.HasText("ostravo.iso")); // another game's disc
    EXPECT_FALSE(h.HasText("Looking for"));
    EXPECT_FALSE(h.HasText("No disc image of this game was found"));
    EXPECT_FALSE(h.HasText("Still looking"));
    EXPECT_TRUE(h.HasText("Select"));
    EXPECT_TRUE(h.HasText("Back"));

    // Accept on the second found image installs that one.
    Tap(ImGuiKey_DownArrow);
    // Selection starts on the first found row, so one Down then Enter picks tambrel-copy.iso and
    // starts its install.
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(app->games[0]->discImage, "/home/p/backups/tambrel-copy.iso");
    // The install started on a path that does not exist is cancelled and waited out, so no worker
    // outlives the test.
    app->games[0]->jobs.task.cancel = true;
    Finish(0);
}

TEST_F(InstallPageTest, SearchingTextsAndSearchAgainOnlyWhenTheFinderRests) {
    const struct {
        bool running;
        bool found;
        const char* paragraph;
        bool searchAgain;
    } cases[] = {
        {true, false, "Looking for your disc image on this PC...", false},
        {true, true, "Still looking for others...", false},
        {false, false, "No disc image of this game was found on this PC. Choose it yourself below.", true},
    };
    const char* all[] = {"Looking for your disc image on this PC...", "Still looking for others...",
                         "No disc image of this game was found on this PC. Choose it yourself below."};
    // The third case holds only the other game's image with the finder at rest. The page still
    // says nothing was found, so other games' images count as none.
    for (const auto& c : cases) {
        std::vector<DiscCandidate> list;
        if (c.found) list.push_back({"/d/tambrel.iso", kTambrel, 1ull << 30});
        list.push_back({"/d/ostravo.iso", kOstravo, 1ull << 30}); // not this game's: counts for nothing
        Found(list, c.running);
        Frames(2);
        for (const char* text : all) EXPECT_EQ(h.HasText(text), text == c.paragraph) << c.paragraph << ": " << text;
        EXPECT_EQ(h.HasText("Search again"), c.searchAgain) << c.paragraph;
        // The chooser row is offered in every state, whether the finder is searching or not.
        EXPECT_NE(Exact("Choose disc image"), nullptr);
    }
    Found({}, false);
}

TEST_F(InstallPageTest, SuccessfulInstallToastsAndOpensTheGamePage) {
    // No images and a resting finder, so only the install state decides what the page shows.
    Found({}, false);
    StartHeldInstall(0);
    Frames(2);
    const testkit::DrawnText* status =
        Exact("Copying the game's files from your disc image. This takes a few minutes.");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(h.HasText("25%"));
    EXPECT_TRUE(h.HasText("You can leave this screen: the install carries on and the game is ready when it finishes."));
    EXPECT_NE(Exact("Cancel"), nullptr);
    EXPECT_FALSE(h.HasText("Choose disc image"));
    EXPECT_FALSE(h.HasText("Search again"));
    EXPECT_FALSE(h.HasText("This recompilation plays"));
    Finish(0);
    Frames(2);
    // A successful install moves to game 0's page and leaves a toast that is not an error.
    EXPECT_EQ(app->view, App::GamePage);
    EXPECT_EQ(app->game, 0);
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Installed. Your copy of Tambrel is ready to play.");
    EXPECT_FALSE(mirvel::dash::GetStatusToast().error);
}

TEST_F(InstallPageTest, FailedInstallStaysWithAnErrorToastAndParagraph) {
    Found({}, false);
    result = "This disc image is not for Tambrel.";
    StartHeldInstall(0);
    Frames(1);
    testkit::TakeUiSounds();
    Finish(0);
    Frames(2);
    EXPECT_EQ(app->view, App::Install);
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "This disc image is not for Tambrel.");
    EXPECT_TRUE(mirvel::dash::GetStatusToast().error);
    // In the rows under the explanation, brighter than it; the toast shows it too.
    const testkit::DrawnText* explanation = h.FindText("This recompilation plays");
    ASSERT_NE(explanation, nullptr);
    // The explanation's colour and bottom edge, against which the error paragraph is placed and
    // coloured.
    const ImU32 dimmed = explanation->colour;
    const float below = explanation->max.y;
    int paragraphs = 0;
    for (const testkit::DrawnText& t : h.FindAll("This disc image is not for Tambrel."))
        if (!t.foreground) {
            paragraphs++;
            EXPECT_GT(t.min.y, below);
            EXPECT_NE(t.colour, dimmed);
            EXPECT_LT(t.min.y, Top("Choose disc image"));
        }
    EXPECT_EQ(paragraphs, 1);
    // Shown once as a toast: the next frames do not toast it again.
    testkit::TakeUiSounds();
    Frames(3);
    // No UI sound across three more frames means the toast was not raised again.
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
}

TEST_F(InstallPageTest, CancelEndsQuietlyOnThePage) {
    Found({}, false);
    StartHeldInstall(0);
    Frames(2);
    // Progress row, paragraph, then Cancel: the only selectable row.
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(app->games[0]->jobs.task.cancel.load());
    Finish(0);
    Frames(2);
    EXPECT_EQ(app->view, App::Install);
    // A cancel raises no toast and the job's "Cancelled." text is not shown. The page goes back to
    // offering the chooser.
    EXPECT_TRUE(mirvel::dash::GetStatusToast().message.empty());
    EXPECT_FALSE(h.HasText("Cancelled."));
    EXPECT_TRUE(h.HasText("Choose disc image"));
}

TEST_F(InstallPageTest, BackDuringAnInstallLeavesItRunning) {
    Found({}, false);
    StartHeldInstall(0);
    Frames(2);
    // Escape leaves for the game page without cancelling. The task keeps running, and reopening
    // the page shows its status again.
    Tap(ImGuiKey_Escape);
    EXPECT_EQ(app->view, App::GamePage);
    EXPECT_EQ(app->games[0]->jobs.task.state.load(), qel::Task::Running);
    EXPECT_FALSE(app->games[0]->jobs.task.cancel.load());
    app->OpenInstall(0);
    Frames(2);
    EXPECT_NE(Exact("Copying the game's files from your disc image. This takes a few minutes."), nullptr);
    app->games[0]->jobs.task.cancel = true;
    Finish(0);
}

TEST_F(InstallPageTest, DroppedFileInstallsOnlyOnTheInstallPage) {
    Found({}, false);
    // On the game page a dropped file is ignored: no image is set and no job starts.
    app->OpenGamePage(1);
    app->OnFileDropped("/nowhere/dropped.iso");
    EXPECT_TRUE(app->games[1]->discImage.empty());
    EXPECT_EQ(app->games[1]->jobs.task.state.load(), qel::Task::Idle);
    app->OpenInstall(1);
    // On the install page the same drop sets the image and starts an install at once.
    app->OnFileDropped("/nowhere/dropped.iso");
    EXPECT_EQ(app->games[1]->discImage, "/nowhere/dropped.iso");
    // The install starts and fails on the missing file, shown on the page.
    while (app->games[1]->jobs.task.state.load() == qel::Task::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frames(2);
    EXPECT_EQ(app->view, App::Install);
    EXPECT_TRUE(mirvel::dash::GetStatusToast().error);
    EXPECT_FALSE(mirvel::dash::GetStatusToast().message.empty());
}

TEST_F(InstallPageTest, SupportedDiscPanelListsTheCatalogueValues) {
    Found({}, false);
    Frames(2);
    const mirvel::GameInfo& g = mirvel::Games()[0];
    const std::pair<const char*, std::string> rows[13] = {
        {"Game", "Tambrel"},
        {"Made by", "Falcaro Games, published by Falcaro, 2010"},
        {"Console", "Xbox 360"},
        {"Region", "USA (NTSC)"},
        {"Title ID", "5A5A0101"},
        {"Media ID", g.mediaId},
        {"Disc version", g.discVersion},
        {"Tested image", "Tambrel (World).iso"},
        {"Image size", g.imageSize},
        {"SHA1", g.sha1},
        {"MD5", g.md5},
        {"CRC32", g.crc32},
        {"Installed size", g.installedSize},
    };
    // 752 is the panel's left edge at the harness size, and the heading is inset 20 from it.
    const testkit::DrawnText* heading = Exact("Supported disc", 752.0f);
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(heading->min.x, 752.0f + 20.0f, 2.0f);
    // At 1280 x 720 the panel is 480 wide: values end 20 before its right edge.
    const float right = 752.0f + 480.0f - 20.0f;
    float lastY = heading->max.y;
    // Each label sits at 772 (752 + 20), below the one before. Its value is right-aligned to 1212
    // (752 + 480 − 20) and at most 330 (480 − 150) wide.
    for (int i = 0; i < 13; i++) {
        const testkit::DrawnText* label = Exact(rows[i].first, 752.0f);
        ASSERT_NE(label, nullptr) << rows[i].first;
        const float labelY = label->min.y;
        EXPECT_NEAR(label->min.x, 772.0f, 2.0f) << rows[i].first;
        EXPECT_EQ(label->colour, IM_COL32(255, 255, 255, 0x8C));
        EXPECT_GT(labelY, lastY) << rows[i].first;
        lastY = labelY;
        const testkit::DrawnText* value = nullptr; // the one on the label's line (two rows read 5A5A0101)
        for (const testkit::DrawnText& t : h.Texts())
            if (t.text == rows[i].second && t.min.x > 900.0f && std::fabs(t.max.y - label->max.y) < 3.0f) value = &t;
        ASSERT_NE(value, nullptr) << rows[i].second;
        EXPECT_NEAR(value->max.x, right, 3.0f) << rows[i].second; // a glyph's box ends before its advance
        EXPECT_LE(value->max.x - value->min.x, 480.0f - 150.0f) << rows[i].second;
        EXPECT_EQ(value->colour, IM_COL32(255, 255, 255, 0xEA));
    }
    EXPECT_TRUE(h.HasText("Make the image (.iso) from your own disc. Other versions and regions will not work; "
                          "another good dump of this disc does, as only the title ID is checked."));
}

} // namespace
