// Installs through the real launcher's "--test-install": the good road, the
// refused images, a full disk and a run killed in the middle.
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;

namespace {

// Title id written into the images of the expected game. The refused-image test builds an image
// with a different id, 0x5A5A0102u, to get the "not Tambrel" message.
const uint32_t kTambrel = 0x5A5A0101u;

// The disc holds a small text file, an empty folder, a top-level readme and big.bin of 3 << 20 =
// 3,145,728 bytes. The tests that follow depend on big.bin's size: the full-disk limit is 2 MiB,
// and the cut image loses its last 2 MiB.
testkit::DiscContents GameDisc(uint32_t titleId) {
    testkit::DiscContents contents;
    contents.titleId = titleId;
    contents.base = 0xFD90000;
    contents.root = {testkit::Folder("media", {testkit::File("a.txt", "hello"),
                                               testkit::PatternFile("big.bin", 3 << 20, 7), testkit::Folder("empty")}),
                     testkit::File("readme.txt", "disc")};
    return contents;
}

// A launcher copy with a stand-in Tambrel program beside it, so a finished
// install reads as "state 2".
std::string GameFolder(LauncherRun& run) { return run.DataDir() + "/games/tambrel/game"; }

// Switches the run to a launcher copy and writes a script named tambrel beside it that exits 0.
void PrepareLauncher(LauncherRun& run) {
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "exit 0");
}

// Places two known files in the game folder, so each test can check whether they survived or were
// replaced.
void PutOldGame(LauncherRun& run) {
    testkit::WriteFile(GameFolder(run) + "/default.xex", "old");
    testkit::WriteFile(GameFolder(run) + "/old.txt", "old files");
}

TEST(DiscInstall, TestInstallCopiesTheDiscIntoTheGameFolder) {
    LauncherRun run;
    PrepareLauncher(run);
    testkit::DiscContents contents = GameDisc(kTambrel);
    std::string image = run.dir / "image.iso";
    ASSERT_EQ(testkit::WriteDiscImage(image, contents), "");
    PutOldGame(run);

    testkit::RunResult r = run.Run({"--test-install", "0", image});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The report holds three lines: the message shown, a state line and a version line.
    EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"),
              "Installed. Your copy of Tambrel is ready to play.\nstate 2\nversion 1.0.8\n");
    EXPECT_EQ(testkit::CheckExtractedTree(GameFolder(run), contents), "");
    EXPECT_FALSE(fs::exists(GameFolder(run) + ".part"));
    EXPECT_TRUE(fs::exists(image));
}

TEST(DiscInstall, RefusedImagesLeaveTheOldGameAndNoPart) {
    LauncherRun run;
    PrepareLauncher(run);
    // Three refused images: another title's disc, 200,000 'n' bytes that are no disc image, and a
    // valid image cut short.
    std::string other = run.dir / "ostravo.iso", text = run.dir / "notes.iso", cut = run.dir / "cut.iso";
    ASSERT_EQ(testkit::WriteDiscImage(other, GameDisc(0x5A5A0102u)), "");
    testkit::WriteFile(text, std::string(200000, 'n'));
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(cut, GameDisc(kTambrel), &layout), "");
    // Trims 2 << 20 = 2,097,152 bytes from the written size, so reading ends early. The expected
    // message names big.bin as the file being read when this happens.
    fs::resize_file(cut, layout.fileSize - (2 << 20));

    const struct {
        std::string image;
        std::string message;
    } cases[] = {
        {other, "That file is the Xbox 360 disc of Ostravo', not Tambrel. Choose the Tambrel disc image."},
        {text, "That file is not an Xbox 360 disc image. Choose the .iso file you made from your Tambrel disc."},
        {cut, "The disc image ended early while reading big.bin."},
    };
    for (const auto& c : cases) {
        // The old files are rewritten before each case, so each refusal is checked on its own.
        PutOldGame(run);
        testkit::RunResult r = run.Run({"--test-install", "0", c.image});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"), c.message + "\nstate 2\nversion 1.0.8\n");
        EXPECT_EQ(ReadFile(GameFolder(run) + "/default.xex"), "old") << c.image;
        EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files") << c.image;
        EXPECT_FALSE(fs::exists(GameFolder(run) + ".part")) << c.image;
    }
}

TEST(DiscInstall, FullDiskFailsWithTheWriteErrorAndKeepsTheOldGame) {
    LauncherRun run;
    PrepareLauncher(run);
    std::string image = run.dir / "image.iso";
    ASSERT_EQ(testkit::WriteDiscImage(image, GameDisc(kTambrel)), "");
    PutOldGame(run);
    ASSERT_FALSE(testkit::XvfbDisplay().empty()); // started before the limit, so it is not bound by it

    // Files of the launcher may not grow past 2 MiB; the disc holds a 3 MiB file.
    // SIGXFSZ keeps its default here: the launcher itself must ignore it.
    struct rlimit old = {};
    // The order matters. The current limit is saved, then the soft limit is lowered to 2 MiB with
    // the hard limit kept so it can be restored, and SIGXFSZ is reset to its default. The launcher
    // is then started so it inherits both. Both are restored at once so the test process is not
    // bound by them. Exit code 0 afterwards shows the launcher survived writing past the limit.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = {2 << 20, old.rlim_max};
    auto oldSignal = std::signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    pid_t pid = run.Start({"--test-install", "0", image});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_GT(pid, 0);
    testkit::RunResult r = run.Wait(pid);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"),
              "Cannot write big.bin. Is the disk full or the folder read-only?\nstate 2\nversion 1.0.8\n");
    EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files");
    EXPECT_FALSE(fs::exists(GameFolder(run) + ".part"));
}

// A 3 GiB disc of zeros that costs nothing on disk.
void WriteHugeImage(const std::string& path) { ASSERT_EQ(testkit::WriteHugeDisc(path, kTambrel, 0xC0000000u), ""); }

TEST(DiscInstall, KilledInstallIsRepeatedCleanly) {
    LauncherRun run;
    PrepareLauncher(run);
    std::string huge = run.dir / "huge.iso";
    WriteHugeImage(huge);
    PutOldGame(run);

    pid_t pid = run.Start({"--test-install", "0", huge});
    ASSERT_GT(pid, 0);
    // The copy runs into the game folder's ".part" sibling, so this file grows while the install
    // is under way.
    std::string partial = GameFolder(run) + ".part/huge.bin";
    std::error_code ec;
    // Polled often: the kill must come while the copy is under way.
    testkit::WaitFor([&] { return fs::file_size(partial, ec) > (32u << 20) && !ec; }, testkit::kEventWaitSeconds, 5);
    // Passing true ends the run instead of waiting for it to finish, and the result reports exit
    // code -1.
    testkit::RunResult killed = run.Wait(pid, true);
    EXPECT_EQ(killed.exitCode, -1);
    ASSERT_TRUE(fs::exists(partial)) << "the install was not under way when killed";
    EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files");

    testkit::DiscContents contents = GameDisc(kTambrel);
    std::string image = run.dir / "image.iso";
    ASSERT_EQ(testkit::WriteDiscImage(image, contents), "");
    // The second install starts with the killed run's ".part" folder still present, and must
    // replace it and finish normally.
    testkit::RunResult r = run.Run({"--test-install", "0", image});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"),
              "Installed. Your copy of Tambrel is ready to play.\nstate 2\nversion 1.0.8\n");
    EXPECT_EQ(testkit::CheckExtractedTree(GameFolder(run), contents), ""); // nothing extra from the killed run
    EXPECT_FALSE(fs::exists(GameFolder(run) + ".part"));
}

} // namespace
