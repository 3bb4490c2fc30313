// fuzz-sources: support/update/release_check.cpp support/update/updater_config.cpp support/json.cpp support/version.cpp support/curl_download.cpp support/task.cpp support/platform.cpp
// The release reader on arbitrary answers: never a crash, and a release it
// offers always has a version starting with a digit, an asset address and a
// size that is not negative.
#include "support/update/release_check.h"
#include "support/version.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text((const char*)data, size);
    for (bool beta : {false, true}) {
        std::optional<qel::ReleaseInfo> release =
            qel::ParseReleases(text, "*linux-x86_64.AppImage", "packages-v", beta);
        if (!release) continue;
        if (release->version.empty() || release->version[0] < '0' || release->version[0] > '9') std::abort();
        if (release->assetUrl.empty() || release->assetSize < 0) std::abort();
        if (!beta && qel::IsPrerelease(release->version)) std::abort();
    }
    return 0;
}
