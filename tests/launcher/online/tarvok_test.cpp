/*
 * Tests installing and launching Tarvok Recompiled through the Projects install task and the App,
 * against a local HTTP server that serves the release list and the download. The fixture points
 * HOME at a temporary folder, installs a curl built from the server's port and sets
 * mirvel::releaseServer to the server. TearDown restores releaseServer and removes the install
 * folder. Results are read three ways: from TarvokInstallResult and installFailed, and from the
 * status toast the projects page raises when drawn. Other tests plant a folder left half way
 * through an update, check the updater configuration, and launch the installed program while
 * polling it to its end.
 */
#include "launcher/online/tarvok.h"

#include "launcher/app/app.h"
#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/home_page.h"
#include "launcher/online/projects.h"
#include "launcher/online/projects_page.h"
#include "support/sha256.h"
#include "support/update/update_lock.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using mirvel::Projects;

namespace {

// Release-list path the updater asks for; Requests matches by prefix, so the "?per_page=20" query
// still counts toward it.
const char* kReleases = "/repos/Korvanta/tarvok-recompiled/releases";

// One file-list line, "<sha256> <size> <path>\n"; for kExe (17 bytes) this gives "<digest> 17
// tarvok.exe\n".
std::string ListLine(const std::string& path, const std::string& bytes) {
    return qel::Sha256OfBytes(bytes.data(), bytes.size()) + " " + std::to_string(bytes.size()) + " " + path + "\n";
}

// A one-release array tagged v1.2.0 with one asset; the size is passed separately so a test can
// list more bytes than the server sends.
std::string ReleaseJson(const std::string& assetName, const std::string& url, size_t size) {
    return "[{\"tag_name\": \"v1.2.0\", \"html_url\": \"https://example.test/t\", \"assets\": [{\"name\": \"" +
           assetName + "\", \"browser_download_url\": \"" + url + "\", \"size\": " + std::to_string(size) + "}]}]";
}

// Waits for the install to end.
void WaitForInstall(Projects& p) {
    // Returns once the task leaves Running or the event wait runs out; the result is not checked,
    // so a hang shows up in the expectations that follow.
    testkit::WaitFor([&] { return p.task.state.load() != qel::Task::Running; }, testkit::kEventWaitSeconds, 10);
}

// The release every successful install here takes.
const char* const kZipName = "TarvokRecompiled-1.2.0-linux-x86_64.zip";
// A shell script that exits 0, so the installed program can actually run; its 17 bytes go into the
// list line.
const std::string kExe = "#!/bin/sh\nexit 0\n";
const std::string kLevels = "level data";
// The success sentence the projects page must show once, without the error flag.
const std::string kInstalled =
    "Tarvok Recompiled 1.2.0 is installed. Its own launcher asks for your disc when it first starts.";

// A folder an update was killed in: its list names `listed` as the program,
// `placed` stands at the program's name and `kept` beside it as ".old".
void PlantMidUpdateFolder(const std::string& listed, const std::string& placed, const std::string& kept) {
    std::error_code ec;
    fs::remove_all(mirvel::TarvokDir(), ec);
    // The list's digest of `listed` decides which copy the settled folder keeps: listing the
    // ".old" bytes brings the old program back, listing the placed bytes keeps the new one.
    testkit::WriteFile(mirvel::TarvokDir() + "/zv-files.txt", "version 1.1.0\n" + ListLine("tarvok.exe", listed));
    testkit::WriteFile(mirvel::TarvokExe(), placed);
    testkit::WriteFile(mirvel::TarvokExe() + ".old", kept);
    // Both copies are made owner-executable, so whichever one survives settling can be launched.
    fs::permissions(mirvel::TarvokExe(), fs::perms::owner_all);
    fs::permissions(mirvel::TarvokExe() + ".old", fs::perms::owner_all);
}

// A toast the projects page raised: its text and error flag.
using Shown = std::pair<std::string, bool>;

// One frame of the projects page; the toast it raised, if any, joins `shown`.
void PageFrame(testkit::ImGuiHarness& h, mirvel::App& app, std::vector<Shown>& shown) {
    // Clearing first means any message seen after the frame was raised by this frame.
    mirvel::dash::GetStatusToast().message.clear();
    h.DashFrame([&] { mirvel::DrawProjects(app); });
    const mirvel::dash::StatusToast& toast = mirvel::dash::GetStatusToast();
    // Only non-empty messages are recorded, each paired with the error flag it was raised with.
    if (!toast.message.empty()) shown.push_back({toast.message, toast.error});
}

// Draws the page every frame while the install runs, as the launcher does,
// and twice after it ended, so a result shown twice would be seen.
void PageUntilInstallEnds(testkit::ImGuiHarness& h, mirvel::App& app, std::vector<Shown>& shown) {
    // The deadline bounds the loop if the task never leaves Running.
    testkit::EventDeadline deadline;
    while (app.projects->task.state.load() == qel::Task::Running && deadline.Left() > 0) {
        PageFrame(h, app, shown);
        // About 10 ms between frames, much as a running launcher would draw them.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PageFrame(h, app, shown);
    PageFrame(h, app, shown);
}

// Members are built in declaration order: temp exists before homeVariable reads its path, and
// server is listening before SetUp reads its port.
class TarvokTest : public ::testing::Test {
protected:
    testkit::TempDir temp;
    updatetest::ScopedEnv homeVariable{"HOME", temp.path().c_str()}; // the App's Steam check looks here
    testkit::HttpServer server;
    std::unique_ptr<testkit::ScopedCurl> curl;

    void SetUp() override {
        testkit::DataHome();
        std::error_code ec;
        // Removing the install folder and the download cache ensures no test sees a program or zip
        // left by an earlier one.
        fs::remove_all(mirvel::TarvokDir(), ec);
        fs::remove_all(mirvel::DataDir() + "/cache/downloads/tarvok", ec);
        curl = std::make_unique<testkit::ScopedCurl>(temp / "curl", testkit::ServerCurlBody(server.Port()));
        // Saved here and restored in TearDown. While releaseServer is set, TarvokUpdaterConfig
        // uses it as apiBase, so release checks go to this server.
        savedReleaseServer = mirvel::releaseServer;
        mirvel::releaseServer = server.Url("");
    }
    std::string savedReleaseServer;
    void TearDown() override {
        mirvel::releaseServer = savedReleaseServer;
        std::error_code ec;
        fs::remove_all(mirvel::TarvokDir(), ec);
    }
    int Requests(const std::string& path) {
        int n = 0;
        // rfind(path, 0) == 0 is a prefix test, so "/dl/" counts every download and kReleases
        // counts queried list requests.
        for (const testkit::HttpRequest& r : server.Requests()) n += r.path.rfind(path, 0) == 0;
        return n;
    }
    // Waits until `count` requests for the path have come.
    bool WaitForRequests(const std::string& path, int count) {
        return testkit::WaitFor([&] { return Requests(path) >= count; }, testkit::kEventWaitSeconds, 10);
    }
    // Serves version 1.2.0 as a zip of the program, one data file and their
    // list; returns the list. A stalled download sends a few bytes and hangs.
    std::string ServeZipRelease(bool stallDownload = false) {
        // The version matches the v1.2.0 tag. The zip puts everything under "Tarvok/", yet the
        // tests expect the files directly in TarvokDir.
        const std::string list =
            "version 1.2.0\n" + ListLine("tarvok.exe", kExe) + ListLine("data/levels.bin", kLevels);
        std::string zip = temp / "tarvok.zip";
        EXPECT_TRUE(updatetest::MakeZip(
            zip, {{"Tarvok/tarvok.exe", kExe}, {"Tarvok/data/levels.bin", kLevels}, {"Tarvok/zv-files.txt", list}}));
        std::string zipBytes = testkit::ReadFile(zip);
        const std::string path = std::string("/dl/") + kZipName;
        // The stall route is given the zip's full size, although it sends only a few bytes and
        // then hangs.
        if (stallDownload)
            server.Route(path, testkit::HttpServer::Stall((int64_t)zipBytes.size(), 10));
        else
            server.Route(path, testkit::HttpServer::Text(zipBytes, 200, "application/zip"));
        // The asset's URL points back at this server and its size equals the zip's bytes, so the
        // download's check passes.
        server.Route(kReleases, testkit::HttpServer::Json(ReleaseJson(kZipName, server.Url(path), zipBytes.size())));
        return list;
    }
};

TEST_F(TarvokTest, AZipReleaseInstallsIntoItsFolderAndIsReportedOnce) {
    const std::string list = ServeZipRelease();
    // MakeZip is checked with EXPECT inside the helper; this stops the test if that check failed.
    ASSERT_FALSE(HasFailure());

    EXPECT_FALSE(mirvel::IsTarvokInstalled());
    testkit::ImGuiHarness h;
    mirvel::AppOptions o;
    o.offline = true;
    mirvel::App app(o, nullptr, nullptr);
    app.Init();
    app.projects->StartTarvokInstall();
    WaitForInstall(*app.projects);
    EXPECT_EQ(testkit::ReadFile(mirvel::TarvokExe()), kExe);
    EXPECT_EQ(testkit::ReadFile(mirvel::TarvokDir() + "/data/levels.bin"), kLevels);
    EXPECT_EQ(testkit::ReadFile(mirvel::TarvokDir() + "/zv-files.txt"), list);
    EXPECT_TRUE(mirvel::IsTarvokInstalled());
    // Exactly one release-list request per install.
    EXPECT_EQ(Requests(kReleases), 1);

    // The projects page shows the result once.
    h.DashFrame([&] { mirvel::DrawProjects(app); });
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, kInstalled);
    EXPECT_FALSE(mirvel::dash::GetStatusToast().error);
    // The first frame takes the result. After clearing, a second frame raises nothing and
    // TarvokInstallResult is empty.
    mirvel::dash::GetStatusToast().message.clear();
    h.DashFrame([&] { mirvel::DrawProjects(app); });
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "");
    EXPECT_EQ(app.projects->TarvokInstallResult(), "");
    // Sets the global online flag back to true so that tests running later start online.
    mirvel::online = true;
}

