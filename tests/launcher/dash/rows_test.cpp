/*
 * Tests dash::Rows, the list that a page rebuilds every frame from row calls. It covers the pure
 * helpers for selection, scrolling, sliders and choices, keyboard, mouse and wheel input, each row
 * kind, saves to a settings store, and failed saves. ListPage keeps one ListState across frames
 * and builds a fresh Rows over kMin..kMax each frame from its rows callback. It copies out what
 * that Rows reported while it still exists. Tap runs the frame that sees a key and then the frame
 * of its release, so each step starts from no held keys.
 */
#include "launcher/dash/rows.h"

#include "launcher/app/toml_settings.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "support/text_file_settings.h"
#include "tests/harness/ui_harness.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace dash = mirvel::dash;
using mirvel::UiSound;

namespace {

// A store in memory that counts saves and can be told to fail them.
class CountingStore : public qel::MemorySettings {
public:
    // Counts every call to Save, including the ones made to fail.
    int saves = 0;
    bool failSaves = false;
    bool Save() override {
        saves++;
        return !failSaves;
    }
};

const ImVec2 kMin(100, 100);
const ImVec2 kMax(700, 500);

// One list over kMin..kMax, built by `rows` every frame.
struct ListPage {
    dash::ListState list;
    qel::SettingsStore* store = nullptr;
    bool focused = true;
    std::function<void(dash::Rows&)> rows;
    // What the last frame's list reported.
    bool leftUnused = false, hoverSelected = false;
    std::string helpLabel, helpText;

