/*
 * Tests the release check: ParseReleases picks one release out of a releases-list JSON answer,
 * ChooseRelease decides what a channel offers, and CheckForUpdate ties both to fetched answers.
 * Small string builders (Asset, Release, List, Tagged) compose the JSON answers, so each case
 * states only what it varies. CheckForUpdate runs first through the kit's scripted fetch, which
 * records each URL asked and each log line. It then runs through a loopback HTTP server with the
 * fetch callback cleared, so the real download path, its size cap and its total-time limit are
 * exercised. Each test builds its own fake or server, so nothing carries from one test to the
 * next.
 */
#include "support/update/release_check.h"

#include "support/curl_download.h"
#include "support/task.h"
#include "tests/harness/http_server.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>

#include <map>
#include <string>
#include <vector>

namespace {

// The asset name pattern passed to ParseReleases; AppImageAsset fills the * with a version, so its
// names always match, while names like other.zip or SHA256SUMS.txt do not.
const char* kGlob = "MirvelCollection-*-linux-x86_64.AppImage";
// The failure sentence CheckForUpdate returns when no releases answer can be used, whether the
// fetch failed, was over the cap, ran out of time or the API root was refused.
const char* kOffline = "Could not check for updates. Check your internet connection and try again.";

// An empty url or size leaves that member out, which is how a case makes an asset with no download
// address; size is pasted in raw, so callers can pass null, a quoted string or an exponent form.
std::string Asset(const std::string& name, const std::string& url, const std::string& size = "1000") {
    std::string text = "{\"name\": \"" + name + "\"";
    if (!url.empty()) text += ", \"browser_download_url\": \"" + url + "\"";
    if (!size.empty()) text += ", \"size\": " + size;
    return text + "}";
}

// The download address is derived from the name, so every asset built here has one.
std::string AppImageAsset(const std::string& version, const std::string& size = "1000") {
    std::string name = "MirvelCollection-" + version + "-linux-x86_64.AppImage";
    return Asset(name, "https://example.test/" + name, size);
}

// One release object; extra members (such as "draft": true) are put in front.
std::string Release(const std::string& tag, const std::vector<std::string>& assets, const std::string& extra = "") {
    // extra is spliced in as raw JSON members before tag_name, with a comma only when it is
    // non-empty; for tag packages-v1.0.9 the page address ends in page/packages-v1.0.9, which
    // ReadsTheAssetFields checks as pageUrl.
    std::string text = "{" + extra + (extra.empty() ? "" : ", ") + "\"tag_name\": \"" + tag +
                       "\", \"html_url\": \"https://example.test/page/" + tag + "\", \"assets\": [";
    // A comma goes before every asset but the first, giving valid JSON for zero, one or many
    // assets.
    for (size_t i = 0; i < assets.size(); i++) text += (i ? ", " : "") + assets[i];
    return text + "]}";
}

// Wraps release objects into the JSON array form of a releases answer, using the same comma rule
// as Release.
std::string List(const std::vector<std::string>& releases) {
    std::string text = "[";
    for (size_t i = 0; i < releases.size(); i++) text += (i ? ", " : "") + releases[i];
    return text + "]";
}

// The tag is used verbatim and the asset version is passed separately, so a case can make them
// disagree, as the prefix-alone tag does.
std::string Tagged(const std::string& prefixAndVersion, const std::string& version) {
    return Release(prefixAndVersion, {AppImageAsset(version)});
}

// ---- ParseReleases ------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string answer;
    // Whether pre-release tags and releases flagged prerelease may be picked.
    bool allowPrerelease;
    const char* version; // "" when no release is expected
};