// APPIMAGE names a file that stands for the running program. An AppImage-only release has no asset
// the updater accepts (its assetGlob excludes "AppImage"), so nothing is downloaded and that file
// is left unchanged.
TEST_F(TarvokTest, AnAppImageOnlyReleaseIsNeverTaken) {
    std::string dummy = temp / "Running.AppImage";
    testkit::WriteFile(dummy, "the running program");
    updatetest::ScopedEnv appImage("APPIMAGE", dummy.c_str());
    const std::string name = "Tarvok-1.2.0-linux-x86_64.AppImage";
    server.Route("/dl/" + name, testkit::HttpServer::Text("new program"));
    server.Route(kReleases, testkit::HttpServer::Json(ReleaseJson(name, server.Url("/dl/" + name), 11)));
    Projects p(nullptr, false);
    p.StartTarvokInstall();
    WaitForInstall(p);
    EXPECT_EQ(p.TarvokInstallResult(), "No release of Tarvok Recompiled was found.");
    EXPECT_TRUE(p.installFailed);
    EXPECT_EQ(testkit::ReadFile(dummy), "the running program");
    EXPECT_EQ(Requests("/dl/"), 0);
    EXPECT_FALSE(mirvel::IsTarvokInstalled());
}

TEST_F(TarvokTest, ASecondStartWhileOneRunsSendsNothingAndErrorsReachTheUser) {
    // The stalled list request keeps the first install Running while the second start is tried.
    server.Route(kReleases, testkit::HttpServer::Stall(5000, 10));
    Projects p(nullptr, false);
    p.StartTarvokInstall();
    // The wait is for the exact queried path, so the request has certainly been sent before the
    // second start.
    ASSERT_TRUE(server.WaitForRequest(std::string(kReleases) + "?per_page=20"));
    p.StartTarvokInstall();
    // 300 ms gives a wrongly started second install time to send a request that would raise the
    // count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Requests(kReleases), 1);
    // A cancel ends with "Cancelled.", which is not treated as a failure.
    p.task.cancel.store(true);
    WaitForInstall(p);
    EXPECT_EQ(p.TarvokInstallResult(), "Cancelled.");
    EXPECT_FALSE(p.installFailed);

    // A failing release server: the updater's own sentence, as an error.
    server.Route(kReleases, testkit::HttpServer::Text("down", 500));
    p.StartTarvokInstall();
    WaitForInstall(p);
    std::string failure = p.TarvokInstallResult();
    EXPECT_FALSE(failure.empty());
    EXPECT_NE(failure, "No release of Tarvok Recompiled was found.");
    EXPECT_TRUE(p.installFailed);
}

