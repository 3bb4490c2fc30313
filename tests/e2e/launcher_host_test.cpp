// The standalone launcher window end to end: its test host under Xvfb, with
// real keys and clicks (xdotool), a virtual controller and screenshots.
#include "support/platform.h"
#include "support/sha256.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

struct Rgb {
    int r, g, b;
};
// The host's default theme (navy and green), as bytes.
const Rgb kAccent = {139, 213, 80};
// The fill a refused PLAY button must show.
const Rgb kFrameBg = {23, 33, 63};

// Points the run at the host program, whose path is fixed at build time, instead of the launcher.
void HostRun(LauncherRun& run) { run.launcher = QEL_LAUNCHER_HOST_PATH; }

// Compares the first three bytes at px with c channel by channel; the default tolerance of 2
// allows slight blending, and 0 asks for the exact colour.
bool Near(const uint8_t* px, Rgb c, int tolerance = 2) {
    return std::abs(px[0] - c.r) <= tolerance && std::abs(px[1] - c.g) <= tolerance &&
           std::abs(px[2] - c.b) <= tolerance;
}

std::string Describe(const uint8_t* px) {
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

// Leaves a PNG beside the screenshots for people to look at.
void Review(const testkit::Bmp& bmp, const std::string& name) {
    WriteFile(testkit::ReviewPath(name + ".png"), testkit::EncodePng(bmp.width, bmp.height, 3, bmp.rgb));
}

// The value of a "key value" line of the host's report, or "" when missing.
std::string Report(const std::string& output, const std::string& key) {
    // Keeps the last line that starts with the key and a space, so a key reported every frame
    // gives its latest value and "item jump" cannot match a longer name; "result 1" with key
    // "result" gives "1".
    std::istringstream in(output);
    std::string line;
    std::string found;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) found = line.substr(key.size() + 1);
    return found;
}

using testkit::WaitFor;

// search --sync waits until a window with this title exists; later commands refer to the first one
// found as %1.
const char* kWindow = "search --sync --name 'QEL Launcher Host'";

