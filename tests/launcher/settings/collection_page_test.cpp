/*
 * Drives the launcher's own settings page inside a full App through an ImGui test harness,
 * pressing keys and checking both the drawn text and the App's state. Each test gets a fresh App
 * in settings view, offline, with update_check off so no install begins on its own; tests that
 * need an update state write app->updates directly before opening the page. Update checks,
 * downloads and restarts run as real tasks, so tests wait with WaitWhileRunning and then run
 * frames so the App collects the result. Restart tests point APPDIR and APPIMAGE at local files
 * and remove them right after the key press.
 */
#include "launcher/settings/collection_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using mirvel::App;

namespace {

// Read when the program starts, before any test sets it.
const bool kStartedByRestart = getenv("MIRVEL_RESTART_TEST") != nullptr;

using testkit::WaitWhileRunning;

// Builds a release record for the given version through the harness.
qel::ReleaseInfo Release(const std::string& version) { return testkit::LauncherRelease(version); }

class CollectionPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A restart that started this test program instead of the stand-in
        // copy ends here rather than running the tests again.
        if (kStartedByRestart) GTEST_SKIP();
        // Set before anything can start a child process, so a restarted copy of this program
        // inherits it and its SetUp skips every test.
        setenv("MIRVEL_RESTART_TEST", "1", 1);
        // Points the data folder at the harness location; removing mirvel.txt keeps saved settings
        // from an earlier test from carrying over.
        testkit::DataHome();
        std::error_code ec;
        fs::remove(mirvel::DataDir() + "/mirvel.txt", ec);
        mirvel::AppOptions o;
        o.view = "settings";
        o.offline = true; // no start-up check: each test sets the update state itself
        app = std::make_unique<App>(o, nullptr, nullptr);
        app->Init();
        // Only the page's own rows act; the automatic install stays off.
        app->settings->SetBool("update_check", false);
    }
    void TearDown() override {
        // The App is destroyed before its settings file is removed, so anything written while it
        // closes is removed as well.
        app.reset();
        std::error_code ec;
        fs::remove(mirvel::DataDir() + "/mirvel.txt", ec);
    }
    // Each of the n frames is one harness frame wrapping App::Frame.
    void Frames(int n) {
        for (int i = 0; i < n; i++) h.Frame([this] { app->Frame(); });
    }
    // Two frames after the press, so checks see the state once the key has been handled and drawn.
    void Tap(ImGuiKey key) {
        h.Press(key);
        Frames(2);
    }
    // The Updates section with the focus on its first link.
    void OpenUpdates() {
        // Section 1 is Updates, the second of General, Updates and About; inRows puts the focus in
        // its row list, at row 0.
        app->settingsPage.selected = 1;
        app->settingsPage.inRows = true;
        app->settingsPage.lists[1].selected = 0;
        Frames(2);
    }

    testkit::ImGuiHarness h;
    std::unique_ptr<App> app;
};

TEST_F(CollectionPage, ThreeSectionsAndBackGoesHome) {
    Frames(2);
    // Home and Settings must appear along with the three section names.
    for (const char* name : {"General", "Updates", "About", "Home", "Settings"}) EXPECT_TRUE(h.HasText(name)) << name;
    EXPECT_TRUE(h.HasText("Install launcher updates by themselves"));
    // Escape from the section list leaves settings for the Home view.
    Tap(ImGuiKey_Escape);
    EXPECT_EQ(app->view, App::Home);

    app->OpenLauncherSettings();
    // Section 2 is About.
    app->settingsPage.selected = 2;
    Frames(2);
    EXPECT_TRUE(h.HasText("One launcher for the three Falcaro Xbox 360 games"));
    EXPECT_TRUE(h.HasText("SteamGridDB"));
    EXPECT_TRUE(h.HasText("Open the launcher folder"));
}

TEST_F(CollectionPage, GeneralSwitchesSaveTheLauncherFile) {
    Frames(2);
    Tap(ImGuiKey_Enter); // into General's rows, first row selected
    ASSERT_TRUE(app->settingsPage.inRows);
    EXPECT_TRUE(h.HasText("New versions of the games download and install when the launcher starts."));
    Tap(ImGuiKey_DownArrow);
    EXPECT_TRUE(h.HasText("A new version of this launcher downloads when it starts, then it restarts into it."));
    // Set to true just before the toggle, so Enter must flip it to off and save that to
    // mirvel.txt.
    app->settings->SetBool("update_check", true);
    Tap(ImGuiKey_Enter);
    std::string saved = testkit::ReadFile(mirvel::DataDir() + "/mirvel.txt");
    EXPECT_NE(saved.find("update_check = off"), std::string::npos) << saved;
    EXPECT_FALSE(app->settings->GetBool("update_check", true));
}