// A try that succeeds after a failed one is good news, whatever the failure
// was: the page shows the success sentence without the error flag.
TEST_F(TarvokTest, ASuccessAfterAFailedTryIsNoLongerAnError) {
    const std::string shortPath = "/dl/short.zip";
    server.Route(shortPath, testkit::HttpServer::Text("fewer bytes than listed", 200, "application/zip"));
    struct Case {
        const char* name;
        testkit::HttpRoute releases;
        std::string failure;
    };
    // Each case pairs a failing release route with the exact sentence its failure should show,
    // with the error flag set.
    const Case cases[] = {
        {"the release check fails", testkit::HttpServer::Text("down", 500),
         "Could not check for updates. Check your internet connection and try again."},
        {"no release", testkit::HttpServer::Json("[]"), "No release of Tarvok Recompiled was found."},
        {"the download fails its check",
         testkit::HttpServer::Json(ReleaseJson(kZipName, server.Url(shortPath), 100000)),
         "The download did not pass its check, so nothing was changed. Try again later."},
    };

    testkit::ImGuiHarness h;
    mirvel::AppOptions o;
    o.offline = true;
    mirvel::App app(o, nullptr, nullptr);
    app.Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Each case starts with no install, so the retry really installs again.
        fs::remove_all(mirvel::TarvokDir(), ec);
        std::vector<Shown> shown;
        server.Route(kReleases, c.releases);
        app.projects->StartTarvokInstall();
        PageUntilInstallEnds(h, app, shown);
        EXPECT_TRUE(app.projects->installFailed);

        ServeZipRelease();
        app.projects->StartTarvokInstall();
        PageUntilInstallEnds(h, app, shown);
        EXPECT_FALSE(app.projects->installFailed);
        // Per case the page shows exactly two toasts: the failure marked as an error, then success
        // without the flag.
        EXPECT_EQ(shown, (std::vector<Shown>{{c.failure, true}, {kInstalled, false}}));
        EXPECT_EQ(testkit::ReadFile(mirvel::TarvokExe()), kExe);
    }
    mirvel::online = true;
}

