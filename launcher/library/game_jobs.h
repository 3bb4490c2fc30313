// Each game's job slot: one long job at a time on its own task. The only job
// the pages start is the install from the player's disc image.
#pragma once

#include "launcher/app/catalogue.h"
#include "support/task.h"
#include "support/update/updater_config.h"

#include <cstdint>
#include <string>

namespace mirvel {

enum class GameJobKind : int32_t { None = 0, Download = 1, UpdateCheck = 2, DiscInstall = 3 };

struct GameJobs {
    GameJobKind kind = GameJobKind::None;
    std::string message; // the last finished job's sentence, or the update note
    bool messageIsError = false;
    bool quiet = false;
    std::string availableVersion;
    std::string versionBefore;
    qel::UpdateOffer offer;
    bool downloadDone = false;
    qel::Task task;
};

// Starts the install of game from imagePath into its content folder; dropped
// without a word while the game's task runs.
void StartDiscInstall(const GameInfo& game, const std::string& imagePath, GameJobs& jobs);

// The install itself, on the task's thread: checks the title ID, copies the
// disc into target + ".part", and renames that over target.
std::string RunDiscInstall(qel::Task& task, const std::string& imagePath, const std::string& target, uint32_t titleId,
                           const std::string& title);

// Moves a finished job's result into the record; true when one was taken.
bool PollGameJobs(const GameInfo& game, GameJobs& jobs);

// "the Xbox 360 disc of Tambrel", or the title ID for discs of other games.
std::string DiscDescription(uint32_t titleId);

// The games come with the launcher on Linux, so an update request only leaves
// a note. Does nothing when skip is set or a job runs.
void RequestGameUpdateCheck(const GameInfo& game, GameJobs& jobs, bool skip);

// Checks the game's own releases on its task; PollGameJobs then sets
// availableVersion. Does nothing while a job runs.
void StartUpdateCheck(const GameInfo& game, GameJobs& jobs);

// The game's own releases, for a per-game update check.
qel::UpdaterConfig GameUpdaterConfig(const GameInfo& game);

} // namespace mirvel
