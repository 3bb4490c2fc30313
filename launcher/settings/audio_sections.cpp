/*
 * Fills the settings rows for the audio section and for a game's achievements section, and shows a
 * sample achievement pop-up on request. The pop-up reads the same per-game keys that the toggles
 * and slider below write. Its defaults must therefore match theirs: true, true and 80.
 */
#include "launcher/settings/audio_sections.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/dash/overlays.h"

#include <cstdio>

namespace mirvel {

// Which icon the next test notification shows; shared by the games.
static int gTestIconCounter = 0;

void FillAudioSection(dash::Rows& rows) {
    rows.SettingToggle("Mute", "Turns all game sound off.", "audio_mute", false);
}

static void ShowTestNotification(qel::SettingsStore& store, const Achievements& record, const Texture* cover) {
    if (!store.GetBool("jv_achievement_toasts", true)) {
        dash::Toast("Notifications are off. Switch them on to see the test.", false);
        return;
    }
    // Without icons the game's cover stands in.
    Texture icon;
    // The shared counter cycles through the icons: with 3 icons a counter of 4 shows icon 1. It
    // advances even when neither icons nor a cover exist, and then the icon stays empty.
    if (!record.icons.empty())
        icon = record.icons[(size_t)gTestIconCounter % record.icons.size()];
    else if (cover)
        icon = *cover;
    gTestIconCounter++;
    dash::ShowAchievement(icon, "Test achievement", 10, store.GetBool("jv_achievement_sound", true),
                          store.GetInt("jv_achievement_volume", 80));
}

void FillAchievementsSection(dash::Rows& rows, App& app, int game) {
    // Everything below reads the game's settings store and achievement record, so it needs the
    // game to be Ready.
    if (app.installState[game] != Ready) {
        rows.Paragraph("Install the game to see its achievements.", true);
        return;
    }
    const Achievements& record = app.GameAchievements(game);
    qel::SettingsStore& store = *app.games[game]->settings;

    rows.Header("NOTIFICATIONS");
    rows.SettingToggle("Notifications", "A pop up when you unlock an achievement in game.", "jv_achievement_toasts",
                       true);
    rows.SettingToggle("Sound", "The chime that plays with each pop up.", "jv_achievement_sound", true);
    rows.SettingIntSlider("Volume", "How loud the chime is.", "jv_achievement_volume", 80, 0, 100, 5, "%d%%");
    // The grid cover is passed only when art is loaded and has an entry for this game; otherwise
    // null.
    if (rows.Link("Test notification", "Shows a sample notification right now, with the chime.", ""))
        ShowTestNotification(
            store, record,
            app.art && (size_t)game < app.art->textures.size() ? &app.art->textures[(size_t)game][ArtGrid] : nullptr);

    if (!record.fileFound) {
        rows.Paragraph("Start the game once to see its achievements.", true);
        return;
    }
    rows.Header("ACHIEVEMENTS");
    char summary[96];
    // snprintf cuts the summary to fit the 96-byte buffer.
    std::snprintf(summary, sizeof(summary), "%d of %d unlocked   \xC2\xB7   %d of %d G", record.unlocked,
                  (int)record.list.size(), record.unlockedScore, record.totalScore);
    rows.Paragraph(summary, false);
    for (size_t i = 0; i < record.list.size(); i++)
        rows.Achievement(i < record.icons.size() ? record.icons[i] : Texture{}, record.list[i]);
}

} // namespace mirvel
