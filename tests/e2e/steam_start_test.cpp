// The real launcher under Xvfb with damaged Steam files around it: the Steam
// check runs on its own thread at start-up and must neither stop nor hang it.
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(SteamStart, DamagedLoginUsersNeitherStopsNorHangs) {
    const std::string id = "\"76561197960265739\""; // account 11
    std::string big = "\"users\"\n{\n\t" + id + "\n\t{\n\t\t\"Pad\"\t\"" + std::string(1 << 20, 'x') + "\"\n\t}\n}\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"1 MB block", big},
        {"unclosed block", "\"users\"\n{\n\t" + id + "\n\t{\n" + std::string(200000, ' ') + "\"MostRecent\" \"1\"\n"},
        {"junk", std::string("\x00\xff{{\"\"}\x01", 8) + id + "{" + std::string(100000, '{')},
        {"30-digit stamp",
         "\"users\"\n{\n\t" + id + "\n\t{\n\t\t\"Timestamp\"\t\"123456789012345678901234567890\"\n\t}\n}\n"},
    };
    std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    for (const auto& c : cases) {
        testkit::LauncherRun run;
        std::string steam = run.home + "/.local/share/Steam";
        std::error_code ec;
        fs::create_directories(steam + "/userdata/11/config", ec);
        testkit::WriteFile(steam + "/config/loginusers.vdf", c.bytes);
        testkit::WriteFile(steam + "/userdata/11/config/shortcuts.vdf", std::string(1, '\0') + "shortcuts");
        testkit::RunResult r = run.Run({"--screenshot", run.dir / "shot.bmp", "--offline", "--frames", "30"}, display);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(testkit::ReadFile(steam + "/config/loginusers.vdf"), c.bytes) << c.name;
        EXPECT_TRUE(run.Calls("xdg-open").empty()) << c.name;
    }
}

} // namespace
