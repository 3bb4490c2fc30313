/*
 * Tests DownloadAndVerify, which fetches a release's SHA256SUMS.txt (when the release lists one)
 * before the asset and checks the asset's size and digest. It returns an empty string on success
 * or a message for the player, and fills the body with the downloaded bytes. Most cases use a fake
 * fetch attached to the config that records each address asked for and each log line. The Served
 * cases clear nothing and go through real downloads from a loopback HttpServer, covering
 * redirects, cancelling, size caps, time limits and address checks. One test also reuses an
 * earlier download left on disk.
 */
#include "support/update/update_download.h"

#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Messages for the player, matched word for word.
const char* kCheckFailed = "The download did not pass its check, so nothing was changed. Try again later.";
const char* kAssetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
const char* kDownloadFailed = "The download failed. Check your internet connection and try again.";

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

// Upper-cases only ASCII letters, to show that digest comparison ignores case.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

// The config from Config has this fake attached. Answers come from `answers`, each address asked
// for goes into `asked`, and log lines go into `log`, even when a test clears `fetchFn` to
// download for real.
struct FakeFetch : updatetest::FakeFetch {
    qel::UpdaterConfig Config() {
        qel::UpdaterConfig config;
        Attach(config);
        return config;
    }
};

// A size of 0 states no size, and the size check is then skipped. Without sums, `sumsUrl` stays
// empty.
qel::ReleaseInfo Release(int64_t size, bool withSums) {
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = kAssetName;
    release.assetUrl = "https://e.test/asset";
    release.assetSize = size;
    if (withSums) release.sumsUrl = "https://e.test/SHA256SUMS.txt";
    return release;
}

