// Drawing primitives of the dash. Sizes (text sizes, heights, radii, wrap
// widths) are reference units, multiplied by the frame's scale here;
// positions and rectangles are window pixels. Everything draws into
// GetFrameInfo().draw, which the overlays point at the foreground list.
#pragma once

#include "launcher/app/texture.h"

#include <imgui.h>

#include <ctime>
#include <string>
#include <vector>

namespace mirvel::dash {

struct PixelRect {
    ImVec2 min;
    ImVec2 max;
};

ImU32 Fade(ImVec4 colour, float factor);

// ---- Text -------------------------------------------------------------------
void Text(ImFont* font, float size, ImVec2 pos, ImU32 colour, const std::string& text, float wrap = 0.0f);
ImVec2 MeasureText(ImFont* font, const std::string& text, float size, float wrap = 0.0f);
// Unwrapped text that ends at rightTop.x, with its top at rightTop.y.
void TextRightAligned(ImFont* font, float size, ImVec2 rightTop, ImU32 colour, const std::string& text);

// ---- Pictures and shades ------------------------------------------------------
// Fills the rectangle with the picture, cropping what does not fit. A wide
// picture is cropped sideways at anchorX (0 keeps the left edge, 1 the right),
// a tall one about its vertical centre. Rounding is in pixels.
void DrawImageCover(const Texture& tex, ImVec2 min, ImVec2 max, float alpha, float anchorX, float rounding);
// Shows the whole picture: a picture of about the rectangle's shape is simply
// covered; any other sits centred on a darkened cover of itself.
void DrawImageFitted(const Texture& tex, ImVec2 min, ImVec2 max, float rounding);
void DrawHeroShade();
void DrawBackdrop(const Texture& tex, float alpha, float anchorX);
void DrawPageBackground(const Texture& tex);

// The uv range DrawImageCover uses for a texture of texSize in a rectangle of rectSize.
void CoverUv(ImVec2 texSize, ImVec2 rectSize, float anchorX, ImVec2* uv0, ImVec2* uv1);
// Size of a picture of aspect texAspect (width / height) fitted into rectSize.
ImVec2 FittedSize(float texAspect, ImVec2 rectSize);

// ---- Focus, fills and bars ------------------------------------------------------
// A ring that glides from where this frame's n-th ring was last frame.
// Radius is the focused item's own corner radius (reference units).
void DrawFocusRing(ImVec2 min, ImVec2 max, float radius);
void FillRect(ImVec2 min, ImVec2 max, float alpha);
// value < 0: a moving sweep; 0: the track only; else filled to min(value, 1).
void ProgressBar(ImU32 colour, ImVec2 min, ImVec2 max, float value);
// Left and right pixel x of the sweep's filled part at `time` seconds.
void ProgressSweep(float minX, float maxX, double time, float* x0, float* x1);

// ---- Buttons and bars -------------------------------------------------------------
float PillButtonWidth(const std::string& label, bool playIcon); // reference units
PixelRect PillButton(const std::string& label, bool selected, bool focused, bool playIcon, ImVec2 pos, float height);
// Breadcrumbs on the left, the clock (and optionally a gear) on the right.
// Returns true when the gear was clicked.
bool TopBar(const std::vector<std::string>& crumbs, bool gear);
std::string ClockText();
std::string FormatClock(const std::tm& time); // "9:05 PM"

} // namespace mirvel::dash
