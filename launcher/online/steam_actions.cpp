/*
 * Runs the App's Steam tile. State lives in a SteamState held through a shared pointer by both the
 * App and each detached thread, so a thread keeps its state alive even if the App replaces it. The
 * start-up check fills found, inLibrary and checkDone. A press either opens Steam or asks for
 * confirmation before starting the job. The job writes stages, then result, then clears busy and
 * sets ready. PollSteam reads result only after it sees ready.
 */
#include "launcher/online/steam_actions.h"

#include "launcher/dash/dialog.h"
#include "launcher/dash/overlays.h"
#include "support/platform.h"

#include <chrono>
#include <thread>

namespace mirvel {

const char* SteamStageLabel(int32_t stage) {
    static constexpr const char* kLabels[4] = {"Getting the artwork", "Waiting for Steam to close",
                                               "Adding to your library", "Opening Steam again"};
    // Out-of-range stages clamp, so -1 shows the first label and 7 shows the last.
    return kLabels[stage < 0 ? 0 : stage > 3 ? 3 : stage];
}

std::string SteamResultToast(const AddToSteamResult& r) {
    // Five pictures is the full set; the count only chooses the wording.
    if (r.artCount >= 5) return "The collection is in your Steam library, with its artwork.";
    if (r.artCount <= 0) return "The collection is in your Steam library, but its artwork didn't download.";
    return "The collection is in your Steam library, with " + std::to_string(r.artCount) +
           " of its 5 artwork pictures; the others didn't download.";
}

static void SetStage(App::SteamState& s, const SteamJobTimings& t, int32_t stage) {
    // The stage is stored before the test hook runs, so onStage sees the value the label will
    // show.
    s.stage.exchange(stage);
    if (t.onStage) t.onStage(stage);
}

static void SleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Runs on a detached thread that may outlive the App and even main: it uses
// only the state it shares and nothing that exit tears down.
void RunAddToSteamJob(App::SteamState& s, const SteamJobTimings& t) {
    AddToSteamResult result;
    std::optional<SteamInstall> install = FindSteamInstall();
    if (!install) {
        result.message = kSteamNotFound;
    } else {
        // Artwork is downloaded before Steam is closed, so Steam stays closed only for the write
        // and the waits.
        std::vector<SteamArtFile> art = DownloadSteamArtwork(t.artworkLimits, t.artworkTotalMs);
        bool running = IsSteamRunning();
        bool closed = true;
        // Steam is closed only if it was running, and it is reopened at the end only in that case.
        if (running) {
            SetStage(s, t, 1);
            CloseSteam();
            auto since = std::chrono::steady_clock::now();
            while (IsSteamRunning()) {
                std::chrono::duration<double> waited = std::chrono::steady_clock::now() - since;
                // Polls every pollSeconds. Once closeLimitSeconds have passed (60 by default) it
                // gives up, and nothing is added to the library.
                if (waited.count() > t.closeLimitSeconds) {
                    closed = false;
                    break;
                }
                SleepSeconds(t.pollSeconds);
            }
            if (closed) SleepSeconds(t.settleSeconds);
        }
        if (!closed) {
            result.message = kSteamDidNotClose;
            result.artCount = 0;
        } else {
            SetStage(s, t, 2);
            result = AddToSteam(*install, art);
            if (running) {
                SetStage(s, t, 3);
                OpenSteamLibrary();
            }
        }
    }
    // result is a plain field, so it is written before ready is set; PollSteam reads it only after
    // seeing ready.
    s.result = result;
    s.busy.exchange(false);
    s.ready.exchange(true);
}

void App::StartSteamCheck() {
    // Each check makes a new state, and the thread captures its own shared pointer to it.
    steam = std::make_shared<SteamState>();
    std::shared_ptr<SteamState> state = steam;
    std::thread([state] {
        // When launched from Steam, the launcher counts as already in the library, without reading
        // any files.
        if (RunningUnderSteam()) {
            state->found.exchange(true);
            state->inLibrary.exchange(true);
        } else if (std::optional<SteamInstall> install = FindSteamInstall()) {
            state->found.exchange(true);
            state->inLibrary.exchange(IsInSteamLibrary(*install));
        }
        state->checkDone.exchange(true);
    }).detach();
}

std::string App::SteamButtonLabel() const {
    if (steam && steam->busy.load()) return SteamStageLabel(steam->stage.load());
    if (steam && steam->inLibrary.load()) return "Open Steam";
    return "Add to Steam";
}

void App::SteamPressed() {
    // Presses are ignored until the check ends and while a job runs, so a press here cannot start
    // a second job.
    if (!steam || !steam->checkDone.load() || steam->busy.load()) return;
    if (steam->inLibrary.load()) {
        OpenSteamLibrary();
        return;
    }
    if (steam->found.load()) {
        bool running = IsSteamRunning();
        std::string body = "Adds the collection to your Steam library as a non Steam game, with its artwork, so you "
                           "can start it from Steam, Big Picture or a Steam Deck.";
        if (running)
            body += "\n\nSteam reads its list of games only when it starts, so it closes for a moment and opens "
                    "again afterwards.";
        // The dialog's callback holds a plain App pointer, so the App has to outlive the open
        // dialog.
        App* app = this;
        dash::Confirm("Add to Steam?", body, running ? "Close Steam and add" : "Add to Steam",
                      [app] { app->StartAddToSteam(); });
        return;
    }
    dash::Toast(kSteamNotFound, true);
}

void App::StartAddToSteam() {
    std::shared_ptr<SteamState> state = steam;
    if (!state) return;
    // The flags are set on the UI thread before the job thread exists, so the label drawn in the
    // next frame already shows stage 0.
    state->busy.exchange(true);
    state->ready.exchange(false);
    state->stage.exchange(0);
    std::thread([state] { RunAddToSteamJob(*state, SteamJobTimings()); }).detach();
}

void App::PollSteam() {
    if (!steam || !steam->ready.load()) return;
    // ready is cleared first, so each finished job gives exactly one toast.
    steam->ready.exchange(false);
    if (steam->result.ok) {
        steam->inLibrary.exchange(true);
        dash::Toast(SteamResultToast(steam->result), false);
    } else {
        dash::Toast(steam->result.message, true);
    }
}

void App::OpenDiscord() { qel::OpenUrl(kChatInviteUrl); }

} // namespace mirvel
