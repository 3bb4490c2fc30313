// The home page and the other-projects page of the real launcher under Xvfb,
// with curl's stand-in offline or pointed at a loopback server.
#include "launcher/app/app.h"
#include "launcher/app/catalogue.h"
#include "launcher/app/paths.h"
#include "launcher/library/home_page.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects.h"
#include "launcher/online/projects_page.h"
#include "launcher/online/repo_fields.h"
#include "launcher/online/steam_actions.h"
#include "tests/harness/dash_window.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testkit::LauncherRun;

namespace {

// Screenshot pixels: 1440 x 860, so one reference unit is 1.125 pixels.
constexpr float kScale = 1.125f;
// The items stand on this line (units): 860 px less 78 units.
constexpr float kBottom = 860.0f / kScale - 78.0f;

struct Rgb {
    int r, g, b;
};

// Converts reference units to screenshot pixels by multiplying by kScale and truncating, then
// reads the first three bytes there as red, green and blue; x = 128 units lands on pixel column
// 144.
Rgb Pixel(const testkit::Bmp& bmp, float x, float y) {
    const uint8_t* p = bmp.At((int)(x * kScale), (int)(y * kScale));
    return {p[0], p[1], p[2]};
}

// True only when every channel differs by at most tolerance, inclusive, so a tolerance of 0 asks
// for an exact match.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A game card without art: its accent at 80 % over the page's (8, 8, 10).
Rgb AccentCard(int g) {
    // Blends game g's accent, given as floats from 0 to 1, at 80 % over the page colour and
    // truncates each channel: a channel of 1.0 gives 204 + 1.6 = 205.6, so 205. Blue blends over
    // 10 instead of 8, and callers compare with a tolerance that absorbs the truncation.
    const float* c = mirvel::Games()[g].colour;
    return {(int)(c[0] * 255 * 0.8f + 8 * 0.2f), (int)(c[1] * 255 * 0.8f + 8 * 0.2f),
            (int)(c[2] * 255 * 0.8f + 10 * 0.2f)};
}

// Centre x of each card at rest, the first one focused (units).
const float kCardCentre[4] = {128, 290, 438, 586};

// Runs the launcher once with --screenshot in front of the given arguments and reads the file
// back. Failures are only EXPECTs, so each caller decides from bmp.ok whether to go on. An empty
// review name skips the PNG copy, and out, when given, receives the whole run result. Every call
// writes the same shot.bmp in run.dir, so a second shot of one run replaces the first.
testkit::Bmp Shoot(LauncherRun& run, std::vector<std::string> args, const std::string& review,
                   testkit::RunResult* out = nullptr) {
    std::string shot = run.dir / "shot.bmp";
    std::vector<std::string> all = {"--screenshot", shot};
    all.insert(all.end(), args.begin(), args.end());
    testkit::RunResult r = run.Run(all);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (out) *out = r;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    EXPECT_TRUE(bmp.ok) << bmp.error;
    if (bmp.ok && !review.empty()) testkit::BmpToPng(shot, testkit::ReviewPath(review));
    return bmp;
}

// Encodes a w by h picture of one opaque colour as four-channel PNG: 60 x 90 gives 21,600 raw
// bytes before encoding.
std::string SolidPng(int w, int h, Rgb c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; i++) {
        px.push_back((uint8_t)c.r);
        px.push_back((uint8_t)c.g);
        px.push_back((uint8_t)c.b);
        px.push_back(255);
    }
    return testkit::EncodePng(w, h, 4, px);
}

std::string Served(const std::string& https) { return "/" + https.substr(std::string("https://").size()); }

// Lists three addresses per game, grid, hero and logo in that order, each the art base followed by
// the row's path. The art test relies on this order, taking game i / 3 and kind i % 3 for index i,
// and FindGameArt must find a row for every game.
std::vector<std::string> ArtAddresses() {
    std::vector<std::string> out;
    for (int g = 0; g < mirvel::kGameCount; g++) {
        const mirvel::GameArt* row = mirvel::FindGameArt((int)mirvel::Games()[g].artId);
        for (const char* p : {row->grid, row->hero, row->logo}) out.push_back(std::string(mirvel::kArtCdnBase) + p);
    }
    return out;
}

