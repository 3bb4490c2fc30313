/*
 * Tests the qel XDVDFS reader. OpenXdvdfs probes a file for a volume descriptor at a list of
 * partition bases and fills an XdvdfsImage with the base, root table sector and size, and file
 * size. ReadXdvdfsDirectory walks one directory table's binary tree of entries, and
 * XdvdfsTableFits checks that a table ends inside the file. ReadXexTitleId chains these to find
 * default.xex in the root and read a title ID from its header. WriteDiscImage builds whole discs
 * from file trees, while RawImage places descriptors, tables and bytes at chosen offsets so that
 * malformed layouts can be made.
 */
#include "support/xdvdfs_image.h"

#include "tests/harness/disc_image_writer.h"
#include "tests/harness/named_pipe.h"
#include "tests/harness/read_counter.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testkit::DiscContents;
using testkit::File;
using testkit::Folder;
using testkit::RawEntry;
using testkit::RawImage;

namespace {

// Keeps only the names, in walk order, so a whole listing compares as one vector.
std::vector<std::string> Names(const std::vector<qel::XdvdfsEntry>& entries) {
    std::vector<std::string> names;
    for (const qel::XdvdfsEntry& e : entries) names.push_back(e.name);
    return names;
}

// Formats bytes as upper-case two-digit hex joined by single spaces, e.g. bytes 0x21 0x00 give "21
// 00". The 4-byte buffer holds two digits and the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        std::snprintf(b, sizeof(b), "%02X", (unsigned char)bytes[i]);
        if (i) out += ' ';
        out += b;
    }
    return out;
}

std::string Slice(const std::string& bytes, size_t at, size_t n) { return bytes.substr(at, n); }

// A raw image whose root table (sector 40, tableBytes long) holds the entries.
std::vector<qel::XdvdfsEntry> ReadRawRoot(const testkit::TempDir& dir, const std::vector<RawEntry>& entries,
                                          uint32_t tableBytes = 2048) {
    // The descriptor points the root at sector 40 with tableBytes, so the root read covers exactly
    // the encoded table. ASSERT cannot appear in a function returning a value, so setup failures
    // are recorded with EXPECT and the read still runs.
    RawImage raw;
    raw.Descriptor(40, tableBytes);
    raw.Sector(40, testkit::EncodeTable(entries, tableBytes));
    std::string path = dir / "raw.iso";
    EXPECT_EQ(testkit::WriteRawImage(path, raw), "");
    qel::XdvdfsImage image;
    EXPECT_TRUE(qel::OpenXdvdfs(image, path));
    return qel::ReadXdvdfsDirectory(image, image.rootSector, image.rootSize);
}

// An image whose root holds one file "default.xex" with the given bytes.
uint32_t TitleIdOfXex(const testkit::TempDir& dir, const std::string& xex, const std::string& name = "default.xex") {
    // Writes a full disc whose root holds only this file and returns what ReadXexTitleId finds,
    // which is 0 in every failing case below.
    DiscContents disc;
    disc.root = {File(name, xex)};
    std::string path = dir / "xex.iso";
    EXPECT_EQ(testkit::WriteDiscImage(path, disc), "");
    return qel::ReadXexTitleId(path);
}

// An XEX2 header with the given optional headers (key, value) and the title
// ID placed at titleAt + 12.
std::string Xex(const std::vector<std::pair<uint32_t, uint32_t>>& headers, size_t size, size_t titleAt, uint32_t id) {
    // Layout written: the magic at 0, a big-endian pair count at 20, then 8-byte (key, value)
    // pairs from byte 24, key first.
    std::string x(size, '\0');
    x.replace(0, 4, "XEX2");
    testkit::PutBe32(x, 20, (uint32_t)headers.size());
    for (size_t k = 0; k < headers.size(); k++) {
        testkit::PutBe32(x, 24 + 8 * k, headers[k].first);
        testkit::PutBe32(x, 28 + 8 * k, headers[k].second);
    }
    // The ID is written only when it and the 12 bytes before it fit. A titleAt too near the end
    // leaves zeros instead of writing past size.
    if (titleAt + 16 <= size) testkit::PutBe32(x, titleAt + 12, id);
    return x;
}

} // namespace

