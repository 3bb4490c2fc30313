#include "support/update/updater_config.h"

#include "support/curl_download.h"

namespace qel {

void UpdaterConfig::Log(const std::string& line) const {
    if (logFn) logFn("update: " + line);
}

std::string UpdaterConfig::Fetch(const std::string& url, std::string& body, Task* task) const {
    if (fetchFn) return fetchFn(url, body, task);
    return CurlFetch(url, body, task);
}

} // namespace qel
