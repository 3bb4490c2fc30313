// Pictures built into the program (rendered by tools/make_art.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace mirvel {

constexpr int kIconSide = 64;

// The collection's logo, a 1400 x 440 RGBA PNG.
const std::string& BuiltinLogoPng();
// 64 x 64 alpha masks, one byte a pixel, rows top to bottom.
const uint8_t* BuiltinChatMask();
const uint8_t* BuiltinSteamMask();

} // namespace mirvel