// What an install killed half way left is settled before the next install
// asks for a release: the folder is whole while that request still hangs.
TEST_F(TarvokTest, LeftoversOfAKilledInstallAreSettledBeforeTheNextOneStarts) {
    const std::string oldExe = "#!/bin/sh\necho old\n", newExe = "#!/bin/sh\necho new\n";
    struct Case {
        const char* name;
        std::string listed;  // the program the folder's list names
        std::string settled; // what stands at its name afterwards
    };
    const Case cases[] = {
        {"killed while placing its files: the old program comes back", oldExe, oldExe},
        {"killed before removing its old copies: the new program stays", newExe, newExe},
    };
    // The release request is never answered, so the folder can be inspected while the install
    // still waits on it.
    server.Route(kReleases, testkit::HttpServer::Silent());
    // The server's request log persists across cases, so the expected count grows by one per case.
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases place the new program and keep the old one as ".old"; only the listed program
        // differs.
        PlantMidUpdateFolder(c.listed, newExe, oldExe);
        Projects p(nullptr, false);
        p.StartTarvokInstall();
        ASSERT_TRUE(WaitForRequests(kReleases, ++asked));
        EXPECT_EQ(testkit::ReadFile(mirvel::TarvokExe()), c.settled);
        EXPECT_FALSE(testkit::Exists(mirvel::TarvokExe() + ".old"));
        p.task.cancel.store(true);
        WaitForInstall(p);
        EXPECT_EQ(p.TarvokInstallResult(), "Cancelled.");
    }
}

