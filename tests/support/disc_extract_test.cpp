/*
 * Checks the disc extraction routine end to end. Each test builds an image with the harness
 * writers: a described tree, raw sectors and tables, or a crafted shape. It then runs the
 * extraction with a qel::Task and checks three things: the returned text, the files left on disk,
 * and the task's total and done byte counters. A success returns an empty string and a failure
 * returns one fixed message, so tests compare whole strings. The helpers add a watchdog that sets
 * task.cancel after a deadline, and a forked child under a file size limit that reports through a
 * pipe.
 */
#include "support/disc_extract.h"

#include "tests/harness/disc_image_writer.h"
#include "tests/harness/named_pipe.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

using testkit::DiscContents;
using testkit::File;
using testkit::Folder;
using testkit::PatternFile;
using testkit::RawEntry;
using testkit::RawImage;

namespace {

// Expected text for anything not read as an image: a plain file, a missing path, a folder, a pipe
// or a device.
const std::string kNotAnImage = "That file is not an Xbox 360 disc image.";

// The name passed in is the bare entry name, not its path, as in CannotWrite("blocked.bin") below.
std::string CannotWrite(const std::string& name) {
    return "Cannot write " + name + ". Is the disk full or the folder read-only?";
}

// Several folders, an empty one, a 0-byte file and files on both sides of
// the 1 MiB chunk border.
DiscContents RealisticDisc(uint64_t base) {
    DiscContents disc;
    disc.base = base;
    disc.titleId = 0x5A5A0101;
    // The three sizes around 1<<20 are one byte over, exactly on and one byte under a chunk. 5<<19
    // is 2621440 bytes, two whole chunks and a half.
    disc.root = {
        Folder("media", {PatternFile("intro.bik", (1 << 20) + 1, 1), PatternFile("exact.bin", 1 << 20, 2),
                         PatternFile("short.bin", (1 << 20) - 1, 3), PatternFile("two_and_a_half.bin", 5 << 19, 4),
                         Folder("Sub Folder", {File("nested.txt", "deep"), Folder("deeper", {File("a", "b")})})}),
        Folder("empty"),
        File("zero.dat", ""),
        File("README.TXT", "hello disc\n"),
        Folder("names", {File(std::string("\xC9t\xE9.bin", 7), "latin-1 bytes"), File("with space", "s"),
                         File("UPPER", "U"), File("lower", "l")}),
    };
    return disc;
}

// Generated files count their declared size, literal files the length of their data, and folders
// recurse. Every entry is counted, including ones the extractor skips, which matches how total is
// checked in the name test below.
uint64_t TreeBytes(const std::vector<testkit::DiscNode>& nodes) {
    uint64_t sum = 0;
    for (const testkit::DiscNode& n : nodes)
        sum += n.isFolder ? TreeBytes(n.children) : (n.generated ? n.size : n.data.size());
    return sum;
}

// Extracts with a watchdog: a crafted image that sends the walk round and
// round ends as "Cancelled." after the seconds instead of hanging the test.
std::string ExtractWithin(qel::Task& task, const std::string& image, const std::string& out,
                          double seconds = testkit::kEventWaitSeconds) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // The watchdog blocks until the extraction reports it is done or the time runs out, whichever
    // comes first.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // With a predicate, wait_for returns false only when the time ran out and done is still
        // false, so a finished extraction is never cancelled late.
        if (!finished.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) task.cancel = true;
    });
    std::string result = qel::ExtractXbox360Disc(task, image, out);
    {
        // Setting done under the mutex keeps the watchdog from checking the predicate and then
        // sleeping through this notification.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    // Joined before returning, because the lambda holds task, mutex and done by reference.
    watchdog.join();
    return result;
}

