// The headless harness reads drawn texts back byte for byte, blanks included,
// so page tests can check texts such as "W  or  Up" exactly.
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

namespace {

TEST(HarnessText, BlanksComeBackExactly) {
    testkit::ImGuiHarness h;
    const char* texts[] = {"W  or  Up", "Copying the game's files  25%", "Installed  \xC2\xB7  Version 1.0.8",
                           "25G   First Steps", "a b"};
    for (const char* text : texts) {
        for (float size : {18.0f, 27.0f}) {
            h.Frame([&] {
                ImGui::GetForegroundDrawList()->AddText(h.fonts.regular, size, ImVec2(100.3f, 50.0f), IM_COL32_WHITE,
                                                        text);
            });
            ASSERT_EQ(h.Texts().size(), 1u) << text;
            EXPECT_EQ(h.Texts()[0].text, text) << size;
            EXPECT_TRUE(h.HasText(text));
        }
    }
    // Fewer or more blanks than drawn do not match.
    EXPECT_FALSE(h.HasText("a  b"));
    EXPECT_FALSE(h.HasText("ab"));
}

TEST(HarnessText, SeparateTextsStaySeparateAndWrappedLinesJoinWithOneBlank) {
    testkit::ImGuiHarness h;
    h.Frame([&] {
        ImDrawList* d = ImGui::GetForegroundDrawList();
        d->AddText(h.fonts.regular, 18.0f, ImVec2(100, 50), IM_COL32_WHITE, "Label");
        d->AddText(h.fonts.regular, 18.0f, ImVec2(400, 50), IM_COL32_WHITE, "Value");
        d->AddText(h.fonts.regular, 18.0f, ImVec2(100, 200), IM_COL32_WHITE, "one two three four five six", nullptr,
                   60.0f);
    });
    ASSERT_EQ(h.Texts().size(), 3u);
    EXPECT_EQ(h.Texts()[0].text, "Label");
    EXPECT_EQ(h.Texts()[1].text, "Value");
    EXPECT_EQ(h.Texts()[2].text, "one two three four five six");
    EXPECT_GT(h.Texts()[2].max.y - h.Texts()[2].min.y, 40.0f); // it did wrap
}

} // namespace
