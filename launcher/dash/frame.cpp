/*
 * Runs the per-frame life of the dash: BeginFrame opens one borderless full-viewport window, fills
 * the shared frame record, and turns device keys into the eleven actions; the page then draws;
 * EndFrame lays the fade, the toasts and any open dialog over it. The frame record and the input
 * state are single module-wide objects that the drawing routines and pages read between these two
 * calls. While a dialog is open, presses, hovers, clicks, mouse motion and the wheel all read as
 * nothing to the pages, while the raw per-frame presses stay visible to the overlays.
 */
#include "launcher/dash/frame.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/overlays.h"

#include <SDL.h>

#include <algorithm>

namespace mirvel::dash {

// Rows follow the Action enum; unused slots hold ImGuiKey_None and are skipped when read.
const ImGuiKey kActionKeys[kActionCount][4] = {
    {ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadLStickUp, ImGuiKey_UpArrow, ImGuiKey_None},
    {ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadLStickDown, ImGuiKey_DownArrow, ImGuiKey_None},
    {ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadLStickLeft, ImGuiKey_LeftArrow, ImGuiKey_None},
    {ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadLStickRight, ImGuiKey_RightArrow, ImGuiKey_None},
    {ImGuiKey_GamepadFaceDown, ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Space},
    {ImGuiKey_GamepadFaceRight, ImGuiKey_Escape, ImGuiKey_Backspace, ImGuiKey_None},
    {ImGuiKey_GamepadFaceLeft, ImGuiKey_Delete, ImGuiKey_None, ImGuiKey_None},
    {ImGuiKey_GamepadFaceUp, ImGuiKey_Tab, ImGuiKey_None, ImGuiKey_None},
    {ImGuiKey_GamepadL1, ImGuiKey_Q, ImGuiKey_PageUp, ImGuiKey_None},
    {ImGuiKey_GamepadR1, ImGuiKey_E, ImGuiKey_PageDown, ImGuiKey_None},
    {ImGuiKey_GamepadStart, ImGuiKey_None, ImGuiKey_None, ImGuiKey_None},
};

const char* const kActionKeyCaps[kActionCount] = {"Up",  "Down", "Left", "Right", "Enter", "Esc",
                                                  "Del", "Tab",  "Q",    "E",     "Enter"};

static FrameInfo gFrame;
static InputState gInput;

InputState& GetInputState() { return gInput; }
FrameInfo& GetFrameInfo() { return gFrame; }

void ResetToolkit() {
    // Frame and input state are reset before the overlays and the dialog, which are replaced last.
    gFrame = FrameInfo{};
    gInput = InputState{};
    ResetOverlays();
    SetModal(ModalState{});
}

// ---- Pure parts -------------------------------------------------------------

float FrameScale(ImVec2 size) { return std::min(size.x / kReferenceWidth, size.y / kReferenceHeight); }

float EaseOutCubic(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    float u = 1.0f - t;
    return 1.0f - u * u * u;
}

float SlideInOffset(double elapsed, float scale) {
    // Over 0.28 s the shift decays cubically from 36 units to nothing; at 0.14 s it is 36 * 0.125
    // = 4.5 units times the scale.
    float t = std::clamp((float)(elapsed / 0.28), 0.0f, 1.0f);
    float u = 1.0f - t;
    return 36.0f * scale * u * u * u;
}

float PageFadeAlpha(double elapsed) {
    // The black cover fades from opaque to clear over 0.22 s; at 0.11 s the alpha is 0.125.
    float f = std::clamp((float)(elapsed / 0.22), 0.0f, 1.0f);
    float u = 1.0f - f;
    return u * u * u;
}

float EaseOutSince(double start, double duration) {
    return EaseOutCubic((float)((ImGui::GetTime() - start) / duration));
}

void StartTransition() { gFrame.transitionStart = ImGui::GetTime(); }

// ---- Frame ------------------------------------------------------------------

static void FollowInputMode() {
    ImGuiIO& io = ImGui::GetIO();
    // On the first frame the mode starts from whether the backend reports a gamepad.
    if (!gInput.started) {
        gInput.started = true;
        gInput.gamepadMode = (io.BackendFlags & ImGuiBackendFlags_HasGamepad) != 0;
    }
    // Any gamepad key pressed this frame switches to gamepad mode.
    for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadRStickDown; k++)
        if (ImGui::IsKeyPressed((ImGuiKey)k, false)) {
            gInput.gamepadMode = true;
            break;
        }
    // Keyboard keys, which ImGui numbers from Tab up to just before the gamepad keys, switch back;
    // checked after the gamepad loop, so a keyboard press wins when both come in one frame.
    for (int k = ImGuiKey_Tab; k < ImGuiKey_GamepadStart; k++)
        if (ImGui::IsKeyPressed((ImGuiKey)k, false)) {
            gInput.gamepadMode = false;
            break;
        }
    ImVec2 d = io.MouseDelta;
    // Squared distance over 4 means the mouse moved more than 2 pixels, so small jitter does not
    // leave gamepad mode.
    if (d.x * d.x + d.y * d.y > 4.0f || ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) gInput.gamepadMode = false;
}

