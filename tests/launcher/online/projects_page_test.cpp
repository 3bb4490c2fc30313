/*
 * Tests the projects page. ProjectsMove is checked as a pure function that moves a selection
 * through a three-column grid, and ProjectFacts as a function that joins stars, update date and
 * channel. The page tests draw through HomeFixture, using a Projects object whose views each test
 * fills itself. They check the text shown for loaded, loading and failed rows, that Escape returns
 * home with focus on the projects card, and that the selection is kept between visits.
 */
#include "launcher/online/projects_page.h"

#include "launcher/app/app.h"
#include "launcher/dash/frame.h"
#include "launcher/library/home_page.h"
#include "launcher/online/projects.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"
#include "tests/launcher/library/home_fixture.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

using mirvel::App;
namespace dash = mirvel::dash;

namespace {

TEST(ProjectsPageMoves, GridOfThreeColumns) {
    struct Case {
        int s, count, action, want;
    } cases[] = {
        {2, 9, dash::Right, 2}, {8, 9, dash::Right, 8},  {0, 9, dash::Right, 1}, {7, 8, dash::Right, 7},
        {0, 9, dash::Left, 0},  {4, 9, dash::Left, 3},   {1, 9, dash::Up, 1},    {4, 9, dash::Up, 1},
        {6, 9, dash::Down, 6},  {4, 9, dash::Down, 7},   {5, 8, dash::Down, 5},  {8, 9, dash::Next, 0},
        {0, 9, dash::Prev, 8},  {3, 9, dash::Next, 4},   {0, 0, dash::Next, 0},  {0, 0, dash::Prev, 0},
        {0, 1, dash::Next, 0},  {0, 9, dash::Accept, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mirvel::ProjectsMove(c.s, c.count, c.action), c.want) << c.s << " " << c.count << " " << c.action;
}

TEST(ProjectsPageFacts, StarsDateAndChannelJoinedByDots) {
    mirvel::ProjectView v;
    // The second argument adds the channel. One star is singular, 0 is written "0 stars" and a
    // negative count is left out; parts are joined by a UTF-8 middle dot with two spaces on each
    // side.
    EXPECT_EQ(mirvel::ProjectFacts(v, false), "");
    EXPECT_EQ(mirvel::ProjectFacts(v, true), "Stable channel");
    v.stars = 1;
    v.updated = "5 Mar 2024";
    EXPECT_EQ(mirvel::ProjectFacts(v, true), "1 star  \xC2\xB7  Updated 5 Mar 2024  \xC2\xB7  Stable channel");
    v.stars = 0;
    v.updated.clear();
    EXPECT_EQ(mirvel::ProjectFacts(v, false), "0 stars");
    v.stars = -1;
    v.updated = "1 Jan 2020";
    EXPECT_EQ(mirvel::ProjectFacts(v, false), "Updated 1 Jan 2020");
}

class ProjectsPageTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        Start(45, "projects");
        // Views are created empty, so rows show as loading until a test fills them.
        app->projects = std::make_unique<mirvel::Projects>(nullptr, false); // the test fills the views itself
    }
};

TEST_F(ProjectsPageTest, RowZeroShowsItsDataAndFacts) {
    // The title and address shown come from the built-in list; the test sets only the description,
    // stars and date.
    mirvel::ProjectView& v = app->projects->views[0];
    v.description = "A recompiled game.";
    v.stars = 1;
    v.updated = "5 Mar 2024";
    Draw();
    EXPECT_TRUE(h.HasText("Tarvok Recompiled"));
    EXPECT_TRUE(h.HasText("github.com/Korvanta/tarvok-recompiled"));
    EXPECT_TRUE(h.HasText("A recompiled game."));
    EXPECT_TRUE(h.HasText("1 star  \xC2\xB7  Updated 5 Mar 2024  \xC2\xB7  Stable channel"));
    EXPECT_TRUE(h.HasText("Download page"));
    EXPECT_TRUE(h.HasText("View on GitHub"));
}

TEST_F(ProjectsPageTest, FailedAndLoadingRowsSayWhy) {
    // Row 0 is still unfilled and shows as loading; row 1 shows its failure only once it is
    // selected, and a failed row has no facts line.
    app->projects->views[1].failed = true;
    Draw();
    EXPECT_TRUE(h.HasText("Loading..."));
    Tap(ImGuiKey_RightArrow);
    EXPECT_EQ(mirvel::GetProjectsPageState().selected, 1);
    EXPECT_TRUE(h.HasText("Could not reach GitHub. Check your internet connection."));
    EXPECT_FALSE(h.HasText("Stable channel"));
}

TEST_F(ProjectsPageTest, CardsWithoutPicturesShowTheirTitlesAndBackGoesHomeToTheProjectsCard) {
    Draw();
    for (const mirvel::ProjectInfo& row : mirvel::Projects::List()) {
        EXPECT_TRUE(h.HasText(row.title)) << row.title;
    }
    Tap(ImGuiKey_DownArrow);
    // Down moves one row of three, from 0 to 3.
    EXPECT_EQ(mirvel::GetProjectsPageState().selected, 3);
    Tap(ImGuiKey_Escape);
    EXPECT_EQ(app->view, App::Home);
    // Home focus 3 is the projects card.
    EXPECT_EQ(mirvel::GetHomePageState().focus, 3);
    app->OpenProjects();
    Draw();
    EXPECT_EQ(mirvel::GetProjectsPageState().selected, 3); // kept between visits
}

} // namespace
