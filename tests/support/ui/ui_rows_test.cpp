/*
 * Tests the setting rows of qel::Ui: first the pure helpers for slider snapping and UTF-8 cutting,
 * then each row drawn in the launcher and driven with clicks and keys. Rows write straight into
 * the fixture's memory store, which counts saves and clears; the tests check both the stored words
 * and that no row saves. The key-capture tests use CaptureFixture, whose page binds whatever key
 * the row reports and shows that key's name from then on.
 */
#include "support/ui/launcher_window.h"
#include "support/ui/ui.h"
#include "tests/support/ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using testkit::KitFixture;
using testkit::Packed;

namespace {

// ---- Pure parts -------------------------------------------------------------------

TEST(UiTables, SliderStepsSnapHalfwayUpAndClamp) {
    // Rounds to the nearest step counted from min, a half step going up, then clamps. 12 in steps
    // of 5 is 2 past 10 and goes down; 13 is 3 past and goes to 15. -3 from -10 in steps of 4 is
    // 1.75 steps, which rounds to 2 steps: -2. Steps of 0 or 1 leave the value, and 150 clamps to
    // 100.
    const struct {
        int value, min, max, step, want;
    } cases[] = {
        {12, 0, 100, 5, 10},
        {13, 0, 100, 5, 15},
        {99, 0, 100, 5, 100},
        {0, 0, 100, 5, 0},
        {100, 0, 100, 5, 100},
        {7, 0, 100, 1, 7},
        {7, 0, 100, 0, 7},
        {-3, -10, 10, 4, -2},
        {9, 1, 9, 3, 9}, // 1, 4, 7, 10: 10 is past
                         // max
        {150, 0, 100, 5, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel::SnapSliderValue(c.value, c.min, c.max, c.step), c.want)
            << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
}

// Gives the longest prefix of at most max bytes that splits no multi-byte character. 2045 'a' plus
// é reaches exactly byte 2047, so the character is kept whole; € after 2044 'a' likewise fills
// 2047. Shorter text keeps its full length, and empty gives 0.
TEST(UiTables, TextIsCutOnACharacterBoundary) {
    const std::string e = "\xC3\xA9";        // é, two bytes
    const std::string euro = "\xE2\x82\xAC"; // €, three bytes
    const struct {
        std::string text;
        size_t max;
        size_t want;
    } cases[] = {
        {std::string(3000, 'a'), 2047, 2047},
        {std::string(2046, 'a') + e, 2047, 2046}, // é would end at 2048
        {std::string(2045, 'a') + e + "b", 2047, 2047},
        {std::string(2045, 'a') + euro, 2047, 2045}, // € would end at 2048
        {std::string(2044, 'a') + euro, 2047, 2047},
        {"short", 2047, 5},
        {"", 2047, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::Utf8PrefixLength(c.text, c.max), c.want) << c.text.size();
}

// ---- Rows in a window --------------------------------------------------------------

TEST(UiRows, SliderMovedByTypingStoresTheSnappedValue) {
    // Typing into the slider's text field stores the value snapped to the step of 5 (12 → 10, 13 →
    // 15, 99 → 100). Nothing saves the store.
    KitFixture f;
    f.page = [](qel::Ui& ui) { ui.SliderIntRow("Volume", "How loud.", "volume", 50, 0, 100, "%d", 5); };
    f.Make();
    f.Frame();
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"12", "10"}, {"13", "15"}, {"99", "100"}};
    for (const auto& c : cases) {
        // Ctrl+click turns the slider into a text field.
        ImVec2 at = f.Centre(f.store.Get("volume", "50"));
        // Ctrl is held as both key and modifier through the click's frame and released in the next
        // one.
        f.h.KeyDown(ImGuiKey_LeftCtrl);
        f.h.KeyDown(ImGuiMod_Ctrl);
        f.h.Click(at);
        f.Frame();
        f.h.KeyUp(ImGuiKey_LeftCtrl);
        f.h.KeyUp(ImGuiMod_Ctrl);
        f.Frame();
        // The field starts with all its text selected: typing replaces it.
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        f.Frame();
        f.PressKey(ImGuiKey_Enter);
        // Clicking empty space ends the edit so the value is written before the check.
        f.h.Click(ImVec2(700, 60)); // and leave the field
        f.Frames(3);
        EXPECT_EQ(f.store.Get("volume", ""), c.stored) << c.typed;
    }
    EXPECT_EQ(f.store.saves, 0);
}

// Two options share the stored "x", and the later one, "Third", is shown selected. This holds both
// as buttons (limit 4) and as the combo preview (limit 2, three options).
TEST(UiRows, TheLastOptionHoldingTheValueIsTheSelectedOne) {
    KitFixture f;
    f.store.Set("mode", "x");
    std::vector<qel::ChoiceOption> options = {{"x", "First"}, {"y", "Second"}, {"x", "Third"}};
    f.page = [&](qel::Ui& ui) { ui.ChoiceRow("Mode", nullptr, "mode", "y", options, 4); };
    f.Make();
    f.Frames(2);
    ImU32 onAccent = Packed(f.launcher->config.theme.textOnAccent);
    ASSERT_TRUE(f.h.HasText("Third"));
    EXPECT_EQ(f.h.FindText("Third")->colour, onAccent);
    EXPECT_NE(f.h.FindText("First")->colour, onAccent);

    // The combo form shows the last one as its preview too.
    f.page = [&](qel::Ui& ui) { ui.ChoiceRow("Mode", nullptr, "mode", "y", options, 2); };
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Third"));
    EXPECT_FALSE(f.h.HasText("First"));
    EXPECT_FALSE(f.h.HasText("Second"));
}

// Options become buttons when there are no more than maxButtons; five options against a limit of 4
// turn the row into a combo whose preview is the current label. Clicking the selected button
// stores nothing and returns false, while picking another stores its value and returns true.
TEST(UiRows, ChoiceRowShowsButtonsUpToMaxButtonsAndACombo) {
    KitFixture f;
    std::vector<qel::ChoiceOption> options = {{"1", "One"}, {"2", "Two"}, {"3", "Three"}, {"4", "Four"}};
    bool changed = false;
    // ORed so a true from any frame stays seen.
    f.page = [&](qel::Ui& ui) { changed = ui.ChoiceRow("Count", nullptr, "count", "2", options, 4) || changed; };
    f.Make();
    f.Frames(2);
    for (const char* label : {"One", "Two", "Three", "Four"}) EXPECT_TRUE(f.h.HasText(label)) << label;

    // Clicking the selected one stores nothing.
    f.ClickText("Two");
    EXPECT_FALSE(changed);
    // The default "2" is only shown, never written, so the key stays unset.
    EXPECT_EQ(f.store.Get("count", ""), "");
    f.ClickText("Four");
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.store.Get("count", ""), "4");

