/*
 * Draws the two-pane settings page shared by the launcher page and each game's page, and holds
 * SaveSettings. DrawSections handles input first, then draws the background, the top bar and the
 * section list. It then draws the selected section's rows by calling its fill callback with a
 * dash::Rows bound to that section's list state, followed by the help panel and the hint bar.
 * SettingsPageState carries between frames which section is selected and whether focus is in the
 * rows or the list. DrawGameSettings builds the game's sections from kGameSectionNames.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/settings/settings_page.h"

#include "launcher/app/app.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "launcher/dash/overlays.h"
#include "launcher/settings/audio_sections.h"
#include "launcher/settings/display_sections.h"
#include "launcher/settings/input_sections.h"
#include "launcher/settings/saves_sections.h"

#include <algorithm>
#include <cstring>

namespace mirvel {

// The order here sets both the order of the left list and the index that GameSectionIndex returns.
const char* const kGameSectionNames[kGameSectionCount] = {
    "Display",           "Graphics", "Controller", "Keyboard and mouse", "Audio", "Achievements",
    "Saves and install", "Updates",  "About",
};

// A linear search by exact string match; a null or unknown name gives -1.
int GameSectionIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kGameSectionCount; i++)
        if (std::strcmp(name, kGameSectionNames[i]) == 0) return i;
    return -1;
}

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

// The section list on the left: one pill per section.
static void DrawSectionList(SettingsPageState& state, const SettingsSection* first, int n) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    float s = f.scale;
    for (int i = 0; i < n; i++) {
        // In unscaled units, each pill is 48 tall at steps of 54, multiplied by the frame scale
        // and offset from the frame origin.
        ImVec2 a = f.pos + ImVec2(48.0f, 96.0f + 54.0f * i) * s;
        ImVec2 b = f.pos + ImVec2(328.0f, 144.0f + 54.0f * i) * s;
        bool hovered = dash::Hovered(a, b);
        // A click selects the section and moves focus back to the list.
        if (hovered && dash::Clicked(a, b)) {
            state.selected = i;
            state.inRows = false;
        }
        bool selected = i == state.selected;
        ImFont* font = f.regular;
        ImU32 text = White(183);
        // Three looks: a solid white pill with dark semibold text for the selection while the list
        // has focus, a faint pill for the selection while focus is in the rows, and a fainter pill
        // for hover.
        if (selected && !state.inRows) {
            f.draw->AddRectFilled(a, b, White(255), 8.0f * s);
            font = f.semibold;
            text = IM_COL32(17, 17, 20, 255);
        } else if (selected) {
            f.draw->AddRectFilled(a, b, White(40), 8.0f * s);
            text = White(255);
        } else if (hovered) {
            f.draw->AddRectFilled(a, b, White(20), 8.0f * s);
        }
        ImVec2 ts = dash::MeasureText(font, first[i].name, 17.0f);
        // The text is centred vertically in the pill, using its measured height.
        dash::Text(font, 17.0f, ImVec2(a.x + 20.0f * s, (a.y + b.y - ts.y) * 0.5f), text, first[i].name);
    }
}

static void DrawHelpPanel(const std::string& label, const std::string& text) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    float s = f.scale;
    // The panel fills the width to the right of x = 972, minus a 48 margin, and is never narrower
    // than 200. A frame 1920 units wide at scale 1 gives 900.
    float w = std::max(f.size.x / s - 972.0f - 48.0f, 200.0f);
    float wrap = w - 36.0f;
    ImVec2 measured = dash::MeasureText(f.regular, text, 15.0f, wrap);
    ImVec2 a = f.pos + ImVec2(972.0f, 146.0f) * s;
    // The height is 64 scaled units of padding plus the measured height of the wrapped text.
    dash::FillRect(a, ImVec2(a.x + w * s, a.y + 64.0f * s + measured.y), 0.07f);
    dash::Text(f.semibold, 16.0f, f.pos + ImVec2(990.0f, 164.0f) * s, White(255), label, wrap);
    dash::Text(f.regular, 15.0f, f.pos + ImVec2(990.0f, 192.0f) * s, White(168), text, wrap);
}

bool DrawSections(SettingsPageState& state, const std::vector<std::string>& trail, const SettingsSection* first,
                  const SettingsSection* last, qel::SettingsStore* store, const Texture* background) {
    // last points one past the final section.
    int n = (int)(last - first);
    IM_ASSERT(n >= 1 && n <= kSettingsListSlots);
    // Clamped so that the index kept in state stays within this page's n sections.
    state.selected = std::clamp(state.selected, 0, n - 1);

    // Prev and Next wrap around: with n = 9, Prev from 0 gives (0 + 8) % 9 = 8.
    if (dash::Pressed(dash::Prev)) state.selected = (state.selected + n - 1) % n;
    if (dash::Pressed(dash::Next)) state.selected = (state.selected + 1) % n;

    bool leave = false;
    if (state.inRows) {
        // Back while in the rows only returns focus to the list. The press is consumed, so it is
        // not also read as leaving.
        if (dash::Pressed(dash::Back)) {
            state.inRows = false;
            dash::ConsumePress(dash::Back);
        }
    } else {
        if (dash::Pressed(dash::Up)) state.selected = std::max(state.selected - 1, 0);
        if (dash::Pressed(dash::Down)) state.selected = std::min(state.selected + 1, n - 1);
        if (dash::Pressed(dash::Right) || dash::Pressed(dash::Accept)) {
            // Focus moves into the rows only if the section's list state counts at least one row.
            // Both presses are consumed either way.
            if (state.lists[state.selected].count > 0) state.inRows = true;
            dash::ConsumePress(dash::Right);
            dash::ConsumePress(dash::Accept);
        }
        // leave is true only for Back while the list has focus; the caller then navigates away.
        leave = dash::Pressed(dash::Back);
    }

    dash::DrawPageBackground(background ? *background : Texture{});
    dash::TopBar(trail, false);
    DrawSectionList(state, first, n);

    dash::FrameInfo& f = dash::GetFrameInfo();
    float s = f.scale;
    const SettingsSection& section = first[state.selected];
    dash::Text(f.semibold, 28.0f, f.pos + ImVec2(396.0f, 90.0f) * s, White(255), section.name);

    std::string helpLabel, helpText;
    {
        ImVec2 a = f.pos + ImVec2(372.0f, 146.0f) * s;
        ImVec2 b(f.pos.x + 940.0f * s, f.max.y - 70.0f * s);
        // Each section has its own list state in state.lists, so it keeps its own row focus
        // between switches.
        dash::Rows rows(&state.lists[state.selected], state.inRows, store, a, b);
        if (section.fill) section.fill(rows);
        helpLabel = rows.helpLabel;
        helpText = rows.helpText;
        // Flags set by Rows during the fill can move focus: hoverSelected into the rows, and
        // leftUnused back to the list.
        if (rows.hoverSelected) state.inRows = true;
        if (rows.leftUnused) state.inRows = false;
    }

    // The help panel shows only when focus is in the rows and both the label and the text are
    // non-empty.
    if (state.inRows && !helpLabel.empty() && !helpText.empty()) DrawHelpPanel(helpLabel, helpText);

    if (state.inRows)
        dash::HintBar({{dash::Accept, "Change"},
                       {dash::X, "Default"},
                       {dash::Back, "Back"},
                       {dash::Prev, ""},
                       {dash::Next, "Section"}});
    else
        dash::HintBar({{dash::Accept, "Select"}, {dash::Back, "Back"}, {dash::Prev, ""}, {dash::Next, "Section"}});
    return leave;
}

// A failed save shows a toast and then reloads the store, so the rows are drawn from the reloaded
// values rather than the change that failed.
void SaveSettings(qel::SettingsStore& store) {
    if (store.Save()) return;
    dash::Toast(dash::kSettingNotSaved, true);
    store.Reload();
}

void DrawGameSettings(App& app, int game) {
    GameState& gs = *app.games[game];
    qel::SettingsStore* store = gs.settings.get();
    // The lambdas capture the store pointer and the game index by value and app by reference; the
    // array exists only for this call.
    const SettingsSection sections[kGameSectionCount] = {
        {kGameSectionNames[0], [store](dash::Rows& rows) { FillDisplaySection(rows, *store); }},
        {kGameSectionNames[1], [store](dash::Rows& rows) { FillGraphicsSection(rows, *store); }},
        {kGameSectionNames[2], [](dash::Rows& rows) { FillControllerSection(rows); }},
        {kGameSectionNames[3], [store, game](dash::Rows& rows) { FillKeyboardMouseSection(rows, *store, game); }},
        {kGameSectionNames[4], [](dash::Rows& rows) { FillAudioSection(rows); }},
        {kGameSectionNames[5], [&app, game](dash::Rows& rows) { FillAchievementsSection(rows, app, game); }},
        {kGameSectionNames[6], [&app, game](dash::Rows& rows) { FillSavesSection(rows, app, game); }},
        {kGameSectionNames[7], [&app, game](dash::Rows& rows) { FillUpdatesSection(rows, app, game); }},
        {kGameSectionNames[8], [&app, game](dash::Rows& rows) { FillAboutSection(rows, app, game); }},
    };
    std::vector<std::string> trail = {Games()[game].title, "Settings"};
    // Backgrounds are indexed by game. Without art, or with too few entries, null is passed and
    // DrawSections draws an empty Texture instead.
    const Texture* background =
        app.art && (size_t)game < app.art->backgrounds.size() ? &app.art->backgrounds[(size_t)game] : nullptr;
    // Back while the section list has focus returns to the game's page.
    if (DrawSections(gs.settingsPage, trail, sections, sections + kGameSectionCount, store, background))
        app.OpenGamePage(game);
}

} // namespace mirvel
