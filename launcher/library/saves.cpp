/*
 * Backs up, lists, restores and deletes a game's saves, using archives made by the host's tar
 * program. A backup is written into the unfinished folder and moved into the backup folder only
 * after tar succeeds. ListBackups relies on this by listing only the .zip files at the top of that
 * folder. Restore and delete each back up the saves present first, and change nothing if that
 * backup fails. Each job returns an empty string on success and otherwise the message to show.
 */
#include "launcher/library/saves.h"

#include "launcher/app/paths.h"
#include "support/platform.h"
#include "support/task.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace mirvel {

static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Backups are written in this folder of the backup folder and renamed out of it
// when tar succeeds, so an archive cut short is never listed as a backup.
static const char* const kUnfinishedFolder = ".unfinished";

// Callers pass arguments already shell-quoted; tar's output is discarded, so only the exit code
// comes back.
int RunTar(const std::string& arguments) {
    // The launcher's own library path must not reach the host's tar.
    std::string command = "env -u LD_LIBRARY_PATH tar " + arguments + " >/dev/null 2>&1";
    // system returns -1 when no shell could be run; otherwise the exit code sits in bits 8 to 15
    // of the status.
    int status = std::system(command.c_str());
    if (status == -1) return -1;
    return (status >> 8) & 0xFF;
}

bool HasSaves(const GameInfo& game) {
    std::error_code ec;
    std::string dir = GameDataDir(game);
    if (!fs::is_directory(dir, ec)) return false;
    // An empty folder, or one that cannot be read, counts as having no saves.
    return !fs::is_empty(dir, ec) && !ec;
}

std::string BackupLabel(const std::string& stem) {
    size_t us = stem.rfind('_');
    // Needs at least 11 characters before the last underscore, room for a name, an underscore and
    // a ten-character date; anything else keeps its own text.
    if (us == std::string::npos || us < 11) return stem;
    std::string date = stem.substr(us - 10, 10);
    std::string time = stem.substr(us + 1, 5);
    // A name whose time part is cut short keeps its own text.
    if (time.size() < 5) return stem;
    int year = 0, month = 0, day = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return stem;
    if (month < 1 || month > 12) return stem;
    char label[48];
    // The stem is read as name_year-month-day_hour-minute-second: the ten characters before the
    // last underscore give the date, and the first five after it give the hour and minute at
    // positions 0, 1, 3 and 4.
    std::snprintf(label, sizeof(label), "%d %s %d  %c%c:%c%c", day, kMonths[month - 1], year, time[0], time[1], time[3],
                  time[4]);
    return label;
}

std::vector<BackupEntry> ListBackups(const GameInfo& game) {
    std::vector<BackupEntry> list;
    std::error_code ec;
    fs::directory_iterator it(SaveBackupDir(game), ec);
    if (ec) return list;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code fec;
        // Only regular .zip files count, so the unfinished folder and any other files are skipped.
        if (!fs::is_regular_file(p, fec) || p.extension() != ".zip") continue;
        BackupEntry e;
        e.path = p.string();
        uintmax_t size = fs::file_size(p, fec);
        // A size that cannot be read is stored as UINT64_MAX.
        e.size = fec ? UINT64_MAX : (uint64_t)size;
        e.label = BackupLabel(p.stem().string());
        list.push_back(std::move(e));
    }
    // Sorted by path descending; since names end in a zero-padded timestamp, a game's newer
    // backups come first.
    std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.path > b.path; });
    return list;
}

std::string BackupSaves(qel::Task& task, const GameInfo& game, std::string* archivePath) {
    if (!HasSaves(game)) return "There are no saves to back up yet.";
    task.SetStatus("Backing up your saves");
    std::string backupDir = SaveBackupDir(game);
    std::string unfinishedDir = backupDir + "/" + kUnfinishedFolder;
    std::error_code ec;
    // Left-overs of a backup that was cut short are of no use to anyone.
    fs::remove_all(unfinishedDir, ec);
    // Made fresh for each backup so tar has a folder to write the archive into.
    fs::create_directories(unfinishedDir, ec);

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp goes down to the second and becomes part of the archive's name.
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
    std::string name = std::string(game.slug) + "_" + stamp + ".zip";
    std::string temp = unfinishedDir + "/" + name;
    std::string archive = backupDir + "/" + name;

    // "./cache" leaves out only the top folder's cache; a nested one is a save.
    int rc = RunTar("-a -c -f " + qel::ShellQuote(temp) + " -C " + qel::ShellQuote(GameDataDir(game)) +
                    " --exclude ./cache .");
    // A failed tar or rename removes the whole unfinished folder, so no partial archive is left
    // behind.
    if (rc != 0 || !qel::RenameFile(temp, archive)) {
        fs::remove_all(unfinishedDir, ec);
        return "The backup could not be written.";
    }
    // remove takes the folder away only when it is empty, as it is after the rename.
    fs::remove(unfinishedDir, ec);
    if (archivePath) *archivePath = archive;
    return "";
}

std::string RestoreBackup(qel::Task& task, const GameInfo& game, const std::string& archivePath) {
    // The current saves are backed up first so the restore can be undone; with no saves there is
    // nothing to keep.
    if (HasSaves(game)) {
        std::string error = BackupSaves(task, game, nullptr);
        if (!error.empty()) return "Your current saves could not be backed up first, so nothing was changed. " + error;
    }
    task.SetStatus("Restoring the backup");
    std::string saves = GameDataDir(game);
    std::error_code ec;
    fs::create_directories(saves, ec);
    // tar extracts on top of the save folder, so files that are not in the archive stay as they
    // are.
    if (RunTar("-x -f " + qel::ShellQuote(archivePath) + " -C " + qel::ShellQuote(saves)) != 0)
        return "The backup could not be restored.";
    return "";
}

std::string DeleteSaves(qel::Task& task, const GameInfo& game) {
    if (!HasSaves(game)) return "There are no saves to delete.";
    std::string error = BackupSaves(task, game, nullptr);
    if (!error.empty()) return "Your saves could not be backed up first, so nothing was deleted. " + error;
    task.SetStatus("Deleting your saves");
    // Entries are gathered first and removed afterwards, so the folder does not change while it is
    // being iterated.
    std::vector<fs::path> doomed;
    std::error_code ec;
    fs::directory_iterator it(GameDataDir(game), ec);
    if (ec) return "";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Only the top-level cache entry is kept, matching what a backup leaves out.
        if (it->path().filename() != "cache") doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) {
        // remove_all takes a symbolic link away without following it.
        fs::remove_all(p, ec);
        // The first failure stops the loop; entries already removed stay removed, though the
        // backup made above still holds them.
        if (ec) return "Some saves could not be deleted (is the game running?).";
    }
    return "";
}

} // namespace mirvel
