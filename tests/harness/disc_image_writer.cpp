/*
 * Writes test disc images in the XDVDFS layout and checks extracted folders against them. In the
 * realistic mode, a DiscContents tree is planned into one directory table per folder, each a
 * balanced search tree of entries in case-insensitive name order. The tables go from sector 33,
 * the file data follows them, and the descriptor is written at base plus 0x10000.
 * CheckExtractedTree compares an extractor's output with the same tree. The raw mode places
 * hand-built tables and bytes at chosen sectors for malformed discs. Pattern files are generated
 * from a seed in chunks, both to write them and to verify them.
 */
#include "tests/harness/disc_image_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testkit {

namespace {

// Copied as 20 bytes, without its terminator, by EncodeDescriptor.
const char kMagic[] = "MICROSOFT*XBOX*MEDIA";
// 32 sectors of 2048 bytes.
const uint64_t kDescriptorOffset = 0x10000; // sector 32 of the partition
// The sector just after the descriptor's, where the root table goes.
const uint32_t kFirstFreeSector = 33;
// Generated files are written and compared 1 MiB at a time, so their size does not set memory use.
const size_t kChunk = 1 << 20;

// Stateless bit scrambler: any output word can be computed straight from its input, with no
// earlier words needed.
uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The seed goes above bit 40, so different seeds give unrelated streams. Word i covers bytes 8i to
// 8i+7.
uint64_t PatternWord(uint32_t seed, uint64_t index) { return SplitMix(((uint64_t)seed << 40) ^ index); }

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Loops over short writes and retries on EINTR. Returns false on any other error or a zero-byte
// write. ErrnoText then reports errno.
bool WriteAll(int fd, uint64_t offset, const void* data, size_t size) {
    const char* p = (const char*)data;
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += (uint64_t)n;
        size -= (size_t)n;
    }
    return true;
}

// ASCII letters only. This is the sort key for table order.
std::string Upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// What an extractor must leave out.
bool IsSkippedName(const std::string& name) {
    // For example "a:b", "x/y" and "." are never expected on disk.
    if (name.empty() || name == "." || name == "..") return true;
    for (char c : name)
        if ((unsigned char)c < 0x20 || c == '/' || c == ':' || c == '\\') return true;
    return false;
}

// A copy of the root, plus a generated default.xex when titleId is not 0.
std::vector<DiscNode> RootNodes(const DiscContents& disc) {
    std::vector<DiscNode> root = disc.root;
    if (disc.titleId != 0) root.push_back(File("default.xex", XexFile(disc.titleId, disc.xexSize)));
    return root;
}

// Generated files have no data of their own, so size gives their length.
uint64_t NodeSize(const DiscNode& node) { return node.generated ? node.size : node.data.size(); }

// One folder's table while the image is planned.
struct Table {
    std::vector<const DiscNode*> children; // in name order
    std::vector<uint32_t> offsets;         // byte offset of each child's entry
    std::vector<uint16_t> left, right;     // links in 4-byte units
    // Set by PlanTables. WriteDiscImage uses it to reserve the table's sectors.
    uint32_t bytes = 0;                    // a whole number of sectors
    // Filled in by WriteDiscImage once all table sizes are known.
    uint32_t sector = 0;
    std::vector<int> childTable; // index into the table list for folders, -1 for files
    // Filled in by WriteDiscImage before EncodePlannedTable runs.
    std::vector<uint32_t> childSector, childSize;
};

