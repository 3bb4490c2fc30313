// The question a game's launcher can ask before PLAY, whether to show the
// launcher at all, and Dear ImGui keys as Windows virtual-key codes.
#pragma once

#include "support/settings_store.h"

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {

struct PromptButton {
    std::string label;
    bool accent = false;  // drawn in accent colours
    bool proceed = false; // PLAY goes on after the action
    std::function<void()> action;
};

struct Prompt {
    std::string title;
    std::vector<std::string> paragraphs;
    std::string note; // may be empty
    std::vector<PromptButton> buttons;
};

// True when forced, when skipping is not allowed, when Shift is held at
// start, or when the stored switch (missing means on) says so.
bool ShouldShowLauncher(SettingsStore& store, const char* key, bool allowSkip, bool force);
// The Windows virtual-key code of a key, 0 for keys without one.
int ImGuiKeyToVirtualKey(ImGuiKey key);

} // namespace qel