TEST(ParseReleases, PicksTheNewestUsableRelease) {
    // 5000 opening brackets then 5000 closing ones: valid JSON nested far deeper than any releases
    // answer, which is expected to give no release at all.
    const std::string nested = std::string(5000, '[') + std::string(5000, ']');
    // 10 << 20 is 10,485,760 bytes of x as a string element after a valid release; ParseReleases
    // is expected to read past it and still pick 1.0.9.
    std::string big = "[" + Tagged("packages-v1.0.9", "1.0.9") + ", \"" + std::string(10 << 20, 'x') + "\"]";
    // A tag is taken bare only if it starts with a digit, otherwise after the full prefix, so
    // v1.0.9 and packages-v alone give nothing; draft counts only as the JSON literal true; the
    // newest version wins even when listed second (1.0.10 over 1.0.8); a lone object reads like a
    // one-element list; trailing junk rejects the whole answer; non-object elements are skipped
    // one by one.
    const std::vector<ParseCase> cases = {
        {"prefix and bare tag", List({Tagged("packages-v1.0.9", "1.0.9")}), false, "1.0.9"},
        {"bare tag starting with a digit", List({Tagged("1.0.9", "1.0.9")}), false, "1.0.9"},
        {"lone v is not the prefix", List({Tagged("v1.0.9", "1.0.9")}), false, ""},
        {"prefix alone", List({Tagged("packages-v", "1.0.9")}), false, ""},
        {"draft skipped",
         List({Release("packages-v2.0.0", {AppImageAsset("2.0.0")}, "\"draft\": true"),
               Tagged("packages-v1.0.8", "1.0.8")}),
         false, "1.0.8"},
        {"prerelease flag skipped on stable",
         List({Release("packages-v1.1.0", {AppImageAsset("1.1.0")}, "\"prerelease\": true")}), false, ""},
        {"prerelease flag taken on beta",
         List({Release("packages-v1.1.0", {AppImageAsset("1.1.0")}, "\"prerelease\": true")}), true, "1.1.0"},
        {"pre-release tag skipped on stable", List({Tagged("packages-v1.1.0-beta.1", "1.1.0-beta.1")}), false, ""},
        {"pre-release tag taken on beta", List({Tagged("packages-v1.1.0-beta.1", "1.1.0-beta.1")}), true,
         "1.1.0-beta.1"},
        {"draft string is not true",
         List({Release("packages-v1.0.9", {AppImageAsset("1.0.9")}, "\"draft\": \"true\"")}), false, "1.0.9"},
        {"newest wins, not the first", List({Tagged("packages-v1.0.8", "1.0.8"), Tagged("packages-v1.0.10", "1.0.10")}),
         false, "1.0.10"},
        {"no matching asset", List({Release("packages-v1.0.9", {Asset("other.zip", "https://e.test/o")})}), false, ""},
        {"single object like one tag", Tagged("packages-v1.0.9", "1.0.9"), false, "1.0.9"},
        {"not JSON", "<html>rate limited</html>", false, ""},
        {"empty answer", "", false, ""},
        {"empty array", "[]", false, ""},
        {"a string", "\"1.0.9\"", false, ""},
        {"trailing junk", List({Tagged("packages-v1.0.9", "1.0.9")}) + " x", false, ""},
        {"deeply nested", nested, false, ""},
        {"ten megabytes beside a release", big, false, "1.0.9"},
        {"non-object elements skipped", "[1, \"x\", null, " + Tagged("packages-v1.0.9", "1.0.9") + "]", false, "1.0.9"},
        {"tag not a string", "[{\"tag_name\": 109, \"assets\": [" + AppImageAsset("1.0.9") + "]}]", false, ""},
        {"assets not an array", "[{\"tag_name\": \"1.0.9\", \"assets\": {}}]", false, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern and prefix stay fixed; only the answer and the pre-release switch vary from
        // case to case.
        std::optional<qel::ReleaseInfo> release = qel::ParseReleases(c.answer, kGlob, "packages-v", c.allowPrerelease);
        // An empty expected version means no release may come back.
        if (std::string(c.version).empty()) {
            EXPECT_FALSE(release.has_value());
        } else {
            ASSERT_TRUE(release.has_value());
            EXPECT_EQ(release->version, c.version);
            // ParseReleases leaves channel empty; CheckForUpdate fills it in, as
            // OffersANewerStableRelease shows with stable.
            EXPECT_TRUE(release->channel.empty());
        }
    }
}

TEST(ParseReleases, OnlyTheFirstTwentyReleasesCount) {
    // Versions 1.0.0 to 1.0.19 fill the first twenty places.
    std::vector<std::string> releases;
    for (int i = 0; i < 20; i++)
        releases.push_back(Tagged("packages-v1.0." + std::to_string(i), "1.0." + std::to_string(i)));
    releases.push_back(Tagged("packages-v9.0.0", "9.0.0")); // the 21st
    // 9.0.0 is the newest but sits 21st, so it is never looked at and 1.0.19 is picked.
    std::optional<qel::ReleaseInfo> release = qel::ParseReleases(List(releases), kGlob, "packages-v", false);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "1.0.19");

    releases.erase(releases.begin()); // now the newest is the 20th
    // With 1.0.0 removed, 9.0.0 moves into the first twenty and wins.
    release = qel::ParseReleases(List(releases), kGlob, "packages-v", false);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "9.0.0");
}

