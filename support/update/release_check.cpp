/*
 * Finds the release to offer from a releases answer and decides whether it counts as an update.
 * CheckForUpdate settles the channel, then queries the stable repository, and on the beta channel
 * the beta repository too, through QueryReleases. Each answer goes through ParseReleases, which
 * reads every release with ReadRelease and keeps the highest version. ChooseRelease picks between
 * the stable and beta results by channel and by whether the player is switching channels.
 * CheckForUpdate then turns that choice into the offer's summary text.
 */
#include "support/update/release_check.h"

#include "support/curl_download.h"
#include "support/json.h"
#include "support/task.h"
#include "support/version.h"

#include <cmath>
#include <cstdint>

namespace qel {

namespace {

const JsonValue* FirstMember(const JsonValue& object, std::string_view key) {
    // Only the first member with a key counts; a repeated key is ignored.
    for (const JsonMember& member : object.members)
        if (member.key == key) return &member.value;
    return nullptr;
}

bool IsTrue(const JsonValue* value) { return value && value->type == JsonValue::Bool && value->boolean; }

// A size of 1e30 or inf does not fit: it is kept as the largest size, so the
// size check still refuses the download instead of the cast misbehaving.
int64_t AssetSize(const JsonValue* value) {
    // Missing, non-numeric, zero, negative and NaN sizes all give 0, since !(x > 0) is true for
    // NaN.
    if (!value || value->type != JsonValue::Number || !(value->number > 0)) return 0;
    // 9.2e18 lies just below INT64_MAX, so every value that reaches the cast fits.
    if (value->number >= 9.2e18) return INT64_MAX;
    // A fractional size is rounded down, so 10.7 gives 10.
    return (int64_t)std::floor(value->number);
}

// The release's fields, or none when it is skipped.
std::optional<ReleaseInfo> ReadRelease(const JsonValue& release, const std::string& assetGlob,
                                       const std::string& tagPrefix, bool allowPrerelease) {
    // A draft is skipped whatever else it holds.
    if (IsTrue(FirstMember(release, "draft"))) return std::nullopt;
    std::string tag = JsonStringMember(release.members, "tag_name");
    // With a prefix of "v", the tag "v1.2.3" becomes "1.2.3". A tag without the prefix is kept as
    // it is.
    if (!tagPrefix.empty() && tag.compare(0, tagPrefix.size(), tagPrefix) == 0) tag.erase(0, tagPrefix.size());
    // After the prefix is removed, the tag must start with a digit, so a tag such as "nightly"
    // never reaches the version comparison.
    if (tag.empty() || tag[0] < '0' || tag[0] > '9') return std::nullopt;
    // A release counts as a prerelease by either its flag or its version text.
    if (!allowPrerelease && (IsTrue(FirstMember(release, "prerelease")) || IsPrerelease(tag))) return std::nullopt;

    ReleaseInfo info;
    info.version = tag;
    info.pageUrl = JsonStringMember(release.members, "html_url");
    const JsonValue* assets = FirstMember(release, "assets");
    if (assets && assets->type == JsonValue::Array) {
        for (const JsonValue& asset : assets->items) {
            if (asset.type != JsonValue::Object) continue;
            std::string name = JsonStringMember(asset.members, "name");
            // The first asset that matches the glob wins, and later matches are ignored.
            if (info.assetUrl.empty() && GlobMatch(name, assetGlob)) {
                info.assetName = name;
                info.assetUrl = JsonStringMember(asset.members, "browser_download_url");
                info.assetSize = AssetSize(FirstMember(asset, "size"));
            }
            // The sums file is looked for among all the assets, before or after the matching one.
            if (name == "SHA256SUMS.txt") info.sumsUrl = JsonStringMember(asset.members, "browser_download_url");
        }
    }
    // A release with no matching asset cannot be installed, so it is skipped.
    if (info.assetUrl.empty()) return std::nullopt;
    return info;
}

} // namespace

std::optional<ReleaseInfo> ParseReleases(std::string_view answer, const std::string& assetGlob,
                                         const std::string& tagPrefix, bool allowPrerelease) {
    JsonValue document;
    if (!ParseJsonDocument(answer, document)) return std::nullopt;
    std::vector<const JsonValue*> releases;
    // A single object is one release. An array is a list of releases, read up to kMaxReleasesRead
    // entries.
    if (document.type == JsonValue::Object) {
        releases.push_back(&document);
    } else if (document.type == JsonValue::Array && !document.items.empty()) {
        for (const JsonValue& item : document.items) {
            if ((int)releases.size() == kMaxReleasesRead) break;
            releases.push_back(&item);
        }
    } else {
        // An empty array, or any other kind of JSON value, gives none.
        return std::nullopt;
    }

    std::optional<ReleaseInfo> best;
    for (const JsonValue* release : releases) {
        if (release->type != JsonValue::Object) continue;
        std::optional<ReleaseInfo> candidate = ReadRelease(*release, assetGlob, tagPrefix, allowPrerelease);
        if (!candidate) continue;
        // Only a strictly higher version replaces the best one, so of two equal versions the
        // earlier entry is kept.
        if (!best || CompareVersions(candidate->version, best->version) > 0) best = std::move(candidate);
    }
    return best;
}

std::optional<ReleaseInfo> QueryReleases(const UpdaterConfig& config, Task& task, const std::string& repo,
                                         bool allowPrerelease, bool* fetched) {
    std::string url = config.apiBase + "/repos/" + repo + "/releases?per_page=" + std::to_string(kMaxReleasesRead);
    std::string body;
    std::string error = config.Fetch(url, body, &task, config.answerLimits);
    // fetched reports the download alone, so an answer with no usable release still counts as
    // fetched.
    if (fetched) *fetched = error.empty();
    if (!error.empty()) {
        config.Log(repo + ": " + error);
        return std::nullopt;
    }
    std::optional<ReleaseInfo> release = ParseReleases(body, config.assetGlob, config.tagPrefix, allowPrerelease);
    // The channel names the query, not the release: a stable release found through the beta query
    // is labelled "beta".
    if (release) release->channel = allowPrerelease ? "beta" : "stable";
    return release;
}

std::optional<ReleaseInfo> ChooseRelease(const std::string& channel, bool switching, const std::string& currentVersion,
                                         const std::optional<ReleaseInfo>& stable,
                                         const std::optional<ReleaseInfo>& beta) {
    if (channel == "beta") {
        if (switching) {
            // When switching to beta, any beta that differs from the current version is offered,
            // even an older one.
            if (beta && CompareVersions(beta->version, currentVersion) != 0) return beta;
            return std::nullopt;
        }
        std::optional<ReleaseInfo> offered;
        // When both results are newer than the current version, stable replaces the beta only when
        // its version is strictly higher.
        if (beta && CompareVersions(beta->version, currentVersion) > 0) offered = beta;
        if (stable && CompareVersions(stable->version, currentVersion) > 0 &&
            (!offered || CompareVersions(stable->version, offered->version) > 0))
            offered = stable;
        return offered;
    }
    if (!stable) return std::nullopt;
    int order = CompareVersions(stable->version, currentVersion);
    // When switching to stable, any stable release other than the current one is offered, so
    // leaving a newer beta can mean an older stable. Otherwise only a newer stable release is
    // offered.
    if (switching ? order != 0 : order > 0) return stable;
    return std::nullopt;
}

std::string CheckForUpdate(Task& task, const UpdaterConfig& config, std::string& channel, bool switching,
                           UpdateOffer* offer) {
    task.SetStatus("Checking for updates");
    // channel is a reference, so a beta choice without a beta repository is changed to "stable"
    // for the caller too.
    if (channel != "beta" || config.betaRepo.empty()) channel = "stable";
    const bool onBeta = channel == "beta";

    bool stableFetched = false, betaFetched = false;
    std::optional<ReleaseInfo> stable = QueryReleases(config, task, config.repo, false, &stableFetched);
    if (task.cancel) return "Cancelled.";
    std::optional<ReleaseInfo> beta;
    if (onBeta) {
        beta = QueryReleases(config, task, config.betaRepo, true, &betaFetched);
        if (task.cancel) return "Cancelled.";
    }
    // On the beta channel, one working query is enough. On stable, betaFetched stays false, so a
    // failed stable query ends the check here.
    if (!stableFetched && !betaFetched)
        return "Could not check for updates. Check your internet connection and try again.";

    std::optional<ReleaseInfo> chosen = ChooseRelease(channel, switching, config.currentVersion, stable, beta);
    // "not asked" marks a check on the stable channel, where the beta repository is never queried.
    std::string betaText = beta ? beta->version : (onBeta ? "none" : "not asked");
    config.Log(channel + ": stable " + (stable ? stable->version : std::string("none")) + ", beta " + betaText +
               ", this is " + config.currentVersion);

    const std::string& current = config.currentVersion;
    std::string summary;
    // The cases are tried in order: a release chosen while switching, a chosen update, a switch to
    // beta with no beta out, and otherwise the up-to-date text.
    if (chosen && switching)
        summary = "Version " + chosen->version + " is the newest on the " + channel + " channel.";
    else if (chosen)
        summary = "Version " + chosen->version + " is out. You have version " + current + ".";
    else if (onBeta && switching)
        summary = "There is no beta right now, so you stay on version " + current +
                  ". The next beta is offered as soon as it is out.";
    else
        summary = "You have the newest version (" + current + ").";

    if (offer) {
        offer->release = chosen;
        offer->summary = summary;
    }
    // Past the fetch check, the result is always success; whether there is an update is reported
    // only through offer.
    return "";
}

} // namespace qel
