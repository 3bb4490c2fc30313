/*
 * Drives CheckProgramFiles, which compares the install folder against update-files.txt. When files
 * are missing or wrong, it fetches the installed version's release through the fake fetcher and
 * puts back only those files. The fixture builds the install folder and a matching release folder
 * from one table of paths and bytes. It also answers the release lookup, checksum file and asset
 * URLs, and makes unpacking copy the release folder. A clean check writes a stamp of the list's
 * digest and the folder path to the state file, and while that stamp still matches, later checks
 * do nothing; the tests also cover early stops, lookup failures, cancellation, undoing a failed
 * repair, retiring old files and the folder lock.
 */
#include "support/update/files_check.h"

#include "support/sha256.h"
#include "support/task.h"
#include "support/update/update_lock.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

// The release is looked up by its tag, "v" plus the configured version, under the API base and the
// repo.
const std::string kTagsUrl = "http://api.test/repos/Korvanta/game/releases/tags/v1.2.0";
const std::string kSumsUrl = "http://dl.test/SHA256SUMS.txt";
const std::string kAssetUrl = "http://dl.test/game-1.2.0-linux-x86_64.zip";
const std::string kAssetName = "game-1.2.0-linux-x86_64.zip";
const std::string kAsset = "the zip's bytes (the unpacking is a stand-in)";
// Comes after the count of files the release could not supply.
const std::string kStillMissing = " files of version 1.2.0 are still missing: its release does not have them.";

// Hex SHA-256 of the bytes, compared as text against the list, the sums file and the stamp.
std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

// A lookup answer with the given tag, one asset matching assetGlob whose size field is kAsset's
// length, and a SHA256SUMS.txt asset. The zip test swaps that size for the zip's length, so the
// two stay equal.
std::string ReleaseAnswer(const std::string& tag) {
    return "{\"tag_name\":\"" + tag + "\",\"draft\":false,\"prerelease\":false,\"html_url\":\"http://page.test\"," +
           "\"assets\":[{\"name\":\"" + kAssetName + "\",\"size\":" + std::to_string(kAsset.size()) +
           ",\"browser_download_url\":\"" + kAssetUrl + "\"},{\"name\":\"SHA256SUMS.txt\",\"size\":100," +
           "\"browser_download_url\":\"" + kSumsUrl + "\"}]}";
}

struct FilesCheckTest : ::testing::Test {
    testkit::TempDir dir;
    std::string install = dir / "game";
    std::string release = dir / "release"; // what the release's zip unpacks to
    qel::UpdaterConfig config;
    updatetest::FakeFetch fetch;
    // APPIMAGE is unset for every test, so the environment the suite runs in cannot change the
    // outcome.
    updatetest::ScopedEnv noAppImage{"APPIMAGE", nullptr};
    qel::Task task;
    qel::UpdateOutcome outcome;
    // The game as installed: path -> bytes.
    std::vector<std::pair<std::string, std::string>> files = {
        {"game", "program 1.2.0"},
        {"data/a.pak", "aaaa"},
        {"data/b.pak", "bbbb"},
        {"big.pak", std::string(5 << 20, 'B')},
    };

