// "--test-play" through the real launcher: the game's command line, working
// folder and environment, and the end of the run with the game.
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WaitFor;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(GameLaunch, TestPlayStartsTheGameWithItsCommandLineAndEndsWithIt) {
    LauncherRun run;
    std::string app = run.UseLauncherCopy();
    std::string record = run.dir / "game-record";
    // Records its arguments, folder and environment, then lives a little
    // longer so the test can see the launcher wait for it.
    LauncherRun::WriteScript(app + "/tambrel", "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                                                   ".args'\npwd > '" + record + ".pwd'\nenv > '" + record +
                                                   ".env'\nsleep 1\necho ended > '" + record + ".end'\n");
    run.env["MIRVEL_TEST_MARK"] = "passed through";
    auto t0 = std::chrono::steady_clock::now();
    testkit::RunResult r = run.Run({"--test-play", "0"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(record + ".end"), "ended\n"); // the run lasted as long as the game
    EXPECT_GE(seconds, 1.0);

    std::string data = run.DataDir();
    EXPECT_EQ(Lines(ReadFile(record + ".args")),
              (std::vector<std::string>{app + "/tambrel", "--game_data_root=" + data + "/games/tambrel/game",
                                        "--jv_from_launcher=true", "--user_data_root=" + data + "/test-userdata"}));
    EXPECT_EQ(ReadFile(record + ".pwd"), data + "/games/tambrel\n");
    std::vector<std::string> env = Lines(ReadFile(record + ".env"));
    auto has = [&](const std::string& line) { return std::find(env.begin(), env.end(), line) != env.end(); };
    EXPECT_TRUE(has("MIRVEL_TEST_MARK=passed through"));
    EXPECT_TRUE(has("HOME=" + run.home));
    EXPECT_TRUE(has("XDG_DATA_HOME=" + run.dataHome));
}

TEST(GameLaunch, MissingProgramEndsTheRunAtOnce) {
    const char* names[] = {nullptr, "not executable"};
    for (const char* which : names) {
        LauncherRun run;
        // The bound below is this run's limit too: a run past it fails anyway.
        run.timeoutSeconds = 20;
        std::string app = run.UseLauncherCopy();
        if (which) testkit::WriteFile(app + "/ostravo", "#!/bin/sh\nexit 0\n"); // mode 0644
        auto t0 = std::chrono::steady_clock::now();
        testkit::RunResult r = run.Run({"--test-play", "1"});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_LT(seconds, 20.0) << (which ? which : "missing");
        // The game's folder was still made for it.
        EXPECT_TRUE(fs::is_directory(run.DataDir() + "/games/ostravo"));
    }
}

// "Play, and don't show this again" on the "Coming back here" note starts the
// game and keeps the note away: the next start of the launcher plays at once.
TEST(GameLaunch, ComingBackNoteStaysAwayOnceDismissed) {
    LauncherRun run;
    std::string app = run.UseLauncherCopy();
    std::string record = run.dir / "game-starts";
    LauncherRun::WriteScript(app + "/tambrel", "echo started >> '" + record + "'\n");
    testkit::WriteFile(run.DataDir() + "/games/tambrel/game/default.xex", "xex");
    const struct {
        const char* presses; // on the game page, Play selected
        const char* starts;  // the game's record afterwards
    } runs[] = {
        {"a,right,a", "started\n"},  // the note, then its second button
        {"a", "started\nstarted\n"}, // no note: Play starts the game
    };
    testkit::EventDeadline deadline;
    for (const auto& r : runs) {
        std::string shot = run.dir / "shot.bmp";
        testkit::RunResult result =
            run.Run({"--view", "hub:0", "--screenshot", shot, "--frames", "60", "--press", r.presses});
        ASSERT_EQ(result.exitCode, 0) << r.presses << ": " << result.output;
        WaitFor([&] { return ReadFile(record) == r.starts; }, deadline.Left());
        EXPECT_EQ(ReadFile(record), r.starts) << r.presses;
    }
    EXPECT_NE(ReadFile(run.DataDir() + "/mirvel.txt").find("return_note_seen = on"), std::string::npos);
}

} // namespace