// Lists each project row's API repository address first, then its card and hero addresses when
// those strings are not empty. The projects test compares fetched addresses with this list element
// by element, so this is the fetch order it expects.
std::vector<std::string> ProjectAddresses() {
    std::vector<std::string> out;
    for (const mirvel::ProjectInfo& row : mirvel::Projects::List()) {
        out.push_back(std::string(mirvel::kGitHubApi) + "/repos/" + row.owner + "/" + row.repo);
        if (*row.cardUrl) out.push_back(row.cardUrl);
        if (*row.heroUrl) out.push_back(row.heroUrl);
    }
    return out;
}

// A fresh data folder, offline: at kBottom - 60 units (pixel row 704) each of the first three
// cards must show its game's accent within 6, and the fourth item its flat grey.
TEST(HomePage, OfflineFreshDataFolderShowsAccentCardsAndCallsNoCurl) {
    LauncherRun run;
    testkit::Bmp bmp = Shoot(run, {"--offline"}, "home-no-art.png");
    ASSERT_TRUE(bmp.ok);
    EXPECT_TRUE(run.CurlAddresses().empty());
    const float y = kBottom - 60.0f;
    for (int g = 0; g < 3; g++) {
        Rgb got = Pixel(bmp, kCardCentre[g], y);
        EXPECT_TRUE(Near(got, AccentCard(g), 6)) << g << " " << Show(got) << " want " << Show(AccentCard(g));
    }
    EXPECT_TRUE(Near(Pixel(bmp, kCardCentre[3], y), {28, 29, 34}, 3)) << Show(Pixel(bmp, kCardCentre[3], y));
}

// Every art address serves a solid PNG whose size and colour follow its kind; after 300 frames
// each must have been fetched once, cached byte for byte and drawn, and a second, offline run must
// draw the same art without fetching.
TEST(HomePage, ArtIsDownloadedOnceCachedAndShownOfflineFromTheCache) {
    testkit::HttpServer server;
    const Rgb grid = {20, 200, 60}, hero = {200, 30, 160}, logo = {250, 250, 250};
    std::vector<std::string> art = ArtAddresses();
    std::vector<std::string> bytes;
    for (size_t i = 0; i < art.size(); i++) {
        int kind = (int)(i % 3);
        bytes.push_back(kind == 0   ? SolidPng(60, 90, grid)
                        : kind == 1 ? SolidPng(384, 124, hero)
                                    : SolidPng(80, 30, logo));
        server.Route(Served(art[i]), testkit::HttpServer::Text(bytes.back(), 200, "image/png"));
    }
    LauncherRun run;
    run.UseCurlServer(server.Port());
    testkit::Bmp bmp = Shoot(run, {"--frames", "300"}, "home-art.png");
    ASSERT_TRUE(bmp.ok);
    std::vector<std::string> called = run.CurlAddresses();
    // A count of exactly 1 catches both a missing and a repeated download.
    for (const std::string& a : art) EXPECT_EQ(std::count(called.begin(), called.end(), a), 1) << a;
    for (size_t i = 0; i < art.size(); i++) {
        int g = (int)(i / 3);
        // The cache file is cache/art/<artId>/ under the data folder, then KindName of the kind
        // index and the address's extension, dot included, taken from its last '.'.
        std::string file = run.DataDir() + "/cache/art/" + std::to_string(mirvel::Games()[g].artId) + "/" +
                           mirvel::ArtCache::KindName((int)(i % 3)) + art[i].substr(art[i].rfind('.'));
        EXPECT_EQ(testkit::ReadFile(file), bytes[i]) << file;
    }
    const float y = kBottom - 60.0f;
    EXPECT_TRUE(Near(Pixel(bmp, kCardCentre[0], y), grid, 4)) << Show(Pixel(bmp, kCardCentre[0], y));
    // The hero (200, 30, 160) fills the backdrop here; asking only that red and blue each exceed
    // green by more than 20 is looser than Near and holds while its magenta cast survives.
    Rgb backdrop = Pixel(bmp, 1100, 300);
    EXPECT_GT(backdrop.r, backdrop.g + 20) << Show(backdrop);
    EXPECT_GT(backdrop.b, backdrop.g + 20) << Show(backdrop);

    // Again offline: no curl at all, the same pictures from the cache.
    size_t before = called.size();
    testkit::Bmp again = Shoot(run, {"--offline", "--frames", "300"}, "home-art-offline.png");
    ASSERT_TRUE(again.ok);
    // CurlAddresses keeps the calls of both runs, so an unchanged size means the offline run
    // fetched nothing.
    EXPECT_EQ(run.CurlAddresses().size(), before);
    EXPECT_TRUE(Near(Pixel(again, kCardCentre[2], y), grid, 4)) << Show(Pixel(again, kCardCentre[2], y));
}