    // Run by the framework and again for each case of EarlyStopsMakeNoRequest, so it rewrites
    // every file it relies on rather than assuming an empty folder.
    void SetUp() override {
        config.repo = "Korvanta/game";
        config.betaRepo = "Korvanta/game-beta";
        config.currentVersion = "1.2.0";
        config.assetGlob = "*linux-x86_64.zip";
        config.installDir = install;
        config.programName = "game";
        // Paths under these kept prefixes belong to the player: their listed entries are neither
        // checked nor fetched.
        config.keep = {"games", "mirvel.txt"};
        config.workDir = dir / "work";
        config.stateFile = dir / "data/update-state.txt";
        config.apiBase = "http://api.test";
        fetch.Attach(config);
        // Unpacking copies the whole release folder over the target folder; an empty returned
        // string means success, any other text is the failure.
        config.unpackFn = [this](const std::string&, const std::string& folder) {
            std::error_code ec;
            fs::copy(release, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            return ec ? std::string("unpack failed") : std::string();
        };
        fetch.answers[kTagsUrl] = ReleaseAnswer("v1.2.0");
        // The sums file here uses the two-space form; the zip test serves the " *" form, so the
        // check must accept both.
        fetch.answers[kSumsUrl] = Digest(kAsset) + "  " + kAssetName + "\n";
        fetch.answers[kAssetUrl] = kAsset;

        // Both folders start identical, and each test then damages one side.
        for (const auto& [path, bytes] : files) {
            WriteFile(install + "/" + path, bytes);
            WriteFile(release + "/" + path, bytes);
        }
        // Listed but the player's: never checked or fetched.
        WriteFile(install + "/mirvel.txt", "the player's settings");
        WriteFile(install + "/games/x.old", "the player's");
        // The list covers the four files plus two entries under kept paths, six in all; the
        // complete-folder log line counts all six as in place, even though one kept file differs
        // and the other is absent.
        WriteFile(install + "/update-files.txt", ListText("1.2.0"));
    }

    std::string ListText(const std::string& version) const {
        std::string text = "version " + version + "\n";
        for (const auto& [path, bytes] : files)
            text += Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
        text += Digest("defaults") + " 8 mirvel.txt\n";
        text += Digest("x") + " 1 games/x\n";
        return text;
    }
    // The stamp is the list file's digest and the install path, one per line, so either an edited
    // list or a moved folder makes it stale.
    std::string StateText() const { return Digest(ReadFile(install + "/update-files.txt")) + "\n" + install + "\n"; }
    std::string Check() { return qel::CheckProgramFiles(task, config, &outcome); }
};

TEST_F(FilesCheckTest, CompleteFolderIsStampedAndSkippedUntilItChanges) {
    EXPECT_EQ(Check(), "");
    EXPECT_TRUE(fetch.Logged("update: files check: all 6 files are in place"));
    EXPECT_EQ(ReadFile(config.stateFile), StateText());
    // Nothing was missing, so no request was made at all.
    EXPECT_TRUE(fetch.asked.empty());
    EXPECT_FALSE(outcome.installed);

    // Stamped: a damaged file goes unseen, nothing is hashed or logged.
    WriteFile(install + "/data/a.pak", "axxa");
    fetch.log.clear();
    EXPECT_EQ(Check(), "");
    EXPECT_TRUE(fetch.log.empty());
    EXPECT_TRUE(fetch.asked.empty());

    // An edited list runs the check in full, which repairs the file.
    WriteFile(install + "/update-files.txt", ListText("1.2.0") + "# edited\n");
    EXPECT_EQ(Check(), "");
    EXPECT_EQ(ReadFile(install + "/data/a.pak"), "aaaa");
    // A repair asks for the lookup, the sums file and the asset, in that order.
    EXPECT_EQ(fetch.asked, (std::vector<std::string>{kTagsUrl, kSumsUrl, kAssetUrl}));
    EXPECT_EQ(ReadFile(config.stateFile), StateText());

    // So does the same folder under another name.
    fs::rename(install, dir / "moved");
    config.installDir = dir / "moved";
    fetch.log.clear();
    EXPECT_EQ(Check(), "");
    EXPECT_TRUE(fetch.Logged("update: files check: all 6 files are in place"));
}

TEST_F(FilesCheckTest, RepairsAMissingFileFromTheInstalledVersionsRelease) {
    fs::remove(install + "/data/b.pak");
    // A leftover ".old" beside the missing file is removed by the repair.
    WriteFile(install + "/data/b.pak.old", "leftover");
    WriteFile(install + "/big.pak", std::string(5 << 20, 'D')); // right size: judged by its size alone

    EXPECT_EQ(Check(), "");
    EXPECT_EQ(fetch.asked, (std::vector<std::string>{kTagsUrl, kSumsUrl, kAssetUrl}));
    EXPECT_EQ(ReadFile(install + "/data/b.pak"), "bbbb");
    EXPECT_FALSE(Exists(install + "/data/b.pak.old"));
    // The 5 MiB file of the right size is left as it is, though its bytes differ from the release.
    EXPECT_EQ(ReadFile(install + "/big.pak"), std::string(5 << 20, 'D'));
    EXPECT_EQ(ReadFile(install + "/mirvel.txt"), "the player's settings");
    EXPECT_EQ(ReadFile(install + "/games/x.old"), "the player's");
    // The listed entry under a kept prefix is not created from the release.
    EXPECT_FALSE(Exists(install + "/games/x"));
    EXPECT_TRUE(outcome.installed);
    EXPECT_EQ(outcome.filesInstalled, 1);
    EXPECT_EQ(outcome.filesRemoved, 0);
    EXPECT_EQ(outcome.message, "Every file of version 1.2.0 is in place again.");
    EXPECT_TRUE(fetch.Logged("update: files check: 1 files missing or wrong, first data/b.pak"));
    EXPECT_TRUE(fetch.Logged("update: install: 1 files installed"));
    EXPECT_TRUE(fetch.Logged("update: files check: 1 files installed, 0 not in the release"));
    EXPECT_EQ(ReadFile(config.stateFile), StateText());
    // The work folder is removed after a successful repair.
    EXPECT_FALSE(Exists(config.workDir));
}

TEST_F(FilesCheckTest, RepairsFromARealZipUnpackedByTheHostsTools) {
    // The release's zip holds the program folder under one top folder.
    std::vector<updatetest::ZipMember> members;
    for (const auto& [path, bytes] : files)
        if (path != "big.pak") members.push_back({"Game-1.2.0/" + path, bytes});
    std::string zip = dir / "release.zip";
    ASSERT_TRUE(updatetest::MakeZip(zip, members));
    std::string zipBytes = ReadFile(zip);
    fetch.answers[kAssetUrl] = zipBytes;
    fetch.answers[kSumsUrl] = Digest(zipBytes) + " *" + kAssetName + "\n";
    fetch.answers[kTagsUrl] = ReleaseAnswer("v1.2.0");
    size_t at = fetch.answers[kTagsUrl].find(std::to_string(kAsset.size()));
    // Keeps the asset size in the lookup answer equal to the length of the zip actually served.
    fetch.answers[kTagsUrl].replace(at, std::to_string(kAsset.size()).size(), std::to_string(zipBytes.size()));
    // With no unpackFn the host's own tools unpack the zip, and files under the single top folder
    // must land at their listed paths.
    config.unpackFn = nullptr;
    fs::remove(install + "/game");
    fs::remove(install + "/data/a.pak");

    EXPECT_EQ(Check(), "");
    EXPECT_EQ(ReadFile(install + "/game"), "program 1.2.0");
    EXPECT_EQ(ReadFile(install + "/data/a.pak"), "aaaa");
    EXPECT_EQ(outcome.filesInstalled, 2);
    EXPECT_EQ(ReadFile(config.stateFile), StateText());
    EXPECT_FALSE(Exists(config.workDir));
}

TEST_F(FilesCheckTest, FilesTheReleaseLacksStayMissingWithoutAStamp) {
    fs::remove(install + "/data/a.pak");
    fs::remove(install + "/data/b.pak");
    WriteFile(release + "/data/b.pak", "BBBB"); // not the listed bytes

    // One file could not be supplied, so the result gives its count and no stamp is written, yet
    // the file the release did have is still put in place.
    EXPECT_EQ(Check(), "1" + kStillMissing);
    EXPECT_EQ(ReadFile(install + "/data/a.pak"), "aaaa");
    EXPECT_FALSE(Exists(install + "/data/b.pak"));
    EXPECT_TRUE(fetch.Logged("update: the download has no matching copy of data/b.pak"));
    EXPECT_TRUE(fetch.Logged("update: files check: 1 files installed, 1 not in the release"));
    EXPECT_TRUE(outcome.installed);
    EXPECT_EQ(outcome.filesInstalled, 1);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(Exists(config.stateFile));
}

TEST_F(FilesCheckTest, EarlyStopsMakeNoRequest) {
    const std::string damaged = "The update's file list is damaged, so nothing was changed.";
    const std::string readOnly = "The game folder is read only, so missing files cannot be fetched.";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string result;
        std::string logLine; // empty: none expected
    } cases[] = {
        {"no list", [&] { fs::remove(install + "/update-files.txt"); }, "", ""},
        {"empty list", [&] { WriteFile(install + "/update-files.txt", ""); }, "", ""},
        {"bad line",
         [&] { WriteFile(install + "/update-files.txt", "version 1.2.0\n# c\n" + Digest("") + " 1e3 x\n"); }, damaged,
         "update: files check: update-files.txt: line 3: not a size"},
        {"unsafe path", [&] { WriteFile(install + "/update-files.txt", Digest("") + " 0 ../outside\n"); }, damaged,
         "update: files check: update-files.txt: line 1: unsafe path ../outside"},
        {"clash",
         [&] { WriteFile(install + "/update-files.txt", ListText("1.2.0") + Digest("") + " 0 DATA/A.pak.old\n"); },
         damaged, "update: files check: update-files.txt: DATA/A.pak.old clashes with another listed file"},
        {"other version", [&] { WriteFile(install + "/update-files.txt", ListText("1.1.0")); }, "",
         "update: files check: the list is for version 1.1.0, this is 1.2.0: skipped"},
        {"folder at the test name", [&] { fs::create_directories(install + "/qel-write-test.tmp/in"); }, readOnly,
         "update: files check: 1 files missing or wrong, first data/b.pak"},
        {"link at the test name", [&] { fs::create_symlink(dir / "precious", install + "/qel-write-test.tmp"); },
         readOnly, ""},
    };
    for (const Case& c : cases) {
        SetUp(); // a fresh game folder for each case
        // Clears what the previous case left, and takes data/b.pak away so every case starts with
        // one missing file.
        fs::remove_all(install + "/qel-write-test.tmp");
        fs::remove(config.stateFile);
        fs::remove(install + "/data/b.pak");
        WriteFile(dir / "precious", "the player's");
        fetch.log.clear();
        // The clash case lists "DATA/A.pak.old", which collides with data/a.pak by letter case and
        // the ".old" suffix. The two cases at the write-test name make the folder's write probe
        // fail, yet no request may follow.
        c.setUp();
        EXPECT_EQ(Check(), c.result) << c.name;
        EXPECT_TRUE(fetch.asked.empty()) << c.name;
        if (!c.logLine.empty()) {
            EXPECT_TRUE(fetch.Logged(c.logLine)) << c.name;
        }
        EXPECT_FALSE(Exists(config.stateFile)) << c.name;
        EXPECT_FALSE(Exists(install + "/data/b.pak")) << c.name;
        // The probe did not write through the link at its name into the file outside the folder.
        EXPECT_EQ(ReadFile(dir / "precious"), "the player's") << c.name;
    }
}

