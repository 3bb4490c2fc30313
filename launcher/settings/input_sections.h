// The "Controller" and "Keyboard and mouse" sections of a game's settings page.
#pragma once

#include "launcher/dash/rows.h"
#include "support/settings_store.h"

#include <imgui.h>

namespace mirvel {

struct KeyBindingRow {
    const char* key; // settings key
    const char* label;
    const char* defaultBinding; // key names joined by commas
};
constexpr int kKeyBindingCount = 24;
extern const KeyBindingRow kKeyBindings[kKeyBindingCount];

// The name a captured key is stored as, or null for keys the games cannot bind.
const char* KeyBindingName(ImGuiKey key);

void FillControllerSection(dash::Rows& rows);
void FillKeyboardMouseSection(dash::Rows& rows, qel::SettingsStore& store, int game);

} // namespace mirvel
