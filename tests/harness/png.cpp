/*
 * Encodes pixel buffers into PNG or JPEG bytes in memory; stb_image_write hands each piece of
 * output to Append.
 */
#include "tests/harness/png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace testkit {

// ctx is the string being built, and each piece is added at its end.
static void Append(void* ctx, void* data, int size) { ((std::string*)ctx)->append((const char*)data, (size_t)size); }

std::string EncodePng(int w, int h, int channels, const std::vector<uint8_t>& pixels) {
    std::string out;
    // The stride of w * channels bytes means rows must be packed with no padding.
    stbi_write_png_to_func(Append, &out, w, h, channels, pixels.data(), w * channels);
    return out;
}

std::string EncodeJpeg(int w, int h, const std::vector<uint8_t>& rgb) {
    std::string out;
    stbi_write_jpg_to_func(Append, &out, w, h, 3, rgb.data(), 95);
    return out;
}

} // namespace testkit
