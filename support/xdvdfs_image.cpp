#include "support/xdvdfs_image.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

const char kMagic[] = "MICROSOFT*XBOX*MEDIA"; // 20 bytes, compared without the terminator
const uint64_t kDescriptorOffset = 0x10000;
const uint64_t kBases[] = {0, 0xFD90000, 0x2080000, 0x18300000};
const uint32_t kExecutionInfoKey = 0x00040006;
const uint32_t kXexReadLimit = 0x4000;

uint32_t ReadLe16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t ReadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint32_t ReadBe32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// Reads exactly size bytes at a byte position; false on a short read.
bool ReadAt(XdvdfsImage& image, uint64_t position, void* out, size_t size) {
    image.stream.clear();
    image.stream.seekg((std::streamoff)position);
    if (!image.stream) return false;
    image.stream.read((char*)out, (std::streamsize)size);
    return (size_t)image.stream.gcount() == size;
}

// Reads a whole directory table; empty for a bad size or a short read. A
// table that cannot fit in the file is refused before its buffer is made.
std::vector<uint8_t> ReadTable(XdvdfsImage& image, uint32_t sector, uint32_t size) {
    if (!XdvdfsTableFits(image, sector, size)) return {};
    std::vector<uint8_t> table(size, 0);
    if (!ReadAt(image, image.base + (uint64_t)sector * kXdvdfsSectorSize, table.data(), size)) return {};
    return table;
}

// Walks the binary tree of a table with an explicit stack, so no crafted tree
// can exhaust the call stack; the visited set bounds the work by the number of
// distinct offsets. visit(entry) returns false to stop early.
template <typename Visit> void WalkTable(const std::vector<uint8_t>& table, Visit visit) {
    const uint64_t size = table.size();
    // Every offset is a link times 4 (or the root's 0), so one bit per 4 bytes.
    std::vector<bool> visited(size / 4 + 1, false);
    std::vector<uint32_t> stack;
    stack.push_back(0);
    while (!stack.empty()) {
        uint32_t o = stack.back();
        stack.pop_back();
        if ((uint64_t)o + 14 > size) continue;
        if (visited[o / 4]) continue;
        visited[o / 4] = true;
        const uint8_t* p = table.data() + o;
        uint32_t left = ReadLe16(p);
        uint32_t right = ReadLe16(p + 2);
        if (left == 0xFFFF && right == 0xFFFF) continue; // padding
        uint32_t nameLength = p[13];
        if ((uint64_t)o + 14 + nameLength > size) continue;
        XdvdfsEntry entry;
        entry.name.assign((const char*)p + 14, nameLength);
        entry.sector = ReadLe32(p + 4);
        entry.size = ReadLe32(p + 8);
        entry.isDirectory = (p[12] & 0x10) != 0;
        if (!visit(std::move(entry))) return;
        // The right child is pushed last so it is walked first.
        if (left != 0 && left != 0xFFFF) stack.push_back(left * 4);
        if (right != 0 && right != 0xFFFF) stack.push_back(right * 4);
    }
}

bool IsDefaultXex(const std::string& name) {
    const char want[] = "default.xex";
    if (name.size() != 11) return false;
    for (size_t i = 0; i < 11; i++)
        if (std::tolower((unsigned char)name[i]) != want[i]) return false;
    return true;
}

} // namespace

bool OpenXdvdfs(XdvdfsImage& image, const std::string& path) {
    // Opening a named pipe waits for a writer, for ever; O_NONBLOCK never
    // waits, and fstat then tells a regular file from a pipe or a device.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    image.fileSize = (uint64_t)info.st_size;
    // Unbuffered: every read goes straight to the file, so identifying a large
    // image costs only the bytes asked for, and 1 MiB reads skip a copy.
    image.stream.rdbuf()->pubsetbuf(nullptr, 0);
    // Through the descriptor checked above, so the name cannot be swapped for
    // a pipe in between; by name only where /proc is missing.
    image.stream.open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::binary);
    if (!image.stream) {
        image.stream.clear();
        image.stream.open(path, std::ios::in | std::ios::binary);
    }
    ::close(fd);
    if (!image.stream) return false;
    bool found = false;
    for (uint64_t base : kBases) {
        char magic[20];
        if (ReadAt(image, base + kDescriptorOffset, magic, sizeof(magic)) && std::memcmp(magic, kMagic, 20) == 0) {
            image.base = base;
            found = true;
            break;
        }
    }
    if (!found) return false;
    // A descriptor cut off before the root's sector and size is no volume.
    uint8_t descriptor[32];
    std::memset(descriptor, 0, sizeof(descriptor));
    image.stream.clear();
    image.stream.seekg((std::streamoff)(image.base + kDescriptorOffset));
    image.stream.read((char*)descriptor, sizeof(descriptor));
    if (image.stream.gcount() < 28) {
        image.base = 0;
        return false;
    }
    image.rootSector = ReadLe32(descriptor + 20);
    image.rootSize = ReadLe32(descriptor + 24);
    return true;
}

bool XdvdfsTableFits(const XdvdfsImage& image, uint32_t sector, uint32_t size) {
    if (size == 0 || size > kXdvdfsMaxTableSize) return false;
    uint64_t start = image.base + (uint64_t)sector * kXdvdfsSectorSize;
    return start <= image.fileSize && size <= image.fileSize - start;
}

std::vector<XdvdfsEntry> ReadXdvdfsDirectory(XdvdfsImage& image, uint32_t sector, uint32_t size) {
    std::vector<XdvdfsEntry> entries;
    std::vector<uint8_t> table = ReadTable(image, sector, size);
    if (table.empty()) return entries;
    WalkTable(table, [&](XdvdfsEntry&& entry) {
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

uint32_t ReadXexTitleId(const std::string& path) {
    XdvdfsImage image;
    if (!OpenXdvdfs(image, path)) return 0;
    std::vector<uint8_t> table = ReadTable(image, image.rootSector, image.rootSize);
    if (table.empty()) return 0;
    // Only the first match in walk order counts; the walk stops there, so no
    // list of the whole root table is built.
    bool found = false;
    XdvdfsEntry xex;
    WalkTable(table, [&](XdvdfsEntry&& entry) {
        if (entry.isDirectory || !IsDefaultXex(entry.name)) return true;
        xex = std::move(entry);
        found = true;
        return false;
    });
    table = std::vector<uint8_t>();
    if (!found) return 0;

    uint32_t len = xex.size < kXexReadLimit ? xex.size : kXexReadLimit;
    if (len < 24) return 0;
    std::vector<uint8_t> head(len, 0);
    if (!ReadAt(image, image.base + (uint64_t)xex.sector * kXdvdfsSectorSize, head.data(), len)) return 0;
    if (std::memcmp(head.data(), "XEX2", 4) != 0) return 0;
    uint32_t count = ReadBe32(head.data() + 20);
    for (uint64_t k = 0; k < count; k++) {
        uint64_t at = 24 + 8 * k;
        if (at + 8 > len) return 0;
        if (ReadBe32(head.data() + at) != kExecutionInfoKey) continue;
        uint64_t offset = ReadBe32(head.data() + at + 4);
        if (offset <= (uint64_t)len - 16) return ReadBe32(head.data() + offset + 12);
    }
    return 0;
}

} // namespace qel
