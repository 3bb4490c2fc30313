/*
 * Packs an RGBA frame into an in-memory 24-bit BMP, made of a 14-byte file header and a 40-byte
 * info header, and writes it to disk in one piece.
 */
#include "launcher/app/screenshot.h"

#include "support/platform.h"

#include <cstdio>
#include <vector>

namespace mirvel {

static void Put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

bool WriteBmp(const std::string& path, int width, int height, const uint8_t* rgba) {
    // BMP rows are padded to a multiple of four bytes: width 5 gives 15 bytes, and (15 + 3) & ~3 =
    // 16.
    uint32_t row = ((uint32_t)width * 3 + 3) & ~3u;
    uint32_t pixels = row * (uint32_t)height;
    std::vector<uint8_t> file(54 + (size_t)pixels, 0);
    uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, 54 + pixels);
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, (uint32_t)width);
    // A positive height marks rows as stored bottom-up, the same order as the input, so rows are
    // copied without flipping.
    Put32(h + 22, (uint32_t)height);
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, pixels);
    for (int y = 0; y < height; y++) {
        uint8_t* dst = h + 54 + (size_t)y * row;
        const uint8_t* src = rgba + (size_t)y * (size_t)width * 4;
        for (int x = 0; x < width; x++) {
            // BMP stores blue, green, red; alpha is dropped.
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    FILE* f = qel::OpenFile(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

} // namespace mirvel
