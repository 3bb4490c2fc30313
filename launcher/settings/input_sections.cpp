/*
 * Fills the Controller and Keyboard and mouse sections of a game's settings page. The controller
 * rows are sliders and toggles over jv_ keys, plus one remap choice for each physical button in
 * kButtons that picks which button the game sees. The keyboard rows show each entry of
 * kKeyBindings with its binding from the store. Activating a row opens a key capture whose
 * callback names the pressed key with KeyBindingName and saves it. A captured key replaces the
 * whole binding with one name, so a default with two keys, such as "Q,I", becomes a single key.
 */
#include "launcher/settings/input_sections.h"

#include "launcher/app/catalogue.h"
#include "launcher/dash/dialog.h"
#include "launcher/settings/settings_page.h"

#include <cstring>
#include <string>
#include <vector>

namespace mirvel {

// The order here is the order of the rows on screen. The size is fixed by kKeyBindingCount, so
// adding a row also means changing that constant.
const KeyBindingRow kKeyBindings[kKeyBindingCount] = {
    {"keybind_lstick_up", "Move forward", "W"},
    {"keybind_lstick_down", "Move back", "S"},
    {"keybind_lstick_left", "Move left", "A"},
    {"keybind_lstick_right", "Move right", "D"},
    {"keybind_rstick_up", "Look up", "Up"},
    {"keybind_rstick_down", "Look down", "Down"},
    {"keybind_rstick_left", "Look left", "Left"},
    {"keybind_rstick_right", "Look right", "Right"},
    {"keybind_a", "A button", "Semicolon,Space"},
    {"keybind_b", "B button", "Quote,Backspace"},
    {"keybind_x", "X button", "L"},
    {"keybind_y", "Y button", "P"},
    {"keybind_left_trigger", "Left trigger", "Q,I"},
    {"keybind_right_trigger", "Right trigger", "E,O"},
    {"keybind_left_shoulder", "Left bumper", "1"},
    {"keybind_right_shoulder", "Right bumper", "3"},
    {"keybind_lstick_press", "Left stick click", "F"},
    {"keybind_rstick_press", "Right stick click", "K"},
    {"keybind_dpad_up", "D pad up", "Shift+Up"},
    {"keybind_dpad_down", "D pad down", "Shift+Down"},
    {"keybind_dpad_left", "D pad left", "Shift+Left"},
    {"keybind_dpad_right", "D pad right", "Shift+Right"},
    {"keybind_start", "Start", "X,Return"},
    {"keybind_back", "Back", "Z,Tab"},
};

namespace {

struct ControllerButton {
    const char* id;
    const char* name;
};

// Each id is both the suffix of a jv_remap_ key and that key's default value, so every button
// starts out mapped to itself.
const ControllerButton kButtons[12] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"lb", "Left bumper"},
    {"rb", "Right bumper"},
    {"lt", "Left trigger"},
    {"rt", "Right trigger"},
    {"start", "Start"},
    {"back", "Back"},
    {"ls", "Left stick click"},
    {"rs", "Right stick click"},
};

// Built once: the twelve buttons followed by "none". The same list is shared by every remap row.
const std::vector<dash::ChoiceOption>& BuildRemapChoices() {
    static const std::vector<dash::ChoiceOption> choices = [] {
        std::vector<dash::ChoiceOption> v;
        for (const ControllerButton& b : kButtons) v.push_back({b.id, b.name});
        v.push_back({"none", "Nothing"});
        return v;
    }();
    return choices;
}

// "Semicolon,Space" shows as "Semicolon  or  Space".
std::string ShownBinding(const std::string& binding) {
    // Each comma becomes the spaced word; all other text, such as "Shift+Up", is copied unchanged.
    std::string out;
    for (char c : binding) {
        if (c == ',')
            out += "  or  ";
        else
            out += c;
    }
    return out;
}

} // namespace

