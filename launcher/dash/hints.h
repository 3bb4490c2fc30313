// Action glyphs (controller face buttons or keyboard key caps, by the input
// mode in use) and the hint bar at the bottom right of a page.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace mirvel::dash {

struct Hint {
    int action = 0; // an Action
    std::string label;
};

// Width of the action's glyph in reference units, for a glyph `height` units high.
float GlyphWidth(int action, float height);
// Draws the action's glyph with its top-left at pos (pixels).
void DrawActionGlyph(int action, ImVec2 pos, float height);
// One round face button: size is its diameter in reference units.
void DrawFaceButton(const char* letter, ImU32 button, ImU32 letterColour, ImVec2 centre, float size);

// Hints drawn right to left; an empty Prev label before Next makes an LB/RB pair.
void HintBar(const std::vector<Hint>& hints);

// What the hint bar draws, in drawing order (rightmost first).
struct HintItem {
    int action = 0;
    std::string label;
    bool pair = false; // LB and RB glyphs with the Next hint's label
};
std::vector<HintItem> HintItems(const std::vector<Hint>& hints);

} // namespace mirvel::dash
