/*
 * Draws one screen that exercises the dash toolkit, from a settings store and list state kept
 * across frames. The constructor seeds two settings so the toggle and slider start from stored
 * values instead of their defaults. Draw puts up a toast on its first call only. It then lays out
 * the top bar, a list with one row of each kind, and a help panel that shows the label and text
 * the list's Rows object left behind.
 */
#include "tests/harness/dash_test_screen.h"

#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "launcher/dash/overlays.h"

namespace testkit {

namespace dash = mirvel::dash;

// Brightness is seeded as 0.55, apart from the 0.5 default the slider row gives, so a screenshot
// shows the stored value.
DashTestScreen::DashTestScreen() : store("on", "off") {
    store.Set("fullscreen", "on");
    store.Set("brightness", "0.55");
}

void DashTestScreen::Draw() {
    dash::FrameInfo& f = dash::GetFrameInfo();
    float s = f.scale;
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    // The flag is per object, so each new screen shows the toast once and later frames do not
    // queue it again.
    if (!toastShown) {
        dash::Toast("Backup saved.", false);
        toastShown = true;
    }
    dash::DrawPageBackground(mirvel::Texture{});
    dash::TopBar({"Home", "Tambrel", "Settings"}, true);
    dash::Text(f.bold, 30, ImVec2(f.pos.x + 48 * s, f.pos.y + 62 * s), white, "Display");

    // Positions are in unscaled units times f.scale. The list runs from 48 to 760 units right of
    // the frame's left edge, and from 112 below its top to 72 above its bottom.
    ImVec2 listMin(f.pos.x + 48 * s, f.pos.y + 112 * s);
    ImVec2 listMax(f.pos.x + 760 * s, f.max.y - 72 * s);
    std::string helpLabel, helpText;
    {
        // Rows lives only in this block. Its help label and text are copied out before it goes,
        // for the panel drawn after it.
        dash::Rows rows(&list, true, &store, listMin, listMax);
        rows.Header("Screen");
        rows.SettingToggle("Fullscreen", "Fill the whole screen without a border.", "fullscreen", true);
        rows.SettingChoice("Render quality", "Lower quality runs faster on small machines.", "jv_render_quality",
                           "high", {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}});
        rows.SettingSlider("Brightness", "How bright the picture is.", "brightness", 0.5f, 0.0f, 1.0f, 0.05f, "%.2f");
        rows.SettingIntSlider("Music volume", "Loudness of the music.", "music_volume", 80, 0, 100, 5, "%d%%");
        rows.KeyBinding("Jump", "Space");
        rows.Info("Version", "1.0.8");
        rows.Progress("Copying game files", 0.42f);
        rows.Link("Open the save folder", "Shows the saves in the file manager.", "3 backups");
        struct mirvel::Achievement a {
            7, "First Steps", "Finish the first chapter.", "", 25, true
        };
        rows.Achievement(mirvel::Texture{}, a);
        helpLabel = rows.helpLabel;
        helpText = rows.helpText;
    }

    // The panel starts 800 units from the left edge and stops 48 short of the right edge. For a
    // frame from 0 to 1280 at scale 1, panelW is 432.
    float panelX = f.pos.x + 800 * s;
    float panelW = f.max.x - 48 * s - panelX;
    dash::FillRect(ImVec2(panelX, listMin.y), ImVec2(f.max.x - 48 * s, listMin.y + 200 * s), 0.06f);
    dash::Text(f.semibold, 18, ImVec2(panelX + 20 * s, listMin.y + 18 * s), white, helpLabel);
    // The wrap width is in unscaled units, less 20 units of padding on each side: 392 for the
    // 432-wide panel above.
    dash::Text(f.regular, 15, ImVec2(panelX + 20 * s, listMin.y + 50 * s), IM_COL32(255, 255, 255, 178), helpText,
               panelW / s - 40);
    dash::PillButton("Play", true, false, true, ImVec2(panelX + 20 * s, listMin.y + 124 * s), 48);

    dash::HintBar({{dash::Prev, ""},
                   {dash::Next, "Section"},
                   {dash::X, "Default"},
                   {dash::Back, "Back"},
                   {dash::Accept, "Select"}});
}

} // namespace testkit
