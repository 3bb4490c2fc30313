/*
 * Checks that a game's saves can be backed up to dated archives, deleted and restored, with tar
 * found through PATH doing the archiving. The fixture moves into an empty working folder and gives
 * the game a slug built from shell quoting, substitution and option tricks, so archive names carry
 * those characters too. TearDown fails the test if anything appeared in the working folder. To
 * reach the error paths, tests point PATH at a failing, crashing or absent tar, and TearDown
 * restores PATH and the folder. ListBackups and BackupLabel are also checked on their own: which
 * files count as backups, their order and their labels.
 */
#include "launcher/library/saves.h"

#include "launcher/app/paths.h"
#include "support/platform.h"
#include "support/task.h"
#include "tests/harness/busy_folder.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

// Names a careless shell line would run or split; none of them may ever do
// anything but name a file. Anything run lands in the test's working folder.
const char* const kAwkwardSlug = "-rf it's \"quoted\" $(touch pwned1) `touch pwned2`;touch pwned3;\nnext line ";

// Save names that look like options, command substitution, quoting or a line break, plus a binary
// file holding a NUL byte. Its explicit length of 3 keeps the NUL. The nested slot 1/cache folder
// is a save, unlike the top-level cache.
std::map<std::string, std::string> AwkwardSaves() {
    return {
        {"profile.bin", std::string("\x00\x01\xff", 3)},
        {"-rf", "dash file"},
        {"--checkpoint-action=exec=touch pwned4", "looks like an option"},
        {"$(touch pwned5)", "dollar"},
        {"it's \"here\"", "quotes"},
        {"new\nline", "newline"},
        {"slot 1/save 1.dat", "slot one"},
        {"slot 1/cache/kept.dat", "a nested cache is a save"},
        {"achievements/000ABC12.toml", "[unlocked.1]\n"},
    };
}

// Each name becomes a path below dir, so a name containing "/" lands in a subfolder.
void WriteSaves(const std::string& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
}

// Every regular file below dir, by relative path, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    // The error_code overloads turn a missing folder into an empty map instead of an exception,
    // and the loop stops at the first error.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Keys are paths relative to dir, such as "slot 1/save 1.dat", so snapshots of the same
        // saves taken before and after compare equal.
        if (it->is_regular_file()) files[fs::relative(it->path(), dir).string()] = ReadFile(it->path().string());
    }
    return files;
}

// Top-level names only, hidden ones included. A missing folder gives an empty set.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

class SavesTest : public ::testing::Test {
protected:
    testkit::TempDir work; // the working folder: whatever a shell ran would land here
    // Archive names begin with this slug, so every backup in these tests carries the awkward
    // characters.
    testkit::FakeGame game{kAwkwardSlug};
    qel::Task task;
    // Both are restored in TearDown, since SetUp changes the working folder and some tests replace
    // PATH.
    std::string oldCwd;
    std::string oldPath;
    std::string saves;
    std::string backups;

    void SetUp() override {
        oldCwd = fs::current_path().string();
        // getenv returns null when PATH is unset, and it is then kept as empty.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::current_path(work.path());
        saves = mirvel::GameDataDir(game.info());
        backups = mirvel::SaveBackupDir(game.info());
    }
    void TearDown() override {
        // PATH and the working folder are put back before the check, so later tests run in the
        // normal environment.
        setenv("PATH", oldPath.c_str(), 1);
        fs::current_path(oldCwd);
        EXPECT_TRUE(Names(work.path()).empty()) << "a name was run as a command";
    }
    // A stand-in tar first on PATH that writes part of an archive and fails.
    void BreakTar() {
        fakeBin = std::make_unique<testkit::TempDir>();
        WriteFile(fakeBin->path() + "/tar", "#!/bin/sh\n"
                                            "while [ $# -gt 0 ]; do\n"
                                            "  if [ \"$1\" = -f ]; then printf 'half an archive' > \"$2\"; fi\n"
                                            "  shift\n"
                                            "done\n"
                                            "exit 2\n");
        fs::permissions(fakeBin->path() + "/tar", fs::perms::owner_all);
        setenv("PATH", (fakeBin->path() + ":" + oldPath).c_str(), 1);
    }
    // Held by the fixture, so the script's folder exists as long as PATH names it.
    std::unique_ptr<testkit::TempDir> fakeBin;
};

