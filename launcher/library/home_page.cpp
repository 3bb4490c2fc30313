/*
 * Draws the home page each frame and turns controller, keyboard and mouse input into at most one
 * action. All page state lives in one static HomePageState. focus moves over the eight items, and
 * card follows it only among the four cards. The eased backdropAlpha and grow values fade the
 * banners and enlarge the focused item. DrawHome reads the moves, eases, and draws the background,
 * hero block, item row, hints and footer. It acts on a chosen item or the gear only at the end,
 * once the frame is drawn. The drawing helpers each take a rectangle and read the shared frame
 * info for the draw list and scale.
 */
#include "launcher/library/home_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirvel {

static const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
static const ImU32 kErrorRed = IM_COL32(255, 130, 120, 255);
static const char* const kDot = "  \xC2\xB7  "; // two blanks, a middle dot, two blanks

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

// A function-local static, so every caller shares one state that outlives page changes;
// ResetHomePageState assigns a fresh default over it.
HomePageState& GetHomePageState() {
    static HomePageState state;
    return state;
}

void ResetHomePageState() { GetHomePageState() = HomePageState(); }

// Sets card as well as focus so the banner and hero block switch to that game at once instead of
// keeping the previous card's.
void SelectHomeTile(int game) {
    if (game < 0 || game > 2) return;
    GetHomePageState().focus = game;
    GetHomePageState().card = game;
}

void SelectProjectsTile() {
    GetHomePageState().focus = HomeProjects;
    GetHomePageState().card = HomeProjects;
}

// ---- Pure parts ------------------------------------------------------------------

int32_t HomeFocusAfterMoves(int32_t focus, bool left, bool right, bool prev, bool next) {
    // Left steps back one item but never below 0, so both 0 and 1 end at 0.
    if (left) focus = focus < 2 ? 0 : focus - 1;
    // Right steps forward and stops at the last item: 6 and 7 both give 7.
    if (right) focus = std::min(focus, 6) + 1;
    // Prev cycles the four cards backwards, with 0 wrapping to 3; from a side tile the focus first
    // clamps to 3, so Prev from 5 gives (3 + 3) % 4 = 2.
    if (prev) focus = (std::min(focus, 3) + 3) % 4;
    // Next cycles the cards forwards, and from card 3 or any side tile wraps to card 0.
    if (next) focus = focus < 3 ? focus + 1 : 0;
    return focus;
}

float EaseToward(float value, float target, float rate, float dt, int32_t frames) {
    // While frames is at most 59 the value lands on its target with no easing at all.
    if (frames <= 59) return target;
    // Closes the share rate * dt of the remaining gap, capped at the whole gap; with rate 7 and dt
    // 0.016 a value at 0 heading for 1 moves to 0.112.
    return value + (target - value) * std::min(rate * dt, 1.0f);
}

// ---- Drawing ---------------------------------------------------------------------

