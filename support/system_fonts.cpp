#include "support/system_fonts.h"

#include "support/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace qel {

static uint32_t Be32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The font parser trusts the table directory; check that every table it
// names lies inside the file and that the tables it needs are there.
static bool TableDirectoryFits(const unsigned char* data, size_t size) {
    size_t start = 0;
    if (std::memcmp(data, "ttcf", 4) == 0) {
        if (size < 16 || Be32(data + 8) == 0) return false;
        start = Be32(data + 12);
        if (start > size - 12 || start < 12) return false;
    }
    const unsigned char* dir = data + start;
    size_t tables = (size_t)dir[4] << 8 | dir[5];
    if (tables == 0 || start + 12 + tables * 16 > size) return false;
    int needed = 0;
    for (size_t i = 0; i < tables; i++) {
        const unsigned char* rec = dir + 12 + i * 16;
        uint64_t offset = Be32(rec + 8), length = Be32(rec + 12);
        if (offset + length > size) return false;
        for (const char* tag : {"cmap", "head", "hhea", "hmtx"})
            if (std::memcmp(rec, tag, 4) == 0) needed++;
    }
    return needed >= 4;
}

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
    static const unsigned char kMagic[4][4] = {
        {0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}, {'t', 't', 'c', 'f'}};
    bool magic = false;
    for (const auto& m : kMagic)
        if (got == size_bytes && std::memcmp(data, m, 4) == 0) magic = true;
    if (!magic || !TableDirectoryFits(data, size_bytes)) {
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
    set.regular =
        LoadFirstFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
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