TEST_F(SavesTest, BackupDeleteRestoreRoundTripWithAwkwardNames) {
    WriteSaves(saves, AwkwardSaves());
    WriteFile(saves + "/cache/shader.bin", "top cache");
    // Taken before anything changes. The restore at the end must give this back, plus the file
    // made later.
    std::map<std::string, std::string> original = Snapshot(saves);

    std::string archive;
    ASSERT_EQ(mirvel::BackupSaves(task, game.info(), &archive), "");
    EXPECT_EQ(task.Status(), "Backing up your saves");
    EXPECT_TRUE(fs::is_regular_file(archive));
    EXPECT_EQ(fs::path(archive).parent_path().string(), backups);
    std::string name = fs::path(archive).filename().string();
    std::string slug = game.slug();
    // The name is the slug, "_", a date and time such as 2024-03-07_18-05-59, then .zip.
    ASSERT_EQ(name.compare(0, slug.size() + 1, slug + "_"), 0) << name;
    EXPECT_TRUE(std::regex_match(name.substr(slug.size() + 1),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.zip")))
        << name;
    EXPECT_EQ(Names(backups), std::set<std::string>{name}); // no unfinished copy left behind

    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(game.info());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, archive);
    EXPECT_EQ(list[0].size, fs::file_size(archive));
    // Labels are day, short month, year, two spaces, hours and minutes, for example "7 Mar 2024
    // 18:05".
    EXPECT_TRUE(std::regex_match(list[0].label, std::regex("[0-9]{1,2} [A-Z][a-z]{2} [0-9]{4}  [0-9]{2}:[0-9]{2}")))
        << list[0].label;

    // An older name, so that the backups made below (maybe in the same
    // second) do not overwrite it.
    std::string old = backups + "/" + slug + "_2020-01-02_03-04-05.zip";
    fs::rename(archive, old);

    // DeleteSaves keeps the top-level cache folder and makes a backup first, which is why the list
    // then holds two.
    ASSERT_EQ(mirvel::DeleteSaves(task, game.info()), "");
    EXPECT_EQ(task.Status(), "Deleting your saves");
    EXPECT_EQ(Names(saves), std::set<std::string>{"cache"});
    EXPECT_EQ(ReadFile(saves + "/cache/shader.bin"), "top cache");
    list = mirvel::ListBackups(game.info());
    ASSERT_EQ(list.size(), 2u); // the delete made one first
    // Newest first: the fresh backup sorts ahead of the 2020 one. The 2020 label comes from the
    // date in its name, with seconds dropped.
    EXPECT_EQ(list[1].path, old);
    EXPECT_EQ(list[1].label, "2 Jan 2020  03:04");

    // Something new that the backup does not hold stays.
    WriteFile(saves + "/made later.dat", "later");
    // Restoring writes back every file the 2020 archive holds and leaves made later.dat, which the
    // archive does not hold.
    ASSERT_EQ(mirvel::RestoreBackup(task, game.info(), old), "");
    EXPECT_EQ(task.Status(), "Restoring the backup");
    std::map<std::string, std::string> want = original;
    want["made later.dat"] = "later";
    EXPECT_EQ(Snapshot(saves), want);
}

// Only the top-level folder named exactly cache is left out of a backup. A cache folder deeper
// down and a file whose name merely starts with cache are kept.
TEST_F(SavesTest, OnlyTheTopCacheIsLeftOut) {
    WriteFile(saves + "/cache/top.bin", "top");
    WriteFile(saves + "/slot/cache/nested.bin", "nested");
    WriteFile(saves + "/cachefile", "not the cache");
    std::string archive;
    ASSERT_EQ(mirvel::BackupSaves(task, game.info(), &archive), "");
    // Removing the saves first shows what the archive alone brings back.
    fs::remove_all(saves);
    ASSERT_EQ(mirvel::RestoreBackup(task, game.info(), archive), "");
    std::map<std::string, std::string> want = {{"slot/cache/nested.bin", "nested"}, {"cachefile", "not the cache"}};
    EXPECT_EQ(Snapshot(saves), want);
}

TEST_F(SavesTest, RestoreReplacesFilesOfTheSameName) {
    WriteFile(saves + "/a.sav", "old a");
    WriteFile(saves + "/b.sav", "old b");
    std::string archive;
    ASSERT_EQ(mirvel::BackupSaves(task, game.info(), &archive), "");
    std::string kept = backups + "/kept.zip";
    fs::rename(archive, kept);
    WriteFile(saves + "/a.sav", "new a");
    WriteFile(saves + "/c.sav", "new c");
    // Files in the archive replace those of the same name. c.sav is not in it and stays.
    ASSERT_EQ(mirvel::RestoreBackup(task, game.info(), kept), "");
    std::map<std::string, std::string> want = {{"a.sav", "old a"}, {"b.sav", "old b"}, {"c.sav", "new c"}};
    EXPECT_EQ(Snapshot(saves), want);
    // The saves as they were before the restore were backed up.
    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(game.info());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, kept); // "k" sorts after the slug's leading "-"
    // The second entry is the backup made just before the restore, holding new a, old b and new c.
    mirvel::BackupEntry before = list[1];
    fs::remove_all(saves);
    ASSERT_EQ(mirvel::RestoreBackup(task, game.info(), before.path), "");
    EXPECT_EQ(Snapshot(saves),
              (std::map<std::string, std::string>{{"a.sav", "new a"}, {"b.sav", "old b"}, {"c.sav", "new c"}}));
}

