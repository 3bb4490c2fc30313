#include "support/disc_extract.h"

#include "support/xdvdfs_image.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace qel {

namespace {

const uint64_t kChunkSize = 0x100000; // 1 MiB
const int kMaxDepth = 32;             // the root folder has depth 0

// Names that could leave the destination folder or are not portable are
// skipped without a word.
bool IsSafeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if ((unsigned char)c < 0x20 || c == '/' || c == ':' || c == '\\') return false;
    }
    return true;
}

// The image once more, as a file descriptor for copies inside the kernel.
struct KernelSource {
    int fd = -1;
    uint64_t size = 0;
    bool usable = false; // false: every chunk goes through the buffer

    ~KernelSource() {
        if (fd >= 0) close(fd);
    }
};

enum class ChunkResult { Done, ShortRead, WriteFailed };

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Appends n bytes of the image at position to out. Inside the kernel when it
// can (copy_file_range, as cp does: no trip through our buffer); through the
// buffer otherwise, which also sorts out which side failed after a kernel
// error. A chunk past the image's end is never started, so nothing of it is
// written, as with a short read into the buffer.
ChunkResult CopyChunk(XdvdfsImage& image, KernelSource& source, uint64_t position, uint64_t n, int out, char* buffer) {
    uint64_t copied = 0;
    while (source.usable && position + n <= source.size && copied < n) {
        loff_t from = (loff_t)(position + copied);
        ssize_t got = copy_file_range(source.fd, &from, out, nullptr, (size_t)(n - copied), 0);
        if (got > 0) {
            copied += (uint64_t)got;
            continue;
        }
        if (got == 0) return ChunkResult::ShortRead; // the image shrank under us
        if (errno == EINTR) continue;
        // Not offered for these two files (other file systems, old kernels).
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            source.usable = false;
        break;
    }
    if (copied == n) return ChunkResult::Done;
    uint64_t rest = n - copied;
    image.stream.clear();
    image.stream.seekg((std::streamoff)(position + copied));
    image.stream.read(buffer, (std::streamsize)rest);
    if ((uint64_t)image.stream.gcount() != rest) return ChunkResult::ShortRead;
    if (!WriteAll(out, buffer, (size_t)rest)) return ChunkResult::WriteFailed;
    return ChunkResult::Done;
}

} // namespace

std::string ExtractXbox360Disc(Task& task, const std::string& imagePath, const std::string& destination) {
    XdvdfsImage image;
    if (!OpenXdvdfs(image, imagePath)) return "That file is not an Xbox 360 disc image.";

    // Sectors of the tables walked so far. A real disc lists every folder once,
    // so a table met again (a folder pointing back at an ancestor, or many
    // folders sharing one table) is left out by both passes: otherwise a small
    // crafted image would stand for a tree of billions of paths.
    std::unordered_set<uint32_t> walked;
    auto firstVisit = [&](uint32_t sector, uint32_t size) {
        // A table that cannot be read costs nothing and may stand for any
        // number of empty folders.
        if (!XdvdfsTableFits(image, sector, size)) return true;
        return walked.insert(sector).second;
    };

    // First pass: the sum of the file sizes, so the progress total is known
    // before the first byte is copied. Alongside, the bytes of each file that
    // lie inside the image file: a real disc stores every file once, so they
    // never add up to more than the image. Stops on cancel so quitting never
    // waits on a crafted tree.
    uint64_t total = 0;
    uint64_t inImage = 0;
    bool tooMuch = false;
    std::function<void(uint32_t, uint32_t, int)> sizeWalk = [&](uint32_t sector, uint32_t size, int depth) {
        if (depth > kMaxDepth) return;
        for (const XdvdfsEntry& entry : ReadXdvdfsDirectory(image, sector, size)) {
            if (task.cancel.load() || tooMuch) break;
            if (entry.isDirectory) {
                if (firstVisit(entry.sector, entry.size)) sizeWalk(entry.sector, entry.size, depth + 1);
                continue;
            }
            total += entry.size;
            uint64_t start = image.base + (uint64_t)entry.sector * kXdvdfsSectorSize;
            if (start < image.fileSize) inImage += std::min<uint64_t>(entry.size, image.fileSize - start);
            if (inImage > image.fileSize) tooMuch = true;
        }
    };
    firstVisit(image.rootSector, image.rootSize);
    sizeWalk(image.rootSector, image.rootSize, 0);
    if (task.cancel.load()) return "Cancelled.";
    if (tooMuch) return "That disc image is damaged: its folders list more data than the image holds.";

    task.done.store(0);
    task.total.store((int64_t)total);

    KernelSource source;
    source.fd = open(imagePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (source.fd >= 0 && fstat(source.fd, &info) == 0 && S_ISREG(info.st_mode)) {
        source.size = (uint64_t)info.st_size;
        source.usable = true;
    }
    std::vector<char> buffer(kChunkSize, 0);
    uint64_t written = 0;
    std::string result;

    // Second pass: the copy. The first error or a cancel sets result, and every
    // walk up the tree stops at its next entry.
    walked.clear();
    firstVisit(image.rootSector, image.rootSize);
    std::function<void(uint32_t, uint32_t, const fs::path&, int)> copyWalk = [&](uint32_t sector, uint32_t size,
                                                                                 const fs::path& folder, int depth) {
        std::error_code ec;
        fs::create_directories(folder, ec); // a failure shows as a file that cannot be written
        for (const XdvdfsEntry& entry : ReadXdvdfsDirectory(image, sector, size)) {
            if (!result.empty()) break;
            if (task.cancel.load()) {
                result = "Cancelled.";
                break;
            }
            if (!IsSafeName(entry.name)) continue;
            fs::path target = folder / entry.name;
            if (entry.isDirectory) {
                if (depth < kMaxDepth && firstVisit(entry.sector, entry.size))
                    copyWalk(entry.sector, entry.size, target, depth + 1);
                continue;
            }

            const std::string cannotWrite =
                "Cannot write " + entry.name + ". Is the disk full or the folder read-only?";
            int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (out < 0) {
                result = cannotWrite;
                break;
            }
            uint64_t position = image.base + (uint64_t)entry.sector * kXdvdfsSectorSize;
            uint64_t remaining = entry.size;
            while (remaining != 0) {
                uint64_t n = std::min(kChunkSize, remaining);
                ChunkResult copied = CopyChunk(image, source, position, n, out, buffer.data());
                if (copied == ChunkResult::ShortRead) {
                    result = "The disc image ended early while reading " + entry.name + ".";
                    break;
                }
                // A full disk or a size limit shows here (no buffering on our side).
                if (copied == ChunkResult::WriteFailed) {
                    result = cannotWrite;
                    break;
                }
                position += n;
                remaining -= n;
                written += n;
                task.done.store((int64_t)written);
                task.total.store((int64_t)total);
                if (task.cancel.load()) {
                    result = "Cancelled.";
                    break;
                }
            }
            if (close(out) != 0 && result.empty()) result = cannotWrite;
            if (!result.empty()) break;
        }
    };
    copyWalk(image.rootSector, image.rootSize, fs::path(destination), 0);
    return result;
}

} // namespace qel
