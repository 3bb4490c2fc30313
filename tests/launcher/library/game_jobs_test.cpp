/*
 * Checks the per-game job runner: disc installs from an .iso, update checks against a release
 * server, and how PollGameJobs turns a finished background task into a message for the user. Each
 * test starts a job into a GameJobs record for a FakeGame, then polls until the result is
 * collected. Collecting resets kind to None and sets message and messageIsError. Installs must
 * replace the game's content folder only on success, through a sibling ".part" folder that never
 * remains, and leave the old files as they were on every refusal, failure or cancel. releaseServer
 * is a global, so tests that change it put back the saved value.
 */
#include "launcher/library/game_jobs.h"

#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "support/xdvdfs_image.h"
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using testkit::TempDir;

namespace {

// DiscDescription names this title ID Tambrel. FakeGame is built with it, so images that carry it
// belong to the game under test.
const uint32_t kTambrel = 0x5A5A0101u;

// big.bin is 3 << 20 = 3,145,728 bytes. That makes the 2 MiB cut in
// RefusedImagesLeaveTheOldGameAlone fall inside its data, so the expected message names big.bin.
testkit::DiscContents GameDisc(uint32_t titleId) {
    testkit::DiscContents contents;
    contents.titleId = titleId;
    contents.root = {
        testkit::Folder("media", {testkit::File("a.txt", "hello"), testkit::PatternFile("big.bin", 3 << 20, 7)}),
        testkit::File("readme.txt", "disc")};
    return contents;
}

// Polls until the job's result is collected.
bool WaitCollected(const mirvel::GameInfo& game, mirvel::GameJobs& jobs) {
    // PollGameJobs returns true only on the call that takes a finished result, so waiting with it
    // also consumes that result.
    return testkit::WaitFor([&] { return mirvel::PollGameJobs(game, jobs); }, testkit::kEventWaitSeconds, 5);
}

// Lays down the files of an earlier install, so tests can see whether a job touched them.
void PutOldGame(const mirvel::GameInfo& game) {
    testkit::WriteFile(mirvel::GameContentDir(game) + "/default.xex", "old");
    testkit::WriteFile(mirvel::GameContentDir(game) + "/old.txt", "old files");
}

// The old files must be intact and no ".part" folder may be left.
void ExpectOldGameUntouched(const mirvel::GameInfo& game) {
    EXPECT_EQ(testkit::ReadFile(mirvel::GameContentDir(game) + "/default.xex"), "old");
    EXPECT_EQ(testkit::ReadFile(mirvel::GameContentDir(game) + "/old.txt"), "old files");
    EXPECT_FALSE(fs::exists(mirvel::GameContentDir(game) + ".part"));
}

TEST(GameJobs, InstallCopiesTheDiscAndReplacesTheOldGame) {
    testkit::FakeGame fake("install", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    TempDir dir;
    testkit::DiscContents contents = GameDisc(kTambrel);
    ASSERT_EQ(testkit::WriteDiscImage(dir / "game.iso", contents), "");
    PutOldGame(game);
    // A ".part" folder left from an earlier run must neither block the install nor survive it.
    testkit::WriteFile(mirvel::GameContentDir(game) + ".part/left-over.txt", "from a killed run");

    mirvel::GameJobs jobs;
    mirvel::StartDiscInstall(game, dir / "game.iso", jobs);
    // kind is set as soon as the job starts, before the worker has finished.
    EXPECT_EQ(jobs.kind, mirvel::GameJobKind::DiscInstall);
    ASSERT_TRUE(WaitCollected(game, jobs));
    EXPECT_EQ(jobs.message, std::string("Installed. Your copy of ") + game.title + " is ready to play.");
    EXPECT_FALSE(jobs.messageIsError);
    EXPECT_EQ(jobs.kind, mirvel::GameJobKind::None);
    EXPECT_EQ(jobs.task.state.load(), qel::Task::Idle);
    EXPECT_EQ(testkit::CheckExtractedTree(mirvel::GameContentDir(game), contents), "");
    EXPECT_FALSE(fs::exists(mirvel::GameContentDir(game) + ".part"));
    // A finished copy reports its progress as complete, with done equal to total.
    EXPECT_EQ(jobs.task.done.load(), jobs.task.total.load());
}

// These cases cover several kinds of refusal. A text file, a missing file and a disc whose
// default.xex sits only in a subfolder all count as "not an Xbox 360 disc image". A catalogue game
// is refused by name. An unknown title ID is shown as eight hex digits. A cut-off image names the
// file it was reading.
TEST(GameJobs, RefusedImagesLeaveTheOldGameAlone) {
    TempDir dir;
    testkit::WriteFile(dir / "text.iso", std::string(300000, 't'));
    ASSERT_EQ(testkit::WriteDiscImage(dir / "ostravo.iso", GameDisc(0x5A5A0102u)), "");
    ASSERT_EQ(testkit::WriteDiscImage(dir / "unknown.iso", GameDisc(0x00AB12CDu)), "");
    testkit::DiscContents nested;
    nested.root = {testkit::Folder("sub", {testkit::File("default.xex", testkit::XexFile(kTambrel))})};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "nested.iso", nested), "");
    // Good header and tables, but the file data lies past the cut.
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(dir / "short.iso", GameDisc(kTambrel), &layout), "");
    // layout.fileSize is the full image length; cutting 2 << 20 = 2,097,152 bytes from the end
    // leaves the header and tables whole.
    fs::resize_file(dir / "short.iso", layout.fileSize - (2 << 20));

    testkit::FakeGame fake("refuse", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    const std::string t = game.title;
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"text.iso",
         "That file is not an Xbox 360 disc image. Choose the .iso file you made from your " + t + " disc."},
        {"missing.iso",
         "That file is not an Xbox 360 disc image. Choose the .iso file you made from your " + t + " disc."},
        {"nested.iso",
         "That file is not an Xbox 360 disc image. Choose the .iso file you made from your " + t + " disc."},
        {"ostravo.iso", "That file is the Xbox 360 disc of Ostravo', not " + t + ". Choose the " + t + " disc image."},
        {"unknown.iso", "That file is an Xbox 360 disc of another game (title ID 00AB12CD), not " + t +
                            ". Choose the " + t + " disc image."},
        {"short.iso", "The disc image ended early while reading big.bin."},
    };
    // PutOldGame runs each round, so every case starts from the same old install.
    for (const auto& c : cases) {
        PutOldGame(game);
        mirvel::GameJobs jobs;
        mirvel::StartDiscInstall(game, dir / c.file, jobs);
        ASSERT_TRUE(WaitCollected(game, jobs)) << c.file;
        EXPECT_EQ(jobs.message, c.message) << c.file;
        EXPECT_TRUE(jobs.messageIsError) << c.file;
        ExpectOldGameUntouched(game);
    }
}

