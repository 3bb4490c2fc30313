/*
 * Draws one game's page each frame and handles its input: focus moves and cancels first, then the
 * backdrop, logo, three buttons, status line and three cards, then mouse hover, and last at most
 * one activation. The focus is a single function-level static shared by every game page and kept
 * between frames; items 0 to 2 are the buttons and 3 to 5 the cards below them, indexed row * 3 +
 * column. Activate turns a chosen item into an App call or the releases page. The card helpers
 * read achievements, art and backups from the App each frame.
 */
#include "launcher/library/game_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "support/platform.h"

#include <algorithm>
#include <cstdio>

namespace mirvel {

static const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
static const ImU32 kErrorRed = 0xFF7882FF;
static const ImU32 kLockedTint = 0x5A505050;
static const char* const kDot = "  \xC2\xB7  "; // two blanks, a middle dot, two blanks

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

GamePageFocus& GetGamePageFocus() {
    // Built on first use and shared by every game page, so switching games keeps the focused item.
    static GamePageFocus focus;
    return focus;
}

// Assigning a default-constructed value puts the focus back on the first button.
void ResetGamePageFocus() { GetGamePageFocus() = GamePageFocus(); }

// For Ready with version "1.2" and available "1.3" the text is "Installed · Version 1.2 · Version
// 1.3 is out"; any other state gives an empty string.
std::string GameStatusText(int32_t installState, const std::string& version, const std::string& availableVersion) {
    switch (installState) {
    case ProgramMissing:
        return "Not on this PC yet. Download gets the newest version.";
    case NeedsDisc:
        return (version.empty() ? std::string("Ready") : "Version " + version) + kDot +
               "Play asks for your disc image the first time";
    case Ready: {
        std::string text = "Installed";
        if (!version.empty()) text += kDot + ("Version " + version);
        if (!availableVersion.empty()) text += kDot + ("Version " + availableVersion + " is out");
        return text;
    }
    default:
        return std::string();
    }
}

std::string BackupCountText(size_t count) {
    if (count == 0) return "No backups";
    // 1 gives "1 backup" and 5 gives "5 backups".
    return std::to_string(count) + (count == 1 ? " backup" : " backups");
}

// What activating a grid item does.
static void Activate(App& app, int g, int item) {
    // Items 0 to 2 are the primary, Settings and "Saves and install" buttons; 3 to 5 are the
    // achievements, release notes and saves cards, so the saves button and saves card open the
    // same section.
    switch (item) {
    case 0:
        app.PrimaryAction(g);
        break;
    case 1:
        app.OpenGameSettings(g, nullptr);
        break;
    case 2:
    case 5:
        app.OpenGameSettings(g, "Saves and install");
        break;
    case 3:
        app.OpenGameSettings(g, "Achievements");
        break;
    case 4:
        // The release notes card opens the game's releases page on GitHub rather than a page
        // inside the launcher.
        qel::OpenUrl(std::string("https://github.com/") + Games()[g].repo + "/releases");
        break;
    default:
        break;
    }
}

static void DrawAchievementsCard(App& app, int g, ImVec2 min, ImVec2 max) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    dash::FillRect(min, max, 0.08f);
    const float x = min.x + 18.0f * s;
    dash::Text(f.regular, 13.0f, ImVec2(x, min.y + 16.0f * s), White(0x9E), "Achievements");

    // Achievements are only read once the game is installed; before that and before the game has
    // written its file, the card shows "Not yet".
    if (app.installState[g] != Ready) {
        dash::Text(f.semibold, 26.0f, ImVec2(x, min.y + 34.0f * s), kWhite, "Not yet");
        dash::Text(f.regular, 14.0f, ImVec2(x, min.y + 80.0f * s), White(0x99), "Install the game to see them.");
        return;
    }
    Achievements& a = app.GameAchievements(g);
    if (!a.fileFound) {
        dash::Text(f.semibold, 26.0f, ImVec2(x, min.y + 34.0f * s), kWhite, "Not yet");
        dash::Text(f.regular, 14.0f, ImVec2(x, min.y + 80.0f * s), White(0x99), "Start the game once to see them.");
        return;
    }

