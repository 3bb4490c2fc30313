/*
 * Drives the UpdatesRows settings block through a test UI fixture. Each test builds a RowsFixture,
 * which sets stable and beta repositories, a fake fetch that records URLs, the store keys and a
 * restart hook that counts calls. The fixture renders UpdatesRows on every frame; tests then
 * change the state or click text and look at what is drawn. Checks and installs run on Task
 * workers, so tests render frames until a task or the checking flag settles before they assert.
 */
#include "support/update/updates_rows.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using testkit::KitFixture;
using testkit::Packed;

namespace {

// A release list as the fake API returns it: one v1.1.0 that is neither a draft nor a prerelease,
// with an asset whose name matches the fixture's "*linux-x86_64.zip" glob, so a check against
// 1.0.0 finds something to offer.
const char* kRelease = "[{\"tag_name\":\"v1.1.0\",\"draft\":false,\"prerelease\":false,"
                       "\"html_url\":\"https://example.test/releases/1.1.0\",\"assets\":[{\"name\":"
                       "\"game-1.1.0-linux-x86_64.zip\",\"size\":10,\"browser_download_url\":"
                       "\"https://example.test/game-1.1.0-linux-x86_64.zip\"}]}]";

struct RowsFixture : KitFixture {
    qel::UpdaterConfig config;
    qel::UpdatesState state;
    qel::UpdatesRowOptions options;
    std::vector<std::string> asked;
    std::function<std::string(qel::Task*)> answer; // what every fetch does; null: the release above
    // Counts calls to options.restart, so tests can tell the hook path apart from the built-in
    // restart.
    int restarts = 0;

    RowsFixture() {
        config.repo = "Korvanta/game";
        config.betaRepo = "Korvanta/game-beta";
        config.currentVersion = "1.0.0";
        config.assetGlob = "*linux-x86_64.zip";
        config.apiBase = "http://api.test";
        // Every fetch records its URL before doing anything else, so tests can see which
        // repository a check asked even when answer makes the fetch fail.
        config.fetchFn = [this](const std::string& url, std::string& body, qel::Task* task) {
            asked.push_back(url);
            if (answer) return answer(task);
            body = kRelease;
            return std::string();
        };
        options.channelKey = "update_channel";
        options.startupCheckKey = "update_check";
        options.defaultChannel = "stable";
        options.restart = [this] { restarts++; };
        // page is rendered on each Frame and captures this, so the lambda reads whatever the test
        // has just changed in state, config or options.
        page = [this](qel::Ui& ui) { qel::UpdatesRows(ui, state, config, options); };
        Make();
        Frames(2);
    }
    ~RowsFixture() {
        // Setting cancel here, before the members are destroyed, lets workers that poll it return
        // while state's destructor waits for them; one example is the blocking answer in
        // ACancelledCheckSaysCancelled.
        state.updateTask.cancel = true;
        state.filesTask.cancel = true;
    }
    // Frames until check() holds.
    bool FramesUntil(const std::function<bool()>& check) {
        // EventDeadline bounds the loop, and the final call to check() tells the caller whether
        // the condition held or time ran out.
        testkit::EventDeadline deadline;
        while (!check() && deadline.Left() > 0) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return check();
    }
    // Builds an offer to put straight into state, with no check run, so a test can vary only
    // pageUrl.
    qel::ReleaseInfo Release(const char* pageUrl) {
        qel::ReleaseInfo r;
        r.version = "1.1.0";
        r.channel = "stable";
        r.pageUrl = pageUrl;
        r.assetUrl = "https://example.test/game.zip";
        r.assetName = "game-1.1.0-linux-x86_64.zip";
        return r;
    }
};

// A job that holds its task Running with a status until released.
void Hold(qel::Task& task, const char* status, std::atomic<bool>& release) {
    // The worker holds release by reference, so every caller sets it and then waits for the task
    // to go Idle before its atomic goes out of scope.
    task.Start(status, [&release](qel::Task& t) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return t.cancel.load() ? std::string("Cancelled.") : std::string();
    });
}

