// The check of an installed program folder against the file list it was
// installed with, and the repair that fetches only the missing or damaged
// files from the release of the installed version. A state file remembers a
// folder found complete, so the check is skipped until the list or the folder
// changes.
#pragma once

#include "support/update/file_list.h"
#include "support/update/staged_install.h"
#include "support/update/updater_config.h"

#include <string>
#include <vector>

namespace qel {

class Task;

struct RepairResult {
    std::vector<std::string> installedPaths; // filled only when the install succeeded
    std::vector<std::string> notInRelease;   // missing paths the download had no matching copy of
    InstallResult result;                    // code 0 when nothing had to be installed
};

// The body of the files task. The outcome (may be null) is cleared first.
// Returns an error text, empty on success (also when there was nothing to do).
std::string CheckProgramFiles(Task& task, const UpdaterConfig& config, UpdateOutcome* outcome);

// Writes the state text to config.stateFile (nothing when that is empty).
void WriteStateStamp(const UpdaterConfig& config, const std::string& state);

// Installs the missing paths from stagedRoot whose copy there matches the
// installed list's entry; the others are reported in notInRelease.
RepairResult RepairFromDownload(const std::string& stagedRoot, const std::string& installDir, const FileList& installed,
                                const std::vector<std::string>& missing, const UpdateLogFn& log);

} // namespace qel
