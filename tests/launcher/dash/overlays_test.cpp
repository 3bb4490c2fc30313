/*
 * Tests the two dash overlays: Toast's banner that drops in and leaves after five seconds, and the
 * achievement pop-up with its timing curves, subtitle and bell. Both are started by one call
 * inside a frame and then keep drawing on the foreground in later frames that run no page at all.
 * DashFrames(n, nullptr, dt) advances n such frames of dt seconds each, which is how the tests
 * step through the animations. The colour constants find a toast box among the drawn shapes.
 */
#include "launcher/dash/overlays.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

namespace dash = mirvel::dash;
using mirvel::Texture;
using mirvel::UiSound;

namespace {

// Fill colours of a plain toast box and of an error toast box, each at alpha 240.
const ImU32 kPlainToast = IM_COL32(36, 37, 42, 240);
const ImU32 kErrorToast = IM_COL32(150, 40, 40, 240);

TEST(DashToast, DropsInCentredAndLeavesAfterFiveSeconds) {
    // At 1080 pixels high, dash units scale by 1.5 (1080 over 720). The resting top of 64 units is
    // at 96 pixels, and the drop starts 30 units higher, at 51.
    testkit::ImGuiHarness h(ImVec2(1920, 1080));
    h.DashFrame([] { dash::Toast("Done.", false); });
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    std::vector<testkit::DrawnShape> box = h.Shapes(kPlainToast);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_TRUE(box[0].foreground);
    EXPECT_NEAR(box[0].min.y, (64 - 30) * 1.5f, 1.0f); // starts 30 units high
    EXPECT_NEAR((box[0].min.x + box[0].max.x) / 2, 960.0f, 1.0f);
    const testkit::DrawnText* text = h.FindText("Done.");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->foreground);
    EXPECT_EQ(text->colour, IM_COL32(255, 255, 255, 255));

    // After 30 frames of 0.01 s the box is at rest, and it is 60 wider than its text.
    h.DashFrames(30, nullptr, 0.01f); // 0.3 s: in place
    box = h.Shapes(kPlainToast);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_NEAR(box[0].min.y, 64 * 1.5f, 1.0f);
    EXPECT_NEAR(box[0].max.x - box[0].min.x, h.FindText("Done.")->max.x - h.FindText("Done.")->min.x + 60.0f, 4.0f);

    // 0.3 s plus 46 frames of 0.1 s is 4.9 s, so the toast still shows. Two more frames pass the
    // five-second mark, and the text and the box are both gone.
    h.DashFrames(46, nullptr, 0.1f); // 4.9 s
    EXPECT_TRUE(h.HasText("Done."));
    h.DashFrames(2, nullptr, 0.1f);
    EXPECT_FALSE(h.HasText("Done."));
    EXPECT_TRUE(h.Shapes(kPlainToast).empty());
}

TEST(DashToast, ErrorsSoundEveryTimeAndANewToastReplacesTheOld) {
    testkit::ImGuiHarness h;
    // An error toast plays the Error sound on each call, even when the text repeats. A later plain
    // toast replaces it, so the red box is gone.
    h.DashFrame([] { dash::Toast("Could not copy.", true); });
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Error});
    EXPECT_EQ(h.Shapes(kErrorToast).size(), 1u);
    h.DashFrame([] { dash::Toast("Could not copy.", true); });
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Error});
    h.DashFrame([] { dash::Toast("Saved.", false); });
    EXPECT_FALSE(h.HasText("Could not copy."));
    EXPECT_TRUE(h.HasText("Saved."));
    EXPECT_TRUE(h.Shapes(kErrorToast).empty());
    EXPECT_EQ(h.Shapes(kPlainToast).size(), 1u);
}

