// The rows table and the bound setting rows of the row kit.
#include "support/ui/launcher_window.h"
#include "support/ui/ui.h"

#include "support/platform.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qel {

// ---- Pure parts ----------------------------------------------------------------

int SnapSliderValue(int value, int min, int max, int step) {
    // Rounds to the nearest min + k * step by adding half a step and dropping the remainder. With
    // min 0 and step 5, 12 becomes 10 and 13 becomes 15; with step 4, 2 sits halfway and goes up
    // to 4. A step of 0 or 1 only clamps.
    if (step > 1) {
        // Using long long keeps value - min + step / 2 from overflowing at int's extremes.
        long long t = (long long)value - min + step / 2;
        long long r = t % step;
        // C++ % keeps the sign of t, so below min the remainder is made positive to round
        // downward: min -10, step 5, value -13 gives t -1, r 4 and a result of -15.
        if (r < 0) r += step;
        value = (int)((long long)min + t - r);
    }
    // Clamping follows snapping because a snap can overshoot: with max 99 and step 5, 99 snaps to
    // 100 and is clamped back to 99.
    if (value < min) value = min;
    if (value > max) value = max;
    return value;
}

size_t Utf8PrefixLength(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // Here text[maxBytes] exists and is the first byte left out; if it continues a character,
    // cutting there would split it. For "aé" (61 C3 A9) with maxBytes 2, byte 2 is A9, so n falls
    // to 1 and only "a" is kept.
    size_t n = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    return n;
}

// ---- Owner's state ---------------------------------------------------------------

const qel::Theme& Ui::Theme() const { return owner->config.theme; }
// These accessors read the owner's config afresh on each call, so owner must be set before any row
// or element is drawn, and a changed theme or store shows at once.
const FontSet& Ui::Fonts() const { return owner->config.fonts; }
SettingsStore* Ui::Store() const { return owner->config.store; }
void Ui::SetStatus(std::string text, double seconds) { owner->SetStatus(std::move(text), seconds); }

// Hovered and active share accentHovered; these four pushes are what PopAccent's count of 4
// undoes.
void Ui::PushAccent() {
    const qel::Theme& t = Theme();
    ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.accentHovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accentHovered);
    ImGui::PushStyleColor(ImGuiCol_Text, t.textOnAccent);
}

void Ui::PopAccent() { ImGui::PopStyleColor(4); }

// ---- Rows table ------------------------------------------------------------------

void Ui::ResetRows() {
    // Clears the flags without calling EndTable, so call it only when no table is open. Restarting
    // the counter gives the tables the same ids every frame.
    rowsOpen = false;
    rowsCounter = 0;
}

void Ui::EndRows() {
    if (!rowsOpen) return;
    ImGui::EndTable();
    rowsOpen = false;
}

void Ui::CloseRows() { EndRows(); }

// Rows open their table lazily, so a widget's PushID goes around its control
// only, never around Row.
void Ui::Row(const char* label, const char* hint) {
    // The first row after a free-standing element opens a new table named from the counter
    // (##rows0, ##rows1 and so on). This keeps each table's id stable as long as the page draws in
    // the same order.
    if (!rowsOpen) {
        char id[32];
        std::snprintf(id, sizeof(id), "##rows%d", rowsCounter);
        rowsCounter++;
        // When BeginTable returns false, the flag stays clear and the row still draws its label
        // and control, just outside any table.
        rowsOpen = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerH,
                                     ImVec2(0, 0), 0.0f);
        if (rowsOpen) {
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthStretch, 0.46f);
            ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch, 0.54f);
        }
    }
    if (rowsOpen) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
    }
    if (label && *label) {
        ImGui::PushFont(Fonts().semibold, 0.0f);
        ImGui::TextUnformatted(label);
        ImGui::PopFont();
    }
    if (hint && *hint) {
        ImGui::PushStyleColor(ImGuiCol_Text, Theme().mutedText);
        ImGui::PushFont(nullptr, Fonts().size * 0.84f);
        // Wraps the hint 24 scaled units short of the label column's edge, given in window-local
        // x.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 24.0f * scale);
        ImGui::TextUnformatted(hint);
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        ImGui::PopStyleColor();
    }
    if (rowsOpen) ImGui::TableSetColumnIndex(1);
    // The control that follows fills its column to the right edge, which is what -FLT_MIN means to
    // Dear ImGui.
    ImGui::SetNextItemWidth(-FLT_MIN);
}