// Clicks at window coordinates. Under Xvfb, SDL's global mouse position (which
// Dear ImGui's backend reads every frame while no button is down) stays where
// it was after xdotool moves the pointer, until a button event refreshes it:
// a press of button 8, which no control uses, does that before the real click.
void ClickAt(int x, int y) {
    // --window %1 makes x and y relative to the host window, so centres from its trace can be used
    // directly.
    testkit::XdotoolStatus(std::string(kWindow) + " mousemove --window %1 " + std::to_string(x) + " " +
                           std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testkit::XdotoolStatus("click 8");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testkit::XdotoolStatus("mousedown 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testkit::XdotoolStatus("mouseup 1");
}

// Acts, then waits up to `seconds` for done(); again (at most `attempts` times)
// when a loaded machine lost the input; then waits on for a slow one.
bool Retry(const std::function<void()>& act, const std::function<bool()>& done, int attempts = 4, double seconds = 5) {
    // Always acts at least once, even if done already holds; each attempt waits up to seconds, and
    // a last wait of kEventWaitSeconds runs without acting, after up to 4 x 5 = 20 seconds of
    // retries with the defaults.
    for (int i = 0; i < attempts; i++) {
        act();
        if (WaitFor(done, seconds)) return true;
    }
    return WaitFor(done, testkit::kEventWaitSeconds);
}

// windowfocus --sync waits until the host window has focus, so the keys go to it.
void Key(const std::string& keys) { testkit::XdotoolStatus(std::string(kWindow) + " windowfocus --sync key " + keys); }

// A running host and the output it has written so far.
struct LiveHost {
    LauncherRun& run;
    pid_t pid = -1;
    // Starts the host at once; pid stays at or below 0 when the start fails, which tests check.
    LiveHost(LauncherRun& r, const std::vector<std::string>& args) : run(r) { pid = run.Start(args); }
    // Rereads the host's output file on every call, so each check sees what has been written so
    // far.
    std::string Output() const { return ReadFile(run.dir / "launcher-output.txt"); }
    bool Has(const std::string& text, double seconds = testkit::kEventWaitSeconds) {
        return WaitFor([&] { return Output().find(text) != std::string::npos; }, seconds);
    }
    // The centre of a traced control, from its latest "item" line.
    bool Item(const std::string& name, int* x, int* y) {
        // Waits for an item line, then parses the latest rectangle as x0 y0 x1 y1 and truncates
        // its centre: "100 40 300 81" gives (200, 60).
        if (!Has("item " + name + " ")) return false;
        std::string rect = Report(Output(), "item " + name);
        float x0, y0, x1, y1;
        if (std::sscanf(rect.c_str(), "%f %f %f %f", &x0, &y0, &x1, &y1) != 4) return false;
        *x = (int)((x0 + x1) / 2);
        *y = (int)((y0 + y1) / 2);
        return true;
    }
    testkit::RunResult Finish() {
        // Waits for a result line, then asks Wait to end the process only when none arrived, so a
        // host that finished on its own is just collected.
        WaitFor([&] { return !Report(Output(), "result").empty(); }, testkit::kEventWaitSeconds);
        return run.Wait(pid, Report(Output(), "result").empty());
    }
};

bool HaveXdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

// ---- Screenshots ----------------------------------------------------------------

struct Size {
    int w, h;
    float headerHeight; // min(190, max(120, 0.2 h)) at scale 1
    float playLeft;     // the bar's right end less the three buttons
};

// The runs of one test share the deadline: a host that hangs costs the test one limit.
testkit::Bmp Shoot(const testkit::EventDeadline& deadline, const std::vector<std::string>& extra,
                   const std::string& name, const Size& size, const std::string& settings = "") {
    // Each shot starts a fresh run limited to what remains of the shared deadline. Settings, when
    // given, are written into the run's home before the start, the extra arguments follow the
    // defaults, and 12 frames are drawn before the screenshot, whose size must equal the window's.
    LauncherRun run;
    HostRun(run);
    run.timeoutSeconds = deadline.Left();
    std::string settingsPath = run.home + "/qel-host-settings.txt";
    if (!settings.empty()) WriteFile(settingsPath, settings);
    std::string shot = run.dir / "shot.bmp";
    std::vector<std::string> args = {
        "--size", std::to_string(size.w) + "x" + std::to_string(size.h), "--screenshot", shot, "--frames", "12"};
    args.insert(args.end(), extra.begin(), extra.end());
    testkit::RunResult r = run.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    EXPECT_TRUE(bmp.ok) << name << ": " << bmp.error << "\n" << r.output;
    EXPECT_EQ(bmp.width, size.w);
    EXPECT_EQ(bmp.height, size.h);
    if (bmp.ok) Review(bmp, "launcher_host_" + name);
    return bmp;
}

// Counts pixels exactly equal to the accent; a failed screenshot counts 0, so the callers' checks
// of more than 1000 fail with it.
int ExactAccentPixels(const testkit::Bmp& bmp) {
    int n = 0;
    if (bmp.ok)
        for (int y = 0; y < bmp.height; y++)
            for (int x = 0; x < bmp.width; x++) n += Near(bmp.At(x, y), kAccent, 0);
    return n;
}

// At 860 high, headerHeight is 0.2 x 860 = 172; at 480 high, 96 is raised to the 120 minimum.
// playLeft at 1440 wide is 1440 - 22 - 210 = 1208.
const Size kSizes[] = {{1440, 860, 172, 1440 - 22 - 210}, {800, 480, 120, 800 - 22 - 210}};

TEST(LauncherHost, EveryPageAtBothSizesWithTheSelectedItemAndPlayInAccent) {
    const char* pages[] = {"general", "controls", "progress", "advanced", "updates"};
    testkit::EventDeadline deadline;
    for (const Size& size : kSizes) {
        for (int p = 0; p < 5; p++) {
            std::string name = std::string(pages[p]) + "_" + std::to_string(size.w);
            testkit::Bmp bmp = Shoot(deadline, {"--page", std::to_string(p)}, name, size);
            if (!bmp.ok) continue;
            // The selected sidebar item: 46 high, 2 apart, 10 in from the sidebar's corner.
            float y0 = size.headerHeight + 0.6f * 22 + 10;
            int x = 22 + 10 + 6;
            int selected = (int)(y0 + 48 * p + 6);
            EXPECT_TRUE(Near(bmp.At(x, selected), kAccent)) << name << ": " << Describe(bmp.At(x, selected));
            // (p + 1) % 5 wraps the last page's neighbour to page 0.
            int other = (int)(y0 + 48 * ((p + 1) % 5) + 6);
            EXPECT_FALSE(Near(bmp.At(x, other), kAccent)) << name;
            // PLAY, ready: its fill left of the label.
            int cy = size.h - 39;
            EXPECT_TRUE(Near(bmp.At((int)size.playLeft + 20, cy), kAccent))
                << name << ": " << Describe(bmp.At((int)size.playLeft + 20, cy));
        }
    }
}

TEST(LauncherHost, ThemesColourTheSelectedItemAndPlay) {
    // Each theme's accent must appear at the same sidebar and PLAY points as in the test above;
    // navy-green uses the default accent.
    const struct {
        const char* name;
        Rgb accent;
    } themes[] = {{"blue-amber", {255, 201, 61}}, {"grey-red", {232, 77, 61}}, {"navy-green", kAccent}};
    const Size& size = kSizes[0];
    testkit::EventDeadline deadline;
    for (const auto& t : themes) {
        testkit::Bmp bmp = Shoot(deadline, {"--theme", t.name}, std::string("theme_") + t.name, size);
        if (!bmp.ok) continue;
        const uint8_t* item = bmp.At(22 + 10 + 6, (int)(size.headerHeight + 0.6f * 22 + 10 + 6));
        const uint8_t* play = bmp.At((int)size.playLeft + 20, size.h - 39);
        EXPECT_TRUE(Near(item, t.accent)) << t.name << ": " << Describe(item);
        EXPECT_TRUE(Near(play, t.accent)) << t.name << ": " << Describe(play);
    }
}

TEST(LauncherHost, RefusedPlayIsDrawnInFrameColour) {
    testkit::EventDeadline deadline;
    for (const Size& size : kSizes) {
        // ready = off in the host's settings refuses PLAY, which must then take the frame
        // background instead of the accent.
        testkit::Bmp bmp = Shoot(deadline, {}, "refused_" + std::to_string(size.w), size, "ready = off\n");
        if (!bmp.ok) continue;
        const uint8_t* px = bmp.At((int)size.playLeft + 20, size.h - 39);
        EXPECT_TRUE(Near(px, kFrameBg)) << Describe(px);
    }
}

TEST(LauncherHost, PromptConfirmModalAndArmedCaptureScreenshots) {
    testkit::EventDeadline deadline;
    for (const Size& size : kSizes) {
        std::string w = std::to_string(size.w);
        testkit::Bmp prompt = Shoot(deadline, {"--prompt"}, "prompt_" + w, size);
        // Only the accent button of a modal keeps the exact accent: the rest is dimmed.
        EXPECT_GT(ExactAccentPixels(prompt), 1000) << "no prompt";

        // Where the reset button and the jump key are, from a first run's trace.
        LauncherRun trace;
        // Two short runs on pages 3 and 1 report where the reset button and the jump key lie; the
        // one run object is reused with its time limit refreshed from the deadline.
        HostRun(trace);
        trace.timeoutSeconds = deadline.Left();
        std::string shot = trace.dir / "t.bmp";
        testkit::RunResult a = trace.Run(
            {"--size", w + "x" + std::to_string(size.h), "--page", "3", "--screenshot", shot, "--frames", "3"});
        std::string reset = Report(a.output, "item reset");
        trace.timeoutSeconds = deadline.Left();
        testkit::RunResult b = trace.Run(
            {"--size", w + "x" + std::to_string(size.h), "--page", "1", "--screenshot", shot, "--frames", "3"});
        std::string jump = Report(b.output, "item jump");
        float x0, y0, x1, y1;
        ASSERT_EQ(std::sscanf(reset.c_str(), "%f %f %f %f", &x0, &y0, &x1, &y1), 4) << a.output;
        // The reset rectangle's centre goes into --click as x,y@3; x0 to y1 are then overwritten
        // by the jump rectangle.
        std::string at = std::to_string((int)((x0 + x1) / 2)) + "," + std::to_string((int)((y0 + y1) / 2)) + "@3";
        testkit::Bmp confirm = Shoot(deadline, {"--page", "3", "--click", at}, "confirm_" + w, size);
        EXPECT_GT(ExactAccentPixels(confirm), 1000) << "no confirm modal";
        ASSERT_EQ(std::sscanf(jump.c_str(), "%f %f %f %f", &x0, &y0, &x1, &y1), 4) << b.output;
        at = std::to_string((int)((x0 + x1) / 2)) + "," + std::to_string((int)((y0 + y1) / 2)) + "@3";
        testkit::Bmp capture = Shoot(deadline, {"--page", "1", "--click", at}, "capture_" + w, size);
        // The waiting button is drawn in accent colours.
        if (capture.ok) {
            // Sampled 8 right of the jump key's left edge at its middle, where the lighter accent
            // (166, 232, 106) or the accent itself must show.
            EXPECT_TRUE(Near(capture.At((int)x0 + 8, (int)((y0 + y1) / 2)), {166, 232, 106}, 3) ||
                        Near(capture.At((int)x0 + 8, (int)((y0 + y1) / 2)), kAccent))
                << Describe(capture.At((int)x0 + 8, (int)((y0 + y1) / 2)));
        }
    }
}

// ---- Keys, clicks and the controller -----------------------------------------------

TEST(LauncherHost, EnterAsksThenTheSecondProceedingButtonPlays) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    LauncherRun run;
    HostRun(run);
    std::string shot = run.dir / "live.bmp";
    // SIGUSR1 makes this host save a screenshot to the --signal-shot path and report a shot line;
    // the player_name item line shows a frame was traced before keys are sent.
    LiveHost host(run, {"--signal-shot", shot});
    ASSERT_GT(host.pid, 0);
    ASSERT_TRUE(host.Has("item player_name"));
    // Under load the window may miss the first key: press again until asked.
    for (int attempt = 0; attempt < 6 && !host.Has("prompt-hook", 2); attempt++) Key("Return");
    ASSERT_TRUE(host.Has("prompt-hook"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Sent only after the hook was reported and half a second more, so the saved frame holds the
    // prompt.
    kill(host.pid, SIGUSR1);
    ASSERT_TRUE(host.Has("shot "));
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    Review(bmp, "launcher_host_prompt_live");
    // The accent button is the only exact accent on screen.
    int x0 = bmp.width, y0 = bmp.height, x1 = -1, y1 = -1;
    for (int y = 0; y < bmp.height; y++)
        for (int x = 0; x < bmp.width; x++)
            if (Near(bmp.At(x, y), kAccent, 0)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, 0) << "no accent button in the prompt";
    EXPECT_GT(x0, bmp.width / 2 - 20); // the second of two side by side
    Retry([&] { ClickAt((x0 + x1) / 2, (y0 + y1) / 2); }, [&] { return !Report(host.Output(), "result").empty(); });
    testkit::RunResult r = host.Finish();
    // Clicking that button must proceed with action with-mods and result 1 after exactly one call
    // of the prompt hook.
    EXPECT_EQ(Report(r.output, "action"), "with-mods") << r.output;
    EXPECT_EQ(Report(r.output, "result"), "1");
    EXPECT_EQ(Report(r.output, "prompt-hook-calls"), "1");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(LauncherHost, EscapeQuits) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    LauncherRun run;
    HostRun(run);
    LiveHost host(run, {});
    ASSERT_TRUE(host.Has("item player_name"));
    // Escape, pressed again every 2 seconds until a result line appears, must end the host with
    // result 2 without calling the prompt hook.
    for (int attempt = 0; attempt < 6 && Report(host.Output(), "result").empty(); attempt++) {
        Key("Escape");
        WaitFor([&] { return !Report(host.Output(), "result").empty(); }, 2);
    }
    testkit::RunResult r = host.Finish();
    EXPECT_EQ(Report(r.output, "result"), "2") << r.output;
    EXPECT_EQ(Report(r.output, "prompt-hook-calls"), "0");
}

TEST(LauncherHost, CapturedF5IsStoredAs116AndCtrlSWritesTheFile) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    LauncherRun run;
    HostRun(run);
    std::string settings = run.home + "/qel-host-settings.txt";
    WriteFile(settings, "# host settings\nvolume = 40\n");
    // On page 1 with a settings file holding a comment: clicking the jump key arms a capture, F5
    // is stored as 116, and Ctrl+S must write it while keeping the comment, so leaving reports
    // unsaved 0.
    LiveHost host(run, {"--page", "1"});
    int x = 0, y = 0;
    ASSERT_TRUE(host.Item("jump", &x, &y));
    auto count = [&](const std::string& text) {
        std::string out = host.Output();
        int n = 0;
        // Counts matches, moving one character past each, so Retry's checks of exactly one fail on
        // a doubled capture.
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
        return n;
    };
    ASSERT_TRUE(Retry([&] { ClickAt(x, y); }, [&] { return count("capture Jump") == 1; })) << host.Output();
    ASSERT_TRUE(Retry([&] { Key("F5"); }, [&] { return count("capture -") == 1; })) << host.Output();
    ASSERT_TRUE(Retry([&] { Key("ctrl+s"); }, [&] { return count("after-save") >= 1; })) << host.Output();
    EXPECT_NE(ReadFile(settings).find("key_jump = 116"), std::string::npos) << ReadFile(settings);
    EXPECT_NE(ReadFile(settings).find("# host settings"), std::string::npos);
    Retry([&] { Key("Escape"); }, [&] { return !Report(host.Output(), "result").empty(); });
    testkit::RunResult r = host.Finish();
    EXPECT_EQ(Report(r.output, "result"), "2") << r.output;
    EXPECT_EQ(Report(r.output, "unsaved"), "0");
}

TEST(LauncherHost, FolderRowOpensItsExactPath) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    LauncherRun run;
    HostRun(run);
    // A name with an apostrophe, $HOME, a semicolon and backquotes: xdg-open must get it as one
    // argument, unchanged.
    std::string folder = run.home + "/Game Files/it's $HOME; `x`";
    fs::create_directories(folder);
    LiveHost host(run, {"--page", "3", "--folder", folder});
    int x = 0, y = 0;
    ASSERT_TRUE(host.Item("folder", &x, &y));
    EXPECT_TRUE(Retry([&] { ClickAt(x, y); }, [&] { return !run.Calls("xdg-open").empty(); }));
    auto calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{folder});
    Retry([&] { Key("Escape"); }, [&] { return !Report(host.Output(), "result").empty(); });
    host.Finish();
}