// Lays out the sorted range [lo, hi) as a balanced search tree in pre-order and
// returns the offset of its root entry (0 when empty, which no child can be).
uint32_t PlaceSubtree(Table& t, size_t lo, size_t hi, uint32_t& cursor, std::string& error) {
    if (lo >= hi) return 0;
    size_t mid = lo + (hi - lo) / 2;
    // 14 header bytes plus the name, rounded up to a multiple of 4. "default.xex" takes 14 + 11 =
    // 25, so 28 bytes.
    uint32_t entryBytes = (uint32_t)((14 + t.children[mid]->name.size() + 3) & ~(size_t)3);
    // An entry never crosses a sector boundary. At cursor 2040, a 28-byte entry would end at 2068,
    // so it moves to 2048. The skipped bytes stay 0xFF.
    if (cursor % kDiscSector + entryBytes > kDiscSector) cursor = (uint32_t)((cursor / kDiscSector + 1) * kDiscSector);
    uint32_t at = cursor;
    t.offsets[mid] = at;
    cursor += entryBytes;
    // Pre-order: a node's entry comes before both of its subtrees.
    uint32_t l = PlaceSubtree(t, lo, mid, cursor, error);
    uint32_t r = PlaceSubtree(t, mid + 1, hi, cursor, error);
    // Links are byte offsets divided by 4 in 16 bits. The error is recorded, the recursion
    // finishes, and PlanTables checks it afterwards.
    if (l / 4 > 0xFFFE || r / 4 > 0xFFFE) error = "a directory table grew past the reach of its 16-bit links";
    t.left[mid] = (uint16_t)(l / 4);
    t.right[mid] = (uint16_t)(r / 4);
    return at;
}

// Fills tables[index] for this folder, then appends and fills one table per child folder,
// depth-first. So a folder's subtables follow it in the list in pre-order.
std::string PlanTables(const std::vector<DiscNode>& nodes, std::vector<Table>& tables, int index) {
    Table& t = tables[index];
    for (const DiscNode& n : nodes) {
        if (n.name.size() > 255) return "a name is longer than 255 bytes";
        t.children.push_back(&n);
    }
    // A stable sort keeps names that differ only in case in their input order.
    std::stable_sort(t.children.begin(), t.children.end(),
                     [](const DiscNode* a, const DiscNode* b) { return Upper(a->name) < Upper(b->name); });
    size_t count = t.children.size();
    t.offsets.assign(count, 0);
    t.left.assign(count, 0);
    t.right.assign(count, 0);
    t.childTable.assign(count, -1);
    t.childSector.assign(count, 0);
    t.childSize.assign(count, 0);
    uint32_t cursor = 0;
    std::string error;
    PlaceSubtree(t, 0, count, cursor, error);
    if (!error.empty()) return error;
    // Rounded up to whole sectors, and at least one sector even for an empty folder. A cursor of
    // 2076 gives 4096.
    t.bytes = (uint32_t)std::max<uint64_t>(kDiscSector, (cursor + kDiscSector - 1) / kDiscSector * kDiscSector);
    // Growing the list moves the tables: index, never hold a reference here.
    for (size_t i = 0; i < count; i++) {
        const DiscNode* node = tables[index].children[i];
        if (!node->isFolder) continue;
        int child = (int)tables.size();
        tables.emplace_back();
        tables[index].childTable[i] = child;
        // Each child folder's whole subtree is planned before the next sibling. WriteDiscImage
        // later assigns sectors in this same order.
        error = PlanTables(node->children, tables, child);
        if (!error.empty()) return error;
    }
    return "";
}

std::string EncodePlannedTable(const Table& t) {
    // Bytes that no entry covers, such as the tail of a sector, are 0xFF.
    std::string bytes(t.bytes, '\xFF');
    for (size_t i = 0; i < t.children.size(); i++) {
        const DiscNode& n = *t.children[i];
        std::string e(14, '\0');
        PutLe16(e, 0, t.left[i]);
        PutLe16(e, 2, t.right[i]);
        PutLe32(e, 4, t.childSector[i]);
        PutLe32(e, 8, t.childSize[i]);
        e[12] = n.isFolder ? '\x10' : '\x80'; // 0x80: the "normal file" attribute of real discs
        // Fits in one byte because PlanTables rejects names longer than 255.
        e[13] = (char)n.name.size();
        e += n.name;
        std::memcpy(&bytes[t.offsets[i]], e.data(), e.size());
    }
    return bytes;
}

// Checks the kind first (symlink_status, so a link does not count as a file), then the size, then
// the contents chunk by chunk against the data or the regenerated pattern.
std::string CompareFile(const std::string& path, const DiscNode& node) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return path + " is missing or not a file";
    uint64_t want = NodeSize(node);
    uint64_t have = fs::file_size(path, ec);
    if (ec || have != want) return path + " has " + std::to_string(have) + " bytes, expected " + std::to_string(want);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> got(kChunk), expected(kChunk);
    for (uint64_t at = 0; at < want; at += kChunk) {
        size_t n = (size_t)std::min<uint64_t>(kChunk, want - at);
        in.read((char*)got.data(), (std::streamsize)n);
        if ((size_t)in.gcount() != n) return path + " could not be read back";
        if (node.generated)
            FillPattern(node.seed, at, expected.data(), n);
        else
            std::memcpy(expected.data(), node.data.data() + at, n);
        if (std::memcmp(got.data(), expected.data(), n) != 0) {
            size_t i = 0;
            while (got[i] == expected[i]) i++;
            return path + " differs at byte " + std::to_string(at + i);
        }
    }
    return "";
}

