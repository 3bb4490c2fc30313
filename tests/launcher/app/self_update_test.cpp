// The follow-up of the launcher's own update, driven through the App's update
// task with jobs that stand for the check and the install.
#include "launcher/app/app.h"

#include "launcher/app/paths.h"
#include "launcher/dash/dialog.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using mirvel::App;

namespace {

// Read when the program starts, before any test sets it.
const bool kStartedByRestart = getenv("MIRVEL_RESTART_TEST") != nullptr;

using testkit::WaitWhileRunning;

qel::ReleaseInfo Release(const std::string& version) { return testkit::LauncherRelease(version); }

// This test program's arguments after its own path, as a restart passes them on.
std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0')) args.push_back(a);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Back to a state as after start-up (the tasks are idle between tests' jobs).
void Reset(qel::UpdatesState& u) {
    u.offer = {};
    u.installOutcome = {};
    u.message.clear();
    u.checking = false;
    u.installing = false;
    u.restartReady = false;
}

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // A restart that started this test program instead of the stand-in
        // copy ends here rather than running the tests again.
        if (kStartedByRestart) GTEST_SKIP();
        setenv("MIRVEL_RESTART_TEST", "1", 1);
        testkit::DataHome();
        std::error_code ec;
        fs::remove(mirvel::DataDir() + "/mirvel.txt", ec);
        mirvel::AppOptions o;
        o.offline = true; // no start-up check: the tests run their own jobs
        app = std::make_unique<App>(o, nullptr, nullptr);
        app->Init();
        app->updaterConfig.installDir = tmp.path();
        // APPIMAGE counts only when this program lies in APPDIR.
        setenv("APPDIR", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
        setenv("APPIMAGE", (tmp / "missing.AppImage").c_str(), 1);
    }
    void TearDown() override {
        app.reset();
        unsetenv("APPIMAGE");
        unsetenv("APPDIR");
        mirvel::dash::SetModal({});
        std::error_code ec;
        fs::remove(mirvel::DataDir() + "/mirvel.txt", ec);
    }
    // Runs a stand-in job on the update task to its end.
    void RunJob(std::function<std::string(qel::Task&)> job) {
        ASSERT_TRUE(app->updates.updateTask.Start("Stand-in", std::move(job)));
        WaitWhileRunning(app->updates.updateTask);
    }
    // A finished install that put version 1.0.9 in place.
    void InstalledOk() {
        qel::UpdatesState& u = app->updates;
        u.offer.release = Release("1.0.9");
        u.installing = true;
        app->selfUpdateStarted = true;
        qel::UpdateOutcome* outcome = &u.installOutcome;
        RunJob([outcome](qel::Task&) {
            outcome->installed = true;
            outcome->filesInstalled = 1;
            outcome->message = "Version 1.0.9 is installed. Restart to use it.";
            return std::string();
        });
    }
    // A new copy that only writes down its arguments.
    std::string UseRecorder() {
        std::string log = tmp / "restarted.txt";
        testkit::LauncherRun::WriteScript(
            tmp / "new.AppImage", "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --end--; } > '" + log + "'");
        setenv("APPIMAGE", (tmp / "new.AppImage").c_str(), 1);
        return log;
    }

    testkit::TempDir tmp;
    testkit::ImGuiHarness h;
    std::unique_ptr<App> app;
};

