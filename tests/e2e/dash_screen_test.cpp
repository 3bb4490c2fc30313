// Screenshots of the toolkit's test screen in a real window, at the launcher's
// largest window and at a handheld size, for people to look at
// (build/screenshots/dash_*.png).
#include "launcher/dash/dialog.h"
#include "tests/harness/dash_test_screen.h"
#include "tests/harness/dash_window.h"
#include "tests/harness/launcher_run.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(DashScreen, ScreenshotsAtDesktopAndHandheldSizes) {
    const struct {
        int width, height;
        bool controller, dialog;
        const char* name;
    } shots[] = {
        {1440, 860, false, false, "dash_1440x860"},
        {800, 480, true, false, "dash_800x480_controller"},
        {800, 480, false, true, "dash_800x480_dialog"},
    };
    for (const auto& shot : shots) {
        testkit::DashWindow w(shot.width, shot.height);
        ASSERT_TRUE(w.ok) << w.error;
        int device = -1;
        if (shot.controller) // the first frame takes controller mode from the backend
            device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
        testkit::DashTestScreen screen;
        if (shot.dialog)
            mirvel::dash::ConfirmWithCancel("Restore this backup?",
                                            "The saves in the game's folder are replaced by the backup's. "
                                            "Your other backups are left as they are.",
                                            "Restore", nullptr, "Keep current saves", nullptr);
        for (int i = 0; i < 30; i++) w.Frame([&] { screen.Draw(); });
        std::string bmp = testkit::ReviewPath(std::string(shot.name) + ".bmp");
        w.Frame([&] { screen.Draw(); }, bmp);
        if (device >= 0) SDL_JoystickDetachVirtual(device);

        testkit::Bmp picture = testkit::ReadBmp(bmp);
        ASSERT_TRUE(picture.ok) << picture.error;
        EXPECT_EQ(picture.width, shot.width);
        EXPECT_EQ(picture.height, shot.height);
        // The selected row's white outline is on the picture, inside the list.
        int bright = 0;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width / 2; x++) {
                const uint8_t* p = picture.At(x, y);
                bright += p[0] > 240 && p[1] > 240 && p[2] > 240;
            }
        EXPECT_GT(bright, 100) << shot.name;
        testkit::BmpToPng(bmp, testkit::ReviewPath(std::string(shot.name) + ".png"));
    }
}

} // namespace