// Runs the extraction in a child process whose file size limit is limitBytes
// and returns its result text, a blank and the bytes it counted as done.
std::string ExtractWithFileSizeLimit(const std::string& image, const std::string& out, rlim_t limitBytes) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // The limit and the ignored signal must apply only to the extraction, so both are set in a
    // child process.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN); // writes fail with EFBIG instead of killing the child
        rlimit limit{limitBytes, limitBytes};
        // RLIMIT_FSIZE caps the size of any file the child writes. A write that would pass the
        // limit fails instead of growing the file.
        setrlimit(RLIMIT_FSIZE, &limit);
        qel::Task task;
        std::string result = qel::ExtractXbox360Disc(task, image, out);
        // The done count rides after a blank in the same text, so the parent checks the message
        // and the counter with one comparison.
        result += " " + std::to_string(task.done.load());
        ssize_t ignored = write(fds[1], result.data(), result.size());
        (void)ignored;
        // _exit leaves at once, without running exit handlers or test framework state the child
        // inherited from the parent.
        _exit(0);
    }
    // The parent must close its own write end, or read never sees end of file after the child
    // exits.
    close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal yields this text, which no expected value matches.
    if (!WIFEXITED(status)) return "the child did not exit";
    return text;
}

} // namespace

TEST(DiscExtract, CopiesTheWholeTreeAtEveryBase) {
    for (uint64_t base : testkit::kDiscBases) {
        testkit::TempDir dir;
        DiscContents disc = RealisticDisc(base);
        testkit::DiscLayout layout;
        ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc, &layout), "");
        qel::Task task;
        // done starts at 123. The check below expects exactly dataBytes, so the extractor must
        // reset done rather than add to it.
        task.done = 123;
        EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "out"), "") << base;
        EXPECT_EQ(testkit::CheckExtractedTree(dir / "out", disc), "") << base;
        // layout.dataBytes, reported by the image writer, is what both counters must reach for a
        // full copy.
        EXPECT_EQ(task.total.load(), (int64_t)layout.dataBytes);
        EXPECT_EQ(task.done.load(), (int64_t)layout.dataBytes);
        EXPECT_TRUE(fs::is_directory(dir / "out/empty"));
        EXPECT_EQ(fs::file_size(dir / "out/zero.dat"), 0u);
    }
}

// From a memory file system onto the disk: no copy inside the kernel between
// them, so every chunk goes through the buffer.
TEST(DiscExtract, CopiesAcrossFileSystems) {
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
    testkit::TempDir dir;
    // The process id in the name keeps parallel test runs from sharing one image.
    std::string image = "/dev/shm/mirvel-disc-test-" + std::to_string(getpid()) + ".iso";
    DiscContents disc = RealisticDisc(0xFD90000);
    ASSERT_EQ(testkit::WriteDiscImage(image, disc), "");
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, image, dir / "out"), "");
    // The image lives outside TempDir, so it is removed here by hand.
    fs::remove(image, ec);
    EXPECT_EQ(testkit::CheckExtractedTree(dir / "out", disc), "");
}