// A side tile: a fill, an icon or a drawn symbol, the label, the focus ring.
static void DrawHomeTile(const std::string& label, int glyph, bool focused, const Texture* icon, ImU32 accent,
                         ImVec2 p0, ImVec2 p1) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    const bool hovered = dash::Hovered(p0, p1);
    // An accent of 0 means no colour of its own: the tile gets a translucent white fill that
    // brightens on hover instead of a white overlay.
    if (accent != 0) {
        f.draw->AddRectFilled(p0, p1, accent, 8.0f * s);
        if (hovered) f.draw->AddRectFilled(p0, p1, White(20), 8.0f * s);
    } else {
        f.draw->AddRectFilled(p0, p1, White(hovered ? 40 : 22), 8.0f * s);
    }
    const float width = p1.x - p0.x, height = p1.y - p0.y;
    const float cx = p0.x + width * 0.5f, cy = p0.y + 0.42f * height;
    // A loaded icon replaces the drawn symbol; a null icon or one with id 0 falls back to the
    // glyph.
    if (icon && icon->id != 0) {
        f.draw->AddImage(icon->id, ImVec2(cx - 17.0f * s, cy - 17.0f * s), ImVec2(cx + 17.0f * s, cy + 17.0f * s));
    } else {
        const float r = 14.0f * s, thick = 1.8f * s;
        const ImU32 line = White(216);
        // Glyph 1 draws an arc open at the top with a vertical line into the gap; glyph 0 draws
        // three horizontal lines with a knob on each, alternating left, right, left.
        if (glyph != 0) {
            const float pi = 3.14159265f;
            f.draw->PathArcTo(ImVec2(cx, cy), 0.85f * r, -pi / 2.0f + 0.7f, 3.0f * pi / 2.0f - 0.7f, 24);
            f.draw->PathStroke(line, 0, thick);
            f.draw->AddLine(ImVec2(cx, cy - r), ImVec2(cx, cy - 2.0f * s), line, thick);
        } else {
            const float ys[3] = {cy - 9.0f * s, cy, cy + 9.0f * s};
            const float knobs[3] = {cx - 6.0f * s, cx + 6.0f * s, cx - 6.0f * s};
            for (int i = 0; i < 3; i++) {
                f.draw->AddLine(ImVec2(cx - r, ys[i]), ImVec2(cx + r, ys[i]), line, thick);
                f.draw->AddCircleFilled(ImVec2(knobs[i], ys[i]), 3.5f * s, kWhite, 12);
            }
        }
    }
    if (!label.empty()) {
        // The wrap width is divided by the scale because the text calls take unscaled sizes, like
        // the 13 font size; the 12 leaves 6 units on each side.
        const float wrap = width / s - 12.0f;
        ImVec2 size = dash::MeasureText(f.regular, label, 13.0f, wrap);
        dash::Text(f.regular, 13.0f, ImVec2(cx - size.x * 0.5f, p1.y - 0.3f * height), White(229), label, wrap);
    }
    if (focused) dash::DrawFocusRing(p0, p1, 8.0f);
}

// Returns null rather than an empty texture when there is no art cache, g lies outside it, or that
// art has id 0, so callers can branch on the pointer.
static const Texture* ArtTexture(const App& app, int g, int kind) {
    if (!app.art || g < 0 || (size_t)g >= app.art->textures.size()) return nullptr;
    const Texture& t = app.art->textures[(size_t)g][(size_t)kind];
    return t.id != 0 ? &t : nullptr;
}

static const ProjectView* ProjectViewAt(const App& app, size_t index) {
    if (!app.projects || index >= app.projects->views.size()) return nullptr;
    return &app.projects->views[index];
}

// A negative progress gives no text; otherwise the fraction becomes a rounded whole percent after
// two blanks, so 0.456 gives "  46%".
static std::string Percent(float progress) {
    if (progress < 0.0f) return std::string();
    char text[32];
    std::snprintf(text, sizeof(text), "  %.0f%%", progress * 100.0f);
    return text;
}

// The hero block's state line of a game, with its progress bar while a job runs.
static void DrawGameStatus(App& app, int g, float x, float y) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    GameJobs& jobs = app.games[g]->jobs;
    // A running job outranks everything: its status and percent, with a bar whose right edge is
    // fixed 428 units from the page's left.
    if (jobs.task.state.load() == qel::Task::Running) {
        const float progress = jobs.task.Progress();
        dash::Text(f.regular, 16.0f, ImVec2(x, y), White(216), jobs.task.Status() + Percent(progress));
        dash::ProgressBar(kWhite, ImVec2(x, y + 30.0f * s), ImVec2(f.pos.x + 428.0f * s, y + 36.0f * s), progress);
        return;
    }
    // Next comes the last job's error, wrapped at 560 units; a success message is not shown here.
    if (jobs.messageIsError && !jobs.message.empty()) {
        dash::Text(f.regular, 16.0f, ImVec2(x, y), kErrorRed, jobs.message, 560.0f);
        return;
    }
    std::string text;
    // Without a job or an error the line comes from the install state; any state not listed draws
    // an empty line.
    switch (app.installState[g]) {
    case Ready: {
        text = app.runningGame == g ? "Playing now" : "Ready to play";
        const std::string version = GameVersion(Games()[g]);
        // Version and achievements are each appended only when known, separated by kDot; a game
        // with 3 of 12 unlocked adds "3 of 12 achievements".
        if (!version.empty()) text += kDot + ("Version " + version);
        const Achievements& a = app.GameAchievements(g);
        if (a.fileFound)
            text += kDot + std::to_string(a.unlocked) + " of " + std::to_string(a.list.size()) + " achievements";
        break;
    }
    case NeedsDisc:
        text = std::string("Ready") + kDot + "Play asks for your disc image the first time";
        break;
    case ProgramMissing:
        text = "Not on this PC yet";
        break;
    default:
        break;
    }
    dash::Text(f.regular, 16.0f, ImVec2(x, y), White(183), text);
}

