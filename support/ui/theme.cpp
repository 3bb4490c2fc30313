/*
 * Builds the colour sets that the launcher window and its row kit draw with. The three presets
 * each fill all 15 Theme fields with fixed values. ThemeWithAccent puts a new accent on any base
 * theme and derives the accent's hover colour and the text colour shown on it. ThemeColorU32 packs
 * a theme colour with a scaled alpha for draw-list calls. Nothing here keeps state, and each call
 * returns a fresh Theme by value.
 */
#include "support/ui/theme.h"

namespace qel {

// Each preset starts from a default Theme and sets every field, so no colour keeps ImVec4's zero
// default.
Theme ThemePresetNavyGreen() {
    Theme t;
    t.windowBg = ImVec4(0.027f, 0.039f, 0.086f, 1.0f);
    t.childBg = ImVec4(0.055f, 0.082f, 0.165f, 1.0f);
    t.frameBg = ImVec4(0.09f, 0.129f, 0.247f, 1.0f);
    t.frameHovered = ImVec4(0.125f, 0.176f, 0.325f, 1.0f);
    t.frameActive = ImVec4(0.153f, 0.212f, 0.384f, 1.0f);
    t.panel = ImVec4(0.075f, 0.11f, 0.212f, 0.99f);
    t.accent = ImVec4(0.545f, 0.835f, 0.314f, 1.0f);
    t.accentHovered = ImVec4(0.651f, 0.91f, 0.416f, 1.0f);
    t.textOnAccent = ImVec4(0.035f, 0.09f, 0.031f, 1.0f);
    t.text = ImVec4(0.95f, 0.97f, 1.0f, 1.0f);
    t.mutedText = ImVec4(0.58f, 0.659f, 0.8f, 1.0f);
    t.successBg = ImVec4(0.118f, 0.42f, 0.239f, 1.0f);
    t.warningBg = ImVec4(0.49f, 0.318f, 0.09f, 1.0f);
    t.successText = ImVec4(0.55f, 0.95f, 0.7f, 1.0f);
    t.warningText = ImVec4(1.0f, 0.7f, 0.3f, 1.0f);
    return t;
}

Theme ThemePresetBlueAmber() {
    Theme t;
    t.windowBg = ImVec4(0.035f, 0.1f, 0.2f, 1.0f);
    t.childBg = ImVec4(0.07f, 0.17f, 0.32f, 1.0f);
    t.frameBg = ImVec4(0.12f, 0.27f, 0.49f, 1.0f);
    t.frameHovered = ImVec4(0.18f, 0.37f, 0.64f, 1.0f);
    t.frameActive = ImVec4(0.22f, 0.43f, 0.72f, 1.0f);
    t.panel = ImVec4(0.08f, 0.19f, 0.36f, 0.98f);
    t.accent = ImVec4(1.0f, 0.79f, 0.24f, 1.0f);
    // Darker and redder than the accent on purpose: a preset, not the accent rule.
    t.accentHovered = ImVec4(1.0f, 0.62f, 0.2f, 1.0f);
    t.textOnAccent = ImVec4(0.08f, 0.12f, 0.22f, 1.0f);
    t.text = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    t.mutedText = ImVec4(0.66f, 0.76f, 0.91f, 1.0f);
    t.successBg = ImVec4(0.11f, 0.431f, 0.282f, 1.0f);
    t.warningBg = ImVec4(0.588f, 0.322f, 0.078f, 1.0f);
    t.successText = ImVec4(0.47f, 0.9f, 0.63f, 1.0f);
    t.warningText = ImVec4(1.0f, 0.78f, 0.35f, 1.0f);
    return t;
}

Theme ThemePresetGreyRed() {
    Theme t;
    t.windowBg = ImVec4(0.055f, 0.047f, 0.051f, 1.0f);
    t.childBg = ImVec4(0.098f, 0.082f, 0.086f, 1.0f);
    t.frameBg = ImVec4(0.157f, 0.129f, 0.133f, 1.0f);
    t.frameHovered = ImVec4(0.212f, 0.173f, 0.176f, 1.0f);
    t.frameActive = ImVec4(0.255f, 0.204f, 0.208f, 1.0f);
    t.panel = ImVec4(0.12f, 0.1f, 0.104f, 0.99f);
    t.accent = ImVec4(0.91f, 0.3f, 0.24f, 1.0f);
    t.accentHovered = ImVec4(0.97f, 0.42f, 0.34f, 1.0f);
    t.textOnAccent = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    t.text = ImVec4(0.97f, 0.95f, 0.94f, 1.0f);
    t.mutedText = ImVec4(0.7f, 0.63f, 0.62f, 1.0f);
    t.successBg = ImVec4(0.118f, 0.4f, 0.239f, 1.0f);
    t.warningBg = ImVec4(0.52f, 0.3f, 0.08f, 1.0f);
    t.successText = ImVec4(0.55f, 0.95f, 0.7f, 1.0f);
    t.warningText = ImVec4(1.0f, 0.7f, 0.3f, 1.0f);
    return t;
}

Theme ThemeWithAccent(const Theme& base, ImVec4 accent) {
    Theme t = base;
    t.accent = accent;
    // Moves a channel 18% of the way towards 1, so 0.5 becomes 0.59 and 1.0 stays 1.0; alpha
    // passes through it too.
    auto lighter = [](float c) { return c + (1.0f - c) * 0.18f; };
    t.accentHovered = ImVec4(lighter(accent.x), lighter(accent.y), lighter(accent.z), lighter(accent.w));
    // Uses Rec. 709 luma weights. The green preset's accent gives about 0.74 and so gets dark
    // text; the red preset's accent gives about 0.43 and so gets white.
    float luma = 0.2126f * accent.x + 0.7152f * accent.y + 0.0722f * accent.z;
    // Bright accents get near-black text at 12% of the accent's own colour, with alpha pulled 88%
    // of the way to opaque (an alpha of 0.5 becomes 0.94). Darker accents get plain white.
    if (luma > 0.45f)
        t.textOnAccent =
            ImVec4(0.12f * accent.x, 0.12f * accent.y, 0.12f * accent.z, accent.w + 0.88f * (1.0f - accent.w));
    else
        t.textOnAccent = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    return t;
}

// Only alpha is scaled: a panel alpha of 0.99 with a factor of 0.5 packs as 0.495.
ImU32 ThemeColorU32(const ImVec4& colour, float alphaFactor) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, colour.w * alphaFactor));
}

} // namespace qel
