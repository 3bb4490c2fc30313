// The dash frame: one borderless window over the whole viewport per frame,
// the per-frame record every page draws from, and the eleven input actions.
//
// Geometry: pages work in a 1280 x 720 reference space. Sizes handed to the
// dash (text sizes, heights, radii, wrap widths) are reference units and get
// multiplied by FrameInfo::scale; positions and rectangles are window pixels.
#pragma once

#include "support/system_fonts.h"

#include <imgui.h>

namespace mirvel::dash {

constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

struct FrameInfo {
    ImVec2 pos = ImVec2(0, 0); // page top-left, shifted right while the page slides in
    ImVec2 size = ImVec2(0, 0);
    ImVec2 max = ImVec2(0, 0); // pos + size
    float scale = 1.0f;
    ImDrawList* draw = nullptr;
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    ImFont* bold = nullptr;
    double transitionStart = -10.0; // ImGui seconds
};

enum Action : int { Up = 0, Down, Left, Right, Accept, Back, X, Y, Prev, Next, Menu };
constexpr int kActionCount = 11;

// Key codes per action, controller first; 0 marks an empty slot.
extern const ImGuiKey kActionKeys[kActionCount][4];
// Label drawn for the action in keyboard mode.
extern const char* const kActionKeyCaps[kActionCount];

struct FocusRingSlot {
    ImVec2 min = ImVec2(0, 0);
    ImVec2 max = ImVec2(0, 0);
    int lastFrame = -10;
};
constexpr int kFocusRingSlots = 16;

// Everything the toolkit keeps between frames besides the overlays.
struct InputState {
    bool started = false; // the first BeginFrame has run
    bool gamepadMode = false;
    bool shownGamepadMode = false;
    bool injected[kActionCount] = {};
    bool down[kActionCount] = {};    // device and injected presses of this frame
    bool pressed[kActionCount] = {}; // what the pages see: down, and no dialog open
    FocusRingSlot focusRings[kFocusRingSlots];
    int focusRingCounter = 0;
    bool drawingModal = false;
};
InputState& GetInputState();

// ---- Frame ----------------------------------------------------------------
// Once a frame, between ImGui::NewFrame and ImGui::Render:
//   BeginFrame(fonts); draw the page; EndFrame();
void BeginFrame(ImFont* regular, ImFont* semibold, ImFont* bold);
inline void BeginFrame(const qel::FontSet& fonts) { BeginFrame(fonts.regular, fonts.semibold, fonts.bold); }
void EndFrame();
// Starts the page slide-in and fade; call when the shown page changed.
void StartTransition();
FrameInfo& GetFrameInfo();
float EaseOutSince(double start, double duration);
// Puts every piece of module state back to how the program starts
// (a new ImGui context in tests).
void ResetToolkit();

// ---- Pure parts of the frame ----------------------------------------------
float FrameScale(ImVec2 size);
float EaseOutCubic(float t); // 1 - (1 - t)^3, t clamped to 0..1
// Pixels the page is shifted right, `elapsed` seconds after a transition.
float SlideInOffset(double elapsed, float scale);
// Alpha 0..1 of the black page fade, `elapsed` seconds after a transition.
float PageFadeAlpha(double elapsed);

// ---- Input (current frame) --------------------------------------------------
bool Pressed(int action);
void ConsumePress(int action);
void InjectPress(int action);
// Raw press of this frame, also while a dialog is open (the overlays read it).
bool RawDown(int action);
bool UsingGamepad();
bool MouseMoved();
bool Hovered(ImVec2 min, ImVec2 max);
bool Clicked(ImVec2 min, ImVec2 max);
float MouseWheel();

} // namespace mirvel::dash
