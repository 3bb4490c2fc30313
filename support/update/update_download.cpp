#include "support/update/update_download.h"

#include "support/curl_download.h"
#include "support/sha256.h"
#include "support/task.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace qel {

const char* const kUpdateCheckFailed = "The download did not pass its check, so nothing was changed. Try again later.";

namespace {

// An earlier download that still carries the listed size and digest; the
// file is hashed from disk before anything of it is read into memory.
bool ReuseEarlierDownload(const std::filesystem::path& path, const ReleaseInfo& release, const std::string& digest,
                          std::string& body) {
    if (path.empty() || digest.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    if (release.assetSize != 0 && size != (uintmax_t)release.assetSize) return false;
    if (Sha256OfPath(path.string()) != digest) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that changed between the hash and the read is not the checked one.
    return !in.bad() && body.size() == size && Sha256OfBytes(body.data(), body.size()) == digest;
}

} // namespace

std::string DownloadAndVerify(Task& task, const UpdaterConfig& config, const ReleaseInfo& release,
                              const std::filesystem::path& reusePath, std::string& body) {
    task.SetStatus("Downloading version " + release.version);

    std::string digest;
    if (!release.sumsUrl.empty()) {
        std::string sums;
        std::string error = config.Fetch(release.sumsUrl, sums, &task, config.answerLimits);
        if (!error.empty()) return error;
        digest = FindSumsLine(sums, release.assetName);
        if (digest.empty()) {
            config.Log("SHA256SUMS.txt has no line for " + release.assetName);
            return kUpdateCheckFailed;
        }
    } else {
        config.Log("the release has no SHA256SUMS.txt: only its size is checked");
    }

    if (ReuseEarlierDownload(reusePath, release, digest, body)) {
        config.Log("using the checked download from an earlier try");
        return "";
    }

    // The listed size, when believable, spares the body its regrowing copies.
    if (release.assetSize > 0 && release.assetSize <= (int64_t(1) << 30)) body.reserve((size_t)release.assetSize);
    // Nothing past the listed size can pass the check below, so none of it is fetched.
    FetchLimits limits = config.assetLimits;
    if (release.assetSize > 0) limits.maxBytes = release.assetSize;
    bool tooLarge = false;
    std::string error = config.Fetch(release.assetUrl, body, &task, limits, &tooLarge);
    if (tooLarge && release.assetSize > 0) {
        config.Log("the download is more than " + std::to_string(release.assetSize) + " bytes, the release lists " +
                   std::to_string(release.assetSize));
        return kUpdateCheckFailed;
    }
    if (!error.empty()) return error;

    task.SetStatus("Checking the download");
    task.done = 0;
    task.total = -1;
    if (release.assetSize != 0 && (int64_t)body.size() != release.assetSize) {
        config.Log("the download is " + std::to_string(body.size()) + " bytes, the release lists " +
                   std::to_string(release.assetSize));
        return kUpdateCheckFailed;
    }
    if (!digest.empty() && Sha256OfBytes(body.data(), body.size()) != digest) {
        config.Log("the download's sha256 does not match SHA256SUMS.txt");
        return kUpdateCheckFailed;
    }
    return "";
}

} // namespace qel
