/*
 * Builds the launcher's own settings page from three sections: general switches, the launcher's
 * self-update and an about panel. DrawCollection puts one fill callback per section into a
 * SettingsSection array and hands it to DrawSections, which calls the selected section's fill each
 * frame with a dash::Rows bound to app.settings. The General and Updates fills reach into App for
 * the window, the update state and the updater config. When DrawSections reports that the player
 * is leaving, the app goes home.
 */
#include "launcher/settings/collection_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/app/window_mode.h"
#include "launcher/settings/settings_page.h"
#include "support/platform.h"
#include "support/update/update_start.h"

namespace mirvel {

// The Setting* rows return true on the frame their value changes, and the branches below then read
// the new value back from the store with the same default.
void FillCollectionGeneral(dash::Rows& rows, App& app) {
    qel::SettingsStore& store = *rows.store;
    rows.SettingToggle("Install game updates by themselves",
                       "New versions of the games download and install when the launcher starts.", "auto_update", true);
    // Start-up and the self-update follow-up read this one.
    rows.SettingToggle("Install launcher updates by themselves",
                       "A new version of this launcher downloads when it starts, then it restarts into it.",
                       "update_check", true);
    if (rows.SettingToggle("Interface sounds", "Soft sounds as you move around the launcher.", "ui_sounds", true))
        SetUiSoundsEnabled(store.GetBool("ui_sounds", true));
    if (rows.SettingToggle("Fullscreen", "The launcher fills the screen. F11 switches at any time.", "fullscreen",
                           true)) {
        bool on = store.GetBool("fullscreen", true);
        // The window switches only when it exists and its mode differs from the stored value, so
        // nothing happens if F11 already put it in that mode.
        if (app.window && IsFullscreen(app.window) != on) SetFullscreen(app.window, on);
    }
}

// Shows a single action row, picked in this order: progress while the update task runs, a restart
// link once an update is ready, an install link when an offer can be installed, and otherwise a
// check link.
void FillCollectionUpdates(dash::Rows& rows, App& app) {
    qel::UpdatesState& updates = app.updates;
    rows.Info("Version", kLauncherVersion);
    if (updates.updateTask.state.load() == qel::Task::Running) {
        rows.Progress(updates.updateTask.Status(), updates.updateTask.Progress());
    } else if (updates.restartReady) {
        if (rows.Link("Restart now", "Starts the new version of the launcher.", "")) {
            // If the restart fails, the launcher keeps running and the message is set before the
            // paragraph below, so it shows in this same frame.
            if (qel::RestartSelf())
                app.quit = true;
            else
                updates.message = kCouldNotRestart;
        }
    } else if (updates.CanInstall()) {
        if (rows.Link("Install version " + updates.offer.release->version,
                      "Downloads the new launcher and puts it in place. Your games, saves and settings stay as they "
                      "are.",
                      ""))
            qel::StartUpdateInstall(updates, app.updaterConfig);
    } else if (rows.Link("Check for updates", "Looks for a new version of the launcher now.", "")) {
        // Asks for the "stable" channel.
        qel::StartUpdateCheck(updates, app.updaterConfig, "stable", false);
    }
    // The message shows under whichever branch ran above.
    if (!updates.message.empty()) rows.Paragraph(updates.message, true);
}

void FillCollectionAbout(dash::Rows& rows) {
    rows.Paragraph("One launcher for the three Falcaro Xbox 360 games: Tambrel, Ostravo' and Vindral. Each game is a "
                   "native PC recompilation and needs your own disc.",
                   true);
    rows.Info("Version", kLauncherVersion);
    rows.Info("Game art", "SteamGridDB");
    if (rows.Link("Open the launcher folder", "Where the games, backups and cached art are kept.", ""))
        qel::OpenFolder(DataDir());
}

// The lambdas capture app by reference and are only called inside DrawSections during this call,
// while the local array exists.
void DrawCollection(App& app) {
    const SettingsSection sections[3] = {
        {"General", [&app](dash::Rows& rows) { FillCollectionGeneral(rows, app); }},
        {"Updates", [&app](dash::Rows& rows) { FillCollectionUpdates(rows, app); }},
        {"About", [](dash::Rows& rows) { FillCollectionAbout(rows); }},
    };
    std::vector<std::string> trail = {"Home", "Settings"};
    // The first game's blurred banner; a plain background until the art cache has it.
    const Texture* background = app.art && !app.art->backgrounds.empty() ? &app.art->backgrounds[0] : nullptr;
    // GoHome(-1) runs only when DrawSections reports Back pressed while the section list has
    // focus.
    if (DrawSections(app.settingsPage, trail, sections, sections + 3, app.settings.get(), background)) app.GoHome(-1);
}

} // namespace mirvel
