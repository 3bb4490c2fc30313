/*
 * Tests the home page's pure focus and easing helpers, then the page drawn through HomeFixture's
 * harness. Draw-based tests check card texts and accent colours, focus moves and what Accept and
 * Back open, frame-rate dependent easing, dialogs blocking clicks, and fallbacks when art or
 * projects are gone. Fake textures written into app->art show how pictures reach the home, game,
 * install and settings pages. Further tests serve art from disk or from a local HTTP server with
 * one trickling route, and check the Steam tile.
 */
#include "launcher/library/home_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/game_page.h"
#include "launcher/library/install_page.h"
#include "launcher/online/add_to_steam.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects.h"
#include "launcher/online/projects_page.h"
#include "launcher/settings/settings_page.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/fake_texture.h"
#include "tests/harness/http_server.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"
#include "tests/launcher/library/home_fixture.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using mirvel::App;

namespace {

// Flags for the four move inputs of HomeFocusAfterMoves.
const int kNo = 0, kYes = 1;

// Moves apply in the order left, right, prev, next. Left and right step by one within 0 to 7. Prev
// goes from 0 to 3 and from 3 or beyond to 2, and next goes from 2 to 3 and from 3 or beyond to 0.
// So 6 with right, prev and next goes 7, 2, 3.
TEST(HomeFocus, MovesFollowTheTable) {
    struct Case {
        int focus, left, right, prev, next, want;
    } cases[] = {
        {0, kYes, kNo, kNo, kNo, 0},  {1, kYes, kNo, kNo, kNo, 0},   {2, kYes, kNo, kNo, kNo, 1},
        {7, kYes, kNo, kNo, kNo, 6},  {0, kNo, kYes, kNo, kNo, 1},   {6, kNo, kYes, kNo, kNo, 7},
        {7, kNo, kYes, kNo, kNo, 7},  {0, kNo, kNo, kYes, kNo, 3},   {3, kNo, kNo, kYes, kNo, 2},
        {5, kNo, kNo, kYes, kNo, 2},  {7, kNo, kNo, kYes, kNo, 2},   {2, kNo, kNo, kNo, kYes, 3},
        {3, kNo, kNo, kNo, kYes, 0},  {6, kNo, kNo, kNo, kYes, 0},   {0, kNo, kNo, kNo, kNo, 0},
        {3, kYes, kYes, kNo, kNo, 3}, {6, kNo, kYes, kYes, kYes, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mirvel::HomeFocusAfterMoves(c.focus, c.left, c.right, c.prev, c.next), c.want)
            << c.focus << " " << c.left << c.right << c.prev << c.next;
}

// Below 60 frames EaseToward jumps to the target. From 60 it moves rate * dt of the gap, 14 / 60
// from 0, and a step larger than the gap is clamped.
TEST(HomeFocus, EasingOnlyFromSixtyFrames) {
    EXPECT_EQ(mirvel::EaseToward(0.0f, 1.0f, 14.0f, 1.0f / 60.0f, 45), 1.0f);
    EXPECT_EQ(mirvel::EaseToward(0.0f, 1.0f, 14.0f, 1.0f / 60.0f, 59), 1.0f);
    float v = mirvel::EaseToward(0.0f, 1.0f, 14.0f, 1.0f / 60.0f, 60);
    EXPECT_NEAR(v, 14.0f / 60.0f, 1e-5);
    EXPECT_EQ(mirvel::EaseToward(0.2f, 1.0f, 14.0f, 1.0f, 60), 1.0f); // the step never overshoots
}

using HomePageTest = HomeFixture;

// Offline and without art, three cards say Not installed in their accent colours, and the projects
// card is drawn. Once the art pass has a status, the footer shows its failure.
TEST_F(HomePageTest, WithoutArtCardsShowTitlesStatesAndTheVersionOrArtStatus) {
    Start();
    Draw();
    EXPECT_EQ(h.CountText("Not installed"), 3);
    EXPECT_TRUE(h.HasText("Other QEL Projects"));
    EXPECT_TRUE(h.HasText("Not on this PC yet"));
    const testkit::DrawnText* title = h.FindText("Tambrel");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(h.HasText("Exit"));
    EXPECT_TRUE(h.HasText("Settings"));
    EXPECT_TRUE(h.HasText("Discord"));
    // The three cards in their accent colours at 80 %.
    for (int g = 0; g < 3; g++) {
        const float* c = mirvel::Games()[g].colour;
        // Each channel is scaled to 0..255 and rounded, with alpha 204, that is 80 % of 255.
        ImU32 accent = IM_COL32((int)(c[0] * 255 + 0.5f), (int)(c[1] * 255 + 0.5f), (int)(c[2] * 255 + 0.5f), 204);
        EXPECT_FALSE(h.Shapes(accent).empty()) << g;
    }
    EXPECT_FALSE(h.Shapes(IM_COL32(28, 29, 34, 255)).empty()); // the projects card
    // The footer: the version until the art pass has ended, its failure after.
    testkit::WaitFor([&] { return !app->art->Status().empty(); }, testkit::kEventWaitSeconds, 10);
    Draw();
    EXPECT_TRUE(h.HasText("Some game art could not be downloaded; it is tried again next time."));
}

// Focus 0 to 2 are game cards, 3 is the projects card and 4 onward are side tiles. card keeps the
// last card focused, 3, so the side tile still shows its block.
TEST_F(HomePageTest, FocusMovesCardsAndSideTilesKeepTheLastCard) {
    Start();
    Draw();
    Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 1);
    EXPECT_TRUE(h.HasText("Ostravo'"));
    Tap(ImGuiKey_RightArrow);
    Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetHomePageState().card, 3);
    EXPECT_TRUE(h.HasText("9 more ports from Korvanta."));
    Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 4);
    EXPECT_EQ(mirvel::GetHomePageState().card, 3);
    EXPECT_TRUE(h.HasText("9 more ports from Korvanta.")); // the side tile keeps the last card's block
    EXPECT_TRUE(h.HasText("Games"));                       // the side-tile hints
    // Up, Down, Back, X, Y and Menu do nothing here.
    for (ImGuiKey k : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_Escape}) Tap(k);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 4);
    EXPECT_EQ(app->view, App::Home);
}

