#include "support/system_fonts.h"

#include "support/platform.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace qel {

ImFont* AddFontFile(const char* path, float size) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // The atlas refuses tiny buffers with a hard assert; real fonts are far
    // bigger, and anything above 64 MiB is not a font we want in memory.
    if (st.st_size < 128 || st.st_size > (64 << 20)) return nullptr;
    FILE* f = OpenFile(path, "rb");
    if (!f) return nullptr;
    size_t size_bytes = (size_t)st.st_size;
    unsigned char* data = (unsigned char*)IM_ALLOC(size_bytes);
    size_t got = std::fread(data, 1, size_bytes, f);
    std::fclose(f);
    static const unsigned char kMagic[4][4] = {{0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}, {'t', 't', 'c', 'f'}};
    bool magic = false;
    for (const auto& m : kMagic)
        if (got == size_bytes && std::memcmp(data, m, 4) == 0) magic = true;
    if (!magic) {
        IM_FREE(data);
        return nullptr;
    }
    ImGuiIO& io = ImGui::GetIO();
    // A font the parser rejects is a recoverable error: keep it from asserting.
    bool assertWas = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false;
    ImFontConfig cfg;
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path);
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(data, (int)size_bytes, size, &cfg); // the atlas owns data now
    io.ConfigErrorRecoveryEnableAssert = assertWas;
    return font;
}

ImFont* LoadFirstFont(const char* first, const char* second, const char* third, float size) {
    const char* paths[3] = {first, second, third};
    for (const char* path : paths) {
        if (!path) continue;
        FILE* f = OpenFile(path, "rb");
        if (!f) continue;
        std::fclose(f);
        if (ImFont* font = AddFontFile(path, size)) return font;
    }
    return nullptr;
}

FontSet LoadSystemFonts(float size) {
    FontSet set;
    set.size = size;
    set.regular = LoadFirstFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
                                "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", size);
    set.bold = LoadFirstFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
                             "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf", size);
    if (!set.regular) set.regular = ImGui::GetIO().Fonts->AddFontDefault();
    if (!set.bold) set.bold = set.regular;
    set.semibold = set.bold; // DejaVu Sans has no semibold weight
    ImGui::GetIO().FontDefault = set.regular;
    return set;
}

} // namespace qel