TEST_F(SavesTest, NothingToBackUpOrDelete) {
    EXPECT_EQ(mirvel::BackupSaves(task, game.info(), nullptr), "There are no saves to back up yet.");
    EXPECT_EQ(mirvel::DeleteSaves(task, game.info()), "There are no saves to delete.");
    // An empty saves folder counts the same as none.
    fs::create_directories(saves);
    EXPECT_FALSE(mirvel::HasSaves(game.info()));
    EXPECT_EQ(mirvel::BackupSaves(task, game.info(), nullptr), "There are no saves to back up yet.");
    EXPECT_EQ(mirvel::DeleteSaves(task, game.info()), "There are no saves to delete.");
    EXPECT_TRUE(mirvel::ListBackups(game.info()).empty());
    // A file where the saves folder should be is not saves either.
    fs::remove(saves);
    WriteFile(saves, "a file");
    EXPECT_FALSE(mirvel::HasSaves(game.info()));
    EXPECT_EQ(ReadFile(saves), "a file");
}

TEST_F(SavesTest, FailingTarNeverLeavesABackupAndTouchesNoSave) {
    WriteFile(saves + "/a.sav", "a");
    // A good backup made earlier, possibly in this very second.
    std::string good;
    // A backup made before tar breaks. A failed backup in the same second would get the same name,
    // so the bytes are checked later to be unchanged.
    ASSERT_EQ(mirvel::BackupSaves(task, game.info(), &good), "");
    std::string goodBytes = ReadFile(good);
    BreakTar();
    std::string out = "unchanged";
    EXPECT_EQ(mirvel::BackupSaves(task, game.info(), &out), "The backup could not be written.");
    // On failure the out-path is left as it was.
    EXPECT_EQ(out, "unchanged");
    // Delete and restore each back up first. When that backup fails, they stop and prefix its
    // error with their own sentence.
    EXPECT_EQ(mirvel::DeleteSaves(task, game.info()),
              "Your saves could not be backed up first, so nothing was deleted. The backup could not be written.");
    EXPECT_EQ(mirvel::RestoreBackup(task, game.info(), good),
              "Your current saves could not be backed up first, so nothing was changed. "
              "The backup could not be written.");
    EXPECT_EQ(Snapshot(saves), (std::map<std::string, std::string>{{"a.sav", "a"}}));
    // Only the good archive is in the backup folder, so tar's partial output was not kept.
    EXPECT_EQ(Names(backups), std::set<std::string>{fs::path(good).filename().string()});
    EXPECT_EQ(ReadFile(good), goodBytes);
}

