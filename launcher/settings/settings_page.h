// The settings pages: a list of named sections on the left, the selected
// section's rows in the middle, help for the focused row on the right. The
// frame (DrawSections) serves both the games' pages and the launcher's own.
#pragma once

#include "launcher/app/texture.h"
#include "launcher/dash/rows.h"
#include "support/settings_store.h"

#include <functional>
#include <string>
#include <vector>

namespace mirvel {

class App;

constexpr int kSettingsListSlots = 12;

// Focus of one settings page; lives as long as the program.
struct SettingsPageState {
    int selected = 0;                          // section index
    bool inRows = false;                       // focus in the section's rows, else on the section list
    dash::ListState lists[kSettingsListSlots]; // one per section: selected row and scroll
};

// One section of a page, built anew every frame.
struct SettingsSection {
    const char* name; // list label, page title and what GameSectionIndex matches
    std::function<void(dash::Rows&)> fill;
};

// Draws a whole settings page. True when Back was pressed while the focus was
// on the section list: the owner then leaves the page.
bool DrawSections(SettingsPageState& state, const std::vector<std::string>& trail, const SettingsSection* first,
                  const SettingsSection* last, qel::SettingsStore* store, const Texture* background);

// Saves a store that a row changed by hand. On failure shows the toast the
// setting rows show and reads the file again, so the page shows what it holds.
void SaveSettings(qel::SettingsStore& store);

constexpr int kGameSectionCount = 9;
extern const char* const kGameSectionNames[kGameSectionCount];

// Index of the game page's section with exactly this name, or -1.
int GameSectionIndex(const char* name);

// Page 2: the settings of catalogue game `game` (0..2).
void DrawGameSettings(App& app, int game);

} // namespace mirvel
