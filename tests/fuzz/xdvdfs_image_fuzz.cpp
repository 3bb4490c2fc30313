// fuzz-sources: support/xdvdfs_image.cpp
// Opens arbitrary bytes as a disc image, walks every directory table it can
// reach and reads the title ID. The first byte picks the partition base; the
// rest is placed at that base's volume descriptor (sector 32), so the input's
// first 32 bytes are the descriptor and sector 33 starts 2048 bytes later.
#include "support/xdvdfs_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int ImageFd() {
    static int fd = memfd_create("xdvdfs-fuzz", 0);
    if (fd < 0) std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint64_t bases[] = {0, 0xFD90000, 0x2080000, 0x18300000};
    if (size < 1) return 0;
    uint64_t base = bases[data[0] & 3];
    int fd = ImageFd();
    if (ftruncate(fd, 0) != 0) std::abort();
    // The space below the descriptor stays a hole of zeros.
    if (size > 1 && pwrite(fd, data + 1, size - 1, (off_t)(base + 0x10000)) != (ssize_t)(size - 1)) std::abort();
    if (ftruncate(fd, (off_t)(base + 0x10000 + (size - 1))) != 0) std::abort();
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    qel::XdvdfsImage image;
    if (qel::OpenXdvdfs(image, path)) {
        // Every table reachable from the root, each (sector, size) once.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        std::vector<std::pair<uint32_t, uint32_t>> todo = {{image.rootSector, image.rootSize}};
        while (!todo.empty() && seen.size() < 256) {
            std::pair<uint32_t, uint32_t> table = todo.back();
            todo.pop_back();
            if (!seen.insert(table).second) continue;
            for (const qel::XdvdfsEntry& e : qel::ReadXdvdfsDirectory(image, table.first, table.second)) {
                if (e.name.size() > 255) std::abort();
                if (e.isDirectory) todo.push_back({e.sector, e.size});
            }
        }
    }
    qel::ReadXexTitleId(path);
    return 0;
}
