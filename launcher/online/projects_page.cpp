/*
 * Draws the other-projects page each frame and keeps its selection in a function-static
 * ProjectsPageState. DrawProjects first shows a one-time install result and handles Back. It then
 * applies navigation through ProjectsMove and clamps the selection. The selected project's title,
 * address, description, facts and two link buttons go on the left, and a three-column card grid
 * goes on the right, where the selected card grows. Hovering or clicking on the grid changes the
 * selection, and Accept, Y or the buttons open the shown row's GitHub pages. The loader and its
 * views may be absent, so each lookup falls back to placeholders.
 */
#include "launcher/online/projects_page.h"

#include "launcher/app/app.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "launcher/dash/overlays.h"
#include "launcher/library/home_page.h"
#include "launcher/online/projects.h"
#include "support/platform.h"

#include <algorithm>

namespace mirvel {

static const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
static const char* const kDot = "  \xC2\xB7  ";

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

ProjectsPageState& GetProjectsPageState() {
    // One state lasts for the program's life; ResetProjectsPageState assigns a fresh default over
    // it.
    static ProjectsPageState state;
    return state;
}

void ResetProjectsPageState() { GetProjectsPageState() = ProjectsPageState(); }

// ---- Pure parts --------------------------------------------------------------------

int32_t ProjectsMove(int32_t s, int32_t count, int action) {
    // With no cards every move keeps s, which also keeps the modulo in Prev and Next from dividing
    // by zero.
    if (count <= 0) return s;
    switch (action) {
    case dash::Left:
        // The column is s % 3. Left stops at column 0, and Right stops at column 2 or at the last
        // card. Example with count 8: s 7 is row 2, column 1, and Right keeps 7 because there is
        // no card 8.
        return s % 3 > 0 ? s - 1 : s;
    case dash::Right:
        return (s % 3 != 2 && s + 1 < count) ? s + 1 : s;
    case dash::Up:
        // Up from the first row (0 to 2) stays put. Down stays put when no card lies below: with
        // count 8, s 5 gives 8, which is not below 8, so it stays 5.
        return s > 2 ? s - 3 : s;
    case dash::Down:
        return s + 3 < count ? s + 3 : s;
    case dash::Prev:
        // Prev and Next wrap across the whole list. With count 9, Prev from 0 gives (9 + 0 - 1) %
        // 9 = 8, and Next from 8 gives 0.
        return (count + s - 1) % count;
    case dash::Next:
        return (s + 1) % count;
    default:
        return s;
    }
}

// Adds the separator only between pieces that exist. A view with stars -1, no date and no stable
// channel gives an empty line.
std::string ProjectFacts(const ProjectView& view, bool stableChannel) {
    std::string line;
    auto add = [&line](const std::string& piece) {
        if (!line.empty()) line += kDot;
        line += piece;
    };
    // Example: 1 gives "1 star", and 0 gives "0 stars".
    if (view.stars >= 0) add(std::to_string(view.stars) + (view.stars == 1 ? " star" : " stars"));
    if (!view.updated.empty()) add("Updated " + view.updated);
    if (stableChannel) add("Stable channel");
    return line;
}

std::string ProjectPageUrl(const ProjectInfo& row) { return std::string(kGitHubSite) + row.owner + "/" + row.repo; }

// ---- The page ---------------------------------------------------------------------------

void DrawProjects(App& app) {
    ProjectsPageState& st = GetProjectsPageState();

    // 1. The separate game's install result, once.
    if (app.projects) {
        std::string result = app.projects->TarvokInstallResult();
        if (!result.empty()) dash::Toast(result, app.projects->installFailed);
    }

    // 2. Back.
    if (dash::Pressed(dash::Back)) {
        // Returns before anything is drawn, so this page draws nothing in the frame that leaves
        // it.
        app.GoHome(-2);
        return;
    }

    const std::vector<ProjectInfo>& list = Projects::List();
    const int32_t count = (int32_t)list.size();
    // 3. Navigation.
    const int moves[6] = {dash::Left, dash::Right, dash::Up, dash::Down, dash::Prev, dash::Next};
    // Each pressed action is applied in turn, so two actions pressed in the same frame combine.
    for (int action : moves)
        if (dash::Pressed(action)) st.selected = ProjectsMove(st.selected, count, action);
    // Pulls a selection left over from earlier state back inside the list. With no rows it is left
    // as it is, and row stays null.
    if (count > 0) st.selected = std::clamp(st.selected, 0, count - 1);

    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    auto P = [&](float x, float y) { return ImVec2(f.pos.x + x * s, f.pos.y + y * s); };

    const bool haveRow = count > 0;
    const ProjectInfo* row = haveRow ? &list[(size_t)st.selected] : nullptr;
    // view is null when there is no loader or its views are shorter than the selection; each use
    // below checks for that.
    const ProjectView* view = app.projects && (size_t)st.selected < app.projects->views.size()
                                  ? &app.projects->views[(size_t)st.selected]
                                  : nullptr;

    // 4. Background.
    f.draw->AddRectFilled(f.pos, f.max, IM_COL32(8, 8, 10, 255));
    // Prefers the hero picture, then falls back to the card picture with other arguments. With
    // neither, only the dark fill shows.
    if (view && view->hero.id != 0)
        dash::DrawBackdrop(view->hero, 1.0f, 0.6f);
    else if (view && view->card.id != 0)
        dash::DrawBackdrop(view->card, 0.5f, 0.5f);
    dash::DrawHeroShade();
    f.draw->AddRectFilledMultiColor(f.pos, f.max, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 140), IM_COL32(0, 0, 0, 140),
                                    IM_COL32(0, 0, 0, 0));

    // 5. Top bar.
    dash::TopBar({"Home", "Other QEL Projects"}, false);