// ---- Widgets ---------------------------------------------------------------------

bool Ui::AccentButton(const char* label, float width) {
    PushAccent();
    bool clicked = ImGui::Button(label, ImVec2(width, 0));
    PopAccent();
    return clicked;
}

// Segmented over plain texts, so rows do not build strings every frame.
static int SegmentedButtons(Ui& ui, const char* id, const char* const* labels, int n, int selected) {
    if (n <= 0) return -1;
    ImGui::PushID(id);
    const float spacing = 6.0f * ui.scale;
    // The n buttons share the width left after n - 1 gaps: 300 units for 3 buttons at scale 1
    // gives (300 - 12) / 3 = 96 each.
    float width = (ImGui::GetContentRegionAvail().x - (float)(n - 1) * spacing) / (float)n;
    if (width < 1.0f) width = 1.0f; // a negative width would mean "to the right edge"
    int picked = -1;
    for (int i = 0; i < n; i++) {
        if (i > 0) ImGui::SameLine(0, spacing);
        ImGui::PushID(i);
        bool isSelected = i == selected;
        if (isSelected) ui.PushAccent();
        // A click on the already selected button is ignored, so the result is either -1 or a real
        // change.
        if (ImGui::Button(labels[i], ImVec2(width, 0)) && !isSelected) picked = i;
        if (isSelected) ui.PopAccent();
        ImGui::PopID();
    }
    ImGui::PopID();
    return picked;
}

int Ui::Segmented(const char* id, const std::vector<std::string>& labels, int selected) {
    std::vector<const char*> texts;
    texts.reserve(labels.size());
    for (const std::string& l : labels) texts.push_back(l.c_str());
    return SegmentedButtons(*this, id, texts.data(), (int)texts.size(), selected);
}

// The option holding value; when several do, the last one.
static int FindOption(const std::vector<ChoiceOption>& options, const std::string& value) {
    int found = -1;
    for (size_t i = 0; i < options.size(); i++)
        if (options[i].value == value) found = (int)i;
    return found;
}

bool Ui::ChoiceRow(const char* label, const char* hint, const char* key, const char* fallback,
                   const std::vector<ChoiceOption>& options, int maxButtons) {
    // More options than maxButtons turn the row into a combo, so 5 options with maxButtons 4 give
    // a dropdown.
    if ((int)options.size() > maxButtons) return ComboRow(label, hint, key, fallback, options);
    Row(label, hint);
    ImGui::PushID(key);
    // A stored value that matches no option leaves current at -1, with no button lit.
    int current = FindOption(options, Store()->Get(key, fallback ? fallback : ""));
    // Up to 16 label pointers live on the stack; more go into the vector, whose buffer stays valid
    // until the call returns.
    const char* labels[16];
    std::vector<const char*> many; // more buttons than fit the array: rare
    const char** texts = labels;
    if (options.size() > 16) {
        many.resize(options.size());
        texts = many.data();
    }
    for (size_t i = 0; i < options.size(); i++) texts[i] = options[i].label.c_str();
    int picked = SegmentedButtons(*this, "##choice", texts, (int)options.size(), current);
    bool changed = false;
    if (picked >= 0) {
        Store()->Set(key, options[(size_t)picked].value);
        changed = true;
    }
    ImGui::PopID();
    return changed;
}

