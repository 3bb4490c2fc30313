/*
 * Draws the dash's building blocks into the frame's draw list: scaled text, pictures cropped or
 * fitted to rectangles, dark shades over backdrops, gliding focus rings, progress bars, pill
 * buttons and the top bar with its clock. Every routine reads the frame record from GetFrameInfo,
 * so BeginFrame must have run this frame. Sizes arrive in reference units and are multiplied by
 * its scale, while positions stay window pixels. Hover and click tests go through Hovered and
 * Clicked, so the buttons and the gear stop reacting while a dialog is open.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/dash/draw.h"

#include "launcher/dash/frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mirvel::dash {

static const ImU32 kWhite = IM_COL32(255, 255, 255, 255);

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }
static ImU32 Black(int alpha) { return IM_COL32(0, 0, 0, alpha); }
// Maps an opacity of 0..1 to a byte, clamping first so 1.2 gives 255 and -0.5 gives 0.
static int Alpha255(float a) { return (int)(std::clamp(a, 0.0f, 1.0f) * 255.0f); }

ImU32 Fade(ImVec4 colour, float factor) {
    // Only the alpha channel is scaled; a factor of 0.5 on an opaque colour gives half opacity.
    colour.w *= factor;
    return ImGui::ColorConvertFloat4ToU32(colour);
}

// ---- Text -----------------------------------------------------------------

void Text(ImFont* font, float size, ImVec2 pos, ImU32 colour, const std::string& text, float wrap) {
    FrameInfo& f = GetFrameInfo();
    float s = f.scale;
    // Only the font size and wrap width are scaled; pos is already in pixels. A wrap of 0 or less
    // means no wrapping.
    f.draw->AddText(font, size * s, pos, colour, text.data(), text.data() + text.size(), wrap > 0.0f ? wrap * s : 0.0f);
}

ImVec2 MeasureText(ImFont* font, const std::string& text, float size, float wrap) {
    float s = GetFrameInfo().scale;
    // A null font falls back to ImGui's current font. The result is in pixels, already scaled.
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(size * s, FLT_MAX, wrap > 0.0f ? wrap * s : 0.0f, text.data(),
                               text.data() + text.size());
}

void TextRightAligned(ImFont* font, float size, ImVec2 rightTop, ImU32 colour, const std::string& text) {
    // Measured unwrapped, so the text ends exactly at rightTop.x.
    float w = MeasureText(font, text, size).x;
    Text(font, size, ImVec2(rightTop.x - w, rightTop.y), colour, text);
}

// ---- Pictures and shades ----------------------------------------------------

void CoverUv(ImVec2 texSize, ImVec2 rectSize, float anchorX, ImVec2* uv0, ImVec2* uv1) {
    float ta = texSize.x / texSize.y;
    float ra = rectSize.x / rectSize.y;
    // Example: a 1920x1080 texture (aspect 1.778) in a 1000x1000 rectangle keeps 0.5625 of its
    // width; with anchorX 0.5, u runs from 0.21875 to 0.78125.
    if (ta > ra) {
        float visible = ra / ta;
        float u0 = anchorX * (1.0f - visible);
        *uv0 = ImVec2(u0, 0.0f);
        *uv1 = ImVec2(u0 + visible, 1.0f);
    } else {
        // Example: a 1000x2000 texture (aspect 0.5) in a square rectangle keeps the middle half, v
        // 0.25 to 0.75.
        float band = ta / ra;
        float v0 = (1.0f - band) / 2.0f;
        *uv0 = ImVec2(0.0f, v0);
        *uv1 = ImVec2(1.0f, v0 + band);
    }
}

ImVec2 FittedSize(float texAspect, ImVec2 rectSize) {
    // Fits whichever side limits. Example: aspect 2 in 400x300 gives 400x200; aspect 1 gives
    // 300x300.
    if (rectSize.x / texAspect > rectSize.y) return ImVec2(rectSize.y * texAspect, rectSize.y);
    return ImVec2(rectSize.x, rectSize.x / texAspect);
}

// Textures with no id or an empty size are skipped by every picture routine below.
static bool Drawable(const Texture& tex) { return tex.id != 0 && tex.width > 0 && tex.height > 0; }

static ImVec2 TexSize(const Texture& tex) { return ImVec2((float)tex.width, (float)tex.height); }

void DrawImageCover(const Texture& tex, ImVec2 min, ImVec2 max, float alpha, float anchorX, float rounding) {
    if (alpha <= 0.0f || !Drawable(tex)) return;
    ImVec2 uv0, uv1;
    CoverUv(TexSize(tex), max - min, anchorX, &uv0, &uv1);
    GetFrameInfo().draw->AddImageRounded(tex.id, min, max, uv0, uv1, White(Alpha255(alpha)), rounding);
}

void DrawImageFitted(const Texture& tex, ImVec2 min, ImVec2 max, float rounding) {
    if (!Drawable(tex)) return;
    ImDrawList* dl = GetFrameInfo().draw;
    ImVec2 size = max - min;
    float ta = (float)tex.width / (float)tex.height;
    // Ratio of the picture's shape to the rectangle's: 1 means the same shape.
    float m = ta / (size.x / size.y);
    ImVec2 uv0, uv1;
    CoverUv(TexSize(tex), size, 0.5f, &uv0, &uv1);
    dl->AddImageRounded(tex.id, min, max, uv0, uv1, kWhite, rounding);
    // Within 15% of the rectangle's shape the cover alone is shown. A 16:9 picture in a 4:3
    // rectangle gives m of about 1.33, so it gets the darkened cover with the whole picture
    // centred on top.
    if (std::fabs(m - 1.0f) < 0.15f) return;
    dl->AddRectFilled(min, max, Black(158), rounding);
    ImVec2 fit = FittedSize(ta, size);
    ImVec2 at = min + (size - fit) * 0.5f;
    dl->AddImage(tex.id, at, at + fit);
}

void DrawHeroShade() {
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float w = f.size.x, h = f.size.y;
    ImVec2 p = f.pos;
    // Corners run upper-left, upper-right, lower-right, lower-left: the left 38% fades from nearly
    // opaque black at the edge to alpha 140.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + 0.38f * w, p.y + h), Black(234), Black(140), Black(140), Black(234));
    // Carries the left shade on to nothing at 70% of the width, so the two bands join without a
    // step.
    dl->AddRectFilledMultiColor(ImVec2(p.x + 0.38f * w, p.y), ImVec2(p.x + 0.70f * w, p.y + h), Black(140), Black(0),
                                Black(0), Black(140));
    // The lower part darkens from 40% of the height down to alpha 153 at two thirds, then to full
    // black at the bottom edge.
    dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + 0.40f * h), ImVec2(p.x + w, p.y + 0.66f * h), Black(0), Black(0),
                                Black(153), Black(153));
    dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + 0.66f * h), ImVec2(p.x + w, p.y + h), Black(153), Black(153),
                                Black(255), Black(255));
    // A short top strip, 110 reference units high, darkens the area behind the top bar.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 110.0f * f.scale), Black(178), Black(178), Black(0), Black(0));
}

void DrawBackdrop(const Texture& tex, float alpha, float anchorX) {
    FrameInfo& f = GetFrameInfo();
    DrawImageCover(tex, f.pos, f.max, alpha, anchorX, 0.0f);
}

void DrawPageBackground(const Texture& tex) {
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    // A near-black fill shows wherever no picture is drawn.
    dl->AddRectFilled(f.pos, f.max, IM_COL32(10, 10, 12, 255));
    if (Drawable(tex)) {
        float ta = (float)tex.width / (float)tex.height;
        float ra = f.size.x / f.size.y;
        ImVec2 uv0(0, 0), uv1(1, 1);
        // A picture wider than the window is cropped evenly on both sides; any other is mapped
        // whole.
        if (ta > ra) {
            uv0.x = (1.0f - ra / ta) / 2.0f;
            uv1.x = 1.0f - uv0.x;
        }
        // The vertex colour dims the picture to about 37%.
        dl->AddImage(tex.id, f.pos, f.max, uv0, uv1, IM_COL32(95, 95, 100, 255));
    }
    // A final uneven tint, darkest in the lower-left corner.
    dl->AddRectFilledMultiColor(f.pos, f.max, Black(89), Black(25), Black(63), Black(140));
}

// ---- Focus, fills and bars -----------------------------------------------------

void DrawFocusRing(ImVec2 min, ImVec2 max, float radius) {
    FrameInfo& f = GetFrameInfo();
    InputState& in = GetInputState();
    // Rings are matched across frames by their order of drawing this frame; while in.drawingModal
    // is set the count starts 8 slots further on, so dialog rings use other slots than page rings.
    int slot = (in.focusRingCounter + (in.drawingModal ? 8 : 0)) % kFocusRingSlots;
    in.focusRingCounter++;
    FocusRingSlot& r = in.focusRings[slot];
    int frame = ImGui::GetFrameCount();
    double now = ImGui::GetTime();
    // A slot not drawn last frame, or a page under 50 ms into its transition, jumps straight to
    // the new rectangle instead of gliding from a stale one.
    if (r.lastFrame < frame - 1 || now - f.transitionStart < 0.05) {
        r.min = min;
        r.max = max;
    } else {
        // Moves a share of the remaining distance each frame: at 60 fps k is about 0.33; at 20 fps
        // or slower it is 1 and the ring lands at once.
        float k = std::min(ImGui::GetIO().DeltaTime * 20.0f, 1.0f);
        r.min += (min - r.min) * k;
        r.max += (max - r.max) * k;
    }
    r.lastFrame = frame;

    float s = f.scale;
    // Pulses between 0.82 and 1.0 brightness at 3.2 radians per second.
    float p = ((float)std::sin(now * 3.2) * 0.5f + 0.5f) * 0.18f + 0.82f;
    ImVec2 glow(7.0f * s, 7.0f * s), ring(4.0f * s, 4.0f * s);
    // A faint wide glow 7 units outside the item, then the bright ring at 4 units; radii grow by
    // the same offsets so the corners stay concentric with the item.
    f.draw->AddRect(r.min - glow, r.max + glow, White((int)(0.12f * p * 255.0f)), (radius + 7.0f) * s, 0, 3.0f * s);
    f.draw->AddRect(r.min - ring, r.max + ring, White((int)(p * 255.0f)), (radius + 4.0f) * s, 0, 3.0f * s);
}

void FillRect(ImVec2 min, ImVec2 max, float alpha) {
    FrameInfo& f = GetFrameInfo();
    f.draw->AddRectFilled(min, max, White(Alpha255(alpha)), 10.0f * f.scale);
}

void ProgressSweep(float minX, float maxX, double time, float* x0, float* x1) {
    float width = maxX - minX;
    float seg = 0.3f * width;
    double cycle = time * 0.6;
    // The fractional part repeats every 1/0.6, about 1.67 seconds.
    float frac = (float)(cycle - std::floor(cycle));
    // The segment starts fully left of the track and ends fully right of it. Example: track
    // 0..100, seg 30, frac 0.5 gives x 35, filled 35..65; frac 0 gives 0..0, an empty sweep.
    float x = (width + seg) * frac + minX - seg;
    *x0 = std::max(x, minX);
    *x1 = std::min(x + seg, maxX);
}

void ProgressBar(ImU32 colour, ImVec2 min, ImVec2 max, float value) {
    ImDrawList* dl = GetFrameInfo().draw;
    // Half the height as rounding gives pill-shaped ends.
    float rounding = (max.y - min.y) * 0.5f;
    dl->AddRectFilled(min, max, White(35), rounding);
    if (value < 0.0f) {
        float x0, x1;
        ProgressSweep(min.x, max.x, ImGui::GetTime(), &x0, &x1);
        // Nothing is drawn when the sweep lies outside the track.
        if (x1 > x0) dl->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), colour, rounding);
    } else if (value > 0.0f) {
        float x = min.x + std::min(value, 1.0f) * (max.x - min.x);
        dl->AddRectFilled(min, ImVec2(x, max.y), colour, rounding);
    }
}

// ---- Buttons and bars --------------------------------------------------------------

float PillButtonWidth(const std::string& label, bool playIcon) {
    FrameInfo& f = GetFrameInfo();
    // The label width is measured in pixels and divided back into reference units; 52 gives 26
    // units of padding on each side, and the play icon adds 22.
    return MeasureText(f.semibold, label, 16.0f).x / f.scale + 52.0f + (playIcon ? 22.0f : 0.0f);
}

PixelRect PillButton(const std::string& label, bool selected, bool focused, bool playIcon, ImVec2 pos, float height) {
    FrameInfo& f = GetFrameInfo();
    float s = f.scale;
    float w = PillButtonWidth(label, playIcon) * s;
    float h = height * s;
    PixelRect r{pos, ImVec2(pos.x + w, pos.y + h)};
    bool hovered = Hovered(r.min, r.max);
    // Selected buttons are solid white, slightly dimmed under the mouse; the others are faint
    // white, a little stronger under the mouse.
    ImU32 fill = selected ? (hovered ? White(234) : kWhite) : (hovered ? White(51) : White(33));
    f.draw->AddRectFilled(r.min, r.max, fill, h * 0.5f);
    // The ring radius matches the pill's half height so it follows its rounded ends.
    if (focused) DrawFocusRing(r.min, r.max, height * 0.5f);

    // Dark text on the white selected fill, white text otherwise.
    ImU32 textColour = selected ? IM_COL32(17, 17, 20, 255) : kWhite;
    float x = pos.x + 26.0f * s;
    float cy = pos.y + h * 0.5f;
    if (playIcon) {
        f.draw->AddTriangleFilled(ImVec2(x, cy - 7.0f * s), ImVec2(x, cy + 7.0f * s), ImVec2(x + 12.0f * s, cy),
                                  textColour);
        x += 22.0f * s;
    }
    ImVec2 ts = MeasureText(f.semibold, label, 16.0f);
    Text(f.semibold, 16.0f, ImVec2(x, cy - ts.y * 0.5f), textColour, label);
    return r;
}

bool TopBar(const std::vector<std::string>& crumbs, bool gear) {
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float s = f.scale;
    float y = f.pos.y + 22.0f * s;
    float x = f.pos.x + 48.0f * s;
    for (size_t i = 0; i < crumbs.size(); i++) {
        bool last = i + 1 == crumbs.size();
        ImFont* font = last ? f.semibold : f.regular;
        // Each crumb is drawn twice: a dark copy offset down-right as a drop shadow, then the text
        // itself.
        Text(font, 16.0f, ImVec2(x + 1.0f, y + 1.5f * s), Black(153), crumbs[i]);
        Text(font, 16.0f, ImVec2(x, y), last ? kWhite : White(153), crumbs[i]);
        // The last crumb is brighter and semibold and gets no chevron after it.
        if (last) break;
        float end = x + MeasureText(font, crumbs[i], 16.0f).x;
        ImVec2 chevron[3] = {ImVec2(end + 12.0f * s, y + 6.0f * s), ImVec2(end + 16.0f * s, y + 11.0f * s),
                             ImVec2(end + 12.0f * s, y + 16.0f * s)};
        dl->AddPolyline(chevron, 3, White(127), ImDrawFlags_None, 1.8f * s);
        // The chevron sits 12 to 16 units past the text; the next crumb starts 28 units after it.
        x = end + 28.0f * s;
    }

    float r = f.max.x - 48.0f * s;
    bool clicked = false;
    if (gear) {
        // The gear sits flush with the right margin; its hit box is 36 units square around its
        // centre.
        ImVec2 c(r - 11.0f * s, y + 11.0f * s);
        ImVec2 half(18.0f * s, 18.0f * s);
        if (Hovered(c - half, c + half)) dl->AddCircleFilled(c, 18.0f * s, White(38));
        ImU32 col = White(216);
        for (int k = 0; k < 8; k++) {
            // Eight spokes, one every 45 degrees.
            float a = (float)k * 3.14159265f / 4.0f;
            ImVec2 d(std::cos(a), std::sin(a));
            dl->AddLine(c + d * (6.2f * s), c + d * (10.0f * s), col, 3.0f * s);
        }
        dl->AddCircle(c, 6.6f * s, col, 24, 1.8f * s);
        dl->AddCircle(c, 2.8f * s, col, 16, 1.8f * s);
        clicked = Clicked(c - half, c + half);
        // With the gear shown the clock moves 44 units left to make room.
        r -= 44.0f * s;
    }

    std::string clock = ClockText();
    TextRightAligned(f.regular, 16.0f, ImVec2(r + 1.0f, y + 1.5f * s), Black(153), clock);
    TextRightAligned(f.regular, 16.0f, ImVec2(r, y), White(216), clock);
    return clicked;
}

std::string FormatClock(const std::tm& time) {
    char buf[16];
    // strftime returns 0 when the text does not fit, which yields an empty string.
    if (std::strftime(buf, sizeof(buf), "%I:%M %p", &time) == 0) return std::string();
    return buf[0] == '0' ? std::string(buf + 1) : std::string(buf);
}

std::string ClockText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm, so no shared buffer is used.
    localtime_r(&now, &local);
    return FormatClock(local);
}

} // namespace mirvel::dash
