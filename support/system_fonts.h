// Three weights of one sans-serif font, with the system's DejaVu Sans as the
// fallback and Dear ImGui's built-in font as the last resort.
#pragma once

#include <imgui.h>

namespace qel {

struct FontSet {
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    ImFont* bold = nullptr;
    float size = 18.0f;
};

// Adds a TrueType/OpenType file to the atlas, or gives none when it is not a
// regular file holding a font the atlas can load. Never asserts.
ImFont* AddFontFile(const char* path, float size);
// The first path that opens and that the atlas can load, or none.
ImFont* LoadFirstFont(const char* first, const char* second, const char* third, float size);
// Needs a live ImGui context; call before the first frame.
FontSet LoadSystemFonts(float size);

} // namespace qel
