// The one modal dialog of the dash: a confirmation with two buttons, or a key
// capture that waits for the next key or mouse button. While it is open the
// pages get no presses, hovers or clicks; the dialog reads raw input itself.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

namespace mirvel::dash {

struct ModalState {
    int mode = 0; // 0 none, 1 confirm, 2 key capture
    std::string title;
    std::string body;
    std::string confirmLabel;
    std::string cancelLabel = "Cancel";
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    std::function<bool(ImGuiKey)> onKey; // true: key accepted, dialog closes
    int selected = 1;                    // focused button: 0 confirm, 1 cancel
    int frames = 0;                      // frames drawn so far
    double openTime = 0.0;               // ImGui seconds
};

ModalState& GetModal();

// Cancel is preselected and has no callback.
void Confirm(const std::string& title, const std::string& body, const std::string& confirmLabel,
             std::function<void()> onConfirm);
// Confirm is preselected; the cancel button runs onCancel (Back does not).
void ConfirmWithCancel(const std::string& title, const std::string& body, const std::string& confirmLabel,
                       std::function<void()> onConfirm, const std::string& cancelLabel, std::function<void()> onCancel);
// Escape or the controller's B cancel; every other key and mouse button is
// offered to onKey.
void CaptureKey(const std::string& name, std::function<bool(ImGuiKey)> onKey);
bool ModalOpen();
// Replaces every field (the old callbacks are destroyed).
void SetModal(ModalState state);

// Called by EndFrame only, while a dialog is open.
void DrawModal();

} // namespace mirvel::dash