    // The returned frame captures this, so the ListPage must outlive every frame that runs it. The
    // inner block keeps the Rows alive only while its reports are copied out.
    std::function<void()> Page() {
        return [this] {
            {
                dash::Rows r(&list, focused, store, kMin, kMax);
                rows(r);
                leftUnused = r.leftUnused;
                hoverSelected = r.hoverSelected;
                helpLabel = r.helpLabel;
                helpText = r.helpText;
            }
        };
    }
};

// Presses a key and runs the frame that sees it, then the frame of its release.
void Tap(testkit::ImGuiHarness& h, ListPage& p, ImGuiKey key) {
    h.Press(key);
    h.DashFrame(p.Page());
    h.DashFrame(p.Page());
}

// ---- Pure parts ---------------------------------------------------------------

TEST(DashRowsMaths, SelectionAndScrolling) {
    // ClampSelection(selected, count) keeps the selection within 0..count−1. It gives 0 for an
    // empty list, so 2 with none gives 0 and 5 of 3 gives 2.
    const int clamp[][3] = {{5, 3, 2}, {-1, 3, 0}, {0, 0, 0}, {2, 0, 0}, {1, 3, 1}};
    for (const auto& c : clamp) EXPECT_EQ(dash::ClampSelection(c[0], c[1]), c[2]) << c[0] << "/" << c[1];

    const struct {
        float scroll, top, bottom, view, expected;
    } keep[] = {
        {0, 0, 60, 400, 0},        // in view
        {100, 60, 120, 400, 52},   // above: top - 8
        {0, 420, 480, 400, 88},    // below: bottom - view + 8
        {200, 250, 310, 400, 200}, // in view after scrolling
        {0, 360, 400, 400, 0},     // exactly at the bottom edge
    };
    // KeepInView leaves scroll alone while the row is visible. Otherwise it aligns with an 8-unit
    // margin times the scale: a row at 60 above gives 52, and one ending at 480 in a 400 view
    // gives 480 − 400 + 8 = 88.
    for (const auto& c : keep)
        EXPECT_FLOAT_EQ(dash::KeepInView(c.scroll, c.top, c.bottom, c.view, 1.0f), c.expected) << c.top;
    // With the scale at 2 the margin is 16, so a row at 60 scrolls to 44.
    EXPECT_FLOAT_EQ(dash::KeepInView(100, 60, 120, 400, 2.0f), 44.0f); // the margin scales

    const float scroll[][4] = {{-20, 1000, 400, 0}, {900, 1000, 400, 600}, {300, 1000, 400, 300}, {50, 300, 400, 0}};
    // ClampScroll holds scroll within 0..content−view. So 900 in 1000 over 400 gives 600, and
    // content shorter than the view always gives 0.
    for (const auto& c : scroll) EXPECT_FLOAT_EQ(dash::ClampScroll(c[0], c[1], c[2]), c[3]);

    float offset, height;
    dash::ScrollThumb(400, 1600, 0, &offset, &height);
    // The thumb is view²/content high, 400·400/1600 = 100. At the end of the scroll range it
    // reaches the bottom of the track: 400 − 100 = 300.
    EXPECT_FLOAT_EQ(height, 100);
    EXPECT_FLOAT_EQ(offset, 0);
    dash::ScrollThumb(400, 1600, 1200, &offset, &height);
    EXPECT_FLOAT_EQ(offset, 300);
}

TEST(DashRowsMaths, SliderSnappingAndDecimals) {
    const struct {
        float min, max, step, fraction, value;
    } cases[] = {
        {0, 1, 0.05f, 0.33f, 0.35f}, {0, 10, 0.5f, 0.52f, 5.0f}, {0, 10, 0.5f, 0.0f, 0.0f},
        {0, 10, 0.5f, 1.0f, 10.0f},  {0, 1, 0.4f, 1.0f, 1.0f}, // 1.2 would overshoot the end
        {50, 150, 10, 0.26f, 80},    {-1, 1, 0.25f, 0.5f, 0.0f},
    };
    // The value is min plus the fraction of the range rounded to whole steps, then held within
    // min..max. For example, 0.33 of 1 is 6.6 steps of 0.05, rounded to 7, giving 0.35. And 0.26
    // of 100 is 2.6 steps of 10, giving 50 + 30 = 80.
    for (const auto& c : cases)
        EXPECT_NEAR(dash::SnapSliderValue(c.min, c.max, c.step, c.fraction), c.value, 1e-5f) << c.fraction;
    const float decimals[][2] = {{0.05f, 2}, {0.01f, 2}, {0.1f, 1}, {0.5f, 1}, {5.0f, 1}};
    // In these cases steps below 0.1 show two decimals and steps of 0.1 or more show one.
    for (const auto& c : decimals) EXPECT_EQ(dash::SliderDecimals(c[0]), (int)c[1]) << c[0];
}

TEST(DashRowsMaths, ChoiceTransitions) {
    const struct {
        int index;
        bool accept, right, left, x;
        int def, expected;
    } cases[] = {
        {0, true, false, false, false, -1, 1},  {2, true, false, false, false, -1, 0},  // Accept wraps
        {2, false, true, false, false, -1, 2},  {1, false, true, false, false, -1, 2},  // Right stops
        {0, false, false, true, false, -1, 0},  {2, false, false, true, false, -1, 1},  // Left stops
        {2, false, false, false, true, 0, 0},   {2, false, false, false, true, -1, 2},  // X: default if any
        {1, true, true, false, true, 0, 0},                                             // X wins
        {-1, false, true, false, false, -1, 0}, {-1, true, false, false, false, -1, 0}, // from "Custom"
        {7, false, true, false, false, -1, 2},  {1, false, false, false, false, 0, 1},
    };
    // Accept wraps from the last option to the first, while Right and Left stop at the ends. X
    // jumps to the default when there is one (def ≥ 0) and wins over the other inputs. From
    // "Custom" (−1), Right or Accept goes to option 0. An index out of range with Right ends on
    // the last option.
    for (const auto& c : cases)
        EXPECT_EQ(dash::ChoiceStep(c.index, 3, c.accept, c.right, c.left, c.x, c.def), c.expected)
            << c.index << c.accept << c.right << c.left << c.x;
    // ChoiceClick with true steps back and stops at the first option. With false it steps forward
    // and wraps from the last option to the first.
    EXPECT_EQ(dash::ChoiceClick(1, 3, true), 0);
    EXPECT_EQ(dash::ChoiceClick(0, 3, true), 0);
    EXPECT_EQ(dash::ChoiceClick(2, 3, false), 0);
    EXPECT_EQ(dash::ChoiceClick(0, 3, false), 1);
}

// ---- Input and selection ----------------------------------------------------------

TEST(DashRows, FocusedListTakesItsPressesFromThePage) {
    testkit::ImGuiHarness h;
    ListPage p;
    bool toggle = false;
    p.rows = [&](dash::Rows& r) {
        r.Toggle("A", "", &toggle, false);
        r.Link("B", "", "");
    };
    const struct {
        ImGuiKey key;
        int action;
        bool taken;
    } cases[] = {
        {ImGuiKey_UpArrow, dash::Up, true},
        {ImGuiKey_DownArrow, dash::Down, true},
        {ImGuiKey_LeftArrow, dash::Left, true},
        {ImGuiKey_RightArrow, dash::Right, true},
        {ImGuiKey_Enter, dash::Accept, true},
        {ImGuiKey_Delete, dash::X, true},
        {ImGuiKey_Escape, dash::Back, false},
        {ImGuiKey_Tab, dash::Y, false},
        {ImGuiKey_Q, dash::Prev, false},
        {ImGuiKey_E, dash::Next, false},
        {ImGuiKey_GamepadStart, dash::Menu, false},
    };
    // The page runs before Pressed in the same frame. A focused list takes Up, Down, Left, Right,
    // Accept and X first, so the page no longer sees them. Back, Y, Prev, Next and Menu pass
    // through either way, and an unfocused list takes nothing.
    for (bool focused : {true, false}) {
        p.focused = focused;
        for (const auto& c : cases) {
            bool seen = false;
            h.Press(c.key);
            h.DashFrame([&] {
                p.Page()();
                seen = dash::Pressed(c.action);
            });
            h.DashFrame(p.Page());
            EXPECT_EQ(seen, !(focused && c.taken)) << ImGui::GetKeyName(c.key) << " focused " << focused;
        }
    }
}

TEST(DashRows, UpAndDownSkipPlainRowsAndDoNotWrap) {
    testkit::ImGuiHarness h;
    ListPage p;
    p.rows = [](dash::Rows& r) {
        r.Header("Section");
        r.Link("First", "one", "");
        r.Info("Version", "1.0.8");
        r.Paragraph("Some words.", false);
        r.Link("Second", "two", "");
        r.Progress("Copying", 0.5f);
        r.Link("Third", "three", "");
    };
    h.DashFrame(p.Page());
    // Headers, info, paragraphs and progress bars are drawn but cannot be selected, so only the
    // three links count, and selection starts on the first.
    EXPECT_EQ(p.list.count, 3);
    EXPECT_EQ(p.helpLabel, "First");
    // Up at the first link and Down at the last both leave the selection where it is.
    Tap(h, p, ImGuiKey_UpArrow);
    EXPECT_EQ(p.list.selected, 0);
    Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_EQ(p.helpLabel, "Second");
    EXPECT_EQ(p.helpText, "two");
    Tap(h, p, ImGuiKey_DownArrow);
    Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_EQ(p.list.selected, 2);
    EXPECT_EQ(p.helpLabel, "Third");
}

TEST(DashRows, SelectionFollowsAShrinkingList) {
    testkit::ImGuiHarness h;
    ListPage p;
    int rows = 5;
    p.rows = [&](dash::Rows& r) {
        for (int i = 0; i < rows; i++) r.Link("Row " + std::to_string(i), "", "");
    };
    h.DashFrame(p.Page());
    p.list.selected = 4;
    h.DashFrame(p.Page());
    rows = 2;
    // The first frame with two rows still sees the count of five and the selection 4. The next
    // frame clamps it to the last row, 1.
    h.DashFrame(p.Page()); // laid out with last frame's count
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.selected, 1);
    EXPECT_EQ(p.helpLabel, "Row 1");
}