TEST(DiscExtract, RunsAsATaskJob) {
    testkit::TempDir dir;
    DiscContents disc = RealisticDisc(0);
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
    qel::Task task;
    std::string image = dir / "disc.iso", out = dir / "game.part";
    // The job captures image and out by reference. They stay alive because the test polls state
    // until the job stops running.
    ASSERT_TRUE(task.Start("Installing", [&](qel::Task& t) { return qel::ExtractXbox360Disc(t, image, out); }));
    while (task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string result = "unset";
    // TakeResult returns the final state and stores the job's string. The "unset" start shows that
    // it wrote one.
    EXPECT_EQ(task.TakeResult(&result), qel::Task::Done);
    EXPECT_EQ(result, "");
    // A progress of exactly 1 shows that done reached total.
    EXPECT_FLOAT_EQ(task.Progress(), 1.0f);
    EXPECT_EQ(testkit::CheckExtractedTree(out, disc), "");
}

TEST(DiscExtract, NotAnImageCreatesNothing) {
    testkit::TempDir dir;
    // 128 KiB of 'x' is long enough to hold a header but carries no valid one.
    testkit::WriteFile(dir / "notes.iso", std::string(0x20000, 'x'));
    // A file that is no image, a path that does not exist, and a folder.
    const std::string images[] = {dir / "notes.iso", dir / "missing.iso", dir.path()};
    for (const std::string& image : images) {
        qel::Task task;
        // Both counters are preset. They must come back unchanged, so a rejected image leaves the
        // task as it was.
        task.done = 7;
        task.total = 9;
        EXPECT_EQ(qel::ExtractXbox360Disc(task, image, dir / "out"), kNotAnImage) << image;
        EXPECT_FALSE(testkit::Exists(dir / "out"));
        EXPECT_EQ(task.done.load(), 7);
        EXPECT_EQ(task.total.load(), 9);
    }
}

TEST(DiscExtract, SkipsUnsafeNamesAndCountsThem) {
    testkit::TempDir dir;
    DiscContents disc;
    // Names with "." or "..", a slash, colon, backslash, control byte or tab, and an empty name
    // are all skipped. "del\x7F" is kept, as is the folder "sub" with "fine" but not its file
    // named "..".
    disc.root = {
        Folder("..", {File("escape.txt", "out")}),
        Folder(".", {File("dot.txt", "dot")}),
        File("a/b", "slash"),
        File("c:d", "colon"),
        File("e\\f", "backslash"),
        File(std::string("g\x01h", 3), "control"),
        File(std::string("tab\t", 4), "tab"),
        File("", "empty name"),
        File("ok.txt", "kept"),
        File("del\x7F", "DEL is allowed"),
        Folder("sub", {File("..", "dots file"), File("fine", "fine")}),
    };
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
    qel::Task task;
    // The destination sits one level down, so anything written through ".." would show up inside
    // deep.
    fs::create_directories(dir / "deep/out");
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "deep/out"), "");
    EXPECT_EQ(testkit::CheckExtractedTree(dir / "deep/out", disc), "");
    EXPECT_EQ(testkit::ReadFile(dir / "deep/out/ok.txt"), "kept");
    EXPECT_FALSE(testkit::Exists(dir / "deep/escape.txt"));
    EXPECT_FALSE(testkit::Exists(dir / "deep/out/a"));
    // Nothing beside the destination folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "deep"), fs::directory_iterator()), 1);
    // total includes the skipped files as well, so the size pass counts before it filters names.
    EXPECT_EQ(task.total.load(), (int64_t)TreeBytes(disc.root));
    // Only the kept files are copied: "kept" (4) plus "DEL is allowed" (14) plus "fine" (4) gives
    // 22.
    EXPECT_EQ(task.done.load(), (int64_t)(4 + 14 + 4));
}

TEST(DiscExtract, StopsThirtyTwoFoldersDown) {
    testkit::TempDir dir;
    // Folders d1..d34 nested, each with a file; d32 lies at depth 32.
    testkit::DiscNode chain = Folder("d34", {File("f34", "34")});
    // The chain is built inside out: each pass wraps the chain so far in the next folder up,
    // ending with d1 at the top.
    for (int i = 33; i >= 1; i--)
        chain = Folder("d" + std::to_string(i), {File("f" + std::to_string(i), std::to_string(i)), chain});
    DiscContents disc;
    disc.root = {chain, File("f0", "0")};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "deep.iso", disc), "");
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "deep.iso", dir / "out"), "");
    std::string path = dir / "out";
    // The path to d32, the deepest folder the extractor creates.
    for (int i = 1; i <= 32; i++) path += "/d" + std::to_string(i);
    EXPECT_EQ(testkit::ReadFile(path + "/f32"), "32");
    // d33 would sit at depth 33, so it and everything under it are left out.
    EXPECT_FALSE(testkit::Exists(path + "/d33"));
    EXPECT_EQ(testkit::CheckExtractedTree(dir / "out", disc), "");
    // The size pass counts the same 33 levels (f0..f32).
    int64_t counted = 0;
    // Files f0..f32 hold their own number. That is ten 1-byte names (f0..f9) plus twenty-three
    // 2-byte ones (f10..f32): 10 + 46 = 56 bytes.
    for (int i = 0; i <= 32; i++) counted += (int64_t)std::to_string(i).size();
    EXPECT_EQ(task.total.load(), counted);
    EXPECT_EQ(task.done.load(), counted);
}

TEST(DiscExtract, OverwritesExistingFiles) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.root = {Folder("data", {File("a.txt", "new")})};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
    // The old content is longer than the new. Reading back exactly "new" shows the file was
    // truncated, not overwritten in place.
    testkit::WriteFile(dir / "out/data/a.txt", "much longer old content");
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "out"), "");
    EXPECT_EQ(testkit::ReadFile(dir / "out/data/a.txt"), "new");
}

