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

std::string Xdotool(const std::string& display, const std::string& args) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) + " xdotool " + args + " 2>/dev/null";
    return qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd), &ok);
}

// Window size as xdotool sees it, as "WIDTHxHEIGHT", or empty.
std::string Size(const std::string& display) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) +
                      " xdotool search --sync --name 'The Mirvel Collection' getwindowgeometry --shell 2>/dev/null"
                      " | grep -E '^(WIDTH|HEIGHT)=' | cut -d= -f2 | paste -sd x";
    return qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd), &ok);
}

bool WaitFor(const std::function<bool()>& check, int ms) {
    for (int i = 0; i < ms / 100; i++) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return check();
}

TEST(LauncherSettings, FullscreenSwitchLeavesFullscreenAtOnceAndF11KeepsTheSetting) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    std::string settings = run.DataDir() + "/mirvel.txt";
    pid_t pid = run.Start({"--view", "settings", "--offline"}, display);
    ASSERT_GT(pid, 0);
    bool full = WaitFor([&] { return Size(display) == "1920x1080"; }, 30000);

    // The "Fullscreen" row of General at scale 1.5: reference (640, 356).
    bool off = false;
    for (int attempt = 0; full && attempt < 5 && !off; attempt++) {
        Xdotool(display, "mousemove 960 534");
        std::this_thread::sleep_for(std::chrono::milliseconds(600)); // past the click drop of a focus change
        Xdotool(display, "click 1");
        off = WaitFor([&] { return ReadFile(settings).find("fullscreen = off") != std::string::npos; }, 3000);
    }
    bool windowed = off && WaitFor([&] { return Size(display) == "1440x860"; }, 10000);

    bool fullAgain = false;
    if (windowed) {
        Xdotool(display, "search --name 'The Mirvel Collection' windowfocus --sync key F11");
        fullAgain = WaitFor([&] { return Size(display) == "1920x1080"; }, 10000);
    }
    std::string saved = ReadFile(settings);
    run.Wait(pid, true);
    ASSERT_TRUE(full) << "never full screen";
    ASSERT_TRUE(off) << saved;
    EXPECT_TRUE(windowed) << Size(display);
    EXPECT_TRUE(fullAgain);
    EXPECT_NE(saved.find("fullscreen = off"), std::string::npos) << saved; // F11 leaves the setting
}

} // namespace
