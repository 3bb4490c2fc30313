// The AppImage road from end to end through the loopback server and curl: the
// check, then the install, as the launcher runs them.
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/release_check.h"
#include "support/update/update_install.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using updatetest::ScopedEnv;

namespace {

const char* kReleases = "/repos/Korvanta/mirvel-collection/releases?per_page=20";
const char* kAssetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
const char* kCheckFailed = "The download did not pass its check, so nothing was changed. Try again later.";

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

// Members are built in declaration order: appImage needs dir, and the environment scopes need
// appImage. Reordering them would read members not yet built.
struct Road {
    testkit::HttpServer server;
    testkit::TempDir dir;
    std::string appImage = dir / "MirvelCollection.AppImage";
    std::string oldBytes = "\x7f"
                           "ELF the running launcher";
    // The asset starts as an ELF file and has 300004 bytes in all (4 + 300000), the count Publish
    // advertises and the sums line hashes.
    std::string asset = "\x7f"
                        "ELF" +
                        std::string(300000, 'n');
    qel::UpdaterConfig config;
    std::vector<std::string> log;
    // APPDIR names this test program's folder, which makes APPIMAGE count as the running program,
    // so InstallUpdate replaces that file.
    ScopedEnv appImageEnv{"APPIMAGE", appImage.c_str()};
    ScopedEnv appDirEnv{"APPDIR", updatetest::OwnProgramFolder().c_str()};

    // currentVersion 1.0.8 with tagPrefix packages-v makes the tag packages-v1.0.9 a newer
    // release. apiBase sends the check to the loopback server, and log collects every logged line.
    Road() {
        testkit::WriteFile(appImage, oldBytes);
        config.repo = "Korvanta/mirvel-collection";
        config.currentVersion = "1.0.8";
        config.assetGlob = "MirvelCollection-*-linux-x86_64.AppImage";
        config.tagPrefix = "packages-v";
        config.apiBase = server.Url("");
        config.logFn = [this](const std::string& line) { log.push_back(line); };
    }
    // The release 1.0.9 with the asset behind a redirect; sizeText "" leaves the size out.
    void Publish(const std::string& sums, const std::string& sizeText) {
        // An empty sizeText drops the "size" field altogether, rather than sending an empty value.
        std::string assetJson = "{\"name\": \"" + std::string(kAssetName) + "\", \"browser_download_url\": \"" +
                                server.Url("/download/asset") + "\"" +
                                (sizeText.empty() ? "" : ", \"size\": " + sizeText) + "}";
        std::string sumsJson = "{\"name\": \"SHA256SUMS.txt\", \"browser_download_url\": \"" +
                               server.Url("/download/SHA256SUMS.txt") + "\"}";
        server.Route(kReleases, testkit::HttpServer::Json("[{\"tag_name\": \"packages-v1.0.9\", \"assets\": [" +
                                                          assetJson + ", " + sumsJson + "]}]"));
        // Without sums no route is added, so that request fails at the server (the 404 case). The
        // asset URL redirects, so a full install shows both asset paths in the request log.
        if (!sums.empty()) server.Route("/download/SHA256SUMS.txt", testkit::HttpServer::Text(sums));
        server.Route("/download/asset", testkit::HttpServer::Redirect("/objects/asset"));
        server.Route("/objects/asset", testkit::HttpServer::Text(asset, 200, "application/octet-stream"));
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const testkit::HttpRequest& request : server.Requests()) paths.push_back(request.path);
        return paths;
    }
    // The check on the stable channel and then the install run on one Task, on the calling thread.
    // The result is "check: " plus the error if the check fails, "nothing offered" without a
    // release, and otherwise the install's result, where "" means installed.
    std::string CheckAndInstall(qel::UpdateOutcome* outcome) {
        qel::Task task;
        qel::UpdateOffer offer;
        std::string channel = "stable";
        std::string error = qel::CheckForUpdate(task, config, channel, false, &offer);
        if (!error.empty()) return "check: " + error;
        if (!offer.release) return "nothing offered";
        return qel::InstallUpdate(task, config, *offer.release, outcome);
    }
};

TEST(UpdateRoad, NewerReleaseWithSumsReplacesTheAppImage) {
    Road road;
    // Sums lines are the digest, two spaces and the asset name. The expected request order shows
    // the sums fetched before the asset, and the redirect followed.
    road.Publish(Digest(road.asset) + "  " + kAssetName + "\n", std::to_string(road.asset.size()));
    qel::UpdateOutcome outcome;
    EXPECT_EQ(road.CheckAndInstall(&outcome), "");
    EXPECT_EQ(road.Paths(),
              (std::vector<std::string>{kReleases, "/download/SHA256SUMS.txt", "/download/asset", "/objects/asset"}));
    EXPECT_EQ(testkit::ReadFile(road.appImage), road.asset);
    struct stat info;
    ASSERT_EQ(stat(road.appImage.c_str(), &info), 0);
    // Only the permission bits are compared. The replaced AppImage must be mode 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_FALSE(testkit::Exists(road.appImage + ".new"));
    EXPECT_TRUE(outcome.installed);
}