TEST(UpdatesRows, EachStateShowsItsControl) {
    RowsFixture f;
    EXPECT_TRUE(f.h.HasText("Check for updates"));
    EXPECT_TRUE(f.h.HasText("Update channel"));
    EXPECT_TRUE(f.h.HasText("Check at startup"));
    EXPECT_FALSE(f.h.HasText("Install version"));

    // An offer set directly replaces the check button with the install button, drawn in the accent
    // text colour.
    f.state.offer.release = f.Release("https://example.test/releases/1.1.0");
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Install version 1.1.0"));
    EXPECT_EQ(f.h.FindText("Install version 1.1.0")->colour, Packed(f.launcher->config.theme.textOnAccent));
    EXPECT_TRUE(f.h.HasText("What's new"));
    EXPECT_FALSE(f.h.HasText("Check for updates"));

    f.state.restartReady = true;
    f.state.message = "Version 1.1.0 is installed.";
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Restart now"));
    EXPECT_FALSE(f.h.HasText("Install version"));
    ASSERT_TRUE(f.h.HasText("Version 1.1.0 is installed."));
    EXPECT_EQ(f.h.FindText("Version 1.1.0 is installed.")->colour, Packed(f.launcher->config.theme.mutedText));

    std::atomic<bool> release{false};
    Hold(f.state.updateTask, "Downloading version 1.1.0", release);
    // The percentage comes from done over total: 2 of 4 shows as "50%" after the status text.
    f.state.updateTask.total = 4;
    f.state.updateTask.done = 2;
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Downloading version 1.1.0 50%"));
    EXPECT_TRUE(f.h.HasText("Cancel"));
    EXPECT_FALSE(f.h.HasText("Restart now"));
    // Files being replaced: no way back, no cancel.
    f.state.updateTask.SetStatus("Installing the files");
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Installing the files 50%"));
    EXPECT_FALSE(f.h.HasText("Cancel"));
    release = true;
    // The test waits for Idle before the files step, so the held update worker never overlaps the
    // files task below.
    f.FramesUntil([&] { return f.state.updateTask.state.load() == qel::Task::Idle; });

    // The program-files check shows its bar without a cancel button.
    f.state.restartReady = false;
    std::atomic<bool> filesRelease{false};
    Hold(f.state.filesTask, "Checking the game's own files", filesRelease);
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Checking the game's own files"));
    EXPECT_FALSE(f.h.HasText("Cancel"));
    filesRelease = true;
    f.FramesUntil([&] { return f.state.filesTask.state.load() == qel::Task::Idle; });
}

TEST(UpdatesRows, WhatsNewOnlyForWebAddresses) {
    const struct {
        const char* url;
        bool shown;
    } cases[] = {{"https://example.test/r", true},
                 {"http://example.test/r", true},
                 {"", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"HTTPS://x", false},
                 {" https://x", false},
                 {"ftp://x", false}};
    for (const auto& c : cases) EXPECT_EQ(qel::IsWebAddress(c.url), c.shown) << c.url;

    RowsFixture f;
    // A page URL that is not a web address still leaves the install button but drops the link.
    f.state.offer.release = f.Release("file:///etc/passwd");
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Install version 1.1.0"));
    EXPECT_FALSE(f.h.HasText("What's new"));
}

TEST(UpdatesRows, BetaVersionIsMarkedAndChannelRowNeedsKeyAndBetaRepo) {
    RowsFixture f;
    f.config.currentVersion = "1.2.0-beta.3";
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("1.2.0-beta.3  (beta)"));

    // The channel row needs both a non-empty betaRepo and a non-null channelKey; the test removes
    // each one in turn.
    f.config.betaRepo.clear();
    f.Frames(2);
    EXPECT_FALSE(f.h.HasText("Update channel"));
    f.config.betaRepo = "Korvanta/game-beta";
    f.options.channelKey = nullptr;
    f.options.startupCheckKey = nullptr;
    f.Frames(2);
    EXPECT_FALSE(f.h.HasText("Update channel"));
    EXPECT_FALSE(f.h.HasText("Check at startup"));
    // Without a channel key, checks use the stable channel.
    f.ClickText("Check for updates");
    // The one recorded URL holds the stable repository's path; the beta repository's path would
    // not contain "/releases" right after the stable name.
    ASSERT_TRUE(f.FramesUntil([&] { return !f.state.checking; }));
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_NE(f.asked[0].find("/repos/Korvanta/game/releases"), std::string::npos) << f.asked[0];
}

TEST(UpdatesRows, ChannelRowIsDisabledWhileARestartIsPending) {
    RowsFixture f;
    f.state.restartReady = true;
    f.Frames(2);
    f.ClickLast("Beta"); // the button, after the hint that starts with "Beta"
    f.Frames(2);
    // While a restart is pending the click does nothing: no channel is stored and no fetch is
    // made.
    EXPECT_EQ(f.store.Get("update_channel", ""), "");
    EXPECT_TRUE(f.asked.empty());

    // Without one, picking Beta stores it and looks for that channel's newest.
    f.state.restartReady = false;
    f.Frames(2);
    f.ClickLast("Beta"); // the button, after the hint that starts with "Beta"
    // The choice is in the store at once, before the check it starts has finished.
    EXPECT_EQ(f.store.Get("update_channel", ""), "beta");
    ASSERT_TRUE(f.FramesUntil([&] { return !f.state.checking; }));
    bool askedBeta = false;
    for (const std::string& url : f.asked) askedBeta = askedBeta || url.find("game-beta") != std::string::npos;
    EXPECT_TRUE(askedBeta);
    // saves stays 0: picking a channel only sets the value and never saves the store.
    EXPECT_EQ(f.store.saves, 0);
}

