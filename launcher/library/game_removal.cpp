/*
 * Removes an installed game's working folder as the file task's job, refusing while the disc
 * install task runs; an empty return means success, and any other text is the message to show.
 */
#include "launcher/library/game_removal.h"

#include "launcher/app/paths.h"
#include "support/task.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace mirvel {

std::string RemoveGameFiles(qel::Task& task, const GameInfo& game, const qel::Task& installTask) {
    if (installTask.state.load() == qel::Task::Running)
        return "The game cannot be removed while its disc install is running.";
    task.SetStatus(std::string("Removing ") + game.title);
    std::error_code ec;
    fs::remove_all(GameDir(game), ec);
    if (ec) return "Some files could not be removed (is the game running?).";
    return "";
}

} // namespace mirvel
