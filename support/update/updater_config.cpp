/*
 * Sends the updater's log lines and downloads through the program's own hooks, with curl as the
 * download fallback.
 */
#include "support/update/updater_config.h"

#include "support/curl_download.h"

namespace qel {

void UpdaterConfig::Log(const std::string& line) const {
    if (logFn) logFn("update: " + line);
}

std::string UpdaterConfig::Fetch(const std::string& url, std::string& body, Task* task, const FetchLimits& limits,
                                 bool* tooLarge) const {
    if (!fetchFn) return CurlFetch(url, body, task, limits, tooLarge);
    if (tooLarge) *tooLarge = false;
    std::string error = fetchFn(url, body, task);
    // The custom fetcher never receives the limits, so its body is measured afterwards; an error
    // it returned wins over the size check.
    if (error.empty() && (int64_t)body.size() > limits.maxBytes) {
        if (tooLarge) *tooLarge = true;
        return kDownloadFailed;
    }
    return error;
}

} // namespace qel