TEST(UpdatesRows, CheckOffersTheReleaseWithItsSummary) {
    RowsFixture f;
    f.ClickText("Check for updates");
    // The check runs on a worker; once checking clears, two more frames draw the summary sentence
    // and the buttons.
    ASSERT_TRUE(f.FramesUntil([&] { return !f.state.checking; }));
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Version 1.1.0 is out. You have version 1.0.0."));
    EXPECT_TRUE(f.h.HasText("Install version 1.1.0"));
    EXPECT_TRUE(f.h.HasText("What's new"));
}

TEST(UpdatesRows, ACancelledCheckSaysCancelled) {
    RowsFixture f;
    std::atomic<bool> fetching{false};
    // The fetch blocks until the Cancel click sets the task's cancel flag, then returns the error
    // text that the rows are expected to show.
    f.answer = [&](qel::Task* task) {
        fetching = true;
        while (!task->cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::string("Cancelled.");
    };
    f.ClickText("Check for updates");
    // Waiting until the fetch has started makes sure Cancel is clicked while the worker is inside
    // it.
    ASSERT_TRUE(f.FramesUntil([&] { return fetching.load(); }));
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Checking for updates"));
    f.ClickText("Cancel");
    ASSERT_TRUE(f.FramesUntil([&] { return !f.state.checking; }));
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Cancelled."));
    EXPECT_TRUE(f.h.HasText("Check for updates"));
}

TEST(UpdatesRows, RestartWithAHookCallsOnlyTheHook) {
    RowsFixture f;
    f.state.restartReady = true;
    f.Frames(2);
    // A result of 0 means the window stays open; saves staying 0 shows that the hook path skips
    // the settings save.
    EXPECT_EQ(f.ClickText("Restart now"), 0);
    EXPECT_EQ(f.restarts, 1);
    EXPECT_EQ(f.store.saves, 0);
    EXPECT_EQ(f.Frames(3), 0);
}

// Without a hook, "Restart now" saves the window's settings, then starts the
// new copy and closes the window; when the new copy cannot start, the window
// stays with the sentence and the button.
TEST(UpdatesRows, RestartSavesTheSettingsThenStartsTheNewCopy) {
    // With the script present, the click returns 2 and sets no message. Without it, the frames
    // return 0 and the message tells the user to restart by hand.
    const struct {
        bool program; // the new copy exists
        int result;   // of the click's frames: 2 closes the window
        const char* message;
    } cases[] = {
        {true, 2, ""},
        {false, 0, "Could not restart by itself. Close the launcher and start it again."},
    };
    for (const auto& c : cases) {
        RowsFixture f;
        f.options.restart = nullptr;
        testkit::TempDir tmp;
        std::string log = tmp / "restarted.txt";
        if (c.program) {
            testkit::WriteFile(tmp / "new.AppImage", "#!/bin/sh\necho started > '" + log + "'\n");
            std::filesystem::permissions(tmp / "new.AppImage", std::filesystem::perms::owner_all);
        }
        // The running test program counts as the AppImage's content.
        std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        setenv("APPDIR", own.c_str(), 1);
        setenv("APPIMAGE", (tmp / "new.AppImage").c_str(), 1);
        // The value is set but not saved, so the single save counted after the click must come
        // from the restart itself.
        f.store.Set("update_channel", "beta"); // changed, not yet saved
        f.state.restartReady = true;
        f.Frames(2);
        int result = f.ClickText("Restart now");
        // Both variables are unset right after the click and before any expectation, so a failed
        // check cannot leave them set for the next case.
        unsetenv("APPIMAGE");
        unsetenv("APPDIR");
        EXPECT_EQ(result, c.result) << c.program;
        EXPECT_EQ(f.store.saves, 1) << c.program;
        EXPECT_EQ(f.state.message, c.message);
        if (c.program) {
            // The script runs as a separate process, so the test polls for its file instead of
            // checking right away.
            EXPECT_TRUE(testkit::WaitFor([&] { return testkit::Exists(log); }, testkit::kEventWaitSeconds))
                << "the new copy was not started";
        } else {
            // Three more frames all return 0, so the window stays open after the failed start.
            EXPECT_EQ(f.Frames(3), 0);
            EXPECT_TRUE(f.h.HasText("Could not restart by itself."));
            EXPECT_TRUE(f.h.HasText("Restart now")); // the user may try again
        }
    }
}

} // namespace