TEST(DownloadAndVerify, ChecksSizeAndDigest) {
    // The literal is split because "\x7fE" would be read as one hex escape; 'E' is a hex digit.
    const std::string asset = "\x7f"
                              "ELF the new launcher";
    const std::string good = Digest(asset);
    const std::string other = Digest("something else");
    struct Case {
        const char* name;
        // Neither "-" nor "404" gets an answer in the fake. "-" also leaves the release without a
        // sums address.
        std::string sums; // "-": the release has no sums; "404": fetching them fails
        int64_t size;
        std::string result;
        std::vector<std::string> asked;
        std::string logLine; // "" : no line expected beyond none
    };
    const std::string a = "https://e.test/asset", s = "https://e.test/SHA256SUMS.txt";
    const std::string size = std::to_string(asset.size());
    // Every case that reaches the asset asks for the sums first, in that order. When the sums have
    // no valid line for the asset, the asset is never asked for. "junk sums" uses 70 'z's, which
    // is not a digest.
    const Case cases[] = {
        {"digest and size right", good + "  " + kAssetName + "\n", (int64_t)asset.size(), "", {s, a}, ""},
        {"crlf and star form", "x\r\n" + good + " *" + kAssetName + "\r\n", 0, "", {s, a}, ""},
        {"upper-case digest", "ABC\n" + Upper(good) + "  " + kAssetName, 0, "", {s, a}, ""},
        {"no sums, size only",
         "-",
         (int64_t)asset.size(),
         "",
         {a},
         "update: the release has no SHA256SUMS.txt: only its size is checked"},
        {"no sums, no size", "-", 0, "", {a}, "update: the release has no SHA256SUMS.txt: only its size is checked"},
        {"wrong digest",
         other + "  " + kAssetName + "\n",
         0,
         kCheckFailed,
         {s, a},
         "update: the download's sha256 does not match SHA256SUMS.txt"},
        {"wrong size",
         good + "  " + kAssetName + "\n",
         (int64_t)asset.size() + 1,
         kCheckFailed,
         {s, a},
         "update: the download is " + size + " bytes, the release lists " + std::to_string(asset.size() + 1)},
        {"sums lack the asset",
         good + "  other.AppImage\n",
         0,
         kCheckFailed,
         {s},
         std::string("update: SHA256SUMS.txt has no line for ") + kAssetName},
        {"junk sums",
         "\x01\x02 not a sums file\n" + std::string(70, 'z') + "  " + kAssetName,
         0,
         kCheckFailed,
         {s},
         std::string("update: SHA256SUMS.txt has no line for ") + kAssetName},
        {"sums cannot be fetched",
         "404",
         0,
         "The download failed. Check your internet connection and try again.",
         {s},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        fetch.answers[a] = asset;
        // A "404" case has no answer for the sums address, so fetching it fails.
        if (c.sums != "-" && c.sums != "404") fetch.answers[s] = c.sums;
        qel::UpdaterConfig config = fetch.Config();
        qel::Task task;
        std::string body;
        EXPECT_EQ(qel::DownloadAndVerify(task, config, Release(c.size, c.sums != "-"), "", body), c.result);
        EXPECT_EQ(fetch.asked, c.asked);
        if (c.result.empty()) {
            EXPECT_EQ(body, asset);
        }
        if (!c.logLine.empty()) {
            ASSERT_FALSE(fetch.log.empty());
            EXPECT_EQ(fetch.log.back(), c.logLine);
        }
        // A checked success with sums logs nothing at all.
        if (c.result.empty() && c.sums != "-") {
            EXPECT_TRUE(fetch.log.empty());
        }
    }
}

// A file left at the given path is reused only when the sums list it with the same size and
// digest. Without sums it is always downloaded again.
TEST(DownloadAndVerify, ReusesAnEarlierDownloadOnlyWhenItIsTheListedFile) {
    const std::string asset(300000, 'z');
    const std::string sums = Digest(asset) + "  " + kAssetName + "\n";
    struct Case {
        const char* name;
        std::string onDisk; // "" : no file
        bool withSums;
        bool reused;
    };
    const Case cases[] = {
        {"right size and digest", asset, true, true},
        {"same size, other digest", std::string(300000, 'y'), true, false},
        {"other size", asset + "!", true, false},
        {"no sums: never reused", asset, false, false},
        {"no file", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        // update.zip is written only when the case has content, so the "no file" case finds
        // nothing at the path.
        if (!c.onDisk.empty()) testkit::WriteFile(dir / "update.zip", c.onDisk);
        FakeFetch fetch;
        fetch.answers["https://e.test/asset"] = asset;
        fetch.answers["https://e.test/SHA256SUMS.txt"] = sums;
        qel::UpdaterConfig config = fetch.Config();
        qel::Task task;
        std::string body;
        EXPECT_EQ(
            qel::DownloadAndVerify(task, config, Release((int64_t)asset.size(), c.withSums), dir / "update.zip", body),
            "");
        EXPECT_EQ(body, asset);
        bool assetAsked = false;
        for (const std::string& url : fetch.asked) assetAsked = assetAsked || url == "https://e.test/asset";
        EXPECT_EQ(assetAsked, !c.reused);
        bool logged = false;
        for (const std::string& line : fetch.log)
            logged = logged || line == "update: using the checked download from an earlier try";
        EXPECT_EQ(logged, c.reused);
        // A reused file ends with the status still at "Downloading version 1.0.9", while a fresh
        // download goes on to "Checking the download".
        EXPECT_EQ(task.Status(), c.reused ? "Downloading version 1.0.9" : "Checking the download");
    }
}

// The real road: curl against the loopback server, the asset behind a redirect.
struct Served {
    testkit::HttpServer server;
    std::string asset = "\x7f"
                        "ELF" +
                        std::string(100000, 'q');

    qel::ReleaseInfo Release(bool withSums) {
        qel::ReleaseInfo release;
        release.version = "1.0.9";
        release.assetName = kAssetName;
        release.assetUrl = server.Url("/download/asset");
        release.assetSize = (int64_t)asset.size();
        if (withSums) release.sumsUrl = server.Url("/download/SHA256SUMS.txt");
        return release;
    }
};

TEST(DownloadAndVerify, FetchesSumsThenTheRedirectedAsset) {
    Served s;
    s.server.Route("/download/SHA256SUMS.txt", testkit::HttpServer::Text(Digest(s.asset) + "  " + kAssetName + "\n"));
    // The asset address answers with a redirect, so a third request is expected.
    s.server.Route("/download/asset", testkit::HttpServer::Redirect("/objects/asset"));
    s.server.Route("/objects/asset", testkit::HttpServer::Text(s.asset, 200, "application/octet-stream"));
    qel::UpdaterConfig config;
    qel::Task task;
    std::string body;
    EXPECT_EQ(qel::DownloadAndVerify(task, config, s.Release(true), "", body), "");
    EXPECT_EQ(body, s.asset);
    std::vector<testkit::HttpRequest> requests = s.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/download/SHA256SUMS.txt");
    EXPECT_EQ(requests[1].path, "/download/asset");
    EXPECT_EQ(requests[2].path, "/objects/asset");
}

TEST(DownloadAndVerify, SumsNotFoundStopsBeforeTheAsset) {
    // Requests are counted to show that the asset is never asked for.
    Served s; // no route for the sums: 404
    s.server.Route("/download/asset", testkit::HttpServer::Text(s.asset));
    qel::UpdaterConfig config;
    qel::Task task;
    std::string body;
    EXPECT_EQ(qel::DownloadAndVerify(task, config, s.Release(true), "", body),
              "The download failed. Check your internet connection and try again.");
    std::vector<testkit::HttpRequest> requests = s.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/download/SHA256SUMS.txt");
}

TEST(DownloadAndVerify, CancelWhileTheSumsDownload) {
    Served s;
    s.server.Route("/download/SHA256SUMS.txt", testkit::HttpServer::Stall(1000, 10));
    s.server.Route("/download/asset", testkit::HttpServer::Text(s.asset));
    qel::UpdaterConfig config;
    qel::Task task;
    qel::ReleaseInfo release = s.Release(true);
    std::string body;
    ASSERT_TRUE(
        task.Start("install", [&](qel::Task& t) { return qel::DownloadAndVerify(t, config, release, "", body); }));
    // Waiting for the sums request makes the cancel land while the sums are still arriving.
    ASSERT_TRUE(s.server.WaitForRequest("/download/SHA256SUMS.txt"));
    task.cancel = true;
    std::string result;
    while (task.TakeResult(&result) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result, "Cancelled.");
    std::vector<testkit::HttpRequest> requests = s.server.Requests();
    // Only the sums were requested; cancelling stops the download before the asset.
    ASSERT_EQ(requests.size(), 1u);
}

// An asset longer than its release states is stopped at the stated size,
// whichever way it arrives, and fails the size check; with no stated size a
// longer body still fits.
TEST(DownloadAndVerify, AssetPastItsStatedSizeFailsTheCheck) {
    Served s;
    // 5000 bytes longer than the size the release states.
    std::string longer = s.asset + std::string(5000, 'q');
    testkit::HttpRoute unstated = testkit::HttpServer::Text(longer);
    unstated.unstatedSize = true;
    s.server.Route("/stated", testkit::HttpServer::Text(longer));
    s.server.Route("/unstated", unstated);
    // 256 << 20 bytes (256 MiB) of unsized body, to show the download stops at the stated size
    // rather than reading it all.
    s.server.Route("/huge", testkit::HttpServer::Unsized(256 << 20));
    const std::string listed = std::to_string(s.asset.size());
    const std::string logLine = "update: the download is more than " + listed + " bytes, the release lists " + listed;
    const struct {
        const char* name;
        std::string path; // "": the fetch callback answers with `longer`
        int64_t listed;
        const char* result;
    } cases[] = {
        {"curl, stated size", "/stated", (int64_t)s.asset.size(), kCheckFailed},
        {"curl, unstated size", "/unstated", (int64_t)s.asset.size(), kCheckFailed},
        {"curl, huge and unstated", "/huge", (int64_t)s.asset.size(), kCheckFailed},
        {"callback", "", (int64_t)s.asset.size(), kCheckFailed},
        {"no size listed", "/unstated", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        qel::UpdaterConfig config = fetch.Config();
        qel::ReleaseInfo release = s.Release(false);
        if (!c.path.empty()) {
            config.fetchFn = nullptr;
            release.assetUrl = s.server.Url(c.path);
        }
        fetch.answers[release.assetUrl] = longer;
        release.assetSize = c.listed;
        qel::Task task;
        std::string body;
        EXPECT_EQ(qel::DownloadAndVerify(task, config, release, "", body), c.result);
        // A non-empty result means the size check failed. It must log "more than" the listed size,
        // because reading stopped at the cap.
        if (*c.result) {
            ASSERT_FALSE(fetch.log.empty());
            EXPECT_EQ(fetch.log.back(), logLine);
            if (!c.path.empty()) {
                // For the server cases, the body never exceeds the stated size. The callback case
                // hands over the whole answer, so it is not checked.
                EXPECT_LE(body.size(), s.asset.size());
            }
        } else {
            EXPECT_EQ(body, longer);
        }
    }
}

// The checksum list is an answer and has a total time; the update itself
// has none, since the player can cancel it: a steady download longer than an
// answer may take finishes, one below the speed floor fails.
TEST(DownloadAndVerify, AnswersHaveATotalTimeAndTheUpdateASpeedFloor) {
    Served s;
    const std::string sums = Digest(s.asset) + "  " + kAssetName + "\n";
    // Its 500 ms total time cuts the sums off long before then.
    testkit::HttpRoute slowSums = testkit::HttpServer::Trickle(0, 1, 100); // about 10 s whole
    slowSums.body = sums;
    // 100 KB/s is above the 50,000 bytes per second floor, so the download finishes though it
    // takes longer than an answer may.
    testkit::HttpRoute steadyAsset = testkit::HttpServer::Trickle(0, 10000, 100); // 100 KB/s: about 1 s
    steadyAsset.body = s.asset;
    // 10 KB/s is below the floor, so it fails within a 400 ms window rather than after the full 10
    // s.
    testkit::HttpRoute crawlingAsset = testkit::HttpServer::Trickle(0, 1000, 100); // 10 KB/s: about 10 s
    crawlingAsset.body = s.asset;
    const struct {
        const char* name;
        testkit::HttpRoute sums;
        testkit::HttpRoute asset;
        const char* result;
        bool assetAsked;
    } cases[] = {
        {"trickling sums", slowSums, testkit::HttpServer::Text(s.asset), kDownloadFailed, false},
        {"steady update past an answer's time", testkit::HttpServer::Text(sums), steadyAsset, "", true},
        {"update below the floor", testkit::HttpServer::Text(sums), crawlingAsset, kDownloadFailed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.server.Route("/download/SHA256SUMS.txt", c.sums);
        s.server.Route("/download/asset", c.asset);
        // The server and its routes are reused across cases, so only the requests made by this
        // case are counted.
        size_t before = s.server.Requests().size();
        qel::UpdaterConfig config;
        config.answerLimits.totalMs = 500;
        config.assetLimits.floorBytesPerSecond = 50000;
        config.assetLimits.floorWindowMs = 400;
        qel::Task task;
        std::string body;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(qel::DownloadAndVerify(task, config, s.Release(true), "", body), c.result);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Even the crawling asset must fail well before it would finish on its own.
        EXPECT_LT(seconds, 10.0);
        if (!*c.result) {
            EXPECT_TRUE(body == s.asset);
            EXPECT_GT(seconds, 0.5); // longer than an answer may take
        }
        std::vector<testkit::HttpRequest> requests = s.server.Requests();
        // The asset is asked for only when the sums arrived in time.
        EXPECT_EQ(requests.size() - before, c.assetAsked ? 2u : 1u);
    }
}

// A checksum list past a few MiB fails like any failed list, before the asset is asked for.
TEST(DownloadAndVerify, HugeSumsListStopsBeforeTheAsset) {
    Served s;
    // 256 << 20 bytes (256 MiB) of sums, far past the cap.
    s.server.Route("/download/SHA256SUMS.txt", testkit::HttpServer::Unsized(256 << 20));
    s.server.Route("/download/asset", testkit::HttpServer::Text(s.asset));
    qel::UpdaterConfig config;
    qel::Task task;
    std::string body;
    EXPECT_EQ(qel::DownloadAndVerify(task, config, s.Release(true), "", body),
              "The download failed. Check your internet connection and try again.");
    std::vector<testkit::HttpRequest> requests = s.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/download/SHA256SUMS.txt");
}

TEST(DownloadAndVerify, UnsafeAssetAddressesAreNeverFetched) {
    Served s;
    // A leading dash, a "file:" address and quote characters in the path are each refused.
    for (std::string url : {std::string("-o/tmp/x"), std::string("file:///etc/passwd"), s.server.Url("/download/a\"b"),
                            s.server.Url("/download/a'b")}) {
        SCOPED_TRACE(url);
        qel::ReleaseInfo release = s.Release(false);
        release.assetUrl = url;
        qel::UpdaterConfig config;
        qel::Task task;
        std::string body;
        EXPECT_EQ(qel::DownloadAndVerify(task, config, release, "", body), "Not a valid web address.");
    }
    // No case may reach the server at all.
    EXPECT_TRUE(s.server.Requests().empty());
}

} // namespace