    const int total = (int)a.list.size();
    dash::Text(f.semibold, 26.0f, ImVec2(x, min.y + 34.0f * s), kWhite,
               std::to_string(a.unlocked) + " of " + std::to_string(total));

    // Unlocked icons first, then the locked ones, each in list order.
    float ix = x;
    // At scale 1 icons are 44 pixels wide with 8-pixel gaps, placed every 52 pixels until the next
    // one would pass the right margin.
    const float iy = min.y + 84.0f * s;
    const float side = 44.0f * s;
    const float limit = max.x - 18.0f * s;
    for (int pass = 0; pass < 2; pass++) {
        const bool wantUnlocked = pass == 0;
        // ix carries over into the second pass, so locked icons continue after the unlocked ones
        // and stop at the same limit.
        for (int i = 0; i < total && ix + side <= limit; i++) {
            if (a.list[i].unlocked != wantUnlocked) continue;
            const Texture* icon = i < (int)a.icons.size() ? &a.icons[i] : nullptr;
            if (icon && icon->id != 0)
                f.draw->AddImageRounded(icon->id, ImVec2(ix, iy), ImVec2(ix + side, iy + side), ImVec2(0, 0),
                                        ImVec2(1, 1), wantUnlocked ? kWhite : kLockedTint, 6.0f * s);
            // An entry without a loaded icon still takes its slot, which keeps the spacing.
            ix += 52.0f * s;
        }
    }
    dash::ProgressBar(kWhite, ImVec2(x, max.y - 26.0f * s), ImVec2(max.x - 18.0f * s, max.y - 20.0f * s),
                      total > 0 ? (float)a.unlocked / (float)total : 0.0f);
}

// The game's picture of that kind from the art cache, or null.
static const Texture* GameArtTexture(const App& app, int g, int kind) {
    // Returns null for a missing art cache, an index outside it, or a texture with id 0.
    if (!app.art || g < 0 || (size_t)g >= app.art->textures.size()) return nullptr;
    const Texture& t = app.art->textures[(size_t)g][(size_t)kind];
    return t.id != 0 ? &t : nullptr;
}

static void DrawReleaseNotesCard(const Texture* hero, const std::string& version, ImVec2 min, ImVec2 max) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    f.draw->AddRectFilled(min, max, 0xFF181414, 10.0f * s);
    if (hero) dash::DrawImageCover(*hero, min, max, 0.75f, 0.15f, 10.0f * s);
    // The shade darkens from transparent at 30% of the card's height to dark at the bottom, behind
    // the two lines of text.
    const float top = min.y + (max.y - min.y) * 0.30f;
    f.draw->AddRectFilledMultiColor(ImVec2(min.x, top), max, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                    IM_COL32(0, 0, 0, 0xE0), IM_COL32(0, 0, 0, 0xE0));
    const float x = min.x + 18.0f * s;
    dash::Text(f.regular, 13.0f, ImVec2(x, max.y - 66.0f * s), White(0xB2), "What's new");
    dash::Text(f.semibold, 17.0f, ImVec2(x, max.y - 46.0f * s), kWhite,
               version.empty() ? std::string("Release notes") : "Version " + version + " release notes");
}

static void DrawSavesCard(App& app, int g, ImVec2 min, ImVec2 max) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    GameState& gs = *app.games[g];
    dash::FillRect(min, max, 0.08f);
    const float x = min.x + 18.0f * s;
    dash::Text(f.regular, 13.0f, ImVec2(x, min.y + 16.0f * s), White(0x9E), "Saves");
    const std::vector<BackupEntry>& backups = app.BackupList(g);
    dash::Text(f.semibold, 26.0f, ImVec2(x, min.y + 34.0f * s), kWhite, BackupCountText(backups.size()));
    // The wrap width is in unscaled units: the card's width less 18 on each side.
    const float wrap = (max.x - min.x) / s - 36.0f;
    dash::Text(f.regular, 14.0f, ImVec2(x, min.y + 80.0f * s), White(0x99),
               backups.empty() ? std::string("Back up your saves from here.") : "Last backup " + backups[0].label,
               wrap);
    // This is the game's own task, not the job task; while it runs its status line is added under
    // the text.
    if (gs.task.state.load() == qel::Task::Running)
        dash::Text(f.regular, 14.0f, ImVec2(x, min.y + 104.0f * s), White(0xD8), gs.task.Status());
}