// Each row's API address answers with the same small JSON and its pictures with solid PNGs, card
// orange and hero blue. The fetched addresses, filtered to those in ProjectAddresses, must equal
// that list in order.
TEST(HomePage, ProjectsArePickedUpPerRowAndTheirPicturesShown) {
    testkit::HttpServer server;
    const auto& list = mirvel::Projects::List();
    for (size_t i = 0; i < list.size(); i++) {
        std::string api = std::string(mirvel::kGitHubApi) + "/repos/" + list[i].owner + "/" + list[i].repo;
        server.Route(Served(api), testkit::HttpServer::Json("{\"full_name\": \"x\", \"stargazers_count\": 1, "
                                                            "\"pushed_at\": \"2024-03-05T10:00:00Z\"}"));
        if (*list[i].cardUrl)
            server.Route(Served(list[i].cardUrl), testkit::HttpServer::Text(SolidPng(46, 21, {230, 120, 20})));
        if (*list[i].heroUrl)
            server.Route(Served(list[i].heroUrl), testkit::HttpServer::Text(SolidPng(192, 62, {30, 90, 220})));
    }
    LauncherRun run;
    run.UseCurlServer(server.Port());
    testkit::Bmp bmp = Shoot(run, {"--view", "projects", "--frames", "300"}, "projects-data.png");
    ASSERT_TRUE(bmp.ok);
    std::vector<std::string> want = ProjectAddresses(), got;
    for (const std::string& a : run.CurlAddresses())
        if (std::find(want.begin(), want.end(), a) != want.end()) got.push_back(a);
    EXPECT_EQ(got, want);
    // Row 0's hero fills the page behind the shade; card 1 shows its picture.
    Rgb back = Pixel(bmp, 1200, 60);
    // Blue must exceed red by more than 20, matching the hero's (30, 90, 220).
    EXPECT_GT(back.b, back.r + 20) << Show(back);
    Rgb card = Pixel(bmp, 556 + 230 + 108, 150 + 50);
    EXPECT_TRUE(Near(card, {230, 120, 20}, 6)) << Show(card);

    // Offline without a cache: the page with its fallbacks.
    LauncherRun bare;
    Shoot(bare, {"--view", "projects", "--offline"}, "projects-offline.png");
    EXPECT_TRUE(bare.CurlAddresses().empty());
}

// On the projects page, right then down must focus row 4 of the list; a then opens that row's
// latest release page and y its repository page, in that order, each as xdg-open's only argument.
TEST(HomePage, ProjectsPageKeysOpenTheFocusedRowsPages) {
    LauncherRun run;
    Shoot(run, {"--offline", "--view", "projects", "--press", "right,down,a,y"}, "");
    const mirvel::ProjectInfo& row = mirvel::Projects::List()[4];
    std::string page = std::string(mirvel::kGitHubSite) + row.owner + "/" + row.repo;
    std::vector<std::vector<std::string>> calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::vector<std::string>{page + "/releases/latest"});
    EXPECT_EQ(calls[1], std::vector<std::string>{page});
}

TEST(HomePage, ChatTileOpensTheInvite) {
    LauncherRun run;
    // From the first card, five presses of right reach the chat tile, and a must call xdg-open
    // once with the invite address alone.
    Shoot(run, {"--offline", "--press", "right,right,right,right,right,a"}, "");
    EXPECT_EQ(run.Calls("xdg-open"), (std::vector<std::vector<std::string>>{{mirvel::kChatInviteUrl}}));
}

