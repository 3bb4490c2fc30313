// Copies every file of an Xbox 360 disc image into a folder, keeping the
// disc's folder structure. A job body for qel::Task.
#pragma once

#include "support/task.h"

#include <string>

namespace qel {

// Publishes byte progress through task.done and task.total and stops within
// one 1 MiB chunk once task.cancel is raised. Returns "" on success, else one
// sentence for the user. Never deletes anything: on an error whatever was
// written stays for the caller to remove.
std::string ExtractXbox360Disc(Task& task, const std::string& imagePath, const std::string& destination);

} // namespace qel
