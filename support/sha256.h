// SHA-256 digests (FIPS 180-4) of buffers and files, and the lookup of a file's
// digest in a checksum list written by sha256sum. Digests are 64 lower-case hex
// characters; an empty string means "no digest" (unreadable file, no line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// Streaming state: a plain value, no heap memory.
struct Sha256 {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[64] = {};
    uint64_t blockLength = 0; // bytes of block filled, 0..63 between calls
    uint64_t totalLength = 0; // message bytes added so far

    void Update(const void* data, size_t length);
    // Pads the state: call once per state.
    std::string FinishHex();
};

std::string Sha256OfBytes(const char* data, size_t length);
// Empty when the file cannot be opened or a read fails.
std::string Sha256OfFile(const char* path);
std::string Sha256OfPath(const std::string& path);

// The digest (lower case) of the first line of a sha256sum list that names
// fileName exactly ("<64 hex> <name>", "<64 hex>  <name>" or "<64 hex> *<name>"),
// or an empty string.
std::string FindSumsLine(std::string_view sums, std::string_view fileName);

// The compression uses the CPU's SHA extensions when it has them. Tests and
// benchmarks turn them off to check the portable code; turning them on without
// CPU support does nothing.
bool Sha256HasShaExtensions();
void Sha256UseShaExtensions(bool on);
bool Sha256UsingShaExtensions();

} // namespace qel
