// The launcher's update of itself through the real program: a copy of it
// under Xvfb as the "AppImage's" program, a loopback release server, and a
// small recorder program as the new version.
#include "support/sha256.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/named_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using testkit::HttpServer;
using testkit::LauncherRun;
using testkit::ReadFile;

namespace {

const char* const kReleasesPath = "/repos/Korvanta/mirvel-collection/releases?per_page=20";
const char* const kOldBytes = "\x7f"
                              "ELF the launcher as it was";

std::string AssetName(const std::string& version) { return "MirvelCollection-" + version + "-linux-x86_64.AppImage"; }

// One release of the API's answer. sums: also list a "SHA256SUMS.txt" asset.
std::string ReleaseJson(const HttpServer& server, const std::string& tag, const std::string& version, int64_t size,
                        bool sums, bool draft = false, bool prerelease = false) {
    std::string json = "{\"tag_name\": \"" + tag + "\", \"draft\": " + (draft ? "true" : "false") +
                       ", \"prerelease\": " + (prerelease ? "true" : "false") +
                       ", \"html_url\": \"https://example.invalid/r/" + version + "\", \"assets\": [";
    json += "{\"name\": \"" + AssetName(version) + "\", \"size\": " + std::to_string(size) +
            ", \"browser_download_url\": \"" + server.Url("/download/" + version + "/asset") + "\"}";
    if (sums)
        json += ", {\"name\": \"SHA256SUMS.txt\", \"size\": 100, \"browser_download_url\": \"" +
                server.Url("/download/" + version + "/sums") + "\"}";
    return json + "]}";
}

std::vector<std::string> Paths(HttpServer& server) {
    std::vector<std::string> paths;
    for (const testkit::HttpRequest& r : server.Requests()) paths.push_back(r.path);
    return paths;
}

std::vector<std::vector<std::string>> RecorderCalls(const std::string& log) { return testkit::ReadCallLog(log); }

// The time line of a recorder call ("time N"), in nanoseconds; 0 when absent.
long long RecorderTime(const std::vector<std::string>& call) {
    for (const std::string& l : call)
        if (l.rfind("time ", 0) == 0) return std::stoll(l.substr(5));
    return 0;
}

using testkit::WaitFor;

// A launcher copy that runs as if from an AppImage: APPIMAGE names a file
// with the old bytes, APPDIR the copy's folder.
struct UpdateRun {
    LauncherRun run;
    HttpServer server;
    std::string app;
    std::string folder; // holds the AppImage only
    std::string appImage;
    std::string recorderLog;
    std::string asset; // the new version: the recorder program

    UpdateRun() {
        app = run.UseLauncherCopy();
        // In a folder of its own, so the crash test sees only the update's steps.
        folder = run.dir / "appimage";
        appImage = folder + "/Mirvel_Collection.AppImage";
        testkit::WriteFile(appImage, kOldBytes);
        chmod(appImage.c_str(), 0755);
        asset = ReadFile(MIRVEL_UPDATE_RECORDER_PATH);
        recorderLog = run.dir / "recorder.log";
        run.env["APPIMAGE"] = appImage;
        run.env["APPDIR"] = app;
        run.env["MIRVEL_RELEASE_SERVER"] = server.Url("");
        run.env["MIRVEL_RECORDER_LOG"] = recorderLog;
    }

    // Serves version 1.0.9 with the recorder as its asset (behind a redirect)
    // and a matching checksum list.
    void ServeNewer(int releasesDelayMs = 0) {
        testkit::HttpRoute releases =
            HttpServer::Json("[" + ReleaseJson(server, "packages-v1.0.9", "1.0.9", (int64_t)asset.size(), true) + "," +
                             ReleaseJson(server, "packages-v1.0.8", "1.0.8", 5, true) + "]");
        if (releasesDelayMs > 0) {
            releases.trickleBytes = (int64_t)releases.body.size();
            releases.trickleDelayMs = releasesDelayMs;
        }
        server.Route(kReleasesPath, releases);
        server.Route("/download/1.0.9/asset", HttpServer::Redirect("/files/1.0.9"));
        server.Route("/files/1.0.9", HttpServer::Text(asset, 200, "application/octet-stream"));
        server.Route("/download/1.0.9/sums", HttpServer::Text(Sums(asset, AssetName("1.0.9"))));
    }