TEST(ParseReleases, ReadsTheAssetFields) {
    // The first matching asset has no download address, so the parser moves on to the
    // AppImageAsset with size 12345.75 and takes it; the later 1.0.9b name also matches kGlob but
    // is not taken. Of the two checksum files, the last one, sums-2, is the one expected.
    std::string answer = List(
        {Release("packages-v1.0.9",
                 {Asset("MirvelCollection-1.0.9-linux-x86_64.AppImage", "", "5"), // no address: the next match is used
                  Asset("SHA256SUMS.txt", "https://e.test/sums-1"), AppImageAsset("1.0.9", "12345.75"),
                  Asset("MirvelCollection-1.0.9b-linux-x86_64.AppImage", "https://e.test/later"),
                  Asset("SHA256SUMS.txt", "https://e.test/sums-2")})});
    std::optional<qel::ReleaseInfo> release = qel::ParseReleases(answer, kGlob, "packages-v", false);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->assetName, "MirvelCollection-1.0.9-linux-x86_64.AppImage");
    EXPECT_EQ(release->assetUrl, "https://example.test/MirvelCollection-1.0.9-linux-x86_64.AppImage");
    // 12345.75 comes out as 12345: a fractional size is cut down, not rounded.
    EXPECT_EQ(release->assetSize, 12345);
    EXPECT_EQ(release->sumsUrl, "https://e.test/sums-2");
    EXPECT_EQ(release->pageUrl, "https://example.test/page/packages-v1.0.9");
}

TEST(ParseReleases, SizesThatAreNotPositiveNumbersAreUnknown) {
    struct Case {
        const char* size;
        int64_t expected;
    };
    // Quoted numbers, negatives, zero, null and 0.5 all give 0, meaning unknown; 1e30 is clamped
    // to INT64_MAX rather than wrapping; an exponent form like 1e3 is read as 1000.
    const Case cases[] = {{"\"1000\"", 0},     {"-5", 0},      {"0", 0},   {"null", 0},
                          {"1e30", INT64_MAX}, {"2048", 2048}, {"0.5", 0}, {"1e3", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::optional<qel::ReleaseInfo> release = qel::ParseReleases(
            List({Release("packages-v1.0.9", {AppImageAsset("1.0.9", c.size)})}), kGlob, "packages-v", false);
        ASSERT_TRUE(release.has_value());
        EXPECT_EQ(release->assetSize, c.expected);
    }
}

TEST(ParseReleases, EqualVersionsKeepTheFirst) {
    // Both tags give version 1.0.9, one through the prefix and one bare; neither is newer, so the
    // earlier release's asset must be returned.
    std::string answer =
        List({Release("packages-v1.0.9", {Asset("MirvelCollection-a-linux-x86_64.AppImage", "https://e.test/first")}),
              Release("1.0.9", {Asset("MirvelCollection-b-linux-x86_64.AppImage", "https://e.test/second")})});
    std::optional<qel::ReleaseInfo> release = qel::ParseReleases(answer, kGlob, "packages-v", false);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->assetUrl, "https://e.test/first");
}

// ---- ChooseRelease -----------------------------------------------------------

