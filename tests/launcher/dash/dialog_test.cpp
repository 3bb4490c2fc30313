/*
 * Tests for the dash modal dialogs: Confirm, ConfirmWithCancel and CaptureKey. They run inside
 * ImGuiHarness frames, where the harness injects keys, gamepad buttons and mouse moves or clicks,
 * and reads back the drawn text, shapes and interface sounds. The tests cover layout and
 * preselection, answering by keyboard, gamepad and mouse, and ignoring input in the frame that
 * opens a dialog. They also check that a callback may open the next dialog, that a newer dialog
 * replaces the open one, and which inputs key capture offers to its callback.
 */
#include "launcher/dash/dialog.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

namespace dash = mirvel::dash;
using mirvel::UiSound;

namespace {

// Counts callback runs. The lambdas capture this, so a Calls object must outlive any dialog that
// holds its callbacks.
struct Calls {
    int confirmed = 0;
    int cancelled = 0;
    std::function<void()> Confirm() {
        return [this] { confirmed++; };
    }
    std::function<void()> Cancel() {
        return [this] { cancelled++; };
    }
};

ImVec2 CentreOf(const testkit::ImGuiHarness& h, const std::string& text) {
    const testkit::DrawnText* t = h.FindText(text);
    EXPECT_TRUE(t) << text;
    // A missing text already failed the EXPECT above. The off-screen point keeps callers from
    // clicking a made-up spot inside the page.
    if (!t) return ImVec2(-100, -100);
    return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
}

TEST(DashDialog, DrawsTitleBodyAndButtonsAboveThePage) {
    // At 1920 x 1080 the dialog scale is 1.5, so a 540-unit box is 810 pixels wide and centred on
    // x = 960.
    testkit::ImGuiHarness h(ImVec2(1920, 1080));
    dash::Confirm("Delete the backup?", "The archive is removed from the disk.", "Delete", nullptr);
    h.DashFrames(20);
    for (const char* t : {"Delete the backup?", "The archive is removed from the disk.", "Delete", "Cancel"}) {
        const testkit::DrawnText* d = h.FindText(t);
        ASSERT_TRUE(d) << t;
        EXPECT_TRUE(d->foreground) << t;
    }
    // The box colour must be drawn exactly once, so the box is a single shape.
    std::vector<testkit::DrawnShape> box = h.Shapes(IM_COL32(32, 33, 38, 255));
    ASSERT_EQ(box.size(), 1u);
    EXPECT_NEAR(box[0].max.x - box[0].min.x, 540 * 1.5f, 1.5f);
    EXPECT_NEAR((box[0].min.x + box[0].max.x) / 2, 960.0f, 1.0f);
    EXPECT_EQ(h.Shapes(IM_COL32(0, 0, 0, 168)).size(), 1u); // the dimmed page
    // Cancel is preselected: white pill, dark text.
    EXPECT_EQ(h.FindText("Cancel")->colour, IM_COL32(17, 17, 20, 255));
    EXPECT_EQ(h.FindText("Delete")->colour, IM_COL32(255, 255, 255, 255));
    // The cancel pill ends 32 units inside the box.
    EXPECT_NEAR(h.Shapes(IM_COL32(255, 255, 255, 255))[0].max.x, box[0].max.x - 32 * 1.5f, 1.0f);
}

TEST(DashDialog, OpeningPressDoesNotAnswerIt) {
    testkit::ImGuiHarness h;
    Calls calls;
    // The Enter that opens the dialog within this same frame must not also answer it in later
    // frames.
    h.Press(ImGuiKey_Enter);
    h.DashFrame([&] {
        if (dash::Pressed(dash::Accept))
            dash::ConfirmWithCancel("Play?", "", "Play", calls.Confirm(), "Not now", calls.Cancel());
    });
    EXPECT_TRUE(dash::ModalOpen());
    h.DashFrames(3);
    EXPECT_TRUE(dash::ModalOpen());
    EXPECT_EQ(calls.confirmed + calls.cancelled, 0);
}

TEST(DashDialog, AcceptRunsThePreselectedButton) {
    testkit::ImGuiHarness h;
    const struct {
        bool withCancel;
        std::vector<ImGuiKey> keys;
        int confirmed, cancelled;
    } cases[] = {
        {false, {ImGuiKey_Enter}, 0, 0},                      // Confirm: Cancel is preselected
        {false, {ImGuiKey_RightArrow, ImGuiKey_Enter}, 1, 0}, // moved to the confirm button
        {true, {ImGuiKey_GamepadFaceDown}, 1, 0},             // ConfirmWithCancel: confirm preselected
        {true, {ImGuiKey_LeftArrow, ImGuiKey_Space}, 0, 1},   // Accept on the cancel button
        {true, {ImGuiKey_Escape}, 0, 0},                      // Back never runs onCancel
        {true, {ImGuiKey_GamepadFaceRight}, 0, 0},
        {true, {ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_Enter}, 1, 0},
    };
    // The harness is reused, so each case opens a fresh dialog. Then each key gets two frames,
    // since the frame right after opening reads no input.
    for (const auto& c : cases) {
        Calls calls;
        h.DashFrame([&] {
            if (c.withCancel)
                dash::ConfirmWithCancel("T", "B", "Yes", calls.Confirm(), "No", calls.Cancel());
            else
                dash::Confirm("T", "B", "Yes", calls.Confirm());
        });
        for (ImGuiKey k : c.keys) {
            h.Press(k);
            h.DashFrames(2);
        }
        EXPECT_FALSE(dash::ModalOpen());
        EXPECT_EQ(calls.confirmed, c.confirmed) << c.withCancel << " " << c.keys.size();
        EXPECT_EQ(calls.cancelled, c.cancelled) << c.withCancel << " " << c.keys.size();
    }
}

TEST(DashDialog, MouseHoverSelectsAndClicksAnswer) {
    testkit::ImGuiHarness h;
    Calls calls;
    dash::ConfirmWithCancel("T", "B", "Yes", calls.Confirm(), "No", calls.Cancel());
    h.MouseMove(ImVec2(5, 5));
    h.DashFrames(2);
    testkit::TakeUiSounds();
    ImVec2 no = CentreOf(h, "No");
    h.MouseMove(no);
    h.DashFrame();
    // Hovering "No" selects index 1 and plays Move once. Moving within the same button plays
    // nothing, because the selection did not change.
    EXPECT_EQ(dash::GetModal().selected, 1);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Move});
    h.MouseMove(ImVec2(no.x + 1, no.y)); // still on it: no sound
    h.DashFrame();
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());

    // A click answers the button under it and plays Accept.
    h.Click(no);
    h.DashFrame();
    EXPECT_EQ(calls.cancelled, 1);
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
    EXPECT_FALSE(dash::ModalOpen());

    dash::ConfirmWithCancel("T", "B", "Yes", calls.Confirm(), "No", calls.Cancel());
    h.DashFrames(3);
    h.Click(CentreOf(h, "Yes"));
    h.DashFrame();
    EXPECT_EQ(calls.confirmed, 1);

    // A click outside the box is Back; inside the box but off the buttons, nothing.
    dash::ConfirmWithCancel("Title", "B", "Yes", calls.Confirm(), "No", calls.Cancel());
    h.DashFrames(3);
    // A click on the title is inside the box but off the buttons, so the dialog stays open. A
    // click at (10, 10) is outside the box and acts as Back, running neither callback.
    h.Click(CentreOf(h, "Title"));
    h.DashFrames(2);
    EXPECT_TRUE(dash::ModalOpen());
    h.Click(ImVec2(10, 10));
    h.DashFrames(2);
    EXPECT_FALSE(dash::ModalOpen());
    EXPECT_EQ(calls.confirmed, 1);
    EXPECT_EQ(calls.cancelled, 1);
}

