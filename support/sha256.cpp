/*
 * Computes SHA-256 as a stream. Update cuts input into 64-byte blocks, buffering any tail in the
 * state, and hands whole blocks to Compress. Compress picks the x86 SHA-instruction routine or the
 * portable one from an atomic flag, which starts out as the result of CPU detection. FinishHex
 * pads the message, compresses the last block and prints the state as hex. The buffer and file
 * helpers wrap this stream, and FindSumsLine scans sha256sum output for one file name.
 */
#include "support/sha256.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QEL_SHA256_X86 1
#endif

namespace qel {

// Per-round constants used by both compression routines. The x86 routine loads them four at a
// time.
static const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

//-----------------------------------------------------------------------------
// Compression: portable code
//-----------------------------------------------------------------------------

static inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// h is updated in place block after block, so a call covering n blocks gives the same state as n
// calls covering one block each.
static void CompressPortable(uint32_t h[8], const uint8_t* data, size_t blocks) {
    uint32_t w[64];
    for (; blocks > 0; blocks--, data += 64) {
        // The first 16 schedule words are the block read as big-endian 32-bit words.
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)data[i * 4] << 24 | (uint32_t)data[i * 4 + 1] << 16 | (uint32_t)data[i * 4 + 2] << 8 |
                   (uint32_t)data[i * 4 + 3];
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // Working copies let each block's result be added onto the state it started from, at the
        // end of the loop.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; i++) {
            uint32_t S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = hh + S1 + ch + kRoundConstants[i] + w[i];
            uint32_t S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + maj;
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
}

//-----------------------------------------------------------------------------
// Compression: x86 SHA extensions
//-----------------------------------------------------------------------------

#ifdef QEL_SHA256_X86
__attribute__((target("sha,sse4.1,ssse3"))) static void CompressShaNi(uint32_t h[8], const uint8_t* data,
                                                                      size_t blocks) {
    // Message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions want the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&h[0]), 0xB1);
    // The state is kept as a, b, c, d in h[0..3] and e, f, g, h in h[4..7]. These shuffles regroup
    // it into the ABEF and CDGH lane order the instructions expect.
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&h[4]), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; blocks--, data += 64) {
        // The state before the block is saved for the final addition that closes the block.
        __m128i saved0 = state0, saved1 = state1;
        __m128i m[4];
#pragma GCC unroll 16
        // m is a ring of four 4-word schedule groups indexed by g & 3. Group g feeds rounds 4g to
        // 4g+3.
        for (int g = 0; g < 16; g++) {
            // Four rounds per group; the schedule for later groups is built alongside.
            if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + g * 16)), byteSwap);
            __m128i k = _mm_add_epi32(m[g & 3], _mm_loadu_si128((const __m128i*)&kRoundConstants[g * 4]));
            // Each instruction runs two rounds from the low two lanes of k. The shuffle below
            // moves the upper two into place for the next pair.
            state1 = _mm_sha256rnds2_epu32(state1, state0, k);
            // msg2 finishes group g+1 just before step g+1 needs it, for groups 4 to 15.
            if (g >= 3 && g <= 14) {
                __m128i next = _mm_add_epi32(m[(g + 1) & 3], _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4));
                m[(g + 1) & 3] = _mm_sha256msg2_epu32(next, m[g & 3]);
            }
            k = _mm_shuffle_epi32(k, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, k);
            // msg1 starts group g+3 in the slot of group g-1, which was used up at step g-1.
            if (g >= 1 && g <= 12) m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
        }
        state0 = _mm_add_epi32(state0, saved0);
        state1 = _mm_add_epi32(state1, saved1);
    }

    // The lanes are put back into the h[0..7] order that CompressPortable and FinishHex read.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    _mm_storeu_si128((__m128i*)&h[0], _mm_blend_epi16(tmp, state1, 0xF0));
    _mm_storeu_si128((__m128i*)&h[4], _mm_alignr_epi8(state1, tmp, 8));
}
#endif