std::optional<qel::ReleaseInfo> Candidate(const char* version) {
    // A null version means that channel has no candidate.
    if (!version) return std::nullopt;
    qel::ReleaseInfo release;
    release.version = version;
    return release;
}

TEST(ChooseRelease, FollowsTheChannelTable) {
    struct Case {
        const char* channel;
        bool switching;
        const char* current;
        const char* stable;
        const char* beta;
        const char* offered; // null: none
    };
    // Without switching, an offer must be newer than current; switching to stable offers the
    // stable release even when it is older than the beta in use (1.1.0-beta.2 to 1.0.9). On beta
    // the newer of the two candidates is offered, so 1.1.0 beats 1.1.0-beta.2. Switching to beta
    // offers an older beta (1.0.8 below 1.0.9), yet a beta equal to current with stable at 2.0.0
    // offers nothing.
    const Case cases[] = {
        {"stable", false, "1.0.8", "1.0.9", nullptr, "1.0.9"},
        {"stable", false, "1.0.9", "1.0.9", nullptr, nullptr},
        {"stable", false, "1.0.9", "1.0.8", nullptr, nullptr},
        {"stable", true, "1.1.0-beta.2", "1.0.9", nullptr, "1.0.9"},
        {"stable", true, "1.0.9", "1.0.9", nullptr, nullptr},
        {"beta", false, "1.0.8", "1.0.9", "1.1.0-beta.1", "1.1.0-beta.1"},
        {"beta", false, "1.0.8", "1.0.9", "1.0.8", "1.0.9"},
        {"beta", false, "1.0.8", "1.0.9", nullptr, "1.0.9"},
        {"beta", false, "1.1.0-beta.1", "1.1.0", "1.1.0-beta.2", "1.1.0"},
        {"beta", false, "1.0.9", "1.0.9", "1.0.9", nullptr},
        {"beta", true, "1.0.9", "1.0.9", "1.0.8", "1.0.8"},
        {"beta", true, "1.0.9", "1.0.9", nullptr, nullptr},
        {"beta", true, "1.0.9", "2.0.0", "1.0.9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + (c.switching ? " switching " : " ") + c.current);
        std::optional<qel::ReleaseInfo> offered =
            qel::ChooseRelease(c.channel, c.switching, c.current, Candidate(c.stable), Candidate(c.beta));
        if (!c.offered) {
            EXPECT_FALSE(offered.has_value());
        } else {
            ASSERT_TRUE(offered.has_value());
            EXPECT_EQ(offered->version, c.offered);
        }
    }
}

// ---- CheckForUpdate through a fake fetch ----------------------------------------

// The kit's scripted fetch, attached to the launcher's own configuration.
struct FakeApi : updatetest::FakeFetch {
    // Builds the stable-only configuration the fake-fetch tests start from; Attach, from the kit,
    // hooks this fake into it, so queries are answered from answers by URL and recorded in asked
    // and log.
    qel::UpdaterConfig Config() {
        qel::UpdaterConfig config;
        config.repo = "Korvanta/mirvel-collection";
        config.currentVersion = "1.0.8";
        config.assetGlob = kGlob;
        config.tagPrefix = "packages-v";
        config.apiBase = "https://api.test";
        Attach(config);
        return config;
    }
};

// The exact URL CheckForUpdate asks for the stable repository: API base, releases path, and a page
// of twenty, matching the twenty releases ParseReleases looks at.
const char* kStableUrl = "https://api.test/repos/Korvanta/mirvel-collection/releases?per_page=20";
const char* kBetaUrl = "https://api.test/repos/Korvanta/mirvel-beta/releases?per_page=20";

TEST(CheckForUpdate, OffersANewerStableRelease) {
    FakeApi api;
    // The 1.0.8 entry equals current, so the newer 1.0.9 is the one offered.
    api.answers[kStableUrl] = List({Tagged("packages-v1.0.9", "1.0.9"), Tagged("packages-v1.0.8", "1.0.8")});
    qel::UpdaterConfig config = api.Config();
    qel::Task task;
    qel::UpdateOffer offer;
    std::string channel = "beta"; // no beta repository: stable
    // With no beta repository configured, asking for beta falls back to stable: channel is
    // rewritten in place and only the stable URL is fetched.
    EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), "");
    EXPECT_EQ(channel, "stable");
    ASSERT_TRUE(offer.release.has_value());
    EXPECT_EQ(offer.release->version, "1.0.9");
    EXPECT_EQ(offer.release->channel, "stable");
    EXPECT_EQ(offer.summary, "Version 1.0.9 is out. You have version 1.0.8.");
    EXPECT_EQ(api.asked, (std::vector<std::string>{kStableUrl}));
    // The log line records both candidates and the current version; beta not asked marks the
    // skipped query.
    EXPECT_EQ(api.log, (std::vector<std::string>{"update: stable: stable 1.0.9, beta not asked, this is 1.0.8"}));
    EXPECT_EQ(task.Status(), "Checking for updates");
}

