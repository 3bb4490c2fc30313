// Fetching a release's asset into memory and proving it is the file the
// release lists: its size and, when the release has "SHA256SUMS.txt", its digest.
#pragma once

#include "support/update/updater_config.h"

#include <filesystem>
#include <string>

namespace qel {

class Task;

extern const char* const kUpdateCheckFailed; // "The download did not pass its check, ..."

// Downloads release.assetUrl into body and checks it. A reuse path (may be
// empty) names an earlier download that is taken instead when it carries the
// listed size and digest. Touches nothing on disk. Returns an error text,
// empty on success; after a failure body must not be used.
std::string DownloadAndVerify(Task& task, const UpdaterConfig& config, const ReleaseInfo& release,
                              const std::filesystem::path& reusePath, std::string& body);

} // namespace qel
