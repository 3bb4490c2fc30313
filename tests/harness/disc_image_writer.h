// Writes Xbox 360 disc images (XDVDFS volume, optional XEX2 "default.xex") for
// tests and benchmarks. Written from the on-disc format alone; it shares no
// code with the reader in support/.
//
// Two modes:
//
// Realistic: describe a tree and get a well-formed image.
//     testkit::DiscContents disc;
//     disc.titleId = 0x5A5A0101;           // adds "default.xex" to the root
//     disc.base = 0xFD90000;               // partition base; gaps stay sparse
//     disc.root = {testkit::Folder("media", {testkit::File("a.txt", "hello"),
//                                            testkit::PatternFile("big.bin", 3 << 20, 7)}),
//                  testkit::Folder("empty")};
//     std::string error = testkit::WriteDiscImage(path, disc, &layout);
//     ... extract ...
//     EXPECT_EQ(testkit::CheckExtractedTree(outFolder, disc), "");
//   Directory tables are balanced binary search trees in case-insensitive name
//   order (the middle name at offset 0), entries 4-byte aligned and never
//   crossing a sector, the rest of each sector 0xFF; an empty folder gets one
//   sector of 0xFF. Sector 32 holds the volume descriptor; from sector 33 come
//   the tables (root first, then the folders depth first), then the files in
//   the order of their tables and names, each starting on a new sector (0-byte
//   files get sector 0). Everything not written (the space before the base,
//   sector tails) stays a hole of zeros. Pattern files are generated in
//   chunks, so sizes of gigabytes need no memory.
//
// Raw: place bytes by hand for broken images (cycles, bad sizes, names past
// the table, images cut short).
//     testkit::RawImage raw;
//     raw.base = 0;
//     raw.Descriptor(40, 2048);
//     raw.Sector(40, testkit::EncodeTable({{.left = 0, .right = 0, .sector = 41, .size = 5, .name = "a"}}, 2048));
//     raw.Sector(41, "hello");
//     testkit::WriteRawImage(path, raw);          // or a fileSize to cut it short
//
// The writers and the checker return "" on success or a text saying what
// failed; nothing here uses GoogleTest, so benchmark programs can link it too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

constexpr uint64_t kDiscSector = 2048;
constexpr uint64_t kDiscBases[] = {0, 0xFD90000, 0x2080000, 0x18300000};

// ---- Content generator ------------------------------------------------------
// The byte at an offset of a generated file with a seed. Any chunk of a huge
// file can be made or checked on its own.
uint8_t PatternByte(uint32_t seed, uint64_t offset);
void FillPattern(uint32_t seed, uint64_t offset, uint8_t* out, size_t count);
std::string PatternBytes(uint32_t seed, uint64_t size);

// ---- Realistic mode ------------------------------------------------------------
struct DiscNode {
    std::string name; // raw bytes, any value (even "/" or "..")
    bool isFolder = false;
    std::string data;       // file content when generated is false
    bool generated = false; // content from the pattern generator instead
    uint64_t size = 0;      // generated size in bytes (at most 0xFFFFFFFF)
    uint32_t seed = 0;
    std::vector<DiscNode> children; // a folder's entries
};

DiscNode Folder(std::string name, std::vector<DiscNode> children = {});
DiscNode File(std::string name, std::string data);
DiscNode PatternFile(std::string name, uint64_t size, uint32_t seed);

// A "default.xex" of size bytes (at least 96) whose XEX2 header has two
// optional headers, the second the execution info carrying titleId; the rest
// is pattern bytes.
std::string XexFile(uint32_t titleId, uint32_t size = 0x6000);

struct DiscContents {
    std::vector<DiscNode> root;
    uint32_t titleId = 0; // not 0: XexFile(titleId, xexSize) is added to the root as "default.xex"
    uint32_t xexSize = 0x6000;
    uint64_t base = 0;        // partition base (see kDiscBases)
    uint64_t minimumSize = 0; // the file is extended (sparse) to at least this many bytes
};

