// Crafted disc images and odd files given to the real launcher: it never fills
// the disk, hangs or runs out of memory. Every run has a generous time-out
// that catches "for ever", a peak-memory bound and, for installs, a bound on
// what it writes; none of them depends on the machine's speed.
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/named_pipe.h"
#include "tests/harness/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::LauncherRun;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

const uint32_t kTambrel = 0x5A5A0101u;
const long kMemoryBoundKiB = 256 * 1024;
const std::string kStateLines = "\nstate 2\nversion 1.0.8\n";

std::string GameFolder(LauncherRun& run) { return run.DataDir() + "/games/tambrel/game"; }

// A launcher copy with a stand-in Tambrel program beside it, and an installed
// old game that a refused install must leave alone.
void PrepareLauncher(LauncherRun& run) {
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "exit 0");
}

void PutOldGame(LauncherRun& run) {
    testkit::WriteFile(GameFolder(run) + "/default.xex", "old");
    testkit::WriteFile(GameFolder(run) + "/old.txt", "old files");
}

// Bytes of all regular files below a folder (links not followed).
uint64_t BytesBelow(const std::string& folder) {
    uint64_t sum = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) sum += it->file_size(ec);
    }
    return sum;
}

void ExpectBounded(const testkit::RunResult& r, const std::string& what) {
    EXPECT_FALSE(r.timedOut) << what << " did not end";
    EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.output;
    EXPECT_LT(r.peakKiB, kMemoryBoundKiB) << what;
}

TEST(CraftedInput, DiscImagesListingHugeTreesInstallOnceOrAreRefused) {
    using testkit::CraftedDisc;
    const std::string damaged = "That disc image is damaged: its folders list more data than the image holds.";
    const std::string installed = "Installed. Your copy of Tambrel is ready to play.";
    std::string chain;
    for (int i = 0; i < 32; i++) chain += "a/";
    const struct {
        const char* what;
        CraftedDisc kind;
        std::string result;
        std::string kept; // a file the install must have made
    } cases[] = {
        {"three levels of 64 folders sharing each next table", CraftedDisc::SharedTables, installed,
         "d00/d00/d00/data.bin"},
        {"a chain of tables with two folders to each next one", CraftedDisc::TableChain, installed, chain + "end.txt"},
        {"16,000 folders naming a table past the image's end", CraftedDisc::TablesPastTheEnd, installed, "keep.bin"},
        {"16,000 files of 4 GiB over the same sectors", CraftedDisc::OverlappingFiles, damaged, ""},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        LauncherRun run;
        run.timeoutSeconds = deadline.Left();
        PrepareLauncher(run);
        PutOldGame(run);
        std::string image = run.dir / "crafted.iso";
        ASSERT_EQ(testkit::WriteCraftedDisc(image, c.kind, kTambrel), "");
        testkit::RunResult r = run.Run({"--test-install", "0", image});
        ExpectBounded(r, c.what);
        std::printf("[ figures  ] %s: %.2f s of CPU, %ld KiB peak\n", c.what, r.cpuSeconds, r.peakKiB);
        EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"), c.result + kStateLines) << c.what;
        EXPECT_FALSE(fs::exists(GameFolder(run) + ".part")) << c.what;
        EXPECT_LT(BytesBelow(run.DataDir()), fs::file_size(image)) << c.what;
        if (c.kept.empty()) {
            EXPECT_EQ(ReadFile(GameFolder(run) + "/default.xex"), "old") << c.what;
            EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files") << c.what;
        } else {
            EXPECT_TRUE(testkit::Exists(GameFolder(run) + "/" + c.kept)) << c.what;
            EXPECT_FALSE(testkit::Exists(GameFolder(run) + "/old.txt")) << c.what;
        }
    }
}

