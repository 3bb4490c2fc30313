/*
 * Tests dash frame setup and input. FrameScale and the easing curves are checked against tables.
 * Frames run through the harness then check the FrameInfo filled by BeginFrame, the slide and fade
 * of a started transition, how keyboard and gamepad keys map to actions and sounds, key repeat
 * timing, how dialogs block input, injected and consumed presses, the switch between gamepad and
 * mouse mode, and the mouse helpers. Input is fed to the harness before a DashFrame and read
 * inside the page callback. Sounds are drained with TakeUiSounds or TakeUiSoundIds so that sounds
 * from earlier frames don't mix into a check.
 */
#include "launcher/dash/frame.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "tests/harness/ui_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dash = mirvel::dash;
using mirvel::UiSound;

namespace {

// The actions the page saw in the last dash frame.
std::vector<int> PressedActions() {
    // Valid only inside a dash frame: it scans every action index from 0 to kActionCount - 1.
    std::vector<int> out;
    for (int a = 0; a < dash::kActionCount; a++)
        if (dash::Pressed(a)) out.push_back(a);
    return out;
}

// Page's callback captures this, so the Recorder must outlive the frames that use it. Each frame
// overwrites pressed.
struct Recorder {
    std::vector<int> pressed;
    std::function<void()> Page() {
        return [this] { pressed = PressedActions(); };
    }
};

// The scale is the smaller of width/1280 and height/720: for 800x480 that is min(0.625, 0.667) =
// 0.625, and for 2560x720 it is min(2, 1) = 1.
TEST(DashFrame, ScaleIsTheSmallerRatio) {
    const struct {
        float w, h, scale;
    } cases[] = {{1920, 1080, 1.5f}, {1280, 800, 1.0f},   {2560, 720, 1.0f}, {1280, 720, 1.0f},
                 {800, 480, 0.625f}, {1440, 860, 1.125f}, {640, 720, 0.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(dash::FrameScale(ImVec2(c.w, c.h)), c.scale) << c.w << "x" << c.h;
}

// The slide is 36*scale*(1-t)^3 with t = elapsed/0.28; at 0.14 s, t is 0.5, so 36*2*0.125 = 9. The
// fade is (1-t)^3 with t = elapsed/0.22; at 0.11 s that gives 0.125. Elapsed time is clamped to
// [0, 1] of each duration, so -1 behaves like 0.
TEST(DashFrame, EasingCurves) {
    const struct {
        double elapsed;
        float scale, slide, fade;
    } cases[] = {
        {0.0, 1.0f, 36.0f, 1.0f},    {0.14, 2.0f, 9.0f, 0.04808f}, {0.11, 1.0f, 8.057f, 0.125f},
        {0.22, 1.0f, 0.3542f, 0.0f}, {0.28, 1.5f, 0.0f, 0.0f},     {10.0, 1.0f, 0.0f, 0.0f},
        {-1.0, 1.0f, 36.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(dash::SlideInOffset(c.elapsed, c.scale), c.slide, 0.02f) << c.elapsed;
        EXPECT_NEAR(dash::PageFadeAlpha(c.elapsed), c.fade, 0.001f) << c.elapsed;
    }
    // EaseOutCubic(t) = 1 - (1-t)^3 with t clamped to [0, 1]: 0.5 gives 0.875.
    EXPECT_FLOAT_EQ(dash::EaseOutCubic(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(dash::EaseOutCubic(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(dash::EaseOutCubic(-1.0f), 0.0f);
}

TEST(DashFrame, FillsFrameInfoFromTheViewport) {
    testkit::ImGuiHarness h(ImVec2(1920, 1080));
    h.DashFrame();
    dash::FrameInfo& f = dash::GetFrameInfo();
    EXPECT_FLOAT_EQ(f.scale, 1.5f);
    EXPECT_EQ(f.pos.x, 0.0f); // no page change yet: nothing slides
    EXPECT_EQ(f.size.x, 1920.0f);
    EXPECT_EQ(f.max.y, 1080.0f);
    EXPECT_EQ(f.regular, h.fonts.regular);
    EXPECT_EQ(f.bold, h.fonts.bold);
}

// A null regular font falls back to ImGui's current font, and null semibold or bold falls back to
// regular.
TEST(DashFrame, MissingFontsFallBack) {
    testkit::ImGuiHarness h;
    ImFont* r = h.fonts.regular;
    ImFont* b = h.fonts.bold;
    h.Frame([&] {
        dash::BeginFrame(nullptr, nullptr, nullptr);
        dash::FrameInfo& f = dash::GetFrameInfo();
        EXPECT_EQ(f.regular, ImGui::GetFont());
        EXPECT_EQ(f.semibold, f.regular);
        EXPECT_EQ(f.bold, f.regular);
        dash::EndFrame();
    });
    h.Frame([&] {
        dash::BeginFrame(r, nullptr, nullptr);
        EXPECT_EQ(dash::GetFrameInfo().semibold, r);
        EXPECT_EQ(dash::GetFrameInfo().bold, r);
        dash::EndFrame();
    });
    h.Frame([&] {
        dash::BeginFrame(r, b, nullptr);
        EXPECT_EQ(dash::GetFrameInfo().bold, b);
        dash::EndFrame();
    });
}

// After StartTransition the page shifts right by 36*1.5 = 54, so max.x becomes 1974. The black
// fade is not shifted and is not in the foreground.
TEST(DashFrame, TransitionSlidesAndFadesThePageIn) {
    testkit::ImGuiHarness h(ImVec2(1920, 1080));
    h.DashFrame();
    EXPECT_TRUE(h.Shapes(IM_COL32(0, 0, 0, 255)).empty());
    h.Frame([&] {
        dash::StartTransition();
        dash::BeginFrame(h.fonts);
        EXPECT_FLOAT_EQ(dash::GetFrameInfo().pos.x, 36.0f * 1.5f);
        EXPECT_FLOAT_EQ(dash::GetFrameInfo().max.x, 1920.0f + 54.0f);
        dash::EndFrame();
    });
    // The fade covers the whole viewport, unshifted.
    std::vector<testkit::DrawnShape> black = h.Shapes(IM_COL32(0, 0, 0, 255));
    ASSERT_EQ(black.size(), 1u);
    EXPECT_FALSE(black[0].foreground);
    EXPECT_EQ(black[0].min.x, 0.0f);
    EXPECT_EQ(black[0].max.x, 1920.0f);
    // 0.12 s is past the midpoint of the 0.22 s fade but still within the 0.28 s slide.
    h.DashFrames(12, nullptr, 0.01f); // 0.12 s: fading, still sliding
    EXPECT_GT(dash::GetFrameInfo().pos.x, 0.0f);
    h.DashFrames(18, nullptr, 0.01f); // 0.30 s: settled
    EXPECT_EQ(dash::GetFrameInfo().pos.x, 0.0f);
    // By 0.30 s no black rect close to full width may remain.
    for (const testkit::DrawnShape& s : h.AllShapes())
        EXPECT_FALSE((s.colour & 0xFFFFFF) == 0 && s.max.x - s.min.x >= 1919.0f) << "fade still drawn";
}

struct KeyCase {
    ImGuiKey key;
    int action;
};

// Several keys share an action: Enter, KeypadEnter and Space all mean Accept.
const KeyCase kKeyboard[] = {
    {ImGuiKey_UpArrow, dash::Up},       {ImGuiKey_DownArrow, dash::Down}, {ImGuiKey_LeftArrow, dash::Left},
    {ImGuiKey_RightArrow, dash::Right}, {ImGuiKey_Enter, dash::Accept},   {ImGuiKey_KeypadEnter, dash::Accept},
    {ImGuiKey_Space, dash::Accept},     {ImGuiKey_Escape, dash::Back},    {ImGuiKey_Backspace, dash::Back},
    {ImGuiKey_Delete, dash::X},         {ImGuiKey_Tab, dash::Y},          {ImGuiKey_Q, dash::Prev},
    {ImGuiKey_PageUp, dash::Prev},      {ImGuiKey_E, dash::Next},         {ImGuiKey_PageDown, dash::Next},
};

// Both the d-pad and the left stick give directions; Start is the only source of Menu.
const KeyCase kGamepad[] = {
    {ImGuiKey_GamepadDpadUp, dash::Up},       {ImGuiKey_GamepadDpadDown, dash::Down},
    {ImGuiKey_GamepadDpadLeft, dash::Left},   {ImGuiKey_GamepadDpadRight, dash::Right},
    {ImGuiKey_GamepadLStickUp, dash::Up},     {ImGuiKey_GamepadLStickDown, dash::Down},
    {ImGuiKey_GamepadLStickLeft, dash::Left}, {ImGuiKey_GamepadLStickRight, dash::Right},
    {ImGuiKey_GamepadFaceDown, dash::Accept}, {ImGuiKey_GamepadFaceRight, dash::Back},
    {ImGuiKey_GamepadFaceLeft, dash::X},      {ImGuiKey_GamepadFaceUp, dash::Y},
    {ImGuiKey_GamepadL1, dash::Prev},         {ImGuiKey_GamepadR1, dash::Next},
    {ImGuiKey_GamepadStart, dash::Menu},
};

// Accept and Back have their own sounds, X, Y and Menu are silent, and every other action
// (directions, Prev, Next) plays Move.
std::vector<int> ExpectedSound(int action) {
    switch (action) {
    case dash::Accept:
        return {UiSound::Accept};
    case dash::Back:
        return {UiSound::Back};
    case dash::X:
    case dash::Y:
    case dash::Menu:
        return {};
    default:
        return {UiSound::Move};
    }
}

TEST(DashActions, EveryKeyboardAndControllerKeyGivesItsActionAndSound) {
    testkit::ImGuiHarness h;
    Recorder rec;
    // The first frame and the drain clear anything left over from harness setup.
    h.DashFrame();
    testkit::TakeUiSounds();
    std::vector<KeyCase> all(std::begin(kKeyboard), std::end(kKeyboard));
    all.insert(all.end(), std::begin(kGamepad), std::end(kGamepad));
    for (const KeyCase& c : all) {
        h.Press(c.key);
        h.DashFrame(rec.Page());
        EXPECT_EQ(rec.pressed, std::vector<int>{c.action}) << ImGui::GetKeyName(c.key);
        EXPECT_EQ(testkit::TakeUiSoundIds(), ExpectedSound(c.action)) << ImGui::GetKeyName(c.key);
        h.DashFrame(rec.Page()); // the release
        EXPECT_TRUE(rec.pressed.empty()) << ImGui::GetKeyName(c.key);
    }
    // Keys outside the table do nothing.
    h.Press(ImGuiKey_A);
    h.DashFrame(rec.Page());
    EXPECT_TRUE(rec.pressed.empty());
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
}

TEST(DashActions, GamepadKeysNeedTheBackendFlag) {
    testkit::ImGuiHarness h;
    Recorder rec;
    // With the HasGamepad backend flag cleared, gamepad keys give no action.
    ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    h.Press(ImGuiKey_GamepadFaceDown);
    h.DashFrame(rec.Page());
    EXPECT_TRUE(rec.pressed.empty());
}

TEST(DashActions, StickPastItsThresholdIsADirection) {
    testkit::ImGuiHarness h;
    Recorder rec;
    // An analog value of 0.2 is already far enough to count as Down.
    h.KeyAnalog(ImGuiKey_GamepadLStickDown, true, 0.2f);
    h.DashFrame(rec.Page());
    EXPECT_EQ(rec.pressed, std::vector<int>{dash::Down});
}

// A held direction fires at once, then once more after just over 0.275 s, then every 0.05 s. Over
// 0.5 s that is 6 presses, each with a Move sound. A held Enter fires only once.
TEST(DashActions, OnlyDirectionsRepeatWhileHeld) {
    testkit::ImGuiHarness h;
    const float dt = 0.005f;
    for (ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_GamepadDpadDown}) {
        h.DashFrames(2, nullptr, dt);
        testkit::TakeUiSounds();
        std::vector<double> at;
        int sounds = 0;
        h.KeyDown(key);
        double start = -1;
        for (int i = 0; i < 100; i++) { // 0.5 s
            h.DashFrame(
                [&] {
                    if (dash::Pressed(dash::Down)) at.push_back(h.Time());
                },
                dt);
            // start is the time of the first frame after KeyDown, which is when the first press
            // must land.
            if (start < 0) start = h.Time();
            sounds += (int)testkit::TakeUiSoundIds().size();
        }
        h.KeyUp(key);
        h.DashFrame(nullptr, dt);
        // At once, after 0.275 s, then every 0.05 s: 0, ~0.28, ~0.33, ~0.38, ~0.43, ~0.48.
        ASSERT_EQ(at.size(), 6u) << ImGui::GetKeyName(key);
        EXPECT_EQ(at[0], start);
        EXPECT_GT(at[1] - start, 0.275);
        EXPECT_LE(at[1] - start, 0.275 + dt + 1e-6);
        for (size_t i = 2; i < at.size(); i++) EXPECT_NEAR(at[i] - at[i - 1], 0.05, dt + 1e-6);
        EXPECT_EQ(sounds, 6); // a Move sound with each
    }
    int accepts = 0;
    h.KeyDown(ImGuiKey_Enter);
    for (int i = 0; i < 100; i++) h.DashFrame([&] { accepts += dash::Pressed(dash::Accept); }, dt);
    h.KeyUp(ImGuiKey_Enter);
    EXPECT_EQ(accepts, 1);
}

// While a dialog is open, the page sees no presses, but RawDown still reports the key and the
// sound still plays.
TEST(DashActions, DialogHidesPressesButNotTheirSound) {
    testkit::ImGuiHarness h;
    Recorder rec;
    h.DashFrame();
    dash::Confirm("Title", "Body", "OK", nullptr);
    h.DashFrames(2);
    testkit::TakeUiSounds();
    h.Press(ImGuiKey_DownArrow);
    h.DashFrame([&] {
        rec.pressed = PressedActions();
        EXPECT_TRUE(dash::RawDown(dash::Down));
    });
    EXPECT_TRUE(rec.pressed.empty());
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    h.DashFrame();
    // Enter answers the dialog: the page still sees nothing, the Accept sound plays and the modal
    // closes.
    h.Press(ImGuiKey_Enter); // answers the dialog (Cancel is preselected)
    h.DashFrame(rec.Page());
    EXPECT_TRUE(rec.pressed.empty());
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
    EXPECT_FALSE(dash::ModalOpen());
}

TEST(DashActions, InjectedPressCountsInTheNextFrameOnly) {
    testkit::ImGuiHarness h;
    Recorder rec;
    // An injected press plays no sound in the frame that injects it; the press and its Move sound
    // arrive together in the next frame.
    h.DashFrame([] { dash::InjectPress(dash::Next); });
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    h.DashFrame(rec.Page());
    EXPECT_EQ(rec.pressed, std::vector<int>{dash::Next});
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    h.DashFrame(rec.Page());
    EXPECT_TRUE(rec.pressed.empty());
    // Out-of-range actions are ignored.
    dash::InjectPress(-1);
    dash::InjectPress(dash::kActionCount);
    h.DashFrame(rec.Page());
    EXPECT_TRUE(rec.pressed.empty());
    EXPECT_FALSE(dash::Pressed(99));
}

// ConsumePress hides the press from Pressed for the rest of the frame, while RawDown still shows
// the key as held.
TEST(DashActions, ConsumedPressIsGoneForTheRestOfTheFrame) {
    testkit::ImGuiHarness h;
    h.Press(ImGuiKey_Enter);
    h.DashFrame([] {
        EXPECT_TRUE(dash::Pressed(dash::Accept));
        dash::ConsumePress(dash::Accept);
        EXPECT_FALSE(dash::Pressed(dash::Accept));
        EXPECT_TRUE(dash::RawDown(dash::Accept));
    });
}

// SDL_QUERY reads the cursor's visibility without changing it.
bool CursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

// The mode is taken from the HasGamepad flag only on the first frame, so setting the flag
// afterwards does not switch it. A gamepad key switches to gamepad mode, hides the cursor and sets
// NoMouseCursorChange. A mouse move of 3 pixels or more, any keyboard key or a mouse button
// switches back.
TEST(DashInputMode, FollowsTheLastDeviceUsed) {
    testkit::ImGuiHarness h;
    ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    h.MouseMove(ImVec2(100, 100));
    h.DashFrame();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    EXPECT_FALSE(dash::UsingGamepad()); // taken from the backend flag on the first frame
    EXPECT_TRUE(CursorShown());

    auto toGamepad = [&] {
        h.Press(ImGuiKey_GamepadFaceUp);
        h.DashFrame();
        EXPECT_TRUE(dash::UsingGamepad());
        EXPECT_FALSE(CursorShown());
        EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
        h.DashFrame();
    };
    toGamepad();
    h.MouseMove(ImVec2(102, 100)); // 2 pixels: not a move
    h.DashFrame();
    EXPECT_TRUE(dash::UsingGamepad());
    h.MouseMove(ImVec2(102, 103)); // 3 pixels
    h.DashFrame();
    EXPECT_FALSE(dash::UsingGamepad());
    EXPECT_TRUE(CursorShown());
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);

    toGamepad();
    h.Press(ImGuiKey_A); // any keyboard key, bound or not
    h.DashFrame();
    EXPECT_FALSE(dash::UsingGamepad());

    toGamepad();
    h.MouseButton(0, true);
    h.DashFrame();
    h.MouseButton(0, false);
    EXPECT_FALSE(dash::UsingGamepad());
    EXPECT_TRUE(CursorShown());
}

// The harness reports a gamepad by default, so the first frame starts in gamepad mode; Enter then
// brings the cursor back.
TEST(DashInputMode, FirstFrameTakesTheGamepadFlag) {
    testkit::ImGuiHarness h; // the harness reports a gamepad
    h.DashFrame();
    EXPECT_TRUE(dash::UsingGamepad());
    EXPECT_FALSE(CursorShown());
    h.Press(ImGuiKey_Enter);
    h.DashFrame();
    EXPECT_TRUE(CursorShown());
}

TEST(DashMouse, HoverClickWheelAndMoveAreHiddenByADialog) {
    testkit::ImGuiHarness h;
    ImVec2 a(100, 100), b(200, 150);
    h.MouseMove(ImVec2(10, 10));
    // This frame sets the starting mouse position, so the next move counts as a move.
    h.DashFrame();
    h.MouseMove(ImVec2(150, 120));
    h.DashFrame([&] {
        EXPECT_TRUE(dash::Hovered(a, b));
        EXPECT_FALSE(dash::Hovered(ImVec2(0, 0), ImVec2(50, 50)));
        EXPECT_TRUE(dash::MouseMoved());
    });
    h.Wheel(-1.0f);
    h.DashFrame([&] {
        // A frame with only a wheel change reports no movement.
        EXPECT_FALSE(dash::MouseMoved());
        EXPECT_EQ(dash::MouseWheel(), -1.0f);
    });
    h.Click(ImVec2(150, 120));
    bool clicked = false;
    h.DashFrame([&] { clicked = dash::Clicked(a, b); });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
    h.DashFrame([&] { EXPECT_FALSE(dash::Clicked(a, b)); }); // the release

    // With a dialog open, hover, movement, the wheel (which reads 0) and clicks are all hidden
    // from the page.
    dash::Confirm("Sure?", "", "Yes", nullptr);
    h.MouseMove(ImVec2(160, 121));
    h.DashFrame([&] {
        EXPECT_FALSE(dash::Hovered(a, b));
        EXPECT_FALSE(dash::MouseMoved());
    });
    h.Wheel(1.0f);
    h.DashFrame([&] { EXPECT_EQ(dash::MouseWheel(), 0.0f); });
    h.Click(ImVec2(150, 120));
    h.DashFrame([&] { EXPECT_FALSE(dash::Clicked(a, b)); });
}

} // namespace