TEST_F(SelfUpdate, CheckEndedEachWay) {
    const struct {
        const char* name;
        const char* result;
        bool cancel; // the job sees the cancel flag and ends with the result
        bool offer;
        const char* message;
    } cases[] = {
        {"newest", "", false, false, "You have the newest version (1.0.8)."},
        {"newer", "", false, true, "Version 1.0.9 is out. You have version 1.0.8."},
        {"offline", "Could not check for updates. Check your internet connection and try again.", false, false,
         "Could not check for updates. Check your internet connection and try again."},
        {"cancelled", "Cancelled.", true, false, "Cancelled."},
        {"cancelled, no text", "", true, false, "Cancelled."},
    };
    app->settings->SetBool("update_check", false); // only the results are taken
    for (const auto& c : cases) {
        qel::UpdatesState& u = app->updates;
        Reset(u);
        u.checking = true;
        qel::UpdateOffer* offer = &u.offer;
        bool hasOffer = c.offer, cancel = c.cancel;
        std::string summary = c.message, result = c.result;
        RunJob([=](qel::Task& t) {
            if (cancel) t.cancel = true;
            if (!result.empty() || cancel) return result;
            if (hasOffer) offer->release = Release("1.0.9");
            offer->summary = summary;
            return std::string();
        });
        app->PollSelfUpdate();
        EXPECT_FALSE(u.checking) << c.name;
        EXPECT_EQ(u.message, c.message) << c.name;
        EXPECT_EQ(u.offer.release.has_value(), c.offer) << c.name;
        EXPECT_FALSE(u.installing) << c.name; // the switch is off: nothing more starts
        EXPECT_EQ(u.updateTask.state.load(), qel::Task::Idle) << c.name;
    }
}

TEST_F(SelfUpdate, OfferedReleaseInstallsByItselfOncePerRun) {
    qel::UpdatesState& u = app->updates;
    u.offer.release = Release("1.0.9");
    unsetenv("APPIMAGE"); // the real install refuses at once
    app->PollSelfUpdate();
    EXPECT_TRUE(app->selfUpdateStarted);
    EXPECT_TRUE(u.installing);
    EXPECT_EQ(u.message, "");
    WaitWhileRunning(u.updateTask);
    app->PollSelfUpdate();
    EXPECT_FALSE(u.installing);
    EXPECT_FALSE(u.restartReady);
    EXPECT_EQ(u.message, "This copy is not running as an AppImage, so it cannot update itself. Download the new "
                         "version from the release page.");
    // The failed install is not tried again in this run, though still offered.
    ASSERT_TRUE(u.CanInstall());
    app->PollSelfUpdate();
    EXPECT_FALSE(u.installing);
    EXPECT_EQ(u.updateTask.state.load(), qel::Task::Idle);
}