static std::string BadgeText(const App& app, int g) {
    const GameJobs& jobs = app.games[g]->jobs;
    // Same precedence as the status line, in fewer words: a running job names its kind, and any
    // kind other than an update check or disc install reads as a download.
    if (jobs.task.state.load() == qel::Task::Running) {
        const float progress = const_cast<qel::Task&>(jobs.task).Progress();
        if (jobs.kind == GameJobKind::UpdateCheck) return "Checking";
        if (jobs.kind == GameJobKind::DiscInstall) return "Installing" + Percent(progress);
        return "Downloading" + Percent(progress);
    }
    if (app.runningGame == g) return "Playing";
    if (app.installState[g] == NeedsDisc) return "Needs your disc";
    if (app.installState[g] == ProgramMissing) return "Not installed";
    // A ready game that is not running gets an empty badge, and DrawGameCard then draws no badge
    // box.
    return std::string();
}

static void DrawGameCard(App& app, int g, ImVec2 p0, ImVec2 p1, bool focused) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    const GameInfo& info = Games()[g];
    // A darker rounded copy offset by 4 and 8 units sits behind the card as its shadow.
    f.draw->AddRectFilled(ImVec2(p0.x + 4.0f * s, p0.y + 8.0f * s), ImVec2(p1.x + 4.0f * s, p1.y + 8.0f * s),
                          IM_COL32(0, 0, 0, 114), 10.0f * s);
    // Grid art covers the card when loaded; otherwise the game's colour at 0.8 fade carries its
    // title, wrapped 12 units in from each side.
    if (const Texture* grid = ArtTexture(app, g, ArtGrid)) {
        dash::DrawImageCover(*grid, p0, p1, 1.0f, 0.5f, 8.0f * s);
    } else {
        ImVec4 accent(info.colour[0], info.colour[1], info.colour[2], info.colour[3]);
        f.draw->AddRectFilled(p0, p1, dash::Fade(accent, 0.8f), 8.0f * s);
        dash::Text(f.bold, 20.0f, ImVec2(p0.x + 12.0f * s, p0.y + 14.0f * s), kWhite, info.title,
                   (p1.x - p0.x) / s - 24.0f);
    }
    const std::string badge = BadgeText(app, g);
    if (!badge.empty()) {
        ImVec2 t = dash::MeasureText(f.semibold, badge, 12.0f);
        // The badge box is the measured text plus 14 units across and 6 down, anchored 8 units in
        // from the card's bottom-left corner.
        ImVec2 b0(p0.x + 8.0f * s, p1.y - 8.0f * s - t.y - 6.0f * s);
        ImVec2 b1(p0.x + 8.0f * s + t.x + 14.0f * s, p1.y - 8.0f * s);
        f.draw->AddRectFilled(b0, b1, IM_COL32(0, 0, 0, 191), 4.0f * s);
        dash::Text(f.semibold, 12.0f, ImVec2(b0.x + 7.0f * s, b0.y + 3.0f * s), kWhite, badge);
    }
    if (focused) dash::DrawFocusRing(p0, p1, 8.0f);
}