// The range checks rely on ImGuiKey listing the digits, the letters, F1 to F12 and the keypad
// digits in consecutive order.
const char* KeyBindingName(ImGuiKey key) {
    static const char* const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const functions[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};
    static const char* const keypad[10] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                           "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
    if (key >= ImGuiKey_0 && key <= ImGuiKey_9) return digits[key - ImGuiKey_0];
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return letters[key - ImGuiKey_A];
    if (key >= ImGuiKey_F1 && key <= ImGuiKey_F12) return functions[key - ImGuiKey_F1];
    if (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9) return keypad[key - ImGuiKey_Keypad0];
    switch (key) {
    case ImGuiKey_Tab:
        return "Tab";
    case ImGuiKey_LeftArrow:
        return "Left";
    case ImGuiKey_RightArrow:
        return "Right";
    case ImGuiKey_UpArrow:
        return "Up";
    case ImGuiKey_DownArrow:
        return "Down";
    case ImGuiKey_PageUp:
        return "PageUp";
    case ImGuiKey_PageDown:
        return "PageDown";
    case ImGuiKey_Home:
        return "Home";
    case ImGuiKey_End:
        return "End";
    case ImGuiKey_Insert:
        return "Insert";
    case ImGuiKey_Delete:
        return "Delete";
    case ImGuiKey_Backspace:
        return "Backspace";
    case ImGuiKey_Space:
        return "Space";
    case ImGuiKey_Enter:
        return "Return";
    case ImGuiKey_Apostrophe:
        return "Quote";
    case ImGuiKey_Comma:
        return "Comma";
    case ImGuiKey_Minus:
        return "Minus";
    case ImGuiKey_Period:
        return "Period";
    case ImGuiKey_Slash:
        return "Slash";
    case ImGuiKey_Semicolon:
        return "Semicolon";
    // The equals key is stored under the name "Plus".
    case ImGuiKey_Equal:
        return "Plus";
    case ImGuiKey_LeftBracket:
        return "LBracket";
    case ImGuiKey_Backslash:
        return "Backslash";
    case ImGuiKey_RightBracket:
        return "RBracket";
    case ImGuiKey_GraveAccent:
        return "Backtick";
    case ImGuiKey_CapsLock:
        return "CapsLock";
    case ImGuiKey_KeypadDivide:
        return "NumpadSlash";
    case ImGuiKey_KeypadMultiply:
        return "NumpadStar";
    case ImGuiKey_KeypadSubtract:
        return "NumpadMinus";
    case ImGuiKey_KeypadAdd:
        return "NumpadPlus";
    case ImGuiKey_KeypadEnter:
        return "NumpadEnter";
    case ImGuiKey_MouseLeft:
        return "LMB";
    case ImGuiKey_MouseRight:
        return "RMB";
    case ImGuiKey_MouseMiddle:
        return "MMB";
    // Modifiers and every key not listed here give null, so the capture callback keeps waiting.
    default:
        return nullptr;
    }
}

// Takes no store: like the General section, it works by key names, and Rows holds the store.
void FillControllerSection(dash::Rows& rows) {
    rows.SettingToggle("Invert horizontal", "Turns the camera the other way left and right.", "jv_invert_x", false);
    rows.SettingToggle("Invert vertical", "Turns the camera the other way up and down.", "jv_invert_y", false);
    rows.SettingIntSlider("Camera sensitivity", "How fast the right stick turns the camera.", "jv_stick_sensitivity",
                          100, 25, 200, 5, "%d%%");
    rows.SettingIntSlider("Stick deadzone", "How far a stick moves before the game notices.", "jv_deadzone", 0, 0, 40,
                          1, "%d%%");
    rows.SettingIntSlider("Vibration", "How strongly the controller rumbles.", "jv_vibration", 100, 0, 100, 5, "%d%%");
    rows.Header("BUTTON REMAPPING");
    for (const ControllerButton& b : kButtons) {
        // The key is built for each row and passed as c_str() while the string exists, during this
        // loop iteration.
        std::string key = std::string("jv_remap_") + b.id;
        rows.SettingChoice(std::string(b.name) + " acts as", "What the game sees when you press this button.",
                           key.c_str(), b.id, BuildRemapChoices());
    }
}

void FillKeyboardMouseSection(dash::Rows& rows, qel::SettingsStore& store, int game) {
    rows.SettingToggle("Keyboard and mouse", "Play with the keyboard and mouse instead of a controller.", "mnk_mode",
                       false);
    rows.SettingToggle("Mouse look", "The mouse turns the camera. Off: the look keys do.", "mnk_mouse", false);
    // Only the game with this slug gets jv_mouse_sensitivity and the mouse invert toggle; the
    // other games use mnk_sensitivity.
    if (std::strcmp(Games()[game].slug, "tambrel") == 0) {
        rows.SettingSlider("Mouse sensitivity",
                           "How fast the mouse turns the camera. The same mouse movement always turns it the same "
                           "amount, at any speed.",
                           "jv_mouse_sensitivity", 1.0f, 0.1f, 5.0f, 0.1f, "%.1f");
        rows.SettingToggle("Invert mouse up and down", "Moving the mouse up looks down.", "jv_mouse_invert_y", false);
    } else {
        rows.SettingSlider("Mouse sensitivity", "How fast the mouse turns the camera.", "mnk_sensitivity", 1.0f, 0.1f,
                           5.0f, 0.1f, "%.1f");
    }

    rows.Header("KEYS");
    qel::SettingsStore* settings = &store; // lives for the whole run
    for (const KeyBindingRow& k : kKeyBindings) {
        std::string binding = store.Get(k.key, k.defaultBinding);
        // Capture starts only on the frame the row is activated; otherwise the loop moves to the
        // next row.
        if (!rows.KeyBinding(k.label, ShownBinding(binding))) continue;
        const char* key = k.key;
        // The callback runs in later frames, so it captures the store pointer and the key string
        // from the static table, not locals from this loop.
        dash::CaptureKey(k.label, [settings, key](ImGuiKey pressed) {
            const char* name = KeyBindingName(pressed);
            if (!name) return false; // keep waiting for a key the game knows
            settings->Set(key, name);
            SaveSettings(*settings);
            return true;
        });
    }

    // Reset writes the default for each of the 24 keys instead of removing them, then saves once.
    if (rows.Link("Reset keys", "Puts every key back to how it started.", "")) {
        dash::Confirm("Reset keys?", "Every key goes back to how it started.", "Reset", [settings] {
            for (const KeyBindingRow& k : kKeyBindings) settings->Set(k.key, k.defaultBinding);
            SaveSettings(*settings);
        });
    }
}

} // namespace mirvel