TEST(DiscExtract, ImageEndingInsideAFile) {
    testkit::TempDir dir;
    DiscContents disc;
    // Walk order: "z.txt" (the root entry), then "data/movie.bik". Sectors: root
    // table, data's table, z.txt, then movie.bik at the end of the image.
    disc.root = {File("z.txt", "first"), Folder("data", {PatternFile("movie.bik", 3 << 20, 9)})};
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(dir / "cut.iso", disc, &layout), "");
    // The root table, data's table and z.txt take one sector each, so the movie starts 3 sectors
    // after the root.
    uint64_t movieAt = (uint64_t)(layout.rootSector + 3) * 2048;
    // Confirms the assumed layout: the movie runs to the very end of the image.
    ASSERT_EQ(layout.fileSize, movieAt + (3 << 20));
    // Cuts the image 1.5 MiB into the movie. The first 1 MiB chunk reads whole and the second
    // comes up short.
    fs::resize_file(dir / "cut.iso", movieAt + (3 << 19));
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "cut.iso", dir / "out"),
              "The disc image ended early while reading movie.bik.");
    // The first whole chunk stays, and so does everything before it.
    EXPECT_EQ(fs::file_size(dir / "out/data/movie.bik"), 1u << 20);
    EXPECT_TRUE(testkit::ReadFile(dir / "out/data/movie.bik") == testkit::PatternBytes(9, 1 << 20));
    EXPECT_EQ(testkit::ReadFile(dir / "out/z.txt"), "first");
    // done counts "first" (5 bytes) and the one chunk that was written.
    EXPECT_EQ(task.done.load(), 5 + (1 << 20));
}

TEST(DiscExtract, CancelStopsAfterTheCurrentChunk) {
    testkit::TempDir dir;
    // "big" points into a sparse stretch of the image: 512 MiB of zeros.
    const uint32_t big = 512u << 20;
    RawImage raw;
    raw.Descriptor(40, 2048);
    // The right links count 4-byte units: right = 8 points at the entry at offset 32. "big" starts
    // at sector 100, and "later" at sector 99 is walked after it.
    raw.Sector(40, testkit::EncodeTable({{.offset = 0, .right = 8, .sector = 100, .size = big, .name = "big"},
                                         {.offset = 32, .sector = 99, .size = 5, .name = "later"}},
                                        2048));
    raw.Sector(99, "later");
    // The image length covers all of big's bytes, so the copy can only stop by cancel, never by
    // the image ending.
    ASSERT_EQ(testkit::WriteRawImage(dir / "big.iso", raw, 100 * 2048 + (uint64_t)big), "");
    qel::Task task;
    std::thread canceller([&] {
        while (task.done.load() < (1 << 20)) std::this_thread::yield();
        // Cancel is raised once at least one chunk has been counted as done.
        task.cancel = true;
    });
    std::string result = qel::ExtractXbox360Disc(task, dir / "big.iso", dir / "out");
    canceller.join();
    EXPECT_EQ(result, "Cancelled.");
    // The partial file stays; the walk went no further.
    uint64_t kept = fs::file_size(dir / "out/big");
    EXPECT_GE(kept, 1u << 20);
    EXPECT_LT(kept, big);
    // A size that is a whole number of chunks shows cancel is checked only between chunks. The
    // file is left as it was at the stop.
    EXPECT_EQ(kept % (1 << 20), 0u);
    EXPECT_EQ((int64_t)kept, task.done.load());
    // Both files are counted before copying starts: big plus the 5 bytes of "later".
    EXPECT_EQ(task.total.load(), (int64_t)big + 5);
    // "later" comes after "big", so its absence shows the walk did not go on after the cancel.
    EXPECT_FALSE(testkit::Exists(dir / "out/later"));
}

TEST(DiscExtract, CancelBeforeTheCopyCreatesNothing) {
    testkit::TempDir dir;
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", RealisticDisc(0)), "");
    qel::Task task;
    // Cancel is set before the call. Getting "Cancelled." with no destination shows the check
    // comes before any folder is made.
    task.cancel = true;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "out"), "Cancelled.");
    EXPECT_FALSE(testkit::Exists(dir / "out"));
}