TEST_F(FilesCheckTest, OnlyARealAppImageRunIsSkipped) {
    fs::remove(install + "/data/b.pak");
    {
        // APPDIR holds this program: an AppImage run, which is one file.
        updatetest::ScopedEnv appImage("APPIMAGE", (dir / "Game.AppImage").c_str());
        updatetest::ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
        // The check is skipped at once: nothing is logged and nothing is requested.
        EXPECT_EQ(Check(), "");
        EXPECT_TRUE(fetch.log.empty());
        EXPECT_TRUE(fetch.asked.empty());
    }
    // APPIMAGE alone (inherited from some other AppImage) does not count.
    updatetest::ScopedEnv appImage("APPIMAGE", (dir / "Other.AppImage").c_str());
    updatetest::ScopedEnv appDir("APPDIR", nullptr);
    EXPECT_EQ(Check(), "");
    // With APPDIR unset the check runs as usual and repairs the missing file.
    EXPECT_EQ(ReadFile(install + "/data/b.pak"), "bbbb");
}

TEST_F(FilesCheckTest, ReleaseLookupFailures) {
    fs::remove(install + "/data/b.pak");
    struct Case {
        std::string currentVersion;
        std::string answer; // empty: the fetch fails
        std::string askedUrl;
        std::string result;
    } cases[] = {
        {"1.2.0", "", kTagsUrl, "The download failed. Check your internet connection and try again."},
        {"1.2.0", ReleaseAnswer("v1.2.1"), kTagsUrl, "Could not find the release of version 1.2.0."},
        {"1.2.0", "not json", kTagsUrl, "Could not find the release of version 1.2.0."},
        // The right release, but past the few MiB an answer may take.
        {"1.2.0", ReleaseAnswer("v1.2.0") + std::string(8 << 20, ' '), kTagsUrl,
         "The download failed. Check your internet connection and try again."},
        {"1.3.0-beta.1", "", "http://api.test/repos/Korvanta/game-beta/releases/tags/v1.3.0-beta.1",
         "The download failed. Check your internet connection and try again."},
    };
    for (const Case& c : cases) {
        fetch.asked.clear();
        fetch.answers.clear();
        // An URL with no entry in answers makes the fake fetch fail.
        if (!c.answer.empty()) fetch.answers[c.askedUrl] = c.answer;
        config.currentVersion = c.currentVersion;
        // The list must name the configured version, or the check stops before any request.
        WriteFile(install + "/update-files.txt", ListText(c.currentVersion));
        EXPECT_EQ(Check(), c.result) << c.currentVersion << " " << c.answer.substr(0, 80);
        // Exactly one request: a failed lookup stops before the sums file or the asset is asked
        // for.
        EXPECT_EQ(fetch.asked, (std::vector<std::string>{c.askedUrl}));
        EXPECT_FALSE(Exists(install + "/data/b.pak"));
        EXPECT_FALSE(Exists(config.stateFile));
    }
}