// The writer's bytes checked by hand against the format, so that a fault
// shared by writer and reader cannot hide.
TEST(XdvdfsImage, TinyImageBytesMatchTheFormat) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.root = {File("b.txt", "hi"), Folder("A"), File("c", "")};
    std::string path = dir / "tiny.iso";
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(path, disc, &layout), "");
    std::string bytes = testkit::ReadFile(path);
    // The layout puts the root table at sector 33, the empty folder's table at 34 and the file
    // data at 35, so the image ends after sector 35.
    ASSERT_EQ(bytes.size(), 36u * 2048);

    // Volume descriptor at 0x10000: magic, root sector 33, root size 2048.
    EXPECT_EQ(Slice(bytes, 0x10000, 20), "MICROSOFT*XBOX*MEDIA");
    // Root sector and size are 32-bit little-endian: 0x21 is 33, and 00 08 00 00 is 0x800, i.e.
    // 2048.
    EXPECT_EQ(Hex(Slice(bytes, 0x10000 + 20, 8)), "21 00 00 00 00 08 00 00");

    // Root table at sector 33: "b.txt" (the middle name) at 0, "A" at 20 as
    // its left child, "c" at 36 as its right child, 0xFF after.
    const size_t root = 33 * 2048;
    // Entry layout: the left and right links count 4-byte units (5 is byte 20, 9 is byte 36). Then
    // come sector 0x23 (35), size 2, attribute 0x80, name length 5 and the name. 0xFF fills the
    // entry to a 4-byte boundary, 14 + 5 = 19 rounded to 20.
    EXPECT_EQ(Hex(Slice(bytes, root, 20)), "05 00 09 00 23 00 00 00 02 00 00 00 80 05 62 2E 74 78 74 FF");
    // Folder "A" has no links, sector 0x22 (34), size 2048 and attribute 0x10, which marks a
    // folder.
    EXPECT_EQ(Hex(Slice(bytes, root + 20, 16)), "00 00 00 00 22 00 00 00 00 08 00 00 10 01 41 FF");
    EXPECT_EQ(Hex(Slice(bytes, root + 36, 16)), "00 00 00 00 00 00 00 00 00 00 00 00 80 01 63 FF");
    EXPECT_EQ(Slice(bytes, root + 52, 2048 - 52), std::string(2048 - 52, '\xFF'));
    // The empty folder's table (sector 34) is all padding; the file follows.
    EXPECT_EQ(Slice(bytes, 34 * 2048, 2048), std::string(2048, '\xFF'));
    // The file's two bytes are followed by zero fill, not 0xFF.
    EXPECT_EQ(Slice(bytes, 35 * 2048, 3), std::string("hi\0", 3));

    qel::XdvdfsImage image;
    ASSERT_TRUE(qel::OpenXdvdfs(image, path));
    EXPECT_EQ(image.base, 0u);
    EXPECT_EQ(image.rootSector, 33u);
    EXPECT_EQ(image.rootSize, 2048u);
    std::vector<qel::XdvdfsEntry> entries = qel::ReadXdvdfsDirectory(image, image.rootSector, image.rootSize);
    // Node, then its right subtree, then its left subtree.
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"b.txt", "c", "A"}));
    EXPECT_EQ(entries[0].sector, 35u);
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[2].sector, 34u);
    EXPECT_EQ(entries[2].size, 2048u);
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_EQ(entries[1].size, 0u);
    // A table of nothing but 0xFF reads as no entries.
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 34, 2048).empty());
}