TEST_F(SavesTest, BackupCutShortIsNeverListed) {
    WriteFile(saves + "/a.sav", "a");
    // This tar writes half an archive and then kills the launcher (its
    // shell's parent), as a power cut or a crash would.
    testkit::TempDir bin;
    WriteFile(bin / "tar", "#!/bin/sh\n"
                           "while [ $# -gt 0 ]; do\n"
                           "  if [ \"$1\" = -f ]; then printf 'half an archive' > \"$2\"; fi\n"
                           "  shift\n"
                           "done\n"
                           "read -r _ _ _ launcher _ < /proc/$PPID/stat\n"
                           "kill -KILL \"$launcher\"\n"
                           "sleep 1\n");
    fs::permissions(bin / "tar", fs::perms::owner_all);
    // The backup runs in a forked child, which is the process the script kills, so the test
    // process survives.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
        qel::Task childTask;
        mirvel::BackupSaves(childTask, game.info(), nullptr);
        // _exit leaves without running exit handlers. The child is expected to be killed before it
        // gets here.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must have died by a signal, which shows the script's kill reached it.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The half-written archive left by the kill is not listed.
    EXPECT_TRUE(mirvel::ListBackups(game.info()).empty());
    // The next backup clears what was left and is listed.
    std::string archive;
    ASSERT_EQ(mirvel::BackupSaves(task, game.info(), &archive), "");
    // Names includes hidden entries, so nothing left by the killed backup remains beside the new
    // archive.
    EXPECT_EQ(Names(backups), std::set<std::string>{fs::path(archive).filename().string()});
    EXPECT_EQ(mirvel::ListBackups(game.info()).size(), 1u);
}

TEST_F(SavesTest, MissingTarFailsBackupAndRestore) {
    WriteFile(saves + "/a.sav", "a");
    testkit::TempDir bin;
    // PATH holds only a link to env, so tar cannot be found while env can.
    fs::create_symlink("/usr/bin/env", bin.path() + "/env");
    setenv("PATH", bin.path().c_str(), 1);
    EXPECT_EQ(mirvel::BackupSaves(task, game.info(), nullptr), "The backup could not be written.");
    fs::remove_all(saves);
    WriteFile(backups + "/x.zip", "whatever");
    // Without tar, the restore fails with its own message, even with no saves folder present.
    EXPECT_EQ(mirvel::RestoreBackup(task, game.info(), backups + "/x.zip"), "The backup could not be restored.");
    // 127 is the status given for a command that cannot be found.
    EXPECT_EQ(mirvel::RunTar("--version"), 127);
}

TEST_F(SavesTest, RestoringSomethingThatIsNotAnArchiveFails) {
    WriteFile(backups + "/notes.zip", "just some notes, not an archive");
    EXPECT_EQ(mirvel::RestoreBackup(task, game.info(), backups + "/notes.zip"), "The backup could not be restored.");
    // A missing archive gives the same message as one that is not an archive.
    EXPECT_EQ(mirvel::RestoreBackup(task, game.info(), backups + "/missing.zip"), "The backup could not be restored.");
    // The saves folder was made for the restore, and holds nothing.
    EXPECT_TRUE(fs::is_directory(saves));
    EXPECT_TRUE(Names(saves).empty());
}

TEST_F(SavesTest, DeleteStopsAtTheFirstEntryThatCannotGo) {
    WriteFile(saves + "/a.sav", "a");
    WriteFile(saves + "/zz.sav", "z");
    // The delete runs inside RunWithBusyFolder with saves/busy passed to it, after a file is put
    // into that folder.
    std::string result = testkit::RunWithBusyFolder(saves + "/busy", [&] {
        WriteFile(saves + "/busy/inside.sav", "x");
        qel::Task childTask;
        return mirvel::DeleteSaves(childTask, game.info());
    });
    EXPECT_EQ(result, "Some saves could not be deleted (is the game running?).");
    // The backup came first and holds everything.
    EXPECT_EQ(mirvel::ListBackups(game.info()).size(), 1u);
}

TEST_F(SavesTest, DeleteRemovesLinksNotWhatTheyPointTo) {
    testkit::TempDir elsewhere;
    WriteFile(elsewhere / "precious.txt", "the player's");
    WriteFile(saves + "/a.sav", "a");
    // A link inside the saves to a folder outside them. The delete must remove the link and leave
    // the target folder and its file.
    fs::create_directory_symlink(elsewhere.path(), saves + "/linked folder");
    ASSERT_EQ(mirvel::DeleteSaves(task, game.info()), "");
    EXPECT_TRUE(Names(saves).empty());
    EXPECT_EQ(ReadFile(elsewhere / "precious.txt"), "the player's");
}