TEST(DashRows, HighlightGlidesToTheSelectedRow) {
    testkit::ImGuiHarness h;
    ListPage p;
    p.rows = [](dash::Rows& r) {
        for (int i = 0; i < 4; i++) r.Link("Row", "", "");
    };
    h.DashFrame(p.Page(), 0.01f);
    EXPECT_EQ(p.list.highlightY, 0.0f);
    std::vector<testkit::DrawnShape> fill = h.Shapes(IM_COL32(255, 255, 255, 35));
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_NEAR(fill[0].min.y, 100.0f, 1.0f);
    EXPECT_NEAR(fill[0].max.y, 160.0f, 1.0f);
    h.Press(ImGuiKey_DownArrow);
    h.DashFrame(p.Page(), 0.01f);
    // Each frame the highlight moves 22% of the remaining distance, so one frame toward the row at
    // 60 gives 13.2.
    EXPECT_NEAR(p.list.highlightY, 60.0f * 0.22f, 0.01f);
    h.DashFrames(100, p.Page(), 0.01f);
    EXPECT_EQ(p.list.highlightY, 60.0f); // snapped once close

    // An unfocused list draws no highlight unless the mouse picks a row.
    p.focused = false;
    h.DashFrame(p.Page());
    // While unfocused and not hovered the selection fill is not drawn.
    EXPECT_TRUE(h.Shapes(IM_COL32(255, 255, 255, 35)).empty());
}

TEST(DashRows, MouseSelectsWithMoveSoundAndClicksWithAccept) {
    testkit::ImGuiHarness h;
    ListPage p;
    p.focused = false;
    int activated = -1;
    p.rows = [&](dash::Rows& r) {
        for (int i = 0; i < 4; i++)
            if (r.Link("Row", "", "")) activated = i;
    };
    // The pointer starts outside the list so the first frame selects nothing. The sounds taken
    // after it clear anything earlier.
    h.MouseMove(ImVec2(5, 5));
    h.DashFrame(p.Page());
    testkit::TakeUiSounds();
    // y = 100 + 2·60 + 30 is the middle of row 2. Moving onto it selects the row with the Move
    // sound, and hoverSelected is true only on the frame the selection changed.
    h.MouseMove(ImVec2(300, 100 + 60 * 2 + 30)); // over row 2
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.selected, 2);
    EXPECT_TRUE(p.hoverSelected);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 35)).size(), 1u);
    h.MouseMove(ImVec2(301, 100 + 60 * 2 + 31)); // already selected: silent
    h.DashFrame(p.Page());
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    EXPECT_FALSE(p.hoverSelected);

    // A click on row 3 both selects it (Move) and activates it (Accept), and Link returns true for
    // that row.
    h.Click(ImVec2(300, 100 + 60 * 3 + 30));
    h.DashFrame(p.Page());
    EXPECT_EQ(activated, 3);
    EXPECT_EQ(p.list.selected, 3);
    EXPECT_EQ(testkit::TakeUiSoundIds(), (std::vector<int>{UiSound::Move, UiSound::Accept}));

    // Rows scrolled out of the rectangle cannot be hovered; nothing while a dialog is open.
    activated = -1;
    // y = 90 lies above the list rectangle, so over two frames the click activates nothing.
    h.Click(ImVec2(300, 90));
    h.DashFrames(2, p.Page());
    EXPECT_EQ(activated, -1);
    // With the dialog open, hovering row 0 leaves the selection on 3.
    dash::Confirm("T", "B", "OK", nullptr);
    h.DashFrame(p.Page());
    h.MouseMove(ImVec2(300, 130));
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.selected, 3);
}

