// Colour sets of the standalone launcher window and its row kit.
#pragma once

#include <imgui.h>

namespace qel {

// 15 colours, RGBA floats 0..1, in this order.
struct Theme {
    ImVec4 windowBg;
    ImVec4 childBg;
    ImVec4 frameBg;
    ImVec4 frameHovered;
    ImVec4 frameActive;
    ImVec4 panel; // popups and prompts; the presets keep it just below opaque
    ImVec4 accent;
    ImVec4 accentHovered;
    ImVec4 textOnAccent;
    ImVec4 text;
    ImVec4 mutedText;
    ImVec4 successBg;
    ImVec4 warningBg;
    ImVec4 successText;
    ImVec4 warningText;
};

Theme ThemePresetNavyGreen();
Theme ThemePresetBlueAmber();
Theme ThemePresetGreyRed();
// A copy of base with accent, accentHovered and textOnAccent derived from accent.
Theme ThemeWithAccent(const Theme& base, ImVec4 accent);
// The colour with its alpha multiplied by alphaFactor, packed as Dear ImGui packs it.
ImU32 ThemeColorU32(const ImVec4& colour, float alphaFactor);

} // namespace qel
