// The update check: ask GitHub for a repository's releases, pick the newest
// usable one per channel and decide what to offer against the running version.
#pragma once

#include "support/update/updater_config.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

class Task;

// Only this many releases of an answer are looked at (the API's first page).
constexpr int kMaxReleasesRead = 20;

// The newest usable release of one answer (an array of releases, or one release
// object), every field but `channel` filled; none when nothing qualifies.
std::optional<ReleaseInfo> ParseReleases(std::string_view answer, const std::string& assetGlob,
                                         const std::string& tagPrefix, bool allowPrerelease);

// Fetches apiBase + "/repos/" + repo + "/releases?per_page=20" and reads it.
// fetched (may be null) tells whether the answer arrived at all.
std::optional<ReleaseInfo> QueryReleases(const UpdaterConfig& config, Task& task, const std::string& repo,
                                         bool allowPrerelease, bool* fetched);

// What to offer, from the stable and beta candidates. A switch of channel may
// offer an older version; an ordinary check offers only newer ones.
std::optional<ReleaseInfo> ChooseRelease(const std::string& channel, bool switching, const std::string& currentVersion,
                                         const std::optional<ReleaseInfo>& stable,
                                         const std::optional<ReleaseInfo>& beta);

// The whole check. channel is rewritten to the channel used ("stable" unless
// it is "beta" and the program has a beta repository). The offer (may be null)
// is filled only on success. Returns an error text, empty on success.
std::string CheckForUpdate(Task& task, const UpdaterConfig& config, std::string& channel, bool switching,
                           UpdateOffer* offer);

} // namespace qel
