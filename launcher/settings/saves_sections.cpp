/*
 * Fills the game's own Saves and install, Updates and About sections. Save, restore, delete and
 * removal actions run on the game's GameState task, while updates run on gs.jobs.task. While the
 * first task runs, its progress is shown and new save and removal actions are ignored. Actions
 * that destroy data go through dash::Confirm, whose callback starts the task in a later frame. The
 * About section lists the game's fixed catalogue facts and can reset its settings store.
 */
#include "launcher/settings/saves_sections.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/dialog.h"
#include "launcher/library/game_jobs.h"
#include "launcher/library/game_removal.h"
#include "launcher/library/saves.h"
#include "launcher/settings/settings_page.h"
#include "support/platform.h"

#include <cstdio>

namespace mirvel {

// Built from the catalogue's repo string.
std::string ReleasesPage(const GameInfo& game) { return std::string("https://github.com/") + game.repo + "/releases"; }

void FillSavesSection(dash::Rows& rows, App& app, int game) {
    GameState& gs = *app.games[game];
    const GameInfo& info = Games()[game];
    // busy is read once per draw. The links still draw while busy, because Link is called before
    // busy is checked, but their actions are skipped.
    bool busy = gs.task.state.load() == qel::Task::Running;
    if (busy) rows.Progress(gs.task.Status(), gs.task.Progress());

    rows.Header("SAVES");
    // The dialogs' actions run frames later: they hold the game's state and
    // row (both live for the whole run) and copies of texts.
    if (rows.Link("Back up saves", "Makes a zip of your saves in the backups folder.", "Back up now") && !busy)
        gs.task.Start("Backing up", [&info](qel::Task& t) { return BackupSaves(t, info, nullptr); });
    // Each backup gets its own Restore row, and the confirm dialog only opens when no task is
    // running.
    for (const BackupEntry& b : app.BackupList(game)) {
        if (!rows.Link("Backup from " + b.label,
                       "Puts this backup in place of your saves. Your current saves are "
                       "backed up first.",
                       "Restore") ||
            busy)
            continue;
        // The path is copied into the callback so that it outlives this loop's entry.
        std::string path = b.path;
        dash::Confirm("Restore this backup?", "Your current saves are backed up first, so you can go back.", "Restore",
                      [&gs, &info, path] {
                          gs.task.Start("Restoring",
                                        [&info, path](qel::Task& t) { return RestoreBackup(t, info, path); });
                      });
    }
    if (rows.Link("Open the save folder", "Where the game keeps your profile, saves and achievements.", ""))
        qel::OpenFolder(GameDataDir(info));
    if (rows.Link("Open the backups folder", "Your save backups.", "")) qel::OpenFolder(SaveBackupDir(info));
    if (rows.Link("Delete saves", "Removes your saves. A backup is made first.", "") && !busy)
        dash::Confirm(
            "Delete your saves?", "A backup is made first, so you can restore them later.", "Delete",
            [&gs, &info] { gs.task.Start("Deleting saves", [&info](qel::Task& t) { return DeleteSaves(t, info); }); });

    rows.Header("INSTALL");
    if (rows.Link("Open the game folder", "The game's program files and the files from your disc.", ""))
        qel::OpenFolder(GameDir(info));
    // Reinstall shows only for a Ready install. Removal shows in every state except
    // ProgramMissing, and also waits until no game is running.
    if (app.installState[game] == Ready &&
        rows.Link("Reinstall from disc", "Copies the game files from your disc image again.", ""))
        app.OpenInstall(game);
    if (app.installState[game] != ProgramMissing &&
        rows.Link("Remove game", "Deletes the game from this PC. Your saves and backups stay.", "") && !busy &&
        !app.IsGameRunning())
        dash::Confirm(std::string("Remove ") + info.title + "?",
                      "The game is deleted from this PC. Your saves and backups are kept.", "Remove", [&gs, &info] {
                          // Removal is also given the update job's task.
                          gs.task.Start("Removing",
                                        [&gs, &info](qel::Task& t) { return RemoveGameFiles(t, info, gs.jobs.task); });
                      });
}

void FillUpdatesSection(dash::Rows& rows, App& app, int game) {
    GameState& gs = *app.games[game];
    const GameInfo& info = Games()[game];
    // An empty version string means the game has not been downloaded.
    std::string version = GameVersion(info);
    rows.Info("Version", version.empty() ? "Not downloaded" : version);
    bool running = gs.jobs.task.state.load() == qel::Task::Running;
    if (running)
        rows.Progress(gs.jobs.task.Status(), gs.jobs.task.Progress());
    else if (rows.Link("Check for updates", "Looks for a new version now and installs it.", ""))
        RequestGameUpdateCheck(info, gs.jobs, false);
    // The update message is hidden while the update job runs.
    if (!gs.jobs.message.empty() && !running) rows.Paragraph(gs.jobs.message, true);
    if (rows.Link("Release notes", "What is new in each version, on GitHub.", "")) qel::OpenUrl(ReleasesPage(info));
    rows.Info("Releases from", info.repo);
}

void FillAboutSection(dash::Rows& rows, App& app, int game) {
    const GameInfo& info = Games()[game];
    rows.Paragraph(std::string(info.title) +
                       " for PC, made by static recompilation of the Xbox 360 game. You need your own disc.",
                   true);
    rows.Info("Game", info.title);
    char titleId[16];
    // Formatted as eight upper-case hex digits padded with zeros; the 16-byte buffer holds that
    // and the terminator.
    std::snprintf(titleId, sizeof(titleId), "%08X", info.titleId);
    rows.Info("Xbox 360 title ID", titleId);
    rows.Info("Media ID", info.mediaId);
    rows.Info("Disc version", info.discVersion);
    rows.Info("Disc image", std::string(info.isoName) + ", " + info.imageSize);
    rows.Info("SHA1", info.sha1);
    rows.Info("MD5", info.md5);
    rows.Info("CRC32", info.crc32);
    rows.Info("Settings file", GameConfigPath(info));
    if (rows.Link("Reset all settings", "Puts every setting of this game back to how it started.", "")) {
        // The callback clears every key, so each row falls back to its own default, and then
        // saves.
        qel::SettingsStore* store = app.games[game]->settings.get();
        dash::Confirm("Reset all settings?",
                      std::string("Every setting of ") + info.title + " goes back to how it started.", "Reset",
                      [store] {
                          store->Clear();
                          SaveSettings(*store);
                      });
    }
}

} // namespace mirvel