TEST(DashRows, WheelScrollsAndSelectionStaysInView) {
    testkit::ImGuiHarness h;
    ListPage p;
    p.rows = [](dash::Rows& r) {
        for (int i = 0; i < 20; i++) r.Link("Row " + std::to_string(i), "", "");
    };
    h.MouseMove(ImVec2(300, 300));
    h.DashFrame(p.Page());
    // 20 rows of 60 make 1200. The thumb is 400·400/1200 ≈ 133 high, measured from the track's top
    // at 100.
    EXPECT_EQ(p.list.contentHeight, 1200.0f);
    ASSERT_EQ(h.Shapes(IM_COL32(255, 255, 255, 89)).size(), 1u); // the thumb
    EXPECT_NEAR(h.Shapes(IM_COL32(255, 255, 255, 89))[0].max.y - 100, 400.0f * 400.0f / 1200.0f, 1.0f);
    h.Wheel(-1.0f);
    h.DashFrame(p.Page());
    // One wheel notch down scrolls 90 units. Twenty notches would pass the end and are held at
    // 1200 − 400 = 800, and thirty up are held at 0.
    EXPECT_EQ(p.list.scroll, 90.0f);
    h.Wheel(-20.0f);
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.scroll, 800.0f); // clamped at the end
    h.Wheel(30.0f);
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.scroll, 0.0f);

    // Down past the view's bottom scrolls the selection into view.
    for (int i = 0; i < 7; i++) Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_EQ(p.list.selected, 7);
    // Row 7 ends at 480, so keeping it in view scrolls to 480 − 400 + 8 = 88.
    EXPECT_EQ(p.list.scroll, 7 * 60 + 60 - 400 + 8.0f);
    for (int i = 0; i < 7; i++) Tap(h, p, ImGuiKey_UpArrow);
    EXPECT_EQ(p.list.scroll, 0.0f); // clamped from -8

    // Outside the rectangle the wheel does nothing.
    h.MouseMove(ImVec2(900, 300));
    // With the pointer at x = 900, outside the list, the wheel leaves scroll at 0.
    h.DashFrame(p.Page());
    h.Wheel(-1.0f);
    h.DashFrame(p.Page());
    EXPECT_EQ(p.list.scroll, 0.0f);
}

TEST(DashRows, ShortListHasNoScrollbar) {
    testkit::ImGuiHarness h;
    ListPage p;
    p.rows = [](dash::Rows& r) {
        r.Link("One", "", "");
        r.Link("Two", "", "");
    };
    h.DashFrame(p.Page());
    // Two rows make 120, less than the 400-high view, so no scroll thumb is drawn.
    EXPECT_EQ(p.list.contentHeight, 120.0f);
    EXPECT_TRUE(h.Shapes(IM_COL32(255, 255, 255, 89)).empty());
}

// ---- Row kinds against a store -------------------------------------------------------

TEST(DashRows, SettingToggleSavesEachChangeOnce) {
    testkit::ImGuiHarness h;
    CountingStore store;
    ListPage p;
    p.store = &store;
    bool changed = false;
    // SettingToggle reads and writes the key "vsync" in the store, with false as its default.
    p.rows = [&](dash::Rows& r) { changed |= r.SettingToggle("Vsync", "Waits for the screen.", "vsync", false); };
    h.DashFrame(p.Page());
    const struct {
        ImGuiKey key;
        const char* stored;
        int saves;
        bool leftUnused;
    } steps[] = {
        {ImGuiKey_Enter, "true", 1, false},      {ImGuiKey_Enter, "false", 2, false},
        {ImGuiKey_RightArrow, "true", 3, false}, {ImGuiKey_RightArrow, "true", 3, false}, // already on
        {ImGuiKey_LeftArrow, "true", 3, true},                                            // left to the page
        {ImGuiKey_Delete, "false", 4, false},    {ImGuiKey_Delete, "false", 4, false},    // X: back to default
    };
    // Enter flips the value and saves every time. Right turns it on and saves only if it was off.
    // Left on a switch that is already on neither changes nor saves, and instead reports
    // leftUnused so the page can use it. X restores the default and saves only when the value
    // differs.
    for (const auto& s : steps) {
        changed = false;
        h.Press(s.key);
        h.DashFrame(p.Page());
        // leftUnused is read from the press frame; the release frame that follows reports nothing.
        bool leftUnused = p.leftUnused;
        h.DashFrame(p.Page());
        EXPECT_EQ(store.Get("vsync", ""), s.stored) << ImGui::GetKeyName(s.key);
        EXPECT_EQ(store.saves, s.saves) << ImGui::GetKeyName(s.key);
        EXPECT_EQ(leftUnused, s.leftUnused) << ImGui::GetKeyName(s.key);
    }
    // A click flips it too; the switch shows the value.
    h.Click(ImVec2(300, 130));
    h.DashFrame(p.Page());
    EXPECT_EQ(store.Get("vsync", ""), "true");
    EXPECT_EQ(h.Shapes(IM_COL32(93, 194, 30, 255)).size(), 1u); // the green track
    EXPECT_EQ(store.saves, 5);
}

