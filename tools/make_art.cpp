// Renders the launcher's built-in pictures into assets/: the collection logo
// (1400 x 440 RGBA PNG) and two 64 x 64 alpha masks (chat bubble, Steam tile).
// Run through scripts/make_art.sh; the outputs are committed.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Reads the whole file in 64 KiB chunks. A file that cannot be opened yields an empty vector,
// which MakeLogo treats as a failure, just as it does an empty file.
static std::vector<unsigned char> ReadAll(const char* path) {
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Single-channel coverage buffer stored row by row, so pixel (x, y) sits at index y * w + x. at()
// does no bounds check, so DrawText and the rule loop clip before they write.
struct Canvas {
    int w, h;
    std::vector<float> a; // coverage 0..1
    Canvas(int w_, int h_) : w(w_), h(h_), a((size_t)w_ * h_, 0.0f) {}
    float& at(int x, int y) { return a[(size_t)y * w + x]; }
};

// Draws text centred on cx with its baseline at y, with extra letter spacing.
static void DrawText(Canvas& c, const stbtt_fontinfo& font, float px, const char* text, float cx, float baseline,
                     float spacing) {
    // The first pass measures the line's full width so the second pass can start at cx minus half
    // of it.
    float scale = stbtt_ScaleForPixelHeight(&font, px);
    float width = 0;
    for (const char* p = text; *p; p++) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&font, *p, &adv, &lsb);
        // Spacing is added only when another character follows (p[1] non-zero), so the last letter
        // adds no gap that would shift the centring. For example, "THE" gets two gaps of 22 px.
        width += adv * scale + (p[1] ? spacing : 0);
    }
    float x = cx - width / 2;
    for (const char* p = text; *p; p++) {
        int adv, lsb, x0, y0, x1, y1;
        stbtt_GetCodepointHMetrics(&font, *p, &adv, &lsb);
        // The fractional part of the pen position is passed to stb_truetype as a subpixel shift,
        // and the bitmap is placed at floor(x). This keeps the exact spacing instead of snapping
        // each letter to whole pixels.
        float shift = x - std::floor(x);
        stbtt_GetCodepointBitmapBoxSubpixel(&font, *p, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> g((size_t)gw * gh);
            stbtt_MakeCodepointBitmapSubpixel(&font, g.data(), gw, gh, gw, scale, scale, shift, 0, *p);
            for (int yy = 0; yy < gh; yy++)
                for (int xx = 0; xx < gw; xx++) {
                    int px_ = (int)std::floor(x) + x0 + xx, py = (int)baseline + y0 + yy;
                    // Glyph pixels outside the canvas are dropped. Overlapping glyphs keep the
                    // larger coverage rather than a sum, so coverage stays within 0..1.
                    if (px_ >= 0 && py >= 0 && px_ < c.w && py < c.h)
                        c.at(px_, py) = std::max(c.at(px_, py), g[(size_t)yy * gw + xx] / 255.0f);
                }
        }
        x += adv * scale + spacing;
    }
}

// Max filter over a disc of radius r: each output pixel takes the largest source coverage within
// distance r. For r = 5 that means offsets with dx² + dy² ≤ 25, so the cost grows with w·h·r². src
// is only read, and a new canvas is returned.
static Canvas Dilate(Canvas& src, int r) {
    Canvas out(src.w, src.h);
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) {
            float m = 0;
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    if (dx * dx + dy * dy > r * r) continue;
                    int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < src.w && sy < src.h) m = std::max(m, src.at(sx, sy));
                }
            out.at(x, y) = m;
        }
    return out;
}

static int MakeLogo(const char* fontBold, const char* fontRegular, const char* out) {
    std::vector<unsigned char> bold = ReadAll(fontBold), regular = ReadAll(fontRegular);
    stbtt_fontinfo fb, fr;
    if (bold.empty() || regular.empty() || !stbtt_InitFont(&fb, bold.data(), 0) ||
        !stbtt_InitFont(&fr, regular.data(), 0)) {
        std::fprintf(stderr, "make_art: cannot read the fonts\n");
        return 1;
    }
    const int W = 1400, H = 440;
    Canvas text(W, H);
    DrawText(text, fr, 64, "THE", W / 2.0f, 100, 22);
    DrawText(text, fb, 210, "MIRVEL", W / 2.0f, 300, 18);
    DrawText(text, fr, 62, "COLLECTION", W / 2.0f, 400, 30);
    // Two thin rules beside "THE".
    for (int y = 76; y < 80; y++)
        for (int x = 0; x < W; x++)
            if ((x > 330 && x < 600) || (x > 800 && x < 1070)) text.at(x, y) = std::max(text.at(x, y), 0.9f);
    // The 5 px dilation, scaled by 0.55 below, forms a dark halo around the letters and rules.
    Canvas edge = Dilate(text, 5);
    std::vector<unsigned char> rgba((size_t)W * H * 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // t runs from 0 on the top row to 439/440 on the bottom row, so the gradient ends near
            // (1.0, 0.80, 0.45) rather than exactly there.
            float t = (float)y / H;
            // Warm white at the top to a soft gold at the bottom.
            float fr_ = 1.0f, fg = 0.97f - 0.17f * t, fb_ = 0.90f - 0.45f * t;
            float a = text.at(x, y), e = edge.at(x, y) * 0.55f;
            // Text (a) is composited over the halo (e). The colours are premultiplied sums divided
            // by outA, giving the straight alpha that the PNG stores. A halo-only pixel has a = 0
            // and e = 0.55, so outA = 0.55 and r = 0.05, stored as 13 with alpha 140.
            float outA = a + e * (1 - a);
            float r = 0, g = 0, b = 0;
            // Pixels with zero coverage skip the division and stay black at zero alpha.
            if (outA > 0) {
                r = (fr_ * a + 0.05f * e * (1 - a)) / outA;
                g = (fg * a + 0.04f * e * (1 - a)) / outA;
                b = (fb_ * a + 0.03f * e * (1 - a)) / outA;
            }
            unsigned char* p = &rgba[((size_t)y * W + x) * 4];
            p[0] = (unsigned char)std::lround(std::clamp(r, 0.0f, 1.0f) * 255);
            p[1] = (unsigned char)std::lround(std::clamp(g, 0.0f, 1.0f) * 255);
            p[2] = (unsigned char)std::lround(std::clamp(b, 0.0f, 1.0f) * 255);
            p[3] = (unsigned char)std::lround(std::clamp(outA, 0.0f, 1.0f) * 255);
        }
    // Rows are W * 4 bytes apart. Returns 0 on success and 1 if the PNG cannot be written.
    return stbi_write_png(out, W, H, 4, rgba.data(), W * 4) ? 0 : 1;
}