TEST(CraftedInput, PipeOrDeviceAsTheDiscImageIsNoImage) {
    LauncherRun run;
    PrepareLauncher(run);
    testkit::EventDeadline deadline;
    // Released only after the launcher's time-out.
    testkit::NamedPipe pipe(run.dir / "pipe.iso", testkit::kGracePastARunSeconds);
    ASSERT_TRUE(pipe.ok());
    fs::create_symlink("/dev/zero", run.dir / "zero.iso");
    // A link to a genuine image is followed.
    testkit::DiscContents disc;
    disc.titleId = kTambrel;
    disc.root = {testkit::File("readme.txt", "disc")};
    ASSERT_EQ(testkit::WriteDiscImage(run.dir / "good.iso", disc), "");
    fs::create_symlink(run.dir / "good.iso", run.dir / "link.iso");
    const std::string notAnImage =
        "That file is not an Xbox 360 disc image. Choose the .iso file you made from your Tambrel disc.";
    const struct {
        std::string image;
        std::string result;
    } cases[] = {{pipe.path(), notAnImage},
                 {run.dir / "zero.iso", notAnImage},
                 {run.dir / "link.iso", "Installed. Your copy of Tambrel is ready to play."}};
    for (const auto& c : cases) {
        PutOldGame(run);
        run.timeoutSeconds = deadline.Left();
        testkit::RunResult r = run.Run({"--test-install", "0", c.image});
        ExpectBounded(r, c.image);
        EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"), c.result + kStateLines) << c.image;
        EXPECT_FALSE(fs::exists(GameFolder(run) + ".part")) << c.image;
        if (c.result == notAnImage) {
            EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files") << c.image;
        }
    }
    EXPECT_EQ(ReadFile(GameFolder(run) + "/readme.txt"), "disc");
}

// Under a file-size limit the launcher is not killed by SIGXFSZ: the write
// fails, the install says so and removes its ".part" folder.
TEST(CraftedInput, FileSizeLimitFailsTheInstallCleanly) {
    LauncherRun run;
    PrepareLauncher(run);
    PutOldGame(run);
    testkit::DiscContents disc;
    disc.titleId = kTambrel;
    disc.root = {testkit::Folder("media", {testkit::PatternFile("big.bin", 3 << 20, 7)})};
    std::string image = run.dir / "image.iso";
    ASSERT_EQ(testkit::WriteDiscImage(image, disc), "");
    // prlimit runs the launcher with its files limited to 2 MiB; nothing here
    // ignores SIGXFSZ for it.
    std::signal(SIGXFSZ, SIG_DFL);
    std::string wrapper = run.dir / "limited.sh";
    LauncherRun::WriteScript(wrapper, "exec prlimit --fsize=2097152 -- '" + run.launcher + "' \"$@\"");
    run.launcher = wrapper;
    testkit::RunResult r = run.Run({"--test-install", "0", image});
    ExpectBounded(r, "a 2 MiB file-size limit");
    EXPECT_EQ(ReadFile(run.DataDir() + "/install-test.txt"),
              "Cannot write big.bin. Is the disk full or the folder read-only?" + kStateLines);
    EXPECT_EQ(ReadFile(GameFolder(run) + "/old.txt"), "old files");
    EXPECT_FALSE(fs::exists(GameFolder(run) + ".part"));
}

// "mirvel.txt" or a game's settings file that is a pipe or a link to a device
// reads as no file: the launcher starts with its defaults, still ends on
// SIGTERM, and a save puts a regular file in its place (shown here for the
// game's file; the launcher's own is saved the same way).
TEST(CraftedInput, SettingsFilesThatArePipesOrDevicesReadAsNoFile) {
    for (const char* kind : {"pipe", "device"}) {
        LauncherRun run;
        // Every run of a kind ends within one limit, and the pipes outlast it.
        testkit::EventDeadline deadline;
        std::string launcherFile = run.DataDir() + "/mirvel.txt";
        std::string gameFile = run.dataHome + "/tambrel/tambrel.toml";
        fs::create_directories(run.DataDir());
        fs::create_directories(run.dataHome + "/tambrel");
        std::unique_ptr<testkit::NamedPipe> pipes[2];
        if (std::string(kind) == "pipe") {
            pipes[0] = std::make_unique<testkit::NamedPipe>(launcherFile, testkit::kGracePastARunSeconds);
            pipes[1] = std::make_unique<testkit::NamedPipe>(gameFile, testkit::kGracePastARunSeconds);
            ASSERT_TRUE(pipes[0]->ok() && pipes[1]->ok());
        } else {
            fs::create_symlink("/dev/zero", launcherFile);
            fs::create_symlink("/dev/zero", gameFile);
        }
        std::string shot = run.dir / "shot.bmp";
        run.timeoutSeconds = deadline.Left();
        testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--frames", "5"});
        ExpectBounded(r, std::string(kind) + " with --screenshot");
        EXPECT_TRUE(testkit::ReadBmp(shot).ok) << kind;

        // A normal start, ended by SIGTERM once it runs.
        pid_t pid = run.Start({"--offline"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        kill(pid, SIGTERM);
        run.timeoutSeconds = deadline.Left();
        ExpectBounded(run.Wait(pid), std::string(kind) + " and SIGTERM");

        // Changing a game setting saves a regular file over the pipe or link.
        run.timeoutSeconds = deadline.Left();
        r = run.Run({"--screenshot", shot, "--offline", "--view", "game:0:Display", "--press", "a", "--frames", "40"});
        ExpectBounded(r, std::string(kind) + " and a save");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gameFile))) << kind;
        EXPECT_NE(ReadFile(gameFile).find(" = "), std::string::npos) << kind;
    }
}

