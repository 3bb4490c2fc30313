// The follow-up of the launcher's own update: takes the results of the check
// and the install, starts the install of an offered release by itself, and
// restarts into the new version once nothing is busy.
#include "launcher/app/app.h"

#include "launcher/dash/dialog.h"
#include "support/update/update_start.h"

namespace mirvel {

const char* const kCouldNotRestart = "Could not restart by itself. Close the launcher and start it again.";

void App::PollSelfUpdate() {
    qel::TakeUpdateResult(updates);

    if (!settings || !settings->GetBool("update_check", true)) return;

    if (!selfUpdateStarted && updates.updateTask.state.load() != qel::Task::Running && updates.CanInstall()) {
        selfUpdateStarted = true;
        qel::StartUpdateInstall(updates, updaterConfig);
    }

    // A game, a dialog or a game's job holds the restart back; the games'
    // file tasks (backups) do not.
    bool jobRunning = false;
    for (auto& g : games)
        if (g && g->jobs.task.state.load() == qel::Task::Running) jobRunning = true;
    if (updates.restartReady && selfUpdateStarted && gamePid == 0 && !dash::ModalOpen() && !jobRunning) {
        if (qel::RestartSelf())
            quit = true;
        else
            updates.message = kCouldNotRestart;
        selfUpdateStarted = false;
    }
}

} // namespace mirvel
