/*
 * Tests the dash drawing helpers in two ways. Pure geometry functions are checked against tables
 * of inputs and expected values: cover-crop UVs, fitted size, progress sweep, clock text and fade.
 * Drawing calls run inside an ImGuiHarness frame, and the test then reads back the images, shapes
 * and text the harness recorded, looked up by texture id, colour or string. The focus-ring tests
 * read smoothed ring slots through GetInputState, and those slots carry over from frame to frame,
 * so the order of frames inside each test matters.
 */
#include "launcher/dash/draw.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/frame.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dash = mirvel::dash;
using mirvel::Texture;
using mirvel::UiSound;

namespace {

// Opaque white, used to find shapes and text that are drawn fully white.
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);

// Worked case: a 200x100 picture in a 100x100 rect is twice as wide as the rect, so half its width
// shows, and anchor 0.5 centres that half at u 0.25..0.75. For 100x100 in 400x100 only a quarter
// of the height shows, centred at v 0.375..0.625.
TEST(DashDraw, CoverCropTable) {
    const struct {
        ImVec2 tex, rect;
        float anchor;
        ImVec2 uv0, uv1;
    } cases[] = {
        {{200, 100}, {100, 100}, 0.0f, {0.0f, 0}, {0.5f, 1}},   // wide picture, left edge kept
        {{200, 100}, {100, 100}, 0.5f, {0.25f, 0}, {0.75f, 1}}, // centre
        {{200, 100}, {100, 100}, 1.0f, {0.5f, 0}, {1.0f, 1}},   // right edge
        {{100, 200}, {100, 100}, 0.0f, {0, 0.25f}, {1, 0.75f}}, // tall: about the centre, anchor unused
        {{100, 100}, {400, 100}, 0.5f, {0, 0.375f}, {1, 0.625f}},
        {{160, 90}, {160, 90}, 0.3f, {0, 0}, {1, 1}}, // same shape: everything
    };
    for (const auto& c : cases) {
        ImVec2 uv0, uv1;
        dash::CoverUv(c.tex, c.rect, c.anchor, &uv0, &uv1);
        // The streamed text names the failing case; it is attached to the first check only.
        EXPECT_NEAR(uv0.x, c.uv0.x, 1e-5f) << c.tex.x << "x" << c.tex.y << " in " << c.rect.x << "x" << c.rect.y;
        EXPECT_NEAR(uv0.y, c.uv0.y, 1e-5f);
        EXPECT_NEAR(uv1.x, c.uv1.x, 1e-5f);
        EXPECT_NEAR(uv1.y, c.uv1.y, 1e-5f);
    }
}

// FittedSize gives the largest size of the given width/height aspect that fits inside the rect.
// Aspect 2 in 100x100 is limited by width (100x50); aspect 1 in 200x100 is limited by height
// (100x100).
TEST(DashDraw, FittedSizeTable) {
    const struct {
        float aspect;
        ImVec2 rect, size;
    } cases[] = {{2.0f, {100, 100}, {100, 50}},
                 {0.5f, {100, 100}, {50, 100}},
                 {1.0f, {200, 100}, {100, 100}},
                 {4.0f, {200, 100}, {200, 50}}};
    for (const auto& c : cases) {
        ImVec2 s = dash::FittedSize(c.aspect, c.rect);
        EXPECT_FLOAT_EQ(s.x, c.size.x) << c.aspect;
        EXPECT_FLOAT_EQ(s.y, c.size.y) << c.aspect;
    }
}

// The arguments that follow the corners are alpha and then anchor. With 400x100 in 100x100, a
// quarter of the width shows, and anchor 1 puts it at u 0.75..1. Alpha 0.5 yields colour alpha
// 127.
TEST(DashDraw, ImageCoverUsesTheCropAndAlpha) {
    testkit::ImGuiHarness h;
    Texture wide{(ImTextureID)77, 400, 100};
    h.DashFrame([&] {
        dash::DrawImageCover(wide, ImVec2(10, 10), ImVec2(110, 110), 0.5f, 1.0f, 0.0f);
        // Alpha 0 must draw nothing for texture 77, so only one image is found below.
        dash::DrawImageCover(wide, ImVec2(10, 10), ImVec2(110, 110), 0.0f, 1.0f, 0.0f);       // invisible
        // A texture id of 0 must draw nothing, which the final check confirms.
        dash::DrawImageCover(Texture{0, 400, 100}, ImVec2(0, 0), ImVec2(50, 50), 1.0f, 0, 0); // no picture
    });
    std::vector<testkit::DrawnImage> imgs = h.Images((ImTextureID)77);
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_NEAR(imgs[0].uvMin.x, 0.75f, 1e-5f);
    EXPECT_NEAR(imgs[0].uvMax.x, 1.0f, 1e-5f);
    EXPECT_EQ(imgs[0].colour, IM_COL32(255, 255, 255, 127));
    EXPECT_EQ(imgs[0].min.x, 10.0f);
    EXPECT_EQ(imgs[0].max.y, 110.0f);
    EXPECT_TRUE(h.Images((ImTextureID)0).empty());
}

