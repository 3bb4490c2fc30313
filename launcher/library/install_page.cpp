/*
 * Draws one game's install page and starts disc installs, either from images the disc finder
 * located or from the file chooser. The chooser's answer reaches the next DrawInstallPage call
 * through the shared PickedImage, guarded by its mutex. Its open field marks a running chooser and
 * ready marks an answer waiting to be taken. Each frame the page takes that answer, polls the
 * game's job for an ending and handles Back. It then draws the background, the rows of choices or
 * progress, and the supported-disc panel.
 */
#include "launcher/library/install_page.h"

#include "launcher/app/app.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/hints.h"
#include "launcher/dash/overlays.h"
#include "launcher/dash/rows.h"
#include "support/platform.h"

#include <algorithm>
#include <cstdio>

namespace mirvel {

// One static instance shared by every caller, whatever page or thread it runs on.
PickedImage& GetPickedImage() {
    static PickedImage picked;
    return picked;
}

std::string DiscSizeText(uint64_t bytes) {
    char text[64];
    // Divides by 2^30, so 7,838,695,424 bytes gives 7.3 GB.
    std::snprintf(text, sizeof(text), "%.1f GB", (double)bytes / 1073741824.0);
    return text;
}

void ChooseDiscImage(const GameInfo& game, int g) {
    PickedImage& picked = GetPickedImage();
    {
        // The lock is held only to claim the chooser: a second call while one is open returns at
        // once, and any old path is cleared.
        std::lock_guard<std::mutex> lock(picked.mutex);
        if (picked.open) return;
        picked.open = true;
        picked.game = g;
        picked.path.clear();
    }
    // The lock is released before the chooser runs, so other users of the mutex do not wait for
    // the whole time the window is up.
    std::string path =
        qel::PickFile(std::string("Choose your ") + game.title + " disc image", {{"Xbox 360 disc images", "*.iso"}});
    std::lock_guard<std::mutex> lock(picked.mutex);
    picked.path = path;
    picked.open = false;
    // ready is set even for an empty, cancelled path; the page takes it and starts nothing.
    picked.ready = true;
}

static std::string FileName(const std::string& path) {
    // Only a forward slash counts as a separator; a path without one is returned whole.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static void DrawSupportedDisc(const GameInfo& info) {
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    const float pageWidth = f.size.x / s;
    // At least 320 units wide, else the page width less 800 units: the 752 before the panel and a
    // 48-unit right margin.
    const float width = std::max(320.0f, pageWidth - 800.0f);
    // A 58-unit top, 13 rows of 25 and a 64-unit foot for the note: 447 units in all.
    const float height = 58.0f + 13 * 25.0f + 64.0f;
    ImVec2 p(f.pos.x + 752.0f * s, f.pos.y + 96.0f * s);
    f.draw->AddRectFilled(p, ImVec2(p.x + width * s, p.y + height * s), IM_COL32(255, 255, 255, 20), 14.0f * s);
    dash::Text(f.semibold, 17.0f, ImVec2(p.x + 20.0f * s, p.y + 18.0f * s), IM_COL32(255, 255, 255, 255),
               "Supported disc");

    char titleId[16];
    // The title ID shows as eight upper-case hex digits, zero-padded.
    std::snprintf(titleId, sizeof(titleId), "%08X", info.titleId);
    const std::pair<const char*, std::string> rows[13] = {
        {"Game", info.title},
        {"Made by", "Falcaro Games, published by Falcaro, 2010"},
        {"Console", "Xbox 360"},
        {"Region", "USA (NTSC)"},
        {"Title ID", titleId},
        {"Media ID", info.mediaId},
        {"Disc version", info.discVersion},
        {"Tested image", info.isoName},
        {"Image size", info.imageSize},
        {"SHA1", info.sha1},
        {"MD5", info.md5},
        {"CRC32", info.crc32},
        {"Installed size", info.installedSize},
    };
    const float sizes[] = {13.0f, 12.5f, 12.0f, 11.5f, 11.0f, 10.5f, 10.0f, 9.5f};
    // Values get the panel width less 150 units, the room taken by the labels and padding.
    const float room = width - 150.0f;
    for (int i = 0; i < 13; i++) {
        float y = p.y + (52.0f + i * 25.0f) * s;
        dash::Text(f.regular, 13.0f, ImVec2(p.x + 20.0f * s, y), IM_COL32(255, 255, 255, 0x8C), rows[i].first);
        float size = 9.0f;
        // Tries sizes from 13 down to 9.5 in half steps and takes the first that fits; a value too
        // wide even at 9.5 is drawn at 9 anyway.
        for (float candidate : sizes) {
            if (dash::MeasureText(f.regular, rows[i].second, candidate).x <= room * s) {
                size = candidate;
                break;
            }
        }
        // Smaller values sit lower so every row keeps one baseline.
        dash::TextRightAligned(f.regular, size, ImVec2(p.x + (width - 20.0f) * s, y + (13.0f - size) * 0.5f * s),
                               IM_COL32(255, 255, 255, 0xEA), rows[i].second);
    }
    dash::Text(f.regular, 12.0f, ImVec2(p.x + 20.0f * s, p.y + (52.0f + 13 * 25.0f + 8.0f) * s),
               IM_COL32(255, 255, 255, 0x7F),
               "Make the image (.iso) from your own disc. Other versions and regions will not work; another good dump "
               "of this disc does, as only the title ID is checked.",
               width - 40.0f);
}

void DrawInstallPage(App& app, int g) {
    if (g < 0 || g >= kGameCount) return;
    const GameInfo& info = Games()[g];
    GameState& gs = *app.games[g];
    GameJobs& jobs = gs.jobs;

    // 1. A file chosen in the chooser starts its install.
    PickedImage& picked = GetPickedImage();
    int pickedGame = -1;
    std::string pickedPath;
    {
        // The answer is copied out under the lock and cleared, so it starts at most one install
        // and the lock is not held while the install starts.
        std::lock_guard<std::mutex> lock(picked.mutex);
        if (picked.ready) {
            picked.ready = false;
            pickedGame = picked.game;
            pickedPath = picked.path;
        }
    }
    // The answer may belong to a game other than g, so the install goes to the picked game's jobs;
    // an empty path starts nothing.
    if (pickedGame >= 0 && pickedGame < kGameCount && !pickedPath.empty()) {
        app.games[pickedGame]->discImage = pickedPath;
        StartDiscInstall(Games()[pickedGame], pickedPath, app.games[pickedGame]->jobs);
    }

    // 2. This game's install ended.
    if (PollGameJobs(info, jobs)) {
        // Install states are refreshed before anything else, so the game page opened below sees
        // the new state.
        app.RefreshInstallStates();
        if (!jobs.messageIsError) {
            // A finished install toasts and returns to the game page; a cancelled one stays here
            // silently; an error stays with a red toast, and its message also shows in the rows.
            if (jobs.message != "Cancelled.") {
                dash::Toast(jobs.message, false);
                app.OpenGamePage(g);
                // Returning stops this page from drawing once it has handed over to the game page.
                return;
            }
        } else {
            dash::Toast(jobs.message, true);
        }
    }

    // 3. Back leaves the page; an install goes on.
    if (dash::Pressed(dash::Back)) {
        // Back only changes the page; the running task is left alone.
        app.OpenGamePage(g);
        return;
    }

    // 4. Background: the game's banner behind the shade and a dark layer.
    dash::FrameInfo& f = dash::GetFrameInfo();
    const float s = f.scale;
    f.draw->AddRectFilled(f.pos, f.max, 0xFF0A0808);
    if (app.art && (size_t)g < app.art->textures.size() && app.art->textures[(size_t)g][ArtHero].id != 0)
        dash::DrawBackdrop(app.art->textures[(size_t)g][ArtHero], 0.55f, 0.72f);
    dash::DrawHeroShade();
    f.draw->AddRectFilled(f.pos, f.max, IM_COL32(0, 0, 0, 0x59));

    // 5. Top bar and heading.
    dash::TopBar({info.title, "Install"}, false);
    dash::Text(f.semibold, 28.0f, ImVec2(f.pos.x + 72.0f * s, f.pos.y + 90.0f * s), IM_COL32(255, 255, 255, 255),
               "Your copy of the game");

    // 6. Rows.
    {
        dash::Rows rows(&gs.installList, true, nullptr, ImVec2(f.pos.x + 48.0f * s, f.pos.y + 146.0f * s),
                        ImVec2(f.pos.x + 720.0f * s, f.max.y - 70.0f * s));
        // While a job runs the rows show its progress and Cancel, which only sets the task's
        // cancel flag.
        if (jobs.task.state.load() == qel::Task::Running) {
            rows.Progress(jobs.task.Status(), jobs.task.Progress());
            rows.Paragraph("You can leave this screen: the install carries on and the game is ready when it finishes.",
                           true);
            if (rows.Link("Cancel", "Stops the install. Nothing is left half done.", ""))
                jobs.task.cancel.exchange(true);
        } else {
            rows.Paragraph("This recompilation plays the original Xbox 360 game, so it needs a disc image (.iso) that "
                           "you made from your own " +
                               std::string(info.title) +
                               " disc. The game's files are copied from it. Nothing from the game comes with the "
                               "collection.",
                           true);
            if (jobs.messageIsError && !jobs.message.empty()) rows.Paragraph(jobs.message, false);
            app.discFinder.Start();
            // Only images matching this game's title ID are listed, each as its own Install link.
            std::vector<DiscCandidate> found = app.discFinder.Results(info.titleId);
            for (const DiscCandidate& c : found) {
                if (rows.Link(FileName(c.path), "Found on this PC: " + c.path + "  (" + DiscSizeText(c.size) + ")",
                              "Install")) {
                    gs.discImage = c.path;
                    StartDiscInstall(info, c.path, jobs);
                }
            }
            // running is read once so the paragraphs and the Search again link agree within the
            // frame.
            bool searching = app.discFinder.running.load();
            if (searching)
                rows.Paragraph(
                    found.empty() ? "Looking for your disc image on this PC..." : "Still looking for others...", true);
            else if (found.empty())
                rows.Paragraph("No disc image of this game was found on this PC. Choose it yourself below.", true);
            bool chooserOpen = false;
            {
                std::lock_guard<std::mutex> lock(picked.mutex);
                chooserOpen = picked.open;
            }
            if (chooserOpen) {
                // Only seen if the chooser ever runs off this thread; it blocks drawing now.
                rows.Paragraph("Choose your disc image in the file window that opened.", true);
                rows.Link("Show the file window", "Brings the file window to the front, in case it opened behind.", "");
            } else if (rows.Link("Choose disc image", "Pick the .iso file, or drop it on this window.", "")) {
                ChooseDiscImage(info, g);
            }
            // Search again is offered only when no search is running.
            if (!searching && rows.Link("Search again", "Looks through this PC for disc images again.", ""))
                app.discFinder.Rescan();
        }
    }

    // 7. What disc works.
    DrawSupportedDisc(info);

    // 8. Hints.
    dash::HintBar({{dash::Accept, "Select"}, {dash::Back, "Back"}});
}

} // namespace mirvel
