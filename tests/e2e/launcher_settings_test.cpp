// The launcher's own settings page in a real window: the Fullscreen switch.
#include "support/platform.h"
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using testkit::LauncherRun;
using testkit::ReadFile;

namespace {

using testkit::WaitFor;

TEST(LauncherSettings, FullscreenSwitchLeavesFullscreenAtOnceAndF11KeepsTheSetting) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    std::string settings = run.DataDir() + "/mirvel.txt";
    pid_t pid = run.Start({"--view", "settings", "--offline"}, display);
    ASSERT_GT(pid, 0);
    bool full = WaitFor([&] { return testkit::LauncherWindowSize() == "1920x1080"; }, 30.0);

    // Into General's rows, down to "Fullscreen" and switch it off.
    testkit::Xdotool("search --name 'The Mirvel Collection' windowfocus --sync");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testkit::Xdotool("key --delay 150 Return Down Down Down Return");
    bool off = full && WaitFor([&] { return ReadFile(settings).find("fullscreen = off") != std::string::npos; }, 5.0);
    bool windowed = off && WaitFor([&] { return testkit::LauncherWindowSize() == "1440x860"; }, 10.0);

    bool fullAgain = false;
    if (windowed) {
        testkit::Xdotool("search --name 'The Mirvel Collection' windowfocus --sync key F11");
        fullAgain = WaitFor([&] { return testkit::LauncherWindowSize() == "1920x1080"; }, 10.0);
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
