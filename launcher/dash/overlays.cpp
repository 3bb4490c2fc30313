/*
 * Holds one status toast and one achievement pop-up as file-level state. Toast and ShowAchievement
 * stamp that state with the current ImGui time, and the two Draw functions run each frame, working
 * out from the elapsed time whether to draw and how far each animation has got. ForegroundScope
 * points the dash frame's draw list at ImGui's foreground list, so both overlays land above every
 * window. AchievementCurves turns elapsed time into a circle scale and a panel-opening fraction.
 * ResetOverlays puts both structs back to their defaults, which draw nothing.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/dash/overlays.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"

#include <algorithm>

namespace mirvel::dash {

// A default-constructed toast has an empty message, so DrawStatusToast returns at once until Toast
// is called.
static StatusToast gToast;
// Default start is -1, which DrawAchievementToast treats as no pop-up.
static AchievementToast gAchievement;

StatusToast& GetStatusToast() { return gToast; }
AchievementToast& GetAchievementToast() { return gAchievement; }

void ResetOverlays() {
    gToast = StatusToast{};
    gAchievement = AchievementToast{};
}

void Toast(const std::string& message, bool error) {
    if (error) PlayUiSound(UiSound::Error, 1.0f);
    double now = ImGui::GetTime();
    gToast.start = now;
    gToast.message = message;
    gToast.error = error;
    // A second call resets start as well as end, so the slide-in replays and the new message gets
    // its own full five seconds.
    gToast.end = now + 5.0;
}

void ShowAchievement(const Texture& icon, const std::string& name, int gamerscore, bool bell, int volume) {
    gAchievement.icon = icon;
    gAchievement.name = name;
    gAchievement.gamerscore = gamerscore;
    gAchievement.start = ImGui::GetTime();
    // The volume is clamped before scaling, so 150 plays at 1.0 and -5 plays at 0.
    if (bell) PlayUiSound(UiSound::Achievement, (float)std::clamp(volume, 0, 100) / 100.0f);
}

// Draws with the dash primitives on the foreground list for as long as it lives.
struct ForegroundScope {
    ImDrawList* saved;
    // The dash drawing helpers draw through GetFrameInfo().draw, so swapping that pointer
    // redirects them all. The destructor restores the saved list so later page drawing is not sent
    // to the foreground.
    ForegroundScope() : saved(GetFrameInfo().draw) { GetFrameInfo().draw = ImGui::GetForegroundDrawList(); }
    ~ForegroundScope() { GetFrameInfo().draw = saved; }
};

void DrawStatusToast() {
    double now = ImGui::GetTime();
    if (gToast.message.empty() || now > gToast.end) return;
    ForegroundScope fg;
    FrameInfo& f = GetFrameInfo();
    float s = f.scale;
    ImVec2 ts = MeasureText(f.regular, gToast.message, 16.0f);
    // u falls from 1 to 0 over the first 0.25 s and is cubed, so the box slides down 30 units into
    // place. At 0.125 s, u is 0.5 and the box sits 3.75 units above its resting top.
    float u = 1.0f - std::clamp((float)(now - gToast.start) * 4.0f, 0.0f, 1.0f);
    float top = f.pos.y + 64.0f * s - 30.0f * s * u * u * u;
    // The box is the text plus 20 units of padding on each side, centred on the frame: the left
    // edge is the centre minus half the text minus 20 units.
    float left = f.pos.x + (f.size.x - ts.x) / 2.0f - 20.0f * s;
    ImVec2 boxMin(left, top), boxMax(left + ts.x + 40.0f * s, top + ts.y + 24.0f * s);
    ImU32 fill = gToast.error ? IM_COL32(150, 40, 40, 240) : IM_COL32(36, 37, 42, 240);
    f.draw->AddRectFilled(boxMin, boxMax, fill, 10.0f * s);
    Text(f.regular, 16.0f, boxMin + ImVec2(20.0f * s, 12.0f * s), IM_COL32(255, 255, 255, 255), gToast.message);
}

// Example values: 0.25 gives 0.0625, 0.5 gives 0.5, and 0.75 gives 0.9375, so the curve is
// symmetric about the midpoint.
float InOutCubic(float x) {
    if (x < 0.5f) return 4.0f * x * x * x;
    float u = 2.0f - 2.0f * x;
    return 1.0f - u * u * u / 2.0f;
}

// Timeline: from 0 to 0.3 s the circle grows; from 0.3 to 0.7 s the panel opens; it holds until
// 5.3 s; from 5.3 to 5.65 s the panel closes; then the circle shrinks. While the circle is moving
// the panel stays at 0.
void AchievementCurves(double t, float* circle, float* panel) {
    float c = 1.0f, p = 0.0f;
    if (t < 0.3) {
        float x = (float)(t / 0.3) - 1.0f;
        // x runs from -1 to 0, so c goes from 0 to 1 and passes above 1 on the way. At x = -0.5, c
        // is about 1.088.
        c = 1.0f + 2.70158f * x * x * x + 1.70158f * x * x; // overshooting ease-out
    } else if (t < 0.7) {
        p = InOutCubic((float)((t - 0.3) / 0.4));
    } else if (t <= 5.3) {
        p = 1.0f;
    } else if (t <= 5.65) {
        p = 1.0f - InOutCubic((float)((t - 5.3) / 0.35));
    } else {
        // The factor of 4 makes the shrink take 0.25 s and reach 1 at 5.9 s, which matches
        // DrawAchievementToast's cutoff.
        c = 1.0f - InOutCubic((float)((t - 5.65) * 4.0));
    }
    *circle = c;
    *panel = p;
}

std::string AchievementSubtitle(const std::string& name, int gamerscore) {
    // A zero gamerscore drops the prefix; 20 with "First" gives "20G   First".
    if (gamerscore == 0) return name;
    return std::to_string(gamerscore) + "G   " + name;
}

void DrawAchievementToast() {
    if (gAchievement.start < 0.0) return;
    double t = ImGui::GetTime() - gAchievement.start;
    // Once the timeline ends, start is set back to -1 so later frames return at the first check.
    if (t > 5.9) {
        gAchievement.start = -1.0;
        return;
    }
    float c, p;
    AchievementCurves(t, &c, &p);

    ForegroundScope fg;
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float s = f.scale;
    const std::string title = "Achievement unlocked";
    std::string subtitle = AchievementSubtitle(gAchievement.name, gAchievement.gamerscore);
    float textWidth = std::max(MeasureText(f.regular, title, 16.0f).x, MeasureText(f.semibold, subtitle, 20.0f).x);

    ImGuiViewport* vp = ImGui::GetMainViewport();
    float d = 70.0f * s;
    // The full panel is the 70-unit circle diameter, a 22-unit gap, the wider text line and a
    // 34-unit right margin.
    float fullWidth = d + 22.0f * s + textWidth + 34.0f * s;
    float x0 = vp->Pos.x + (vp->Size.x - fullWidth) / 2.0f;
    // The pop-up is centred on the main viewport rather than the dash frame, with its middle (half
    // of d) at 86% of the viewport height.
    float y0 = vp->Pos.y + 0.86f * vp->Size.y - 35.0f * s;

    if (p > 0.0f) {
        // The panel grows rightward from the circle's width to full width, with its left end fixed
        // under the circle.
        float w = d + (fullWidth - d) * p;
        ImVec2 pmin(x0, y0), pmax(x0 + w, y0 + d);
        float radius = 35.0f * s;
        ImVec2 shadow(3.0f * s, 5.0f * s);
        dl->AddRectFilled(pmin + shadow, pmax + shadow, IM_COL32(0, 0, 0, 89), radius);
        dl->AddRectFilled(pmin, pmax, IM_COL32(30, 30, 34, 245), radius);
        dl->AddRectFilled(ImVec2(x0 + 2.0f * s, y0 + 2.0f * s), ImVec2(x0 + w - 2.0f * s, y0 + d / 2.0f),
                          IM_COL32(255, 255, 255, 15), 33.0f * s, ImDrawFlags_RoundCornersTop);
        dl->AddRect(pmin, pmax, IM_COL32(255, 255, 255, 40), radius, 0, 1.2f * s);
        // The text fades in only over the last 40% of the opening: p = 0.8 gives a = 0.5 and alpha
        // 128.
        float a = std::clamp((p - 0.6f) / 0.4f, 0.0f, 1.0f);
        if (a > 0.0f) {
            int alpha = (int)(a * 255.0f + 0.5f);
            // The clip keeps the text inside the panel's growing right edge, minus 14 units for
            // the rounded end.
            dl->PushClipRect(vp->Pos, ImVec2(x0 + w - 14.0f * s, vp->Pos.y + vp->Size.y), true);
            Text(f.regular, 16.0f, ImVec2(x0 + d + 18.0f * s, y0 + 12.0f * s), IM_COL32(200, 205, 210, alpha), title);
            Text(f.semibold, 20.0f, ImVec2(x0 + d + 18.0f * s, y0 + 33.0f * s), IM_COL32(255, 255, 255, alpha),
                 subtitle);
            dl->PopClipRect();
        }
    }

    // The circle is drawn after the panel so it covers the panel's left end.
    if (c > 0.0f) {
        ImVec2 centre(x0 + 35.0f * s, y0 + 35.0f * s);
        // At c = 1 the radius is 39 units, a little over the panel's 35-unit half-height; during
        // the overshoot it is larger still.
        float r = c * 39.0f * s;
        dl->AddCircleFilled(centre, r + 2.0f * s, IM_COL32(0, 0, 0, 79), 48);
        dl->AddCircleFilled(centre, r, IM_COL32(124, 194, 66, 255), 48);
        dl->AddCircleFilled(centre, 0.86f * r, IM_COL32(18, 22, 18, 255), 48);
        // An icon id of 0 leaves only the ring and its dark centre.
        if (gAchievement.icon.id != 0) {
            ImVec2 half(0.8f * r, 0.8f * r);
            dl->AddImageRounded(gAchievement.icon.id, centre - half, centre + half, ImVec2(0, 0), ImVec2(1, 1),
                                IM_COL32(255, 255, 255, 255), 0.8f * r);
        }
        dl->AddCircle(centre, r, IM_COL32(190, 240, 140, 180), 48, 1.5f * s);
    }
}

} // namespace mirvel::dash
