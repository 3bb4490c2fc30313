// The game page of the real launcher under Xvfb, opened with "--view hub:N".
#include "tests/harness/launcher_run.h"
#include "tests/harness/png.h"

#include <gtest/gtest.h>

using testkit::LauncherRun;
using testkit::WriteFile;

namespace {

// Screenshot pixels: 1440 x 860, so one reference unit is 1.125 pixels.
constexpr float kScale = 1.125f;

int Brightness(const testkit::Bmp& bmp, float x, float y) {
    const uint8_t* p = bmp.At((int)(x * kScale), (int)(y * kScale));
    return (p[0] + p[1] + p[2]) / 3;
}

testkit::Bmp Shoot(LauncherRun& run, const std::vector<std::string>& extra, const std::string& review) {
    std::string shot = run.dir / "shot.bmp";
    std::vector<std::string> args = {"--screenshot", shot, "--offline"};
    args.insert(args.end(), extra.begin(), extra.end());
    testkit::RunResult r = run.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    EXPECT_TRUE(bmp.ok) << bmp.error;
    if (bmp.ok) testkit::BmpToPng(shot, testkit::ReviewPath(review));
    return bmp;
}

// Game 0 installed: a stand-in program beside a copy of the launcher and the
// disc's "default.xex" in the game folder; two save backups and five
// achievements, two of them unlocked.
void InstallTambrel(LauncherRun& run) {
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "exit 0\n");
    std::string game = run.DataDir() + "/games/tambrel/game";
    WriteFile(game + "/default.xex", "XEX2");
    WriteFile(run.DataDir() + "/save-backups/tambrel/tambrel_2026-12-01_18-30-00.zip", "archive");
    WriteFile(run.DataDir() + "/save-backups/tambrel/tambrel_2026-12-15_09-05-00.zip", "archive");
    std::string defs;
    for (int i = 0; i < 5; i++) {
        std::vector<uint8_t> rgba;
        for (int p = 0; p < 32 * 32; p++) {
            rgba.push_back((uint8_t)(60 + 45 * i));
            rgba.push_back((uint8_t)(200 - 30 * i));
            rgba.push_back(160);
            rgba.push_back(255);
        }
        WriteFile(game + "/achievements/icons/" + std::to_string(i) + ".png", testkit::EncodePng(32, 32, 4, rgba));
        defs += "[[achievements]]\nid = " + std::to_string(i + 1) + "\nlabel = \"Feat " + std::to_string(i) +
                "\"\ngamerscore = 10\nicon_path = \"icons/" + std::to_string(i) + ".png\"\n";
    }
    WriteFile(game + "/achievements/achievements.toml", defs);
    WriteFile(run.dataHome + "/tambrel/achievements/5A5A0101.toml", "[unlocked.2]\n[unlocked.4]\n");
}

TEST(GamePage, NotInstalledGameOffersDownload) {
    LauncherRun run;
    testkit::Bmp bmp = Shoot(run, {"--view", "hub:1", "--frames", "30"}, "game-page-not-installed.png");
    ASSERT_TRUE(bmp.ok);
    EXPECT_EQ(bmp.width, 1440);
    // The white main button at (48, 168), 48 high; the page around it dark.
    EXPECT_GT(Brightness(bmp, 56, 192), 230);
    EXPECT_LT(Brightness(bmp, 700, 300), 40);
    EXPECT_LT(Brightness(bmp, 1100, 300), 14);
    // The cards' light fill, and the release notes card's darker one.
    EXPECT_GT(Brightness(bmp, 300, 764 - 100), Brightness(bmp, 700, 300));
}

TEST(GamePage, InstalledGameShowsItsSavesAndAchievements) {
    LauncherRun run;
    InstallTambrel(run);
    testkit::Bmp bmp = Shoot(run, {"--view", "hub:0", "--frames", "30"}, "game-page-installed.png");
    ASSERT_TRUE(bmp.ok);
    EXPECT_GT(Brightness(bmp, 56, 192), 230);
    // The first two icons are the unlocked ones, drawn untinted: (105, 170, 160) and (195, 110, 160).
    const float iconY = 764.0f - 268.0f + 84.0f + 22.0f;
    const uint8_t* first = bmp.At((int)((48 + 18 + 22) * kScale), (int)(iconY * kScale));
    EXPECT_NEAR(first[0], 105, 12);
    EXPECT_NEAR(first[1], 170, 12);
    const uint8_t* second = bmp.At((int)((48 + 18 + 52 + 22) * kScale), (int)(iconY * kScale));
    EXPECT_NEAR(second[0], 195, 12);
    EXPECT_NEAR(second[1], 110, 12);
    // The third (locked) one is tinted dark.
    EXPECT_LT(Brightness(bmp, 48 + 18 + 104 + 22, iconY), 90);
}

TEST(GamePage, FocusedCardAndTheReleaseNotesLink) {
    LauncherRun run;
    // Down to the cards, right to the release notes card, then Accept.
    testkit::Bmp bmp = Shoot(run, {"--view", "hub:2", "--press", "down,right,a", "--frames", "40"},
                             "game-page-release-notes-focused.png");
    ASSERT_TRUE(bmp.ok);
    std::vector<std::vector<std::string>> calls;
    testkit::WaitFor([&] { return !(calls = run.Calls("xdg-open")).empty(); }, testkit::kEventWaitSeconds);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{"https://github.com/Korvanta/mirvel-collection/releases"});
}

TEST(GamePage, MenuOnAnyItemStartsTheMainButton) {
    LauncherRun run;
    // The program is there but the disc is not: the main button opens the install page.
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/vindral", "exit 0\n");
    testkit::Bmp bmp =
        Shoot(run, {"--view", "hub:2", "--press", "down,start", "--frames", "40"}, "game-page-menu-opens-install.png");
    ASSERT_TRUE(bmp.ok);
    // The install page's supported-disc panel (a light fill from x 752, y 96) where the game page is bare.
    EXPECT_GT(Brightness(bmp, 1100, 300), 18);
}

} // namespace