// The installed version's release answer trickling in a byte at a time ends
// at the answer's total time, before anything is repaired.
TEST_F(FilesCheckTest, ATricklingReleaseAnswerEndsAtItsTotalTime) {
    fs::remove(install + "/data/b.pak");
    testkit::HttpServer server;
    testkit::HttpRoute trickle = testkit::HttpServer::Trickle(0, 1, 100); // the whole answer: about 40 s
    trickle.body = ReleaseAnswer("v1.2.0");
    server.Route("/repos/Korvanta/game/releases/tags/v1.2.0", trickle);
    // Clearing fetchFn makes the check use real HTTP against the local server, which sends the
    // lookup answer a little at a time.
    config.fetchFn = nullptr;
    config.apiBase = server.Url("");
    // totalMs caps the whole answer at 1.5 s, so the check must give up after at least 1.5 s and
    // long before the trickle would end.
    config.answerLimits.totalMs = 1500;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check(), "The download failed. Check your internet connection and try again.");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(Exists(install + "/data/b.pak"));
    EXPECT_FALSE(Exists(config.stateFile));
}

TEST_F(FilesCheckTest, CancelAfterTheDownloadInstallsNothing) {
    fs::remove(install + "/data/b.pak");
    // The flag is already set by the first fetch, yet the asset is still the last URL asked, so
    // cancellation is acted on only once the download ends: nothing is installed and the unpacked
    // files are removed.
    fetch.onFetch = [](qel::Task* t) {
        if (t) t->cancel = true;
    };
    EXPECT_EQ(Check(), "Cancelled.");
    EXPECT_EQ(fetch.asked.back(), kAssetUrl);
    EXPECT_FALSE(Exists(install + "/data/b.pak"));
    EXPECT_FALSE(Exists(config.workDir + "/files"));
    EXPECT_FALSE(Exists(config.stateFile));
    EXPECT_FALSE(outcome.installed);
}