TEST(DiscExtract, OutputThatCannotBeOpened) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.root = {File("a", "a"), Folder("b", {File("blocked.bin", "x")})};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
    // A folder at the file's path makes opening the output file fail.
    fs::create_directories(dir / "out/b/blocked.bin"); // a folder where the file goes
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "out"), CannotWrite("blocked.bin"));
    // "a" comes after "b" in walk order, so the outer walk stopped too.
    EXPECT_FALSE(testkit::Exists(dir / "out/a"));

    // A destination under a regular file: no folder can be made.
    testkit::WriteFile(dir / "plain", "file");
    // The task is reused. The expected text still names blocked.bin, the same as in the first
    // case.
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "plain/out"), CannotWrite("blocked.bin"));
}

// A disk that fills up while a file is written: the write or the close fails
// and the extraction says so instead of reporting success.
TEST(DiscExtract, FullDiskDuringTheCopy) {
    // One row per way the file size limit can break the copy of full.bin.
    struct Case {
        const char* what;
        uint64_t fileSize;
        rlim_t limit;
        int64_t done; // the chunks before the failing one, and z.txt
    } cases[] = {
        {"fails on a chunk write", 3 << 20, (rlim_t)(1 << 20) + 4096, (1 << 20) + 4},
        {"fails on the only chunk of a small file", 1000, 512, 4},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        DiscContents disc;
        disc.root = {File("z.txt", "fits"), PatternFile("full.bin", c.fileSize, 5)}; // z.txt is walked first
        ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
        EXPECT_EQ(ExtractWithFileSizeLimit(dir / "disc.iso", dir / "out", c.limit),
                  CannotWrite("full.bin") + " " + std::to_string(c.done))
            << c.what;
        EXPECT_EQ(testkit::ReadFile(dir / "out/z.txt"), "fits");
        // Whatever was written of full.bin stays, and it is never bigger than the limit.
        EXPECT_LE(fs::file_size(dir / "out/full.bin"), (uint64_t)c.limit) << c.what;
    }

    // No space left: the target is a link to /dev/full.
    testkit::TempDir dir;
    DiscContents disc;
    disc.root = {File("full.bin", "tiny")};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "disc.iso", disc), "");
    fs::create_directories(dir / "out");
    // Opening the output follows the link, and writes to /dev/full fail for lack of space.
    fs::create_symlink("/dev/full", dir / "out/full.bin");
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "disc.iso", dir / "out"), CannotWrite("full.bin"));
}

// Folders whose tables point back up the tree: without a guard the copy
// would nest 32 levels deep with two branches each (2^32 folders).
TEST(DiscExtract, FoldersPointingAtTheirAncestorsAreLeftOut) {
    testkit::TempDir dir;
    RawImage raw;
    // The root table is at sector 40, 2048 bytes long.
    raw.Descriptor(40, 2048);
    // Root (sector 40): "a" -> table 41, "self1" and "self2" -> the root, "f" a file.
    raw.Sector(40,
               testkit::EncodeTable(
                   {{.offset = 0, .left = 8, .right = 16, .sector = 41, .size = 2048, .attributes = 0x10, .name = "a"},
                    {.offset = 32, .sector = 40, .size = 2048, .attributes = 0x10, .name = "self1"},
                    {.offset = 64, .right = 24, .sector = 40, .size = 2048, .attributes = 0x10, .name = "self2"},
                    {.offset = 96, .sector = 50, .size = 3, .name = "f"}},
                   2048));
    // "a" (sector 41): "up" -> the root, "loop" -> itself, "g" a file.
    raw.Sector(41,
               testkit::EncodeTable(
                   {{.offset = 0, .left = 8, .right = 16, .sector = 40, .size = 2048, .attributes = 0x10, .name = "up"},
                    {.offset = 32, .sector = 41, .size = 2048, .attributes = 0x10, .name = "loop"},
                    {.offset = 64, .sector = 51, .size = 2, .name = "g"}},
                   2048));
    // The data of the two files, "f" and "g".
    raw.Sector(50, "fff");
    raw.Sector(51, "gg");
    ASSERT_EQ(testkit::WriteRawImage(dir / "loops.iso", raw), "");
    qel::Task task;
    // The watchdog turns an endless walk into "Cancelled.". The expected empty string shows the
    // walk ended by itself.
    EXPECT_EQ(ExtractWithin(task, dir / "loops.iso", dir / "out"), "");
    EXPECT_EQ(testkit::ReadFile(dir / "out/f"), "fff");
    EXPECT_EQ(testkit::ReadFile(dir / "out/a/g"), "gg");
    EXPECT_FALSE(testkit::Exists(dir / "out/self1"));
    EXPECT_FALSE(testkit::Exists(dir / "out/a/up"));
    EXPECT_FALSE(testkit::Exists(dir / "out/a/loop"));
    // Only f (3 bytes) and g (2 bytes) are counted, each once. The folders that point back up
    // added nothing.
    EXPECT_EQ(task.total.load(), 5);
    EXPECT_EQ(task.done.load(), 5);
}