// Seven presses of right reach the exit tile; accepting it must end the process with code 0 before
// frame 200, where the screenshot would be taken, so no file appears and timedOut stays false. Run
// is called directly because Shoot expects a screenshot.
TEST(HomePage, ExitTileEndsTheRunWithoutAScreenshot) {
    LauncherRun run;
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "200", "--press",
                                    "right,right,right,right,right,right,right,a"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(testkit::Exists(shot));
}

TEST(HomePage, BackFromPagesComesHomeToTheirTile) {
    // kBottom - 230 units is about 456 units, pixel row 513.
    const float grownOnly = kBottom - 230.0f; // inside a focused card, above a resting one
    {
        LauncherRun run;
        // Right three times focuses the projects item, a opens its page and b comes back; the
        // point at x 500 must show that item grown in its flat grey, so focus returned to the tile
        // the page was opened from.
        testkit::Bmp bmp =
            Shoot(run, {"--offline", "--press", "right,right,right,a,b", "--frames", "90"}, "home-projects-card.png");
        ASSERT_TRUE(bmp.ok);
        EXPECT_TRUE(Near(Pixel(bmp, 500, grownOnly), {28, 29, 34}, 3)) << Show(Pixel(bmp, 500, grownOnly));
    }
    {
        LauncherRun run;
        // Starting on game 2's page and pressing b must come home with card 2 grown; at this
        // height card 0 must not come within 30 of its accent.
        testkit::Bmp bmp = Shoot(run, {"--offline", "--view", "hub:2", "--press", "b"}, "home-card-2.png");
        ASSERT_TRUE(bmp.ok);
        EXPECT_TRUE(Near(Pixel(bmp, 350, grownOnly), AccentCard(2), 6)) << Show(Pixel(bmp, 350, grownOnly));
        EXPECT_FALSE(Near(Pixel(bmp, 60, grownOnly), AccentCard(0), 30)); // card 0 is at rest
    }
    {
        LauncherRun run;
        Shoot(run, {"--offline", "--press", "right,right,right,right,right", "--frames", "90"}, "home-side-tile.png");
    }
}

// Processes whose command line holds the text (curl left behind by a run).
int ProcessesWith(const std::string& needle) {
    // Scans the numeric entries of /proc and reads each cmdline, whose arguments are separated by
    // NUL bytes, so a needle without NUL matches only inside one argument. A process that ends
    // during the scan reads as empty and is not counted; 0 is returned when /proc cannot be
    // opened.
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmd.find(needle) != std::string::npos) n++;
    }
    closedir(d);
    return n;
}

// Every art and project address stalls; a 45-frame run must still end on its own with a screenshot
// and at least one curl started, and no process carrying the server's address may remain after the
// wait below.
TEST(HomePage, StallingAddressesNeitherHoldTheRunNorOutliveIt) {
    testkit::HttpServer server;
    std::vector<std::string> all = ArtAddresses(), projects = ProjectAddresses();
    all.insert(all.end(), projects.begin(), projects.end());
    for (const std::string& a : all) server.Route(Served(a), testkit::HttpServer::Stall(100000, 10));
    LauncherRun run;
    run.UseCurlServer(server.Port());
    testkit::RunResult r;
    testkit::Bmp bmp = Shoot(run, {"--frames", "45"}, "", &r);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(bmp.ok);
    EXPECT_GE(run.CurlAddresses().size(), 1u);
    std::string needle = "127.0.0.1:" + std::to_string(server.Port());
    // A curl left behind stalls until the server stops, so a long wait lets no fault pass.
    int left = 0;
    // left keeps the last count, so the expectation below reports how many remained.
    testkit::WaitFor([&] { return (left = ProcessesWith(needle)) == 0; }, testkit::kEventWaitSeconds, 100);
    EXPECT_EQ(left, 0);
}

