/*
 * Measures the bytes a piece of work reads by sampling the kernel's rchar counter in /proc/self/io
 * before and after it.
 */
#include "tests/harness/read_counter.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace testkit {

// The "rchar" line of /proc/self/io; *own is what this read itself added.
static uint64_t ReadCharCount(uint64_t* own) {
    int fd = open("/proc/self/io", O_RDONLY);
    char text[4096];
    ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof(text) - 1);
    if (fd >= 0) close(fd);
    *own = n > 0 ? (uint64_t)n : 0;
    if (n <= 0) return 0;
    text[n] = 0;
    const char* at = std::strstr(text, "rchar:");
    return at ? std::strtoull(at + 6, nullptr, 10) : 0;
}

uint64_t BytesReadBy(const std::function<void()>& work) {
    uint64_t own = 0, unused = 0;
    uint64_t before = ReadCharCount(&own);
    work();
    // The first sample's own read is added to rchar after that sample is taken, so it shows up in
    // the second sample and is subtracted here.
    return ReadCharCount(&unused) - before - own;
}

} // namespace testkit