// A shape within 15% of the rect's shape is only cover-drawn. Otherwise a centred cover, a black
// overlay at alpha 158 and the whole picture are drawn, in that order.
TEST(DashDraw, ImageFittedShowsTheWholePictureOverADarkenedCover) {
    testkit::ImGuiHarness h;
    Texture nearSquare{(ImTextureID)5, 110, 100};
    Texture wide{(ImTextureID)6, 200, 100};
    h.DashFrame([&] {
        dash::DrawImageFitted(nearSquare, ImVec2(0, 0), ImVec2(100, 100), 0.0f);
        dash::DrawImageFitted(wide, ImVec2(200, 0), ImVec2(300, 100), 0.0f);
    });
    EXPECT_EQ(h.Images((ImTextureID)5).size(), 1u); // within 15% of the shape: just covered
    std::vector<testkit::DrawnImage> imgs = h.Images((ImTextureID)6);
    ASSERT_EQ(imgs.size(), 2u);
    EXPECT_NEAR(imgs[0].uvMin.x, 0.25f, 1e-5f); // the centred cover first
    EXPECT_EQ(imgs[1].uvMin.x, 0.0f);           // then the whole picture
    EXPECT_EQ(imgs[1].uvMax.x, 1.0f);
    EXPECT_EQ(imgs[1].min.x, 200.0f);
    // 200x100 fitted into 100x100 gives 100x50, so it is centred vertically at y 25..75.
    EXPECT_EQ(imgs[1].min.y, 25.0f); // 100 x 50, centred
    EXPECT_EQ(imgs[1].max.y, 75.0f);
    std::vector<testkit::DrawnShape> dark = h.Shapes(IM_COL32(0, 0, 0, 158));
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0].min.x, 200.0f);
}

// The bar spans x 100..300, so 200 wide. A value of 1.7 clamps to the full 300, 0.25 ends at 100 +
// 0.25*200 = 150, 0 draws only the track, and a negative value draws an animated sweep.
TEST(DashDraw, ProgressBarStates) {
    testkit::ImGuiHarness h;
    const ImU32 fill = IM_COL32(10, 200, 30, 255);
    // Each call runs a new frame, so the same value is drawn again when called twice.
    auto bar = [&](float value) {
        h.DashFrame([&] { dash::ProgressBar(fill, ImVec2(100, 100), ImVec2(300, 110), value); });
        return h.Shapes(fill);
    };
    ASSERT_EQ(bar(1.7f).size(), 1u);
    EXPECT_NEAR(bar(1.7f)[0].max.x, 300.0f, 1.0f);
    EXPECT_NEAR(bar(0.25f)[0].max.x, 150.0f, 1.0f);
    EXPECT_TRUE(bar(0.0f).empty());
    // Reads the frame from bar(0.0f): the white alpha-35 track is present even with no fill.
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 35)).size(), 1u); // the track alone
    std::vector<testkit::DrawnShape> sweep = bar(-1.0f);
    float x0, x1;
    // The sweep is checked against ProgressSweep at the harness time, and only when the segment is
    // visible.
    dash::ProgressSweep(100, 300, h.Time(), &x0, &x1);
    if (x1 > x0) {
        ASSERT_EQ(sweep.size(), 1u);
        EXPECT_NEAR(sweep[0].min.x, x0, 1.0f);
        EXPECT_NEAR(sweep[0].max.x, x1, 1.0f);
    }
}