    // options is captured by reference, so the fifth option appears from the next frame.
    options.push_back({"5", "Five"});
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Four"));
    EXPECT_FALSE(f.h.HasText("One"));
    // Open the combo and pick from its list.
    changed = false;
    f.ClickText("Four");
    f.Frame(); // a new popup measures itself in its first frame
    ASSERT_TRUE(f.h.HasText("Five"));
    f.ClickText("Five");
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.store.Get("count", ""), "5");
    EXPECT_EQ(f.store.saves, 0);
}

// Toggle rows write the store's own true and false words, here "on" and "off". The button for the
// current value is drawn in textOnAccent.
TEST(UiRows, ToggleRowStoresTheStoreWords) {
    KitFixture f;
    f.store.trueWord = "on";
    f.store.falseWord = "off";
    f.page = [&](qel::Ui& ui) { ui.ToggleRow("Vsync", "Waits for the screen.", "vsync", true, "Off", "On"); };
    f.Make();
    f.Frames(2);
    EXPECT_EQ(f.h.FindText("On")->colour, Packed(f.launcher->config.theme.textOnAccent));
    f.ClickText("Off");
    EXPECT_EQ(f.store.Get("vsync", ""), "off");
    f.ClickText("On");
    EXPECT_EQ(f.store.Get("vsync", ""), "on");
    EXPECT_EQ(f.store.saves, 0);
}

// A stored 3000-byte value is shown and edited only up to 2047 bytes, so no "b" appears. Deleting
// one character then stores 2046 'a'.
TEST(UiRows, LongTextShowsAndStoresAtMost2047Bytes) {
    KitFixture f;
    f.store.Set("name", std::string(2047, 'a') + std::string(953, 'b'));
    f.page = [&](qel::Ui& ui) { ui.TextRow("Name", nullptr, "name", "Your name"); };
    f.Make();
    f.Frames(2);
    // Click into the field, go to the end and remove one character.
    const testkit::DrawnText* shown = f.h.FindText("aaaa");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(f.h.HasText("b"));
    // Clicks 20 px into the drawn text, halfway down, to activate the field.
    f.h.Click(ImVec2(shown->min.x + 20, (shown->min.y + shown->max.y) / 2));
    f.Frames(2);
    f.PressKey(ImGuiKey_End);
    f.PressKey(ImGuiKey_Backspace);
    EXPECT_EQ(f.store.Get("name", ""), std::string(2046, 'a'));
    EXPECT_EQ(f.store.saves, 0);
}

