// One update per install at a time: the lock itself, and two installs (and an
// install and a start-up tidy-up) run at once on one folder or one AppImage.
#include "support/update/update_lock.h"

#include "support/sha256.h"
#include "support/task.h"
#include "support/update/update_install.h"
#include "support/update/update_start.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using updatetest::FakeFetch;
using updatetest::ScopedEnv;

namespace {

const char* kBusy =
    "Another launcher is installing an update here right now, so this one was not tried and nothing was changed.";

TEST(UpdateLock, OneHolderAtATimeAndNoFileLeft) {
    testkit::TempDir dir;
    const std::string path = dir / ".lock";
    {
        qel::UpdateLock first(path);
        EXPECT_FALSE(first.Busy());
        EXPECT_TRUE(fs::exists(path));
        qel::UpdateLock second(path);
        EXPECT_TRUE(second.Busy());
    }
    EXPECT_FALSE(fs::exists(path));
    qel::UpdateLock again(path);
    EXPECT_FALSE(again.Busy());
}

// A holder killed with SIGKILL holds nothing any more; the file it left is
// taken over and removed.
TEST(UpdateLock, AKilledHolderLetsGo) {
    testkit::TempDir dir;
    const std::string path = dir / ".lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        qel::UpdateLock held(path);
        char c = held.Busy() ? 'b' : 'h';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'h');
    EXPECT_TRUE(qel::UpdateLock(path).Busy());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(fs::exists(path));
    {
        qel::UpdateLock after(path);
        EXPECT_FALSE(after.Busy());
    }
    EXPECT_FALSE(fs::exists(path));
}

// Something at the lock's name that is no lock file (a folder, a link) does
// not make an update busy, and a link is never written through.
TEST(UpdateLock, SomethingElseAtTheNameIsNoLock) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "mine.txt", "the player's");
    fs::create_symlink(dir / "mine.txt", dir / "link.lock");
    fs::create_directories(dir / "folder.lock");
    for (const char* name : {"link.lock", "folder.lock"}) {
        SCOPED_TRACE(name);
        qel::UpdateLock lock(dir / name);
        EXPECT_FALSE(lock.Busy());
    }
    EXPECT_EQ(testkit::ReadFile(dir / "mine.txt"), "the player's");
    EXPECT_TRUE(fs::is_symlink(dir / "link.lock"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.lock"));
}

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

std::string ListLine(const std::string& path, const std::string& bytes) {
    return Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
}

// The first install's download waits until the test lets it go, so it holds
// its lock while a second launcher's install and start-up run.
struct HeldInstall {
    FakeFetch fetch;
    std::atomic<bool> inFetch{false};
    std::atomic<bool> letGo{false};
    std::string result = "not run";
    std::thread thread;

    void Start(const qel::UpdaterConfig& given, const qel::ReleaseInfo& release) {
        qel::UpdaterConfig config = given;
        fetch.Attach(config);
        fetch.onFetch = [this](qel::Task*) {
            inFetch = true;
            while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        thread = std::thread([this, config, release] {
            qel::Task task;
            result = qel::InstallUpdate(task, config, release, nullptr);
        });
        while (!inFetch) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void Finish() {
        letGo = true;
        thread.join();
    }
};

TEST(UpdateLock, TwoZipInstallsIntoOneFolder) {
    testkit::TempDir dir;
    const std::string install = dir / "install";
    testkit::WriteFile(install + "/game", "old game");
    testkit::WriteFile(install + "/game.old", "left by an earlier update");
    qel::UpdaterConfig config;
    config.installDir = install;
    config.programName = "game";
    config.workDir = dir / "work";
    const std::string list = "version 1.0.9\n" + ListLine("game", "new game") + ListLine("data.bin", "data");
    ASSERT_TRUE(updatetest::MakeZip(
        dir / "made.zip", {{"Top/game", "new game"}, {"Top/data.bin", "data"}, {"Top/update-files.txt", list}}));
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = "Game-1.0.9.zip";
    release.assetUrl = "https://e.test/Game.zip";

    HeldInstall first;
    first.fetch.answers[release.assetUrl] = testkit::ReadFile(dir / "made.zip");
    first.Start(config, release);

    // A second launcher: its start leaves the folder alone, its install is not tried.
    FakeFetch second;
    qel::UpdaterConfig secondConfig = config;
    second.Attach(secondConfig);
    second.answers[release.assetUrl] = first.fetch.answers[release.assetUrl];
    qel::RemoveUpdateLeftovers(secondConfig);
    EXPECT_EQ(testkit::ReadFile(install + "/game.old"), "left by an earlier update");
    qel::Task task;
    qel::UpdateOutcome outcome;
    EXPECT_EQ(qel::InstallUpdate(task, secondConfig, release, &outcome), kBusy);
    EXPECT_FALSE(outcome.installed);
    EXPECT_TRUE(second.asked.empty());
    EXPECT_EQ(testkit::ReadFile(install + "/game"), "old game");

    first.Finish();
    EXPECT_EQ(first.result, "");
    EXPECT_EQ(testkit::ReadFile(install + "/game"), "new game");
    EXPECT_EQ(testkit::ReadFile(install + "/data.bin"), "data");
    EXPECT_EQ(testkit::ReadFile(install + "/update-files.txt"), list);
    EXPECT_FALSE(fs::exists(install + "/.qel-update.lock"));
    // Once the first is done the tidy-up runs again.
    EXPECT_TRUE(qel::RemoveInstallLeftovers(secondConfig));
    EXPECT_FALSE(fs::exists(install + "/game.old"));
}

TEST(UpdateLock, TwoLaunchersOnOneAppImage) {
    testkit::TempDir dir;
    const std::string appImage = dir / "M.AppImage";
    const std::string oldBytes = "\x7f"
                                 "ELF old",
                      newBytes = "\x7f"
                                 "ELF new";
    testkit::WriteFile(appImage, oldBytes);
    ScopedEnv appImageEnv("APPIMAGE", appImage.c_str());
    ScopedEnv appDirEnv("APPDIR", updatetest::OwnProgramFolder().c_str());
    qel::UpdaterConfig config;
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
    release.assetUrl = "https://e.test/asset";

    HeldInstall first;
    first.fetch.answers[release.assetUrl] = newBytes;
    first.Start(config, release);

    // Stands for the first launcher's ".new" while it is written: the second
    // launcher's start must not take it for a leftover.
    testkit::WriteFile(appImage + ".new", "being written");
    FakeFetch second;
    qel::UpdaterConfig secondConfig = config;
    second.Attach(secondConfig);
    second.answers[release.assetUrl] = newBytes;
    qel::RemoveUpdateLeftovers(secondConfig);
    EXPECT_TRUE(fs::exists(appImage + ".new"));
    qel::Task task;
    EXPECT_EQ(qel::InstallUpdate(task, secondConfig, release, nullptr), kBusy);
    EXPECT_TRUE(second.asked.empty());
    EXPECT_EQ(testkit::ReadFile(appImage), oldBytes);

    first.Finish();
    EXPECT_EQ(first.result, "");
    EXPECT_EQ(testkit::ReadFile(appImage), newBytes);
    EXPECT_FALSE(fs::exists(appImage + ".new"));
    EXPECT_FALSE(fs::exists(dir / ".M.AppImage.update-lock"));
}

} // namespace