TEST(CheckForUpdate, SummariesAndLogLines) {
    struct Case {
        const char* name;
        std::string channel;
        bool switching;
        std::string current;
        std::string stableAnswer; // "" : fetch fails
        std::string betaAnswer;
        const char* summary;
        const char* logLine;
    };
    const std::string only108 = List({Tagged("packages-v1.0.8", "1.0.8")});
    const std::string stable109 = List({Tagged("packages-v1.0.9", "1.0.9")});
    // A bare beta tag, taken because it starts with a digit, served from the beta repository's own
    // URL.
    const std::string beta110 = List({Tagged("1.1.0-beta.1", "1.1.0-beta.1")});
    // An unusable stable answer counts as no release, not a failure, so the summary reports being
    // up to date. Only the last log line is compared, so a failed fetch may log before it, as in
    // the last case.
    const Case cases[] = {
        {"up to date", "stable", false, "1.0.8", only108, "", "You have the newest version (1.0.8).",
         "stable: stable 1.0.8, beta not asked, this is 1.0.8"},
        {"unusable answer", "stable", false, "1.0.8", "not json", "", "You have the newest version (1.0.8).",
         "stable: stable none, beta not asked, this is 1.0.8"},
        {"switch back to stable", "stable", true, "1.1.0-beta.2", stable109, "",
         "Version 1.0.9 is the newest on the stable channel.",
         "stable: stable 1.0.9, beta not asked, this is 1.1.0-beta.2"},
        {"beta offered", "beta", false, "1.0.8", stable109, beta110,
         "Version 1.1.0-beta.1 is out. You have version 1.0.8.",
         "beta: stable 1.0.9, beta 1.1.0-beta.1, this is 1.0.8"},
        {"no beta but newer stable", "beta", false, "1.0.8", stable109, "[]",
         "Version 1.0.9 is out. You have version 1.0.8.", "beta: stable 1.0.9, beta none, this is 1.0.8"},
        {"switch to beta without one", "beta", true, "1.0.9", stable109, "[]",
         "There is no beta right now, so you stay on version 1.0.9. The next beta is offered as soon as it is out.",
         "beta: stable 1.0.9, beta none, this is 1.0.9"},
        {"stable fails, beta answers", "beta", false, "1.0.8", "", beta110,
         "Version 1.1.0-beta.1 is out. You have version 1.0.8.", "beta: stable none, beta 1.1.0-beta.1, this is 1.0.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi api;
        // An empty stable answer leaves that URL unscripted, so the stable fetch fails.
        if (!c.stableAnswer.empty()) api.answers[kStableUrl] = c.stableAnswer;
        if (!c.betaAnswer.empty()) api.answers[kBetaUrl] = c.betaAnswer;
        qel::UpdaterConfig config = api.Config();
        // Set after Config, so every case has a beta repository to query.
        config.betaRepo = "Korvanta/mirvel-beta";
        config.currentVersion = c.current;
        qel::Task task;
        qel::UpdateOffer offer;
        std::string channel = c.channel;
        EXPECT_EQ(qel::CheckForUpdate(task, config, channel, c.switching, &offer), "");
        EXPECT_EQ(offer.summary, c.summary);
        ASSERT_FALSE(api.log.empty());
        EXPECT_EQ(api.log.back(), std::string("update: ") + c.logLine);
    }
}

TEST(CheckForUpdate, NoAnswerLeavesTheOfferAlone) {
    FakeApi api;
    qel::UpdaterConfig config = api.Config();
    config.betaRepo = "Korvanta/mirvel-beta";
    qel::Task task;
    qel::UpdateOffer offer;
    offer.summary = "before";
    std::string channel = "beta";
    // No URL is scripted, so both fetches fail; each failure is logged under its repository name,
    // and the check returns the offline sentence without touching the offer.
    EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), kOffline);
    EXPECT_EQ(offer.summary, "before");
    EXPECT_EQ(
        api.log,
        (std::vector<std::string>{
            "update: Korvanta/mirvel-collection: The download failed. Check your internet connection and try again.",
            "update: Korvanta/mirvel-beta: The download failed. Check your internet connection and try again."}));
}

