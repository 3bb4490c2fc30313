/*
 * Fetches the few OpenGL functions it needs through SDL, then turns RGBA pixel buffers into GL
 * textures and frees them again. LoadTextureGl must succeed with a current GL context before
 * UploadTexture produces anything; until then uploads return an empty Texture. PNG and JPEG bytes
 * are decoded with stb_image, after a header-only size check refuses oversized pictures.
 */
#include "launcher/app/texture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
// The decoder's own limit, equal to kMaxImageSide, so stb_image refuses the same sides the header
// check does.
#define STBI_MAX_DIMENSIONS 8192
#include <SDL.h>
#include <stb_image.h>

#include <cstring>

namespace mirvel {

void (*deleteTextureHook)(Texture&) = nullptr;
TextureGl textureGl;

bool LoadTextureGl() {
    TextureGl& gl = textureGl;
    gl.genTextures = (decltype(gl.genTextures))SDL_GL_GetProcAddress("glGenTextures");
    gl.deleteTextures = (decltype(gl.deleteTextures))SDL_GL_GetProcAddress("glDeleteTextures");
    gl.bindTexture = (decltype(gl.bindTexture))SDL_GL_GetProcAddress("glBindTexture");
    gl.texParameteri = (decltype(gl.texParameteri))SDL_GL_GetProcAddress("glTexParameteri");
    gl.pixelStorei = (decltype(gl.pixelStorei))SDL_GL_GetProcAddress("glPixelStorei");
    gl.texImage2D = (decltype(gl.texImage2D))SDL_GL_GetProcAddress("glTexImage2D");
    return gl.genTextures && gl.deleteTextures && gl.bindTexture && gl.texParameteri && gl.pixelStorei && gl.texImage2D;
}

// OpenGL values, spelled out so this file needs no GL header.
static const unsigned kGlTexture2D = 0x0DE1;
static const unsigned kGlTextureMinFilter = 0x2801;
static const unsigned kGlTextureMagFilter = 0x2800;
static const unsigned kGlTextureWrapS = 0x2802;
static const unsigned kGlTextureWrapT = 0x2803;
static const int kGlLinear = 0x2601;
static const int kGlClampToEdge = 0x812F;
static const unsigned kGlUnpackAlignment = 0x0CF5;
static const unsigned kGlRgba = 0x1908;
static const unsigned kGlUnsignedByte = 0x1401;

Texture UploadTexture(int width, int height, const void* rgba) {
    // Invalid sizes, missing pixels or unloaded GL functions give an empty Texture, which
    // DeleteTexture ignores.
    if (width < 1 || height < 1 || !rgba || !textureGl.genTextures || !textureGl.texImage2D) return Texture{};
    unsigned name = 0;
    textureGl.genTextures(1, &name);
    textureGl.bindTexture(kGlTexture2D, name);
    textureGl.texParameteri(kGlTexture2D, kGlTextureMinFilter, kGlLinear);
    textureGl.texParameteri(kGlTexture2D, kGlTextureMagFilter, kGlLinear);
    textureGl.texParameteri(kGlTexture2D, kGlTextureWrapS, kGlClampToEdge);
    textureGl.texParameteri(kGlTexture2D, kGlTextureWrapT, kGlClampToEdge);
    textureGl.pixelStorei(kGlUnpackAlignment, 1);
    textureGl.texImage2D(kGlTexture2D, 0, (int)kGlRgba, width, height, 0, kGlRgba, kGlUnsignedByte, rgba);
    Texture t;
    t.id = (ImTextureID)name;
    t.width = width;
    t.height = height;
    return t;
}

void DeleteTexture(Texture& texture) {
    // An id of 0 means no texture, and the Texture is reset to empty afterwards, so a second
    // delete does nothing.
    if (texture.id == 0) return;
    unsigned name = (unsigned)texture.id;
    if (textureGl.deleteTextures) textureGl.deleteTextures(1, &name);
    texture = Texture{};
}

bool ReadImageSize(const std::string& bytes, int* width, int* height) {
    // stb_image takes the length as an int, so buffers over 2^31 - 1 bytes are refused rather than
    // truncated.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
    int n = 0;
    return stbi_info_from_memory((const stbi_uc*)bytes.data(), (int)bytes.size(), width, height, &n) != 0;
}

bool DecodeImage(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* rgba) {
    int w = 0, h = 0, n = 0;
    // Refuse oversized pictures before the decoder allocates for them.
    if (!ReadImageSize(bytes, &w, &h)) return false;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return false;
    // The product is taken in 64 bits: 8192 x 8192 = 67108864 passes the side check but exceeds
    // the 16777216-pixel limit, while 4096 x 4096 just fits.
    if ((int64_t)w * h > kMaxImagePixels) return false;
    const stbi_uc* data = (const stbi_uc*)bytes.data();
    int len = (int)bytes.size();
    // Asking for 4 channels makes stb_image expand grey or RGB input to RGBA, so the copy below is
    // always w x h x 4 bytes.
    stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &n, 4);
    if (!pixels) return false;
    rgba->assign(pixels, pixels + (size_t)w * (size_t)h * 4);
    stbi_image_free(pixels);
    *width = w;
    *height = h;
    return true;
}

} // namespace mirvel