TEST(GameJobs, DiscWithoutDefaultXexAfterCopyIsRefused) {
    // The reader finds the root's "DEFAULT.XEX" whatever its case; the copy keeps
    // the disc's own spelling, so no "default.xex" lands in the folder.
    testkit::FakeGame fake("noxex", kTambrel);
    TempDir dir;
    std::string xex = testkit::XexFile(kTambrel);
    testkit::RawImage raw;
    raw.Descriptor(40, 2048);
    // The single root entry points at sector 41, where the xex bytes are written.
    raw.Sector(40, testkit::EncodeTable({{.left = 0,
                                          .right = 0,
                                          .sector = 41,
                                          .size = (uint32_t)xex.size(),
                                          .attributes = 0,
                                          .name = "DEFAULT.XEX"}},
                                        2048));
    raw.Sector(41, xex);
    ASSERT_EQ(testkit::WriteRawImage(dir / "upper.iso", raw), "");
    // Reading the title ID succeeds here, so the refusal below comes from the copied folder, not
    // from reading the image.
    ASSERT_EQ(qel::ReadXexTitleId(dir / "upper.iso"), kTambrel);
    PutOldGame(fake.info());
    mirvel::GameJobs jobs;
    mirvel::StartDiscInstall(fake.info(), dir / "upper.iso", jobs);
    ASSERT_TRUE(WaitCollected(fake.info(), jobs));
    EXPECT_EQ(jobs.message, "The disc image was read, but default.xex was not on it. The image may be damaged.");
    EXPECT_TRUE(jobs.messageIsError);
    ExpectOldGameUntouched(fake.info());
}

