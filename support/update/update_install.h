// Making a release the installed version, or leaving the installed program
// exactly as it was. An ".AppImage" asset replaces the running AppImage in one
// rename; any other asset is a zip of the program folder, installed file by
// file through the staged install.
#pragma once

#include "support/update/updater_config.h"

#include <filesystem>
#include <string>

namespace qel {

class Task;
struct ProtectedSet;
struct InstallResult;

// The body of every install task. The outcome (may be null) is cleared first
// and filled only on success. Returns an error text, empty on success.
std::string InstallUpdate(Task& task, const UpdaterConfig& config, const ReleaseInfo& release, UpdateOutcome* outcome);

// workDir, or the system's temporary folder + "/qel_update_" + the repository's
// name made safe. Creates nothing.
std::filesystem::path UpdateWorkFolder(const UpdaterConfig& config);

// Downloads (or reuses) "update.zip" in the work folder, unpacks it into
// "files" and finds the update's root folder there.
std::string DownloadAndUnpack(Task& task, const UpdaterConfig& config, const ReleaseInfo& release,
                              const std::filesystem::path& workFolder, std::filesystem::path& root);

// What install and retire never touch: `keep`, the work folder and the state file.
ProtectedSet KeepFolders(const UpdaterConfig& config);

// The user's sentence for a staged install's result; empty for success.
std::string InstallResultMessage(const InstallResult& result);

} // namespace qel