TEST(DashRows, SettingChoiceShowsCustomAndSavesTheOptionValue) {
    testkit::ImGuiHarness h;
    CountingStore store;
    store.Set("quality", "ultra");
    ListPage p;
    p.store = &store;
    const std::vector<dash::ChoiceOption> options = {{"low", "Low"}, {"mid", "Medium"}, {"high", "High"}};
    p.rows = [&](dash::Rows& r) { r.SettingChoice("Quality", "", "quality", "mid", options); };
    h.DashFrame(p.Page());
    // "ultra" matches none of the options, so the row shows "Custom" until one is chosen.
    EXPECT_TRUE(h.HasText("Custom"));
    const struct {
        ImGuiKey key;
        const char* stored;
        int saves;
    } steps[] = {
        {ImGuiKey_RightArrow, "low", 1},  {ImGuiKey_LeftArrow, "low", 1}, // Left on the first: nothing
        {ImGuiKey_Enter, "mid", 2},       {ImGuiKey_RightArrow, "high", 3},
        {ImGuiKey_RightArrow, "high", 3}, {ImGuiKey_Enter, "low", 4},  // Accept wraps
        {ImGuiKey_Delete, "mid", 5},      {ImGuiKey_Delete, "mid", 5}, // X: the fallback's option
    };
    // Right from Custom picks the first option. Left there changes nothing and saves nothing, yet
    // still counts as used. Accept wraps from High to Low. X saves the option whose value is the
    // fallback "mid", and only when it isn't set already. Each change saves once.
    for (const auto& s : steps) {
        Tap(h, p, s.key);
        EXPECT_EQ(store.Get("quality", ""), s.stored) << ImGui::GetKeyName(s.key);
        EXPECT_EQ(store.saves, s.saves) << ImGui::GetKeyName(s.key);
        EXPECT_FALSE(p.leftUnused); // a choice row uses Left even at its first option
    }
    EXPECT_TRUE(h.HasText("Medium"));
    EXPECT_FALSE(h.HasText("Custom"));

    // A click right of the shown text goes forward, left of it goes back.
    h.Click(ImVec2(680, 130));
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("quality", ""), "high");
    h.Click(ImVec2(200, 130));
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("quality", ""), "mid");
}

TEST(DashRows, ChoiceWithoutStoreAndItsArrows) {
    testkit::ImGuiHarness h;
    ListPage p;
    int index = 0;
    // The default is −1, so X has nothing to return to. The left arrow is drawn dim (alpha 51) at
    // the first option and the right one bright (alpha 191).
    p.rows = [&](dash::Rows& r) { r.Choice("Mode", "", &index, {"Windowed", "Fullscreen"}, -1); };
    h.DashFrame(p.Page());
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 51)).size(), 1u);  // left arrow dim at the first
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 191)).size(), 1u); // right arrow bright
    Tap(h, p, ImGuiKey_RightArrow);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(h.HasText("Fullscreen"));
    Tap(h, p, ImGuiKey_Delete); // no default: X does nothing
    EXPECT_EQ(index, 1);
}

