/*
 * Tests the hint bar at the bottom of dash pages. HintItems turns a page's hints into the items
 * actually drawn, and HintBar draws them as keyboard caps or controller glyphs depending on the
 * last input device. Clicking a drawn hint presses its action one frame later. Each test runs
 * whole dash frames in the headless harness and checks the texts, shapes and sounds the frame
 * produced. Pressing Enter before a frame puts the bar in keyboard mode, and a gamepad face button
 * puts it in controller mode.
 */
#include "launcher/dash/hints.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

namespace dash = mirvel::dash;
using mirvel::UiSound;

namespace {

// Flattens items into one comparable string: action number, "p" when the item is paired, a colon,
// the label, then a semicolon. For example, a paired Next labelled Section gives "9p:Section;".
std::string Describe(const std::vector<dash::HintItem>& items) {
    std::string out;
    for (const dash::HintItem& i : items) out += std::to_string(i.action) + (i.pair ? "p" : "") + ":" + i.label + ";";
    return out;
}

TEST(DashHints, PairingAndOrder) {
    const struct {
        std::vector<dash::Hint> hints;
        const char* drawn; // right to left
    } cases[] = {
        {{{dash::Accept, "Select"}, {dash::Back, "Back"}}, "5:Back;4:Select;"},
        {{{dash::Prev, ""}, {dash::Next, "Section"}, {dash::Back, "Back"}}, "5:Back;9p:Section;"},
        {{{dash::Prev, "Previous"}, {dash::Next, "Next"}}, "9:Next;8:Previous;"},
        {{{dash::Next, "Next"}, {dash::Prev, ""}}, "9:Next;"},
        {{{dash::Y, ""}, {dash::Accept, "OK"}}, "4:OK;"},
        {{{dash::Prev, ""}, {dash::Y, "Sort"}, {dash::Next, "Page"}}, "9:Page;7:Sort;"},
        {{}, ""},
    };
    // Items come back in drawn order, right to left, so the last hint comes first. A Prev with an
    // empty label directly before Next folds into Next as one paired item. A Prev after Next, or
    // one split from Next by another hint, is dropped. So is a hint such as Y with an empty label.
    for (const auto& c : cases) EXPECT_EQ(Describe(dash::HintItems(c.hints)), c.drawn);
}

TEST(DashHints, KeyCapsInKeyboardModeFaceButtonsInControllerMode) {
    testkit::ImGuiHarness h;
    std::vector<dash::Hint> hints = {{dash::Prev, ""},     {dash::Next, "Section"}, {dash::X, "Reset"},
                                     {dash::Menu, "Menu"}, {dash::Back, "Back"},    {dash::Accept, "Select"}};
    float keyWidth = 0, padWidth = 0, shoulderWidth = 0;
    h.Press(ImGuiKey_Enter); // keyboard mode
    h.DashFrame([&] {
        dash::HintBar(hints);
        // A key cap is 0.6 of the glyph size wide plus its text, measured in the semibold font at
        // 0.55 of the size. Accept's cap reads Enter.
        keyWidth = dash::GlyphWidth(dash::Accept, 22);
        EXPECT_NEAR(keyWidth, 0.6f * 22 + dash::MeasureText(dash::GetFrameInfo().semibold, "Enter", 0.55f * 22).x,
                    0.01f);
    });
    for (const char* cap : {"Enter", "Esc", "Del", "Q", "E"}) EXPECT_TRUE(h.HasText(cap)) << cap;
    EXPECT_FALSE(h.HasText("LB"));
    EXPECT_EQ(h.CountText("Enter"), 2); // Accept and Menu share the cap
    // The last hint sits at the right edge.
    const testkit::DrawnText* select = h.FindText("Select");
    ASSERT_TRUE(select);
    // The bar keeps 48 units from the right edge of the 1280-wide screen and sits within the
    // bottom 37 units of the 720-high one.
    EXPECT_NEAR(select->max.x, 1280 - 48, 2.0f);
    EXPECT_GT(select->min.y, 720 - 37);

    h.Press(ImGuiKey_GamepadFaceDown);
    h.DashFrame([&] {
        dash::HintBar(hints);
        padWidth = dash::GlyphWidth(dash::Accept, 22);
        shoulderWidth = dash::GlyphWidth(dash::Next, 22);
    });
    // Controller face buttons are square, as wide as the size (22), while shoulder buttons such as
    // Next are 1.45 times that, 31.9 here.
    EXPECT_EQ(padWidth, 22.0f);
    EXPECT_FLOAT_EQ(shoulderWidth, 1.45f * 22);
    EXPECT_FALSE(h.HasText("Enter"));
    EXPECT_FALSE(h.HasText("Esc"));
    for (const char* letter : {"LB", "RB"}) EXPECT_TRUE(h.HasText(letter)) << letter;
    const struct {
        const char* letter;
        ImU32 button, text;
    } faces[] = {{"A", IM_COL32(93, 194, 30, 255), IM_COL32(17, 17, 17, 255)},
                 {"B", IM_COL32(227, 53, 43, 255), IM_COL32(255, 255, 255, 255)},
                 {"X", IM_COL32(42, 127, 219, 255), IM_COL32(255, 255, 255, 255)}};
    for (const auto& f : faces) {
        // Each face button's colour fills exactly one shape, and its letter is dark on the green A
        // but white on B and X.
        EXPECT_EQ(h.Shapes(f.button).size(), 1u) << f.letter;
        bool found = false;
        for (const testkit::DrawnText& t : h.Texts()) found |= t.text == f.letter && t.colour == f.text;
        EXPECT_TRUE(found) << f.letter;
    }
    // The menu glyph: a round outline with three bars.
    EXPECT_FALSE(h.Shapes(IM_COL32(255, 255, 255, 204)).empty());
    std::vector<testkit::DrawnShape> bars = h.Shapes(IM_COL32(255, 255, 255, 229)); // drawn back to back
    ASSERT_EQ(bars.size(), 1u);
    // Together the bars span 0.4 by 0.3 of the glyph size, 8.8 by 6.6 units at size 22.
    EXPECT_NEAR(bars[0].max.x - bars[0].min.x, 0.4f * 22, 1.0f);
    EXPECT_NEAR(bars[0].max.y - bars[0].min.y, 0.3f * 22, 2.0f);
}

TEST(DashHints, ClickingAHintPressesItsActionNextFrame) {
    testkit::ImGuiHarness h;
    std::vector<dash::Hint> hints = {{dash::Back, "Back"}, {dash::Accept, "Select"}};
    h.DashFrame([&] { dash::HintBar(hints); });
    const testkit::DrawnText* back = h.FindText("Back");
    ASSERT_TRUE(back);
    ImVec2 at((back->min.x + back->max.x) / 2, (back->min.y + back->max.y) / 2);

    bool pressedBack = false;
    auto page = [&] {
        pressedBack = dash::Pressed(dash::Back);
        dash::HintBar(hints);
    };
    // The click frame only plays the Accept sound. The action reaches Pressed on the next frame,
    // with the same Back sound as a real B press, and is gone again on the frame after.
    h.Click(at);
    h.DashFrame(page);
    EXPECT_FALSE(pressedBack);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept}); // the click
    h.DashFrame(page);
    EXPECT_TRUE(pressedBack);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Back}); // as if B was pressed
    h.DashFrame(page);
    EXPECT_FALSE(pressedBack);

    // The hover highlight, and nothing at all while a dialog is open.
    h.MouseMove(ImVec2(at.x + 1, at.y));
    h.DashFrame(page);
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 25)).size(), 1u);
    // The checks below run after two frames with the dialog up. During them the hover fill is not
    // drawn and a click on the hint never reaches Pressed.
    dash::Confirm("T", "B", "OK", nullptr);
    h.DashFrame(page);
    h.DashFrame(page);
    EXPECT_TRUE(h.Shapes(IM_COL32(255, 255, 255, 25)).empty());
    h.Click(at);
    h.DashFrame(page);
    h.DashFrame(page);
    EXPECT_FALSE(pressedBack);
}

} // namespace
