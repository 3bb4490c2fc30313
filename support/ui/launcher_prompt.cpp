// The prompt modal of the launcher window, and the start-up helpers.
#include "support/ui/launcher_prompt.h"
#include "support/ui/launcher_window.h"

#include "support/platform.h"

#include <algorithm>
#include <cfloat>

namespace qel {

// Escape also chooses the first button that does not proceed, so adding "Back" means every prompt
// can be left without playing.
void Launcher::ShowPrompt(Prompt&& asked) {
    bool hasWayOut = false;
    for (const PromptButton& b : asked.buttons)
        if (!b.proceed) hasWayOut = true;
    if (!hasWayOut) asked.buttons.push_back(PromptButton{"Back", false, false, {}});
    prompt = std::move(asked);
    // Opening is deferred to DrawPrompt so that OpenPopup and BeginPopupModal run under the same
    // ID stack, which Dear ImGui needs to match the popup.
    openPromptRequested = true;
}

void Launcher::DrawPrompt() {
    if (!prompt) return;
    if (openPromptRequested) {
        ImGui::OpenPopup("##qel_prompt");
        openPromptRequested = false;
    }
    const Theme& t = config.theme;
    const float s = scale;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The width is 600 scaled, narrowed to leave a 40-scaled margin on small viewports; a height
    // of 0 lets AlwaysAutoResize fit the content.
    ImGui::SetNextWindowSize(ImVec2(std::min(600.0f * s, viewport->Size.x - 40.0f * s), 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f * s, 20.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, t.childBg);
    ImGui::PushStyleColor(ImGuiCol_Border, t.warningBg);
    bool open = ImGui::BeginPopupModal("##qel_prompt", nullptr,
                                       ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    // These pushes only need to last until the popup window begins, so they are popped at once and
    // the content inside uses the launcher's style.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // When the popup is no longer open, the pending prompt is dropped so it is not drawn again.
    if (!open) {
        prompt.reset();
        return;
    }

    // A wrap position of 0 wraps text at the right edge of the popup's content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushFont(config.fonts.bold, config.fonts.size * 1.2f);
    ImGui::TextUnformatted(prompt->title.c_str());
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 6.0f * s));
    for (const std::string& paragraph : prompt->paragraphs) {
        ImGui::TextUnformatted(paragraph.c_str());
        ImGui::Dummy(ImVec2(0, 6.0f * s));
    }
    if (!prompt->note.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, t.mutedText);
        ImGui::TextUnformatted(prompt->note.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 10.0f * s));

    std::vector<size_t> proceeding, others;
    // The indices are split so the proceed buttons share one row and each other button takes a
    // full-width row below it.
    for (size_t i = 0; i < prompt->buttons.size(); i++) (prompt->buttons[i].proceed ? proceeding : others).push_back(i);

    int pick = -1;
    auto button = [&](size_t index, int id, ImVec2 size) {
        const PromptButton& b = prompt->buttons[index];
        // IDs come from position, so two buttons with the same label stay distinct.
        ImGui::PushID(id);
        if (b.accent) {
            ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.accentHovered);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accentHovered);
            ImGui::PushStyleColor(ImGuiCol_Text, t.textOnAccent);
        }
        if (ImGui::Button(b.label.c_str(), size)) pick = (int)index;
        if (b.accent) ImGui::PopStyleColor(4);
        ImGui::PopID();
    };
    if (!proceeding.empty()) {
        const float gap = 8.0f * s;
        const float n = (float)proceeding.size();
        // The buttons share the row minus the gaps: 552 available, two buttons and an 8 gap give
        // (552 - 8) / 2 = 272 each.
        const float width = (ImGui::GetContentRegionAvail().x - gap * (n - 1)) / n;
        for (size_t j = 0; j < proceeding.size(); j++) {
            if (j > 0) ImGui::SameLine(0, gap);
            button(proceeding[j], (int)j, ImVec2(width, 0));
        }
    }
    // IDs start at 100 to keep clear of the proceed row's 0, 1 and so on; a width of -FLT_MIN
    // stretches the button to the right edge.
    for (size_t k = 0; k < others.size(); k++) button(others[k], 100 + (int)k, ImVec2(-FLT_MIN, 0));
    if (pick < 0 && !others.empty() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) pick = (int)others[0];

    if (pick < 0) {
        ImGui::EndPopup();
        return;
    }
    // The button is copied because prompt.reset() destroys it and its action.
    PromptButton picked = prompt->buttons[(size_t)pick];
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    prompt.reset();
    // The action runs after the prompt is cleared, so it can call ShowPrompt for a new prompt
    // without that prompt being wiped.
    if (picked.action) picked.action();
    if (picked.proceed) {
        // SkipPrompt lets the next Play pass the promptBeforePlay step once; playRequested is
        // acted on at the end of Frame.
        skipPrompt = true;
        playRequested = true;
    }
}