TEST(DashRows, SliderStepsClicksAndDecimals) {
    testkit::ImGuiHarness h;
    CountingStore store;
    ListPage p;
    p.store = &store;
    p.rows = [&](dash::Rows& r) {
        r.SettingSlider("Gamma", "", "gamma", 0.3f, 0.0f, 1.0f, 0.05f, "%.2f");
        r.SettingSlider("Scale", "", "scale", 1.0f, 0.5f, 2.0f, 0.5f, "%.1fx");
    };
    h.DashFrame(p.Page());
    EXPECT_TRUE(h.HasText("0.30"));
    // Values are stored with SliderDecimals places. Gamma's 0.05 step stores "0.35", and Scale's
    // 0.5 step stores "1.5" and "2.0".
    Tap(h, p, ImGuiKey_RightArrow);
    EXPECT_EQ(store.Get("gamma", ""), "0.35");
    EXPECT_EQ(store.saves, 1);
    Tap(h, p, ImGuiKey_LeftArrow);
    EXPECT_EQ(store.Get("gamma", ""), "0.30");
    EXPECT_FALSE(p.leftUnused);
    // Right and Left made the first two saves. X with the value already at its 0.30 default saves
    // nothing.
    Tap(h, p, ImGuiKey_Delete); // 0.30 is the default already
    EXPECT_EQ(store.saves, 2);

    Tap(h, p, ImGuiKey_DownArrow);
    Tap(h, p, ImGuiKey_RightArrow);
    EXPECT_EQ(store.Get("scale", ""), "1.5");
    EXPECT_TRUE(h.HasText("1.5x"));
    Tap(h, p, ImGuiKey_RightArrow);
    // A Right at 2.0, the maximum, changes nothing and does not save.
    Tap(h, p, ImGuiKey_RightArrow); // at the maximum: no save
    EXPECT_EQ(store.Get("scale", ""), "2.0");
    EXPECT_EQ(store.saves, 4);

    // The track runs from right - 234 to right - 64, right = 700 - 24.
    const float left = 676 - 234, right = 676 - 64, cy = 160 + 30;
    // Clicks a little left of the track clamp to the minimum. A click 11 units past its right end
    // is ignored; the test's own comment gives the reach as 10.
    h.Click(ImVec2(left - 5, cy)); // 5 units left of the track: the minimum
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("scale", ""), "0.5");
    h.Click(ImVec2(right + 11, cy)); // more than 10 past its end: nothing
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("scale", ""), "0.5");
    // 0.4 of the 1.5 range is 0.6, which is 1.2 steps of 0.5, rounded to 1 step: 0.5 + 0.5 = 1.0.
    h.Click(ImVec2(left + (right - left) * 0.4f, cy)); // 0.5 + 1.5 x 0.4 = 1.1, snapped to 1.0
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("scale", ""), "1.0");
    EXPECT_EQ(store.saves, 6);
}

TEST(DashRows, IntSliderSnapsToWholeSteps) {
    testkit::ImGuiHarness h;
    CountingStore store;
    ListPage p;
    p.store = &store;
    p.rows = [&](dash::Rows& r) { r.SettingIntSlider("Volume", "", "volume", 80, 0, 100, 5, "%d%%"); };
    h.DashFrame(p.Page());
    EXPECT_TRUE(h.HasText("80%"));
    Tap(h, p, ImGuiKey_LeftArrow);
    EXPECT_EQ(store.Get("volume", ""), "75");
    Tap(h, p, ImGuiKey_Delete);
    EXPECT_EQ(store.Get("volume", ""), "80");
    const float left = 676 - 234, right = 676 - 64;
    // 0.33 of 0..100 is 33, which is 6.6 steps of 5, rounded to 7: 35. The three saves are the
    // Left, the X back to 80 and this click.
    h.Click(ImVec2(left + (right - left) * 0.33f, 130));
    h.DashFrames(2, p.Page());
    EXPECT_EQ(store.Get("volume", ""), "35");
    EXPECT_EQ(store.saves, 3);
}

TEST(DashRows, LinksKeyBindingsAndPlainRows) {
    testkit::ImGuiHarness h;
    ListPage p;
    bool link = false, bind = false;
    p.rows = [&](dash::Rows& r) {
        link = r.Link("Open folder", "Shows the folder.", "~/saves");
        bind = r.KeyBinding("Jump", "Space");
        r.Progress("Copying", 0.42f);
        r.Progress("Waiting", -1.0f);
        r.Info("Version", "1.0.8");
    };
    h.DashFrame(p.Page());
    // A link shows its third argument as a value. A progress of 0.42 shows "42%", while a negative
    // one is drawn without any percentage.
    EXPECT_TRUE(h.HasText("~/saves"));
    EXPECT_TRUE(h.HasText("42%"));
    EXPECT_EQ(h.CountText("%"), 1); // the sweep has no percentage
    // Only the link and the key binding can be selected; the two progress rows and the info row
    // cannot.
    EXPECT_EQ(p.list.count, 2);
    // Heights: 60 + 60 + 58 + 58 + 44.
    EXPECT_EQ(p.list.contentHeight, 280.0f);
    // Enter activates the selected link only. The key binding, once selected, answers the gamepad
    // A button.
    h.Press(ImGuiKey_Enter);
    h.DashFrame(p.Page());
    EXPECT_TRUE(link);
    EXPECT_FALSE(bind);
    Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_EQ(p.helpText, dash::kKeyBindingHelp);
    EXPECT_EQ(p.helpText, "Press A, or click, then press the key to use.");
    h.Press(ImGuiKey_GamepadFaceDown);
    h.DashFrame(p.Page());
    EXPECT_TRUE(bind);
    EXPECT_FALSE(link);
    bool clicked = false;
    h.Click(ImVec2(300, 130));
    // After a click Link returns true on one of the next three frames, so the loop ORs them
    // together.
    for (int i = 0; i < 3; i++) { // the mouse waits a frame behind the button's release
        h.DashFrame(p.Page());
        clicked |= link;
    }
    EXPECT_TRUE(clicked);
}

