// The real launcher's frame loop under Xvfb, driven with xdotool: F11, the
// click drop after the window regains focus, closing the window and the
// minimized window (the last two with openbox as the window manager).
#include "tests/harness/launcher_run.h"

#include "support/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WriteFile;

extern char** environ;

namespace {

const char* kFind = "search --sync --name 'The Mirvel Collection'";

int Xdotool(const std::string& display, const std::string& args) {
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) + " timeout 20 xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool operator==(const Geometry& o) const { return width == o.width && height == o.height; }
};

Geometry WindowGeometry(const std::string& display) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) + " xdotool " + kFind +
                      " getwindowgeometry --shell 2>/dev/null | tr '\\n' ' '";
    std::string line = qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd), &ok);
    Geometry g;
    std::sscanf(line.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
}

bool WaitFor(const std::function<bool()>& check, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool WaitForSize(const std::string& display, int width, int height, double seconds = 30) {
    return WaitFor(
        [&] {
            Geometry g = WindowGeometry(display);
            return g.width == width && g.height == height;
        },
        seconds);
}

bool HasXdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

TEST(MainLoop, F11TogglesTheWindowModeAndWritesNoSetting) {
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    const std::string settings = "# mine\nfullscreen = off\n";
    WriteFile(run.DataDir() + "/mirvel.txt", settings);
    pid_t pid = run.Start({"--offline", "--view", "hub:0"}, display);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForSize(display, 1440, 860));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Xdotool(display, std::string(kFind) + " windowfocus --sync key F11");
    EXPECT_TRUE(WaitForSize(display, 1920, 1080, 20)) << "F11 did not make the window cover the screen";
    EXPECT_EQ(ReadFile(run.DataDir() + "/mirvel.txt"), settings);
    Xdotool(display, std::string(kFind) + " windowfocus --sync key F11");
    EXPECT_TRUE(WaitForSize(display, 1440, 860, 20)) << "F11 did not bring the window back";
    testkit::RunResult r = run.Wait(pid, true);
    EXPECT_EQ(ReadFile(run.DataDir() + "/mirvel.txt"), settings);
}

// The click that brings the window back must not act on the page; a click
// after 0.25 s does. The release-notes card of the game page opens a web
// page, which the stand-in xdg-open records.
TEST(MainLoop, ClickRightAfterTheWindowRegainsFocusIsDropped) {
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    WriteFile(run.DataDir() + "/mirvel.txt", "fullscreen = off\n");
    Xdotool(display, "mousemove 2 2");
    pid_t pid = run.Start({"--offline", "--view", "hub:1"}, display);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForSize(display, 1440, 860));
    Geometry g = WindowGeometry(display);
    // The middle card, in the page's reference units times the frame's scale.
    const float s = std::min(g.width / 1280.0f, g.height / 720.0f);
    const float unit = (g.width / s - 124.0f) / 3.1f;
    const int cx = g.x + (int)((48.0f + 1.1f * unit + 14.0f + 0.5f * unit) * s);
    const int cy = g.y + g.height - (int)(173.0f * s);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the page has slid in

    // Focus goes elsewhere (the root window), then comes back with the click.
    bool ok = false;
    std::string root =
        qel::RunForLine("DISPLAY=" + qel::ShellQuote(display) + " xdotool search --maxdepth 0 '' 2>/dev/null", &ok);
    ASSERT_FALSE(root.empty());
    Xdotool(display, "mousemove 2 2 windowfocus " + root);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Xdotool(display, std::string(kFind) + " windowfocus mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
                         " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(run.Calls("xdg-open").empty()) << "the click that came with the focus acted";

    Xdotool(display, "click 1");
    EXPECT_TRUE(WaitFor([&] { return !run.Calls("xdg-open").empty(); }, 20)) << "a later click did nothing";
    run.Wait(pid, true);
    auto calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{"https://github.com/Korvanta/mirvel-collection/releases"});
}

} // namespace