TEST_F(CollectionPage, InterfaceSoundsSwitchSilencesMovesAtOnce) {
    Frames(2);
    Tap(ImGuiKey_Enter);
    Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_DownArrow); // "Interface sounds"
    // Drops sounds queued so far, so only those after the toggle are checked.
    testkit::TakeUiSounds();
    Tap(ImGuiKey_Enter);
    EXPECT_FALSE(app->settings->GetBool("ui_sounds", true));
    // With sounds off, moving up and down must queue nothing at all.
    testkit::TakeUiSounds();
    Tap(ImGuiKey_UpArrow);
    Tap(ImGuiKey_DownArrow);
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    Tap(ImGuiKey_Enter); // on again
    testkit::TakeUiSounds();
    Tap(ImGuiKey_UpArrow);
    // Once turned back on, a single move queues exactly one Move sound.
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{mirvel::UiSound::Move});
    // Restores the global switch for later tests.
    mirvel::SetUiSoundsEnabled(true);
}

// Which of the three action rows shows for each state, and the message below.
TEST_F(CollectionPage, UpdatesRowsPerState) {
    // Kept false while the running case's task must stay busy.
    std::atomic<bool> release{false};
    const struct {
        const char* name;
        bool running;
        bool restartReady;
        bool offer;
        const char* message;
        const char* shown; // the one action row (or the progress row's status)
    } cases[] = {
        {"idle", false, false, false, "", "Check for updates"},
        {"offer", false, false, true, "Version 1.0.9 is out. You have version 1.0.8.", "Install version 1.0.9"},
        {"restart", false, true, false, "Version 1.0.9 is installed. Restart to use it.", "Restart now"},
        {"restart beats offer", false, true, true, "", "Restart now"},
        {"running", true, false, true, "An earlier sentence.", "Working on it"},
    };
    // A row counts as shown when the case's text starts with it, so Install version 1.0.9 matches
    // Install version and each case expects exactly one of these rows.
    const char* actions[] = {"Check for updates", "Install version", "Restart now", "Working on it"};
    for (const auto& c : cases) {
        qel::UpdatesState& u = app->updates;
        // Cleared on each pass so an offer from the previous case never leaks into this one.
        u.offer = {};
        if (c.offer) u.offer.release = Release("1.0.9");
        u.restartReady = c.restartReady;
        u.message = c.message;
        if (c.running) {
            release = false;
            // The task spins until release becomes true, so the page draws it as running during
            // the checks.
            ASSERT_TRUE(u.updateTask.Start("Working on it", [&release](qel::Task&) {
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return std::string();
            }));
        }
        OpenUpdates();
        // The installed version appears in every state.
        EXPECT_TRUE(h.HasText("1.0.8")) << c.name;
        for (const char* a : actions)
            EXPECT_EQ(h.HasText(a), std::string(c.shown).rfind(a, 0) == 0) << c.name << ": " << a;
        // Cases with an empty message have no text to look for.
        if (*c.message) {
            EXPECT_TRUE(h.HasText(c.message)) << c.name;
        }
        if (c.running) {
            // Releases the task, waits for it to end and takes its result, so the task is left
            // idle afterwards.
            release = true;
            WaitWhileRunning(u.updateTask);
            std::string r;
            u.updateTask.TakeResult(&r);
        }
    }
}

TEST_F(CollectionPage, CheckForUpdatesStartsTheCheck) {
    OpenUpdates();
    Tap(ImGuiKey_Enter);
    qel::UpdatesState& u = app->updates;
    // checking turns true at once on Enter and is cleared only when a later frame collects the
    // finished task.
    EXPECT_TRUE(u.checking);
    WaitWhileRunning(u.updateTask);
    Frames(2); // the follow-up takes the result
    EXPECT_FALSE(u.checking);
    // In this fixture the check ends with the connection failure message.
    EXPECT_EQ(u.message, "Could not check for updates. Check your internet connection and try again.");
    EXPECT_TRUE(h.HasText("Could not check for updates."));
}