bool ShouldShowLauncher(SettingsStore& store, const char* key, bool allowSkip, bool force) {
    if (force || !allowSkip) return true;
    // Holding Shift shows the launcher even when the stored switch is off.
    if (IsShiftHeld()) return true;
    return store.GetBool(key, true);
}

int ImGuiKeyToVirtualKey(ImGuiKey key) {
    // Digits and letters map to their ASCII codes, so ImGuiKey_C gives 65 + 2 = 67. The keypad
    // digits give 96 to 105 and F1 to F24 give 112 to 135.
    if (key >= ImGuiKey_0 && key <= ImGuiKey_9) return 48 + (key - ImGuiKey_0);
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return 65 + (key - ImGuiKey_A);
    if (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9) return 96 + (key - ImGuiKey_Keypad0);
    if (key >= ImGuiKey_F1 && key <= ImGuiKey_F24) return 112 + (key - ImGuiKey_F1);
    switch (key) {
    case ImGuiKey_Tab:
        return 9;
    case ImGuiKey_Backspace:
        return 8;
    case ImGuiKey_Enter:
    // Both Enter keys give the same code, 13.
    case ImGuiKey_KeypadEnter:
        return 13;
    case ImGuiKey_Escape:
        return 27;
    case ImGuiKey_Space:
        return 32;
    case ImGuiKey_PageUp:
        return 33;
    case ImGuiKey_PageDown:
        return 34;
    case ImGuiKey_End:
        return 35;
    case ImGuiKey_Home:
        return 36;
    case ImGuiKey_LeftArrow:
        return 37;
    case ImGuiKey_UpArrow:
        return 38;
    case ImGuiKey_RightArrow:
        return 39;
    case ImGuiKey_DownArrow:
        return 40;
    case ImGuiKey_Insert:
        return 45;
    case ImGuiKey_Delete:
        return 46;
    case ImGuiKey_LeftSuper:
        return 91;
    case ImGuiKey_RightSuper:
        return 92;
    case ImGuiKey_Menu:
        return 93;
    case ImGuiKey_KeypadMultiply:
        return 106;
    case ImGuiKey_KeypadAdd:
        return 107;
    case ImGuiKey_KeypadSubtract:
        return 109;
    case ImGuiKey_KeypadDecimal:
        return 110;
    case ImGuiKey_KeypadDivide:
        return 111;
    case ImGuiKey_LeftShift:
        return 160;
    case ImGuiKey_RightShift:
        return 161;
    case ImGuiKey_LeftCtrl:
        return 162;
    case ImGuiKey_RightCtrl:
        return 163;
    case ImGuiKey_LeftAlt:
        return 164;
    case ImGuiKey_RightAlt:
        return 165;
    case ImGuiKey_CapsLock:
        return 20;
    case ImGuiKey_Semicolon:
        return 186;
    case ImGuiKey_Equal:
        return 187;
    case ImGuiKey_Comma:
        return 188;
    case ImGuiKey_Minus:
        return 189;
    case ImGuiKey_Period:
        return 190;
    case ImGuiKey_Slash:
        return 191;
    case ImGuiKey_GraveAccent:
        return 192;
    case ImGuiKey_LeftBracket:
        return 219;
    case ImGuiKey_Backslash:
        return 220;
    case ImGuiKey_RightBracket:
        return 221;
    case ImGuiKey_Apostrophe:
        return 222;
    // Every key not listed has no code and gives 0.
    default:
        return 0;
    }
}

} // namespace qel