    static std::string Sums(const std::string& bytes, const std::string& name) {
        return qel::Sha256OfBytes(bytes.data(), bytes.size()) + "  " + name + "\n" + std::string(64, 'a') +
               "  SomethingElse.zip\n";
    }

    bool Untouched() const { return ReadFile(appImage) == kOldBytes && !fs::exists(appImage + ".new"); }
};

TEST(SelfUpdate, NewerReleaseIsInstalledAndStartedWithTheSameArguments) {
    UpdateRun u;
    u.ServeNewer();
    testkit::RunResult r = u.run.Run({"--view", "settings"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Paths(u.server), (std::vector<std::string>{kReleasesPath, "/download/1.0.9/sums", "/download/1.0.9/asset",
                                                         "/files/1.0.9"}));
    EXPECT_EQ(ReadFile(u.appImage), u.asset);
    struct stat st = {};
    ASSERT_EQ(stat(u.appImage.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(u.appImage + ".new"));
    ASSERT_TRUE(WaitFor([&] { return !RecorderCalls(u.recorderLog).empty(); }, testkit::kEventWaitSeconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto calls = RecorderCalls(u.recorderLog);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 3u);
    EXPECT_EQ(calls[0][0], "--view");
    EXPECT_EQ(calls[0][1], "settings");
}

TEST(SelfUpdate, NothingNewerThanTheRunningVersionIsOffered) {
    UpdateRun u;
    std::string newer = ReleaseJson(u.server, "packages-v2.0.0", "2.0.0", (int64_t)u.asset.size(), true, true) + "," +
                        ReleaseJson(u.server, "packages-v1.1.0", "1.1.0", (int64_t)u.asset.size(), true, false, true) +
                        "," + ReleaseJson(u.server, "v1.2.0", "1.2.0", (int64_t)u.asset.size(), true);
    u.server.Route(kReleasesPath, HttpServer::Json("[" + newer + "," +
                                                   ReleaseJson(u.server, "packages-v1.0.8", "1.0.8", 5, true) + "]"));
    for (const char* v : {"2.0.0", "1.1.0", "1.2.0"}) {
        u.server.Route(std::string("/download/") + v + "/asset", HttpServer::Text(u.asset));
        u.server.Route(std::string("/download/") + v + "/sums",
                       HttpServer::Text(UpdateRun::Sums(u.asset, AssetName(v))));
    }
    pid_t pid = u.run.Start({"--view", "settings"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(u.server.WaitForRequest(kReleasesPath));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    testkit::RunResult r = u.run.Wait(pid, true);
    EXPECT_EQ(r.exitCode, -1) << "the launcher ended by itself: " << r.output;
    EXPECT_EQ(Paths(u.server), (std::vector<std::string>{kReleasesPath}));
    EXPECT_TRUE(u.Untouched());
    EXPECT_FALSE(fs::exists(u.recorderLog));
}

TEST(SelfUpdate, DownloadsThatFailTheirCheckChangeNothing) {
    const struct {
        const char* name;
        bool wrongDigest;
        bool sumsWithoutLine;
        bool wrongSize;
        bool notElf;
        bool sums404;
        bool assetAsked;
    } cases[] = {
        {"wrong digest", true, false, false, false, false, true},
        {"sums lack the line", false, true, false, false, false, false},
        {"wrong size", false, false, true, false, false, true},
        {"not an ELF file", false, false, false, true, false, true},
        {"sums 404", false, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        UpdateRun u;
        std::string served = c.notElf ? std::string("#!/bin/sh\necho not a program\n") : u.asset;
        int64_t size = (int64_t)served.size() + (c.wrongSize ? 1 : 0);
        u.server.Route(kReleasesPath,
                       HttpServer::Json("[" + ReleaseJson(u.server, "packages-v1.0.9", "1.0.9", size, true) + "]"));
        u.server.Route("/download/1.0.9/asset", HttpServer::Redirect("/files/1.0.9"));
        u.server.Route("/files/1.0.9", HttpServer::Text(served));
        std::string sums = UpdateRun::Sums(served, AssetName("1.0.9"));
        if (c.wrongDigest) sums = UpdateRun::Sums(served + "x", AssetName("1.0.9"));
        if (c.sumsWithoutLine) sums = UpdateRun::Sums(served, AssetName("1.0.7"));
        if (!c.sums404) u.server.Route("/download/1.0.9/sums", HttpServer::Text(sums));

        pid_t pid = u.run.Start({"--view", "settings"});
        ASSERT_GT(pid, 0);
        std::string last = c.assetAsked ? "/files/1.0.9" : "/download/1.0.9/sums";
        ASSERT_TRUE(u.server.WaitForRequest(last)) << c.name;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        testkit::RunResult r = u.run.Wait(pid, true);
        EXPECT_EQ(r.exitCode, -1) << c.name << ": the launcher ended by itself: " << r.output;
        std::vector<std::string> expected = {kReleasesPath, "/download/1.0.9/sums"};
        if (c.assetAsked) {
            expected.push_back("/download/1.0.9/asset");
            expected.push_back("/files/1.0.9");
        }
        EXPECT_EQ(Paths(u.server), expected) << c.name;
        EXPECT_TRUE(u.Untouched()) << c.name;
        EXPECT_FALSE(fs::exists(u.recorderLog)) << c.name;
    }
}

TEST(SelfUpdate, SwitchedOffOrOfflineAsksNothing) {
    const struct {
        const char* name;
        bool switchOff;
        bool offline;
    } cases[] = {{"update_check off", true, false}, {"--offline", false, true}};
    for (const auto& c : cases) {
        UpdateRun u;
        u.ServeNewer();
        if (c.switchOff) testkit::WriteFile(u.run.DataDir() + "/mirvel.txt", "update_check = off\n");
        std::vector<std::string> args = {"--view", "settings"};
        if (c.offline) args.push_back("--offline");
        pid_t pid = u.run.Start(args);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        testkit::RunResult r = u.run.Wait(pid, true);
        EXPECT_EQ(r.exitCode, -1) << c.name << ": " << r.output;
        EXPECT_TRUE(u.server.Requests().empty()) << c.name;
        EXPECT_TRUE(u.Untouched()) << c.name;
    }
}

TEST(SelfUpdate, WithoutItsOwnAppImageNoAssetIsAsked) {
    const struct {
        const char* name;
        bool unsetAppImage;
        bool otherAppDir;
    } cases[] = {{"APPIMAGE unset", true, false}, {"APPDIR of another program", false, true}};
    for (const auto& c : cases) {
        UpdateRun u;
        u.ServeNewer();
        if (c.unsetAppImage) u.run.env["APPIMAGE"] = "";
        if (c.otherAppDir) {
            fs::create_directories(u.run.dir / "other");
            u.run.env["APPDIR"] = u.run.dir / "other";
        }
        pid_t pid = u.run.Start({"--view", "settings"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(u.server.WaitForRequest(kReleasesPath)) << c.name;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        testkit::RunResult r = u.run.Wait(pid, true);
        EXPECT_EQ(r.exitCode, -1) << c.name << ": " << r.output;
        EXPECT_EQ(Paths(u.server), (std::vector<std::string>{kReleasesPath})) << c.name;
        EXPECT_TRUE(u.Untouched()) << c.name;
        EXPECT_FALSE(fs::exists(u.recorderLog)) << c.name;
    }
}

// Makes game 0 ready to play beside the launcher copy; the program records
// when it started and ended.
std::string ReadyGame(UpdateRun& u, int seconds) {
    std::string record = u.run.dir / "game-times";
    LauncherRun::WriteScript(u.app + "/tambrel", "date +%s%N >> '" + record + "'\nsleep " + std::to_string(seconds) +
                                                     "\ndate +%s%N >> '" + record + "'\n");
    testkit::WriteFile(u.run.DataDir() + "/games/tambrel/game/default.xex", "xex");
    return record;
}

// The screenshot mode injects the press; its frame count is never reached.
std::vector<std::string> PressPlayArgs(const std::string& shot) {
    return {"--view", "hub:0", "--screenshot", shot, "--frames", "1000000", "--press", "a"};
}

TEST(SelfUpdate, RestartWaitsWhileTheComingBackDialogIsOpen) {
    UpdateRun u;
    u.ServeNewer(3000); // the dialog opens before the check ends
    ReadyGame(u, 1);
    pid_t pid = u.run.Start(PressPlayArgs(u.run.dir / "shot.bmp"));
    ASSERT_GT(pid, 0);
    bool replaced = WaitFor([&] { return ReadFile(u.appImage) == u.asset; }, testkit::kEventWaitSeconds);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    testkit::RunResult r = u.run.Wait(pid, true);
    ASSERT_TRUE(replaced) << r.output;
    EXPECT_EQ(r.exitCode, -1) << "the launcher ended by itself: " << r.output;
    EXPECT_FALSE(fs::exists(u.recorderLog));
    EXPECT_FALSE(fs::exists(u.run.dir / "game-times")); // the dialog started nothing
}

TEST(SelfUpdate, RestartWaitsForTheRunningGame) {
    UpdateRun u;
    u.ServeNewer(3000); // the game starts before the check ends
    std::string record = ReadyGame(u, 2);
    testkit::WriteFile(u.run.DataDir() + "/mirvel.txt", "return_note_seen = on\n");
    testkit::RunResult r = u.run.Run(PressPlayArgs(u.run.dir / "shot.bmp"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(u.appImage), u.asset);
    ASSERT_TRUE(WaitFor([&] { return !RecorderCalls(u.recorderLog).empty(); }, testkit::kEventWaitSeconds));
    auto calls = RecorderCalls(u.recorderLog);
    ASSERT_EQ(calls.size(), 1u);
    std::istringstream times(ReadFile(record));
    long long started = 0, ended = 0;
    times >> started >> ended;
    ASSERT_GT(ended, started) << ReadFile(record);
    EXPECT_GE(ended - started, 2000000000LL);
    EXPECT_GE(RecorderTime(calls[0]), ended); // restarted only once the game had ended
}

// The three sections of the launcher's page, Updates with an offer that waits
// for the user (automatic installs off, then "Check for updates" pressed).
TEST(SelfUpdate, ScreenshotsOfTheLauncherSettings) {
    const struct {
        const char* name;
        const char* presses;
        const char* settings;
    } cases[] = {
        {"general", "", ""},
        {"updates", "down,a,a", "update_check = off\n"},
        {"about", "down,down", ""},
    };
    for (const auto& c : cases) {
        UpdateRun u;
        u.ServeNewer();
        if (*c.settings) testkit::WriteFile(u.run.DataDir() + "/mirvel.txt", c.settings);
        std::string shot = u.run.dir / "shot.bmp";
        std::vector<std::string> args = {"--view", "settings", "--screenshot", shot, "--frames", "400"};
        if (*c.presses) {
            args.push_back("--press");
            args.push_back(c.presses);
        }
        if (std::string(c.name) != "updates") args.push_back("--offline");
        testkit::RunResult r = u.run.Run(args);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
        testkit::Bmp bmp = testkit::ReadBmp(shot);
        ASSERT_TRUE(bmp.ok) << bmp.error;
        EXPECT_TRUE(testkit::BmpToPng(shot, testkit::ReviewPath(std::string("launcher-settings-") + c.name + ".png")));
        EXPECT_TRUE(u.Untouched()) << c.name;
        // Only the Updates shot has the focus in the rows, with the help panel
        // of "Install version 1.0.9" on the right (reference point 1100, 170).
        auto brightness = [&](float x, float y) {
            const uint8_t* p = bmp.At((int)(x * 1.125f), (int)(y * 1.125f));
            return p[0] + p[1] + p[2];
        };
        bool panel = brightness(1100, 170) > brightness(1100, 400) + 20;
        EXPECT_EQ(panel, std::string(c.name) == "updates") << c.name;
        if (std::string(c.name) == "updates") {
            EXPECT_EQ(Paths(u.server), (std::vector<std::string>{kReleasesPath})); // the one check, by hand
        }
    }
}

TEST(SelfUpdate, OpenTheLauncherFolderAsksTheDesktop) {
    LauncherRun run;
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run(
        {"--view", "settings", "--offline", "--screenshot", shot, "--frames", "60", "--press", "down,down,a,a"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto calls = run.Calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{run.DataDir()});
}

// What is in the AppImage's folder besides the AppImage, by name.
std::vector<std::string> Others(const UpdateRun& u) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(u.folder, ec))
        if (e.path().string() != u.appImage) names.push_back(e.path().filename().string());
    return names;
}

// Starts the launcher again the way that only tidies up: offline, one frame.
void NextStart(UpdateRun& u) {
    u.run.env["LD_PRELOAD"] = "";
    testkit::RunResult r = u.run.Run({"--test-download", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(SelfUpdate, KilledDuringTheDownloadLeavesTheOldProgram) {
    UpdateRun u;
    u.ServeNewer();
    u.server.Route("/files/1.0.9", HttpServer::Stall((int64_t)u.asset.size(), 4096));
    pid_t pid = u.run.Start({"--view", "settings"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(u.server.WaitForRequest("/files/1.0.9"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    u.run.Wait(pid, true);
    NextStart(u);
    EXPECT_TRUE(u.Untouched());
    EXPECT_EQ(Others(u), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(u.recorderLog));
}

// A preload shim kills the launcher before its Nth rename, removal or open for
// writing in the AppImage's folder, for every N of a clean run. After the next
// start the AppImage holds the old or the new bytes whole, and nothing else.
TEST(SelfUpdate, KilledAtEveryStepOfTheInstallLeavesOneWholeProgram) {
    auto shim = [](UpdateRun& u, long at) {
        u.run.env["LD_PRELOAD"] = MIRVEL_KILL_SHIM_PATH;
        u.run.env["KILL_SHIM_DIR"] = u.folder;
        u.run.env["KILL_SHIM_COUNT"] = u.run.dir / "steps";
        if (at > 0) u.run.env["KILL_SHIM_AT"] = std::to_string(at);
    };
    long steps = 0;
    {
        UpdateRun u;
        u.ServeNewer();
        shim(u, 0);
        testkit::RunResult r = u.run.Run({"--view", "settings"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_EQ(ReadFile(u.appImage), u.asset);
        steps = std::atol(ReadFile(u.run.dir / "steps").c_str());
    }
    // At least the write of the ".new" copy and its rename.
    ASSERT_GE(steps, 2);
    testkit::EventDeadline deadline;
    for (long n = 1; n <= steps; n++) {
        UpdateRun u;
        u.ServeNewer();
        shim(u, n);
        u.run.timeoutSeconds = deadline.Left();
        testkit::RunResult r = u.run.Run({"--view", "settings"});
        EXPECT_EQ(r.exitCode, -1) << "step " << n << " did not kill it: " << r.output;
        u.run.timeoutSeconds = deadline.Left();
        NextStart(u);
        std::string now = ReadFile(u.appImage);
        EXPECT_TRUE(now == kOldBytes || now == u.asset) << "step " << n << ": " << now.size() << " bytes";
        EXPECT_EQ(Others(u), std::vector<std::string>{}) << "step " << n;
        if (now == u.asset) {
            struct stat st = {};
            ASSERT_EQ(stat(u.appImage.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u) << "step " << n;
        }
    }
}

} // namespace

namespace {

// update-files.txt and update-retired.txt beside the launcher that are a
// named pipe or a link to /dev/zero count as no list: the window opens, the
// start tidies up as usual (the program's ".old" goes) and memory stays near a
// normal start's. The pipe is never released before the launcher's time-out.
TEST(SelfUpdate, ListsBesideTheLauncherThatAreNotFilesDoNotHoldTheStart) {
    long normalPeakKiB = 0;
    {
        LauncherRun run;
        run.UseLauncherCopy();
        std::string shot = run.dir / "shot.bmp";
        testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        normalPeakKiB = r.peakKiB;
    }
    const struct {
        const char* name;
        const char* pipe;
        const char* zero;
    } cases[] = {
        {"files list a pipe, retired list /dev/zero", "update-files.txt", "update-retired.txt"},
        {"files list /dev/zero, retired list a pipe", "update-retired.txt", "update-files.txt"},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        LauncherRun run;
        run.timeoutSeconds = deadline.Left();
        std::string app = run.UseLauncherCopy();
        testkit::NamedPipe pipe(app + "/" + c.pipe, testkit::kGracePastARunSeconds);
        ASSERT_TRUE(pipe.ok());
        fs::create_symlink("/dev/zero", app + "/" + c.zero);
        testkit::WriteFile(app + "/mirvel_launcher.old", "the version before");
        std::string shot = run.dir / "shot.bmp";
        testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "5"});
        EXPECT_FALSE(r.timedOut) << c.name << ": the start was held";
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
        EXPECT_TRUE(testkit::ReadBmp(shot).ok) << c.name << ": no window";
        EXPECT_FALSE(fs::exists(app + "/mirvel_launcher.old")) << c.name;
        EXPECT_LT(r.peakKiB, normalPeakKiB * 3 / 2) << c.name;
        std::printf("[ figures  ] %s: %ld KiB peak, a normal start %ld KiB\n", c.name, r.peakKiB, normalPeakKiB);
    }
}

} // namespace

namespace {

// The state letter of /proc/PID/stat ('T' when stopped), or 0.
char ProcessState(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Two launchers on one AppImage. The first is stopped just before it renames
// its ".new" over the AppImage; a second one started then neither removes
// that ".new" as a leftover nor installs beside it (it never asks for the
// asset). Let go, the first finishes and restarts into the new version.
TEST(SelfUpdate, ASecondLauncherLeavesTheFirstsUpdateAlone) {
    UpdateRun u;
    u.ServeNewer();
    u.run.env["LD_PRELOAD"] = MIRVEL_KILL_SHIM_PATH;
    u.run.env["KILL_SHIM_DIR"] = u.folder;
    u.run.env["KILL_SHIM_TARGET"] = u.appImage; // the rename over the AppImage
    u.run.env["KILL_SHIM_COUNT"] = u.run.dir / "steps";
    const std::string hit = u.run.dir / "stopped-at-rename";
    u.run.env["KILL_SHIM_HIT"] = hit;
    u.run.env["KILL_SHIM_SIGNAL"] = "STOP";
    pid_t first = u.run.Start({"--view", "settings"});
    ASSERT_GT(first, 0);
    // A stopped launcher left behind by a failed check would keep its window
    // on the display the next tests share.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (ProcessState(pid) == 0) return; // already collected
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{first};
    // The mark tells this stop from any other (a stop by job control, say).
    ASSERT_TRUE(WaitFor([&] { return fs::exists(hit) && ProcessState(first) == 'T'; }, testkit::kEventWaitSeconds));
    ASSERT_EQ(ReadFile(u.appImage + ".new"), u.asset);

    LauncherRun second;
    std::string secondApp = second.UseLauncherCopy();
    second.env["APPIMAGE"] = u.appImage;
    second.env["APPDIR"] = secondApp;
    second.env["MIRVEL_RELEASE_SERVER"] = u.server.Url("");
    second.env["MIRVEL_RECORDER_LOG"] = u.recorderLog;
    pid_t other = second.Start({"--view", "settings"});
    ASSERT_GT(other, 0);
    bool checked = WaitFor(
        [&] {
            int n = 0;
            for (const std::string& p : Paths(u.server)) n += p == kReleasesPath;
            return n == 2;
        },
        testkit::kEventWaitSeconds);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    testkit::RunResult secondResult = second.Wait(other, true);
    EXPECT_TRUE(checked) << secondResult.output;
    EXPECT_EQ(secondResult.exitCode, -1) << "the second launcher ended by itself: " << secondResult.output;
    EXPECT_EQ(ReadFile(u.appImage + ".new"), u.asset);
    EXPECT_EQ(ReadFile(u.appImage), kOldBytes);
    int assets = 0;
    for (const std::string& p : Paths(u.server)) assets += p == "/files/1.0.9";
    EXPECT_EQ(assets, 1);

    kill(first, SIGCONT);
    testkit::RunResult r = u.run.Wait(first);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(u.appImage), u.asset);
    EXPECT_EQ(Others(u), std::vector<std::string>{});
    ASSERT_TRUE(WaitFor([&] { return !RecorderCalls(u.recorderLog).empty(); }, testkit::kEventWaitSeconds));
    EXPECT_EQ(RecorderCalls(u.recorderLog).size(), 1u);
}

} // namespace