TEST_F(SelfUpdate, StartedInstallShowsItsTitle) {
    qel::UpdatesState& u = app->updates;
    u.offer.release = Release("1.0.9");
    std::atomic<bool> hold{true};
    // A busy task (a check started from the page) holds the install back.
    ASSERT_TRUE(u.updateTask.Start("Busy", [&hold](qel::Task&) {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    app->PollSelfUpdate();
    EXPECT_FALSE(app->selfUpdateStarted);
    hold = false;
    WaitWhileRunning(u.updateTask);
    std::string ignored;
    u.updateTask.TakeResult(&ignored);
    // The asset address refuses connections: the download fails.
    setenv("APPIMAGE", (tmp / "old.AppImage").c_str(), 1);
    testkit::WriteFile(tmp / "old.AppImage", "old bytes");
    app->PollSelfUpdate();
    EXPECT_TRUE(app->selfUpdateStarted);
    EXPECT_EQ(u.updateTask.Status().rfind("Downloading version 1.0.9", 0), 0u) << u.updateTask.Status();
    WaitWhileRunning(u.updateTask);
    app->PollSelfUpdate();
    EXPECT_FALSE(u.restartReady);
    EXPECT_NE(u.message, "");
    EXPECT_EQ(testkit::ReadFile(tmp / "old.AppImage"), "old bytes");
}

TEST_F(SelfUpdate, FailedInstallShowsItsTextOrCancelled) {
    const struct {
        const char* result;
        const char* message;
    } cases[] = {{"Could not replace the AppImage with the new version.",
                  "Could not replace the AppImage with the new version."},
                 {"", "Cancelled."}};
    for (const auto& c : cases) {
        qel::UpdatesState& u = app->updates;
        u.offer.release = Release("1.0.9");
        u.installing = true;
        app->selfUpdateStarted = true;
        std::string result = c.result;
        RunJob([result](qel::Task& t) {
            if (result.empty()) t.cancel = true;
            return result;
        });
        app->PollSelfUpdate();
        EXPECT_FALSE(u.installing);
        EXPECT_FALSE(u.restartReady);
        EXPECT_EQ(u.message, c.message);
        EXPECT_TRUE(u.offer.release.has_value());
        EXPECT_FALSE(app->quit);
    }
}

TEST_F(SelfUpdate, RestartWaitsUntilNothingIsBusy) {
    std::string log = UseRecorder();
    InstalledOk();
    qel::UpdatesState& u = app->updates;

    // A game runs.
    app->gamePid = 12345;
    app->PollSelfUpdate();
    EXPECT_TRUE(u.restartReady);
    EXPECT_FALSE(u.offer.release.has_value());
    EXPECT_EQ(u.message, "Version 1.0.9 is installed. Restart to use it.");
    EXPECT_FALSE(app->quit);
    app->gamePid = 0;

    // A dialog is open.
    mirvel::dash::Confirm("Delete your saves?", "A backup is made first.", "Delete", [] {});
    ASSERT_TRUE(mirvel::dash::ModalOpen());
    app->PollSelfUpdate();
    EXPECT_FALSE(app->quit);
    mirvel::dash::SetModal({});

    // A game's job runs.
    std::atomic<bool> hold{true};
    qel::Task& job = app->games[1]->jobs.task;
    ASSERT_TRUE(job.Start("Copying", [&hold](qel::Task&) {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    app->PollSelfUpdate();
    EXPECT_FALSE(app->quit);
    hold = false;
    WaitWhileRunning(job);

    // A file task of a game (a backup) does not hold it back.
    hold = true;
    ASSERT_TRUE(app->games[0]->task.Start("Backing up", [&hold](qel::Task&) {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    EXPECT_FALSE(testkit::Exists(log));
    app->PollSelfUpdate();
    hold = false;
    EXPECT_TRUE(app->quit);
    EXPECT_FALSE(app->selfUpdateStarted);
    std::vector<std::string> lines;
    testkit::WaitFor([&] { return !(lines = Lines(testkit::ReadFile(log))).empty() && lines.back() == "--end--"; },
                     testkit::kEventWaitSeconds, 10);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "--end--");
    lines.pop_back();
    EXPECT_EQ(lines, OwnArguments());
}

TEST_F(SelfUpdate, FailedRestartIsTriedOnce) {
    InstalledOk(); // APPIMAGE names a missing file: the start fails
    app->PollSelfUpdate();
    qel::UpdatesState& u = app->updates;
    EXPECT_FALSE(app->quit);
    EXPECT_EQ(u.message, "Could not restart by itself. Close the launcher and start it again.");
    EXPECT_TRUE(u.restartReady);
    EXPECT_FALSE(app->selfUpdateStarted);
    // Not again on its own, even once the copy is there.
    std::string log = UseRecorder();
    app->PollSelfUpdate();
    EXPECT_FALSE(app->quit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(testkit::Exists(log));
}

TEST_F(SelfUpdate, SwitchOffStartsNothingButTakesResults) {
    std::string log = UseRecorder();
    app->settings->SetBool("update_check", false);
    InstalledOk();
    app->PollSelfUpdate();
    qel::UpdatesState& u = app->updates;
    EXPECT_TRUE(u.restartReady);
    EXPECT_EQ(u.message, "Version 1.0.9 is installed. Restart to use it.");
    EXPECT_FALSE(app->quit);

    // And an offer is left for the user to install.
    Reset(u);
    app->selfUpdateStarted = false;
    u.offer.release = Release("1.0.9");
    app->PollSelfUpdate();
    EXPECT_FALSE(u.installing);
    EXPECT_FALSE(app->selfUpdateStarted);
    EXPECT_EQ(u.updateTask.state.load(), qel::Task::Idle);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(testkit::Exists(log));
}

} // namespace