TEST(XdvdfsImage, ProbeFindsEachPartitionBase) {
    // The volume is placed at each base in turn. The title ID is found only if file and table
    // sectors are read relative to that base.
    for (uint64_t base : testkit::kDiscBases) {
        testkit::TempDir dir;
        DiscContents disc;
        disc.base = base;
        disc.titleId = 0x5A5A0102;
        disc.root = {Folder("media", {File("x.bin", "12345")})};
        std::string path = dir / "disc.iso";
        ASSERT_EQ(testkit::WriteDiscImage(path, disc), "");
        qel::XdvdfsImage image;
        ASSERT_TRUE(qel::OpenXdvdfs(image, path)) << base;
        EXPECT_EQ(image.base, base);
        EXPECT_EQ(image.rootSector, 33u);
        EXPECT_EQ(image.rootSize, 2048u);
        EXPECT_EQ(qel::ReadXexTitleId(path), 0x5A5A0102u) << base;
    }
}

TEST(XdvdfsImage, ProbeTakesTheFirstBaseInOrder) {
    testkit::TempDir dir;
    // Volumes at 0x2080000 and 0xFD90000: the latter is tried first.
    RawImage raw;
    // Descriptor writes at the current base, so changing base between calls puts two volumes in
    // one image.
    raw.base = 0x2080000;
    raw.Descriptor(50, 2048);
    raw.base = 0xFD90000;
    raw.Descriptor(60, 4096);
    ASSERT_EQ(testkit::WriteRawImage(dir / "two.iso", raw), "");
    qel::XdvdfsImage image;
    ASSERT_TRUE(qel::OpenXdvdfs(image, dir / "two.iso"));
    // 0xFD90000 is probed before 0x2080000, so its root (sector 60) wins though it lies later in
    // the file.
    EXPECT_EQ(image.base, 0xFD90000u);
    EXPECT_EQ(image.rootSector, 60u);

    // A volume at 0 wins over any later one.
    raw.base = 0;
    raw.Descriptor(70, 2048);
    ASSERT_EQ(testkit::WriteRawImage(dir / "three.iso", raw), "");
    qel::XdvdfsImage first;
    ASSERT_TRUE(qel::OpenXdvdfs(first, dir / "three.iso"));
    EXPECT_EQ(first.base, 0u);
    EXPECT_EQ(first.rootSector, 70u);
}

TEST(XdvdfsImage, ProbeRejectsWhatIsNoVolume) {
    testkit::TempDir dir;
    std::string magic = "MICROSOFT*XBOX*MEDIA";
    // The zero file's size, 0x18400000, runs past 0x18300000, the last base probed, so every probe
    // reads zeros rather than hitting the file end. The magic plus 7 zero bytes stops one byte
    // short of the 8 bytes of root sector and size.
    struct Case {
        const char* what;
        uint64_t at;
        std::string bytes;
        uint64_t fileSize; // 0: up to the end of the bytes
    } cases[] = {
        {"empty file", 0, "", 0},
        {"magic cut to 19 bytes", 0x10000, magic.substr(0, 19), 0},
        {"other bytes", 0x10000, "MICROSOFT*XBOX*MEDIB" + std::string(12, '\0'), 0},
        {"magic one byte off", 0x10001, magic + std::string(12, '\0'), 0},
        {"magic in the gap between bases", 0x8000000, magic + std::string(12, '\0'), 0},
        {"descriptor ends before the root size", 0x10000, magic + std::string(7, '\0'), 0},
        {"big file of zeros", 0, "", 0x18400000},
    };
    // Every rejected file must also leave rootSector at 0 and give a title ID of 0.
    for (const Case& c : cases) {
        RawImage raw;
        if (!c.bytes.empty()) raw.At(c.at, c.bytes);
        std::string path = dir / "not.iso";
        ASSERT_EQ(testkit::WriteRawImage(path, raw, c.fileSize), "");
        qel::XdvdfsImage image;
        EXPECT_FALSE(qel::OpenXdvdfs(image, path)) << c.what;
        EXPECT_EQ(image.rootSector, 0u) << c.what;
        EXPECT_EQ(qel::ReadXexTitleId(path), 0u) << c.what;
    }
    qel::XdvdfsImage missing;
    EXPECT_FALSE(qel::OpenXdvdfs(missing, dir / "missing.iso"));
    qel::XdvdfsImage folder;
    EXPECT_FALSE(qel::OpenXdvdfs(folder, dir.path()));
    EXPECT_EQ(qel::ReadXexTitleId(dir.path()), 0u);
}