// At 45 frames grow and backdrop values jump to 1 at once. A new App at 60 frames eases grow[0]
// partway on the first draw and to within 1e-3 of 1 after 120 more.
TEST_F(HomePageTest, DefaultFramesJumpAndSixtyFramesEase) {
    Start(45);
    Draw();
    Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetHomePageState().grow[1], 1.0f);
    EXPECT_EQ(mirvel::GetHomePageState().backdropAlpha[1], 1.0f);
    EXPECT_EQ(mirvel::GetHomePageState().grow[0], 0.0f);

    app.reset();
    // The page state outlives the App, so it is reset before the second start.
    mirvel::ResetHomePageState();
    Start(60);
    Draw();
    float first = mirvel::GetHomePageState().grow[0];
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 1.0f);
    Draw(120);
    EXPECT_NEAR(mirvel::GetHomePageState().grow[0], 1.0f, 1e-3);
}

TEST_F(HomePageTest, AcceptOpensTheFocusedItemAndBackReturnsToTheProjectsCard) {
    Start();
    Draw();
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(app->view, App::GamePage);
    EXPECT_EQ(app->game, 0);
    app->GoHome(2);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 2);
    EXPECT_EQ(mirvel::GetHomePageState().card, 2);
    // A negative argument leaves the focus as it was.
    app->GoHome(-1);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 2);
    Draw();
    Tap(ImGuiKey_RightArrow);
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(app->view, App::Projects);
    Tap(ImGuiKey_Escape);
    EXPECT_EQ(app->view, App::Home);
    // Back from the projects page returns to the projects card, 3; four rights from there reach
    // the exit tile, 7.
    EXPECT_EQ(mirvel::GetHomePageState().focus, 3);
    EXPECT_EQ(mirvel::GetHomePageState().card, 3);
    // The exit tile ends the run.
    for (int i = 0; i < 4; i++) Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetHomePageState().focus, 7);
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(app->quit);
}