TEST(LauncherHost, ControllerShouldersStartAndB) {
    LauncherRun run;
    HostRun(run);
    // From page 0, r1 twice reaches page 2 and b ends with result 2; in the second run, with
    // ask_before_play off, l1 from page 0 lands on page 4, wrapping across the five pages, and
    // start plays with result 1.
    testkit::RunResult r = run.Run({"--pad", "r1,r1,b"});
    EXPECT_EQ(Report(r.output, "page"), "2") << r.output;
    EXPECT_EQ(Report(r.output, "result"), "2");

    LauncherRun second;
    HostRun(second);
    WriteFile(second.home + "/qel-host-settings.txt", "ask_before_play = off\n");
    r = second.Run({"--pad", "l1,start"});
    EXPECT_EQ(Report(r.output, "page"), "4") << r.output;
    EXPECT_EQ(Report(r.output, "result"), "1");
}

TEST(LauncherHost, AutoplayPlaysAtFrame30WithoutThePrompt) {
    LauncherRun run;
    HostRun(run);
    // The host plays by itself on frame 30, reported as frame 30, with the prompt hook never
    // called.
    run.env["QEL_LAUNCHER_AUTOPLAY"] = "30";
    testkit::RunResult r = run.Run({});
    EXPECT_EQ(Report(r.output, "result"), "1") << r.output;
    EXPECT_EQ(Report(r.output, "frame"), "30");
    EXPECT_EQ(Report(r.output, "prompt-hook-calls"), "0");
}