// First checks every expected child recursively, then lists the folder so anything not expected is
// reported. Returns the first difference found.
std::string CompareFolder(const std::string& folder, const std::vector<DiscNode>& nodes, int depth) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return folder + " is missing or not a folder";
    std::set<std::string> expected;
    for (const DiscNode& n : nodes) {
        // Folders more than 32 levels below the root are not extracted.
        if (IsSkippedName(n.name) || (n.isFolder && depth >= 32)) continue;
        expected.insert(n.name);
        std::string path = folder + "/" + n.name;
        std::string diff = n.isFolder ? CompareFolder(path, n.children, depth + 1) : CompareFile(path, n);
        if (!diff.empty()) return diff;
    }
    // Names that were skipped are not in expected, so an extractor that wrote one fails here.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!expected.count(name)) return folder + "/" + name + " should not be there";
    }
    if (ec) return folder + " cannot be listed";
    return "";
}

} // namespace

// ---- Content generator ------------------------------------------------------

uint8_t PatternByte(uint32_t seed, uint64_t offset) {
    // Little-endian within each word. Offset 13 is word 1 shifted by 40 bits, so byte 5 of that
    // word.
    return (uint8_t)(PatternWord(seed, offset / 8) >> (8 * (offset % 8)));
}

// Gives the same bytes as PatternByte would one by one. It handles the unaligned head, whole
// words, then the tail, so any chunk of a file can be produced alone.
void FillPattern(uint32_t seed, uint64_t offset, uint8_t* out, size_t count) {
    size_t i = 0;
    while (i < count && (offset + i) % 8 != 0) {
        out[i] = PatternByte(seed, offset + i);
        i++;
    }
    for (; i + 8 <= count; i += 8) {
        uint64_t w = PatternWord(seed, (offset + i) / 8);
        for (int b = 0; b < 8; b++) out[i + b] = (uint8_t)(w >> (8 * b));
    }
    for (; i < count; i++) out[i] = PatternByte(seed, offset + i);
}

std::string PatternBytes(uint32_t seed, uint64_t size) {
    std::string s(size, '\0');
    FillPattern(seed, 0, (uint8_t*)s.data(), s.size());
    return s;
}

// ---- Realistic mode ------------------------------------------------------------

DiscNode Folder(std::string name, std::vector<DiscNode> children) {
    DiscNode n;
    n.name = std::move(name);
    n.isFolder = true;
    n.children = std::move(children);
    return n;
}

DiscNode File(std::string name, std::string data) {
    DiscNode n;
    n.name = std::move(name);
    n.data = std::move(data);
    return n;
}

// data stays empty. The size and seed alone define the contents.
DiscNode PatternFile(std::string name, uint64_t size, uint32_t seed) {
    DiscNode n;
    n.name = std::move(name);
    n.generated = true;
    n.size = size;
    n.seed = seed;
    return n;
}

std::string XexFile(uint32_t titleId, uint32_t size) {
    // At least 0x60 bytes, enough for every header field written below.
    size = std::max<uint32_t>(size, 0x60);
    std::string x = PatternBytes(titleId, size);
    // The header area is zeroed so no pattern bytes are left in it between the fields that are
    // set.
    std::memset(&x[0], 0, 0x58);
    std::memcpy(&x[0], "XEX2", 4);
    PutBe32(x, 4, 0x00000001);  // module flags: title module
    PutBe32(x, 8, 0x00003000);  // PE data offset
    PutBe32(x, 16, 0x00000048); // security info offset
    PutBe32(x, 20, 2);          // optional header count
    PutBe32(x, 24, 0x00010201); // image base address, value inline
    PutBe32(x, 28, 0x82000000);
    PutBe32(x, 32, 0x00040006); // execution info, value = its offset
    PutBe32(x, 36, 0x40);
    // Execution info: media ID, version, base version, title ID, then platform,
    // executable type, disc number, disc count, save game ID.
    PutBe32(x, 0x40, 0x4D495256);
    PutBe32(x, 0x44, 0x20000001);
    PutBe32(x, 0x48, 0x20000000);
    PutBe32(x, 0x4C, titleId);
    x[0x52] = 1;
    x[0x53] = 1;
    PutBe32(x, 0x54, titleId);
    return x;
}