TEST(XdvdfsImage, WalkIsNodeThenRightThenLeft) {
    testkit::TempDir dir;
    //          d(0)
    //       b(20)   f(40)
    //     a(60) c(80)  g(100)
    std::vector<RawEntry> t = {
        {.offset = 0, .left = 5, .right = 10, .name = "d"},
        {.offset = 20, .left = 15, .right = 20, .name = "b"},
        {.offset = 40, .left = 0, .right = 25, .name = "f"},
        {.offset = 60, .left = 0xFFFF, .right = 0, .name = "a"},
        {.offset = 80, .left = 0, .right = 0xFFFF, .name = "c"},
        {.offset = 100, .name = "g"},
    };
    // d's left link 5 is b at byte 20, and its right link 10 is f at byte 40. The order d, f, g,
    // b, c, a lists each node before its right subtree and that before its left. Links of 0xFFFF
    // on a and c lead nowhere, like 0.
    EXPECT_EQ(Names(ReadRawRoot(dir, t)), (std::vector<std::string>{"d", "f", "g", "b", "c", "a"}));
}

TEST(XdvdfsImage, CraftedTablesEndTheWalk) {
    testkit::TempDir dir;
    // An entry whose two links are both 0xFFFF reads as padding and is not listed, whether it is
    // the root or a child.
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::vector<std::string> expected;
        // The cut cases shrink the table so that an entry's 14-byte head plus name crosses the
        // end. "bb" at 20 ends at 36 and fits 36 bytes. The head at 20 needs 34 bytes and misses
        // 33. A 60-byte name at 20 ends at 94, past 64, and b's subtree goes with it.
        uint32_t tableBytes = 2048;
    } cases[] = {
        {"cycle between two nodes",
         {{.offset = 0, .right = 5, .name = "a"},
          {.offset = 20, .right = 10, .name = "b"},
          {.offset = 40, .left = 5, .right = 10, .name = "c"}},
         {"a", "b", "c"}},
        {"node pointing at itself",
         {{.offset = 0, .right = 5, .name = "a"}, {.offset = 20, .left = 5, .right = 5, .name = "b"}},
         {"a", "b"}},
        {"shared subtree listed once",
         {{.offset = 0, .left = 5, .right = 10, .name = "a"},
          {.offset = 20, .right = 15, .name = "b"},
          {.offset = 40, .right = 15, .name = "c"},
          {.offset = 60, .name = "d"}},
         {"a", "c", "d", "b"}},
        {"name past the end drops its subtree",
         {{.offset = 0, .right = 5, .name = "a"},
          {.offset = 20, .right = 10, .name = "b", .nameLength = 60},
          {.offset = 40, .name = "c"}},
         {"a"},
         64},
        {"name ending exactly at the end",
         {{.offset = 0, .right = 5, .name = "a"}, {.offset = 20, .name = "bb"}},
         {"a", "bb"},
         36},
        {"entry head past the end", {{.offset = 0, .right = 5, .name = "a"}, {.offset = 20, .name = ""}}, {"a"}, 33},
        {"link beyond the table",
         {{.offset = 0, .left = 0xFFFE, .right = 5, .name = "a"}, {.offset = 20, .name = "b"}},
         {"a", "b"}},
        {"padding root yields nothing", {{.offset = 0, .left = 0xFFFF, .right = 0xFFFF, .name = "a"}}, {}},
        {"padding child yields nothing",
         {{.offset = 0, .right = 5, .name = "a"}, {.offset = 20, .left = 0xFFFF, .right = 0xFFFF, .name = "b"}},
         {"a"}},
        {"all-0xFF table", {}, {}},
    };
    // The cycle and self-link cases show each offset is listed at most once, so a loop ends the
    // walk. In the shared case, d, reached first through c, is not listed again under b. A link of
    // 0xFFFE (byte 0x3FFF8) lies past the table and is skipped, while the right link is still
    // followed.
    for (const Case& c : cases) {
        std::vector<qel::XdvdfsEntry> got = ReadRawRoot(dir, c.entries, c.tableBytes);
        EXPECT_EQ(Names(got), c.expected) << c.what;
    }
}