static void ReadActions() {
    bool modal = ModalOpen();
    for (int a = 0; a < kActionCount; a++) {
        // An injected press counts for exactly one frame and is cleared as it is read.
        bool d = gInput.injected[a];
        gInput.injected[a] = false;
        bool repeat = a <= Right; // only the directions repeat while held
        for (ImGuiKey key : kActionKeys[a])
            if (key != ImGuiKey_None && ImGui::IsKeyPressed(key, repeat)) d = true;
        gInput.down[a] = d;
        // down keeps the press even during a dialog so RawDown and the sounds still see it;
        // pressed, which the pages read, is cleared.
        gInput.pressed[a] = d && !modal;
    }
}

static void PlayNavigationSound() {
    const bool* d = gInput.down;
    // One sound a frame at most, by priority: accept, then back, then any movement or paging. X, Y
    // and Menu play none.
    if (d[Accept])
        PlayUiSound(UiSound::Accept, 1.0f);
    else if (d[Back])
        PlayUiSound(UiSound::Back, 1.0f);
    else if (d[Up] || d[Down] || d[Left] || d[Right] || d[Prev] || d[Next])
        PlayUiSound(UiSound::Move, 1.0f);
}

void BeginFrame(ImFont* regular, ImFont* semibold, ImFont* bold) {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("##dash", nullptr, flags);
    ImGui::PopStyleVar(2);

    FrameInfo& f = gFrame;
    // The viewport size is used unshifted; only pos and max slide, by the offset below.
    f.pos = vp->Pos;
    f.size = vp->Size;
    f.max = ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    f.scale = FrameScale(f.size);
    float offset = SlideInOffset(ImGui::GetTime() - f.transitionStart, f.scale);
    f.pos.x += offset;
    f.max.x += offset;

    f.draw = ImGui::GetWindowDrawList();
    // Restarting the ring count each frame keeps the n-th ring of this frame on the same slot as
    // last frame's n-th ring.
    gInput.focusRingCounter = 0;
    // Missing fonts fall back in a chain: regular to ImGui's font, semibold to regular, bold to
    // semibold.
    f.regular = regular ? regular : ImGui::GetFont();
    f.semibold = semibold ? semibold : f.regular;
    f.bold = bold ? bold : f.semibold;

    FollowInputMode();
    ReadActions();
    PlayNavigationSound();

    // The cursor and ImGui's cursor changes are switched only when the mode changes, not every
    // frame.
    if (gInput.gamepadMode != gInput.shownGamepadMode) {
        gInput.shownGamepadMode = gInput.gamepadMode;
        SDL_ShowCursor(gInput.gamepadMode ? SDL_DISABLE : SDL_ENABLE);
        ImGuiIO& io = ImGui::GetIO();
        if (gInput.gamepadMode)
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    }
}

void EndFrame() {
    FrameInfo& f = gFrame;
    // The fade covers the whole viewport, not the shifted page, and is drawn before the toasts and
    // the dialog.
    float a = PageFadeAlpha(ImGui::GetTime() - f.transitionStart);
    if (a > 0.0f) {
        ImGuiViewport* vp = ImGui::GetMainViewport();
        f.draw->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                              IM_COL32(0, 0, 0, (int)(a * 255.0f)));
    }
    DrawStatusToast();
    DrawAchievementToast();
    // The dialog is drawn last, after everything else of the frame.
    if (ModalOpen()) DrawModal();
    ImGui::End();
}

// ---- Input ------------------------------------------------------------------

static bool ValidAction(int action) { return action >= 0 && action < kActionCount; }

bool Pressed(int action) { return ValidAction(action) && gInput.pressed[action]; }

void ConsumePress(int action) {
    if (ValidAction(action)) gInput.pressed[action] = false;
}

void InjectPress(int action) {
    if (ValidAction(action)) gInput.injected[action] = true;
}

bool RawDown(int action) { return ValidAction(action) && gInput.down[action]; }

bool UsingGamepad() { return gInput.gamepadMode; }

bool MouseMoved() {
    if (ModalOpen()) return false;
    ImVec2 d = ImGui::GetIO().MouseDelta;
    return d.x != 0.0f || d.y != 0.0f;
}

bool Hovered(ImVec2 min, ImVec2 max) { return !ModalOpen() && ImGui::IsMouseHoveringRect(min, max, true); }

bool Clicked(ImVec2 min, ImVec2 max) {
    // A click needs the mouse over the rectangle and a fresh left press this frame; a successful
    // one also plays the accept sound.
    if (ModalOpen() || !ImGui::IsMouseHoveringRect(min, max, true)) return false;
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) return false;
    PlayUiSound(UiSound::Accept, 1.0f);
    return true;
}

float MouseWheel() { return ModalOpen() ? 0.0f : ImGui::GetIO().MouseWheel; }

} // namespace mirvel::dash