TEST(DashDialog, ClickInTheFirstFrameDoesNothing) {
    testkit::ImGuiHarness h;
    Calls calls;
    h.DashFrame();
    // The click is queued before the frame that opens the dialog, so it must not close it.
    h.Click(ImVec2(10, 10));
    h.DashFrame([&] { dash::Confirm("T", "B", "Yes", calls.Confirm()); });
    EXPECT_TRUE(dash::ModalOpen());
}

TEST(DashDialog, CallbackMayOpenTheNextDialog) {
    testkit::ImGuiHarness h;
    int second = 0;
    dash::ConfirmWithCancel(
        "First", "B", "Next", [&] { dash::Confirm("Second", "B", "Done", [&] { second++; }); }, "Stop", nullptr);
    h.DashFrames(2);
    h.Press(ImGuiKey_Enter);
    h.DashFrame();
    ASSERT_TRUE(dash::ModalOpen());
    // The new dialog takes over at once, with cancel (index 1) preselected, and only its text is
    // drawn from then on.
    EXPECT_EQ(dash::GetModal().title, "Second");
    EXPECT_EQ(dash::GetModal().selected, 1);
    h.DashFrames(2);
    EXPECT_TRUE(h.HasText("Second"));
    EXPECT_FALSE(h.HasText("First"));
    h.Press(ImGuiKey_RightArrow);
    h.DashFrames(2);
    h.Press(ImGuiKey_Enter);
    h.DashFrames(2);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(dash::ModalOpen());
}

