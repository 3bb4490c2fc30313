// Starting a game, stepping aside while it runs and coming back when it ends.
#include "launcher/app/app.h"

#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/overlays.h"

#include <SDL.h>

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace mirvel {

// The game page's main button. Nothing happens while the game's jobs task runs; otherwise
// installState[g] chooses: Ready plays, NeedsDisc opens the install page, ProgramMissing asks for
// an update check, and any other state does nothing.
void App::PrimaryAction(int g) {
    if (g < 0 || g >= kGameCount) return;
    GameJobs& jobs = games[g]->jobs;
    if (jobs.task.state.load() == qel::Task::Running) {
        dash::Toast("Please wait until " + jobs.task.Status() + " finishes.", false);
        return;
    }
    switch (installState[g]) {
    case Ready:
        Play(g);
        break;
    case NeedsDisc:
        OpenInstall(g);
        break;
    case ProgramMissing:
        RequestGameUpdateCheck(Games()[g], jobs, false);
        break;
    default:
        break;
    }
}

void App::Play(int g) {
    // Once return_note_seen is stored as true the note is skipped and the game starts at once.
    if (settings->GetBool("return_note_seen", false)) {
        LaunchGame(g);
        return;
    }
    dash::ConfirmWithCancel(
        "Coming back here",
        "To come back to the launcher while you play, hold Back and Start together on the controller for a second, "
        "or hold Esc on the keyboard.",
        "Play", [this, g] { LaunchGame(g); }, "Play, and don't show this again",
        [this, g] {
            settings->SetBool("return_note_seen", true);
            settings->Save(); // a failed save only means the note shows again
            LaunchGame(g);
        });
}

bool App::LaunchGame(int g) {
    if (g < 0 || g >= kGameCount) return false;
    // A nonzero gamePid means a spawned child has not yet been reaped by PollGames, so only one
    // game runs at a time.
    if (gamePid != 0) {
        if (runningGame >= 0 && runningGame < kGameCount)
            dash::Toast(std::string(Games()[runningGame].title) + " is already running.", false);
        else
            dash::Toast("A game is already running.", false);
        return false;
    }
    if (games[g]->jobs.task.state.load() == qel::Task::Running) {
        dash::Toast("Please wait until the download finishes.", false);
        return false;
    }
    const GameInfo& info = Games()[g];
    std::vector<std::string> args = {"--game_data_root=" + GameContentDir(info), "--jv_from_launcher=true"};
    // Test-play runs keep their user data in a folder of their own under DataDir.
    if (options.testPlay >= 0) args.push_back("--user_data_root=" + DataDir() + "/test-userdata");
    return SpawnGame(GameExePath(info), GameDir(info), args, info.title, g);
}

bool App::SpawnGame(const std::string& program, const std::string& workDir, const std::vector<std::string>& args,
                    const std::string& title, int index) {
    std::error_code ec;
    // The error is ignored here; a missing folder makes the spawn fail instead.
    fs::create_directories(workDir, ec); // a failure shows as a failed spawn

    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into texts, which must stay alive and unchanged until posix_spawn
    // returns.
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child starts in workDir while the launcher's own working directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    // program is used as a path, not looked up in PATH, and the child gets the launcher's
    // environment; a nonzero rc means no child was made.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        dash::Toast(title + " could not be started.", true);
        return false;
    }
    PlayUiSound(GameStarted, 1.0f);
    gamePid = pid;
    runningGame = index;
    // A minimized window sends main's loop into its idle branch, which only calls PollGames every
    // 30 ms.
    if (window) SDL_MinimizeWindow(window);
    return true;
}

void App::PollGames() {
    if (gamePid != 0) {
        int status = 0;
        // WNOHANG keeps each frame from blocking: 0 means the game still runs, a positive result
        // means it ended and was reaped.
        if (waitpid(gamePid, &status, WNOHANG) > 0) {
            gamePid = 0;
            if (runningGame >= 0 && runningGame < kGameCount && games[runningGame]) {
                // The game may have unlocked achievements and written saves.
                games[runningGame]->achievements.loaded = false;
                // -10.0 makes the next BackupList call read the backups again.
                games[runningGame]->backupsTime = -10.0;
            }
            runningGame = -1;
            // In test-play mode the game's end also ends the launcher.
            if (options.testPlay >= 0) {
                quit = true;
            } else if (window) {
                SDL_RestoreWindow(window);
                SDL_RaiseWindow(window);
            }
            // The game may have changed its own files, so install states are read again.
            RefreshInstallStates();
        }
    }

    for (int g = 0; g < kGameCount; g++) {
        if (!games[g]) continue;
        GameJobs& jobs = games[g]->jobs;
        // The install page collects its own install.
        if (jobs.kind == GameJobKind::DiscInstall && view == Install && game == g) continue;
        // Install states are refreshed and a message shown only when PollGameJobs returns true.
        if (!PollGameJobs(Games()[g], jobs)) continue;
        RefreshInstallStates();
        // A quiet job that ended without a finished download shows no toast; quiet is cleared
        // after one report.
        if (jobs.quiet && !jobs.downloadDone) {
            jobs.message.clear();
            jobs.messageIsError = false;
        }
        if (!jobs.message.empty()) dash::Toast(jobs.message, jobs.messageIsError);
        jobs.quiet = false;
    }
}

} // namespace mirvel
