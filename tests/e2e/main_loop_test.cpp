// The real launcher's frame loop under Xvfb, driven with xdotool: F11, the
// click drop after the window regains focus, closing the window and the
// minimized window (the last two with openbox as the window manager, which
// bare Xvfb lacks).
#include "tests/harness/launcher_run.h"

#include "support/platform.h"
#include "tests/harness/disc_image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WriteFile;

extern char** environ;

namespace {

const char* kFind = "search --sync --name 'The Mirvel Collection'";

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

using testkit::WaitFor;

bool WaitForSize(const std::string& display, int width, int height) {
    return WaitFor(
        [&] {
            Geometry g = WindowGeometry(display);
            return g.width == width && g.height == height;
        },
        testkit::kEventWaitSeconds);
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
    testkit::XdotoolStatus(std::string(kFind) + " windowfocus --sync key F11");
    EXPECT_TRUE(WaitForSize(display, 1920, 1080)) << "F11 did not make the window cover the screen";
    EXPECT_EQ(ReadFile(run.DataDir() + "/mirvel.txt"), settings);
    testkit::XdotoolStatus(std::string(kFind) + " windowfocus --sync key F11");
    EXPECT_TRUE(WaitForSize(display, 1440, 860)) << "F11 did not bring the window back";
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
    testkit::XdotoolStatus("mousemove 2 2");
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
    testkit::XdotoolStatus("mousemove 2 2 windowfocus " + root);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testkit::XdotoolStatus(std::string(kFind) + " windowfocus mousemove " + std::to_string(cx) + " " +
                           std::to_string(cy) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(run.Calls("xdg-open").empty()) << "the click that came with the focus acted";

    testkit::XdotoolStatus("click 1");
    EXPECT_TRUE(WaitFor([&] { return !run.Calls("xdg-open").empty(); }, testkit::kEventWaitSeconds))
        << "a later click did nothing";
    run.Wait(pid, true);
    auto calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{"https://github.com/Korvanta/mirvel-collection/releases"});
}

// openbox on the display for one test; stopped again at the end.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) : display_(display) {
        if (access("/usr/bin/openbox", X_OK) != 0) return;
        std::string env = "DISPLAY=" + display;
        std::vector<char*> envp;
        for (char** e = environ; *e; e++)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
        envp.push_back(env.data());
        envp.push_back(nullptr);
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, "/usr/bin/openbox", &fa, nullptr, (char* const*)argv, envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ready_ =
            pid_ > 0 &&
            WaitFor(
                [&] {
                    bool ok = false;
                    std::string line = qel::RunForLine(
                        "DISPLAY=" + qel::ShellQuote(display_) + " xprop -root _NET_SUPPORTING_WM_CHECK 2>&1", &ok);
                    return line.find("window id") != std::string::npos;
                },
                testkit::kEventWaitSeconds);
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }

private:
    std::string display_;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// The launcher's window is iconified (as the window manager records it).
bool Minimized(const std::string& display) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) + " xdotool " + kFind +
                      " | head -n1 | xargs -I{} env DISPLAY=" + qel::ShellQuote(display) + " xprop -id {} WM_STATE";
    std::string out = qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd) + " 2>&1 | grep -c Iconic", &ok);
    return out == "1";
}

// Running, not only a zombie waiting for its parent.
bool Alive(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// A stand-in game that records its process id and runs until the file "go"
// appears beside it.
std::string WriteWaitingGame(LauncherRun& run) {
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "echo $$ > '" + (run.dir / "game.pid") + "'\nwhile [ ! -e '" +
                                                   (run.dir / "go") + "' ]; do sleep 0.05; done\n");
    return app;
}

pid_t GamePid(LauncherRun& run) {
    pid_t pid = 0;
    WaitFor([&] { return (pid = (pid_t)std::atol(ReadFile(run.dir / "game.pid").c_str())) > 0; },
            testkit::kEventWaitSeconds);
    return pid;
}

// While the game runs the launcher is minimized and draws nothing, but it
// still watches the game: the test-play run ends when the game does.
TEST(MainLoop, MinimizedLauncherStillEndsTheRunWithTheGame) {
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    WindowManager wm(display);
    if (!wm.ready()) GTEST_SKIP() << "openbox is not installed";
    LauncherRun run;
    WriteWaitingGame(run);
    pid_t pid = run.Start({"--test-play", "0"}, display);
    ASSERT_GT(pid, 0);
    pid_t game = GamePid(run);
    ASSERT_GT(game, 0);
    ASSERT_TRUE(WaitFor([&] { return Minimized(display); }, testkit::kEventWaitSeconds))
        << "the window did not minimize";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Minimized(display));
    WriteFile(run.dir / "go", "");
    // A bound, not a wait: minimized, the loop still looks at the game every 30 ms.
    run.timeoutSeconds = 20;
    auto t0 = std::chrono::steady_clock::now();
    testkit::RunResult r = run.Wait(pid);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 15.0);
}