TEST(CheckForUpdate, CancelAfterTheStableQuery) {
    FakeApi api;
    api.answers[kStableUrl] = List({Tagged("packages-v1.0.9", "1.0.9")});
    // Cancels the task from inside the first fetch, after its answer is already scripted.
    api.onFetch = [](qel::Task* task) { task->cancel = true; };
    qel::UpdaterConfig config = api.Config();
    config.betaRepo = "Korvanta/mirvel-beta";
    qel::Task task;
    qel::UpdateOffer offer;
    offer.summary = "before";
    std::string channel = "beta";
    // The stable answer names a newer release, yet the cancel wins: the check returns Cancelled.
    // and leaves the offer as it was.
    EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), "Cancelled.");
    EXPECT_EQ(offer.summary, "before");
    EXPECT_EQ(api.asked.size(), 1u); // the beta query never ran
}

// ---- Through the loopback server and curl ----------------------------------------

TEST(CheckForUpdate, AsksTheServerForTheFirstTwentyReleases) {
    testkit::HttpServer server;
    // The route names the exact path and query, so the single recorded request shows
    // CheckForUpdate asks for twenty releases per page.
    server.Route("/repos/Korvanta/mirvel-collection/releases?per_page=20",
                 testkit::HttpServer::Json(List({Tagged("packages-v1.0.9", "1.0.9")})));
    qel::UpdaterConfig config;
    config.repo = "Korvanta/mirvel-collection";
    config.currentVersion = "1.0.8";
    config.assetGlob = kGlob;
    config.tagPrefix = "packages-v";
    config.apiBase = server.Url("");
    qel::Task task;
    qel::UpdateOffer offer;
    std::string channel = "stable";
    EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), "");
    ASSERT_TRUE(offer.release.has_value());
    EXPECT_EQ(offer.release->version, "1.0.9");
    std::vector<testkit::HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/repos/Korvanta/mirvel-collection/releases?per_page=20");
}