TEST(XdvdfsImage, EntryFieldsAndFolderBit) {
    testkit::TempDir dir;
    std::vector<RawEntry> t = {
        {.offset = 0, .right = 8, .sector = 0x01020304, .size = 0xFFFFFFFF, .attributes = 0xEF, .name = "file"},
        {.offset = 32, .sector = 7, .size = 2048, .attributes = 0x10, .name = std::string("\xE9t\xE9", 3)},
    };
    std::vector<qel::XdvdfsEntry> got = ReadRawRoot(dir, t);
    // Right link 8 is byte 32. Only bit 0x10 decides isDirectory: 0xEF sets every other bit and
    // still gives a file. Sector and size pass through unchanged up to 0xFFFFFFFF, and names are
    // raw bytes.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].sector, 0x01020304u);
    EXPECT_EQ(got[0].size, 0xFFFFFFFFu);
    EXPECT_FALSE(got[0].isDirectory); // every bit but 0x10
    EXPECT_EQ(got[1].name, std::string("\xE9t\xE9", 3));
    EXPECT_TRUE(got[1].isDirectory);
}

TEST(XdvdfsImage, TableSizeLimits) {
    testkit::TempDir dir;
    RawImage raw;
    raw.Descriptor(40, 2048);
    raw.Sector(40, testkit::EncodeTable({{.offset = 0, .name = "only"}}, 2048));
    std::string path = dir / "sizes.iso";
    // The file holds 64 MiB after sector 40 (sparse): zeros after the entry.
    ASSERT_EQ(testkit::WriteRawImage(path, raw, 40 * 2048 + 0x4000000), "");
    qel::XdvdfsImage image;
    ASSERT_TRUE(qel::OpenXdvdfs(image, path));
    // The file ends exactly at 40 * 2048 + 0x4000000. A 0x4000000-byte table at sector 40 ends on
    // its last byte, while one byte more, or 0xFFFFFFFF, runs past it. Size 0 lists nothing.
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 40, 0).empty());
    EXPECT_EQ(Names(qel::ReadXdvdfsDirectory(image, 40, 0x4000000)), (std::vector<std::string>{"only"}));
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 40, 0x4000001).empty());
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 40, 0xFFFFFFFF).empty());
    // One byte more than the file holds: a short read.
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 41, 0x4000000 - 2048 + 1).empty());
    // Zeros make one entry with no links and an empty name.
    std::vector<qel::XdvdfsEntry> zeros = qel::ReadXdvdfsDirectory(image, 41, 0x4000000 - 2048);
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0].name, "");
    // Sector 0xFFFFFFFF times 2048 lies far beyond the file.
    EXPECT_TRUE(qel::ReadXdvdfsDirectory(image, 0xFFFFFFFF, 2048).empty());
}