TEST_F(FilesCheckTest, FailedRepairIsUndoneAndKeepsTheDownload) {
    fs::remove(install + "/data/a.pak");
    fs::remove(install + "/data/b.pak");
    // A folder where data/b.pak.new must be written makes the install fail partway; data/a.pak and
    // its ".new" must be gone again and the unpacked files removed, while update.zip stays in the
    // work folder.
    WriteFile(install + "/data/b.pak.new/in the way", "x");
    EXPECT_EQ(Check(), "Could not write the update into the game folder, so nothing was changed. Is it read only?");
    EXPECT_FALSE(Exists(install + "/data/a.pak"));
    EXPECT_FALSE(Exists(install + "/data/a.pak.new"));
    EXPECT_FALSE(Exists(config.workDir + "/files"));
    EXPECT_TRUE(Exists(config.workDir + "/update.zip"));
    EXPECT_FALSE(Exists(config.stateFile));
    EXPECT_FALSE(outcome.installed);
}

TEST_F(FilesCheckTest, RetiresWhatTheInstalledVersionNoLongerLists) {
    WriteFile(install + "/old/tool.dll", "tool");
    WriteFile(install + "/old/edited.dll", "mine");
    // tool.dll matches its retired digest and is removed, while edited.dll differs and is kept.
    // update-files.txt and data/b.pak are still in the current list, so they stay. One removal is
    // counted, and no request is made since nothing is missing.
    WriteFile(install + "/update-retired.txt", "version 1.1.0\n" + Digest("tool") + " 4 old/tool.dll\n" +
                                                   Digest("orig") + " 4 old/edited.dll\n" + Digest("x") +
                                                   " 1 update-files.txt\n" + Digest("bbbb") + " 4 data/b.pak\n");
    EXPECT_EQ(Check(), "");
    EXPECT_EQ(outcome.filesRemoved, 1);
    EXPECT_FALSE(Exists(install + "/old/tool.dll"));
    EXPECT_EQ(ReadFile(install + "/old/edited.dll"), "mine");
    EXPECT_EQ(ReadFile(install + "/data/b.pak"), "bbbb");
    EXPECT_TRUE(Exists(install + "/update-files.txt"));
    EXPECT_TRUE(fetch.asked.empty());
}