TEST(DiscExtract, UnreadableTablesGiveEmptyFolders) {
    testkit::TempDir dir;
    RawImage raw;
    raw.Descriptor(40, 2048);
    const uint8_t folder = 0x10;
    // All three folders point at sector 41, which the image never fills. Their sizes are 64 MiB
    // (0x4000000), one byte over that, and zero.
    raw.Sector(40, testkit::EncodeTable(
                       {{.offset = 0,
                         .left = 8,
                         .right = 16,
                         .sector = 41,
                         .size = 0x4000000,
                         .attributes = folder,
                         .name = "claims64MiB"},
                        {.offset = 32, .sector = 41, .size = 0x4000001, .attributes = folder, .name = "tooBig"},
                        {.offset = 64, .right = 24, .sector = 41, .size = 0, .attributes = folder, .name = "zero"},
                        {.offset = 96, .sector = 42, .size = 2, .name = "ok"}},
                       2048));
    raw.Sector(42, "ok");
    ASSERT_EQ(testkit::WriteRawImage(dir / "tables.iso", raw), "");
    qel::Task task;
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "tables.iso", dir / "out"), "");
    // Each folder is still created, only empty, and the walk goes on to "ok".
    for (const char* name : {"claims64MiB", "tooBig", "zero"}) {
        EXPECT_TRUE(fs::is_directory(dir / "out/" + name)) << name;
        EXPECT_TRUE(fs::is_empty(dir / "out/" + name)) << name;
    }
    EXPECT_EQ(testkit::ReadFile(dir / "out/ok"), "ok");

    // A root table cut short: the destination is made and stays empty.
    ASSERT_EQ(testkit::WriteRawImage(dir / "cut.iso", raw, 40 * 2048 + 1000), "");
    EXPECT_EQ(qel::ExtractXbox360Disc(task, dir / "cut.iso", dir / "out2"), "");
    EXPECT_TRUE(fs::is_empty(dir / "out2"));
    // The reused task held 2 from the run above. It reads 0 now, so total is reset at the start of
    // each run.
    EXPECT_EQ(task.total.load(), 0);
}

namespace {

// Expected text when the listed file bytes add up to more than the image holds.
const std::string kDamaged = "That disc image is damaged: its folders list more data than the image holds.";

// Folders that point many times at one table: each table is walked once, so a
// small image never stands for a huge tree. The watchdog turns "for ever" into
// "Cancelled.".
TEST(DiscExtract, TablesSharedByManyFoldersAreWalkedOnce) {
    testkit::TempDir dir;
    std::string chain;
    // Thirty-two levels of "a/". chain.substr(0, 62) below is the first 31 of them.
    for (int i = 0; i < 32; i++) chain += "a/";
    const struct {
        testkit::CraftedDisc kind;
        std::string kept;
        std::vector<std::string> absent;
        int64_t bytes; // besides default.xex
    } cases[] = {
        {testkit::CraftedDisc::SharedTables, "d00/d00/d00/data.bin", {"d01", "d00/d63", "d00/d00/d01"}, 1 << 20},
        {testkit::CraftedDisc::TableChain, chain + "end.txt", {"b", "a/b", chain.substr(0, 62) + "b"}, 4},
        {testkit::CraftedDisc::TablesPastTheEnd, "keep.bin", {}, 1 << 20},
    };
    // One deadline is shared by all three cases, so the whole loop is bounded, not each case
    // alone.
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        std::string image = dir / "crafted.iso", out = dir / "out";
        // Every case writes to the same paths, so the previous output is removed first.
        fs::remove_all(out);
        ASSERT_EQ(testkit::WriteCraftedDisc(image, c.kind, 0x5A5A0101), "");
        qel::Task task;
        EXPECT_EQ(ExtractWithin(task, image, out, deadline.Left()), "") << c.kept;
        EXPECT_TRUE(testkit::Exists(out + "/" + c.kept)) << c.kept;
        for (const std::string& a : c.absent) EXPECT_FALSE(testkit::Exists(out + "/" + a)) << a;
        // 0x6000 is added to every case's bytes, per the bytes field: the crafted discs also hold
        // default.xex.
        EXPECT_EQ(task.total.load(), 0x6000 + c.bytes) << c.kept;
        EXPECT_EQ(task.done.load(), 0x6000 + c.bytes) << c.kept;
    }
    // The folders whose table cannot be read are one empty folder "d".
    EXPECT_TRUE(fs::is_empty(dir / "out/d"));
}