// Stored values that do not read as finite numbers make the sliders show their defaults, 0.75 and
// "7 items". Drawing them leaves the stored text as it was.
TEST(UiRows, UnreadableNumbersShowTheDefaultAndStoreNothing) {
    for (const char* stored : {"nan", "inf", "-inf", "abc"}) {
        KitFixture f;
        f.store.Set("gamma", stored);
        f.store.Set("count", stored);
        f.page = [&](qel::Ui& ui) {
            ui.SliderFloatRow("Gamma", nullptr, "gamma", "%.2f", 0.75f, 0.0f, 2.0f);
            ui.SliderIntRow("Count", nullptr, "count", 7, 0, 10, "%d items", 1);
        };
        f.Make();
        f.Frames(3);
        EXPECT_TRUE(f.h.HasText("0.75")) << stored;
        EXPECT_TRUE(f.h.HasText("7 items")) << stored;
        EXPECT_EQ(f.store.Get("gamma", ""), stored);
        EXPECT_EQ(f.store.Get("count", ""), stored);
    }
}

// Choice, toggle and show-launcher clicks each write the store but never save it. The
// show-launcher row writes "false" for its Off button and draws its own label and hint.
TEST(UiRows, NoRowSavesTheStore) {
    KitFixture f;
    std::vector<qel::ChoiceOption> options = {{"a", "Alpha"}, {"b", "Beta"}};
    f.page = [&](qel::Ui& ui) {
        ui.ChoiceRow("Letter", "A hint.", "letter", "a", options, 4);
        ui.ToggleRow("Flag", nullptr, "flag", false, "No", "Yes");
        ui.SliderIntRow("Int", nullptr, "int", 3, 0, 10, "%d", 1);
        ui.SliderFloatRow("Float", nullptr, "float", "%.1f", 0.5f, 0, 1);
        ui.TextRow("Text", nullptr, "text", "type here");
        ui.InfoRow("Info", "Just words");
        ui.ShowLauncherRow("show_launcher");
    };
    f.Make();
    f.Frames(2);
    f.ClickText("Beta");
    f.ClickText("Yes");
    f.ClickLast("Off"); // the button, not the hint that starts with "Off"
    EXPECT_EQ(f.store.Get("letter", ""), "b");
    EXPECT_EQ(f.store.Get("flag", ""), "true");
    EXPECT_EQ(f.store.Get("show_launcher", ""), "false");
    EXPECT_TRUE(f.h.HasText("Show this launcher"));
    EXPECT_TRUE(f.h.HasText("At startup"));
    EXPECT_EQ(f.store.saves, 0);
}

// Reset asks through a modal. Cancel closes it with no clear. Confirming clears the store once,
// runs onReset once and shows "Settings reset to defaults.", without saving.
TEST(UiRows, ResetClearsRunsTheHookAndDoesNotSave) {
    KitFixture f;
    f.store.Set("volume", "30");
    int resets = 0;
    f.page = [&](qel::Ui& ui) { ui.ResetSettingsRow(); };
    qel::LauncherConfig c = f.Config();
    c.onReset = [&] { resets++; };
    f.Make(std::move(c));
    f.Frames(2);
    // Opening the confirmation does not end the launcher, so the click returns 0.
    EXPECT_EQ(f.ClickText("Reset all settings"), 0);
    f.Frames(2);
    ASSERT_TRUE(f.h.HasText("Put every setting back to its default?"));
    // Cancel leaves everything.
    f.ClickText("Cancel");
    f.Frames(2);
    EXPECT_FALSE(f.h.HasText("Put every setting back to its default?"));
    EXPECT_EQ(f.store.clears, 0);

    f.ClickText("Reset all settings");
    f.Frames(2);
    // ClickLast picks the last drawn "Reset", the modal's confirm button.
    f.ClickLast("Reset");
    f.Frames(2);
    EXPECT_EQ(f.store.clears, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(f.store.Get("volume", ""), "");
    EXPECT_EQ(f.store.saves, 0);
    EXPECT_TRUE(f.h.HasText("Settings reset to defaults."));
}

// Escape with the confirm modal open closes it, returns 0 and clears nothing. Only once nothing is
// open does Escape return 2.
TEST(UiRows, EscapeClosesTheConfirmModalWithoutQuitting) {
    KitFixture f;
    f.page = [&](qel::Ui& ui) { ui.ResetSettingsRow(); };
    f.Make();
    f.Frames(2);
    f.ClickText("Reset all settings");
    f.Frames(2);
    ASSERT_TRUE(f.h.HasText("Put every setting back to its default?"));
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 0);
    EXPECT_EQ(f.Frames(3), 0);
    EXPECT_FALSE(f.h.HasText("Put every setting back to its default?"));
    EXPECT_EQ(f.store.clears, 0);
    // With nothing open, Escape quits.
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 2);
}

