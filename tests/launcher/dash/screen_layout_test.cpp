// The toolkit's test screen at a desktop and at a handheld size: every text
// stays on the screen and no two texts overlap.
#include "tests/harness/dash_test_screen.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A drawn text's rectangle after clipping, with its text kept so a failure can name it.
struct Box {
    ImVec2 min, max;
    std::string text;
};

// Boxes count as overlapping only when each edge intrudes more than half a pixel into the other,
// so texts that touch pass. For example, a.max.x = 100.3 and b.min.x = 100 gives 100 < 99.8, which
// is false, so there is no overlap.
bool Overlap(const Box& a, const Box& b) {
    const float slack = 0.5f;
    return a.min.x < b.max.x - slack && b.min.x < a.max.x - slack && a.min.y < b.max.y - slack &&
           b.min.y < a.max.y - slack;
}

TEST(DashTestScreen, TextsStayOnScreenAndApart) {
    const ImVec2 sizes[] = {{1440, 860}, {800, 480}, {1280, 720}, {1280, 800}};
    for (ImVec2 size : sizes) {
        testkit::ImGuiHarness h(size);
        testkit::DashTestScreen screen;
        h.DashFrames(3, [&] { screen.Draw(); });
        std::vector<Box> boxes;
        for (const testkit::DrawnText& t : h.Texts()) {
            if (t.colour == IM_COL32(0, 0, 0, 153) || t.foreground || !t.Visible()) continue; // shadows, overlays
            // The box is the text's rectangle cut to its clip rectangle, whose z and w are the
            // right and bottom edges. Only the part that actually shows must fit on the screen.
            Box b{ImVec2(std::max(t.min.x, t.clip.x), std::max(t.min.y, t.clip.y)),
                  ImVec2(std::min(t.max.x, t.clip.z), std::min(t.max.y, t.clip.w)), t.text};
            EXPECT_GE(b.min.x, 0.0f) << t.text << " at " << size.x << "x" << size.y;
            EXPECT_GE(b.min.y, 0.0f) << t.text << " at " << size.x << "x" << size.y;
            EXPECT_LE(b.max.x, size.x) << t.text << " at " << size.x << "x" << size.y;
            EXPECT_LE(b.max.y, size.y) << t.text << " at " << size.x << "x" << size.y;
            boxes.push_back(b);
        }
        // Requiring more than 20 texts stops the test from passing when almost nothing was drawn.
        EXPECT_GT(boxes.size(), 20u);
        // Each pair is compared once because j starts after i, so n texts cost n(n-1)/2 checks.
        for (size_t i = 0; i < boxes.size(); i++)
            for (size_t j = i + 1; j < boxes.size(); j++)
                EXPECT_FALSE(Overlap(boxes[i], boxes[j]))
                    << boxes[i].text << " / " << boxes[j].text << " at " << size.x << "x" << size.y;
        EXPECT_TRUE(h.HasText("Backup saved."));
    }
}

} // namespace