// An answer past a few MiB is not read at all, though it would name a newer
// release: the check fails as when nothing could be fetched. One exactly at
// the cap is read.
TEST(CheckForUpdate, AnAnswerPastTheCapFailsTheCheck) {
    std::string answer = List({Tagged("packages-v1.0.9", "1.0.9")});
    // Spaces pad the answer to exactly kMaxAnswerBytes, and JSON allows trailing whitespace, so
    // this answer still parses; past is one byte over.
    std::string atCap = answer + std::string((size_t)qel::kMaxAnswerBytes - answer.size(), ' ');
    std::string past = atCap + " ";
    testkit::HttpServer server;
    testkit::HttpRoute unstated = testkit::HttpServer::Json(past);
    // The same oversized body served without stating its size up front, so the cap has to hold
    // while reading, not only from a stated length.
    unstated.unstatedSize = true;
    server.Route("/stated/repos/Korvanta/mirvel-collection/releases", testkit::HttpServer::Json(past));
    server.Route("/unstated/repos/Korvanta/mirvel-collection/releases", unstated);
    const struct {
        const char* name;
        std::string apiBase; // "": through the fetch callback
        std::string answer;  // the callback's answer
        const char* result;
    } cases[] = {
        {"curl, stated size", server.Url("/stated"), "", kOffline},
        {"curl, unstated size", server.Url("/unstated"), "", kOffline},
        {"callback", "", past, kOffline},
        {"callback, exactly the cap", "", atCap, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi api;
        // Filled for every row; the curl rows clear fetchFn below, so their scripted answer is
        // never used.
        api.answers[kStableUrl] = c.answer;
        qel::UpdaterConfig config = api.Config();
        if (!c.apiBase.empty()) {
            // Clearing the callback sends the query to apiBase over curl instead.
            config.fetchFn = nullptr;
            config.apiBase = c.apiBase;
        }
        qel::Task task;
        qel::UpdateOffer offer;
        offer.summary = "before";
        std::string channel = "stable";
        EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), c.result);
        // A non-empty expected result is the failure sentence, which must leave the offer and log
        // exactly as a failed download does.
        if (*c.result) {
            EXPECT_EQ(offer.summary, "before");
            EXPECT_EQ(api.log, (std::vector<std::string>{"update: Korvanta/mirvel-collection: The download failed. "
                                                         "Check your internet connection and try again."}));
        } else {
            ASSERT_TRUE(offer.release.has_value());
            EXPECT_EQ(offer.release->version, "1.0.9");
        }
    }
}

// A releases answer that trickles in a byte at a time, never silent for long,
// ends the check at the answer's total time with the check's failure sentence.
TEST(CheckForUpdate, ATricklingAnswerEndsAtItsTotalTime) {
    std::string answer = List({Tagged("packages-v1.0.9", "1.0.9")});
    testkit::HttpServer server;
    // A byte every 100 ms: the whole answer would take half a minute.
    testkit::HttpRoute trickle = testkit::HttpServer::Trickle(0, 1, 100);
    trickle.body = answer;
    // Over 200 bytes at one per 100 ms takes more than 20 seconds, far past the 1.5 s total set
    // below.
    ASSERT_GT(answer.size(), 200u);
    server.Route("/repos/Korvanta/mirvel-collection/releases", trickle);
    FakeApi api;
    qel::UpdaterConfig config = api.Config();
    config.fetchFn = nullptr;
    config.apiBase = server.Url("");
    // Each byte arrives within 100 ms, so only this total time can end the transfer.
    config.answerLimits.totalMs = 1500;
    qel::Task task;
    qel::UpdateOffer offer;
    offer.summary = "before";
    std::string channel = "stable";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), kOffline);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least the 1.5 s total, and under 10 s, so the check did not wait for the whole answer.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(offer.summary, "before");
    EXPECT_FALSE(offer.release.has_value());
    EXPECT_EQ(api.log, (std::vector<std::string>{"update: Korvanta/mirvel-collection: The download failed. "
                                                 "Check your internet connection and try again."}));
}

TEST(CheckForUpdate, AnUnsafeApiRootIsRefused) {
    testkit::HttpServer server;
    qel::UpdaterConfig config;
    config.repo = "Korvanta/mirvel-collection";
    config.currentVersion = "1.0.8";
    qel::Task task;
    qel::UpdateOffer offer;
    // Three API roots: one starting with a dash, one with the file scheme, and the loopback URL
    // with a quote appended; each must be refused.
    for (std::string root : {std::string("-K/etc/passwd"), std::string("file:///etc"), server.Url("") + "/x'y"}) {
        SCOPED_TRACE(root);
        std::vector<std::string> log;
        config.apiBase = root;
        // Rebound each pass, so log.size() counts only this root's lines.
        config.logFn = [&log](const std::string& line) { log.push_back(line); };
        std::string channel = "stable";
        EXPECT_EQ(qel::CheckForUpdate(task, config, channel, false, &offer), kOffline);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "update: Korvanta/mirvel-collection: Not a valid web address.");
    }
    // No root reached the server, so refusal happens before any request is made.
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
