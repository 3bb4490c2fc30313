// The built-in catalogue of the collection's three games.
#pragma once

#include <cstdint>

namespace mirvel {

struct GameInfo {
    const char* slug;
    const char* title;
    const char* exe;
    const char* repo;
    const char* shortId;
    uint32_t titleId;
    uint32_t artId;
    float colour[4];
    const char* blurb;
    const char* discVersion;
    const char* imageSize;
    const char* sha1;
    const char* installedSize;
    const char* mediaId;
    const char* md5;
    const char* crc32;
    const char* isoName;
};

constexpr int kGameCount = 3;

// Pointer to the first of the kGameCount rows.
const GameInfo* Games();

} // namespace mirvel