TEST_F(CollectionPage, InstallVersionStartsTheDownload) {
    qel::UpdatesState& u = app->updates;
    u.offer.release = Release("1.0.9");
    u.message = "Version 1.0.9 is out. You have version 1.0.8.";
    OpenUpdates();
    // Without APPIMAGE the install must refuse and say why.
    unsetenv("APPIMAGE");
    Tap(ImGuiKey_Enter);
    WaitWhileRunning(u.updateTask);
    Frames(2);
    EXPECT_FALSE(u.installing);
    EXPECT_FALSE(u.restartReady);
    EXPECT_EQ(u.message, "This copy is not running as an AppImage, so it cannot update itself. Download the new "
                         "version from the release page.");
    EXPECT_TRUE(u.offer.release.has_value()); // still offered: a failed install keeps it
}

// The running test program's own folder: APPIMAGE counts only beside it.
std::string OwnFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

TEST_F(CollectionPage, RestartNowThatCannotStartKeepsRunningWithTheSentence) {
    testkit::TempDir tmp;
    setenv("APPDIR", OwnFolder().c_str(), 1);
    // APPIMAGE names a file that does not exist, so starting it must fail.
    setenv("APPIMAGE", (tmp / "missing.AppImage").c_str(), 1);
    app->updates.restartReady = true;
    OpenUpdates();
    ASSERT_TRUE(h.HasText("Restart now"));
    Tap(ImGuiKey_Enter);
    // Cleared right after the press so no later test sees them.
    unsetenv("APPIMAGE");
    unsetenv("APPDIR");
    // The App keeps running and shows a message instead of quitting.
    EXPECT_FALSE(app->quit);
    EXPECT_EQ(app->updates.message, "Could not restart by itself. Close the launcher and start it again.");
    EXPECT_TRUE(h.HasText("Could not restart by itself."));
    EXPECT_TRUE(h.HasText("Restart now")); // the user may try again
}

TEST_F(CollectionPage, RestartNowStartsTheNewCopyAndQuits) {
    testkit::TempDir tmp;
    std::string log = tmp / "restarted.txt";
    testkit::LauncherRun::WriteScript(tmp / "new.AppImage", "printf '%s\\n' \"$@\" > '" + log + "'");
    setenv("APPDIR", OwnFolder().c_str(), 1);
    setenv("APPIMAGE", (tmp / "new.AppImage").c_str(), 1);
    app->updates.restartReady = true;
    OpenUpdates();
    Tap(ImGuiKey_Enter);
    unsetenv("APPIMAGE");
    unsetenv("APPDIR");
    EXPECT_TRUE(app->quit);
    // The child runs on its own, so the test polls for the log rather than expecting it at once.
    EXPECT_TRUE(testkit::WaitFor([&] { return testkit::Exists(log); }, testkit::kEventWaitSeconds, 10));
}

// "Check for updates" looks for a newer version only: an older or the same
// stable release is not offered, so nothing would be installed.
TEST_F(CollectionPage, CheckForUpdatesOffersOnlyANewerRelease) {
    testkit::HttpServer server;
    // The updater asks a local server, whose route is replaced for each case.
    app->updaterConfig.apiBase = server.Url("");
    const struct {
        const char* version; // the newest stable release
        const char* message;
        const char* row;
    } cases[] = {
        {"1.0.7", "You have the newest version (1.0.8).", "Check for updates"},
        {"1.0.8", "You have the newest version (1.0.8).", "Check for updates"},
        {"1.0.9", "Version 1.0.9 is out. You have version 1.0.8.", "Install version 1.0.9"},
    };
    for (const auto& c : cases) {
        std::string v = c.version;
        // Answers with a single stable release whose tag, asset name and download link are built
        // from the case's version.
        server.Route("/repos/Korvanta/mirvel-collection/releases?per_page=20",
                     testkit::HttpServer::Json("[{\"tag_name\": \"packages-v" + v +
                                               "\", \"assets\": [{\"name\": \"MirvelCollection-" + v +
                                               "-linux-x86_64.AppImage\", \"size\": 5, \"browser_download_url\": \"" +
                                               server.Url("/asset") + "\"}]}]"));
        qel::UpdatesState& u = app->updates;
        // Offer and message are cleared so each case starts from the idle row.
        u.offer = {};
        u.message.clear();
        OpenUpdates();
        ASSERT_TRUE(h.HasText("Check for updates")) << c.version;
        Tap(ImGuiKey_Enter);
        WaitWhileRunning(u.updateTask);
        Frames(2);
        EXPECT_EQ(u.message, c.message) << c.version;
        // An offer must exist exactly when the install row is expected.
        EXPECT_EQ(u.offer.release.has_value(), std::string(c.row) != "Check for updates") << c.version;
        EXPECT_TRUE(h.HasText(c.row)) << c.version;
    }
}

} // namespace