// Closing the window ends the launcher with status 0; a running game stays.
TEST(MainLoop, ClosingTheWindowEndsTheLauncherAndLeavesTheGameRunning) {
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    WindowManager wm(display);
    if (!wm.ready()) GTEST_SKIP() << "openbox is not installed";
    LauncherRun run;
    WriteWaitingGame(run);
    pid_t pid = run.Start({"--test-play", "0"}, display);
    ASSERT_GT(pid, 0);
    pid_t game = GamePid(run);
    ASSERT_GT(game, 0);
    ASSERT_TRUE(WaitFor([&] { return Minimized(display); }, testkit::kEventWaitSeconds));
    // Back on screen, then closed the way the window manager closes windows.
    testkit::XdotoolStatus(std::string(kFind) + " windowactivate --sync", testkit::kEventWaitSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testkit::XdotoolStatus(std::string(kFind) + " windowfocus --sync key alt+F4");
    testkit::RunResult r = run.Wait(pid);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Alive(game)) << "the game ended with the launcher";
    WriteFile(run.dir / "go", "");
    WaitFor([&] { return !Alive(game); }, testkit::kEventWaitSeconds);
}

// Drops a file on a window as a file manager does (XDND version 5, one
// text/uri-list item): enter, position, and on the target's status the drop;
// then hands the selection over when asked. Returns an error text.
std::string DropFile(const std::string& display, unsigned long target, const std::string& uri) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return "cannot open the display";
    ::Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
               copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = d;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)source;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    send(enter, 5L << 24, (long)uriList, 0, 0);
    send(position, 0, (100L << 16) | 100L, CurrentTime, (long)copy);
    std::string error = "the window never finished the drop";
    bool dropped = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(testkit::kEventWaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            if (!(e.xclient.data.l[1] & 1)) {
                error = "the window refused the drop";
                break;
            }
            send(drop, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            std::string data = uri + "\r\n";
            XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace, (const unsigned char*)data.data(),
                            (int)data.size());
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.property = r.property;
            reply.xselection.time = r.time;
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            error.clear();
            break;
        }
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return error;
}

// A disc image dropped on the window while the install page shows is
// installed; its name holds a blank, so the link arrives percent-encoded.
TEST(MainLoop, DroppedDiscImageIsInstalledFromTheInstallPage) {
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    LauncherRun run;
    WriteFile(run.DataDir() + "/mirvel.txt", "fullscreen = off\n");
    std::string image = run.dir / "my disc.iso";
    testkit::DiscContents contents;
    contents.titleId = 0x5A5A0102u;
    contents.root = {testkit::File("readme.txt", "disc")};
    ASSERT_EQ(testkit::WriteDiscImage(image, contents), "");
    pid_t pid = run.Start({"--offline", "--view", "install:1"}, display);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForSize(display, 1440, 860));
    bool ok = false;
    std::string id = qel::RunForLine("DISPLAY=" + qel::ShellQuote(display) + " timeout 10 xdotool " + kFind, &ok);
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string uri = "file://" + run.dir.path() + "/my%20disc.iso";
    EXPECT_EQ(DropFile(display, std::strtoul(id.c_str(), nullptr, 10), uri), "");
    std::string xex = run.DataDir() + "/games/ostravo/game/default.xex";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(xex); }, testkit::kEventWaitSeconds))
        << "the dropped image was not installed";
    EXPECT_TRUE(fs::exists(run.DataDir() + "/games/ostravo/game/readme.txt"));
    run.Wait(pid, true);
}

// The window manager's record of the launcher's window: "Normal", "Iconic", or
// empty when there is no such window.
std::string WindowState(const std::string& display) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) + " xdotool " + kFind +
                      " | head -n1 | xargs -I{} env DISPLAY=" + qel::ShellQuote(display) + " xprop -id {} WM_STATE";
    std::string out = qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd) + " 2>&1 | grep 'window state'", &ok);
    size_t colon = out.find(": ");
    return colon == std::string::npos ? "" : out.substr(colon + 2);
}

// A game started from its page minimizes the launcher; when the game ends the
// launcher comes back to the front by itself and keeps running.
TEST(MainLoop, LauncherComesBackWhenThePlayedGameEnds) {
    if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    WindowManager wm(display);
    if (!wm.ready()) GTEST_SKIP() << "openbox is not installed";
    LauncherRun run;
    WriteWaitingGame(run);
    WriteFile(run.DataDir() + "/games/tambrel/game/default.xex", "xex");
    WriteFile(run.DataDir() + "/mirvel.txt", "fullscreen = off\nreturn_note_seen = on\n");
    pid_t pid = run.Start({"--offline", "--view", "hub:0"}, display);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForSize(display, 1440, 860));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the page has slid in
    testkit::XdotoolStatus(std::string(kFind) + " windowactivate --sync key Return", testkit::kEventWaitSeconds);
    pid_t game = GamePid(run);
    ASSERT_GT(game, 0) << "Play did not start the game";
    ASSERT_TRUE(WaitFor([&] { return WindowState(display) == "Iconic"; }, testkit::kEventWaitSeconds))
        << "the window did not minimize";
    WriteFile(run.dir / "go", "");
    EXPECT_TRUE(WaitFor([&] { return WindowState(display) == "Normal"; }, testkit::kEventWaitSeconds))
        << "the window stayed " << WindowState(display) << " after the game ended";
    bool ok = false;
    std::string active =
        qel::RunForLine("DISPLAY=" + qel::ShellQuote(display) + " timeout 10 xdotool getactivewindow", &ok);
    std::string window = qel::RunForLine("DISPLAY=" + qel::ShellQuote(display) + " timeout 10 xdotool " + kFind, &ok);
    EXPECT_EQ(active, window) << "the launcher is not the active window";
    EXPECT_TRUE(Alive(pid));
    run.Wait(pid, true);
}

} // namespace