// The pages at 800 x 480 through a real window in this process: home without
// art, with art, the projects card and a side tile focused; the projects page
// offline without a cache and with data.
TEST(HomePage, SmallWindowScreenshots) {
    testkit::DataHome();
    testkit::TempDir home; // the App's Steam check looks here, not in the real home folder
    updatetest::ScopedEnv homeVariable("HOME", home.path().c_str());
    std::error_code ec;
    // Starts without a cache so the first two shots find none; the error code keeps a missing
    // folder from throwing.
    fs::remove_all(mirvel::CacheDir(), ec);
    testkit::DashWindow w(800, 480);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_TRUE(mirvel::LoadTextureGl());

    // Builds an offline App on the test window, draws one frame, saves a second and shuts it down.
    // Page state is reset first so focus from an earlier shot does not carry over; fill selects
    // the projects tile, and the side-tile shot is picked out by its name to focus HomeSettings.
    auto shoot = [&](const char* name, bool projectsPage, bool fill) {
        mirvel::ResetHomePageState();
        mirvel::ResetProjectsPageState();
        mirvel::AppOptions o;
        o.offline = true;
        mirvel::App app(o, mirvel::UploadTexture, w.window);
        app.Init();
        app.art->thread.join(); // offline: from the cache or nothing, quickly
        app.projects->thread.join();
        if (fill) mirvel::SelectProjectsTile();
        if (std::string(name) == "home-800x480-side-tile") mirvel::GetHomePageState().focus = mirvel::HomeSettings;
        auto page = [&] {
            app.art->Poll();
            app.projects->Poll();
            if (projectsPage)
                mirvel::DrawProjects(app);
            else
                mirvel::DrawHome(app);
        };
        w.Frame(page);
        std::string bmp = testkit::ReviewPath(std::string(name) + ".bmp");
        w.Frame(page, bmp);
        testkit::Bmp shot = testkit::ReadBmp(bmp);
        EXPECT_TRUE(shot.ok) << shot.error;
        EXPECT_EQ(shot.width, 800);
        testkit::BmpToPng(bmp, testkit::ReviewPath(std::string(name) + ".png"));
        app.Shutdown();
        // The global online flag is set back to true so the next shot and later tests do not start
        // offline.
        mirvel::online = true;
    };
    shoot("home-800x480-no-art", false, false);
    shoot("projects-800x480-offline", true, false);

    // Everything in the cache, as a warm start finds it.
    const Rgb colours[3] = {{200, 120, 40}, {60, 160, 220}, {150, 60, 200}};
    // Writes grid, hero and logo for each game into its ArtFolder; colours has three entries, so
    // kGameCount must be at most 3. The hero takes the grid colour's channels rotated, blue, red,
    // green, so the two differ.
    for (int g = 0; g < mirvel::kGameCount; g++) {
        std::string folder = mirvel::ArtCache::ArtFolder((int)mirvel::Games()[g].artId);
        testkit::WriteFile(folder + "/grid.png", SolidPng(60, 90, colours[g]));
        testkit::WriteFile(folder + "/hero.png", SolidPng(384, 124, {colours[g].b, colours[g].r, colours[g].g}));
        testkit::WriteFile(folder + "/logo.png", SolidPng(80, 30, {240, 240, 240}));
    }
    for (const mirvel::ProjectInfo& row : mirvel::Projects::List()) {
        // Each project row gets a cached JSON with a description and, when it has those addresses,
        // pictures named <repo>_card and <repo>_hero with the extension PictureExtension gives for
        // each.
        std::string base = mirvel::ProjectsCacheDir() + "/" + row.repo;
        testkit::WriteFile(base + ".json", "{\"full_name\": \"x\", \"description\": \"A port of a classic.\", "
                                           "\"stargazers_count\": 1, \"pushed_at\": \"2024-03-05T10:00:00Z\"}");
        if (*row.cardUrl)
            testkit::WriteFile(base + "_card" + mirvel::PictureExtension(row.cardUrl),
                               SolidPng(46, 21, {230, 120, 20}));
        if (*row.heroUrl)
            testkit::WriteFile(base + "_hero" + mirvel::PictureExtension(row.heroUrl),
                               SolidPng(192, 62, {30, 90, 220}));
    }
    shoot("home-800x480-art", false, false);
    shoot("home-800x480-projects-card", false, true);
    shoot("home-800x480-side-tile", false, false);
    shoot("projects-800x480-data", true, false);
    // The cache is removed again so later tests do not start warm.
    fs::remove_all(mirvel::CacheDir(), ec);
}

} // namespace