// While a Confirm dialog is open a click on the card does nothing; once the modal is cleared, the
// same click opens the game page.
TEST_F(HomePageTest, NoClickUnderADialog) {
    Start();
    Draw();
    // The card's title, not the hero block's one above it.
    std::vector<testkit::DrawnText> titles = h.FindAll("Tambrel");
    ASSERT_FALSE(titles.empty());
    const testkit::DrawnText& t = titles.back();
    ASSERT_GT(t.min.y, 400.0f);
    ImVec2 onCard(t.min.x + 2, t.min.y + 2);
    mirvel::dash::Confirm("Sure?", "Body", "Yes", [] {});
    h.MouseMove(ImVec2(onCard.x + 1, onCard.y + 1));
    Draw();
    h.Click(onCard);
    Draw(2);
    EXPECT_EQ(app->view, App::Home);
    // A default modal state closes the dialog.
    mirvel::dash::SetModal(mirvel::dash::ModalState());
    Draw();
    h.Click(onCard);
    Draw(2);
    EXPECT_EQ(app->view, App::GamePage);
}

TEST_F(HomePageTest, PagesWithoutArtProjectsOrViewsDrawFallbacks) {
    Start();
    // Only two project views remain, so moving right goes past the views that exist.
    app->projects->views.resize(2);
    Draw();
    EXPECT_TRUE(h.HasText("Other QEL Projects"));
    app->OpenProjects();
    Draw(2);
    EXPECT_TRUE(h.HasText("Tarvok Recompiled"));
    for (int i = 0; i < 8; i++) Tap(ImGuiKey_RightArrow); // past the cut views
    Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_DownArrow);

    // With art and projects both gone, the projects page shows Loading..., and the home cards
    // still draw their texts.
    app->art.reset();
    app->projects.reset();
    Draw(2);
    EXPECT_TRUE(h.HasText("Loading..."));
    app->GoHome(-2);
    Draw(2);
    EXPECT_TRUE(h.HasText("9 more ports from Korvanta."));
    EXPECT_TRUE(h.HasText("Version 1.0.8"));
    app->GoHome(0);
    Draw();
    EXPECT_TRUE(h.HasText("Not on this PC yet"));
}

} // namespace

namespace {

// A texture with a chosen id and size, used only to match drawn images.
mirvel::Texture Fake(uintptr_t id, int w, int h) {
    mirvel::Texture t;
    t.id = (ImTextureID)id;
    t.width = w;
    t.height = h;
    return t;
}

// Pictures of the art cache and the projects loader reach every page that shows them.
TEST_F(HomePageTest, ArtReachesTheHomeGameInstallAndSettingsPages) {
    Start();
    // Ids 70 to 75 mark the grid, hero, logo, background, projects hero and projects card
    // pictures.
    app->art->textures[0][mirvel::ArtGrid] = Fake(70, 600, 900);
    app->art->textures[0][mirvel::ArtHero] = Fake(71, 1920, 620);
    app->art->textures[0][mirvel::ArtLogo] = Fake(72, 800, 300);
    app->art->backgrounds[0] = Fake(73, 96, 31);
    app->projects->views[0].hero = Fake(74, 1920, 620);
    app->projects->views[3].card = Fake(75, 460, 215);
    Draw();
    EXPECT_EQ(h.Images((ImTextureID)70).size(), 1u); // the cover on card 0
    EXPECT_EQ(h.Images((ImTextureID)71).size(), 1u); // the backdrop
    ASSERT_EQ(h.Images((ImTextureID)72).size(), 1u); // the logo instead of the title
    // The logo replaces the title and is drawn 320 wide.
    EXPECT_NEAR(h.Images((ImTextureID)72)[0].max.x - h.Images((ImTextureID)72)[0].min.x, 320.0f, 0.5f);
    EXPECT_FALSE(h.Images((ImTextureID)75).empty()); // a band of the projects card
    EXPECT_TRUE(h.Images((ImTextureID)74).empty());  // the projects backdrop is transparent now
    EXPECT_EQ(h.CountText("Tambrel"), 0);
    Tap(ImGuiKey_RightArrow);
    Tap(ImGuiKey_RightArrow);
    Tap(ImGuiKey_RightArrow);
    // Three rights reach the projects card, whose backdrop is drawn then.
    EXPECT_EQ(h.Images((ImTextureID)74).size(), 1u);

    app->OpenGamePage(0);
    h.DashFrame([this] { mirvel::DrawGamePage(*app, 0); });
    EXPECT_EQ(h.Images((ImTextureID)71).size(), 2u); // backdrop and release notes card
    EXPECT_EQ(h.Images((ImTextureID)72).size(), 1u);
    app->OpenInstall(0);
    h.DashFrame([this] { mirvel::DrawInstallPage(*app, 0); });
    EXPECT_EQ(h.Images((ImTextureID)71).size(), 1u);
    app->OpenGameSettings(0, nullptr);
    h.DashFrame([this] { mirvel::DrawGameSettings(*app, 0); });
    // Game settings draws the game's background picture.
    EXPECT_EQ(h.Images((ImTextureID)73).size(), 1u);
}

} // namespace