// The cycle lasts 1/0.6 s, and the head travels 260 units (200 width plus a 60-unit segment). At
// 0.9 of a cycle the head is at 0.9*260 = 234, so x1 = 334 clips to 300 and x0 = 274.
TEST(DashDraw, SweepEntersLeftAndLeavesRight) {
    const struct {
        double time;
        float x0, x1;
    } cases[] = {
        {0.0, 100, 100},                   // just off the left edge
        {1.0 / 1.2, 100 + 130 - 60, 230},  // half way: (260 * 0.5) - 60
        {1.0 / 0.6 * 0.9, 100 + 174, 300}, // near the end, clipped at the right
        {1.0 / 0.6, 100, 100},             // one cycle later, again at the start
    };
    for (const auto& c : cases) {
        float x0, x1;
        dash::ProgressSweep(100, 300, c.time, &x0, &x1);
        EXPECT_NEAR(x0, c.x0, 0.01f) << c.time;
        EXPECT_NEAR(x1, c.x1, 0.01f) << c.time;
    }
}

// Hours 0 and 12 both show as 12; hour 21 shows as 9 PM; minutes keep two digits.
TEST(DashDraw, ClockDropsTheLeadingZero) {
    const struct {
        int hour, minute;
        const char* text;
    } cases[] = {{12, 0, "12:00 PM"}, {1, 0, "1:00 AM"}, {21, 5, "9:05 PM"}, {0, 30, "12:30 AM"}, {10, 15, "10:15 AM"}};
    for (const auto& c : cases) {
        // Only the hour and minute are set; the rest of the tm stays zero.
        std::tm t{};
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        EXPECT_EQ(dash::FormatClock(t), c.text);
    }
}

// The first frame uses the harness's default display; at 1920x1080 text measures 1.5 times taller.
// The wrap width of 60 becomes 90 after scaling, with 1 unit allowed for rounding.
TEST(DashDraw, TextScalesWithTheFrame) {
    testkit::ImGuiHarness h;
    float small = 0, large = 0;
    h.DashFrame([&] { small = dash::MeasureText(dash::GetFrameInfo().regular, "Hello", 16).y; });
    h.SetDisplaySize(ImVec2(1920, 1080));
    h.DashFrame([&] {
        large = dash::MeasureText(dash::GetFrameInfo().regular, "Hello", 16).y;
        dash::TextRightAligned(dash::GetFrameInfo().regular, 16, ImVec2(500, 40), kWhite, "Right edge");
        float w = dash::MeasureText(dash::GetFrameInfo().regular, "Wrap me around please", 16, 60).x;
        EXPECT_LE(w, 60 * 1.5f + 1);
    });
    EXPECT_NEAR(large, small * 1.5f, 1.0f);
    const testkit::DrawnText* t = h.FindText("Right edge");
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->max.x, 500.0f, 3.0f);
    EXPECT_GE(t->min.y, 40.0f);
}

// The ring is drawn as two outlines: the ring itself is the brighter one.
testkit::DrawnShape Ring(const testkit::ImGuiHarness& h) {
    // Picks the white shape with the highest alpha above 200; a default shape is returned when
    // none matches.
    testkit::DrawnShape best;
    for (const testkit::DrawnShape& s : h.AllShapes())
        if ((s.colour & 0xFFFFFF) == 0xFFFFFF && (s.colour >> 24) > 200 && (s.colour >> 24) > (best.colour >> 24))
            best = s;
    return best;
}