// Shows a "Jump" key row bound to F1. Each key the row reports is appended to keys and becomes the
// shown binding by its ImGui name. The constructor makes the launcher and draws two frames, so
// tests start from a drawn row.
struct CaptureFixture : KitFixture {
    std::string bound = "F1";
    std::vector<ImGuiKey> keys;
    CaptureFixture() {
        page = [this](qel::Ui& ui) {
            if (std::optional<ImGuiKey> k = ui.KeyRow("Jump", "The jump key.", bound.c_str())) {
                keys.push_back(*k);
                bound = ImGui::GetKeyName(*k);
            }
        };
        Make();
        Frames(2);
    }
    // Clicks the current binding, or "(none)" when it is empty, to start waiting for a key. It
    // then draws one frame so the waiting text is on screen.
    void Arm() {
        ClickText(bound == "" ? "(none)" : bound);
        Frame(); // armed in the click's frame, drawn from the next
        ASSERT_TRUE(h.HasText("Press a key...")) << "not armed";
    }
};

// The click that arms the row is not taken as the key. While waiting, the row sets ui.captureId to
// its label, draws its button in textOnAccent and turns keyboard navigation off. F5 is then bound
// and captureId cleared, and navigation is back on by the next frame.
TEST(UiKeyCapture, TheArmingClickIsNotTakenAndAKeyBinds) {
    CaptureFixture f;
    f.Arm();
    EXPECT_TRUE(f.keys.empty()); // the click that armed it is not the key
    EXPECT_EQ(f.launcher->ui.captureId, "Jump");
    EXPECT_EQ(f.h.FindText("Press a key...")->colour, Packed(f.launcher->config.theme.textOnAccent));
    // Keyboard navigation is off while it waits.
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_EQ(f.PressKey(ImGuiKey_F5), 0);
    ASSERT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.keys[0], ImGuiKey_F5);
    EXPECT_EQ(qel::ImGuiKeyToVirtualKey(f.keys[0]), 116);
    EXPECT_TRUE(f.launcher->ui.captureId.empty());
    f.Frame();
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_TRUE(f.h.HasText("F5"));
}

// Keys the capture takes do not act on the window. Escape cancels the capture and keeps F1 instead
// of quitting, and Enter is bound instead of playing.
TEST(UiKeyCapture, EnterAndEscapeTakenByTheCaptureDoNotActOnTheWindow) {
    CaptureFixture f;
    f.Arm();
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 0); // cancels, does not quit
    EXPECT_EQ(f.Frames(3), 0);
    EXPECT_TRUE(f.keys.empty());
    EXPECT_TRUE(f.h.HasText("F1"));

    f.Arm();
    EXPECT_EQ(f.PressKey(ImGuiKey_Enter), 0); // binds, does not PLAY
    EXPECT_EQ(f.Frames(3), 0);
    ASSERT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.keys[0], ImGuiKey_Enter);
}

// A left click on the waiting button cancels without binding. A right click (button 1) binds
// ImGuiKey_MouseRight, whose code is 0.
TEST(UiKeyCapture, LeftPressOnTheWaitingButtonCancelsOtherMouseButtonsBind) {
    CaptureFixture f;
    f.Arm();
    f.ClickText("Press a key...");
    EXPECT_TRUE(f.keys.empty());
    EXPECT_TRUE(f.launcher->ui.captureId.empty());
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("F1"));
    EXPECT_FALSE(f.h.HasText("Press a key..."));

    f.Arm();
    ImVec2 at = f.Centre("Press a key...");
    f.h.Click(at, 1);
    f.Frames(2);
    ASSERT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.keys[0], ImGuiKey_MouseRight);
    EXPECT_EQ(qel::ImGuiKeyToVirtualKey(f.keys[0]), 0);
}

// Selecting another page clears captureId at once, and keyboard navigation is back on after the
// next frame.
TEST(UiKeyCapture, ChangingThePageCancelsTheCapture) {
    CaptureFixture f;
    f.Arm();
    // A page is pushed first so that SelectPage(1) has a page to move to.
    f.launcher->config.pages.push_back(qel::LauncherPage{"Other", "", {}, {}});
    f.launcher->SelectPage(1);
    EXPECT_TRUE(f.launcher->ui.captureId.empty());
    f.Frame();
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
}

} // namespace
