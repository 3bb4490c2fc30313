// The install page in the real launcher: found images, an install under way,
// and the file chooser through stand-in zenity and kdialog.
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;

namespace {

void WriteImage(const std::string& path, uint32_t titleId) {
    fs::create_directories(fs::path(path).parent_path());
    testkit::DiscContents contents;
    contents.titleId = titleId;
    contents.root = {testkit::File("readme.txt", "disc"), testkit::PatternFile("data.bin", 1 << 20, 3)};
    ASSERT_EQ(testkit::WriteDiscImage(path, contents), "") << path;
}

// Counts pixels that differ from the page's plain background, as a check that
// the page drew something in a region (x0..x1, y0..y1 of the window).
int BrightPixels(const testkit::Bmp& bmp, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < bmp.height; y++)
        for (int x = x0; x < x1 && x < bmp.width; x++)
            if (bmp.At(x, y)[0] > 120 && bmp.At(x, y)[1] > 120 && bmp.At(x, y)[2] > 120) n++;
    return n;
}

TEST(InstallPage, ScreenshotWithTwoFoundImages) {
    LauncherRun run;
    WriteImage(run.home + "/Downloads/Tambrel (World).iso", 0x5A5A0101u);
    WriteImage(run.home + "/Desktop/backups/tambrel-copy.iso", 0x5A5A0101u);
    WriteImage(run.home + "/Downloads/ostravo.iso", 0x5A5A0102u); // another game's page lists it
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--view", "install:0", "--screenshot", shot, "--frames", "45", "--offline"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    testkit::BmpToPng(shot, testkit::ReviewPath("install-found.png"));
    EXPECT_GT(BrightPixels(bmp, 0, 0, bmp.width / 2, bmp.height), 500); // rows with text
    EXPECT_TRUE(run.Calls("zenity").empty());
}

// A 3 GiB disc of zeros that costs nothing on disk.
void WriteHugeImage(const std::string& path) { ASSERT_EQ(testkit::WriteHugeDisc(path, 0x5A5A0101u, 0xC0000000u), ""); }

TEST(InstallPage, ScreenshotDuringAnInstallAndQuittingCleansUp) {
    LauncherRun run;
    std::string huge = run.dir / "huge.iso";
    WriteHugeImage(huge);
    testkit::WriteFile(run.DataDir() + "/games/tambrel/game/old.txt", "old files");
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--test-install", "0", huge, "--screenshot", shot, "--frames", "40"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    testkit::BmpToPng(shot, testkit::ReviewPath("install-running.png"));
    // The run ended in the middle: the install was cancelled on the way out.
    EXPECT_FALSE(fs::exists(run.DataDir() + "/install-test.txt"));
    EXPECT_FALSE(fs::exists(run.DataDir() + "/games/tambrel/game.part"));
    EXPECT_EQ(ReadFile(run.DataDir() + "/games/tambrel/game/old.txt"), "old files");
}

// Starts the launcher on game g's install page, presses Accept on "Choose
// disc image" and waits until check() holds; then ends the run.
bool ChooseThroughTheWindow(LauncherRun& run, int g, const std::function<bool()>& check) {
    pid_t pid = run.Start({"--view", "install:" + std::to_string(g), "--offline"});
    if (pid <= 0) return false;
    // The presses below go to the window, so it must be there first.
    testkit::WaitFor([] { return !testkit::LauncherWindowSize().empty(); }, testkit::kEventWaitSeconds);
    // Under load the window may not take the first key yet: press again until
    // a chooser was asked, waiting long enough that one press is never doubled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto asked = [&] { return !run.Calls("zenity").empty() || !run.Calls("kdialog").empty(); };
    for (int attempt = 0; attempt < 8 && !asked(); attempt++) {
        testkit::XdotoolStatus("search --name 'The Mirvel Collection' windowfocus --sync key Return");
        testkit::WaitFor(asked, 3, 100);
    }
    bool ok = testkit::WaitFor(check, testkit::kEventWaitSeconds, 100);
    run.Wait(pid, true);
    return ok;
}

