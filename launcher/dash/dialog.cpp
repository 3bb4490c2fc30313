/*
 * Keeps one modal dialog in a file-wide ModalState and draws it over everything else. Confirm,
 * ConfirmWithCancel and CaptureKey open it by replacing the whole state. DrawModal dims the
 * screen, draws the box and hands input to the confirm buttons (mode 1) or the key capture (mode
 * 2). Answering closes the dialog before its callback runs, so a callback may open the next
 * dialog.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/dash/dialog.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"

#include <algorithm>

namespace mirvel::dash {

static ModalState gModal;

ModalState& GetModal() { return gModal; }

// mode 0 means closed, 1 a confirm dialog and 2 a key capture.
bool ModalOpen() { return gModal.mode != 0; }

void SetModal(ModalState state) { gModal = std::move(state); }

void Confirm(const std::string& title, const std::string& body, const std::string& confirmLabel,
             std::function<void()> onConfirm) {
    // Resetting first clears the callbacks and frame count of any earlier dialog.
    SetModal(ModalState{});
    gModal.mode = 1;
    gModal.title = title;
    gModal.body = body;
    gModal.confirmLabel = confirmLabel;
    gModal.onConfirm = std::move(onConfirm);
    gModal.openTime = ImGui::GetTime();
}

void ConfirmWithCancel(const std::string& title, const std::string& body, const std::string& confirmLabel,
                       std::function<void()> onConfirm, const std::string& cancelLabel,
                       std::function<void()> onCancel) {
    Confirm(title, body, confirmLabel, std::move(onConfirm));
    gModal.cancelLabel = cancelLabel;
    gModal.onCancel = std::move(onCancel);
    // Selection starts on the confirm button.
    gModal.selected = 0;
}

void CaptureKey(const std::string& name, std::function<bool(ImGuiKey)> onKey) {
    SetModal(ModalState{});
    gModal.mode = 2;
    gModal.title = "Press a key for " + name;
    gModal.body = "Press the key or mouse button to use. Esc, or B on the controller, cancels.";
    gModal.onKey = std::move(onKey);
    gModal.openTime = ImGui::GetTime();
}

// The callback is taken out before the dialog closes, so that it may open a new one.
static void CloseAndRun(const std::function<void()>& callback) {
    // callback usually refers to a member of gModal, which SetModal overwrites; the local copy
    // keeps it alive.
    std::function<void()> run = callback;
    SetModal(ModalState{});
    if (run) run();
}

static void ReadKeyCapture() {
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
        SetModal(ModalState{});
        return;
    }
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; k++) {
        // Keys from GamepadStart to GamepadRStickDown are never offered for binding.
        if (k >= ImGuiKey_GamepadStart && k <= ImGuiKey_GamepadRStickDown) continue;
        if (!ImGui::IsKeyPressed((ImGuiKey)k, false) || !gModal.onKey) continue;
        // Copied before the call so the callback can replace the dialog; if it returns false, the
        // capture stays open and later keys pressed this frame are still offered.
        std::function<bool(ImGuiKey)> onKey = gModal.onKey;
        if (onKey((ImGuiKey)k)) {
            SetModal(ModalState{});
            return;
        }
    }
}

static void DrawConfirm(ImVec2 boxMin, ImVec2 boxMax, int oldFrames) {
    FrameInfo& f = GetFrameInfo();
    float s = f.scale;
    float top = boxMax.y - 72.0f * s;
    float cancelWidth = PillButtonWidth(gModal.cancelLabel, false) * s;
    float confirmWidth = PillButtonWidth(gModal.confirmLabel, false) * s;
    // Cancel sits at the right edge, and confirm sits 14 scaled pixels to its left.
    ImVec2 cancelPos(boxMax.x - 32.0f * s - cancelWidth, top);
    ImVec2 confirmPos(cancelPos.x - 14.0f * s - confirmWidth, top);
    bool confirmOn = gModal.selected == 0;
    PixelRect confirm = PillButton(gModal.confirmLabel, confirmOn, confirmOn, false, confirmPos, 48.0f);
    PixelRect cancel = PillButton(gModal.cancelLabel, !confirmOn, !confirmOn, false, cancelPos, 48.0f);

    // With two buttons, Left and Right both simply swap the selection.
    if (RawDown(Left) || RawDown(Right)) gModal.selected = 1 - gModal.selected;

    ImGuiIO& io = ImGui::GetIO();
    bool overConfirm = ImGui::IsMouseHoveringRect(confirm.min, confirm.max, false);
    bool overCancel = ImGui::IsMouseHoveringRect(cancel.min, cancel.max, false);
    // Hover moves the selection only when the mouse moves, so a still pointer does not fight the
    // keys.
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) {
        int want = overConfirm ? 0 : overCancel ? 1 : gModal.selected;
        if (want != gModal.selected) {
            gModal.selected = want;
            PlayUiSound(UiSound::Move, 1.0f);
        }
    }
    if (oldFrames == 0) return; // the press that opened the dialog must not answer it

    bool click = ImGui::IsMouseClicked(ImGuiMouseButton_Left, false);
    bool clickOutside = click && !ImGui::IsMouseHoveringRect(boxMin, boxMax, false);
    // A click on a button takes precedence over controller input in the same frame.
    if (click && (overConfirm || overCancel)) {
        PlayUiSound(UiSound::Accept, 1.0f);
        CloseAndRun(overConfirm ? gModal.onConfirm : gModal.onCancel);
    } else if (RawDown(Accept)) {
        CloseAndRun(gModal.selected == 0 ? gModal.onConfirm : gModal.onCancel);
    } else if (RawDown(Back) || clickOutside) {
        SetModal(ModalState{});
    }
}

void DrawModal() {
    FrameInfo& f = GetFrameInfo();
    InputState& in = GetInputState();
    // The modal draws on the foreground list with its own focus-ring count; both are restored at
    // the end, so the page beneath keeps its own.
    ImDrawList* savedDraw = f.draw;
    int savedCounter = in.focusRingCounter;
    f.draw = ImGui::GetForegroundDrawList();
    in.focusRingCounter = 0;
    in.drawingModal = true;

    float s = f.scale;
    // g eases from 0 to 1 over 0.18 s after opening, fading the backdrop towards 66% black and
    // sliding the box up into place from 24 scaled pixels below.
    float g = EaseOutCubic((float)((ImGui::GetTime() - gModal.openTime) / 0.18));
    f.draw->AddRectFilled(f.pos, f.max, IM_COL32(0, 0, 0, (int)(0.66f * g * 255.0f)));

    const float boxWidth = 540.0f * s;
    ImVec2 body = MeasureText(f.regular, gModal.body, 16.0f, 476.0f);
    // The extra 64 scaled pixels make room for the confirm buttons.
    float height = 110.0f * s + body.y + (gModal.mode == 1 ? 64.0f * s : 0.0f);
    ImVec2 boxMin(f.pos.x + (f.size.x - boxWidth) / 2.0f,
                  f.pos.y + (f.size.y - height) / 2.0f + 24.0f * s * (1.0f - g));
    ImVec2 boxMax(boxMin.x + boxWidth, boxMin.y + height);
    f.draw->AddRectFilled(boxMin, boxMax, IM_COL32(32, 33, 38, 255), 12.0f * s);
    Text(f.semibold, 22.0f, boxMin + ImVec2(32.0f * s, 28.0f * s), IM_COL32(255, 255, 255, 255), gModal.title);
    Text(f.regular, 16.0f, boxMin + ImVec2(32.0f * s, 70.0f * s), IM_COL32(255, 255, 255, 178), gModal.body, 476.0f);

    int oldFrames = gModal.frames++;
    if (gModal.mode == 2) {
        if (oldFrames >= 2) ReadKeyCapture(); // the first two frames read nothing
    } else if (gModal.mode == 1) {
        DrawConfirm(boxMin, boxMax, oldFrames);
    }

    f.draw = savedDraw;
    in.focusRingCounter = savedCounter;
    in.drawingModal = false;
}

} // namespace mirvel::dash
