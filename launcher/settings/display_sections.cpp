/*
 * Fills the Display and Graphics sections of a game's settings page, reading and writing the
 * game's SettingsStore. Most rows map one store key to a fixed list of choices. Window size,
 * vertical sync and the upscaler are handled by hand, because one row writes two keys, an inverted
 * key or a dependent key. RenderScaleFor turns an upscaler mode and a screen height into a whole
 * multiple of 1280 by 720, and RenderSizeSentence puts that into words for the help text. Each
 * hand-written change ends with SaveSettings.
 */
#include "launcher/settings/display_sections.h"

#include "launcher/settings/settings_page.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvel {

namespace {

// One window-size choice. Width and height 0 mean automatic, which also matches a store with no
// size keys, because GetInt falls back to 0.
struct WindowSize {
    const char* label;
    int width;
    int height;
};

const WindowSize kWindowSizes[] = {
    {"Automatic", 0, 0},
    {"1280 \xC3\x97 720", 1280, 720},
    {"1600 \xC3\x97 900", 1600, 900},
    {"1920 \xC3\x97 1080", 1920, 1080},
    {"2560 \xC3\x97 1440", 2560, 1440},
    {"3840 \xC3\x97 2160", 3840, 2160},
};
// The count comes from the array itself, so adding a table entry needs no other change.
constexpr int kWindowSizeCount = (int)(sizeof(kWindowSizes) / sizeof(kWindowSizes[0]));

// Built once, on the first call, in table order, so an index from the Choice row is also an index
// into kWindowSizes.
const std::vector<std::string>& WindowSizeLabels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> v;
        for (const WindowSize& w : kWindowSizes) v.push_back(w.label);
        return v;
    }();
    return labels;
}

// The height of display 0's desktop mode; 1080 when SDL cannot tell.
int ScreenHeight() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1080;
    return mode.h;
}

} // namespace

// Example on a 2160p screen: quality gives round(2160/1.5/720) = round(2.0) = 2, and balanced
// gives round(1.76) = 2. Performance gives round(1.5) = 2, which is then capped at quality minus
// 1, giving 1. On 1080p, quality gives 1 and performance gives max(min(0,1),1) = 1.
int RenderScaleFor(const std::string& mode, int height) {
    double divisor = 0.0;
    if (mode == "native")
        divisor = 1.0;
    else if (mode == "quality")
        divisor = 1.5;
    else if (mode == "balanced")
        divisor = 1.7;
    else if (mode == "performance")
        divisor = 2.0;
    else
        return 0;
    // A height below 2, including 0 or a negative number, is treated as 1, so the result falls to
    // the clamp's floor of 1.
    double h = height < 2 ? 1.0 : (double)height;
    // The clamp to 1..8 keeps a very large reported height from giving more than 8x.
    int l = std::clamp((int)std::round(h / divisor / 720.0), 1, 8);
    if (mode == "performance") {
        // At least one step below quality, but never below 1.
        int q = RenderScaleFor("quality", height);
        l = std::max(std::min(q - 1, l), 1);
    }
    return l;
}

std::string RenderSizeSentence(const std::string& mode, int height) {
    int l = RenderScaleFor(mode, height);
    if (l == 0) return "";
    // Example: quality on a 1440p screen gives round(1440/1.5/720) = round(1.33) = 1, so the
    // sentence says 1280 by 720.
    return "On your " + std::to_string(height) + "p screen the game draws at " + std::to_string(l * 1280) +
           " \xC3\x97 " + std::to_string(l * 720) + ".";
}

