// Reads Xbox 360 disc images (XDVDFS volumes) in place: finds the volume,
// lists directory tables and reads the title ID from the root's "default.xex".
// Nothing here reports a message: bad data gives false, no entries or 0.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qel {

// An opened image. Lives on the caller's stack for one operation.
struct XdvdfsImage {
    std::ifstream stream;
    uint64_t base = 0;       // byte offset of the partition in the file
    uint32_t rootSector = 0; // sectors count from base, 2048 bytes each
    uint32_t rootSize = 0;   // bytes
    uint64_t fileSize = 0;   // bytes in the image file when it was opened
};

struct XdvdfsEntry {
    std::string name; // raw bytes from the disc
    uint32_t sector = 0;
    uint32_t size = 0; // file length, or the folder's table length
    bool isDirectory = false;
};

constexpr uint64_t kXdvdfsSectorSize = 2048;
constexpr uint32_t kXdvdfsMaxTableSize = 0x4000000; // 64 MiB

// Opens the file and looks for the volume descriptor at the four known
// partition bases. On true the stream stays open for further reads. Only
// regular files (links followed) are opened, and never in a way that blocks: a
// named pipe or a device is no disc image.
bool OpenXdvdfs(XdvdfsImage& image, const std::string& path);

// Whether a directory table of this size at this sector can be read at all:
// 1 byte to 64 MiB, lying wholly inside the image file.
bool XdvdfsTableFits(const XdvdfsImage& image, uint32_t sector, uint32_t size);

// The entries of one directory table: a node, then its right subtree, then its
// left subtree. Empty for a bad size, a table past the image's end or a short
// read.
std::vector<XdvdfsEntry> ReadXdvdfsDirectory(XdvdfsImage& image, uint32_t sector, uint32_t size);

// The title ID from the root folder's "default.xex", or 0 when none is found.
// Safe from any thread; opens and closes its own stream.
uint32_t ReadXexTitleId(const std::string& path);

} // namespace qel
