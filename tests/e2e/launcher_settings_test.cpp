// The launcher's own settings page in a real window: the Fullscreen switch,
// and the first game's blurred art behind the page.
#include "launcher/app/catalogue.h"
#include "launcher/online/art_cache.h"
#include "support/platform.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using testkit::LauncherRun;
using testkit::ReadFile;

namespace {

using testkit::WaitFor;

struct Rgb {
    int r, g, b;
};

std::string Show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The pixel at reference point (x, y) of a 1440 x 860 screenshot (scale 1.125).
Rgb Pixel(const testkit::Bmp& bmp, float x, float y) {
    const uint8_t* p = bmp.At((int)(x * 1.125f), (int)(y * 1.125f));
    return {p[0], p[1], p[2]};
}

// Puts a banner of one colour into the art cache as the game's hero picture.
void CacheHero(const LauncherRun& run, int game, Rgb c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 384 * 124; i++) {
        px.push_back((uint8_t)c.r);
        px.push_back((uint8_t)c.g);
        px.push_back((uint8_t)c.b);
    }
    std::string folder = run.DataDir() + "/cache/art/" + std::to_string(mirvel::Games()[game].artId);
    testkit::WriteFile(folder + "/hero.png", testkit::EncodePng(384, 124, 3, px));
}

testkit::Bmp Shoot(LauncherRun& run, const std::string& view, const std::string& review) {
    std::string shot = run.dir / "shot.bmp";
    // Enough frames for the art thread to read the cache and the page to show it.
    testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "90", "--view", view});
    EXPECT_EQ(r.exitCode, 0) << view << ": " << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    EXPECT_TRUE(bmp.ok) << view << ": " << bmp.error;
    if (bmp.ok) testkit::BmpToPng(shot, testkit::ReviewPath(review));
    return bmp;
}

// Points right of the rows, clear of the help panel and the hint bar (units).
const float kProbes[][2] = {{1010, 330}, {1120, 470}, {1240, 620}, {1060, 80}};

TEST(LauncherSettings, FirstGamesBlurredArtBehindThePage) {
    LauncherRun run;
    // Each game's banner its own colour: the page must take the first game's.
    const Rgb heroes[3] = {{200, 30, 160}, {30, 200, 40}, {30, 60, 220}};
    for (int g = 0; g < 3; g++) CacheHero(run, g, heroes[g]);
    testkit::Bmp page = Shoot(run, "settings", "launcher-settings-art.png");
    testkit::Bmp game = Shoot(run, "game:0:About", "launcher-settings-art-game-0.png");
    ASSERT_TRUE(page.ok && game.ok);
    ASSERT_EQ(page.width, 1440);
    ASSERT_EQ(page.height, 860);
    for (const auto& p : kProbes) {
        Rgb got = Pixel(page, p[0], p[1]);
        Rgb want = Pixel(game, p[0], p[1]);
        std::string at = "at (" + std::to_string((int)p[0]) + ", " + std::to_string((int)p[1]) + ")";
        // The same blurred, darkened picture as behind the first game's settings page...
        EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 6)
            << at << " " << Show(got) << " want " << Show(want);
        // ...and it is that game's colour, not another's nor the plain page.
        EXPECT_GT(got.r, got.g + 20) << at << " " << Show(got);
        EXPECT_GT(got.b, got.g + 20) << at << " " << Show(got);
    }

    // Without art the page draws on its plain dark background.
    LauncherRun bare;
    testkit::Bmp plain = Shoot(bare, "settings", "launcher-settings-no-art.png");
    ASSERT_TRUE(plain.ok);
    for (const auto& p : kProbes) {
        Rgb got = Pixel(plain, p[0], p[1]);
        std::string at = "at (" + std::to_string((int)p[0]) + ", " + std::to_string((int)p[1]) + ")";
        EXPECT_LE(got.r + got.g + got.b, 3 * 12) << at << " " << Show(got);
        EXPECT_LE(std::abs(got.r - got.g) + std::abs(got.b - got.g), 4) << at << " " << Show(got);
    }
    // The page itself is there: the first section's pill is lit.
    Rgb pill = Pixel(plain, 56, 120);
    EXPECT_GT(pill.r + pill.g + pill.b, 3 * 200) << Show(pill);
}

TEST(LauncherSettings, FullscreenSwitchLeavesFullscreenAtOnceAndF11KeepsTheSetting) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    std::string settings = run.DataDir() + "/mirvel.txt";
    pid_t pid = run.Start({"--view", "settings", "--offline"}, display);
    ASSERT_GT(pid, 0);
    bool full = WaitFor([&] { return testkit::LauncherWindowSize() == "1920x1080"; }, testkit::kEventWaitSeconds);

    // Into General's rows, down to "Fullscreen" and switch it off.
    testkit::Xdotool("search --name 'The Mirvel Collection' windowfocus --sync");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testkit::Xdotool("key --delay 150 Return Down Down Down Return");
    bool off = full && WaitFor([&] { return ReadFile(settings).find("fullscreen = off") != std::string::npos; },
                               testkit::kEventWaitSeconds);
    bool windowed =
        off && WaitFor([&] { return testkit::LauncherWindowSize() == "1440x860"; }, testkit::kEventWaitSeconds);

    bool fullAgain = false;
    if (windowed) {
        testkit::Xdotool("search --name 'The Mirvel Collection' windowfocus --sync key F11");
        fullAgain = WaitFor([&] { return testkit::LauncherWindowSize() == "1920x1080"; }, testkit::kEventWaitSeconds);
    }
    std::string saved = ReadFile(settings);
    run.Wait(pid, true);
    ASSERT_TRUE(full) << "never full screen";
    ASSERT_TRUE(off) << saved;
    EXPECT_TRUE(windowed) << testkit::LauncherWindowSize();
    EXPECT_TRUE(fullAgain);
    EXPECT_NE(saved.find("fullscreen = off"), std::string::npos) << saved; // F11 leaves the setting
}

} // namespace