// A stem that ends in a valid date and time after an underscore becomes a label: the day loses its
// leading zero and seconds are dropped, or may be absent. Months 13 and 00, a cut-off minute, a
// stem without a date and the empty stem all come back unchanged.
TEST(BackupLabel, DateAndTimeFromTheName) {
    const struct {
        const char* stem;
        const char* label;
    } cases[] = {
        {"tambrel_2024-03-07_18-05-59", "7 Mar 2024  18:05"},
        {"my_game_2024-12-31_23-59-59", "31 Dec 2024  23:59"},
        {"x_2024-01-01_00-00-00", "1 Jan 2024  00:00"},
        {"tambrel_2024-13-07_18-05-59", "tambrel_2024-13-07_18-05-59"},
        {"tambrel_2024-00-07_18-05-59", "tambrel_2024-00-07_18-05-59"},
        {"tambrel_garbage-xx_18-05-59", "tambrel_garbage-xx_18-05-59"},
        {"tambrel_2024-03-07_18-0", "tambrel_2024-03-07_18-0"},
        {"notes", "notes"},
        {"a_b", "a_b"},
        {"0123456789_12-34", "0123456789_12-34"},   // "_" at index 10
        {"x0123456789_12-34", "x0123456789_12-34"}, // date part is not a date
        {"_2024-03-07_18-05", "7 Mar 2024  18:05"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mirvel::BackupLabel(c.stem), c.label) << c.stem;
}

TEST_F(SavesTest, ListingKeepsOnlyZipFilesNewestFirst) {
    std::string slug = game.slug();
    WriteFile(backups + "/" + slug + "_2024-03-07_18-05-59.zip", "12345");
    WriteFile(backups + "/" + slug + "_2025-01-01_09-30-00.zip", "1");
    WriteFile(backups + "/" + slug + "_2024-13-07_18-05-59.zip", "");
    WriteFile(backups + "/notes.zip", "n");
    WriteFile(backups + "/UPPER.ZIP", "u");
    WriteFile(backups + "/readme.txt", "r");
    WriteFile(backups + "/half.zip.part", "p");
    // Files in a subfolder, such as this unfinished one, are not listed.
    WriteFile(backups + "/.unfinished/" + slug + "_2026-01-01_00-00-00.zip", "partial");
    fs::create_directories(backups + "/folder.zip");
    fs::create_symlink("notes.zip", backups + "/link.zip");
    // A folder named .zip and a dangling link are left out. A link to a file counts, with the size
    // of the file it points to.
    fs::create_symlink("nowhere.zip", backups + "/dangling.zip");
    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(game.info());
    std::vector<std::string> got;
    for (const auto& e : list)
        got.push_back(fs::path(e.path).filename().string() + " | " + e.label + " | " + std::to_string(e.size));
    // Only names ending in lowercase .zip count, so UPPER.ZIP, readme.txt and half.zip.part drop
    // out. The order is by name, highest first: "notes" > "link" > the slug, which begins with
    // "-". One slug's dated names then fall newest first, and the month-13 name sits between
    // because "2024-13" > "2024-03".
    std::vector<std::string> want = {
        "notes.zip | notes | 1",
        "link.zip | link | 1",
        slug + "_2025-01-01_09-30-00.zip | 1 Jan 2025  09:30 | 1",
        slug + "_2024-13-07_18-05-59.zip | " + slug + "_2024-13-07_18-05-59 | 0",
        slug + "_2024-03-07_18-05-59.zip | 7 Mar 2024  18:05 | 5",
    };
    EXPECT_EQ(got, want);
    // Each path is the backup folder, "/", then the name.
    for (const auto& e : list) EXPECT_EQ(e.path.compare(0, backups.size() + 1, backups + "/"), 0);
    // With no backup folder at all, the list is empty.
    fs::remove_all(backups);
    EXPECT_TRUE(mirvel::ListBackups(game.info()).empty());
}

} // namespace