TEST(InstallPage, ChooserTitleKeepsTheApostropheAndItsFileIsInstalled) {
    LauncherRun run;
    std::string image = run.dir / "picked.iso";
    WriteImage(image, 0x5A5A0102u);
    run.SetStandIn("zenity", "echo '" + image + "'\nexit 0");
    std::string xex = run.DataDir() + "/games/ostravo/game/default.xex";
    ASSERT_TRUE(ChooseThroughTheWindow(run, 1, [&] { return fs::exists(xex); })) << "no install after choosing";
    auto calls = run.Calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              (std::vector<std::string>{"--file-selection", "--title=Choose your Ostravo' disc image",
                                        "--file-filter=Xbox 360 disc images | *.iso", "--file-filter=All files | *"}));
    EXPECT_TRUE(run.Calls("kdialog").empty());
}

TEST(InstallPage, CancelledChooserLeavesNothing) {
    LauncherRun run;
    run.SetStandIn("zenity", "exit 1"); // the user closed it
    bool asked = ChooseThroughTheWindow(run, 0, [&] { return !run.Calls("zenity").empty(); });
    ASSERT_TRUE(asked);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.Calls("kdialog").empty());
    EXPECT_FALSE(fs::exists(run.DataDir() + "/games/tambrel/game"));
    EXPECT_FALSE(fs::exists(run.DataDir() + "/games/tambrel/game.part"));
}

TEST(InstallPage, WithoutZenityKdialogIsAsked) {
    LauncherRun run;
    std::string image = run.dir / "picked.iso";
    WriteImage(image, 0x5A5A0101u);
    run.SetStandIn("zenity", "exit 127"); // what the shell answers for a missing program
    run.SetStandIn("kdialog", "echo '" + image + "'\nexit 0");
    std::string xex = run.DataDir() + "/games/tambrel/game/default.xex";
    ASSERT_TRUE(ChooseThroughTheWindow(run, 0, [&] { return fs::exists(xex); }));
    auto calls = run.Calls("kdialog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--title", "Choose your Tambrel disc image", "--getopenfilename", ".",
                                                  "*.iso"}));
}

} // namespace

namespace {

TEST(InstallPage, CancelInTheMiddleEndsQuietlyAndKeepsTheOldGame) {
    LauncherRun run;
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "exit 0");
    std::string huge = run.dir / "huge.iso";
    WriteHugeImage(huge);
    testkit::WriteFile(run.DataDir() + "/games/tambrel/game/default.xex", "old");
    pid_t pid = run.Start({"--test-install", "0", huge});
    ASSERT_GT(pid, 0);
    std::string partial = run.DataDir() + "/games/tambrel/game.part/huge.bin";
    std::error_code ec;
    // Polled often: the press must come while the copy is under way.
    testkit::WaitFor([&] { return fs::file_size(partial, ec) > (16u << 20) && !ec; }, testkit::kEventWaitSeconds, 5);
    ASSERT_TRUE(fs::exists(partial));
    // "Cancel" is the page's only selectable row while the install runs; press
    // it until the run has written its result (a busy window may miss one).
    std::string result = run.DataDir() + "/install-test.txt";
    testkit::EventDeadline deadline;
    while (!fs::exists(result) && deadline.Left() > 0) {
        testkit::XdotoolStatus("search --name 'The Mirvel Collection' windowfocus --sync key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    testkit::RunResult r = run.Wait(pid);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"), "Cancelled.\nstate 2\nversion 1.0.8\n");
    EXPECT_EQ(ReadFile(run.DataDir() + "/games/tambrel/game/default.xex"), "old");
    EXPECT_FALSE(fs::exists(run.DataDir() + "/games/tambrel/game.part"));
}

} // namespace
