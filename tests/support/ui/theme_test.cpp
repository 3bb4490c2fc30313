/*
 * Checks the presets' fixed colours, the rule ThemeWithAccent uses to derive hover and text
 * colours from an accent, and ThemeColorU32's alpha scaling. All colour checks go through
 * ExpectColour.
 */
#include "support/ui/theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares all four channels within 1e-5 rather than exactly. The what text names the slot when a
// check fails.
void ExpectColour(const ImVec4& got, const ImVec4& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
    EXPECT_NEAR(got.w, want.w, 1e-5) << what;
}

TEST(Theme, PresetsCarryTheirOwnAccentColours) {
    qel::Theme navy = qel::ThemePresetNavyGreen();
    qel::Theme amber = qel::ThemePresetBlueAmber();
    qel::Theme red = qel::ThemePresetGreyRed();
    ExpectColour(navy.windowBg, ImVec4(0.027f, 0.039f, 0.086f, 1), "navy windowBg");
    ExpectColour(navy.panel, ImVec4(0.075f, 0.11f, 0.212f, 0.99f), "navy panel");
    ExpectColour(navy.accent, ImVec4(0.545f, 0.835f, 0.314f, 1), "navy accent");
    ExpectColour(navy.warningText, ImVec4(1, 0.7f, 0.3f, 1), "navy warningText");
    // The amber hover is darker and redder than its accent: not the accent rule.
    ExpectColour(amber.accentHovered, ImVec4(1, 0.62f, 0.2f, 1), "amber accentHovered");
    ExpectColour(amber.successBg, ImVec4(0.11f, 0.431f, 0.282f, 1), "amber successBg");
    ExpectColour(red.textOnAccent, ImVec4(1, 1, 1, 1), "red textOnAccent");
    ExpectColour(red.mutedText, ImVec4(0.7f, 0.63f, 0.62f, 1), "red mutedText");
    ExpectColour(red.frameActive, ImVec4(0.255f, 0.204f, 0.208f, 1), "red frameActive");
}

// accentHovered moves each channel, alpha included, 18% of the way to 1: 0.2 becomes 0.2 + 0.8 ×
// 0.18 = 0.344, and alpha 0.5 becomes 0.59. textOnAccent is white for a dark accent; for a light
// one it is the accent scaled by 0.12, so grey 0.5 gives 0.06. The lumas fit 0.2126 R + 0.7152 G +
// 0.0722 B, which puts the switch between 0.393 and 0.5.
TEST(Theme, AccentRuleDerivesHoverAndTextColours) {
    const struct {
        ImVec4 accent;
        ImVec4 hovered;
        ImVec4 text;
    } cases[] = {
        {ImVec4(1, 1, 0, 1), ImVec4(1, 1, 0.18f, 1), ImVec4(0.12f, 0.12f, 0, 1)}, // luma 0.9278: dark text
        {ImVec4(0, 0, 1, 1), ImVec4(0.18f, 0.18f, 1, 1), ImVec4(1, 1, 1, 1)},     // luma 0.0722: white
        {ImVec4(0.5f, 0.5f, 0.5f, 1), ImVec4(0.59f, 0.59f, 0.59f, 1), ImVec4(0.06f, 0.06f, 0.06f, 1)},
        {ImVec4(1, 1, 1, 0.5f), ImVec4(1, 1, 1, 0.59f), ImVec4(0.12f, 0.12f, 0.12f, 0.94f)},
        {ImVec4(0.2f, 0.4f, 0.9f, 1), ImVec4(0.344f, 0.508f, 0.918f, 1), ImVec4(1, 1, 1, 1)}, // luma 0.393
    };
    qel::Theme base = qel::ThemePresetGreyRed();
    for (const auto& c : cases) {
        qel::Theme t = qel::ThemeWithAccent(base, c.accent);
        ExpectColour(t.accent, c.accent, "accent");
        ExpectColour(t.accentHovered, c.hovered, "hovered");
        ExpectColour(t.textOnAccent, c.text, "text");
        ExpectColour(t.windowBg, base.windowBg, "other slots stay");
        ExpectColour(t.warningText, base.warningText, "other slots stay");
    }
}

TEST(Theme, ColorU32ScalesOnlyTheAlpha) {
    ImVec4 c(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(qel::ThemeColorU32(c, 1.0f), ImGui::ColorConvertFloat4ToU32(c));
    EXPECT_EQ(qel::ThemeColorU32(c, 0.0f) & IM_COL32_A_MASK, 0u);
    EXPECT_EQ(qel::ThemeColorU32(c, 0.0f) & ~IM_COL32_A_MASK, ImGui::ColorConvertFloat4ToU32(c) & ~IM_COL32_A_MASK);
    EXPECT_EQ(qel::ThemeColorU32(c, 0.5f) >> IM_COL32_A_SHIFT, 128u);
}

} // namespace