// The page across a failed check, a retry that finds no release, a cancelled
// download and a success: each end shown once, in order, with its error flag.
TEST_F(TarvokTest, ThePageTellsEveryEndOfTheInstallOnceAndInOrder) {
    testkit::ImGuiHarness h;
    mirvel::AppOptions o;
    o.offline = true;
    mirvel::App app(o, nullptr, nullptr);
    app.Init();
    std::vector<Shown> shown;
    std::vector<bool> failedFlags;

    server.Route(kReleases, testkit::HttpServer::Text("down", 500));
    app.projects->StartTarvokInstall();
    PageUntilInstallEnds(h, app, shown);
    failedFlags.push_back(app.projects->installFailed);

    server.Route(kReleases, testkit::HttpServer::Json("[]"));
    app.projects->StartTarvokInstall();
    PageUntilInstallEnds(h, app, shown);
    failedFlags.push_back(app.projects->installFailed);

    ServeZipRelease(true);
    app.projects->StartTarvokInstall();
    // Waiting for the download request ensures the cancel lands during the stalled download, not
    // during the release check.
    ASSERT_TRUE(WaitForRequests(std::string("/dl/") + kZipName, 1));
    PageFrame(h, app, shown); // a running install shows nothing
    app.projects->task.cancel.store(true);
    PageUntilInstallEnds(h, app, shown);
    failedFlags.push_back(app.projects->installFailed);
    EXPECT_FALSE(mirvel::IsTarvokInstalled());

    ServeZipRelease();
    app.projects->StartTarvokInstall();
    PageUntilInstallEnds(h, app, shown);
    failedFlags.push_back(app.projects->installFailed);

    const std::vector<Shown> expected = {
        {"Could not check for updates. Check your internet connection and try again.", true},
        {"No release of Tarvok Recompiled was found.", true},
        {"Cancelled.", false},
        {kInstalled, false},
    };
    EXPECT_EQ(shown, expected);
    // Only the first two ends count as failures; a cancel does not.
    EXPECT_EQ(failedFlags, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(testkit::ReadFile(mirvel::TarvokExe()), kExe);
    mirvel::online = true;
}

TEST(TarvokPlaces, ConfigurationAndInstalledTest) {
    testkit::DataHome();
    const std::string saved = mirvel::releaseServer;
    // With releaseServer empty, apiBase falls back to the GitHub API root.
    mirvel::releaseServer.clear();
    qel::UpdaterConfig c = mirvel::TarvokUpdaterConfig();
    EXPECT_EQ(c.repo, "Korvanta/tarvok-recompiled");
    EXPECT_EQ(c.currentVersion, "0.0.0");
    EXPECT_EQ(c.installDir, mirvel::DataDir() + "/games/tarvok");
    EXPECT_EQ(c.fileListName, "zv-files.txt");
    EXPECT_EQ(c.retiredListName, "zv-retired.txt");
    EXPECT_EQ(c.keep, (std::vector<std::string>{"game", "tarvok.toml", "logs", "cache", "saves", "sounds"}));
    EXPECT_EQ(c.workDir, mirvel::DataDir() + "/cache/downloads/tarvok");
    EXPECT_EQ(c.apiBase, qel::kGitHubApiRoot);
    EXPECT_EQ(c.assetGlob.find("AppImage"), std::string::npos);
    mirvel::releaseServer = "http://127.0.0.1:1";
    EXPECT_EQ(mirvel::TarvokUpdaterConfig().apiBase, "http://127.0.0.1:1");
    mirvel::releaseServer = saved;

    std::error_code ec;
    fs::remove_all(mirvel::TarvokDir(), ec);
    EXPECT_FALSE(mirvel::IsTarvokInstalled());
    // A directory at the program's path is enough for IsTarvokInstalled.
    fs::create_directories(mirvel::TarvokExe()); // any kind of entry counts
    EXPECT_TRUE(mirvel::IsTarvokInstalled());
    fs::remove_all(mirvel::TarvokDir(), ec);
}

TEST(TarvokLaunch, RunsItsProgramInItsFolderAndRefusesASecondGame) {
    testkit::DataHome();
    testkit::TempDir temp;
    updatetest::ScopedEnv homeVariable("HOME", temp.path().c_str()); // the App's Steam check looks here
    testkit::ImGuiHarness h;
    std::string log = temp / "started.txt", release = temp / "release";
    // The script logs its argument count and working directory, then blocks until the release file
    // exists, so the game stays running during the refusal checks.
    testkit::WriteFile(mirvel::TarvokExe(), "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$(pwd)\" > '" + log +
                                                "'\nwhile [ ! -e '" + release + "' ]; do sleep 0.05; done\n");
    fs::permissions(mirvel::TarvokExe(), fs::perms::owner_all);
    mirvel::AppOptions o;
    o.offline = true;
    mirvel::App app(o, nullptr, nullptr);
    app.Init();
    ASSERT_TRUE(app.LaunchTarvok());
    EXPECT_EQ(app.runningGame, 100);
    testkit::WaitFor([&] { return testkit::Exists(log); }, testkit::kEventWaitSeconds, 10);
    // "0|<TarvokDir>" means it started with no arguments inside its install folder.
    EXPECT_EQ(testkit::ReadFile(log), "0|" + mirvel::TarvokDir() + "\n");

    h.DashFrame([&] { EXPECT_FALSE(app.LaunchTarvok()); });
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "A game is already running.");
    mirvel::dash::GetStatusToast().message.clear();
    // LaunchGame is refused as well while Tarvok runs.
    h.DashFrame([&] { EXPECT_FALSE(app.LaunchGame(0)); });
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "A game is already running.");

    // Creating the release file lets the script exit; PollGames then has to notice this and clear
    // gamePid and runningGame.
    testkit::WriteFile(release, "");
    testkit::EventDeadline deadline;
    while (app.gamePid != 0 && deadline.Left() > 0) {
        app.PollGames();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(app.runningGame, -1);
    std::error_code ec;
    fs::remove_all(mirvel::TarvokDir(), ec);
    mirvel::online = true;
}

