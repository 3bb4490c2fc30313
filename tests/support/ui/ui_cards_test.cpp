/*
 * Tests the card widgets of qel::Ui inside the launcher: the task progress card with its Cancel
 * button, the achievement summary and grid, step cards and small text helpers. Each test sets
 * f.page to a lambda that calls the widgets, makes the launcher and draws frames, then checks
 * drawn text, colours and shapes through f.h. Task jobs keep running while frames are drawn, so
 * tests wait on a task's state or result before finishing.
 */
#include "support/task.h"
#include "support/ui/ui.h"
#include "tests/support/ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testkit::KitFixture;
using testkit::Packed;

namespace {

// A task that runs until released.
struct HeldTask {
    qel::Task task;
    // Set by the test or the destructor to let the job return. The job also stops when the task's
    // cancel flag is raised.
    std::atomic<bool> release{false};
    explicit HeldTask(const char* title) {
        // The job polls every 2 ms and returns an empty result once released or cancelled.
        task.Start(title, [this](qel::Task& t) {
            while (!release.load() && !t.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return std::string();
        });
    }
    // Lets the job's loop end when the held task goes out of scope.
    ~HeldTask() { release = true; }
};

// TaskProgress returns true while the task runs. With no total it shows the title alone, with no
// percent. With done 100 of total 200 it shows "Copying files 50%" and a Cancel button. Once the
// job has finished it draws nothing and returns false.
TEST(UiCards, TaskProgressShowsStatusPercentAndCancels) {
    KitFixture f;
    HeldTask held("Copying files");
    bool running = false;
    f.page = [&](qel::Ui& ui) { running = ui.TaskProgress(held.task); };
    f.Make();

    // Unknown total: only the status, and the bar moves without a fill level.
    f.Frames(2);
    EXPECT_TRUE(running);
    EXPECT_TRUE(f.h.HasText("Copying files"));
    EXPECT_FALSE(f.h.HasText("%"));

    held.task.total = 200;
    held.task.done = 100;
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Copying files 50%"));
    EXPECT_TRUE(f.h.HasText("Cancel"));
    held.release = true;
    while (held.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    f.Frames(2);
    EXPECT_FALSE(running);
    EXPECT_FALSE(f.h.HasText("Copying files"));
    EXPECT_FALSE(f.h.HasText("Cancel"));
}

// Clicking Cancel raises the cancel flag. This job ignores the flag, so the task keeps running,
// and the button stays on screen drawn in another colour than before.
TEST(UiCards, CancelButtonIsDisabledOnceTheFlagIsRaised) {
    KitFixture f;
    qel::Task task;
    std::atomic<bool> release{false};
    // This job ignores the cancel flag, so the task stays Running.
    task.Start("Working", [&](qel::Task&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::string();
    });
    f.page = [&](qel::Ui& ui) { ui.TaskProgress(task); };
    f.Make();
    f.Frames(2);
    ImU32 enabled = f.h.FindText("Cancel")->colour;
    f.ClickText("Cancel");
    f.Frames(2);
    EXPECT_TRUE(task.cancel.load());
    ASSERT_TRUE(f.h.HasText("Cancel"));
    EXPECT_NE(f.h.FindText("Cancel")->colour, enabled); // drawn disabled
    release = true;
    std::string out;
    while (!task.TakeResult(&out)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A task that was never started is not running, so TaskProgress returns false and draws no Cancel.
// running starts true to prove the call wrote it.
TEST(UiCards, IdleTaskDrawsNothing) {
    KitFixture f;
    qel::Task task;
    bool running = true;
    f.page = [&](qel::Ui& ui) { running = ui.TaskProgress(task); };
    f.Make();
    f.Frames(2);
    EXPECT_FALSE(running);
    EXPECT_FALSE(f.h.HasText("Cancel"));
}

// A locked card with a hint shows the hint instead of its description; one without a hint shows
// the description. Scores are accent when unlocked and mutedText when locked, and a score of 0
// draws no "G" text. Titles of locked cards are muted, and only unlocked cards carry "UNLOCKED".
TEST(UiCards, AchievementCardTextsFollowTheLock) {
    KitFixture f;
    std::vector<qel::AchievementInfo> items(3);
    items[0] = {0, "First Steps", "Finish the first level.", "", 15, true};
    items[1] = {0, "Hidden Path", "Find the secret door.", "Keep exploring.", 25, false};
    items[2] = {0, "Plain Lock", "Beat the boss.", "", 0, false};
    f.page = [&](qel::Ui& ui) {
        ui.AchievementsSummary(1, 3, 15, 45);
        ui.AchievementGrid(items, 3);
    };
    f.Make();
    f.Frames(2);
    const qel::Theme& t = f.launcher->config.theme;
    // Five spaces separate the counts from the score part.
    EXPECT_TRUE(f.h.HasText("1 / 3 unlocked     15 / 45 G"));
    EXPECT_TRUE(f.h.HasText("Keep exploring."));
    EXPECT_FALSE(f.h.HasText("Find the secret door."));
    EXPECT_TRUE(f.h.HasText("Beat the boss."));
    ASSERT_TRUE(f.h.HasText("15 G"));
    EXPECT_EQ(f.h.FindText("15 G")->colour, Packed(t.accent));
    EXPECT_EQ(f.h.FindText("25 G")->colour, Packed(t.mutedText));
    EXPECT_EQ(f.h.FindText("First Steps")->colour, Packed(t.text));
    EXPECT_EQ(f.h.FindText("Hidden Path")->colour, Packed(t.mutedText));
    EXPECT_EQ(f.h.CountText("UNLOCKED"), 1);
    EXPECT_FALSE(f.h.HasText("0 G")); // no score shown for 0

    // Replacing f.page changes what the next frames draw without making a new launcher.
    f.page = [&](qel::Ui& ui) { ui.AchievementsSummary(0, 3, 0, 0); };
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("0 / 3 unlocked"));
    EXPECT_FALSE(f.h.HasText("unlocked 0"));
}

// The count goes from one column to two at a width of 700 × scale: 700 gives 1, 701 gives 2, and
// 1400 at scale 2 gives 1. 1400 at scale 1 gives 2 under a cap of 3. A cap of 1, or of 0, gives 1.
TEST(UiCards, GridColumnsFollowTheAvailableWidth) {
    const struct {
        float width, scale;
        int maxColumns, want;
    } cases[] = {{1400, 1, 3, 2}, {600, 1, 3, 1},  {700, 1, 3, 1}, {701, 1, 3, 2},
                 {1400, 2, 3, 1}, {1400, 1, 1, 1}, {1400, 1, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(qel::AchievementGridColumns(c.width, c.scale, c.maxColumns), c.want)
            << c.width << " " << c.maxColumns;
}

// Of 1000 cards in two columns, only those in view are drawn: fewer than 40 labels and under 3000
// vertices of frameBg card backgrounds. The grid still reserves its full height, so scrolling to
// the end shows Card999 and the text placed after the grid.
TEST(UiCards, CardsOutOfViewKeepTheirSpaceButAreNotDrawn) {
    KitFixture f;
    std::vector<qel::AchievementInfo> items(1000);
    for (size_t i = 0; i < items.size(); i++) items[i].label = "Card" + std::to_string(i);
    f.page = [&](qel::Ui& ui) {
        ui.AchievementGrid(items, 2);
        ImGui::TextUnformatted("EndMarker");
    };
    f.Make();
    f.Frames(2);
    EXPECT_TRUE(f.h.HasText("Card0"));
    EXPECT_FALSE(f.h.HasText("Card999"));
    int drawn = 0;
    for (const auto& t : f.h.Texts())
        if (t.text.rfind("Card", 0) == 0) drawn++;
    EXPECT_LT(drawn, 40);
    // Text is clipped by the font anyway; the card backgrounds show the saving.
    int vertices = 0;
    for (const testkit::DrawnShape& s : f.h.Shapes(Packed(f.launcher->config.theme.frameBg))) vertices += s.vertices;
    EXPECT_LT(vertices, 3000);
    // The space is kept: scrolling to the end shows the last cards.
    f.h.MouseMove(f.Centre("Card0"));
    f.h.Wheel(-2000);
    f.Frames(3);
    EXPECT_TRUE(f.h.HasText("Card999"));
    EXPECT_TRUE(f.h.HasText("EndMarker"));
    EXPECT_FALSE(f.h.HasText("Card0"));
}

// Done cards use successBg and successText, and attention cards use warningBg and warningText. A
// working card with progress 0.5 keeps its title but shows a bar instead of its description. Notes
// and small hints are mutedText, and the cards stack top to bottom in call order.
TEST(UiCards, StepCardStatesAndTexts) {
    KitFixture f;
    f.page = [&](qel::Ui& ui) {
        ui.StepCard(qel::StepDone, "Game found", "Everything is in place.", -1);
        ui.StepCard(qel::StepAttention, "Disc missing", "Choose your disc image.", -1);
        ui.StepCard(qel::StepWorking, "Copying", "hidden while a bar shows", 0.5f);
        ui.Heading("Heading text");
        ui.Note("A note.");
        ui.SmallHint("A small hint.");
    };
    f.Make();
    f.Frames(2);
    const qel::Theme& t = f.launcher->config.theme;
    EXPECT_FALSE(f.h.Shapes(Packed(t.successBg)).empty());
    EXPECT_FALSE(f.h.Shapes(Packed(t.warningBg)).empty());
    EXPECT_FALSE(f.h.Shapes(Packed(t.successText)).empty());
    EXPECT_FALSE(f.h.Shapes(Packed(t.warningText)).empty());
    EXPECT_TRUE(f.h.HasText("Everything is in place."));
    EXPECT_TRUE(f.h.HasText("Copying"));
    EXPECT_FALSE(f.h.HasText("hidden while a bar shows"));
    EXPECT_EQ(f.h.FindText("A note.")->colour, Packed(t.mutedText));
    EXPECT_EQ(f.h.FindText("A small hint.")->colour, Packed(t.mutedText));
    // Cards stack: each one below the one before.
    const testkit::DrawnText done = *f.h.FindText("Game found");
    const testkit::DrawnText attention = *f.h.FindText("Disc missing");
    const testkit::DrawnText working = *f.h.FindText("Copying");
    EXPECT_LT(done.max.y, attention.min.y);
    EXPECT_LT(attention.max.y, working.min.y);
}

// A game without gamerscore: the summary line is the counts alone, with no
// "0 / 0 G" after them.
TEST(UiCards, SummaryWithoutGamerscoreShowsOnlyTheCounts) {
    // Each case gets its own fixture.
    const struct {
        int unlocked, total, score, totalScore;
        const char* line;
    } cases[] = {
        {0, 3, 0, 0, "0 / 3 unlocked"},
        {2, 3, 0, 0, "2 / 3 unlocked"},
        {2, 3, 10, 30, "2 / 3 unlocked     10 / 30 G"},
    };
    for (const auto& c : cases) {
        KitFixture f;
        f.page = [&](qel::Ui& ui) { ui.AchievementsSummary(c.unlocked, c.total, c.score, c.totalScore); };
        f.Make();
        f.Frames(2);
        bool whole = false;
        // Compares whole drawn strings, so a line with extra text after the counts would not
        // match.
        for (const testkit::DrawnText& t : f.h.Texts()) whole = whole || t.text == c.line;
        EXPECT_TRUE(whole) << c.line;
    }
}

} // namespace