TEST(GameJobs, CancelDuringTheCopyLeavesTheOldGame) {
    testkit::FakeGame fake("cancel", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    TempDir dir;
    // A 3 GiB file of zeros that costs nothing on disk.
    ASSERT_EQ(testkit::WriteHugeDisc(dir / "huge.iso", kTambrel, 0xC0000000u), "");
    ASSERT_EQ(qel::ReadXexTitleId(dir / "huge.iso"), kTambrel);
    PutOldGame(game);

    mirvel::GameJobs jobs;
    mirvel::StartDiscInstall(game, dir / "huge.iso", jobs);
    // Polled often: the cancel must come while the copy is under way.
    testkit::WaitFor([&] { return jobs.task.done.load() >= (64 << 20); }, testkit::kEventWaitSeconds, 2);
    // 64 << 20 is 64 MiB. This assertion tells a copy that never started apart from a cancel that
    // failed.
    ASSERT_GE(jobs.task.done.load(), 64 << 20) << "the copy did not get going";
    EXPECT_EQ(jobs.task.Status(), "Copying the game's files from your disc image. This takes a few minutes.");
    // Setting the task's cancel flag asks the worker to stop; the result, "Cancelled.", is not
    // reported as an error.
    jobs.task.cancel.store(true);
    ASSERT_TRUE(WaitCollected(game, jobs));
    EXPECT_EQ(jobs.message, "Cancelled.");
    EXPECT_FALSE(jobs.messageIsError);
    ExpectOldGameUntouched(game);
}

// Both the content folder and its ".part" sibling are tried. The path runs through "sub/..", so
// the check must see that it lies in the same folder.
TEST(GameJobs, ImageInsideTheGameFolderIsRefusedNotDeleted) {
    testkit::FakeGame fake("inside", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    for (std::string folder : {mirvel::GameContentDir(game), mirvel::GameContentDir(game) + ".part"}) {
        PutOldGame(game);
        std::string image = folder + "/sub/../disc.iso";
        fs::create_directories(folder + "/sub");
        ASSERT_EQ(testkit::WriteDiscImage(folder + "/disc.iso", GameDisc(kTambrel)), "");
        mirvel::GameJobs jobs;
        mirvel::StartDiscInstall(game, image, jobs);
        ASSERT_TRUE(WaitCollected(game, jobs));
        EXPECT_TRUE(jobs.messageIsError);
        EXPECT_EQ(jobs.message, "That disc image lies inside the game's own folder, which the install replaces. Move "
                                "it somewhere else and choose it again; nothing was changed.");
        EXPECT_TRUE(fs::exists(folder + "/disc.iso")) << folder;
        EXPECT_EQ(testkit::ReadFile(mirvel::GameContentDir(game) + "/old.txt"), "old files");
        std::error_code ec;
        // Removing ".part" lets the next round start without it.
        fs::remove_all(mirvel::GameContentDir(game) + ".part", ec);
    }
}

// While another task runs, StartDiscInstall changes nothing: kind stays None, and the message,
// error flag and status are kept.
TEST(GameJobs, StartWhileRunningChangesNothing) {
    testkit::FakeGame fake("busy", kTambrel);
    mirvel::GameJobs jobs;
    // The worker spins until this flag is set, which keeps the task running throughout the checks.
    std::atomic<bool> release{false};
    jobs.task.Start("Other job", [&](qel::Task&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    });
    jobs.message = "kept";
    jobs.messageIsError = true;
    mirvel::StartDiscInstall(fake.info(), "/nonexistent.iso", jobs);
    EXPECT_EQ(jobs.kind, mirvel::GameJobKind::None);
    EXPECT_EQ(jobs.message, "kept");
    EXPECT_TRUE(jobs.messageIsError);
    EXPECT_EQ(jobs.task.Status(), "Other job");
    mirvel::RequestGameUpdateCheck(fake.info(), jobs, false); // no note while a job runs
    EXPECT_EQ(jobs.message, "kept");
    // Lets the worker's loop end and its task finish.
    release = true;
}

TEST(GameJobs, PollTurnsFinalStatesIntoMessages) {
    testkit::FakeGame fake("poll", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    const struct {
        mirvel::GameJobKind kind;
        std::string result;
        bool cancelInside;
        std::string message;
        bool error;
    } cases[] = {
        {mirvel::GameJobKind::DiscInstall, "Disk on fire.", false, "Disk on fire.", true},
        {mirvel::GameJobKind::DiscInstall, "Cancelled.", true, "Cancelled.", false},
        // The work was done before the cancel arrived: it counts as done.
        {mirvel::GameJobKind::DiscInstall, "", true,
         std::string("Installed. Your copy of ") + game.title + " is ready to play.", false},
        {mirvel::GameJobKind::Download, "", false, "No release is out yet.", false},
        {mirvel::GameJobKind::None, "", false, "before", false},
    };
    // The cases trace as follows. A non-empty result is an error unless the task was cancelled and
    // returned "Cancelled.". An empty result counts as success even with cancel set. A Download
    // with an empty result means no release exists. With kind None the result is still collected,
    // but the message stays "before".
    for (const auto& c : cases) {
        mirvel::GameJobs jobs;
        // A fresh record's task is Idle, so there is nothing to collect.
        EXPECT_FALSE(mirvel::PollGameJobs(game, jobs)); // Idle
        jobs.kind = c.kind;
        jobs.message = "before";
        std::string result = c.result;
        bool cancelInside = c.cancelInside;
        // The lambda captures copies of the case's values, and the worker uses them to set cancel
        // itself before returning.
        jobs.task.Start("x", [result, cancelInside](qel::Task& task) {
            if (cancelInside) task.cancel.store(true);
            return result;
        });
        ASSERT_TRUE(WaitCollected(game, jobs));
        EXPECT_EQ(jobs.message, c.message) << c.result;
        EXPECT_EQ(jobs.messageIsError, c.error) << c.result;
        EXPECT_EQ(jobs.kind, mirvel::GameJobKind::None);
        EXPECT_FALSE(mirvel::PollGameJobs(game, jobs)); // taken once
    }
    // A task never fails with an empty text by itself; set the final state by
    // hand once the worker has ended.
    mirvel::GameJobs jobs;
    jobs.task.Start("x", [](qel::Task&) { return std::string(); });
    while (jobs.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    jobs.task.state.store(qel::Task::Failed);
    // A Failed state with an empty result text gives the general "Something went wrong." message
    // as an error.
    ASSERT_TRUE(mirvel::PollGameJobs(game, jobs));
    EXPECT_EQ(jobs.message, "Something went wrong.");
    EXPECT_TRUE(jobs.messageIsError);
}

TEST(GameJobs, DiscDescriptionNamesCatalogueGamesOrTheTitleId) {
    // Catalogue IDs give "the Xbox 360 disc of <name>". Any other ID is printed as eight
    // upper-case hex digits padded with zeros, so 0x0000ABCD becomes 0000ABCD.
    EXPECT_EQ(mirvel::DiscDescription(0x5A5A0101u), "the Xbox 360 disc of Tambrel");
    EXPECT_EQ(mirvel::DiscDescription(0x5A5A0102u), "the Xbox 360 disc of Ostravo'");
    EXPECT_EQ(mirvel::DiscDescription(0x5A5A0103u), "the Xbox 360 disc of Vindral");
    EXPECT_EQ(mirvel::DiscDescription(0x0000ABCDu), "an Xbox 360 disc of another game (title ID 0000ABCD)");
    EXPECT_EQ(mirvel::DiscDescription(0xFFFFFFFFu), "an Xbox 360 disc of another game (title ID FFFFFFFF)");
}

TEST(GameJobs, UpdateRequestLeavesTheLinuxNote) {
    testkit::FakeGame fake("note", kTambrel);
    mirvel::GameJobs jobs;
    jobs.messageIsError = true;
    // With true, no note is written. The call with false below writes the Linux note, clears
    // messageIsError and starts no job.
    mirvel::RequestGameUpdateCheck(fake.info(), jobs, true);
    EXPECT_TRUE(jobs.message.empty());
    mirvel::RequestGameUpdateCheck(fake.info(), jobs, false);
    EXPECT_EQ(jobs.message, "On Linux the games update together with the launcher.");
    EXPECT_FALSE(jobs.messageIsError);
    EXPECT_EQ(jobs.kind, mirvel::GameJobKind::None);
}

TEST(GameJobs, GameUpdaterConfigDescribesTheGamesReleases) {
    testkit::FakeGame fake("cfg", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    std::string saved = mirvel::releaseServer;
    mirvel::releaseServer = "";
    // config is taken while releaseServer is empty, which falls back to the GitHub API. Any
    // non-empty server is used as given. The remaining fields are checked on this same record
    // after the saved server is put back.
    qel::UpdaterConfig config = mirvel::GameUpdaterConfig(game);
    EXPECT_EQ(config.apiBase, "https://api.github.com");
    mirvel::releaseServer = "http://127.0.0.1:9";
    EXPECT_EQ(mirvel::GameUpdaterConfig(game).apiBase, "http://127.0.0.1:9");
    mirvel::releaseServer = saved;
    EXPECT_EQ(config.repo, game.repo);
    EXPECT_EQ(config.assetGlob, std::string(game.shortId) + "-*-windows-x64.zip");
    EXPECT_EQ(config.tagPrefix, "packages-v");
    EXPECT_EQ(config.currentVersion, "1.0.8");
    EXPECT_EQ(config.installDir, mirvel::GameDir(game));
    EXPECT_EQ(config.programName, game.exe);
    EXPECT_EQ(config.keep, (std::vector<std::string>{"game", fake.slug() + ".toml", "logs", "fpe.log"}));
    EXPECT_EQ(config.workDir, mirvel::DataDir() + "/cache/downloads/" + fake.slug());
    EXPECT_EQ(config.stateFile, mirvel::GameDir(game) + "/update-state.txt");
}

// The per-game check asks the game's own releases and leaves the offered
// version in the record; the message stays as it was.
TEST(GameJobs, UpdateCheckSetsTheAvailableVersion) {
    testkit::FakeGame fake("check", kTambrel);
    const mirvel::GameInfo& game = fake.info();
    // Builds a one-release list in the GitHub releases format. Its tag is "packages-v" plus the
    // version, and its asset name fits the config's assetGlob.
    auto answer = [&](const char* version) {
        return std::string("[{\"tag_name\": \"packages-v") + version +
               "\", \"html_url\": \"x\", \"assets\": [{\"name\": \"" + game.shortId + "-" + version +
               "-windows-x64.zip\", \"size\": 10, \"browser_download_url\": \"http://127.0.0.1:9/a.zip\"}]}]";
    };
    const struct {
        const char* version;
        int status;
        const char* available;
        bool failed;
    } cases[] = {{"1.0.9", 200, "1.0.9", false}, {"1.0.8", 200, "", false}, {"1.0.9", 500, "", true}};
    std::string saved = mirvel::releaseServer;
    for (const auto& c : cases) {
        testkit::HttpServer server;
        server.Route(std::string("/repos/") + game.repo + "/releases?per_page=20",
                     testkit::HttpServer::Json(answer(c.version), c.status));
        // Url("") gives the base of this case's own server, so each check talks to a fresh server.
        mirvel::releaseServer = server.Url("");
        mirvel::GameJobs jobs;
        jobs.availableVersion = "stale";
        jobs.message = "An earlier sentence.";
        mirvel::StartUpdateCheck(game, jobs);
        EXPECT_EQ(jobs.kind, mirvel::GameJobKind::UpdateCheck);
        // Status shows the checking text while the task runs.
        EXPECT_EQ(jobs.task.Status(), "Checking for updates");
        ASSERT_TRUE(WaitCollected(game, jobs));
        EXPECT_EQ(jobs.kind, mirvel::GameJobKind::None);
        EXPECT_EQ(jobs.messageIsError, c.failed) << c.version << " " << c.status;
        if (c.failed) {
            EXPECT_EQ(jobs.message, "Could not check for updates. Check your internet connection and try again.");
            EXPECT_EQ(jobs.availableVersion, "stale");
        } else {
            EXPECT_EQ(jobs.availableVersion, c.available) << c.version;
            EXPECT_EQ(jobs.message, "An earlier sentence.");
        }
        // Each check makes exactly one request.
        ASSERT_EQ(server.Requests().size(), 1u);
    }
    mirvel::releaseServer = saved;
}

} // namespace