struct DiscLayout {
    uint32_t rootSector = 0;
    uint32_t rootSize = 0;
    uint64_t fileSize = 0;
    uint64_t dataBytes = 0; // sum of all file sizes, default.xex included
};

std::string WriteDiscImage(const std::string& path, const DiscContents& disc, DiscLayout* layout = nullptr);

// Compares an extracted folder with the disc, byte for byte, and reports the
// first difference ("" when equal). Extra files or folders on disk count as a
// difference. Nodes whose names an extractor must skip ("", ".", "..", names
// with a control byte, "/", ":" or a backslash) must be absent, and so must
// folders more than 32 levels below the root.
std::string CheckExtractedTree(const std::string& folder, const DiscContents& disc);

// ---- Raw mode -------------------------------------------------------------------
struct RawEntry {
    uint32_t offset = 0; // byte offset in the table; links reach multiples of 4
    uint16_t left = 0;   // links in 4-byte units; 0 and 0xFFFF mean none
    uint16_t right = 0;
    uint32_t sector = 0;
    uint32_t size = 0;
    uint8_t attributes = 0; // 0x10 marks a folder
    std::string name;
    int nameLength = -1; // the stored length byte; -1 means name.size()
};

// A tableBytes-long table of 0xFF with the entries placed at their offsets;
// bytes that would fall past tableBytes are dropped.
std::string EncodeTable(const std::vector<RawEntry>& entries, uint32_t tableBytes);
// The 32-byte volume descriptor.
std::string EncodeDescriptor(uint32_t rootSector, uint32_t rootSize);

struct RawImage {
    uint64_t base = 0;
    std::map<uint64_t, std::string> pieces; // absolute byte offset -> bytes

    void At(uint64_t offset, std::string bytes) { pieces[offset] = std::move(bytes); }
    void Sector(uint32_t sector, std::string bytes) { At(base + sector * kDiscSector, std::move(bytes)); }
    void Descriptor(uint32_t rootSector, uint32_t rootSize) {
        At(base + 0x10000, EncodeDescriptor(rootSector, rootSize));
    }
};

// fileSize 0: the file ends with the last piece; otherwise the file is cut or
// extended (sparse) to exactly fileSize bytes.
std::string WriteRawImage(const std::string& path, const RawImage& image, uint64_t fileSize = 0);

// A disc whose root holds "default.xex" for titleId and "huge.bin" of
// hugeSize zero bytes, which costs nothing on disk: for long installs.
std::string WriteHugeDisc(const std::string& path, uint32_t titleId, uint32_t hugeSize);

// Crafted images that list far more than they hold; each has "default.xex"
// for titleId in its root, so an install gets as far as the copy.
//   SharedTables:     three levels of 64 folders, all of one level pointing at
//                     the same next table; the last holds "data.bin" (1 MiB):
//                     262,144 paths to it in a 1.1 MB image.
//   TableChain:       32 tables below the root, each with folders "a" and "b"
//                     pointing at the next; the last holds "end.txt": 2^32 paths.
//   OverlappingFiles: 16,000 files of 4 GiB - 1 over the same sectors of a
//                     4 GiB sparse image.
//   TablesPastTheEnd: 16,000 folders "d" claiming a 64 MiB table that would end
//                     past the end of the 1 MB image; "keep.bin" (1 MiB) beside.
enum class CraftedDisc { SharedTables, TableChain, OverlappingFiles, TablesPastTheEnd };
std::string WriteCraftedDisc(const std::string& path, CraftedDisc kind, uint32_t titleId);

// Byte helpers for hand-made XEX headers and tables (the text grows as needed).
void PutLe16(std::string& bytes, size_t at, uint16_t value);
void PutLe32(std::string& bytes, size_t at, uint32_t value);
void PutBe32(std::string& bytes, size_t at, uint32_t value);

} // namespace testkit
