// The game settings' "Saves and install" and "Updates" rows in the App, with
// real jobs: each dialog is confirmed and the files on disk are checked after
// the job; folder and web links reach a stand-in xdg-open first on PATH.
#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/saves.h"
#include "support/platform.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using mirvel::App;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

// Every regular file under a folder: relative path -> contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // A missing path or one that is not a folder gives an empty map, so a deleted folder compares
    // equal to an empty one.
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    // Keys are paths relative to dir, so the same tree under two different folders gives equal
    // snapshots.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files[fs::relative(it->path(), dir).string()] = ReadFile(it->path().string());
    return files;
}

// An archive as the launcher writes them (GNU tar; ".zip" in name only).
void MakeArchive(const std::string& archive, const std::map<std::string, std::string>& files) {
    testkit::TempDir src;
    for (const auto& f : files) WriteFile(src / f.first, f.second);
    fs::create_directories(fs::path(archive).parent_path());
    // Changing into the source folder and archiving . stores the files without the temporary
    // folder's own name.
    std::string cmd = "tar -c -f " + qel::ShellQuote(archive) + " -C " + qel::ShellQuote(src.path()) + " .";
    // This ASSERT returns only from the helper; the test goes on even if tar failed.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class SavesSection : public ::testing::Test {
protected:
    const int g = 1; // Ostravo': a title with an apostrophe
    // Must be the same game as index g.
    const mirvel::GameInfo& info = mirvel::Games()[1];
    testkit::ImGuiHarness h;
    testkit::TempDir bin;
    std::unique_ptr<testkit::EnvScope> path;
    std::unique_ptr<App> app;
    // Folders for saves, backups and the installed game, taken from the data home set in SetUp.
    std::string saves, backups, gameDir;

    void SetUp() override {
        testkit::DataHome();
        saves = mirvel::GameDataDir(info);
        backups = mirvel::SaveBackupDir(info);
        gameDir = mirvel::GameDir(info);
        // Cleared before each test too, in case an earlier run left files.
        RemoveAll();
        // Records each call as one line of its arguments.
        WriteFile(bin / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + qel::ShellQuote(bin / "xdg-open.log") + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        // The stub folder goes first on PATH, so links opened by the App reach the stub rather
        // than any installed xdg-open.
        path = std::make_unique<testkit::EnvScope>("PATH", (bin.path() + ":" + (old ? old : "/usr/bin:/bin")).c_str());
        mirvel::AppOptions o;
        o.offline = true;
        app = std::make_unique<App>(o, nullptr, nullptr);
        app->Init();
    }
    void TearDown() override {
        // The App is destroyed before PATH is changed back and the folders are removed.
        app.reset();
        path.reset();
        RemoveAll();
    }
    void RemoveAll() {
        std::error_code ec;
        for (const std::string& d : {saves, backups, gameDir}) fs::remove_all(d, ec);
    }

    void Frames(int n) {
        for (int i = 0; i < n; i++) h.Frame([this] { app->Frame(); });
    }
    void Tap(ImGuiKey key) {
        h.Press(key);
        Frames(2);
    }
    void Open(const char* section, int32_t installState) {
        // The install state is set before opening, so the page is built for it.
        app->installState[g] = installState;
        // A fresh page state, so selection does not carry over from an earlier Open.
        app->games[g]->settingsPage = mirvel::SettingsPageState{};
        app->OpenGameSettings(g, section);
        Frames(2);
    }
    // Selects the row whose help panel shows this text (the nth such row).
    bool Select(const std::string& help, int nth = 0) {
        // Fourteen presses up reach the top of any list of up to fifteen rows; then up to sixteen
        // rows are tried going down.
        for (int i = 0; i < 14; i++) Tap(ImGuiKey_UpArrow);
        for (int i = 0; i < 16; i++) {
            // nth drops only on rows showing the help, so with nth 1 the first such row moves it
            // from 1 to 0 and the second returns true.
            if (h.HasText(help) && nth-- == 0) return true;
            Tap(ImGuiKey_DownArrow);
        }
        return false;
    }
    // Accepts the open dialog's confirm button (its Cancel is preselected).
    void Confirm(const std::string& title) {
        ASSERT_TRUE(h.HasText(title));
        // A mode of 0 means no dialog is open.
        ASSERT_NE(mirvel::dash::GetModal().mode, 0);
        // Left moves from the preselected Cancel to the confirm button.
        Tap(ImGuiKey_LeftArrow);
        Tap(ImGuiKey_Enter);
        EXPECT_EQ(mirvel::dash::GetModal().mode, 0);
    }
    // Waits for the file job and lets the App collect it.
    void FinishJob() {
        mirvel::GameState& gs = *app->games[g];
        // Polls until the game's task leaves Running; the ASSERT after it fails if the wait timed
        // out.
        testkit::WaitFor([&] { return gs.task.state.load() != qel::Task::Running; }, testkit::kEventWaitSeconds, 1);
        ASSERT_NE(gs.task.state.load(), qel::Task::Running);
        // These frames let the App collect the finished job and show its toast.
        Frames(2);
    }
    std::vector<std::string> XdgOpenCalls(size_t atLeast) {
        std::vector<std::string> lines;
        // The log is read again in full on each poll because the stub appends from separate
        // processes; after a timeout the lines read so far are returned for the caller's size
        // check.
        testkit::WaitFor(
            [&] {
                lines.clear();
                std::ifstream in(bin / "xdg-open.log");
                for (std::string line; std::getline(in, line);) lines.push_back(line);
                return lines.size() >= atLeast;
            },
            testkit::kEventWaitSeconds, 10);
        return lines;
    }
};

TEST_F(SavesSection, BackUpWritesAnArchiveOfTheSavesWithoutTheCache) {
    WriteFile(saves + "/profile/slot1.sav", "slot one");
    // The cache file must be left out of the archive.
    WriteFile(saves + "/cache/shader.bin", "cache");
    Open("Saves and install", mirvel::NeedsDisc);
    ASSERT_TRUE(Select("Makes a zip of your saves in the backups folder."));
    EXPECT_TRUE(h.HasText("Back up now"));
    Tap(ImGuiKey_Enter);
    FinishJob();
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Done.");
    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(info);
    ASSERT_EQ(list.size(), 1u);
    testkit::TempDir out;
    // Backups are tar archives despite the .zip name, so tar unpacks the newest one, list[0].
    ASSERT_EQ(
        std::system(("tar -x -f " + qel::ShellQuote(list[0].path) + " -C " + qel::ShellQuote(out.path())).c_str()), 0);
    EXPECT_EQ(Snapshot(out.path()), (std::map<std::string, std::string>{{"profile/slot1.sav", "slot one"}}));
    // Listed at once: the App marked its list stale.
    EXPECT_TRUE(h.HasText("Backup from " + list[0].label));
}

TEST_F(SavesSection, RestoreConfirmedBringsBackTheChosenArchive) {
    // Archives dated 2001 are older than any backup made during the test, so their place in the
    // list is known.
    MakeArchive(backups + "/ostravo_2001-01-01_10-00-00.zip",
                {{"profile/slot1.sav", "old slot one"}, {"profile/gone.sav", "deleted since"}});
    MakeArchive(backups + "/ostravo_2001-02-01_10-00-00.zip", {{"profile/slot1.sav", "newer slot one"}});
    WriteFile(saves + "/profile/slot1.sav", "current slot one");
    Open("Saves and install", mirvel::NeedsDisc);
    // Newest first (older than any backup made now): the second row is January's.
    ASSERT_TRUE(h.HasText("Backup from " + mirvel::BackupLabel("ostravo_2001-01-01_10-00-00")));
    // With nth 1 this is the second restore row, the January archive, since newer backups are
    // listed first.
    ASSERT_TRUE(Select("Puts this backup in place of your saves.", 1));
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(h.HasText("Your current saves are backed up first, so you can go back."));
    // Cancel changes nothing.
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(mirvel::dash::GetModal().mode, 0);
    EXPECT_EQ(ReadFile(saves + "/profile/slot1.sav"), "current slot one");
    Tap(ImGuiKey_Enter);
    Confirm("Restore this backup?");
    FinishJob();
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Done.");
    // The saves now match the January archive exactly: the current slot1 is replaced and gone.sav
    // comes back.
    EXPECT_EQ(Snapshot(saves), (std::map<std::string, std::string>{{"profile/slot1.sav", "old slot one"},
                                                                   {"profile/gone.sav", "deleted since"}}));
    // The saves of before were backed up first: a third archive, newest, holding them.
    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(info);
    // Two archives made here plus the one taken before restoring; list[0], the newest, holds the
    // saves from before.
    ASSERT_EQ(list.size(), 3u);
    testkit::TempDir out;
    ASSERT_EQ(
        std::system(("tar -x -f " + qel::ShellQuote(list[0].path) + " -C " + qel::ShellQuote(out.path())).c_str()), 0);
    EXPECT_EQ(Snapshot(out.path()), (std::map<std::string, std::string>{{"profile/slot1.sav", "current slot one"}}));
}

TEST_F(SavesSection, DeleteConfirmedRemovesOnlyTheSavesAfterABackup) {
    WriteFile(saves + "/profile/slot1.sav", "slot one");
    WriteFile(saves + "/ostravo.toml", "jv_frame_rate = 30\n");
    WriteFile(saves + "/cache/shader.bin", "cache");
    MakeArchive(backups + "/ostravo_2001-01-01_10-00-00.zip", {{"profile/slot1.sav", "older"}});
    WriteFile(gameDir + "/game/default.xex", "game files");
    Open("Saves and install", mirvel::Ready);
    ASSERT_TRUE(Select("Removes your saves. A backup is made first."));
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(h.HasText("A backup is made first, so you can restore them later."));
    Confirm("Delete your saves?");
    FinishJob();
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Done.");
    // Only the cache remains; the toml file counts as a save and is removed.
    EXPECT_EQ(Snapshot(saves), (std::map<std::string, std::string>{{"cache/shader.bin", "cache"}}));
    EXPECT_EQ(ReadFile(gameDir + "/game/default.xex"), "game files");
    std::vector<mirvel::BackupEntry> list = mirvel::ListBackups(info);
    // The older archive plus the one made before deleting; list[0] must hold both removed files.
    ASSERT_EQ(list.size(), 2u);
    testkit::TempDir out;
    ASSERT_EQ(
        std::system(("tar -x -f " + qel::ShellQuote(list[0].path) + " -C " + qel::ShellQuote(out.path())).c_str()), 0);
    EXPECT_EQ(Snapshot(out.path()), (std::map<std::string, std::string>{{"profile/slot1.sav", "slot one"},
                                                                        {"ostravo.toml", "jv_frame_rate = 30\n"}}));
}

TEST_F(SavesSection, RemoveConfirmedDeletesTheGameAndKeepsSavesAndBackups) {
    WriteFile(saves + "/profile/slot1.sav", "slot one");
    MakeArchive(backups + "/ostravo_2001-01-01_10-00-00.zip", {{"profile/slot1.sav", "older"}});
    WriteFile(gameDir + "/game/default.xex", "game files");
    WriteFile(gameDir + "/game/media/movie.bik", "movie");
    // Taken before the job so removal can be shown to leave both folders unchanged.
    std::map<std::string, std::string> savesBefore = Snapshot(saves), backupsBefore = Snapshot(backups);
    Open("Saves and install", mirvel::Ready);
    ASSERT_TRUE(Select("Deletes the game from this PC. Your saves and backups stay."));
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(h.HasText("The game is deleted from this PC. Your saves and backups are kept."));
    Confirm("Remove Ostravo'?");
    FinishJob();
    EXPECT_EQ(mirvel::dash::GetStatusToast().message, "Done.");
    EXPECT_FALSE(fs::exists(gameDir));
    EXPECT_EQ(Snapshot(saves), savesBefore);
    EXPECT_EQ(Snapshot(backups), backupsBefore);
}

TEST_F(SavesSection, FolderAndReleaseLinksOpenTheirExactPlaces) {
    const struct {
        const char* section;
        const char* help;
        std::string opened;
    } cases[] = {
        {"Saves and install", "Where the game keeps your profile, saves and achievements.", saves},
        {"Saves and install", "Your save backups.", backups},
        {"Saves and install", "The game's program files and the files from your disc.", gameDir},
        {"Updates", "What is new in each version, on GitHub.",
         std::string("https://github.com/") + info.repo + "/releases"},
    };
    // The log keeps every call across cases, so the expected count grows by one each pass and the
    // newest line must match.
    size_t calls = 0;
    for (const auto& c : cases) {
        Open(c.section, mirvel::Ready);
        ASSERT_TRUE(Select(c.help)) << c.help;
        Tap(ImGuiKey_Enter);
        std::vector<std::string> lines = XdgOpenCalls(++calls);
        ASSERT_EQ(lines.size(), calls) << c.help;
        EXPECT_EQ(lines.back(), c.opened) << c.help;
        // Opening a link shows no dialog.
        EXPECT_EQ(mirvel::dash::GetModal().mode, 0);
    }
}

} // namespace