bool Ui::ComboRow(const char* label, const char* hint, const char* key, const char* fallback,
                  const std::vector<ChoiceOption>& options) {
    Row(label, hint);
    ImGui::PushID(key);
    std::string value = Store()->Get(key, fallback ? fallback : "");
    int current = FindOption(options, value);
    // With no matching option, the preview shows the raw stored text, so a value written elsewhere
    // still appears.
    const char* preview = current >= 0 ? options[(size_t)current].label.c_str() : value.c_str();
    bool changed = false;
    if (ImGui::BeginCombo("##combo", preview, ImGuiComboFlags_HeightLarge)) {
        for (size_t i = 0; i < options.size(); i++) {
            ImGui::PushID((int)i);
            bool isCurrent = (int)i == current;
            if (ImGui::Selectable(options[i].label.c_str(), isCurrent) && !isCurrent) {
                Store()->Set(key, options[i].value);
                changed = true;
            }
            if (isCurrent) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

bool Ui::ToggleRow(const char* label, const char* hint, const char* key, bool defaultValue, const char* offLabel,
                   const char* onLabel) {
    Row(label, hint);
    ImGui::PushID(key);
    bool on = Store()->GetBool(key, defaultValue);
    const char* labels[2] = {offLabel ? offLabel : "", onLabel ? onLabel : ""};
    int picked = SegmentedButtons(*this, "##toggle", labels, 2, on ? 1 : 0);
    if (picked >= 0) Store()->SetBool(key, picked == 1);
    ImGui::PopID();
    return picked >= 0;
}

bool Ui::SliderIntRow(const char* label, const char* hint, const char* key, int defaultValue, int min, int max,
                      const char* format, int step) {
    Row(label, hint);
    ImGui::PushID(key);
    int value = Store()->GetInt(key, defaultValue);
    // AlwaysClamp also keeps typed-in values (Ctrl+click input) between min and max.
    bool changed = ImGui::SliderInt("##slider", &value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
    // The snapped value is what gets stored, and the slider reads it back next frame, so it moves
    // in steps. changed is true even when the snapped value equals the stored one.
    if (changed) Store()->SetInt(key, SnapSliderValue(value, min, max, step));
    ImGui::PopID();
    return changed;
}

bool Ui::SliderFloatRow(const char* label, const char* hint, const char* key, const char* format, float defaultValue,
                        float min, float max) {
    Row(label, hint);
    ImGui::PushID(key);
    float value = Store()->GetFloat(key, defaultValue);
    // "nan" or "inf" in the file reads as a number the slider cannot show.
    if (!std::isfinite(value)) value = defaultValue;
    bool changed = ImGui::SliderFloat("##slider", &value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
    if (changed) Store()->SetFloat(key, 2, value);
    ImGui::PopID();
    return changed;
}

bool Ui::TextRow(const char* label, const char* hint, const char* key, const char* placeholder) {
    Row(label, hint);
    ImGui::PushID(key);
    // Values longer than 2047 bytes are cut on a character boundary for display, and an edit then
    // stores the cut text.
    char buffer[2048];
    std::string value = Store()->Get(key, "");
    size_t n = Utf8PrefixLength(value, sizeof(buffer) - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    bool edited = ImGui::InputTextWithHint("##text", placeholder ? placeholder : "", buffer, sizeof(buffer));
    // Writes on every frame the text changes, that is per keystroke rather than on Enter.
    if (edited) Store()->Set(key, buffer);
    ImGui::PopID();
    return edited;
}

void Ui::InfoRow(const char* label, const char* text) {
    Row(label, nullptr);
    ImGui::PushID(label);
    ImGui::PushStyleColor(ImGuiCol_Text, Theme().mutedText);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopID();
}

bool Ui::ButtonRow(const char* label, const char* hint, const char* buttonLabel, bool accent) {
    Row(label, hint);
    // The label is the ID scope, so two button rows with the same label and button text would act
    // as one.
    ImGui::PushID(label);
    if (accent) PushAccent();
    bool clicked = ImGui::Button(buttonLabel, ImVec2(-FLT_MIN, 0));
    if (accent) PopAccent();
    ImGui::PopID();
    return clicked;
}

bool Ui::ConfirmButtonRow(const char* label, const char* hint, const char* buttonLabel, const char* question,
                          const char* confirmLabel, const char* cancelLabel) {
    Row(label, hint);
    ImGui::PushID(label);
    // The popup id lives in the label's ID scope, so OpenPopup and BeginPopupModal must both stay
    // inside this PushID.
    if (ImGui::Button(buttonLabel, ImVec2(-FLT_MIN, 0))) ImGui::OpenPopup("##confirm");
    bool confirmed = false;
    // The padding is read when the popup window begins, so it is popped straight after
    // BeginPopupModal and does not reach the buttons.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f * scale, 20.0f * scale));
    bool open = ImGui::BeginPopupModal("##confirm", nullptr,
                                       ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    if (open) {
        ImGui::PushFont(Fonts().semibold, 0.0f);
        ImGui::TextUnformatted(question);
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(320.0f * scale, 6.0f * scale));
        if (AccentButton(confirmLabel, 150.0f * scale)) {
            ImGui::CloseCurrentPopup();
            confirmed = true;
        }
        ImGui::SameLine();
        bool cancel = ImGui::Button(cancelLabel, ImVec2(150.0f * scale, 0));
        // Cancel or Escape closes the popup without confirming; the check on confirmed avoids a
        // second close in the frame Reset was clicked.
        if (!confirmed && (cancel || ImGui::IsKeyPressed(ImGuiKey_Escape, false))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return confirmed;
}

void Ui::OpenFolderRow(const char* label, const char* hint, const char* buttonLabel, const std::string& folder) {
    Row(label, hint);
    ImGui::PushID(label);
    if (ImGui::Button(buttonLabel, ImVec2(-FLT_MIN, 0))) OpenFolder(folder);
    ImGui::PopID();
}

bool Ui::ShowLauncherRow(const char* key) {
    return ToggleRow("Show this launcher", "Off starts the game directly. Hold Shift while starting to bring it back.",
                     key, true, "Off", "At startup");
}

void Ui::ResetSettingsRow() {
    if (!ConfirmButtonRow("Reset settings", "Put every setting back to its default.", "Reset all settings",
                          "Put every setting back to its default?", "Reset", "Cancel"))
        return;
    // Clears the store, runs the onReset hook, then shows the status for 4 seconds; the cleared
    // store is not saved here.
    Store()->Clear();
    if (owner->config.onReset) owner->config.onReset();
    SetStatus("Settings reset to defaults.", 4.0);
}

std::optional<ImGuiKey> Ui::KeyCapture(const char* id, const char* keyName, float width) {
    ImGui::PushID(id);
    std::optional<ImGuiKey> pressed;
    // Only the button whose id matches captureId waits for a key, so one capture per Ui can be
    // armed at a time. The idle button shows the key name or (none), and a click arms it and notes
    // the frame.
    if (captureId != id) {
        const char* shown = keyName && *keyName ? keyName : "(none)";
        if (ImGui::Button(shown, ImVec2(width, 0))) {
            captureId = id;
            captureFrame = ImGui::GetFrameCount();
        }
        ImGui::PopID();
        return pressed;
    }
    bool clicked = AccentButton("Press a key...  (Esc cancels)", width);
    bool overButton = ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (clicked) {
        captureId.clear();
    } else if (ImGui::GetFrameCount() > captureFrame) {
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
            captureId.clear();
        } else {
            // Keyboard keys are scanned in ImGuiKey order from Tab to Oem102, and the first
            // pressed one wins; mouse buttons are checked only when no key was pressed.
            for (int k = ImGuiKey_Tab; k <= ImGuiKey_Oem102 && !pressed; k++)
                if (ImGui::IsKeyPressed((ImGuiKey)k, false)) pressed = (ImGuiKey)k;
            const ImGuiKey mouse[] = {ImGuiKey_MouseLeft, ImGuiKey_MouseRight, ImGuiKey_MouseMiddle};
            for (int i = 0; i < 3 && !pressed; i++)
                if (ImGui::IsKeyPressed(mouse[i], false)) pressed = mouse[i];
            if (pressed) captureId.clear();
            // A left press on the waiting button itself cancels (its click
            // lands on release, after this scan took the press).
            if (pressed && *pressed == ImGuiKey_MouseLeft && overButton) pressed.reset();
        }
    }
    ImGui::PopID();
    return pressed;
}

std::optional<ImGuiKey> Ui::KeyRow(const char* label, const char* hint, const char* keyName) {
    Row(label, hint);
    // The label doubles as the capture id, so two key rows with the same label share one capture.
    return KeyCapture(label, keyName, -FLT_MIN);
}

} // namespace qel