namespace {

// Three downs and Enter in the Achievements section send a test achievement. With no icons loaded,
// the toast uses the game's grid cover, id 81.
TEST_F(HomePageTest, TestNotificationWithoutIconsShowsTheGamesCover) {
    Start();
    app->art->textures[0][mirvel::ArtGrid] = Fake(81, 600, 900);
    app->installState[0] = mirvel::Ready; // the achievements rows need an installed game
    app->OpenGameSettings(0, "Achievements");
    auto draw = [this] { mirvel::DrawGameSettings(*app, 0); };
    h.DashFrames(2, draw);
    for (int i = 0; i < 3; i++) {
        h.Press(ImGuiKey_DownArrow);
        h.DashFrames(2, draw);
    }
    h.Press(ImGuiKey_Enter);
    h.DashFrames(2, draw);
    EXPECT_EQ(mirvel::dash::GetAchievementToast().name, "Test achievement");
    EXPECT_EQ(mirvel::dash::GetAchievementToast().icon.id, (ImTextureID)81);
}

} // namespace

namespace {

TEST_F(HomePageTest, EveryPictureCachedOfflineLeavesTheVersionInTheFooter) {
    // A 4 x 4 RGBA picture written as grid, hero and logo for every game, so the art pass finds
    // everything on disk.
    std::vector<uint8_t> px(4 * 4 * 4, 200);
    const std::string png = testkit::EncodePng(4, 4, 4, px);
    for (int g = 0; g < mirvel::kGameCount; g++)
        for (const char* kind : {"grid", "hero", "logo"})
            testkit::WriteFile(mirvel::ArtCache::ArtFolder((int)mirvel::Games()[g].artId) + "/" + kind + ".png", png);
    Start();
    app->art->thread.join(); // the pass is short: everything comes from the disk
    // An empty status means nothing failed, so the footer keeps the version.
    EXPECT_EQ(app->art->Status(), "");
    Draw();
    EXPECT_TRUE(h.HasText("Version 1.0.8"));
    EXPECT_FALSE(h.HasText("Some game art"));
    std::error_code ec;
    std::filesystem::remove_all(mirvel::CacheDir() + "/art", ec);
}

} // namespace

namespace {

// The Steam tile: its label from the Steam state, and a press acts on it.
TEST_F(HomePageTest, SteamTileShowsTheSteamLabelAndActsOnAccept) {
    Start(); // no Steam in the test's home folder
    // The tile's label needs the Steam check to finish.
    testkit::WaitFor([&] { return app->steam->checkDone.load(); }, testkit::kEventWaitSeconds, 10);
    ASSERT_TRUE(app->steam->checkDone.load());
    Draw();
    EXPECT_TRUE(h.HasText("Add to Steam"));
    mirvel::GetHomePageState().focus = mirvel::HomeSteam;
    Tap(ImGuiKey_Enter);
    // Accepting with no Steam found shows an error toast and stays on Home.
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, mirvel::kSteamNotFound);
    EXPECT_TRUE(mirvel::dash::GetStatusToast().error);
    EXPECT_EQ(app->view, App::Home);
}

} // namespace

