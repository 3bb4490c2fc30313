/*
 * Draws the labels that tell the user which input does what: controller face buttons or keyboard
 * key caps for each action, depending on the current input mode, and the hint bar in the
 * bottom-right corner. HintItems turns a page's hint list into right-to-left items, folding an
 * unlabelled Prev followed by Next into one paired item, and HintBar lays them out leftwards from
 * the right margin. Clicking a hint calls InjectPress, so the action is read as a press by the
 * next frame's ReadActions.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/dash/hints.h"

#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"

namespace mirvel::dash {

static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

float GlyphWidth(int action, float height) {
    // An action outside the table takes a square of the given height.
    if (action < 0 || action >= kActionCount) return height;
    // LB and RB are drawn as wider rounded rectangles; every other controller glyph is square.
    if (UsingGamepad()) return (action == Prev || action == Next) ? 1.45f * height : height;
    FrameInfo& f = GetFrameInfo();
    // A key cap is its caption's width in reference units plus 0.3 of the height of padding on
    // each side.
    return 0.6f * height + MeasureText(f.semibold, kActionKeyCaps[action], 0.55f * height).x / f.scale;
}

static void CentredText(ImFont* font, float size, ImVec2 centre, ImU32 colour, const char* text) {
    ImVec2 ts = MeasureText(font, text, size);
    Text(font, size, centre - ts * 0.5f, colour, text);
}

void DrawFaceButton(const char* letter, ImU32 button, ImU32 letterColour, ImVec2 centre, float size) {
    FrameInfo& f = GetFrameInfo();
    // size is the circle's diameter in reference units; the letter is 55% of it.
    f.draw->AddCircleFilled(centre, size * f.scale * 0.5f, button, 24);
    CentredText(f.bold, 0.55f * size, centre, letterColour, letter);
}

void DrawActionGlyph(int action, ImVec2 pos, float height) {
    if (action < 0 || action >= kActionCount) return;
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float s = f.scale;
    float e = height * s;
    float w = GlyphWidth(action, height) * s;
    if (!UsingGamepad()) {
        // Keyboard mode draws an outlined key cap with its caption, the same for every action.
        dl->AddRect(pos, pos + ImVec2(w, e), White(204), 5.0f * s, 0, 1.5f * s);
        CentredText(f.semibold, 0.55f * height, pos + ImVec2(w, e) * 0.5f, White(229), kActionKeyCaps[action]);
        return;
    }
    // Centre of a square glyph of the given height.
    ImVec2 c = pos + ImVec2(e, e) * 0.5f;
    switch (action) {
    case Accept:
        DrawFaceButton("A", IM_COL32(93, 194, 30, 255), IM_COL32(17, 17, 17, 255), c, height);
        break;
    case Back:
        DrawFaceButton("B", IM_COL32(227, 53, 43, 255), White(255), c, height);
        break;
    case X:
        DrawFaceButton("X", IM_COL32(42, 127, 219, 255), White(255), c, height);
        break;
    case Y:
        DrawFaceButton("Y", IM_COL32(242, 183, 5, 255), IM_COL32(17, 17, 17, 255), c, height);
        break;
    case Menu:
        // The Menu glyph is an outlined circle with three short horizontal lines.
        dl->AddCircle(c, e * 0.5f, White(204), 24, 1.5f * s);
        for (int i = -1; i <= 1; i++) {
            float y = c.y + 0.15f * e * (float)i;
            dl->AddLine(ImVec2(c.x - 0.2f * e, y), ImVec2(c.x + 0.2f * e, y), White(229), 1.5f * s);
        }
        break;
    case Prev:
    case Next:
        // The shoulder glyph is slightly shorter than the row, from 10% to 90% of the height.
        dl->AddRect(ImVec2(pos.x, pos.y + 0.1f * e), ImVec2(pos.x + w, pos.y + 0.9f * e), White(204), 5.0f * s, 0,
                    1.5f * s);
        CentredText(f.semibold, 0.5f * height, pos + ImVec2(w, e) * 0.5f, White(229), action == Prev ? "LB" : "RB");
        break;
    default:
        break; // the directions have no controller glyph
    }
}

std::vector<HintItem> HintItems(const std::vector<Hint>& hints) {
    std::vector<HintItem> items;
    // Walks from last to first, so the first hint ends up rightmost in the bar.
    for (int i = (int)hints.size() - 1; i >= 0; i--) {
        const Hint& h = hints[i];
        // Example: {Accept "Select"}, {Prev ""}, {Next "Page"} gives a paired Next item "Page"
        // first, then Accept "Select". The i-- skips the folded Prev.
        if (h.action == Next && i > 0 && hints[i - 1].action == Prev && hints[i - 1].label.empty()) {
            items.push_back(HintItem{Next, h.label, true});
            i--;
        } else if (!h.label.empty()) {
            items.push_back(HintItem{h.action, h.label, false});
        }
    }
    return items;
}

void HintBar(const std::vector<Hint>& hints) {
    const float kGlyph = 22.0f;
    FrameInfo& f = GetFrameInfo();
    float s = f.scale;
    float x = f.max.x - 48.0f * s;
    float y = f.max.y - 37.0f * s;
    for (const HintItem& item : HintItems(hints)) {
        float lw = MeasureText(f.regular, item.label, 15.0f).x;
        // x is the right edge of the current item: label right-aligned to it, then an 8-unit gap,
        // then the glyph.
        float gx = x - lw - 8.0f * s - GlyphWidth(item.action, kGlyph) * s;
        float prevWidth = item.pair ? GlyphWidth(Prev, kGlyph) * s : 0.0f;
        // A pair puts the Prev glyph and a 6-unit gap in front of the Next glyph.
        if (item.pair) gx -= prevWidth + 6.0f * s;
        ImVec2 hitMin(gx - 6.0f * s, y - 6.0f * s), hitMax(x + 6.0f * s, y + 28.0f * s);
        if (Hovered(hitMin, hitMax)) f.draw->AddRectFilled(hitMin, hitMax, White(25), 8.0f * s);
        if (item.pair) {
            DrawActionGlyph(Prev, ImVec2(gx, y), kGlyph);
            DrawActionGlyph(Next, ImVec2(gx + prevWidth + 6.0f * s, y), kGlyph);
        } else {
            DrawActionGlyph(item.action, ImVec2(gx, y), kGlyph);
        }
        Text(f.regular, 15.0f, ImVec2(x - lw, y + 2.0f * s), White(224), item.label);
        // The highlight and click area spans glyphs and label with 6 units to spare; a paired item
        // injects Next.
        if (Clicked(hitMin, hitMax)) InjectPress(item.action);
        // Items are spaced 30 units apart.
        x = gx - 30.0f * s;
    }
}

} // namespace mirvel::dash