TEST(LauncherHost, UnwritableSettingsOnPlayOnlyWarnAndStillPlay) {
    LauncherRun run;
    HostRun(run);
    // The settings file's temporary name is a folder: the save cannot finish.
    std::string settings = run.home + "/qel-host-settings.txt";
    WriteFile(settings, "ask_before_play = off\nvolume = 40\n");
    run.env["QEL_LAUNCHER_AUTOPLAY"] = "5";
    fs::create_directories(settings + ".tmp");
    testkit::RunResult r = run.Run({});
    // The failed save must not stop play, must leave the settings file as it was and must be
    // reported with this warning.
    EXPECT_EQ(Report(r.output, "result"), "1") << r.output;
    EXPECT_NE(r.output.find("[qel-launcher] could not save the settings"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(settings), "ask_before_play = off\nvolume = 40\n");
}

// ---- Update, end to end ----------------------------------------------------------------

std::string ListLine(const std::string& path, const std::string& bytes) {
    // One list line: the SHA-256 of the bytes, their length and the path, space-separated.
    return qel::Sha256OfBytes(bytes.data(), bytes.size()) + " " + std::to_string(bytes.size()) + " " + path + "\n";
}

// A zip of (name, bytes, executable) members, written by Debian's python3.
bool MakeZip(const std::string& path, const std::vector<std::tuple<std::string, std::string, bool>>& members) {
    // Writes each member from hex, so any bytes survive the script's text, and sets the Unix mode
    // in the top 16 bits of external_attr as a regular file, 0755 or 0644. The script reaches
    // python3 on stdin with the shell-quoted zip path as argument; true only when python3 exits
    // with 0. Names go between single quotes unescaped, so none may contain one.
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const auto& [name, bytes, executable] : members) {
        std::string hex;
        for (unsigned char c : bytes) {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", c);
            hex += two;
        }
        script += "i = zipfile.ZipInfo('" + name + "')\n";
        script += std::string("i.external_attr = ") + (executable ? "0o100755" : "0o100644") + " << 16\n";
        script += "z.writestr(i, bytes.fromhex('" + hex + "'))\n";
    }
    script += "z.close()\n";
    FILE* pipe = popen(("/usr/bin/python3 - " + qel::ShellQuote(path)).c_str(), "w");
    if (!pipe) return false;
    fwrite(script.data(), 1, script.size(), pipe);
    return pclose(pipe) == 0;
}