// Plans the tables, gives them sectors from 33 in planning order, then gives each non-empty file
// its sectors in table order. It writes the descriptor, the tables and the files, then sizes the
// file. Offsets in the image are disc.base plus sector times 2048.
std::string WriteDiscImage(const std::string& path, const DiscContents& disc, DiscLayout* layout) {
    std::vector<DiscNode> root = RootNodes(disc);
    std::vector<Table> tables(1);
    std::string error = PlanTables(root, tables, 0);
    if (!error.empty()) return error;

    // Tables first (root at the first free sector), then the files in table order.
    uint64_t next = kFirstFreeSector;
    for (Table& t : tables) {
        t.sector = (uint32_t)next;
        next += t.bytes / kDiscSector;
    }
    struct Placed {
        const DiscNode* node;
        uint64_t sector;
    };
    std::vector<Placed> files;
    uint64_t dataBytes = 0;
    for (Table& t : tables) {
        for (size_t i = 0; i < t.children.size(); i++) {
            const DiscNode& n = *t.children[i];
            if (n.isFolder) {
                // A folder entry points at its child table's sector and its whole byte size.
                t.childSector[i] = tables[t.childTable[i]].sector;
                t.childSize[i] = tables[t.childTable[i]].bytes;
                continue;
            }
            uint64_t size = NodeSize(n);
            if (size > 0xFFFFFFFFull) return "file " + n.name + " is larger than 4 GiB - 1";
            t.childSize[i] = (uint32_t)size;
            // An empty file gets sector 0 and uses no sectors. A 5000-byte file takes 3 sectors.
            t.childSector[i] = size == 0 ? 0 : (uint32_t)next;
            if (size != 0) files.push_back({&n, next});
            next += (size + kDiscSector - 1) / kDiscSector;
            dataBytes += size;
        }
    }
    if (next > 0xFFFFFFFFull) return "the image needs more sectors than 32 bits can number";

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return ErrnoText("cannot create", path);
    std::string descriptor = EncodeDescriptor(tables[0].sector, tables[0].bytes);
    bool ok = WriteAll(fd, disc.base + kDescriptorOffset, descriptor.data(), descriptor.size());
    for (const Table& t : tables) {
        if (!ok) break;
        std::string bytes = EncodePlannedTable(t);
        ok = WriteAll(fd, disc.base + t.sector * kDiscSector, bytes.data(), bytes.size());
    }
    std::vector<uint8_t> chunk;
    for (const Placed& f : files) {
        if (!ok) break;
        uint64_t at = disc.base + f.sector * kDiscSector;
        if (!f.node->generated) {
            ok = WriteAll(fd, at, f.node->data.data(), f.node->data.size());
            continue;
        }
        chunk.resize(kChunk);
        // Generated data is produced and written one chunk at a time.
        for (uint64_t done = 0; ok && done < f.node->size; done += kChunk) {
            size_t n = (size_t)std::min<uint64_t>(kChunk, f.node->size - done);
            FillPattern(f.node->seed, done, chunk.data(), n);
            ok = WriteAll(fd, at + done, chunk.data(), n);
        }
    }
    // Grows the file to minimumSize with a hole when needed, and pads the last data sector's tail
    // with zeros.
    uint64_t fileSize = std::max(disc.base + next * kDiscSector, disc.minimumSize);
    if (ok) ok = ftruncate(fd, (off_t)fileSize) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) return ErrnoText("cannot write", path);
    // layout is optional. It is only filled after a successful write.
    if (layout) {
        layout->rootSector = tables[0].sector;
        layout->rootSize = tables[0].bytes;
        layout->fileSize = fileSize;
        layout->dataBytes = dataBytes;
    }
    return "";
}

