/*
 * Exercises the launcher window through KitFixture. Each test builds a LauncherConfig from
 * f.Config(), hands it to f.Make(), then drives frames, clicks and key presses, and reads back
 * what was drawn through the harness f.h. The value returned by f.Frame and f.PressKey is the
 * launcher's outcome for that frame: across these tests 0 means it keeps running, 1 that PLAY was
 * chosen and 2 that the window quits. Free functions for autoplay, start-up and key codes are
 * checked with plain tables. Page, save and play logic is checked against the store the fixture
 * owns.
 */
#include "support/ui/launcher_window.h"
#include "tests/support/ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

using testkit::KitFixture;
using testkit::Packed;

namespace {

// Sets an environment variable for one scope.
struct ScopedEnv {
    // Keeps only the pointer, so the name string must outlive the object. The destructor unsets
    // the variable rather than restoring an earlier value.
    const char* name;
    ScopedEnv(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~ScopedEnv() { unsetenv(name); }
};

// Adds two pages to the fixture's config so page-switching tests have three. The third page's
// second text, "The last one", is drawn while that page is selected.
qel::LauncherConfig ThreePages(KitFixture& f) {
    qel::LauncherConfig c = f.Config();
    c.pages.push_back(qel::LauncherPage{"Second", "", [](qel::Ui& ui) { ui.Note("On the second page"); }, {}});
    c.pages.push_back(
        qel::LauncherPage{"Third", "The last one", [](qel::Ui& ui) { ui.Note("On the third page"); }, {}});
    return c;
}

// Pins how the variable's text becomes a frame count. Unset, empty and the three values with a
// leading zero switch autoplay off (-1). "1", a negative number and non-digits fall back to 120.
// Other positive counts are taken as given, and a count too large for int saturates at INT_MAX.
TEST(LauncherTables, AutoplayValues) {
    const struct {
        const char* value;
        int frames;
    } cases[] = {{nullptr, -1},
                 {"", -1},
                 {"0", -1},
                 {"0x10", -1},
                 {"007", -1},
                 {"1", 120},
                 {"-5", 120},
                 {"abc", 120},
                 {"30", 30},
                 {"2", 2},
                 {"99999999999", INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(qel::AutoplayFrames(c.value), c.frames) << (c.value ? c.value : "(unset)");
}

// The start page is clamped into 0..pages-1: 7 of 3 becomes 2 and -1 becomes 0. With no pages at
// all the result is 0 rather than -1.
TEST(LauncherTables, InitialPageIsClamped) {
    const struct { int initial, pages, want; } cases[] = {{7, 3, 2}, {-1, 3, 0}, {1, 3, 1}, {5, 0, 0}};
    for (const auto& c : cases) {
        // A fresh fixture for each case, since Make builds one launcher from one config.
        KitFixture f;
        qel::LauncherConfig config = f.Config();
        // resize keeps existing pages up to the count and fills the rest with default-constructed
        // pages that have no draw function, so the zero-page case draws with no page at all.
        config.pages.resize((size_t)c.pages);
        config.initialPage = c.initial;
        f.Make(std::move(config));
        EXPECT_EQ(f.launcher->currentPage, c.want) << c.initial << " of " << c.pages;
        f.Frames(2); // draws without failing, pages or not
    }
}

// With autoplay set to 30, frames 1 to 29 return 0 and frame 30 returns 1, and promptBeforePlay is
// never called. The final check shows autoplay fires once rather than every 30 frames.
TEST(LauncherWindow, AutoplayPlaysAtTheNthFrameWithoutThePrompt) {
    ScopedEnv env("QEL_LAUNCHER_AUTOPLAY", "30");
    KitFixture f;
    int asked = 0;
    qel::LauncherConfig c = f.Config();
    // Counts calls so the test can prove the prompt was skipped.
    c.promptBeforePlay = [&]() -> std::optional<qel::Prompt> {
        asked++;
        return qel::Prompt{"Really?", {}, "", {{"Go", true, true, {}}}};
    };
    f.Make(std::move(c));
    for (int frame = 1; frame < 30; frame++) ASSERT_EQ(f.Frame(), 0) << frame;
    EXPECT_EQ(f.Frame(), 1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.Frames(40), 0); // once
}

// After three frames the global ImGui style must match a copy taken before them: the colour array
// byte for byte, plus a set of spacing and size fields. Whatever the launcher changes while
// drawing must be undone, so the host's custom window background survives.
TEST(LauncherWindow, StyleIsRestoredAfterEachFrame) {
    KitFixture f;
    f.page = [](qel::Ui& ui) { ui.ToggleRow("Flag", nullptr, "flag", true, "Off", "On"); };
    f.Make();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.1f, 0.2f, 0.3f, 1);
    // A copy, not a reference, so it keeps the values from before the frames.
    const ImGuiStyle before = style;
    f.Frames(3);
    EXPECT_EQ(std::memcmp(style.Colors, before.Colors, sizeof(style.Colors)), 0);
    EXPECT_EQ(style.WindowPadding.x, before.WindowPadding.x);
    EXPECT_EQ(style.FramePadding.y, before.FramePadding.y);
    EXPECT_EQ(style.ItemSpacing.x, before.ItemSpacing.x);
    EXPECT_EQ(style.FrameRounding, before.FrameRounding);
    EXPECT_EQ(style.CellPadding.y, before.CellPadding.y);
    EXPECT_EQ(style.SelectableTextAlign.y, before.SelectableTextAlign.y);
    EXPECT_EQ(style.ScrollbarSize, before.ScrollbarSize);
}

// At a 1000×400 display the sidebar and page panels, found by their childBg fill, start 22 px from
// the left and end 22 px from the right (1000 - 22 = 978). Their top is near 133.2 and their
// height near 188.8, so they stop near y = 322.
TEST(LauncherWindow, LayoutAt400PixelsHigh) {
    KitFixture f;
    f.h.SetDisplaySize(ImVec2(1000, 400));
    f.Make();
    f.Frames(2);
    // Sidebar and page are children in childBg from (22, 133.2), 188.8 high
    // (the shape leaves out the anti-aliased edge).
    bool found = false;
    for (const testkit::DrawnShape& s : f.h.Shapes(Packed(f.launcher->config.theme.childBg))) {
        // Only childBg shapes starting at the left margin are checked, and at least one must be
        // found.
        if (std::abs(s.min.x - 22.0f) > 1.0f) continue;
        found = true;
        EXPECT_NEAR(s.min.y, 133.2f, 1.0f);
        EXPECT_NEAR(s.max.y - s.min.y, 188.8f, 2.0f);
        EXPECT_NEAR(s.max.x, 1000.0f - 22.0f, 1.0f);
    }
    EXPECT_TRUE(found);
}

// L1 on the first page wraps back to the last (0 → 2), and R1 on the last wraps to the first (2 →
// 0). Start returns 1 (play) and the right face button returns 2 (quit).
TEST(LauncherWindow, ShouldersWrapThroughThePages) {
    KitFixture f;
    f.Make(ThreePages(f));
    f.Frames(2);
    // Switching pages does not end the launcher, hence 0.
    EXPECT_EQ(f.PressKey(ImGuiKey_GamepadL1), 0);
    EXPECT_EQ(f.launcher->currentPage, 2);
    EXPECT_TRUE(f.h.HasText("On the third page"));
    EXPECT_TRUE(f.h.HasText("The last one"));
    // The selected sidebar item is drawn in textOnAccent on accent.
    EXPECT_EQ(f.h.FindText("Third")->colour, Packed(f.launcher->config.theme.textOnAccent));
    f.PressKey(ImGuiKey_GamepadR1);
    EXPECT_EQ(f.launcher->currentPage, 0);
    f.PressKey(ImGuiKey_GamepadR1);
    EXPECT_EQ(f.launcher->currentPage, 1);
    EXPECT_EQ(f.PressKey(ImGuiKey_GamepadStart), 1);
    EXPECT_EQ(f.PressKey(ImGuiKey_GamepadFaceRight), 2);
}

// Page 1's badge callback adds a dot drawn in warningText while that page is not selected. Once
// the page is selected the dot takes textOnAccent, and with the callback returning false no dot is
// drawn at all.
TEST(LauncherWindow, SidebarClickAndBadge) {
    KitFixture f;
    bool badge = true;
    qel::LauncherConfig c = ThreePages(f);
    // Captured by reference, so flipping badge later changes what the next frame draws.
    c.pages[1].badge = [&] { return badge; };
    f.Make(std::move(c));
    f.Frames(2);
    const qel::Theme& t = f.launcher->config.theme;
    EXPECT_FALSE(f.h.Shapes(Packed(t.warningText)).empty());
    f.ClickText("Second");
    EXPECT_EQ(f.launcher->currentPage, 1);
    f.Frame();
    // Selected: the dot takes textOnAccent.
    EXPECT_TRUE(f.h.Shapes(Packed(t.warningText)).empty());
    badge = false;
    f.launcher->SelectPage(0);
    f.Frame();
    EXPECT_TRUE(f.h.Shapes(Packed(t.warningText)).empty());
    f.launcher->SelectPage(9); // out of range: nothing
    EXPECT_EQ(f.launcher->currentPage, 0);
    // FindPage matches the title exactly, so the lower-case "third" gives -1.
    EXPECT_EQ(f.launcher->FindPage("Third"), 2);
    EXPECT_EQ(f.launcher->FindPage("third"), -1);
}

// While a text field is being edited, Enter and keypad Enter only finish the edit and return 0.
// Enter returns 1 only after focus has left the field.
TEST(LauncherWindow, EnterPlaysUnlessTextIsBeingEdited) {
    KitFixture f;
    f.page = [](qel::Ui& ui) { ui.TextRow("Name", nullptr, "name", "Your name"); };
    f.Make();
    f.Frames(2);
    f.ClickText("Your name");
    // The queued characters go into the field the click just activated.
    ImGui::GetIO().AddInputCharactersUTF8("Ann");
    EXPECT_EQ(f.Frames(2), 0);
    EXPECT_EQ(f.PressKey(ImGuiKey_Enter), 0); // ends the edit only
    EXPECT_EQ(f.store.Get("name", ""), "Ann");
    // Clicking the field, now showing "Ann", starts editing again for the keypad Enter case.
    f.ClickText("Ann");
    EXPECT_EQ(f.PressKey(ImGuiKey_KeypadEnter), 0);
    // Out of the field (click on empty space), Enter plays.
    f.h.Click(ImVec2(600, 60));
    f.Frames(3);
    EXPECT_EQ(f.PressKey(ImGuiKey_Enter), 1);
}

// canPlay decides the PLAY button. While it refuses, the button is muted and a click returns 0,
// jumps to the page the check names (2) and shows the check's message in place of idleStatus. Once
// it allows play, the button turns textOnAccent and a click returns 1.
TEST(LauncherWindow, RefusedPlayShowsTheMessageAndPage) {
    KitFixture f;
    bool ready = false;
    qel::LauncherConfig c = ThreePages(f);
    c.canPlay = [&] { return ready ? qel::PlayCheck{true, "", -1} : qel::PlayCheck{false, "Choose a disc first.", 2}; };
    c.idleStatus = "Ready when you are.";
    f.Make(std::move(c));
    f.Frames(2);
    const qel::Theme& t = f.launcher->config.theme;
    // Refused: PLAY in frameBg with muted text.
    EXPECT_EQ(f.h.FindText("PLAY")->colour, Packed(t.mutedText));
    EXPECT_TRUE(f.h.HasText("Ready when you are."));
    EXPECT_EQ(f.ClickText("PLAY"), 0);
    EXPECT_EQ(f.launcher->currentPage, 2);
    f.Frame();
    EXPECT_TRUE(f.h.HasText("Choose a disc first."));
    EXPECT_FALSE(f.h.HasText("Ready when you are."));
    // The message goes after 5 s.
    for (int i = 0; i < 6; i++) f.h.Frame([&] { f.launcher->Frame(); }, 1.0f);
    EXPECT_FALSE(f.h.HasText("Choose a disc first."));
    EXPECT_TRUE(f.h.HasText("Ready when you are."));

    ready = true;
    f.Frame();
    EXPECT_EQ(f.h.FindText("PLAY")->colour, Packed(t.textOnAccent));
    EXPECT_EQ(f.ClickText("PLAY"), 1);
}

// watchedKeys are snapshotted when the launcher is made, and HasUnsavedChanges compares the store
// against that snapshot. Only a save where both the store and afterSave succeed retakes the
// snapshot.
TEST(LauncherWindow, SavingRetakesTheUnsavedSnapshot) {
    KitFixture f;
    f.store.Set("volume", "5");
    int afterSaves = 0;
    bool afterSaveResult = true;
    qel::LauncherConfig c = f.Config();
    c.watchedKeys = {"volume", "name"};
    c.afterSave = [&] {
        afterSaves++;
        return afterSaveResult;
    };
    f.Make(std::move(c));
    f.Frames(2);
    EXPECT_FALSE(f.launcher->HasUnsavedChanges());
    f.store.Set("name", "Ann");
    EXPECT_TRUE(f.launcher->HasUnsavedChanges());

    // A failed save keeps the snapshot, and the hook still runs.
    f.store.saveResult = false;
    // Ctrl is held as both the modifier and the left key so the next frame sees the Ctrl+S chord.
    // Both are released afterwards so later frames do not see Ctrl held.
    f.h.KeyDown(ImGuiMod_Ctrl);
    f.h.KeyDown(ImGuiKey_LeftCtrl);
    f.h.Press(ImGuiKey_S);
    f.Frame();
    f.h.KeyUp(ImGuiMod_Ctrl);
    f.h.KeyUp(ImGuiKey_LeftCtrl);
    f.Frames(2);
    // A failed store save still calls afterSave once and shows the failure text.
    EXPECT_EQ(f.store.saves, 1);
    EXPECT_EQ(afterSaves, 1);
    EXPECT_TRUE(f.h.HasText("Could not save the settings."));
    EXPECT_TRUE(f.launcher->HasUnsavedChanges());

    f.store.saveResult = true;
    afterSaveResult = false; // the hook's failure counts too
    // This is the second store save: the store succeeds, but the hook's false keeps the old
    // snapshot.
    EXPECT_FALSE(f.launcher->SaveSettings());
    EXPECT_TRUE(f.launcher->HasUnsavedChanges());
    afterSaveResult = true;
    f.ClickText("Save");
    // Three store saves in all: Ctrl+S, SaveSettings and the Save button.
    EXPECT_EQ(f.store.saves, 3);
    f.Frame();
    EXPECT_TRUE(f.h.HasText("Settings saved."));
    EXPECT_FALSE(f.launcher->HasUnsavedChanges());
}

// With no store, SaveSettings returns false and there is nothing to compare, so HasUnsavedChanges
// is false even with a watched key.
TEST(LauncherWindow, WithoutAStoreSavingFails) {
    KitFixture f;
    qel::LauncherConfig c = f.Config();
    c.store = nullptr;
    c.watchedKeys = {"volume"};
    f.Make(std::move(c));
    EXPECT_FALSE(f.launcher->SaveSettings());
    EXPECT_FALSE(f.launcher->HasUnsavedChanges());
}

// With saveOnPlay set and a store whose save fails, Enter still plays (1). The failure appears
// only as one stderr line, never as on-screen text, and the changes stay unsaved. Once the store
// can save, Enter plays again with nothing on stderr and the snapshot is retaken.
TEST(LauncherWindow, FailedSaveOnPlayOnlyWritesALineAndStillPlays) {
    KitFixture f;
    f.store.saveResult = false;
    qel::LauncherConfig c = f.Config();
    c.saveOnPlay = true;
    c.watchedKeys = {"volume"};
    f.Make(std::move(c));
    // Set after Make, so the watched key differs from the snapshot and play has something to save.
    f.store.Set("volume", "9");
    f.Frames(2);
    testing::internal::CaptureStderr();
    int result = f.PressKey(ImGuiKey_Enter);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "[qel-launcher] could not save the settings\n");
    EXPECT_EQ(f.store.saves, 1);
    f.Frame();
    EXPECT_FALSE(f.h.HasText("Could not save the settings."));
    EXPECT_TRUE(f.launcher->HasUnsavedChanges());

    f.store.saveResult = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.PressKey(ImGuiKey_Enter), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(f.launcher->HasUnsavedChanges());
}

// Escape and the right face button first close an open combo popup and return 0. Only Escape with
// nothing open quits (2).
TEST(LauncherWindow, EscapeQuitsButNotWhileAComboIsOpen) {
    KitFixture f;
    std::vector<qel::ChoiceOption> options = {{"1", "One"}, {"2", "Two"}, {"3", "Three"}};
    f.page = [&](qel::Ui& ui) { ui.ComboRow("Count", nullptr, "count", "1", options); };
    f.Make();
    f.Frames(2);
    // The combo's preview shows the current label "One", and clicking it opens the popup with all
    // three options.
    f.ClickText("One");
    f.Frame(); // a new popup measures itself in its first frame
    ASSERT_TRUE(f.h.HasText("Three"));
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 0);
    EXPECT_EQ(f.Frames(2), 0);
    EXPECT_FALSE(f.h.HasText("Three"));
    f.ClickText("One");
    f.Frame(); // a new popup measures itself in its first frame
    ASSERT_TRUE(f.h.HasText("Three"));
    EXPECT_EQ(f.PressKey(ImGuiKey_GamepadFaceRight), 0);
    EXPECT_EQ(f.Frames(2), 0);
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 2);
}

