// Taking an installed game off this PC. Its saves, settings file and backups stay.
#pragma once

#include "launcher/app/catalogue.h"

#include <string>

namespace qel {
class Task;
}

namespace mirvel {

// Job body for the game's file task: removes the game's working folder with
// everything in it. installTask is the task that runs the game's disc install;
// while it runs the removal is refused, since both work in the same folder.
std::string RemoveGameFiles(qel::Task& task, const GameInfo& game, const qel::Task& installTask);

} // namespace mirvel
