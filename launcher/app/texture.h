// Pictures as OpenGL textures, and PNG/JPEG decoding into RGBA8.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mirvel {

struct Texture {
    ImTextureID id = 0; // GL texture name; 0 means no picture
    int width = 0;
    int height = 0;
};

// Makes a texture from width x height x 4 bytes of RGBA8, rows top to bottom.
using TextureUploadFn = Texture (*)(int width, int height, const void* rgba);

// Set by main before the App is built; frees a texture on the UI thread.
extern void (*deleteTextureHook)(Texture&);

// OpenGL entry points the texture functions use, fetched by main.
struct TextureGl {
    void (*genTextures)(int, unsigned*) = nullptr;
    void (*deleteTextures)(int, const unsigned*) = nullptr;
    void (*bindTexture)(unsigned, unsigned) = nullptr;
    void (*texParameteri)(unsigned, unsigned, int) = nullptr;
    void (*pixelStorei)(unsigned, int) = nullptr;
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
};
extern TextureGl textureGl;
// Looks textureGl's functions up in the current GL context; false when one is missing.
bool LoadTextureGl();

Texture UploadTexture(int width, int height, const void* rgba);
void DeleteTexture(Texture& texture);

// Largest width or height a decoded picture may have, and the most pixels
// (64 MiB of RGBA); bigger ones are refused from their header, before any
// decoding, so that a hostile file cannot exhaust memory.
constexpr int kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 16777216;

// Reads the width and height a PNG or JPEG declares in its header, without
// decoding it; false when the bytes are neither.
bool ReadImageSize(const std::string& bytes, int* width, int* height);

bool DecodeImage(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* rgba);

} // namespace mirvel