// Coverage of a pixel by a shape, sampled 4 x 4.
template <class Inside> static void Rasterise(unsigned char* mask, Inside inside) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) hits++;
            // Samples sit at the centres of a 4 x 4 grid inside each pixel. Integer scaling maps
            // 16 hits to 255, 8 hits to 127 and 0 hits to 0.
            mask[y * 64 + x] = (unsigned char)(hits * 255 / 16);
        }
}

static bool InRoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Clamping into the rectangle shrunk by r finds the nearest point of that inner rectangle.
    // Along the straight edges the distance is zero, so only the corners are rounded. Every call
    // keeps r at most half the width and half the height.
    float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

static int WriteMask(const char* path, const unsigned char* mask) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    // Writes the 4096 raw bytes of a 64 x 64 mask with no header. The fclose result also counts,
    // since buffered write errors may only appear when the file is closed.
    bool ok = std::fwrite(mask, 1, 4096, f) == 4096;
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}

int main(int argc, char** argv) {
    // Exits with 2 for wrong usage and 1 for any read or write failure.
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_art BOLD.ttf REGULAR.ttf OUTDIR\n");
        return 2;
    }
    std::string dir = argv[3];
    // The logo is made first, and if it fails, no mask files are written.
    if (MakeLogo(argv[1], argv[2], (dir + "/logo.png").c_str())) return 1;

    unsigned char chat[4096], steam[4096];
    // A speech bubble with three dots cut out.
    Rasterise(chat, [](float x, float y) {
        bool body = InRoundRect(x, y, 6, 10, 58, 46, 12);
        // The tail is a slanted triangle. Its left edge moves right 0.9 per unit down, from x = 14
        // at y = 44 to about 24.8 at y = 56, and its right edge stays at 28.
        bool tail = y >= 44 && y <= 56 && x >= 14 && x <= 28 && (x - 14) >= (y - 44) * 0.9f;
        for (int i = 0; i < 3; i++) {
            float cx = 20 + i * 12.0f, cy = 28;
            // The dots are tested before body and tail, so they cut holes through the filled
            // bubble: radius 4 (squared 16) at x = 20, 32 and 44, y = 28.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16) return false;
        }
        return body || tail;
    });
    // A round tile with a game pad cut out of it: the "add to the game library" badge.
    Rasterise(steam, [](float x, float y) {
        float dx = x - 32, dy = y - 32;
        // Nothing outside the radius-30 disc centred at (32, 32) is covered.
        if (dx * dx + dy * dy > 30 * 30) return false;
        bool pad = InRoundRect(x, y, 12, 22, 52, 40, 9) || InRoundRect(x, y, 12, 26, 24, 46, 6) ||
                   InRoundRect(x, y, 40, 26, 52, 46, 6);
        // Points inside the disc but off the pad are filled, so the pad appears as a hole in the
        // tile.
        if (!pad) return true;
        bool cross = (x >= 19 && x <= 23 && y >= 26 && y <= 36) || (x >= 16 && x <= 26 && y >= 29 && y <= 33);
        bool b1 = (x - 43) * (x - 43) + (y - 29) * (y - 29) <= 5;
        bool b2 = (x - 47) * (x - 47) + (y - 34) * (y - 34) <= 5;
        // Inside the pad, the cross and the two buttons (radius √5, about 2.24) are filled again,
        // so they stand out within the hole.
        return cross || b1 || b2;
    });
    if (WriteMask((dir + "/chat_icon.mask").c_str(), chat)) return 1;
    if (WriteMask((dir + "/steam_icon.mask").c_str(), steam)) return 1;
    return 0;
}