// The ring sits 4 units outside the rect with a 3-thick stroke, so its outline starts at 100 - 4 -
// 1.5 = 94.5.
TEST(DashDraw, FocusRingGlidesAndJumpsAfterATransition) {
    testkit::ImGuiHarness h;
    const float dt = 0.01f;
    h.DashFrame([] { dash::DrawFocusRing(ImVec2(100, 100), ImVec2(200, 150), 10); }, dt);
    EXPECT_NEAR(Ring(h).min.x, 96.0f - 1.5f, 1.0f); // 4 units outside, 3 thick
    h.DashFrame([] { dash::DrawFocusRing(ImVec2(300, 100), ImVec2(400, 150), 10); }, dt);
    // k = dt x 20 = 0.2 of the way from 100 to 300.
    EXPECT_NEAR(Ring(h).min.x, 140.0f - 4.0f - 1.5f, 1.0f);
    // The slot holds the smoothed rect without the ring's outset: 100 + 0.2*200 = 140.
    EXPECT_NEAR(dash::GetInputState().focusRings[0].min.x, 140.0f, 0.01f);
    // After 60 more frames the remaining gap of 160 shrinks by a factor of 0.8 each frame, to well
    // under 0.5.
    h.DashFrames(
        60, [] { dash::DrawFocusRing(ImVec2(300, 100), ImVec2(400, 150), 10); }, dt);
    EXPECT_NEAR(dash::GetInputState().focusRings[0].min.x, 300.0f, 0.5f);

    // Within 0.05 s of a page change the ring is at its target at once.
    h.Frame(
        [&] {
            // Frame is used instead of DashFrame so the transition starts before this frame's
            // BeginFrame.
            dash::StartTransition();
            dash::BeginFrame(h.fonts);
            dash::DrawFocusRing(ImVec2(600, 300), ImVec2(700, 350), 10);
            dash::EndFrame();
        },
        dt);
    // Exact equality: this ring is not smoothed at all.
    EXPECT_EQ(dash::GetInputState().focusRings[0].min.x, 600.0f);

    // A ring not drawn in the previous frame starts where it is drawn.
    h.DashFrame(nullptr, dt);
    h.DashFrames(10, nullptr, dt);
    h.DashFrame([] { dash::DrawFocusRing(ImVec2(10, 10), ImVec2(20, 20), 10); }, dt);
    EXPECT_EQ(dash::GetInputState().focusRings[0].min.x, 10.0f);
}

// Slots are assigned in draw order within a frame: the first ring takes slot 0, the second slot 1.
TEST(DashDraw, EachRingOfAFrameHasItsOwnSlot) {
    testkit::ImGuiHarness h;
    h.DashFrame([] {
        dash::DrawFocusRing(ImVec2(10, 10), ImVec2(20, 20), 4);
        dash::DrawFocusRing(ImVec2(50, 10), ImVec2(60, 20), 4);
    });
    EXPECT_EQ(dash::GetInputState().focusRings[0].min.x, 10.0f);
    EXPECT_EQ(dash::GetInputState().focusRings[1].min.x, 50.0f);
    // The dialog's rings start at slot 8 and leave the page's alone.
    dash::ConfirmWithCancel("T", "B", "Go", nullptr, "Stay", nullptr);
    h.DashFrame([] { dash::DrawFocusRing(ImVec2(10, 10), ImVec2(20, 20), 4); });
    EXPECT_EQ(dash::GetInputState().focusRings[0].min.x, 10.0f);
    EXPECT_GT(dash::GetInputState().focusRings[8].min.x, 300.0f); // the dialog's "Go" pill
    EXPECT_EQ(dash::GetInputState().focusRings[8].lastFrame, ImGui::GetFrameCount());
}

// The harness runs at 1920x1080, so scale is 1.5. PillButtonWidth returns the unscaled width, and
// the play icon adds 22. The pill is 48*1.5 = 72 tall.
TEST(DashDraw, PillButtonGeometryColoursAndHover) {
    testkit::ImGuiHarness h(ImVec2(1920, 1080));
    dash::PixelRect plain{}, play{};
    float width = 0;
    // The mouse starts away from both pills, so neither is drawn hovered in the first frame.
    h.MouseMove(ImVec2(5, 5));
    h.DashFrame([&] {
        width = dash::PillButtonWidth("Play", false);
        plain = dash::PillButton("Play", true, false, false, ImVec2(100, 100), 48);
        play = dash::PillButton("Play", false, false, true, ImVec2(100, 300), 48);
        EXPECT_FLOAT_EQ(dash::PillButtonWidth("Play", true), width + 22);
    });
    EXPECT_FLOAT_EQ(plain.max.x - plain.min.x, width * 1.5f);
    EXPECT_FLOAT_EQ(plain.max.y - plain.min.y, 72.0f);
    EXPECT_FLOAT_EQ(play.max.x - play.min.x, (width + 22) * 1.5f);
    std::vector<testkit::DrawnShape> white = h.Shapes(kWhite); // the selected pill, the play triangle
    ASSERT_EQ(white.size(), 2u);
    EXPECT_NEAR(white[0].max.x, plain.max.x, 1.0f);
    // The triangle starts 26*1.5 = 39 in from the left edge and is about 12*1.5 = 18 wide.
    EXPECT_NEAR(white[1].min.x, 100 + 26 * 1.5f, 1.0f);
    EXPECT_NEAR(white[1].max.x - white[1].min.x, 12 * 1.5f, 2.0f);
    EXPECT_EQ(h.Shapes(IM_COL32(255, 255, 255, 33)).size(), 1u); // the unselected pill
    std::vector<testkit::DrawnText> labels = h.FindAll("Play");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].colour, IM_COL32(17, 17, 20, 255));
    EXPECT_NEAR(labels[0].min.x, 100 + 26 * 1.5f, 3.0f);
    EXPECT_EQ(labels[1].colour, kWhite);
    // With the icon, the label starts at 48*1.5 = 72 instead of 39.
    EXPECT_NEAR(labels[1].min.x, 100 + 48 * 1.5f, 3.0f); // after the play icon

    h.MouseMove(ImVec2(150, 120));
    // Hovered and focused: the fill turns white at alpha 234, and the ring sits (4 + 1.5)*1.5 =
    // 8.25 outside, at x 91.75.
    h.DashFrame([&] { dash::PillButton("Play", true, true, false, ImVec2(100, 100), 48); });
    bool hoverFill = false;
    for (const testkit::DrawnShape& s : h.Shapes(IM_COL32(255, 255, 255, 234)))
        hoverFill |= std::fabs(s.min.x - 100) < 1.0f && std::fabs(s.max.x - plain.max.x) < 1.0f;
    EXPECT_TRUE(hoverFill);
    bool ring = false; // focused: a bright ring 4 units around it, 3 thick
    for (const testkit::DrawnShape& s : h.AllShapes())
        ring |= (s.colour & 0xFFFFFF) == 0xFFFFFF && (s.colour >> 24) >= 209 && std::fabs(s.min.x - 91.75f) < 1.0f;
    EXPECT_TRUE(ring);
}

