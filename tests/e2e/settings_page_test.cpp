// Screenshots of every section of a game's settings page, opened through "--view".
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using testkit::LauncherRun;

namespace {

// Brightness of the pixel at reference point (x, y) of a 1440 x 860 window (scale 1.125).
int Brightness(const testkit::Bmp& bmp, float x, float y) {
    const uint8_t* p = bmp.At((int)(x * 1.125f), (int)(y * 1.125f));
    return p[0] + p[1] + p[2];
}

std::string FileName(const std::string& section) {
    std::string out;
    for (char c : section) out += std::isalnum((unsigned char)c) ? (char)std::tolower((unsigned char)c) : '-';
    return out;
}

TEST(SettingsPageShots, EverySectionOfAGame) {
    const struct {
        int game;
        const char* section;
        int index;
        bool rows; // has a selectable row (the games are not installed here)
    } cases[] = {
        {0, "Display", 0, true},
        {0, "Graphics", 1, true},
        {0, "Controller", 2, true},
        {0, "Keyboard and mouse", 3, true},
        {1, "Keyboard and mouse", 3, true},
        {0, "Audio", 4, true},
        {0, "Achievements", 5, false},
        {0, "Saves and install", 6, true},
        {0, "Updates", 7, true},
        {2, "About", 8, true},
    };
    for (const auto& c : cases) {
        LauncherRun run;
        // A settings file with a hand-written size and a backup to list.
        testkit::WriteFile(run.dataHome + "/tambrel/tambrel.toml", "window_width = 1280\nwindow_height = 800\n");
        testkit::WriteFile(run.DataDir() + "/save-backups/tambrel/tambrel_2026-01-02_03-04-05.zip", "zip");
        std::string shot = run.dir / "shot.bmp";
        std::string view = "game:" + std::to_string(c.game) + ":" + c.section;
        testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "30", "--view", view});
        ASSERT_EQ(r.exitCode, 0) << view << ": " << r.output;
        testkit::Bmp bmp = testkit::ReadBmp(shot);
        ASSERT_TRUE(bmp.ok) << view << ": " << bmp.error;
        ASSERT_EQ(bmp.width, 1440);
        ASSERT_EQ(bmp.height, 860);
        testkit::BmpToPng(
            shot, testkit::ReviewPath("settings-" + std::to_string(c.game) + "-" + FileName(c.section) + ".png"));
        // The named section is selected (its pill lit) with the focus in its rows
        // (the pill is not white); the other pills are not lit.
        for (int i = 0; i < 9; i++) {
            int b = Brightness(bmp, 56.0f, 120.0f + 54.0f * i);
            if (i == c.index) {
                EXPECT_GT(b, 3 * 40) << view;
                EXPECT_LT(b, 3 * 200) << view;
            } else {
                EXPECT_LT(b, 3 * 30) << view << " pill " << i;
            }
        }
        // The rows' highlight: the white outline of the first selectable row
        // lies in the list's column, left of the help panel.
        bool outline = false;
        for (int y = 146; y < 650 && !outline; y++) outline = Brightness(bmp, 372.5f, (float)y) > 3 * 200;
        EXPECT_EQ(outline, c.rows) << view;
    }
}

} // namespace
