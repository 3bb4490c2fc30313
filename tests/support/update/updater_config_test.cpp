/*
 * Checks the updater's config and state records. A default UpdaterConfig holds the GitHub AppImage
 * settings and no callbacks. A copy keeps calling the original callbacks but owns its own keep
 * list. Log does nothing when no logFn is set. UpdatesState starts idle, and destroying it cancels
 * its running update task and waits for that task to end.
 */
#include "support/update/updater_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(UpdaterConfig, DefaultsDescribeAGitHubAppImage) {
    qel::UpdaterConfig config;
    EXPECT_EQ(config.assetGlob, "*linux-x86_64.AppImage");
    EXPECT_EQ(config.tagPrefix, "v");
    EXPECT_EQ(config.fileListName, "update-files.txt");
    EXPECT_EQ(config.retiredListName, "update-retired.txt");
    EXPECT_EQ(config.apiBase, "https://api.github.com");
    EXPECT_TRUE(config.repo.empty());
    EXPECT_TRUE(config.betaRepo.empty());
    EXPECT_TRUE(config.keep.empty());
    EXPECT_FALSE(config.fetchFn);
    EXPECT_FALSE(config.unpackFn);
    EXPECT_FALSE(config.logFn);
}

TEST(UpdaterConfig, CopyCallsTheSameCallbacks) {
    std::vector<std::string> log;
    int fetches = 0, unpacks = 0;
    qel::UpdaterConfig config;
    config.keep = {"games", "mirvel.txt"};
    config.fetchFn = [&](const std::string& url, std::string& body, qel::Task*) {
        fetches++;
        body = "from " + url;
        return std::string();
    };
    config.unpackFn = [&](const std::string&, const std::string&) {
        unpacks++;
        return std::string("no");
    };
    config.logFn = [&](const std::string& line) { log.push_back(line); };

    // The copy is taken after every field is set; clearing config.keep afterwards proves that
    // copy.keep is its own vector, because the last check still sees both names.
    qel::UpdaterConfig copy = config;
    config.keep.clear(); // the copy is deep
    std::string body;
    EXPECT_EQ(copy.fetchFn("u", body, nullptr), "");
    EXPECT_EQ(body, "from u");
    EXPECT_EQ(copy.unpackFn("a.zip", "dir"), "no");
    // Log adds "update: " to the front of the line before passing it to logFn, as the one recorded
    // entry shows.
    copy.Log("checking");
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(unpacks, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "update: checking");
    EXPECT_EQ(copy.keep, (std::vector<std::string>{"games", "mirvel.txt"}));
}

TEST(UpdaterConfig, LogWithoutCallbackDoesNothing) {
    qel::UpdaterConfig config;
    config.Log("nobody listens"); // must not throw or crash
    EXPECT_FALSE(config.logFn);
}

TEST(UpdatesState, StartsEmptyAndIdle) {
    qel::UpdatesState state;
    EXPECT_FALSE(state.offer.release.has_value());
    EXPECT_TRUE(state.offer.summary.empty());
    EXPECT_FALSE(state.installOutcome.installed);
    EXPECT_EQ(state.installOutcome.filesInstalled, 0);
    EXPECT_EQ(state.filesOutcome.filesRemoved, 0);
    EXPECT_FALSE(state.checking || state.installing || state.restartReady);
    EXPECT_EQ(state.updateTask.state.load(), qel::Task::Idle);
    EXPECT_EQ(state.filesTask.state.load(), qel::Task::Idle);
}

TEST(UpdatesState, DestroyingItCancelsAndWaitsForTheRunningTask) {
    std::atomic<bool> sawCancel{false}, ended{false};
    auto state = std::make_unique<qel::UpdatesState>();
    // The worker only leaves its loop once cancel is set, and only the destructor run by reset
    // sets it; the raw pointer s is then used to write into the record while the destructor is
    // still running.
    ASSERT_TRUE(state->updateTask.Start("Checking", [&, s = state.get()](qel::Task& task) {
        while (!task.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
        // The record is still alive while the worker runs.
        s->offer.summary = "written late";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        return std::string("Cancelled.");
    }));
    // Both flags are already true when reset returns, so the destructor did more than signal: it
    // blocked until the worker had slept its 50 ms and returned.
    state.reset();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(ended.load());
}

} // namespace