static void DrawProjectsCard(App& app, ImVec2 p0, ImVec2 p1, bool focused) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    f.draw->AddRectFilled(ImVec2(p0.x + 4.0f * s, p0.y + 8.0f * s), ImVec2(p1.x + 4.0f * s, p1.y + 8.0f * s),
                          IM_COL32(0, 0, 0, 114), 10.0f * s);
    f.draw->AddRectFilled(p0, p1, IM_COL32(28, 29, 34, 255), 8.0f * s);
    f.draw->PushClipRect(p0, p1, true);
    // Four bands with three 3-unit gaps fill the height less those 9 units exactly: a 240-unit
    // card gives bands of (240 - 9) / 4 = 57.75.
    const float band = ((p1.y - p0.y) - 9.0f * s) / 4.0f;
    // Project views shown from the top down; an index past the list or a view without a loaded
    // card image leaves its band empty.
    const size_t rows[4] = {0, 3, 5, 2};
    for (int k = 0; k < 4; k++) {
        const ProjectView* v = ProjectViewAt(app, rows[k]);
        if (!v || v->card.id == 0) continue;
        const float top = p0.y + k * (band + 3.0f * s);
        // Only the top band is drawn with 8-unit rounding, matching the card's upper corners.
        dash::DrawImageFitted(v->card, ImVec2(p0.x, top), ImVec2(p1.x, top + band), k == 0 ? 8.0f * s : 0.0f);
    }
    f.draw->PopClipRect();
    const char* label = "Other QEL Projects";
    const float wrap = (p1.x - p0.x) / s - 16.0f;
    const float th = dash::MeasureText(f.semibold, label, 14.0f, wrap).y;
    // A gradient from clear to nearly black under the label keeps it readable over the images; its
    // height follows the measured, possibly wrapped, label.
    f.draw->AddRectFilledMultiColor(ImVec2(p0.x, p1.y - th - 38.0f * s), p1, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                    IM_COL32(0, 0, 0, 234), IM_COL32(0, 0, 0, 234));
    dash::Text(f.semibold, 14.0f, ImVec2(p0.x + 8.0f * s, p1.y - th - 12.0f * s), kWhite, label, wrap);
    if (focused) dash::DrawFocusRing(p0, p1, 8.0f);
}

// Items 0 to 2 open that game's page; any value outside 0..7 does nothing.
static void Activate(App& app, int item) {
    switch (item) {
    case 0:
    case 1:
    case 2:
        app.OpenGamePage(item);
        break;
    case HomeProjects:
        app.OpenProjects();
        break;
    case HomeSteam:
        app.SteamPressed();
        break;
    case HomeChat:
        app.OpenDiscord();
        break;
    case HomeSettings:
        app.OpenLauncherSettings();
        break;
    case HomeExit:
        app.quit = true;
        break;
    default:
        break;
    }
}