// Every file below a folder whose name ends in ".new" or ".old".
std::vector<std::string> Leftovers(const std::string& folder) {
    // Lists any entry, file or folder, whose own name is longer than four characters and ends in
    // .new or .old; errors go to ec instead of throwing.
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 4 && (name.ends_with(".new") || name.ends_with(".old"))) found.push_back(it->path());
    }
    return found;
}

// An installed copy of the host at 1.0.0 is offered 1.1.0 by the loopback server, whose zip holds
// a recorder script as the new program; after install and restart the folder must hold the
// release's files and the recorder must receive the host's own arguments.
TEST(LauncherHost, UpdateChecksShowsTheReleaseInstallsAndRestartsTheNewProgram) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    if (access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "unzip is not installed";
    LauncherRun run;
    testkit::HttpServer server;

    // The installed game: this host as its program, with its file list.
    std::string install = run.dir / "install";
    fs::create_directories(install);
    std::string program = install + "/qel_launcher_host";
    fs::copy_file(QEL_LAUNCHER_HOST_PATH, program);
    chmod(program.c_str(), 0755);
    std::string hostBytes = ReadFile(program);
    WriteFile(install + "/update-files.txt", "version 1.0.0\n" + ListLine("qel_launcher_host", hostBytes));
    WriteFile(install + "/data.txt", "old data");
    run.launcher = program;

    // Version 1.1.0: a recorder script as the program, new data, its list.
    std::string restarted = run.dir / "restarted.txt";
    // The recorder prints each argument it gets on its own line into restarted.txt.
    std::string recorder = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + qel::ShellQuote(restarted) + "\n";
    std::string list = "version 1.1.0\n" + ListLine("qel_launcher_host", recorder) + ListLine("data.txt", "new data");
    std::string zipPath = run.dir / "release.zip";
    ASSERT_TRUE(MakeZip(zipPath, {{"TestGame/qel_launcher_host", recorder, true},
                                  {"TestGame/data.txt", "new data", false},
                                  {"TestGame/update-files.txt", list, false}}));
    std::string zip = ReadFile(zipPath);
    const std::string asset = "TestGame-1.1.0-linux-x86_64.zip";
    server.Route("/download/asset", testkit::HttpServer::Text(zip, 200, "application/zip"));
    server.Route("/download/sums",
                 testkit::HttpServer::Text(qel::Sha256OfBytes(zip.data(), zip.size()) + "  " + asset + "\n"));
    std::string page = server.Url("/releases/1.1.0");
    server.Route("/repos/Korvanta/test-game/releases?per_page=20",
                 testkit::HttpServer::Json("[{\"tag_name\": \"v1.1.0\", \"html_url\": \"" + page +
                                           "\", \"assets\": [{\"name\": \"" + asset +
                                           "\", \"size\": " + std::to_string(zip.size()) +
                                           ", \"browser_download_url\": \"" + server.Url("/download/asset") +
                                           "\"}, {\"name\": \"SHA256SUMS.txt\", \"browser_download_url\": \"" +
                                           server.Url("/download/sums") + "\"}]}]"));

    std::vector<std::string> args = {"--page",        "4",     "--api-root",     server.Url(""),
                                     "--install-dir", install, "--program-name", "qel_launcher_host",
                                     "--version",     "1.0.0"};
    LiveHost host(run, args);
    ASSERT_GT(host.pid, 0);
    int x = 0, y = 0;
    ASSERT_TRUE(host.Item("update-main", &x, &y)) << host.Output();
    // The first press must lead to an offer line for 1.1.0; Has with 0 seconds leaves the waiting
    // to Retry.
    ASSERT_TRUE(Retry([&] { ClickAt(x, y); }, [&] { return host.Has("offer 1.1.0", 0); })) // "Check for updates"
        << host.Output();
    ASSERT_TRUE(host.Has("item update-whatsnew"));
    ASSERT_TRUE(host.Item("update-whatsnew", &x, &y));
    // What's new must open the release's html_url through xdg-open, once.
    EXPECT_TRUE(Retry([&] { ClickAt(x, y); }, [&] { return !run.Calls("xdg-open").empty(); }));
    auto calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{page});

    ASSERT_TRUE(host.Item("update-main", &x, &y));
    ASSERT_TRUE(Retry([&] { ClickAt(x, y); }, [&] { return host.Has("installing", 0); })) // "Install version 1.1.0"
        << host.Output();
    // The install runs until the host reports restart-ready; the same button then restarts, and
    // the host ends with result 2.
    ASSERT_TRUE(host.Has("restart-ready")) << host.Output();
    ASSERT_TRUE(host.Item("update-main", &x, &y));
    Retry([&] { ClickAt(x, y); }, [&] { return !Report(host.Output(), "result").empty(); }); // "Restart now"
    testkit::RunResult r = host.Finish();
    EXPECT_EQ(Report(r.output, "result"), "2") << r.output;

    // Program, data and list must now be the release's, with no .new or .old entries left.
    EXPECT_EQ(ReadFile(program), recorder);
    EXPECT_EQ(ReadFile(install + "/data.txt"), "new data");
    EXPECT_EQ(ReadFile(install + "/update-files.txt"), list);
    EXPECT_TRUE(Leftovers(install).empty()) << Leftovers(install)[0];
    // The recorder runs after the host has exited, so its file is waited for; lines holds args one
    // per line, as the recorder prints them.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(restarted); }, testkit::kEventWaitSeconds));
    std::string lines;
    for (const std::string& a : args) lines += a + "\n";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(restarted) == lines; }, testkit::kEventWaitSeconds))
        << ReadFile(restarted);
}

} // namespace
