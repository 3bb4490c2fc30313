/*
 * Tests the prompt a launcher can show before PLAY. The fixture's promptBeforePlay hook counts its
 * calls and returns whatever next holds, and each PromptButton records its label when its action
 * runs. A proceeding button runs its action and then returns 1 from Frame in the same frame, while
 * a non-proceeding one only runs its action. A Back button appears when every button proceeds.
 */
#include "support/ui/launcher_window.h"
#include "tests/support/ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testkit::KitFixture;
using testkit::Packed;

namespace {

struct PromptFixture : KitFixture {
    int asked = 0;
    std::vector<std::string> ran; // actions, in order
    qel::Prompt next;

    PromptFixture() {
        qel::LauncherConfig c = Config();
        // next converts to an engaged optional, so each time the hook is asked it returns a prompt
        // to show.
        c.promptBeforePlay = [this]() -> std::optional<qel::Prompt> {
            asked++;
            return next;
        };
        Make(std::move(c));
        Frames(2);
    }
    qel::PromptButton Button(const char* label, bool accent, bool proceed) {
        std::string name = label;
        // The label is copied into name, so the lambda owns the text it records.
        return qel::PromptButton{label, accent, proceed, [this, name] { ran.push_back(name); }};
    }
};

TEST(LauncherPrompt, EscapePicksBackAndDoesNotPlay) {
    PromptFixture f;
    f.next = qel::Prompt{"Online play", {"The servers are down."}, "A note.", {f.Button("Play offline", true, true)}};
    // Enter on the page asks for PLAY, which calls the hook; Frame returns 0 because the prompt is
    // shown instead of playing.
    EXPECT_EQ(f.PressKey(ImGuiKey_Enter), 0);
    EXPECT_EQ(f.asked, 1);
    f.Frames(2);
    ASSERT_TRUE(f.h.HasText("Online play"));
    EXPECT_TRUE(f.h.HasText("The servers are down."));
    EXPECT_TRUE(f.h.HasText("Back"));
    EXPECT_EQ(f.h.FindText("A note.")->colour, Packed(f.launcher->config.theme.mutedText));
    // "Back" came after the proceeding button, on a line of its own.
    const float backTop = f.h.FindText("Back")->min.y;
    EXPECT_GT(backTop, f.h.FindText("Play offline")->max.y);

    // Escape picks Back: no action runs, nothing plays, the prompt is gone and the hook is not
    // asked again.
    EXPECT_EQ(f.PressKey(ImGuiKey_Escape), 0); // neither PLAY nor quit
    EXPECT_EQ(f.Frames(3), 0);
    EXPECT_FALSE(f.h.HasText("Online play"));
    EXPECT_TRUE(f.ran.empty());
    EXPECT_FALSE(f.launcher->prompt.has_value());
    EXPECT_EQ(f.asked, 1);
}

TEST(LauncherPrompt, AProceedingClickRunsItsActionThenPlaysInTheSameFrame) {
    PromptFixture f;
    f.next = qel::Prompt{"Before you play",
                         {"First paragraph.", "Second paragraph."},
                         "",
                         {f.Button("Keep mods", false, true), f.Button("Without mods", true, true),
                          f.Button("Open the mods folder", false, false)}};
    f.PressKey(ImGuiKey_Enter);
    f.Frames(2);
    ASSERT_TRUE(f.h.HasText("Without mods"));
    const testkit::DrawnText keep = *f.h.FindText("Keep mods");
    const testkit::DrawnText without = *f.h.FindText("Without mods");
    const testkit::DrawnText open = *f.h.FindText("Open the mods folder");
    // Proceeding buttons side by side, the other one below.
    EXPECT_NEAR((keep.min.y + keep.max.y) / 2, (without.min.y + without.max.y) / 2, 2.0f);
    EXPECT_LT(keep.max.x, without.min.x);
    EXPECT_GT(open.min.y, keep.max.y);
    // The accent button's label uses the theme's text-on-accent colour.
    EXPECT_EQ(without.colour, Packed(f.launcher->config.theme.textOnAccent));

    ImVec2 at = f.Centre("Without mods");
    f.h.Click(at);
    EXPECT_EQ(f.Frame(), 0); // press
    // The action runs before Frame returns 1 for PLAY, and the hook is not asked a second time.
    EXPECT_EQ(f.Frame(), 1); // release: the action, then PLAY
    EXPECT_EQ(f.ran, std::vector<std::string>{"Without mods"});
    EXPECT_EQ(f.asked, 1);
    EXPECT_FALSE(f.launcher->skipPrompt);
}

TEST(LauncherPrompt, ANonProceedingButtonRunsOnlyItsAction) {
    PromptFixture f;
    f.next = qel::Prompt{"Question", {}, "", {f.Button("Go", true, true), f.Button("Later", false, false)}};
    f.PressKey(ImGuiKey_Enter);
    f.Frames(2);
    EXPECT_FALSE(f.h.HasText("Back")); // it has a way out already
    // Clicking Later returns 0 and records only its own action.
    EXPECT_EQ(f.ClickText("Later"), 0);
    EXPECT_EQ(f.Frames(3), 0);
    EXPECT_EQ(f.ran, std::vector<std::string>{"Later"});
    // The next PLAY asks again.
    f.PressKey(ImGuiKey_Enter);
    // A non-proceeding choice is not remembered, so the next PLAY asks the hook again.
    EXPECT_EQ(f.asked, 2);
}

TEST(LauncherPrompt, ShowPromptReplacesTheShownOne) {
    PromptFixture f;
    // ShowPrompt shows a prompt directly without the hook, so asked stays 0 throughout this test.
    f.launcher->ShowPrompt(qel::Prompt{"First question", {}, "", {f.Button("Yes", false, false)}});
    f.Frames(2);
    ASSERT_TRUE(f.h.HasText("First question"));
    f.launcher->ShowPrompt(qel::Prompt{"Second question", {}, "", {f.Button("Sure", false, true)}});
    f.Frames(2);
    EXPECT_FALSE(f.h.HasText("First question"));
    EXPECT_TRUE(f.h.HasText("Second question"));
    EXPECT_TRUE(f.h.HasText("Back"));
    // A proceeding button on a prompt shown this way still returns 1 as PLAY.
    EXPECT_EQ(f.ClickText("Sure"), 1);
    EXPECT_EQ(f.asked, 0);
}

} // namespace
