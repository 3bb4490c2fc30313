// The real launcher under Xvfb: screenshot mode, window modes, pacing, and
// start-up with damaged files around it.
#include "tests/harness/launcher_run.h"

#include "support/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

TEST(LauncherStart, ScreenshotModeWritesTheWindowAsBmp) {
    LauncherRun run;
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    EXPECT_EQ(bmp.width, 1440);
    EXPECT_EQ(bmp.height, 860);
    EXPECT_TRUE(fs::is_directory(run.DataDir() + "/games"));
    testkit::BmpToPng(shot, testkit::ReviewPath("start-home.png"));
    // Screenshot mode never opens the file chooser or anything else.
    EXPECT_TRUE(run.Calls("zenity").empty());
    EXPECT_TRUE(run.Calls("xdg-open").empty());
}

TEST(LauncherStart, UnwritableScreenshotPathEndsQuietly) {
    LauncherRun run;
    testkit::RunResult r = run.Run({"--screenshot", run.dir / "no/such/folder/shot.bmp", "--frames", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(LauncherStart, DamagedSettingsFileNeitherStopsNorIsLost) {
    std::string huge(12 << 20, 'k');
    for (size_t i = 0; i < huge.size(); i += 97) huge[i] = '\n';
    const struct {
        const char* name;
        std::string bytes;
        bool folder;
    } cases[] = {
        {"missing", "", false},
        {"empty", "", false},
        {"binary", std::string("\x00\xff\xfe=\x01\n\x7f==\n", 10), false},
        {"enormous", huge, false},
        {"a folder", "", true},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        LauncherRun run;
        run.timeoutSeconds = deadline.Left();
        std::string path = run.DataDir() + "/mirvel.txt";
        if (c.folder)
            fs::create_directories(path);
        else if (std::string(c.name) != "missing")
            WriteFile(path, c.bytes);
        std::string shot = run.dir / "shot.bmp";
        testkit::RunResult r = run.Run({"--screenshot", shot, "--frames", "2"});
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
        EXPECT_TRUE(testkit::ReadBmp(shot).ok) << c.name;
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(path));
        } else if (std::string(c.name) != "missing") {
            EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
        }
    }
}

TEST(LauncherStart, UnwritableDataFolderStillStarts) {
    LauncherRun run;
    WriteFile(run.dir / "plain-file", "x");
    run.env["XDG_DATA_HOME"] = run.dir / "plain-file/share"; // a path under a regular file
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--screenshot", shot, "--frames", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testkit::ReadBmp(shot).ok);
}

TEST(LauncherStart, BrokenFontsBesideTheProgramFallBack) {
    LauncherRun run;
    std::string app = run.UseLauncherCopy();
    fs::create_directories(app + "/../share/fonts/NotoSans-Regular.ttf"); // a folder named like the font
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--screenshot", shot, "--frames", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testkit::ReadBmp(shot).ok);

    fs::remove(app + "/../share/fonts/NotoSans-Regular.ttf");
    WriteFile(app + "/../share/fonts/NotoSans-Regular.ttf",
              std::string("\x00\x01\x00\x00", 4) + std::string(5000, 'z'));
    WriteFile(app + "/../share/fonts/NotoSans-Bold.ttf", "tiny");
    r = run.Run({"--screenshot", shot, "--frames", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Window geometry as xdotool sees it, or empty.
std::string Geometry(const std::string& display) {
    bool ok = false;
    std::string cmd = "DISPLAY=" + qel::ShellQuote(display) +
                      " xdotool search --sync --name 'The Mirvel Collection' getwindowgeometry --shell 2>/dev/null"
                      " | grep -E '^(WIDTH|HEIGHT)=' | tr '\\n' ' '";
    return qel::RunForLine("timeout 10 sh -c " + qel::ShellQuote(cmd), &ok);
}

TEST(LauncherStart, WindowModesFollowTheFullscreenSetting) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    const struct {
        const char* settings;
        const char* geometry;
    } cases[] = {{"fullscreen = off\n", "WIDTH=1440 HEIGHT=860 "}, {"", "WIDTH=1920 HEIGHT=1080 "}};
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        LauncherRun run;
        if (*c.settings) WriteFile(run.DataDir() + "/mirvel.txt", c.settings);
        pid_t pid = run.Start({"--offline"}, display);
        ASSERT_GT(pid, 0);
        std::string geometry;
        testkit::WaitFor([&] { return (geometry = Geometry(display)) == c.geometry; }, deadline.Left(), 100);
        run.Wait(pid, true);
        EXPECT_EQ(geometry, c.geometry) << c.settings;
    }
}

TEST(LauncherStart, IdleLauncherPacesItselfWithoutVsync) {
    LauncherRun run;
    WriteFile(run.DataDir() + "/mirvel.txt", "fullscreen = off\n");
    // Frames are counted, not CPU time: software OpenGL makes a paced frame of a
    // full page cost most of a core on its own. A small screen keeps a frame
    // cheap, so that an unpaced loop goes well past 60 a second even on a busy
    // machine.
    const std::string counted = run.DataDir() + "/frames.txt";
    run.env["LD_PRELOAD"] = MIRVEL_FRAME_COUNTER_PATH;
    run.env["MIRVEL_FRAME_COUNT_FILE"] = counted;
    const std::string display = testkit::XvfbDisplay(320, 240);
    ASSERT_FALSE(display.empty());
    pid_t pid = run.Start({"--offline"}, display);
    ASSERT_GT(pid, 0);
    // Counted from the first frame shown: on a loaded machine the start alone
    // can take seconds.
    long first = 0;
    testkit::WaitFor([&] { return (first = std::atol(ReadFile(counted).c_str())) > 0; }, testkit::kEventWaitSeconds);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long last = std::atol(ReadFile(counted).c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    testkit::RunResult r = run.Wait(pid, true);
    ASSERT_GT(first, 0) << "no frame shown: " << r.output;
    long frames = last - first;
    // Xvfb reports 60 Hz; unpaced, the loop swaps as fast as it can draw.
    EXPECT_GT(frames, 0) << r.output;
    EXPECT_LT(frames, (long)(seconds * 60 * 1.5))
        << frames << " frames in " << seconds << " s, cpu " << r.cpuSeconds << " s";
}

TEST(LauncherStart, MissingDisplayFailsWithStatusOne) {
    const struct {
        const char* driver;
        const char* message;
    } cases[] = {{"no-such-driver", nullptr}, {"dummy", "OpenGL 3.3 is needed to show the launcher."}};
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        LauncherRun run;
        run.env["SDL_VIDEODRIVER"] = c.driver;
        // With a display, SDL's own X11 message box would wait for a click.
        run.env["DISPLAY"] = "";
        run.timeoutSeconds = deadline.Left();
        testkit::RunResult r = run.Run({"--offline"});
        EXPECT_EQ(r.exitCode, 1) << c.driver << ": " << r.output;
        if (c.message) {
            // SDL shows the message through zenity when the driver has no message box.
            bool found = false;
            for (const auto& call : run.Calls("zenity"))
                for (const std::string& a : call)
                    if (a.find(c.message) != std::string::npos) found = true;
            EXPECT_TRUE(found) << c.driver;
        }
    }
}

} // namespace

namespace {

// Scripted presses reach the page: Accept on the install page's first row
// asks the file chooser, and only after the press frames have come. The first
// press comes before frame 12 (counting from 0), and "--frames N" draws N
// frames: 12 frames end just before it, 13 take it.
TEST(LauncherStart, ScriptedPressesReachThePage) {
    const struct {
        const char* frames;
        size_t chooserCalls;
    } cases[] = {{"12", 0}, {"13", 1}};
    for (const auto& c : cases) {
        LauncherRun run;
        std::string shot = run.dir / "shot.bmp";
        testkit::RunResult r =
            run.Run({"--screenshot", shot, "--view", "install:1", "--press", "a", "--frames", c.frames});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto calls = run.Calls("zenity");
        ASSERT_EQ(calls.size(), c.chooserCalls) << c.frames;
        if (c.chooserCalls) {
            ASSERT_GE(calls[0].size(), 2u);
            EXPECT_EQ(calls[0][1], "--title=Choose your Ostravo' disc image");
        }
    }
}

} // namespace