    // 6. The selected project.
    dash::PixelRect buttons[2] = {};
    if (row) {
        const float x = 48.0f;
        float y = 96.0f;
        dash::Text(f.bold, 32.0f, P(x, y), kWhite, row->title, 470.0f);
        // y moves down by each text's measured height, divided by s to return to unscaled units,
        // so a wrapped title pushes the lines below it down.
        y += dash::MeasureText(f.bold, row->title, 32.0f, 470.0f).y / s + 6.0f;
        const std::string address = std::string(kGitHubSiteHost) + "/" + row->owner + "/" + row->repo;
        dash::Text(f.regular, 15.0f, P(x, y), White(140), address, 470.0f);
        y += dash::MeasureText(f.regular, address, 15.0f, 470.0f).y / s + 14.0f;
        std::string description = view ? view->description : std::string();
        // An empty description shows the failure message only after the worker has marked the row
        // failed; before that it shows "Loading...".
        if (description.empty())
            description =
                view && view->failed ? "Could not reach GitHub. Check your internet connection." : "Loading...";
        dash::Text(f.regular, 16.0f, P(x, y), White(216), description, 470.0f);
        y += dash::MeasureText(f.regular, description, 16.0f, 470.0f).y / s + 12.0f;
        const std::string facts = ProjectFacts(view ? *view : ProjectView(), row->stableChannel);
        dash::Text(f.regular, 14.0f, P(x, y), White(140), facts);
        y += 36.0f;
        buttons[0] = dash::PillButton("Download page", true, st.button == 0, false, P(x, y), 48.0f);
        // The second button starts 14 units after the first button's measured right edge, on the
        // same line.
        buttons[1] = dash::PillButton("View on GitHub", false, st.button == 1, false,
                                      ImVec2(buttons[0].max.x + 14.0f * s, f.pos.y + y * s), 48.0f);
        // The mouse moves the button highlight only while it is moving, so a resting cursor does
        // not override the highlight.
        if (dash::MouseMoved())
            for (int b = 0; b < 2; b++)
                if (dash::Hovered(buttons[b].min, buttons[b].max)) st.button = b;
        dash::Text(f.regular, 14.0f, P(x, y + 68.0f), White(127),
                   "Download page opens the project's newest release on GitHub.", 470.0f);
    }

    // 7. The card grid.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    int hovered = -1;
    // At most 16 cards are drawn, one for each slot in grow.
    for (int32_t j = 0; j < count && j < 16; j++) {
        const int column = j % 3, gridRow = j / 3;
        // Each card is 216 by about 101 units on a pitch of 230 by about 115, which leaves 14
        // units of gap each way.
        ImVec2 b0 = P(556.0f + 230.0f * column, 150.0f + 114.95652f * gridRow);
        ImVec2 b1(b0.x + 216.0f * s, b0.y + 100.95652f * s);
        const float target = j == st.selected ? 1.0f : 0.0f;
        st.grow[j] = EaseToward(st.grow[j], target, 14.0f, dt, app.options.frames);
        // grow eases toward 1 on the selected card and 0 on the others. g enlarges each side by up
        // to 3 scaled units.
        const float g = 3.0f * st.grow[j] * s;
        ImVec2 p0(b0.x - g, b0.y - g), p1(b1.x + g, b1.y + g);
        // The shadow is drawn first, offset 4 units right and 6 down, so the card covers most of
        // it.
        f.draw->AddRectFilled(ImVec2(p0.x + 4.0f * s, p0.y + 6.0f * s), ImVec2(p1.x + 4.0f * s, p1.y + 6.0f * s),
                              IM_COL32(0, 0, 0, 114), 10.0f * s);
        f.draw->AddRectFilled(p0, p1, IM_COL32(44, 46, 54, 255), 8.0f * s);
        const ProjectView* v =
            app.projects && (size_t)j < app.projects->views.size() ? &app.projects->views[(size_t)j] : nullptr;
        if (v && v->card.id != 0) {
            // The clip keeps the fitted picture inside the card's rectangle.
            f.draw->PushClipRect(p0, p1, true);
            dash::DrawImageFitted(v->card, p0, p1, 8.0f * s);
            f.draw->PopClipRect();
        } else {
            dash::Text(f.semibold, 15.0f, ImVec2(p0.x + 12.0f * s, p0.y + 12.0f * s), kWhite, list[(size_t)j].title,
                       (p1.x - p0.x) / s - 24.0f);
        }
        if (j == st.selected) dash::DrawFocusRing(p0, p1, 8.0f);
        if (dash::Hovered(p0, p1)) hovered = j;
    }
    if (hovered >= 0) {
        // Hovering selects a card only while the mouse moves, so a still cursor does not fight the
        // keyboard. A click selects even without movement, unless a modal is open.
        if (dash::MouseMoved() && hovered != st.selected) {
            st.selected = hovered;
            PlayUiSound(UiSound::Move, 1.0f);
        }
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !dash::ModalOpen()) {
            st.selected = hovered;
            PlayUiSound(UiSound::Accept, 1.0f);
        }
    }

    // 8.-9. Links. The row shown this frame is the one they open.
    if (row) {
        // The else means one frame never opens both pages, and Accept or the first button wins
        // when both are pressed.
        if (dash::Pressed(dash::Accept) || dash::Clicked(buttons[0].min, buttons[0].max))
            qel::OpenUrl(ProjectPageUrl(*row) + "/releases/latest");
        else if (dash::Pressed(dash::Y) || dash::Clicked(buttons[1].min, buttons[1].max))
            qel::OpenUrl(ProjectPageUrl(*row));
    }

    // 10. Hints.
    dash::HintBar({{dash::Accept, "Download page"}, {dash::Y, "View on GitHub"}, {dash::Back, "Back"}});
}

} // namespace mirvel