TEST(DashDialog, NewerDialogReplacesTheOpenOne) {
    testkit::ImGuiHarness h;
    Calls calls;
    dash::ConfirmWithCancel("Old", "B", "Yes", calls.Confirm(), "No", calls.Cancel());
    // The newer Confirm replaces everything from the old dialog, including its cancel label and
    // onCancel.
    dash::Confirm("New", "B", "OK", nullptr);
    EXPECT_EQ(dash::GetModal().cancelLabel, "Cancel");
    EXPECT_FALSE(dash::GetModal().onCancel);
    h.DashFrames(2);
    h.Press(ImGuiKey_Enter);
    h.DashFrames(2);
    // Enter answers "New", whose cancel is preselected and has no callback, so neither of the old
    // callbacks runs.
    EXPECT_EQ(calls.confirmed + calls.cancelled, 0);
}

// Matches both the side-specific modifier keys and ImGui's ReservedForMod entries.
bool IsModifier(ImGuiKey k) {
    return (k >= ImGuiKey_LeftCtrl && k <= ImGuiKey_RightSuper) ||
           (k >= ImGuiKey_ReservedForModCtrl && k <= ImGuiKey_ReservedForModSuper);
}

TEST(DashKeyCapture, RefusedKeysKeepItOpenAndTheNextKeyIsTaken) {
    testkit::ImGuiHarness h;
    std::vector<ImGuiKey> offered;
    auto capture = [&] {
        dash::CaptureKey("Jump", [&](ImGuiKey k) {
            offered.push_back(k);
            // The callback refuses modifiers, which keeps the capture open, and accepts any other
            // key.
            return !IsModifier(k);
        });
    };
    capture();
    h.DashFrame();
    EXPECT_TRUE(h.HasText("Press a key for Jump"));
    EXPECT_TRUE(h.HasText("Press the key or mouse button to use. Esc, or B on the controller, cancels."));
    EXPECT_TRUE(h.FindText("Cancel") == nullptr); // no buttons

    h.Press(ImGuiKey_K); // the second frame still reads nothing
    h.DashFrames(2);
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(dash::ModalOpen());

    h.Press(ImGuiKey_LeftCtrl);
    h.DashFrames(2);
    EXPECT_TRUE(dash::ModalOpen());
    ASSERT_FALSE(offered.empty());
    // Only modifier keys were offered while Ctrl was held.
    for (ImGuiKey k : offered) EXPECT_TRUE(IsModifier(k)) << ImGui::GetKeyName(k);

    offered.clear();
    h.Press(ImGuiKey_Backspace); // Back elsewhere, but bindable here
    h.DashFrame();
    // Backspace is taken as a binding here and closes the capture.
    EXPECT_EQ(offered, std::vector<ImGuiKey>{ImGuiKey_Backspace});
    EXPECT_FALSE(dash::ModalOpen());
}

TEST(DashKeyCapture, EscapeAndBCancelWithoutAsking) {
    testkit::ImGuiHarness h;
    for (ImGuiKey cancel : {ImGuiKey_Escape, ImGuiKey_GamepadFaceRight}) {
        int asked = 0;
        // Every offered key would be accepted, so a nonzero count would show Escape or B reaching
        // the callback.
        dash::CaptureKey("Jump", [&](ImGuiKey) { return ++asked > 0; });
        h.DashFrames(2);
        h.Press(cancel);
        h.DashFrames(2);
        EXPECT_FALSE(dash::ModalOpen()) << ImGui::GetKeyName(cancel);
        EXPECT_EQ(asked, 0) << ImGui::GetKeyName(cancel);
    }
}

TEST(DashKeyCapture, MouseButtonsAreOfferedGamepadKeysAreNot) {
    testkit::ImGuiHarness h;
    std::vector<ImGuiKey> offered;
    dash::CaptureKey("Fire", [&](ImGuiKey k) {
        offered.push_back(k);
        return k == ImGuiKey_MouseRight;
    });
    h.DashFrames(2);
    // Gamepad buttons are never offered to the callback.
    h.Press(ImGuiKey_GamepadFaceDown);
    h.DashFrames(2);
    EXPECT_TRUE(offered.empty());
    // A left click is offered and refused, so the capture stays open. The right click is accepted
    // and closes it.
    h.Click(ImVec2(20, 20), 0);
    h.DashFrames(2);
    EXPECT_EQ(offered, std::vector<ImGuiKey>{ImGuiKey_MouseLeft});
    EXPECT_TRUE(dash::ModalOpen());
    h.Click(ImVec2(20, 20), 1);
    h.DashFrames(2);
    EXPECT_EQ(offered.back(), ImGuiKey_MouseRight);
    EXPECT_FALSE(dash::ModalOpen());
}

TEST(DashKeyCapture, NoCallbackLeavesItOpenUntilCancelled) {
    testkit::ImGuiHarness h;
    // With no callback, no key is ever taken. Only Escape or B can close the capture.
    dash::CaptureKey("Jump", nullptr);
    h.DashFrames(2);
    h.Press(ImGuiKey_K);
    h.DashFrames(2);
    EXPECT_TRUE(dash::ModalOpen());
    h.Press(ImGuiKey_Escape);
    h.DashFrames(2);
    EXPECT_FALSE(dash::ModalOpen());
}

} // namespace