// ShouldShowLauncher shows the launcher when the key is missing or "true". A stored "false" hides
// it only when allowSkip is true and force is false.
TEST(LauncherWindow, StartUpDecision) {
    const struct {
        const char* stored;
        bool allowSkip, force, want;
    } cases[] = {
        {nullptr, true, false, true},  {"false", true, false, false}, {"true", true, false, true},
        {"false", false, false, true}, {"false", true, true, true},
    };
    for (const auto& c : cases) {
        qel::MemorySettings store;
        // The missing case leaves the key unset rather than storing an empty value.
        if (c.stored) store.Set("show_launcher", c.stored);
        EXPECT_EQ(qel::ShouldShowLauncher(store, "show_launcher", c.allowSkip, c.force), c.want)
            << (c.stored ? c.stored : "(missing)") << " " << c.allowSkip << " " << c.force;
    }
}

// Each listed ImGui key maps to the given integer code. Keys with no code, among them the lock
// keys, keypad equals, app keys, gamepad and mouse keys and ImGuiKey_None, map to 0.
TEST(LauncherWindow, VirtualKeyCodes) {
    const struct {
        ImGuiKey key;
        int code;
    } cases[] = {
        {ImGuiKey_Tab, 9},
        {ImGuiKey_Enter, 13},
        {ImGuiKey_KeypadEnter, 13},
        {ImGuiKey_Escape, 27},
        {ImGuiKey_Space, 32},
        {ImGuiKey_PageUp, 33},
        {ImGuiKey_Home, 36},
        {ImGuiKey_LeftArrow, 37},
        {ImGuiKey_DownArrow, 40},
        {ImGuiKey_Insert, 45},
        {ImGuiKey_Delete, 46},
        {ImGuiKey_0, 48},
        {ImGuiKey_9, 57},
        {ImGuiKey_A, 65},
        {ImGuiKey_Z, 90},
        {ImGuiKey_LeftSuper, 91},
        {ImGuiKey_Menu, 93},
        {ImGuiKey_Keypad0, 96},
        {ImGuiKey_Keypad9, 105},
        {ImGuiKey_KeypadMultiply, 106},
        {ImGuiKey_KeypadAdd, 107},
        {ImGuiKey_KeypadSubtract, 109},
        {ImGuiKey_KeypadDivide, 111},
        {ImGuiKey_F1, 112},
        {ImGuiKey_F5, 116},
        {ImGuiKey_F24, 135},
        {ImGuiKey_LeftShift, 160},
        {ImGuiKey_RightAlt, 165},
        {ImGuiKey_CapsLock, 20},
        {ImGuiKey_Semicolon, 186},
        {ImGuiKey_GraveAccent, 192},
        {ImGuiKey_LeftBracket, 219},
        {ImGuiKey_Apostrophe, 222},
        {ImGuiKey_Backspace, 8},
        {ImGuiKey_ScrollLock, 0},
        {ImGuiKey_NumLock, 0},
        {ImGuiKey_PrintScreen, 0},
        {ImGuiKey_Pause, 0},
        {ImGuiKey_KeypadEqual, 0},
        {ImGuiKey_AppBack, 0},
        {ImGuiKey_AppForward, 0},
        {ImGuiKey_GamepadStart, 0},
        {ImGuiKey_MouseLeft, 0},
        {ImGuiKey_None, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::ImGuiKeyToVirtualKey(c.key), c.code) << (int)c.key;
}

} // namespace