TEST(DashRows, InfoValueShrinksToFit) {
    testkit::ImGuiHarness h;
    ListPage p;
    // The value gets the list width less 220 units: 380 pixels here.
    const std::string medium = "/home/player/.local/share/mirvel_collection/games/tambrel/game/content/default";
    const std::string longValue = medium + "/and/some/more/folders/below/it";
    float widths[4] = {};
    p.rows = [&](dash::Rows& r) {
        r.Info("Short", "1.0.8");
        r.Info("Medium", medium);
        r.Info("Long", longValue);
        ImFont* font = dash::GetFrameInfo().regular;
        widths[0] = dash::MeasureText(font, "1.0.8", 15).x;
        // The loop finds the first size from 15 down to 11 at which the medium value fits in 380.
        // Values that fit at none of them, like the long one, are expected at size 10.
        for (float size : {15.0f, 14.0f, 13.0f, 12.0f, 11.0f})
            if (widths[1] == 0 && dash::MeasureText(font, medium, size).x <= 380)
                widths[1] = dash::MeasureText(font, medium, size).x;
        widths[2] = dash::MeasureText(font, longValue, 10).x;
        widths[3] = dash::MeasureText(font, medium, 15).x;
    };
    h.DashFrame(p.Page());
    ASSERT_GT(widths[3], 380.0f); // the medium value does not fit at 15
    ASSERT_GT(widths[1], 0.0f);
    ASSERT_GT(widths[2], 380.0f); // and the long one not even at 11
    const struct {
        std::string text;
        float width;
    } cases[] = {{"1.0.8", widths[0]}, {medium, widths[1]}, {longValue, widths[2]}};
    for (const auto& c : cases) {
        std::vector<testkit::DrawnText> found = h.FindAll(c.text);
        ASSERT_FALSE(found.empty()) << c.text;
        const testkit::DrawnText& t = found.front(); // the medium value is also the start of the long one
        // Every value is right-aligned to 676, the list's right edge less 24.
        EXPECT_NEAR(t.max.x, 676.0f, 2.0f) << c.text;
        EXPECT_NEAR(t.max.x - t.min.x, c.width, 3.0f) << c.text;
    }
}

TEST(DashRows, ParagraphAndHeaderHeights) {
    testkit::ImGuiHarness h;
    ListPage p;
    float textHeight = 0;
    const std::string words = "A longer paragraph that needs more than one line in a list this narrow, surely.";
    p.rows = [&](dash::Rows& r) {
        r.Header("Header");
        r.Paragraph(words, true);
        // The paragraph wraps at 600 − 48 = 552 at size 15.
        textHeight = dash::MeasureText(dash::GetFrameInfo().regular, words, 15, 600 - 48).y;
    };
    h.DashFrame(p.Page());
    // A header takes 46, and a paragraph its wrapped text height plus 18. Neither can be selected,
    // so the count stays 0.
    EXPECT_EQ(p.list.contentHeight, 46 + textHeight + 18);
    EXPECT_EQ(h.FindText("Header")->colour, IM_COL32(255, 255, 255, 140));
    EXPECT_EQ(h.FindText("A longer")->colour, IM_COL32(255, 255, 255, 158));
    EXPECT_EQ(p.list.count, 0);
}

TEST(DashRows, AchievementRowShowsLockedText) {
    testkit::ImGuiHarness h;
    ListPage p;
    struct mirvel::Achievement locked {
        1, "Secret", "Find the room.", "Keep exploring.", 20, false
    };
    struct mirvel::Achievement open {
        2, "Start", "Begin the game.", "", 5, true
    };
    mirvel::Texture icon{(ImTextureID)9, 64, 64};
    p.rows = [&](dash::Rows& r) {
        r.Achievement(icon, locked);
        r.Achievement(mirvel::Texture{}, open);
    };
    // The locked achievement shows its hint in place of its description, in the help text and in
    // the row. Its name, score and icon are dimmed. The unlocked one is drawn in full white with a
    // green dot, and the two rows take 152 in all.
    h.DashFrame(p.Page());
    EXPECT_EQ(p.helpText, "Keep exploring.");
    EXPECT_TRUE(h.HasText("Keep exploring."));
    EXPECT_FALSE(h.HasText("Find the room."));
    EXPECT_EQ(h.FindText("Secret")->colour, IM_COL32(255, 255, 255, 153));
    EXPECT_EQ(h.FindText("20 G")->colour, IM_COL32(255, 255, 255, 102));
    ASSERT_EQ(h.Images((ImTextureID)9).size(), 1u);
    EXPECT_EQ(h.Images((ImTextureID)9)[0].colour, IM_COL32(80, 80, 80, 110));
    EXPECT_EQ(h.FindText("Start")->colour, IM_COL32(255, 255, 255, 255));
    EXPECT_EQ(h.Shapes(IM_COL32(93, 194, 30, 255)).size(), 1u); // the unlocked dot
    EXPECT_EQ(p.list.contentHeight, 152.0f);
    Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_EQ(p.helpText, "Begin the game.");
}

