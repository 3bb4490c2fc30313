// Pictures for tests, encoded in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// PNG bytes of w x h pixels with 1 to 4 channels, rows top to bottom.
std::string EncodePng(int w, int h, int channels, const std::vector<uint8_t>& pixels);
// Baseline JPEG bytes of w x h RGB pixels.
std::string EncodeJpeg(int w, int h, const std::vector<uint8_t>& rgb);

} // namespace testkit