void DrawGamePage(App& app, int g) {
    // A game index outside the catalogue or without state draws nothing.
    if (g < 0 || g >= kGameCount || !app.games[g]) return;
    const GameInfo& info = Games()[g];
    GameState& gs = *app.games[g];
    GameJobs& jobs = gs.jobs;
    GamePageFocus& focus = GetGamePageFocus();
    const bool jobRunning = jobs.task.state.load() == qel::Task::Running;
    // Disc installs run on the same job task but are not cancellable here, so X and its hint only
    // apply to other jobs.
    const bool cancellable = jobRunning && jobs.kind != GameJobKind::DiscInstall;

    // ---- Input ----
    if (dash::Pressed(dash::Back)) {
        // Returns before drawing, so nothing of this page is drawn in the frame that leaves it.
        app.GoHome(g);
        return;
    }
    if (dash::Pressed(dash::Prev) || dash::Pressed(dash::Next)) {
        // Next opens g + 1 and Prev opens g + 2, both wrapping at kGameCount.
        app.OpenGamePage(dash::Pressed(dash::Next) ? (g + 1) % kGameCount : (g + 2) % kGameCount);
        return;
    }
    if (dash::Pressed(dash::Up)) focus.row = 0;
    if (dash::Pressed(dash::Down)) focus.row = 1;
    if (dash::Pressed(dash::Left)) focus.column = std::max(focus.column - 1, 0);
    // Columns are clamped to 0..2; Up and Down pick the button row or the card row.
    if (dash::Pressed(dash::Right)) focus.column = std::min(focus.column + 1, 2);
    // A disc install is cancelled only from the install page.
    if (dash::Pressed(dash::X) && cancellable) jobs.task.cancel.exchange(true);
    // Computed before the mouse step, so a hover in this frame changes the ring drawn next frame,
    // not this one's buttons.
    const int focused = focus.row * 3 + focus.column;

    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    const std::string version = GameVersion(info);

    // ---- Backdrop and top bar ----
    f.draw->AddRectFilled(f.pos, f.max, 0xFF0A0808);
    const Texture* hero = GameArtTexture(app, g, ArtHero);
    if (hero) dash::DrawBackdrop(*hero, 1.0f, 0.72f);
    dash::DrawHeroShade();
    dash::TopBar({"Home", info.title}, false);

    // ---- Logo, or the title in large type ----
    float lineY = f.pos.y + (88.0f + 80.0f) * s;
    if (const Texture* logo = GameArtTexture(app, g, ArtLogo)) {
        const ImVec2 size =
            dash::FittedSize((float)logo->width / (float)std::max(logo->height, 1), ImVec2(340.0f * s, 180.0f * s));
        const ImVec2 at(f.pos.x + 48.0f * s, f.pos.y + 88.0f * s);
        f.draw->AddImage(logo->id, at, ImVec2(at.x + size.x, at.y + size.y));
        lineY = at.y + size.y + 26.0f * s;
    } else {
        dash::Text(f.bold, 54.0f, ImVec2(f.pos.x + 48.0f * s, f.pos.y + 88.0f * s), kWhite, info.title);
    }

    // ---- Buttons ----
    dash::PixelRect buttons[3];
    const std::string label = app.PrimaryActionLabel(g);
    // Each button starts 14 units right of the previous one's measured edge, so longer labels push
    // the others right.
    buttons[0] =
        dash::PillButton(label, true, focused == 0, label == "Play", ImVec2(f.pos.x + 48.0f * s, lineY), 48.0f);
    buttons[1] =
        dash::PillButton("Settings", false, focused == 1, false, ImVec2(buttons[0].max.x + 14.0f * s, lineY), 48.0f);
    buttons[2] = dash::PillButton("Saves and install", false, focused == 2, false,
                                  ImVec2(buttons[1].max.x + 14.0f * s, lineY), 48.0f);

    // ---- Status line ----
    const ImVec2 status(f.pos.x + 48.0f * s, lineY + 72.0f * s);
    if (jobRunning) {
        std::string text = jobs.task.Status();
        const float progress = jobs.task.Progress();
        // A negative progress adds no percent; 0.42 adds "  42%".
        if (progress >= 0.0f) {
            char percent[32];
            std::snprintf(percent, sizeof(percent), "  %.0f%%", progress * 100.0f);
            text += percent;
        }
        dash::Text(f.regular, 15.0f, status, White(0xD8), text);
        dash::ProgressBar(kWhite, ImVec2(status.x, status.y + 28.0f * s),
                          ImVec2(f.pos.x + 468.0f * s, status.y + 34.0f * s), progress);
    } else if (jobs.messageIsError && !jobs.message.empty()) {
        dash::Text(f.regular, 15.0f, status, kErrorRed, jobs.message, 620.0f);
    } else {
        dash::Text(f.regular, 15.0f, status, White(0xA8),
                   GameStatusText(app.installState[g], version, jobs.availableVersion));
    }

    // ---- Cards ----
    const float pageWidth = f.size.x / s;
    // 124 is the 48-unit margins on both sides plus two 14-unit gaps; widths add up to 3.1 units,
    // so a 1280-wide page gives about 410, 373 and 373.
    const float unit = (pageWidth - 124.0f) / 3.1f;
    const float widths[3] = {1.1f * unit, unit, unit};
    dash::PixelRect cards[3];
    float cx = f.pos.x + 48.0f * s;
    for (int i = 0; i < 3; i++) {
        cards[i].min = ImVec2(cx, f.max.y - 268.0f * s);
        cards[i].max = ImVec2(cx + widths[i] * s, f.max.y - 78.0f * s);
        cx = cards[i].max.x + 14.0f * s;
    }
    DrawAchievementsCard(app, g, cards[0].min, cards[0].max);
    DrawReleaseNotesCard(hero, version, cards[1].min, cards[1].max);
    DrawSavesCard(app, g, cards[2].min, cards[2].max);
    // The focus ring is drawn around a card only on the card row; buttons draw their own focus.
    if (focus.row == 1) dash::DrawFocusRing(cards[focus.column].min, cards[focus.column].max, 10.0f);

    // ---- Mouse ----
    int hovered = -1;
    // Cards are tested before buttons, and the first hit wins.
    for (int i = 0; i < 3 && hovered < 0; i++)
        if (dash::Hovered(cards[i].min, cards[i].max)) hovered = 3 + i;
    for (int i = 0; i < 3 && hovered < 0; i++)
        if (dash::Hovered(buttons[i].min, buttons[i].max)) hovered = i;
    // Focus follows the mouse only when it moved, so a resting pointer does not take back focus
    // moved by keys.
    if (hovered >= 0 && dash::MouseMoved() && hovered != focused) {
        focus.row = hovered / 3;
        focus.column = hovered % 3;
        PlayUiSound(UiSound::Move, 1.0f);
    }

    // ---- Activation: at most one a frame ----
    int activate = -1;
    if (dash::Pressed(dash::Menu)) {
        // Menu always runs the primary action, whatever is focused.
        activate = 0;
    } else if (dash::Pressed(dash::Accept)) {
        activate = focus.row * 3 + focus.column; // where the mouse may just have moved it
    } else {
        for (int i = 0; i < 3 && activate < 0; i++)
            if (dash::Clicked(cards[i].min, cards[i].max)) activate = 3 + i;
        for (int i = 0; i < 3 && activate < 0; i++)
            if (dash::Clicked(buttons[i].min, buttons[i].max)) activate = i;
    }

    // ---- Hints ----
    std::vector<dash::Hint> hints = {{dash::Accept, "Select"}, {dash::Back, "Back"}};
    if (cancellable) hints.push_back({dash::X, "Cancel download"});
    hints.push_back({dash::Prev, ""});
    hints.push_back({dash::Next, "Switch game"});
    dash::HintBar(hints);

    // The activation runs last, after the page and its hint bar have been drawn for this frame.
    if (activate >= 0) Activate(app, g, activate);
}

} // namespace mirvel