TEST(DashAchievement, CurvesTable) {
    const struct {
        double t;
        float circle, panel;
    } cases[] = {
        {0.0, 0.0f, 0.0f},  {0.15, 1.0877f, 0.0f}, {0.3, 1.0f, 0.0f}, {0.5, 1.0f, 0.5f},
        {0.7, 1.0f, 1.0f},  {3.0, 1.0f, 1.0f},     {5.3, 1.0f, 1.0f}, {5.475, 1.0f, 0.5f},
        {5.65, 1.0f, 0.0f}, {5.775, 0.5f, 0.0f},   {5.9, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float circle, panel;
        dash::AchievementCurves(c.t, &circle, &panel);
        EXPECT_NEAR(circle, c.circle, 1e-3f) << c.t;
        EXPECT_NEAR(panel, c.panel, 1e-3f) << c.t;
    }
    // InOutCubic is 4t³ on the first half and mirrors it on the second. So 0.25 gives 0.0625, and
    // 0.75 gives 1 − 0.0625 = 0.9375.
    const float inOut[][2] = {{0, 0}, {0.25f, 0.0625f}, {0.5f, 0.5f}, {0.75f, 0.9375f}, {1, 1}};
    for (const auto& c : inOut) EXPECT_FLOAT_EQ(dash::InOutCubic(c[0]), c[1]) << c[0];
}

TEST(DashAchievement, SubtitleNamesTheScore) {
    // A zero score leaves the name alone. Any other score, negatives included, comes before it as
    // the number, "G" and three blanks.
    EXPECT_EQ(dash::AchievementSubtitle("First Steps", 0), "First Steps");
    EXPECT_EQ(dash::AchievementSubtitle("First Steps", 30), "30G   First Steps");
    EXPECT_EQ(dash::AchievementSubtitle("Debt", -5), "-5G   Debt");
}

TEST(DashAchievement, BellVolumeIsClamped) {
    testkit::ImGuiHarness h;
    const struct {
        int volume;
        float gain;
    } cases[] = {{250, 1.0f}, {-5, 0.0f}, {40, 0.4f}, {100, 1.0f}};
    for (const auto& c : cases) {
        h.DashFrame([&] { dash::ShowAchievement(Texture{}, "Name", 10, true, c.volume); });
        std::vector<testkit::PlayedSound> played = testkit::TakeUiSounds();
        ASSERT_EQ(played.size(), 1u) << c.volume;
        EXPECT_EQ(played[0].sound, UiSound::Achievement);
        EXPECT_FLOAT_EQ(played[0].gain, c.gain) << c.volume;
    }
    // With its ring flag false the pop-up plays no sound at all.
    h.DashFrame([&] { dash::ShowAchievement(Texture{}, "Quiet", 10, false, 100); });
    EXPECT_TRUE(testkit::TakeUiSounds().empty());
}

TEST(DashAchievement, BellRingsWithInterfaceSoundsOff) {
    testkit::ImGuiHarness h;
    // With interface sounds off, the arrow press and the error toast stay silent, but the
    // achievement bell still plays.
    mirvel::SetUiSoundsEnabled(false);
    h.Press(ImGuiKey_DownArrow);
    h.DashFrame([] {
        dash::Toast("Oops.", true);
        dash::ShowAchievement(Texture{}, "Name", 10, true, 50);
    });
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Achievement});
    mirvel::SetUiSoundsEnabled(true);
}

TEST(DashAchievement, PopUpGrowsShowsItsTextsAndEnds) {
    testkit::ImGuiHarness h;
    Texture icon{(ImTextureID)31, 64, 64};
    h.DashFrame([&] { dash::ShowAchievement(icon, "First Steps", 25, false, 0); });
    // On the first frame only the medal is drawn; the panel and its title wait for the panel
    // curve.
    EXPECT_FALSE(h.HasText("Achievement unlocked")); // the medal alone at first
    EXPECT_TRUE(h.Shapes(IM_COL32(30, 30, 34, 245)).empty());
    h.DashFrames(100, nullptr, 0.01f); // 1 s: fully open
    const testkit::DrawnText* title = h.FindText("Achievement unlocked");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->foreground);
    EXPECT_EQ(title->colour, IM_COL32(200, 205, 210, 255));
    ASSERT_TRUE(h.HasText("25G   First Steps"));
    std::vector<testkit::DrawnShape> panel = h.Shapes(IM_COL32(30, 30, 34, 245));
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_NEAR(panel[0].max.y - panel[0].min.y, 70.0f, 1.5f);
    EXPECT_NEAR((panel[0].min.x + panel[0].max.x) / 2, 640.0f, 1.0f);
    // The 70-high panel is centred on the 1280 width, with its middle at 0.86 of the 720 height,
    // so its top is 619.2 − 35 = 584.2.
    EXPECT_NEAR(panel[0].min.y, 0.86f * 720 - 35, 1.0f);
    ASSERT_EQ(h.Images((ImTextureID)31).size(), 1u); // the icon inside the medal
    EXPECT_EQ(h.Shapes(IM_COL32(124, 194, 66, 255)).size(), 1u);

    // 1 s plus 48 frames of 0.1 s is 5.8 s. A non-negative start means the pop-up is still
    // running. By 6.1 s it has ended and reset start below zero.
    h.DashFrames(48, nullptr, 0.1f); // 5.8 s: not over yet
    EXPECT_GE(dash::GetAchievementToast().start, 0.0);
    h.DashFrames(3, nullptr, 0.1f); // 6.1 s: over after 5.9
    EXPECT_LT(dash::GetAchievementToast().start, 0.0);
    EXPECT_FALSE(h.HasText("Achievement unlocked"));
    EXPECT_TRUE(h.Images((ImTextureID)31).empty());
}

TEST(DashAchievement, ScoreZeroShowsTheNameAlone) {
    testkit::ImGuiHarness h;
    h.DashFrame([&] { dash::ShowAchievement(Texture{}, "Lost", 0, false, 0); });
    h.DashFrames(100, nullptr, 0.01f);
    // With score 0, the name appears as the only text holding it, and no "0G" prefix is drawn.
    std::vector<testkit::DrawnText> subtitle = h.FindAll("Lost");
    ASSERT_EQ(subtitle.size(), 1u);
    EXPECT_FALSE(h.HasText("0G"));
}

} // namespace