// Files counted only for their bytes inside the image: more than the image
// holds means files share their bytes, which no real disc does.
TEST(DiscExtract, FilesListingMoreThanTheImageHoldsAreRefused) {
    testkit::TempDir dir;
    // Sector 41 plus exactly 100000 bytes, room for one 100000-byte run.
    const uint64_t imageBytes = 41 * 2048 + 100000;
    const struct {
        const char* what;
        std::vector<RawEntry> files;
        std::string result;
    } cases[] = {
        {"two files over the same bytes",
         {{.offset = 0, .right = 8, .sector = 41, .size = 100000, .name = "a"},
          {.offset = 32, .sector = 41, .size = 100000, .name = "b"}},
         kDamaged},
        {"one file claiming more than is left: only cut short",
         {{.offset = 0, .sector = 41, .size = 1000000, .name = "long"}},
         "The disc image ended early while reading long."},
        {"files that fit side by side",
         {{.offset = 0, .right = 8, .sector = 41, .size = 50000, .name = "a"},
          {.offset = 32, .sector = 41 + 25, .size = 48000, .name = "b"}},
         ""},
    };
    for (const auto& c : cases) {
        RawImage raw;
        raw.Descriptor(40, 2048);
        raw.Sector(40, testkit::EncodeTable(c.files, 2048));
        raw.Sector(41, testkit::PatternBytes(5, 100000));
        std::string image = dir / "files.iso", out = dir / "out";
        fs::remove_all(out);
        ASSERT_EQ(testkit::WriteRawImage(image, raw, imageBytes), "");
        qel::Task task;
        EXPECT_EQ(qel::ExtractXbox360Disc(task, image, out), c.result) << c.what;
        // The refusal comes before anything is created and before total is set.
        if (c.result == kDamaged) {
            EXPECT_FALSE(testkit::Exists(out)) << c.what; // nothing created
            EXPECT_EQ(task.total.load(), 0) << c.what;
        }
    }

    // 16,000 files of 4 GiB over the same sectors of a 4 GiB (sparse) image.
    std::string image = dir / "overlap.iso";
    ASSERT_EQ(testkit::WriteCraftedDisc(image, testkit::CraftedDisc::OverlappingFiles, 0x5A5A0101), "");
    qel::Task task;
    // The watchdog bounds the check. The refusal must arrive before the deadline, not as
    // "Cancelled.".
    EXPECT_EQ(ExtractWithin(task, image, dir / "out2"), kDamaged);
    EXPECT_FALSE(testkit::Exists(dir / "out2"));
}

TEST(DiscExtract, PipeOrDeviceIsNoImage) {
    testkit::TempDir dir;
    // A pipe with no writer, which would block a plain open or read.
    testkit::NamedPipe pipe(dir / "pipe.iso");
    ASSERT_TRUE(pipe.ok());
    // A pipe, an endless device (/dev/zero) and an empty one (/dev/null).
    for (std::string path : {pipe.path(), std::string("/dev/zero"), std::string("/dev/null")}) {
        qel::Task task;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(qel::ExtractXbox360Disc(task, path, dir / "out"), kNotAnImage) << path;
        // Finishing within five seconds shows the pipe was rejected without waiting for data.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << path << " blocked";
        EXPECT_FALSE(testkit::Exists(dir / "out")) << path;
    }
}

} // namespace