static bool DetectShaExtensions() {
#ifdef QEL_SHA256_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Leaf 1 ECX gives SSSE3 and SSE4.1, and leaf 7 EBX gives SHA. These are the three features
    // enabled by CompressShaNi's target attribute.
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    bool sha = (b >> 29) & 1;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

// CPU detection runs once, during static initialization.
static const bool gHasShaExtensions = DetectShaExtensions();
static std::atomic<bool> gUseShaExtensions{gHasShaExtensions};

bool Sha256HasShaExtensions() { return gHasShaExtensions; }
// A request to turn the extensions on is dropped when the CPU lacks them, so Compress never runs
// instructions the CPU does not have.
void Sha256UseShaExtensions(bool on) { gUseShaExtensions.store(on && gHasShaExtensions); }
bool Sha256UsingShaExtensions() { return gUseShaExtensions.load(); }

static void Compress(uint32_t h[8], const uint8_t* data, size_t blocks) {
#ifdef QEL_SHA256_X86
    // A relaxed load is enough because the flag only chooses a routine and guards no other data.
    if (gUseShaExtensions.load(std::memory_order_relaxed)) {
        CompressShaNi(h, data, blocks);
        return;
    }
#endif
    CompressPortable(h, data, blocks);
}

//-----------------------------------------------------------------------------
// Streaming state
//-----------------------------------------------------------------------------

void Sha256::Update(const void* data, size_t length) {
    // The length is counted before the zero check, so it always equals the sum of every length
    // passed in.
    totalLength += length;
    if (length == 0) return;
    const uint8_t* p = (const uint8_t*)data;
    // Example: with 60 bytes buffered and 10 new ones, 4 bytes complete the block, it is
    // compressed, and the other 6 become the new tail.
    if (blockLength > 0) {
        size_t take = 64 - (size_t)blockLength;
        if (take > length) take = length;
        std::memcpy(block + blockLength, p, take);
        blockLength += take;
        p += take;
        length -= take;
        if (blockLength < 64) return;
        Compress(h, block, 1);
        blockLength = 0;
    }
    // Whole blocks are compressed straight from the caller's bytes.
    size_t whole = length / 64;
    if (whole > 0) {
        Compress(h, p, whole);
        p += whole * 64;
        length -= whole * 64;
    }
    if (length > 0) {
        std::memcpy(block, p, length);
        blockLength = length;
    }
}

std::string Sha256::FinishHex() {
    // The bit count is taken first, because the padding bytes added below go through Update and
    // also raise totalLength.
    uint64_t bits = totalLength * 8;
    const uint8_t one = 0x80, zero = 0;
    Update(&one, 1);
    while (blockLength != 56) Update(&zero, 1);
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; i++) lengthBytes[i] = (uint8_t)(bits >> (56 - i * 8));
    // These 8 bytes fill the block, so it is compressed and no input is left over.
    Update(lengthBytes, 8);

    static const char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) hex[i * 8 + j] = digits[(h[i] >> (28 - j * 4)) & 0xF];
    return hex;
}

//-----------------------------------------------------------------------------
// Buffers and files
//-----------------------------------------------------------------------------

std::string Sha256OfBytes(const char* data, size_t length) {
    Sha256 s;
    s.Update(data, length);
    return s.FinishHex();
}

std::string Sha256OfFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return "";
    // The 1 MiB buffer lives on the heap, not on the stack.
    const size_t bufferSize = 1u << 20;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    Sha256 s;
    for (;;) {
        size_t n = std::fread(buffer.get(), 1, bufferSize, f);
        if (n > 0) s.Update(buffer.get(), n);
        // A short read means end of file or an error. ferror below tells the two apart.
        if (n < bufferSize) break; // end of file or a failure
    }
    // Never the digest of a part: a read error gives no digest at all.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "";
    return s.FinishHex();
}

std::string Sha256OfPath(const std::string& path) { return Sha256OfFile(std::filesystem::path(path).c_str()); }

//-----------------------------------------------------------------------------
// Checksum lists
//-----------------------------------------------------------------------------

static bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static bool SumsLineMatches(std::string_view line, std::string_view fileName) {
    // 64 hex digits, a space, and at least one more byte make the shortest line that can match.
    if (line.size() < 66) return false;
    for (size_t i = 0; i < 64; i++)
        if (!IsHexDigit(line[i])) return false;
    if (line[64] != ' ') return false;
    // Example: "<hex>  a.zip" and "<hex> *a.zip" both name "a.zip" from byte 66, while "<hex>
    // a.zip" names it from byte 65.
    size_t nameStart = (line[65] == '*' || line[65] == ' ') ? 66 : 65;
    return line.substr(nameStart) == fileName;
}

std::string FindSumsLine(std::string_view sums, std::string_view fileName) {
    size_t pos = 0;
    while (pos < sums.size()) {
        size_t end = sums.find('\n', pos);
        if (end == std::string_view::npos) end = sums.size();
        std::string_view line = sums.substr(pos, end - pos);
        pos = end + 1;
        // A CR is dropped so that lists with CRLF endings still match the name exactly.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!SumsLineMatches(line, fileName)) continue;
        std::string digest(line.substr(0, 64));
        // Upper-case hex is lowered, so the result compares equal to FinishHex output.
        for (char& c : digest)
            if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
        return digest;
    }
    return "";
}

} // namespace qel