void FillDisplaySection(dash::Rows& rows, qel::SettingsStore& store) {
    rows.SettingChoice("Window mode", "Fullscreen fills your screen. Windowed opens a window you can move and resize.",
                       "fullscreen", "true", {{"true", "Fullscreen"}, {"false", "Windowed"}});

    // Two keys: a pair written by hand that is not in the table shows "Custom"
    // and stays until the player picks a table entry.
    int width = store.GetInt("window_width", 0);
    int height = store.GetInt("window_height", 0);
    int size = -1;
    // The loop does not break, so if two entries matched, the last one would win.
    for (int i = 0; i < kWindowSizeCount; i++)
        if (kWindowSizes[i].width == width && kWindowSizes[i].height == height) size = i;
    // When the player picks an entry, both keys are written and saved together, so the pair stays
    // matched. Picking Automatic writes 0 and 0.
    if (rows.Choice("Window size", "The size of the window when the game is windowed.", &size, WindowSizeLabels(), 0)) {
        store.SetInt("window_width", kWindowSizes[size].width);
        store.SetInt("window_height", kWindowSizes[size].height);
        SaveSettings(store);
    }

    rows.SettingChoice("Monitor", "Which screen the game opens on.", "monitor", "0",
                       {{"0", "Main"}, {"1", "Second"}, {"2", "Third"}, {"3", "Fourth"}});

    // The file holds the opposite: whether tearing is allowed.
    bool vsync = !store.GetBool("d3d12_allow_variable_refresh_rate_and_tearing", true);
    // Turning sync on writes false to both the D3D12 tearing key and the Vulkan immediate-mode
    // key, so either backend gets the same answer. Only the D3D12 key is read back to show the
    // toggle.
    if (rows.Toggle("Vertical sync", "Matches the picture to your screen and stops tearing.", &vsync, false)) {
        store.SetBool("d3d12_allow_variable_refresh_rate_and_tearing", !vsync);
        store.SetBool("vulkan_allow_present_mode_immediate", !vsync);
        SaveSettings(store);
    }

    rows.SettingChoice("Frame rate",
                       "30 is how the game ran on the Xbox 360. Higher is smoother and the game still runs at the "
                       "right speed. No limit runs as fast as your PC allows.",
                       "jv_frame_rate", "60",
                       {{"30", "30"},
                        {"60", "60"},
                        {"120", "120"},
                        {"144", "144"},
                        {"165", "165"},
                        {"240", "240"},
                        {"0", "No limit"}});
    rows.SettingToggle("Keep the original shape",
                       "Keeps the picture 16:9 with black bars instead of stretching it to fill a screen of another "
                       "shape.",
                       "present_letterbox", true);
}

void FillGraphicsSection(dash::Rows& rows, qel::SettingsStore& store) {
    // When the upscaler changes, jv_render_quality is kept in step. Turning an upscaler on
    // replaces "custom" with "quality" but keeps any mode already picked. Turning it off always
    // writes "custom".
    if (rows.SettingChoice("Upscaler",
                           "Scales the picture up to your screen. AMD FSR 1 works on any graphics card, NVIDIA NIS "
                           "suits NVIDIA cards. Off draws at the render resolution you choose.",
                           "present_effect", "bilinear",
                           {{"bilinear", "Off"}, {"fsr", "AMD FSR 1"}, {"nis", "NVIDIA NIS"}})) {
        // The game reads "custom" as "use the render resolution"; an upscaler needs a mode.
        if (store.Get("present_effect", "bilinear") != "bilinear") {
            if (store.Get("jv_render_quality", "custom") == "custom") store.Set("jv_render_quality", "quality");
        } else {
            store.Set("jv_render_quality", "custom");
        }
        SaveSettings(store);
    }

    // Only one of the two resolution rows shows: the upscaler mode while an upscaler is on, and
    // the fixed render scale otherwise.
    if (store.Get("present_effect", "bilinear") != "bilinear") {
        std::string help = "Quality draws closest to your screen, Performance draws smaller for speed. The game draws "
                           "in steps of its original 720p, so two modes can give the same size. ";
        // Reads the stored mode, so the sentence matches the choice about to be drawn, and
        // measures it against the desktop height of display 0.
        help += RenderSizeSentence(store.Get("jv_render_quality", "quality"), ScreenHeight());
        rows.SettingChoice(
            "Upscaler mode", help, "jv_render_quality", "quality",
            {{"native", "Native"}, {"quality", "Quality"}, {"balanced", "Balanced"}, {"performance", "Performance"}});
    } else {
        rows.SettingChoice(
            "Render resolution",
            "Draws the game at a higher resolution for a sharper picture. Higher settings need a faster "
            "graphics card.",
            "resolution_scale", "1",
            {{"1", "Original (720p)"}, {"2", "2x (1440p)"}, {"3", "3x (4K)"}, {"4", "4x"}, {"5", "5x"}, {"6", "6x"}});
    }

    rows.SettingChoice("Anti aliasing", "Smooths jagged edges.", "swap_post_effect", "fxaa",
                       {{"none", "Off"}, {"fxaa", "FXAA"}, {"fxaa_extreme", "FXAA strong"}});
    // The stored values are indexes, not multipliers: for example, "3" is shown as 4x.
    rows.SettingChoice("Texture filtering", "Keeps ground and wall textures sharp when seen at an angle.",
                       "anisotropic_override", "3",
                       {{"-1", "Original"}, {"2", "2x"}, {"3", "4x"}, {"4", "8x"}, {"5", "16x"}});
}

} // namespace mirvel
