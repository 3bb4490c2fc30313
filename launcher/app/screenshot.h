// Screenshot mode's picture: a 24-bit BMP of the frame.
#pragma once

#include <cstdint>
#include <string>

namespace mirvel {

// rgba holds width x height pixels, bottom row first (as glReadPixels gives
// them). Returns false when the file cannot be written.
bool WriteBmp(const std::string& path, int width, int height, const uint8_t* rgba);

} // namespace mirvel