TEST(DashRows, CommitSaves) {
    testkit::ImGuiHarness h;
    CountingStore store;
    ListPage p;
    p.store = &store;
    p.rows = [](dash::Rows& r) { r.Commit(); };
    h.DashFrame(p.Page());
    // Commit saves the store once per frame it runs. With no store set it runs without saving
    // anything.
    EXPECT_EQ(store.saves, 1);
    p.store = nullptr;
    h.DashFrame(p.Page()); // no store: nothing to save
}

// ---- A store that cannot save --------------------------------------------------------

TEST(DashRows, FailedSaveShowsAnErrorAndTheStoredValueAgain) {
    // The launcher's text file and a game's TOML file, each kept from being
    // replaced by a non-empty folder where its temporary file goes.
    const struct {
        const char* name;
        const char* tempSuffix;
        const char* before;
        const char* after;
    } stores[] = {
        {"mirvel.txt", ".tmp", "# launcher\nui_sounds = on\n", "# launcher\nui_sounds = off\n"},
        {"tambrel.toml", ".new", "# game\nui_sounds = true\n", "# game\nui_sounds = false\n"},
    };
    // Each store is built over a real file in a fresh folder. The folder named like its temporary
    // file, with a file inside it, makes the write fail.
    for (const auto& c : stores) {
        testkit::ImGuiHarness h;
        testkit::TempDir dir;
        std::string path = dir / c.name;
        testkit::WriteFile(path, c.before);
        std::unique_ptr<qel::SettingsStore> store;
        // The suffix picks the store type: ".tmp" for the text file store, otherwise the TOML
        // store.
        if (std::string(c.tempSuffix) == ".tmp")
            store = std::make_unique<qel::TextFileSettings>(path);
        else
            store = std::make_unique<mirvel::TomlSettings>(path);
        std::string blocker = path + c.tempSuffix;
        testkit::WriteFile(blocker + "/keep", "x");
        ListPage p;
        p.store = store.get();
        p.rows = [&](dash::Rows& r) { r.SettingToggle("Interface sounds", "", "ui_sounds", true); };
        h.DashFrame(p.Page());
        testkit::TakeUiSounds();
        h.Press(ImGuiKey_Enter);
        h.DashFrame(p.Page());
        // The press sounds Accept, then the failed save sounds Error and shows the red toast. The
        // store reads true again, the switch is green on the next frame, and the file keeps its
        // old text.
        EXPECT_EQ(testkit::TakeUiSoundIds(), (std::vector<int>{UiSound::Accept, UiSound::Error})) << c.name;
        const testkit::DrawnText* toast = h.FindText("The setting could not be saved.");
        ASSERT_TRUE(toast) << c.name;
        EXPECT_TRUE(toast->foreground);
        EXPECT_EQ(h.Shapes(IM_COL32(150, 40, 40, 240)).size(), 1u);
        EXPECT_TRUE(store->GetBool("ui_sounds", false)) << c.name; // the file still says on
        h.DashFrame(p.Page());
        EXPECT_EQ(h.Shapes(IM_COL32(93, 194, 30, 255)).size(), 1u) << c.name; // and so does the switch
        EXPECT_EQ(testkit::ReadFile(path), c.before);

        // Once the file can be written again the same press works.
        std::filesystem::remove_all(blocker);
        // With the blocking folder removed, the same Enter saves false and rewrites the file.
        Tap(h, p, ImGuiKey_Enter);
        EXPECT_FALSE(store->GetBool("ui_sounds", true)) << c.name;
        EXPECT_EQ(testkit::ReadFile(path), c.after);
    }
}

TEST(DashRows, FailedSaveOfAStoreThatCannotReloadStillSaysSo) {
    testkit::ImGuiHarness h;
    CountingStore store;
    store.failSaves = true;
    ListPage p;
    p.store = &store;
    p.rows = [&](dash::Rows& r) { r.SettingIntSlider("Volume", "", "volume", 80, 0, 100, 5, "%d"); };
    h.DashFrame(p.Page());
    // The save fails and the error toast shows, but this in-memory store has no file to reload, so
    // it keeps the new value 85.
    Tap(h, p, ImGuiKey_RightArrow);
    EXPECT_EQ(store.saves, 1);
    EXPECT_TRUE(h.HasText("The setting could not be saved."));
    EXPECT_EQ(store.Get("volume", ""), "85"); // nothing to reload from
}

} // namespace