// Crumbs are drawn at scale 1 on the default 1280-wide display. Each text gets a black alpha-153
// shadow 1 unit to the right, drawn first. The last crumb is white and earlier crumbs are white at
// alpha 153.
TEST(DashDraw, TopBarCrumbsClockAndGear) {
    testkit::ImGuiHarness h;
    bool clicked = false;
    auto page = [&] { clicked = dash::TopBar({"Home", "Tambrel", "Settings"}, true); };
    h.DashFrame(page);
    std::vector<testkit::DrawnText> last = h.FindAll("Settings");
    ASSERT_EQ(last.size(), 2u); // shadow first, then the text
    EXPECT_EQ(last[0].colour, IM_COL32(0, 0, 0, 153));
    EXPECT_EQ(last[1].colour, kWhite);
    std::vector<testkit::DrawnText> first = h.FindAll("Home");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].colour, IM_COL32(255, 255, 255, 153));
    EXPECT_NEAR(first[1].min.x, 48.0f, 3.0f);
    EXPECT_NEAR(first[0].min.x, first[1].min.x + 1.0f, 0.01f);
    std::vector<testkit::DrawnText> c = h.FindAll(dash::ClockText());
    ASSERT_EQ(c.size(), 2u) << dash::ClockText();
    EXPECT_EQ(c[1].colour, IM_COL32(255, 255, 255, 216));
    // The clock ends at 1280 - 48 - 44 = 1188, to the left of the gear.
    EXPECT_NEAR(c[1].max.x, 1280 - 48 - 44, 2.0f); // right-aligned left of the gear
    EXPECT_FALSE(clicked);

    // The gear's centre, 48 in from the right edge and 22 down from the top, plus 11 each way.
    ImVec2 gear(1280 - 48 - 11, 22 + 11);
    h.Click(gear);
    h.DashFrame(page);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
    // The click reports true for a single frame only.
    h.DashFrame(page);
    EXPECT_FALSE(clicked);

    // While a modal is open, clicking the gear is ignored.
    dash::Confirm("T", "B", "OK", nullptr);
    h.Click(gear);
    h.DashFrame(page);
    EXPECT_FALSE(clicked);
}

// Fade multiplies the colour's alpha by the factor: 1*0.5 gives 128, and any alpha times 0 gives
// 0.
TEST(DashDraw, FadeMultipliesAlpha) {
    EXPECT_EQ(dash::Fade(ImVec4(1, 0, 0, 1), 0.5f), IM_COL32(255, 0, 0, 128));
    EXPECT_EQ(dash::Fade(ImVec4(0, 0, 1, 0.5f), 0.0f), IM_COL32(0, 0, 255, 0));
}

} // namespace
