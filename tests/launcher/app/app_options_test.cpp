/*
 * Checks how ParseCommandLine turns argv-style arrays into options, a screenshot path, a release
 * server and a list of button presses. Each test builds its arguments through Parse and compares
 * the resulting fields. Together the tests cover the defaults, repeated options, loose number
 * parsing, options with missing values, the test options that switch on offline mode, and button
 * names that become numeric codes.
 */
#include "launcher/app/app_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Adds the program name in front so that the parser finds the options from index 1, and passes an
// argc that leaves out the null end. For example, Parse({"--hover", "2"}) passes argc 3 with argv
// {"mirvel_launcher", "--hover", "2", nullptr}.
mirvel::CommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "mirvel_launcher");
    args.push_back(nullptr); // as a real argv ends
    return mirvel::ParseCommandLine((int)args.size() - 1, args.data());
}

TEST(CommandLine, DefaultsWithoutArguments) {
    mirvel::CommandLine cl = Parse({});
    EXPECT_EQ(cl.options.view, "home");
    EXPECT_EQ(cl.options.hover, -1);
    EXPECT_FALSE(cl.options.offline);
    EXPECT_EQ(cl.options.frames, 45);
    EXPECT_EQ(cl.options.testInstall, -1);
    EXPECT_EQ(cl.options.testPlay, -1);
    EXPECT_EQ(cl.options.testDownload, -1);
    EXPECT_TRUE(cl.screenshotPath.empty());
    EXPECT_FALSE(cl.releaseServerGiven);
}

TEST(CommandLine, OptionsAndValues) {
    // The second --view replaces the first, " 60x" still reads as 60, and --unknown does not
    // swallow the --release-server that follows it.
    mirvel::CommandLine cl = Parse({"--view", "hub:1", "--hover", "2", "--frames", " 60x", "--screenshot", "s.bmp",
                                    "--unknown", "--release-server", "http://127.0.0.1:9", "--view", "projects"});
    EXPECT_EQ(cl.options.view, "projects");
    EXPECT_EQ(cl.options.hover, 2);
    EXPECT_EQ(cl.options.frames, 60);
    EXPECT_EQ(cl.screenshotPath, "s.bmp");
    EXPECT_TRUE(cl.releaseServerGiven);
    EXPECT_EQ(cl.releaseServer, "http://127.0.0.1:9");
    EXPECT_FALSE(cl.options.offline);
}

// Each test option needs all of its values. --test-install with only a game leaves every field
// unset, and so does --test-play with no value. Any accepted test option, like --offline itself,
// turns offline on.
TEST(CommandLine, TestOptionsImplyOffline) {
    const struct {
        std::vector<const char*> args;
        int install, play, download;
        const char* path;
        bool offline;
    } cases[] = {
        {{"--test-install", "1"}, -1, -1, -1, "", false}, // needs both values: ignored entirely
        {{"--test-install", "1", "/d/x.iso"}, 1, -1, -1, "/d/x.iso", true},
        {{"--test-play", "2"}, -1, 2, -1, "", true},
        {{"--test-download", "0"}, -1, -1, 0, "", true},
        {{"--test-play"}, -1, -1, -1, "", false},
        {{"--offline"}, -1, -1, -1, "", true},
    };
    for (const auto& c : cases) {
        mirvel::CommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.options.testInstall, c.install);
        EXPECT_EQ(cl.options.testPlay, c.play);
        EXPECT_EQ(cl.options.testDownload, c.download);
        EXPECT_EQ(cl.options.testInstallPath, c.path);
        EXPECT_EQ(cl.options.offline, c.offline) << c.args[0];
    }
}

TEST(CommandLine, HoverEdgeCases) {
    // With no value the default of -1 stays, while a value that is not a number gives 0.
    EXPECT_EQ(Parse({"--hover"}).options.hover, -1);
    EXPECT_EQ(Parse({"--hover", "abc"}).options.hover, 0);
}

TEST(CommandLine, PressNamesAccumulate) {
    // Codes from both --press options go into one list in order. The empty item between the commas
    // and the unknown "zz" add nothing, and only one of the two spellings LB and lb adds a code,
    // so the second option gives eight codes from nine names.
    mirvel::CommandLine cl = Parse({"--press", "a,,b,zz,start", "--press", "up,LB,lb,rb,down,left,right,x,y"});
    std::vector<int> expected = {4, 5, 10, 0, 8, 9, 1, 2, 3, 6, 7};
    EXPECT_EQ(cl.presses, expected);
}

} // namespace