TEST(XdvdfsImage, TitleIdFromDefaultXex) {
    testkit::TempDir dir;
    struct Case {
        const char* what;
        std::vector<testkit::DiscNode> root;
        uint32_t expected;
    } cases[] = {
        {"lower case", {File("default.xex", testkit::XexFile(0x5A5A0101))}, 0x5A5A0101},
        {"upper case", {File("DEFAULT.XEX", testkit::XexFile(0x5A5A0102))}, 0x5A5A0102},
        {"mixed case among others",
         {File("a", "x"), File("Default.Xex", testkit::XexFile(0x5A5A0103)), Folder("z", {File("q", "")})},
         0x5A5A0103},
        {"only in a subfolder", {Folder("sub", {File("default.xex", testkit::XexFile(0x5A5A0101))})}, 0},
        {"a folder of that name", {Folder("default.xex", {File("default.xex", testkit::XexFile(0x5A5A0101))})}, 0},
        {"a longer name", {File("default.xex2", testkit::XexFile(0x5A5A0101))}, 0},
        {"no default.xex", {File("other.xex", testkit::XexFile(0x5A5A0101))}, 0},
        {"empty root", {}, 0},
    };
    // The name match ignores case but covers the whole name. Only the root table is searched, and
    // a folder with the name does not count.
    for (const Case& c : cases) {
        DiscContents disc;
        disc.root = c.root;
        std::string path = dir / "t.iso";
        ASSERT_EQ(testkit::WriteDiscImage(path, disc), "") << c.what;
        EXPECT_EQ(qel::ReadXexTitleId(path), c.expected) << c.what;
    }
}

