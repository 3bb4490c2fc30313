// A virtual SDL game controller drives the dash through a real window and
// Dear ImGui's SDL2 backend, as a player's controller would.
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"
#include "tests/harness/dash_window.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace dash = mirvel::dash;
using mirvel::UiSound;

namespace {

// Holds the virtual controller for one test. The destructor closes the opened joystick before it
// detaches the virtual device. Each step is skipped if the test stopped before that resource
// existed, that is while device is still -1 or joystick is still null.
struct ControllerFixture {
    testkit::DashWindow window{640, 360};
    int device = -1;
    SDL_Joystick* joystick = nullptr;
    std::vector<int> pressed; // the actions the page saw in the last frame

    ~ControllerFixture() {
        if (joystick) SDL_JoystickClose(joystick);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
    }

    // The list is rebuilt inside the window's frame callback, so it holds only what dash::Pressed
    // reported in that one frame, in ascending action order.
    void Frame() {
        window.Frame([this] {
            pressed.clear();
            for (int a = 0; a < dash::kActionCount; a++)
                if (dash::Pressed(a)) pressed.push_back(a);
        });
    }

    // Frames until the page sees an action (at most `frames`); the actions seen.
    std::vector<int> FramesUntilPress(int frames) {
        // Frames are spaced 5 ms apart so that input set from the test can arrive between them.
        // With 20 frames the wait is bounded by about 100 ms of delays plus the frame time.
        for (int i = 0; i < frames; i++) {
            Frame();
            if (!pressed.empty()) return pressed;
            SDL_Delay(5);
        }
        // An empty result means no action came within the limit. The dead-zone check depends on
        // this.
        return {};
    }

    // Centers the left stick's Y axis and lifts every button, then runs four frames so the page
    // sees everything released. It then drains the sounds those frames queued, so the next
    // TakeUiSoundIds holds only the next press's sounds.
    void Release() {
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) SDL_JoystickSetVirtualButton(joystick, b, 0);
        for (int i = 0; i < 4; i++) Frame();
        testkit::TakeUiSounds();
    }
};

TEST(DashController, DpadAndStickPastTheDeadZoneReachTheActions) {
    ControllerFixture f;
    ASSERT_TRUE(f.window.ok) << f.window.error;
    // Attaches a virtual joystick of game-controller type with every standard axis and button and
    // no hats. The test then sets its inputs by SDL_CONTROLLER_* indices.
    f.device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(f.device, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(f.device));
    f.joystick = SDL_JoystickOpen(f.device);
    ASSERT_TRUE(f.joystick) << SDL_GetError();

    // The backend opens the controller when SDL reports it; controller input
    // reaches SDL only while the window has the keyboard focus.
    ImGuiIO& io = ImGui::GetIO();
    testkit::EventDeadline deadline;
    // Runs frames until both the gamepad flag and the focus hold, or the deadline runs out. The
    // two asserts that follow report which condition failed.
    while (!((io.BackendFlags & ImGuiBackendFlags_HasGamepad) && f.window.Focused()) && deadline.Left() > 0) {
        f.Frame();
        SDL_Delay(10);
    }
    ASSERT_TRUE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);
    ASSERT_TRUE(f.window.Focused());
    // Clears anything left over from the waiting frames before the first real press.
    f.Release();

    SDL_JoystickSetVirtualButton(f.joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    EXPECT_EQ(f.FramesUntilPress(20), std::vector<int>{dash::Down});
    EXPECT_TRUE(dash::UsingGamepad());
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    f.Release();

    // Inside the dead zone and its threshold (about 10,477): nothing.
    SDL_JoystickSetVirtualAxis(f.joystick, SDL_CONTROLLER_AXIS_LEFTY, 10000);
    // 10000 is inside the threshold, so ten frames pass with no action. 12000 passes it and gives
    // Down, and -20000 gives Up because negative Y is up.
    EXPECT_TRUE(f.FramesUntilPress(10).empty());
    SDL_JoystickSetVirtualAxis(f.joystick, SDL_CONTROLLER_AXIS_LEFTY, 12000);
    EXPECT_EQ(f.FramesUntilPress(20), std::vector<int>{dash::Down});
    f.Release();
    SDL_JoystickSetVirtualAxis(f.joystick, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    EXPECT_EQ(f.FramesUntilPress(20), std::vector<int>{dash::Up});
    f.Release();

    // Each row pairs a button with the single action it must give and the sounds it must queue. An
    // empty sound list means the press plays nothing.
    const struct {
        int button;
        int action;
        std::vector<int> sound;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, dash::Accept, {UiSound::Accept}},
        {SDL_CONTROLLER_BUTTON_B, dash::Back, {UiSound::Back}},
        {SDL_CONTROLLER_BUTTON_X, dash::X, {}},
        {SDL_CONTROLLER_BUTTON_Y, dash::Y, {}},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, dash::Prev, {UiSound::Move}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, dash::Next, {UiSound::Move}},
        {SDL_CONTROLLER_BUTTON_START, dash::Menu, {}},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, dash::Left, {UiSound::Move}},
    };
    for (const auto& b : buttons) {
        SDL_JoystickSetVirtualButton(f.joystick, b.button, 1);
        EXPECT_EQ(f.FramesUntilPress(20), std::vector<int>{b.action}) << b.button;
        EXPECT_EQ(testkit::TakeUiSoundIds(), b.sound) << b.button;
        f.Release();
    }
}

} // namespace