namespace {

// The art comes one picture after another: a cover whose server trickles a
// byte at a time, never silent long enough for the stall limit, holds the
// other games' art back only for its total time. They reach the home page
// though its server would go on for hours; its card draws without a cover.
TEST_F(HomePageTest, OtherGamesArtArrivesWhileOnePictureTrickles) {
    testkit::HttpServer server;
    std::vector<uint8_t> px(6 * 9 * 4, 120);
    const std::string png = testkit::EncodePng(6, 9, 4, px);
    auto served = [](int artId, int kind) {
        const mirvel::GameArt* row = mirvel::FindGameArt(artId);
        std::string url = std::string(mirvel::kArtCdnBase) + (kind == 0   ? row->grid
                                                              : kind == 1 ? row->hero
                                                                          : row->logo);
        return "/" + url.substr(std::string("https://").size());
    };
    std::vector<int> ids;
    for (int g = 0; g < mirvel::kGameCount; g++) ids.push_back((int)mirvel::Games()[g].artId);
    for (int g = 0; g < mirvel::kGameCount; g++)
        for (int kind = 0; kind < mirvel::kArtKinds; kind++)
            server.Route(served(ids[g], kind), testkit::HttpServer::Text(png, 200, "image/png"));
    testkit::HttpRoute trickle = testkit::HttpServer::Trickle(1 << 20, 1, 100);
    // Only the first 8 bytes of the picture are served, so even a finished trickle is no whole
    // image.
    trickle.body = png.substr(0, 8);
    server.Route(served(ids[0], mirvel::ArtGrid), trickle);
    // While this object lives, curl calls go to the local server's port.
    testkit::ScopedCurl curl(home / "curl", testkit::ServerCurlBody(server.Port()));
    std::error_code ec;
    std::filesystem::remove_all(mirvel::CacheDir() + "/art", ec);

    Start();
    // The App's own cache is swapped for one with a 1000 ms total limit per picture, set before
    // Start.
    app->art.reset();
    mirvel::online = true;
    app->art = mirvel::MakeArtCache(ids, testkit::FakeUpload);
    app->art->pictureLimits.totalMs = 1000;
    app->art->Start();
    // Polls the cache; true once every game after the first has a texture of each kind.
    auto arrived = [&] {
        app->art->Poll();
        for (int g = 1; g < mirvel::kGameCount; g++)
            for (int kind = 0; kind < mirvel::kArtKinds; kind++)
                if (app->art->textures[g][kind].id == (ImTextureID)0) return false;
        return true;
    };
    ASSERT_TRUE(testkit::WaitFor(arrived, testkit::kEventWaitSeconds))
        << "the trickling cover held the other games' art back";
    // Only the trickled cover is missing; the same game's hero arrived.
    EXPECT_EQ(app->art->textures[0][mirvel::ArtGrid].id, (ImTextureID)0);
    EXPECT_NE(app->art->textures[0][mirvel::ArtHero].id, (ImTextureID)0);
    app->art->thread.join();
    EXPECT_EQ(app->art->Status(), "Some game art could not be downloaded; it is tried again next time.");
    // The failed cover is not written to the cache folder.
    EXPECT_FALSE(std::filesystem::exists(mirvel::ArtCache::ArtFolder(ids[0]) + "/grid.png"));

    Draw();
    for (int g = 1; g < mirvel::kGameCount; g++)
        EXPECT_EQ(h.Images(app->art->textures[g][mirvel::ArtGrid].id).size(), 1u) << g;
    EXPECT_EQ(h.CountText("Tambrel"), 1); // the first card's title stands where its cover would
    std::filesystem::remove_all(mirvel::CacheDir() + "/art", ec);
}

} // namespace