// assetAsked records whether the install got as far as requesting the asset. A sums file without
// the asset's line, or with no sums at all, stops it before the download.
TEST(UpdateRoad, BadDownloadsLeaveTheAppImageAlone) {
    struct Case {
        const char* name;
        int sums; // 0 right, 1 wrong digest, 2 no line for the asset, 3 missing (404)
        int size; // 0 right, 1 wrong, 2 a string
        bool notElf;
        std::string result;
        bool assetAsked;
    };
    const Case cases[] = {
        {"wrong digest", 1, 0, false, kCheckFailed, true},
        {"sums lack the asset", 2, 0, false, kCheckFailed, false},
        {"wrong size", 0, 1, false, kCheckFailed, true},
        {"not an ELF file", 0, 0, true, kCheckFailed, true},
        {"sums missing", 3, 0, false, "The download failed. Check your internet connection and try again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        // Replacing the body before Publish means sums and size describe these bytes, so only the
        // ELF check can fail.
        if (c.notElf) road.asset = "PK\x03\x04" + std::string(1000, 'z');
        std::string sums = c.sums == 0   ? Digest(road.asset) + "  " + kAssetName + "\n"
                           : c.sums == 1 ? Digest("other") + "  " + kAssetName + "\n"
                           : c.sums == 2 ? Digest(road.asset) + "  MirvelCollection-1.0.8-linux-x86_64.AppImage\n"
                                         : "";
        // The advertised size is one short, e.g. 300003 for the default 300004-byte asset, while
        // the server still sends every byte.
        std::string size = c.size == 1 ? std::to_string(road.asset.size() - 1) : std::to_string(road.asset.size());
        road.Publish(sums, size);
        EXPECT_EQ(road.CheckAndInstall(nullptr), c.result);
        // Whatever failed, the old AppImage is intact and no ".new" remains.
        EXPECT_EQ(testkit::ReadFile(road.appImage), road.oldBytes);
        EXPECT_FALSE(testkit::Exists(road.appImage + ".new"));
        bool asked = false;
        for (const std::string& path : road.Paths()) asked = asked || path == "/download/asset";
        EXPECT_EQ(asked, c.assetAsked);
    }
}

// None of the four releases is offered: the 2.0.0 draft, the 1.1.0 prerelease, a tag without the
// packages-v prefix, and 1.0.8, which is no newer. Only the release list is requested, and the
// single log line names stable 1.0.8.
TEST(UpdateRoad, OnlyUsableReleasesAreOffered) {
    Road road;
    auto release = [&](const std::string& tag, const std::string& extra) {
        return "{" + extra + "\"tag_name\": \"" + tag + "\", \"assets\": [{\"name\": \"" + kAssetName +
               "\", \"browser_download_url\": \"" + road.server.Url("/download/" + tag) + "\"}]}";
    };
    road.server.Route(kReleases,
                      testkit::HttpServer::Json("[" + release("packages-v2.0.0", "\"draft\": true, ") + ", " +
                                                release("packages-v1.1.0", "\"prerelease\": true, ") + ", " +
                                                release("v1.2.0", "") + ", " + release("packages-v1.0.8", "") + "]"));
    qel::UpdateOutcome outcome;
    EXPECT_EQ(road.CheckAndInstall(&outcome), "nothing offered");
    EXPECT_EQ(road.Paths(), (std::vector<std::string>{kReleases}));
    EXPECT_EQ(testkit::ReadFile(road.appImage), road.oldBytes);
    EXPECT_TRUE(road.log.size() == 1 && road.log[0] == "update: stable: stable 1.0.8, beta not asked, this is 1.0.8");
}

// The release is handed to InstallUpdate directly, with no check before it. The asset now trickles
// 4 << 20 = 4194304 bytes in 4096-byte pieces, slowly enough to cancel part-way.
TEST(UpdateRoad, CancelDuringTheAssetDownload) {
    Road road;
    road.Publish("", "");
    road.server.Route("/objects/asset", testkit::HttpServer::Trickle(4 << 20, 4096, 20));
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = kAssetName;
    release.assetUrl = road.server.Url("/download/asset");
    qel::Task task;
    qel::UpdaterConfig config = road.config;
    ASSERT_TRUE(task.Start("install", [&](qel::Task& t) { return qel::InstallUpdate(t, config, release, nullptr); }));
    ASSERT_TRUE(road.server.WaitForRequest("/objects/asset"));
    // Waits until done counts some bytes, or until the task has stopped running, before asking for
    // a cancel.
    while (task.done.load() == 0 && task.state == qel::Task::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // some bytes have arrived
    task.cancel = true;
    std::string result;
    while (task.TakeResult(&result) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result, "Cancelled.");
    EXPECT_EQ(testkit::ReadFile(road.appImage), road.oldBytes);
    EXPECT_FALSE(testkit::Exists(road.appImage + ".new"));
}

} // namespace