void DrawHome(App& app) {
    HomePageState& st = GetHomePageState();

    // 1. Focus moves.
    st.focus = HomeFocusAfterMoves(st.focus, dash::Pressed(dash::Left), dash::Pressed(dash::Right),
                                   dash::Pressed(dash::Prev), dash::Pressed(dash::Next));
    // card follows only the four cards, so moving onto a side tile keeps the last card's banner
    // and hero block.
    if (st.focus <= 3) st.card = st.focus;
    // The hints use the focus after this frame's controller moves but before any mouse change
    // below.
    const int32_t hintFocus = st.focus;

    // 2. Easing.
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    // Only the current card's backdrop eases toward 1 and the rest toward 0, so switching cards
    // cross-fades the banners.
    for (int k = 0; k < 4; k++)
        st.backdropAlpha[k] = EaseToward(st.backdropAlpha[k], k == st.card ? 1.0f : 0.0f, 7.0f, dt, app.options.frames);
    // Each item grows toward 1 only while focused, at twice the banner's rate.
    for (int j = 0; j < kHomeItems; j++)
        st.grow[j] = EaseToward(st.grow[j], j == st.focus ? 1.0f : 0.0f, 14.0f, dt, app.options.frames);

    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;

    // 3.-5. Page fill, backdrops, shade and top bar.
    f.draw->AddRectFilled(f.pos, f.max, IM_COL32(8, 8, 10, 255));
    // Every game banner with any alpha left is drawn, so old and new both show during a fade.
    for (int g = 0; g < kGameCount; g++) {
        const Texture* hero = ArtTexture(app, g, ArtHero);
        if (hero && st.backdropAlpha[g] > 0.0f) dash::DrawBackdrop(*hero, st.backdropAlpha[g], 0.72f);
    }
    // The projects card's banner is the first project view's hero image, faded by
    // backdropAlpha[3].
    if (const ProjectView* v = ProjectViewAt(app, 0))
        if (v->hero.id != 0 && st.backdropAlpha[3] > 0.0f) dash::DrawBackdrop(v->hero, st.backdropAlpha[3], 0.6f);
    dash::DrawHeroShade();
    // The gear press is only remembered here and acted on at the end, after the frame is drawn.
    const bool gearClicked = dash::TopBar({}, true);

    // 6. Top shade.
    f.draw->AddRectFilledMultiColor(f.pos, ImVec2(f.max.x, f.pos.y + 250.0f * s), IM_COL32(0, 0, 0, 183),
                                    IM_COL32(0, 0, 0, 183), IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0));

    // 7. Logo and tagline.
    if (app.logo.id != 0 && app.logo.width > 0) {
        // The logo is 330 units wide with its height from the aspect ratio; the width > 0 check
        // above guards the division.
        const float w = 330.0f * s, h = w * (float)app.logo.height / (float)app.logo.width;
        const float lx = f.pos.x + (f.size.x - w) * 0.5f, ly = f.pos.y + 4.0f * s;
        f.draw->AddImage(app.logo.id, ImVec2(lx, ly), ImVec2(lx + w, ly + h));
        const char* tagline = "All 3 games in one collection";
        const float tw = dash::MeasureText(f.semibold, tagline, 14.0f).x;
        const float tx = f.pos.x + (f.size.x - tw) * 0.5f;
        // The tagline is drawn twice, a dark copy one unit down and right first, as its shadow.
        dash::Text(f.semibold, 14.0f, ImVec2(tx + 1.0f, ly + h + 1.0f * s), IM_COL32(0, 0, 0, 153), tagline);
        dash::Text(f.semibold, 14.0f, ImVec2(tx, ly + h), White(216), tagline);
    }

    // 8. Hero block.
    const float hx = f.pos.x + 48.0f * s, y0 = f.pos.y + 96.0f * s;
    // The hero block shows the current card, which stays put while a side tile has the focus.
    if (st.card == HomeProjects) {
        dash::Text(f.bold, 48.0f, ImVec2(hx, y0), kWhite, "Other QEL Projects");
        dash::Text(f.regular, 16.0f, ImVec2(hx, y0 + 70.0f * s), White(183),
                   std::to_string(Projects::List().size()) + " more ports from Korvanta.", 560.0f);
    } else if (st.card >= 0 && st.card < kGameCount && app.games[st.card]) {
        const int g = st.card;
        float statusY = y0 + 76.0f * s;
        if (const Texture* logo = ArtTexture(app, g, ArtLogo)) {
            // The max with 1 keeps a zero-sized texture from dividing by zero.
            const float w = (float)std::max(logo->width, 1), h = (float)std::max(logo->height, 1);
            float lh = 320.0f * s * h / w, lw = 320.0f * s;
            // Logos are 320 units wide unless that makes them taller than 170; then the height is
            // capped and the width follows, so a 1000 x 800 logo becomes 212.5 x 170.
            if (170.0f * s < lh) {
                lh = 170.0f * s;
                lw = w * 170.0f * s / h;
            }
            f.draw->AddImage(logo->id, ImVec2(hx, y0), ImVec2(hx + lw, y0 + lh));
            // The status line sits 22 units under whatever height the logo got.
            statusY = y0 + lh + 22.0f * s;
        } else {
            dash::Text(f.bold, 54.0f, ImVec2(hx, y0), kWhite, Games()[g].title);
        }
        DrawGameStatus(app, g, hx, statusY);
    }

    // 9.-12. The row of items.
    const float bottom = f.max.y - 78.0f * s;
    float x = f.pos.x + 48.0f * s;
    int hovered = -1;
    ImVec2 rects[kHomeItems][2];
    for (int j = 0; j < kHomeItems; j++) {
        // An extra 22-unit gap separates the four cards from the side tiles.
        if (j == 4) x += 22.0f * s;
        float width, height;
        // Cards go from 132 units wide to 160 when fully grown, at 1.5 times that in height (240);
        // tiles are squares from 104 to 114.
        if (j < 4) {
            width = (132.0f + 28.0f * st.grow[j]) * s;
            height = 1.5f * width;
        } else {
            width = height = (104.0f + 10.0f * st.grow[j]) * s;
        }
        // Every item stands on one bottom line, so growth pushes an item upward and its right-hand
        // neighbours along.
        ImVec2 p0(x, bottom - height), p1(x + width, bottom);
        rects[j][0] = p0;
        rects[j][1] = p1;
        const bool focused = st.focus == j;
        if (j < kGameCount) {
            // A game without state is left blank but still takes its room in the row.
            if (app.games[j]) DrawGameCard(app, j, p0, p1, focused);
        } else if (j == HomeProjects) {
            DrawProjectsCard(app, p0, p1, focused);
        } else if (j == HomeSteam) {
            DrawHomeTile(app.SteamButtonLabel(), 0, focused, &app.steamIcon, IM_COL32(27, 40, 56, 255), p0, p1);
        } else if (j == HomeChat) {
            DrawHomeTile("Discord", 0, focused, &app.chatIcon, IM_COL32(88, 101, 242, 255), p0, p1);
        } else if (j == HomeSettings) {
            DrawHomeTile("Settings", 0, focused, nullptr, 0, p0, p1);
        } else {
            DrawHomeTile("Exit", 1, focused, nullptr, 0, p0, p1);
        }
        // Records the item under the pointer for the mouse handling after the row.
        if (dash::Hovered(p0, p1)) hovered = j;
        x += width + (j < 4 ? 16.0f : 12.0f) * s;
    }

    // 13.-15. Mouse, Accept and activation: at most one item a frame.
    int activate = -1;
    if (hovered >= 0) {
        // Hovering only takes the focus when the pointer moved, so a resting pointer does not pull
        // the focus back from the controller.
        if (dash::MouseMoved() && st.focus != hovered) {
            st.focus = hovered;
            PlayUiSound(UiSound::Move, 1.0f);
        }
        // A click is ignored while a modal is open; otherwise it focuses the item, updates the
        // card and activates it.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !dash::ModalOpen()) {
            st.focus = hovered;
            if (st.focus <= 3) st.card = st.focus;
            PlayUiSound(UiSound::Accept, 1.0f);
            activate = hovered;
        }
    }
    // Accept activates the focused item only if no click chose one, so a frame never starts two
    // actions.
    if (activate < 0 && dash::Pressed(dash::Accept)) activate = st.focus;

    // 16. Hints.
    if (hintFocus > 3)
        dash::HintBar({{dash::Accept, "Select"}, {dash::Prev, ""}, {dash::Next, "Games"}});
    else
        dash::HintBar({{dash::Accept, "Open"}, {dash::Prev, ""}, {dash::Next, "Switch game"}});

    // 17. Footer.
    std::string footer = app.art ? app.art->Status() : std::string();
    // With no art status to report, the footer shows the launcher version.
    if (footer.empty()) {
        char text[96];
        std::snprintf(text, sizeof(text), "Version %s", "1.0.8");
        footer = text;
    }
    dash::Text(f.regular, 13.0f, ImVec2(f.pos.x + 48.0f * s, f.max.y - 34.0f * s), White(102), footer);

    // The gear wins over any item chosen this frame, and returning skips that item's action.
    if (gearClicked) {
        app.OpenLauncherSettings();
        return;
    }
    if (activate >= 0) Activate(app, activate);
}

} // namespace mirvel