// The game killed in the middle of an update (its new program placed, the
// old one kept as ".old" under the old list): launching it first settles the
// folder, so the version its list names runs. While an update holds the
// folder it does not start.
TEST(TarvokLaunch, AFolderLeftMidUpdateRunsAsOneVersion) {
    testkit::DataHome();
    testkit::TempDir temp;
    updatetest::ScopedEnv homeVariable("HOME", temp.path().c_str()); // the App's Steam check looks here
    testkit::ImGuiHarness h;
    std::string log = temp / "ran.txt";
    const std::string oldExe = "#!/bin/sh\necho old > '" + log + "'\n";
    const std::string newExe = "#!/bin/sh\necho new > '" + log + "'\n";
    PlantMidUpdateFolder(oldExe, newExe, oldExe);
    mirvel::AppOptions o;
    o.offline = true;
    mirvel::App app(o, nullptr, nullptr);
    app.Init();

    {
        // Holding the install-folder lock as an update would; Busy being false means this holder
        // has the lock.
        qel::UpdateLock held(qel::InstallFolderLockPath(mirvel::TarvokUpdaterConfig()));
        ASSERT_FALSE(held.Busy());
        h.DashFrame([&] { EXPECT_FALSE(app.LaunchTarvok()); });
        EXPECT_EQ(mirvel::dash::GetStatusToast().message,
                  "Tarvok Recompiled is being updated right now, so it was not started.");
        mirvel::dash::GetStatusToast().message.clear();
        EXPECT_EQ(app.gamePid, 0);
        // A refused launch leaves the folder unsettled: the placed new program is still in place.
        EXPECT_EQ(testkit::ReadFile(mirvel::TarvokExe()), newExe);
    }

    // With the lock released at the end of the block, the launch settles the folder first. The
    // list names the old program, so the old one runs and ".old" is gone.
    ASSERT_TRUE(app.LaunchTarvok());
    testkit::EventDeadline deadline;
    while (app.gamePid != 0 && deadline.Left() > 0) {
        app.PollGames();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testkit::ReadFile(log), "old\n");
    EXPECT_FALSE(testkit::Exists(mirvel::TarvokExe() + ".old"));
    std::error_code ec;
    fs::remove_all(mirvel::TarvokDir(), ec);
    mirvel::online = true;
}

} // namespace