std::string CheckExtractedTree(const std::string& folder, const DiscContents& disc) {
    return CompareFolder(folder, RootNodes(disc), 0);
}

// ---- Raw mode -------------------------------------------------------------------

std::string EncodeTable(const std::vector<RawEntry>& entries, uint32_t tableBytes) {
    std::string table(tableBytes, '\xFF');
    for (const RawEntry& r : entries) {
        std::string e(14, '\0');
        PutLe16(e, 0, r.left);
        PutLe16(e, 2, r.right);
        PutLe32(e, 4, r.sector);
        PutLe32(e, 8, r.size);
        e[12] = (char)r.attributes;
        e[13] = (char)(r.nameLength < 0 ? r.name.size() : (size_t)r.nameLength);
        e += r.name;
        for (size_t i = 0; i < e.size() && r.offset + i < tableBytes; i++) table[r.offset + i] = e[i];
    }
    return table;
}

// The root table at sector 40 holds default.xex at sector 41. Its right link, 8, points to byte
// 32, where huge.bin starts at sector 100. The file is only extended to cover huge.bin, which
// leaves its data a hole of zeros.
std::string WriteHugeDisc(const std::string& path, uint32_t titleId, uint32_t hugeSize) {
    std::string xex = XexFile(titleId);
    RawEntry xexEntry;
    xexEntry.right = 8; // huge.bin at byte 32
    xexEntry.sector = 41;
    xexEntry.size = (uint32_t)xex.size();
    xexEntry.name = "default.xex";
    RawEntry hugeEntry;
    hugeEntry.offset = 32;
    hugeEntry.sector = 100;
    hugeEntry.size = hugeSize;
    hugeEntry.name = "huge.bin";
    RawImage raw;
    raw.Descriptor(40, kDiscSector);
    raw.Sector(40, EncodeTable({xexEntry, hugeEntry}, kDiscSector));
    raw.Sector(41, xex);
    return WriteRawImage(path, raw, 100ull * kDiscSector + hugeSize);
}