TEST(FilesCheck, StateStampIsWrittenWholeOrNotAtAll) {
    testkit::TempDir dir;
    qel::UpdaterConfig config;
    qel::WriteStateStamp(config, "ignored"); // no state file configured: nothing happens
    config.stateFile = dir / "deep/er/update-state.txt";
    qel::WriteStateStamp(config, "abc\n/game\n");
    EXPECT_EQ(ReadFile(config.stateFile), "abc\n/game\n");
    // A disk that is full: the old stamp stays whole, nothing half-written.
    {
        // A zero file size limit makes writing the new stamp fail, and the old stamp must survive
        // unchanged.
        testkit::FileSizeLimit full(0);
        qel::WriteStateStamp(config, "def\n/other\n");
    }
    EXPECT_EQ(ReadFile(config.stateFile), "abc\n/game\n");
}

} // namespace

namespace {

// The check and repair change files as an install does: while another update
// holds the folder it changes nothing (no ".old" removed, no fetch) and says
// so; afterwards it runs as usual.
TEST_F(FilesCheckTest, LeavesAFolderAnotherUpdateHolds) {
    fs::remove(install + "/data/b.pak");
    WriteFile(install + "/data/a.pak.old", "being swapped");
    {
        // Holding the install folder's lock here makes the folder busy for the check.
        qel::UpdateLock held(qel::InstallFolderLockPath(config));
        // Busy returning false means this holder got the lock.
        ASSERT_FALSE(held.Busy());
        EXPECT_EQ(Check(), "Another launcher is installing an update here right now, so this one was not tried and "
                           "nothing was changed.");
        EXPECT_EQ(ReadFile(install + "/data/a.pak.old"), "being swapped");
        EXPECT_TRUE(fetch.asked.empty());
        EXPECT_FALSE(testkit::Exists(install + "/data/b.pak"));
    }
    // Once the lock is released, the same check removes the ".old" file and repairs the missing
    // one.
    EXPECT_EQ(Check(), "");
    EXPECT_FALSE(testkit::Exists(install + "/data/a.pak.old"));
    EXPECT_EQ(ReadFile(install + "/data/b.pak"), "bbbb");
}

} // namespace