TEST(XdvdfsImage, TitleIdFromHandMadeHeaders) {
    testkit::TempDir dir;
    const uint32_t kExec = 0x00040006, kOther = 0x00010201, id = 0x5A5A0102;
    std::string exact = Xex({{kExec, 40 - 16}}, 40, 40 - 16, id); // the title ID in the last 4 bytes
    // Two pairs end at byte 40, so cutting the file to 39 leaves the second pair one byte short.
    std::string cutHeader = Xex({{kOther, 0}, {kExec, 0}}, 40, 0, 0);
    cutHeader.resize(39);
    std::string big = Xex({{kExec, 0x100}}, 0x8000, 0x100, id);
    std::string beyondRead = Xex({}, 0x8000, 0, 0);
    testkit::PutBe32(beyondRead, 20, 3000); // the 2100th header lies past the 16 KiB read
    for (int k = 0; k < 3000; k++) testkit::PutBe32(beyondRead, 24 + 8 * k, kOther);
    testkit::PutBe32(beyondRead, 24 + 8 * 2100, kExec);
    testkit::PutBe32(beyondRead, 28 + 8 * 2100, 0x7000);
    testkit::PutBe32(beyondRead, 0x7000 + 12, id);
    std::string badMagic = Xex({{kExec, 0x40}}, 0x100, 0x40, id);
    badMagic[3] = '1';
    std::string countTooLarge = Xex({{kExec, 0x40}}, 0x100, 0x40, id);
    testkit::PutBe32(countTooLarge, 20, 0xFFFFFFFF);
    // Only the first 0x4000 bytes are taken, and an offset counts only if offset + 16 fits in
    // them. 24 + 16 = 40 fits a 40-byte file. 0xF1 + 16 passes 0x100, so the next pair is tried.
    // 0x3FF1 + 16 passes 0x4000 although the file is 0x8000 long. A count past the read still
    // returns an earlier match. Files under 24 bytes or with other magic give 0.
    struct Case {
        const char* what;
        std::string xex;
        uint32_t expected;
    } cases[] = {
        {"exec info after another header", Xex({{kOther, 0}, {kExec, 0x40}}, 0x100, 0x40, id), id},
        {"offset at len - 16", exact, id},
        {"offset past len - 16 skipped for a later one", Xex({{kExec, 0x100 - 15}, {kExec, 0x40}}, 0x100, 0x40, id),
         id},
        {"offset past the 16 KiB read", Xex({{kExec, 0x4000 - 15}}, 0x8000, 0x4000 - 15, id), 0},
        {"offset inside the 16 KiB read of a bigger file", big, id},
        {"count reaching past the read", beyondRead, 0},
        {"count of 0xFFFFFFFF with a match first", countTooLarge, id},
        {"no exec info", Xex({{kOther, 0x40}}, 0x100, 0x40, id), 0},
        {"count 0", Xex({}, 0x100, 0x40, id), 0},
        {"bad magic", badMagic, 0},
        {"23 bytes", Xex({}, 23, 0, 0), 0},
        {"0 bytes", "", 0},
        {"header entry cut by the file end", cutHeader, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleIdOfXex(dir, c.xex), c.expected) << c.what;
}

TEST(XdvdfsImage, TitleIdLooksOnlyAtTheFirstMatch) {
    testkit::TempDir dir;
    // Walk order: "DEFAULT.XEX" (root entry) before "default.xex" (right child).
    std::string good = testkit::XexFile(0x5A5A0101);
    std::string bad = Xex({}, 0x100, 0, 0);
    RawImage raw;
    raw.Descriptor(40, 2048);
    raw.Sector(
        40, testkit::EncodeTable({{.offset = 0, .right = 8, .sector = 41, .size = 0x100, .name = "DEFAULT.XEX"},
                                  {.offset = 32, .sector = 42, .size = (uint32_t)good.size(), .name = "default.xex"}},
                                 2048));
    raw.Sector(41, bad);
    raw.Sector(42, good);
    ASSERT_EQ(testkit::WriteRawImage(dir / "two.iso", raw), "");
    // The first default.xex in walk order has a bad header, so the result is 0 even though the
    // later file is good.
    EXPECT_EQ(qel::ReadXexTitleId(dir / "two.iso"), 0u);
    // A folder of that name first does not stop the search.
    raw.Sector(40,
               testkit::EncodeTable(
                   {{.offset = 0, .right = 8, .sector = 41, .size = 0x100, .attributes = 0x10, .name = "DEFAULT.XEX"},
                    {.offset = 32, .sector = 42, .size = (uint32_t)good.size(), .name = "default.xex"}},
                   2048));
    ASSERT_EQ(testkit::WriteRawImage(dir / "folder.iso", raw), "");
    EXPECT_EQ(qel::ReadXexTitleId(dir / "folder.iso"), 0x5A5A0101u);
}

TEST(XdvdfsImage, TitleIdOfImagesCutShort) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.titleId = 0x5A5A0103;
    disc.root = {Folder("a", {File("f", "x")})};
    std::string path = dir / "cut.iso";
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(path, disc, &layout), "");
    // The uncut image must give the ID, so both zeros below come from the cuts alone.
    ASSERT_EQ(qel::ReadXexTitleId(path), 0x5A5A0103u);
    std::vector<qel::XdvdfsEntry> root;
    {
        qel::XdvdfsImage image;
        ASSERT_TRUE(qel::OpenXdvdfs(image, path));
        root = qel::ReadXdvdfsDirectory(image, image.rootSector, image.rootSize);
    }
    uint64_t xexAt = 0;
    for (const qel::XdvdfsEntry& e : root)
        if (e.name == "default.xex") xexAt = (uint64_t)e.sector * 2048;
    ASSERT_NE(xexAt, 0u);
    // Cut inside the 16 KiB read of default.xex, then inside the root table.
    std::filesystem::resize_file(path, xexAt + 0x3FFF);
    EXPECT_EQ(qel::ReadXexTitleId(path), 0u);
    std::filesystem::resize_file(path, (uint64_t)layout.rootSector * 2048 + 100);
    EXPECT_EQ(qel::ReadXexTitleId(path), 0u);
}

// Identifying a large image reads the probes, the root table and 16 KiB of
// "default.xex", nothing more.
TEST(XdvdfsImage, TitleIdReadsOnlyWhatItNeeds) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.base = 0x18300000; // the last base tried: three failed probes first
    disc.titleId = 0x5A5A0101;
    disc.xexSize = 0x100000;
    // 7 << 30 is 7 GiB. With the 8 MiB file and a 1 MiB default.xex, reading more than needed
    // would show in the count.
    disc.minimumSize = 7ull << 30; // sparse
    disc.root = {testkit::PatternFile("big.bin", 8 << 20, 1)};
    std::string path = dir / "big.iso";
    testkit::DiscLayout layout;
    ASSERT_EQ(testkit::WriteDiscImage(path, disc, &layout), "");
    uint32_t id = 0;
    uint64_t read = testkit::BytesReadBy([&] { id = qel::ReadXexTitleId(path); });
    EXPECT_EQ(id, 0x5A5A0101u);
    // The sum: 20 bytes at each of four bases, 32 more bytes, the whole root table and 0x4000
    // bytes of default.xex.
    EXPECT_EQ(read, 4u * 20 + 32 + layout.rootSize + 0x4000);
}

