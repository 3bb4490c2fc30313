/*
 * Checks RemoveGameFiles on a fake game laid out by Installed: a game folder with nested files, a
 * settings file and a save in the data folder, and one backup archive. The call takes a task for
 * its status and the game's disc install task. It returns an empty string on success or a message
 * for the player. The tests cover a clean removal that keeps saves and backups, a refusal while
 * the install task runs, and a folder that cannot be deleted.
 */
#include "launcher/library/game_removal.h"

#include "launcher/app/paths.h"
#include "launcher/library/saves.h"
#include "support/task.h"
#include "tests/harness/busy_folder.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

// game is declared first, so it is built before the three paths that are computed from it.
struct Installed {
    testkit::FakeGame game{"removal"};
    std::string gameDir = mirvel::GameDir(game.info());
    std::string saves = mirvel::GameDataDir(game.info());
    std::string backups = mirvel::SaveBackupDir(game.info());

    Installed() {
        WriteFile(gameDir + "/game/default.xex", "xex");
        WriteFile(gameDir + "/game/media/level 1.bin", "level");
        WriteFile(gameDir + "/update-state.txt", "state");
        WriteFile(saves + "/" + game.slug() + ".toml", "width = 1280\n");
        WriteFile(saves + "/slot.sav", "save");
        WriteFile(backups + "/old.zip", "backup");
    }
    // True only if all three kept files still hold what the constructor wrote.
    bool SavesAndBackupsKept() const {
        return ReadFile(saves + "/" + game.slug() + ".toml") == "width = 1280\n" &&
               ReadFile(saves + "/slot.sav") == "save" && ReadFile(backups + "/old.zip") == "backup";
    }
};

TEST(RemoveGameFiles, RemovesTheGameFolderAndKeepsSavesAndBackups) {
    Installed in;
    qel::Task task, install;
    EXPECT_EQ(mirvel::RemoveGameFiles(task, in.game.info(), install), "");
    EXPECT_EQ(task.Status(), "Removing " + std::string(in.game.info().title));
    EXPECT_FALSE(Exists(in.gameDir));
    EXPECT_TRUE(in.SavesAndBackupsKept());
    EXPECT_EQ(mirvel::ListBackups(in.game.info()).size(), 1u);
    // Nothing left to remove is no failure.
    EXPECT_EQ(mirvel::RemoveGameFiles(task, in.game.info(), install), "");
}

TEST(RemoveGameFiles, RefusedWhileTheDiscInstallRuns) {
    Installed in;
    qel::Task task, install;
    std::atomic<bool> release{false};
    ASSERT_TRUE(install.Start("Checking the disc image", [&](qel::Task&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    // Refused while install is running, and the game files are left in place.
    EXPECT_EQ(mirvel::RemoveGameFiles(task, in.game.info(), install),
              "The game cannot be removed while its disc install is running.");
    EXPECT_EQ(ReadFile(in.gameDir + "/game/default.xex"), "xex");
    release.store(true);
    while (install.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(mirvel::RemoveGameFiles(task, in.game.info(), install), "");
    EXPECT_FALSE(Exists(in.gameDir));
}

TEST(RemoveGameFiles, FolderThatCannotGoIsReported) {
    Installed in;
    // The removal runs while a subfolder of the game folder is held busy; its message is returned,
    // and saves and backups stay.
    std::string result = testkit::RunWithBusyFolder(in.gameDir + "/game/mounted", [&] {
        qel::Task task, install;
        return mirvel::RemoveGameFiles(task, in.game.info(), install);
    });
    EXPECT_EQ(result, "Some files could not be removed (is the game running?).");
    EXPECT_TRUE(in.SavesAndBackupsKept());
}

} // namespace