std::string WriteCraftedDisc(const std::string& path, CraftedDisc kind, uint32_t titleId) {
    const uint32_t kRoot = 40;
    const uint8_t kFolder = 0x10;
    std::string xex = XexFile(titleId);
    RawImage raw;
    // Entries on a chain of right links, each right after the one before
    // (4-byte aligned); the root's first entry is "default.xex".
    auto chain = [](std::vector<RawEntry>& entries) {
        uint32_t offset = 0;
        for (size_t i = 0; i < entries.size(); i++) {
            entries[i].offset = offset;
            offset = (offset + 14 + (uint32_t)entries[i].name.size() + 3) & ~3u;
            entries[i].right = i + 1 < entries.size() ? (uint16_t)(offset / 4) : 0;
        }
    };
    RawEntry xexEntry;
    xexEntry.name = "default.xex";
    xexEntry.size = (uint32_t)xex.size();
    switch (kind) {
    case CraftedDisc::SharedTables: {
        // Root 40, levels at 41, 42, 43; default.xex at 44; data.bin at 60.
        xexEntry.sector = 44;
        // Each level has 64 folder names that all lead to the next level's single table. data.bin
        // is reached through 64 × 64 × 64 = 262,144 paths.
        for (uint32_t level = 0; level < 4; level++) {
            std::vector<RawEntry> entries;
            if (level == 0) entries.push_back(xexEntry);
            if (level < 3) {
                for (int i = 0; i < 64; i++) {
                    char name[8];
                    std::snprintf(name, sizeof(name), "d%02d", i);
                    entries.push_back({.sector = kRoot + level + 1, .size = 2048, .attributes = kFolder, .name = name});
                }
            } else {
                entries.push_back({.sector = 60, .size = 1 << 20, .name = "data.bin"});
            }
            chain(entries);
            raw.Sector(kRoot + level, EncodeTable(entries, 2048));
        }
        raw.Sector(44, xex);
        raw.Sector(60, PatternBytes(60, 1 << 20));
        break;
    }
    case CraftedDisc::TableChain: {
        // Root 40, then tables 41 to 72; default.xex at 80, end.txt at 100.
        xexEntry.sector = 80;
        // Tables 0 to 31 each hold folders "a" and "b", both pointing at the next table. That
        // gives 2^32 paths to end.txt, 32 folders deep.
        for (uint32_t t = 0; t <= 32; t++) {
            std::vector<RawEntry> entries;
            if (t == 0) entries.push_back(xexEntry);
            if (t < 32) {
                entries.push_back({.sector = kRoot + t + 1, .size = 2048, .attributes = kFolder, .name = "a"});
                entries.push_back({.sector = kRoot + t + 1, .size = 2048, .attributes = kFolder, .name = "b"});
            } else {
                entries.push_back({.sector = 100, .size = 4, .name = "end.txt"});
            }
            chain(entries);
            raw.Sector(kRoot + t, EncodeTable(entries, 2048));
        }
        raw.Sector(80, xex);
        raw.Sector(100, "end\n");
        break;
    }
    case CraftedDisc::OverlappingFiles:
    case CraftedDisc::TablesPastTheEnd: {
        // A 256 KiB root table (sectors 40 to 167) of about 16,000 entries 16
        // bytes long: links in 4-byte units reach no further.
        const uint32_t kTableBytes = 256 << 10;
        xexEntry.sector = 200;
        std::vector<RawEntry> entries = {xexEntry};
        bool files = kind == CraftedDisc::OverlappingFiles;
        // "f" and "d" entries take 16 bytes each. With the 28-byte default.xex entry, 256,028
        // bytes are used, and the largest link is 64,007.
        for (int i = 0; i < 16000; i++) {
            if (files)
                entries.push_back({.sector = 300, .size = 0xFFFFFFFF, .name = "f"});
            else
                entries.push_back({.sector = 600, .size = 0x4000000, .attributes = kFolder, .name = "d"});
        }
        if (!files) entries.push_back({.sector = 300, .size = 1 << 20, .name = "keep.bin"});
        chain(entries);
        raw.Descriptor(kRoot, kTableBytes);
        raw.Sector(kRoot, EncodeTable(entries, kTableBytes));
        raw.Sector(200, xex);
        raw.Sector(300, PatternBytes(300, 1 << 20));
        // OverlappingFiles makes 16,000 files of 0xFFFFFFFF bytes, all starting at sector 300, in
        // a 4 GiB file. In the other kind, every folder points at a 64 MiB table at sector 600,
        // but the file ends at 1,662,976 bytes.
        return WriteRawImage(path, raw, files ? (4ull << 30) : 300 * kDiscSector + (1 << 20));
    }
    }
    // Only SharedTables and TableChain reach here. They use a one-sector root, and the file ends
    // at the furthest piece.
    raw.Descriptor(kRoot, 2048);
    return WriteRawImage(path, raw);
}

// 32 bytes: the magic text, then the root sector at byte 20 and its size at byte 24, both
// little-endian.
std::string EncodeDescriptor(uint32_t rootSector, uint32_t rootSize) {
    std::string d(32, '\0');
    std::memcpy(&d[0], kMagic, 20);
    PutLe32(d, 20, rootSector);
    PutLe32(d, 24, rootSize);
    return d;
}

// Writes each piece at its offset and stops writing after the first failure. A fileSize of 0 means
// the end of the furthest piece. A larger fileSize leaves a hole of zeros after the pieces.
std::string WriteRawImage(const std::string& path, const RawImage& image, uint64_t fileSize) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return ErrnoText("cannot create", path);
    bool ok = true;
    uint64_t end = 0;
    for (const auto& [offset, bytes] : image.pieces) {
        if (ok) ok = WriteAll(fd, offset, bytes.data(), bytes.size());
        end = std::max<uint64_t>(end, offset + bytes.size());
    }
    if (ok) ok = ftruncate(fd, (off_t)(fileSize ? fileSize : end)) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) return ErrnoText("cannot write", path);
    return "";
}

// Like the other Put functions, grows the text with zeros when it is too short for the value.
void PutLe16(std::string& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
    bytes[at] = (char)(value & 0xFF);
    bytes[at + 1] = (char)(value >> 8);
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    for (int i = 0; i < 4; i++) bytes[at + i] = (char)((value >> (8 * i)) & 0xFF);
}

void PutBe32(std::string& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    for (int i = 0; i < 4; i++) bytes[at + i] = (char)((value >> (8 * (3 - i))) & 0xFF);
}

} // namespace testkit