namespace {

// Only regular files are images (links followed); a pipe or a device is
// refused without blocking, and a table that would end past the file's end
// is not read.
TEST(XdvdfsImage, OnlyRegularFilesAreOpened) {
    testkit::TempDir dir;
    DiscContents disc;
    disc.titleId = 0x5A5A0101;
    disc.root = {File("a.txt", "a")};
    ASSERT_EQ(testkit::WriteDiscImage(dir / "good.iso", disc), "");
    std::filesystem::create_symlink(dir / "good.iso", dir / "link.iso");
    // Through the link this is a character device. Reads from it succeed, so it must be refused by
    // its file type.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.iso");
    std::filesystem::create_directories(dir / "folder.iso");
    // Under POSIX, opening a FIFO for reading with no writer waits for one. The pipe case
    // returning 0 within the time bound shows no such wait happened.
    testkit::NamedPipe pipe(dir / "pipe.iso");
    ASSERT_TRUE(pipe.ok());
    const struct {
        std::string path;
        uint32_t titleId;
    } cases[] = {{dir / "link.iso", 0x5A5A0101}, {pipe.path(), 0}, {dir / "zero.iso", 0}, {dir / "folder.iso", 0}};
    for (const auto& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(qel::ReadXexTitleId(c.path), c.titleId) << c.path;
        qel::XdvdfsImage image;
        // OpenXdvdfs succeeds exactly where a title ID is expected, here only for the link to the
        // good image.
        EXPECT_EQ(qel::OpenXdvdfs(image, c.path), c.titleId != 0) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.path << " blocked";
    }
}

TEST(XdvdfsImage, TablesMustEndInsideTheFile) {
    testkit::TempDir dir;
    RawImage raw;
    raw.Descriptor(40, 2048);
    raw.Sector(40, testkit::EncodeTable({{.offset = 0, .name = "only"}}, 2048));
    std::string path = dir / "end.iso";
    // The file ends 100 bytes into sector 41, at 41 * 2048 + 100 = 84068.
    ASSERT_EQ(testkit::WriteRawImage(path, raw, 41 * 2048 + 100), "");
    qel::XdvdfsImage image;
    ASSERT_TRUE(qel::OpenXdvdfs(image, path));
    EXPECT_EQ(image.fileSize, 41u * 2048 + 100);
    // A table fits while sector * 2048 + size stays at most fileSize. 40 * 2048 + 2148 = 84068
    // fits, and one byte more does not.
    EXPECT_TRUE(qel::XdvdfsTableFits(image, 40, 2048 + 100));
    EXPECT_FALSE(qel::XdvdfsTableFits(image, 40, 2048 + 101));
    EXPECT_TRUE(qel::XdvdfsTableFits(image, 41, 100));
    EXPECT_FALSE(qel::XdvdfsTableFits(image, 41, 101));
    EXPECT_FALSE(qel::XdvdfsTableFits(image, 42, 1));
    EXPECT_FALSE(qel::XdvdfsTableFits(image, 0xFFFFFFFF, 1)); // no wrap-around
    // A zero-length table never fits, even at sector 0.
    EXPECT_FALSE(qel::XdvdfsTableFits(image, 0, 0));
    // A table that ends on the file's last byte is still read in full.
    EXPECT_EQ(Names(qel::ReadXdvdfsDirectory(image, 40, 2048 + 100)), (std::vector<std::string>{"only"}));
}

} // namespace
