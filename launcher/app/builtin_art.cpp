/*
 * Hands out the pictures linked into the program: the logo as a PNG byte string and the two icon
 * masks as raw pointers.
 */
#include "launcher/app/builtin_art.h"

#include <cstddef>

namespace mirvel::assets {
extern const uint8_t logo_png[];
extern const size_t logo_png_size;
extern const uint8_t chat_icon_mask[];
extern const size_t chat_icon_mask_size;
extern const uint8_t steam_icon_mask[];
extern const size_t steam_icon_mask_size;
} // namespace mirvel::assets

namespace mirvel {

// Each mask is 64 x 64 one-byte pixels, 4096 bytes.
static_assert(kIconSide * kIconSide == 4096);

const std::string& BuiltinLogoPng() {
    // Built once on first call; the explicit length keeps any zero bytes in the PNG.
    static const std::string png((const char*)assets::logo_png, assets::logo_png_size);
    return png;
}

const uint8_t* BuiltinChatMask() { return assets::chat_icon_mask; }

const uint8_t* BuiltinSteamMask() { return assets::steam_icon_mask; }

} // namespace mirvel