// Icons have a memory budget: an icon file of more than 4 MiB is not read and
// a picture declaring more than 1024 x 1024 pixels is not decoded.
TEST(CraftedInput, HugeAchievementIconsShowNoIcon) {
    LauncherRun run;
    std::string app = run.UseLauncherCopy();
    LauncherRun::WriteScript(app + "/tambrel", "exit 0\n");
    std::string game = GameFolder(run);
    WriteFile(game + "/default.xex", "XEX2");
    std::vector<uint8_t> rgba;
    for (int p = 0; p < 32 * 32; p++) rgba.insert(rgba.end(), {105, 170, 160, 255});
    WriteFile(game + "/achievements/icons/good.png", testkit::EncodePng(32, 32, 4, rgba));
    // About 260 KiB that declare 8192 x 8192 pixels (256 MiB of RGBA each).
    WriteFile(game + "/achievements/icons/huge.png",
              testkit::EncodePng(8192, 8192, 1, std::vector<uint8_t>(8192u * 8192u, 200)));
    WriteFile(game + "/achievements/icons/giant.png", testkit::EncodePng(32, 32, 4, rgba));
    fs::resize_file(game + "/achievements/icons/giant.png", 3ull << 30); // sparse: costs nothing on disk
    std::string defs = "[[achievements]]\nid = 1\nlabel = \"Good\"\nicon_path = \"icons/good.png\"\n";
    for (int i = 2; i <= 8; i++)
        defs += "[[achievements]]\nid = " + std::to_string(i) + "\nlabel = \"Huge\"\nicon_path = \"icons/huge.png\"\n";
    defs += "[[achievements]]\nid = 9\nlabel = \"Giant\"\nicon_path = \"icons/giant.png\"\n";
    WriteFile(game + "/achievements/achievements.toml", defs);
    WriteFile(run.dataHome + "/tambrel/achievements/5A5A0101.toml", "[unlocked.1]\n[unlocked.2]\n");

    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r = run.Run({"--screenshot", shot, "--offline", "--view", "hub:0", "--frames", "30"});
    ExpectBounded(r, "huge icons");
    std::printf("[ figures  ] huge icons: %.2f s of CPU, %ld KiB peak\n", r.cpuSeconds, r.peakKiB);
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    std::error_code ec;
    fs::copy_file(shot, testkit::ReviewPath("crafted-huge-icons.bmp"), fs::copy_options::overwrite_existing, ec);
    // The first icon is drawn as in the game page's own test; the second
    // (unlocked, huge) is no picture, so it is not the good icon's colour.
    const float scale = 1.125f, iconY = 764.0f - 268.0f + 84.0f + 22.0f;
    const uint8_t* first = bmp.At((int)((48 + 18 + 22) * scale), (int)(iconY * scale));
    EXPECT_NEAR(first[0], 105, 12);
    EXPECT_NEAR(first[1], 170, 12);
    const uint8_t* second = bmp.At((int)((48 + 18 + 52 + 22) * scale), (int)(iconY * scale));
    EXPECT_FALSE(std::abs(second[0] - 200) < 12 && std::abs(second[1] - 200) < 12);
    fs::remove(game + "/achievements/icons/giant.png");
}

} // namespace
