// The row kit of the standalone launcher window: each call draws one labelled
// row of ordinary Dear ImGui widgets bound to a key of the window's settings
// store, so a page is a plain sequence of calls.
//
//   ui.ToggleRow("V-sync", "Waits for the screen.", "vsync", true, "Off", "On");
//   ui.SliderIntRow("Volume", nullptr, "volume", 80, 0, 100, "%d%%", 5);
//   ui.Heading("Controls");   // free-standing elements end the rows table
//
// Rows share a lazily opened two-column table; bound rows change the store
// through Set and the typed helpers only, and never save it.
#pragma once

#include "support/settings_store.h"
#include "support/system_fonts.h"
#include "support/task.h"
#include "support/ui/theme.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {

class Launcher;

struct ChoiceOption {
    std::string value; // stored text
    std::string label; // shown text
};

struct AchievementInfo {
    ImTextureID icon = 0; // 0: no picture
    std::string label;
    std::string description;
    std::string unachievedDescription; // shown while locked, when not empty
    int gamerscore = 0;
    bool unlocked = false;
};

// Step card states.
enum StepState { StepDone = 0, StepAttention = 1, StepWorking = 2 };

// ---- Pure parts ----------------------------------------------------------------
// Snaps a slider value to min + k * step (halfway goes up), then clamps it.
int SnapSliderValue(int value, int min, int max, int step);
// The longest prefix of text of at most maxBytes bytes that ends on a UTF-8
// character boundary.
size_t Utf8PrefixLength(const std::string& text, size_t maxBytes);
// Columns of an achievement grid for an available width.
int AchievementGridColumns(float availableWidth, float scale, int maxColumns);

class Ui {
public:
    Launcher* owner = nullptr;
    float scale = 1.0f;
    bool rowsOpen = false;
    int rowsCounter = 0;
    std::string captureId; // the key-capture button waiting for a key; empty: none
    int captureFrame = 0;  // Dear ImGui frame count when it was armed

    // ---- Owner's state ----
    const qel::Theme& Theme() const;
    const FontSet& Fonts() const;
    SettingsStore* Store() const;
    void SetStatus(std::string text, double seconds);

    // ---- Rows table ----
    void ResetRows();
    void EndRows();
    void CloseRows();
    void Row(const char* label, const char* hint);

    // ---- Widgets ----
    bool AccentButton(const char* label, float width);
    int Segmented(const char* id, const std::vector<std::string>& labels, int selected);
    bool ChoiceRow(const char* label, const char* hint, const char* key, const char* fallback,
                   const std::vector<ChoiceOption>& options, int maxButtons);
    bool ComboRow(const char* label, const char* hint, const char* key, const char* fallback,
                  const std::vector<ChoiceOption>& options);
    bool ToggleRow(const char* label, const char* hint, const char* key, bool defaultValue, const char* offLabel,
                   const char* onLabel);
    bool SliderIntRow(const char* label, const char* hint, const char* key, int defaultValue, int min, int max,
                      const char* format, int step);
    bool SliderFloatRow(const char* label, const char* hint, const char* key, const char* format, float defaultValue,
                        float min, float max);
    bool TextRow(const char* label, const char* hint, const char* key, const char* placeholder);
    void InfoRow(const char* label, const char* text);
    bool ButtonRow(const char* label, const char* hint, const char* buttonLabel, bool accent);
    bool ConfirmButtonRow(const char* label, const char* hint, const char* buttonLabel, const char* question,
                          const char* confirmLabel, const char* cancelLabel);
    void OpenFolderRow(const char* label, const char* hint, const char* buttonLabel, const std::string& folder);
    bool ShowLauncherRow(const char* key);
    void ResetSettingsRow();
    std::optional<ImGuiKey> KeyCapture(const char* id, const char* keyName, float width);
    std::optional<ImGuiKey> KeyRow(const char* label, const char* hint, const char* keyName);

    // ---- Free-standing elements ----
    void StepCard(int state, const char* title, const char* subtitle, float progress);
    bool TaskProgress(Task& task);
    void Heading(const char* text);
    void Note(const char* text);
    void SmallHint(const char* text);
    void Space(float amount);
    bool Section(const char* label, bool defaultOpen);
    void AchievementsSummary(int unlocked, int total, int score, int totalScore);
    void AchievementCard(const AchievementInfo& info, float width);
    void AchievementGrid(const std::vector<AchievementInfo>& items, int maxColumns);

    // Accent colours for the next widget: four style colours, popped by PopAccent.
    void PushAccent();
    void PopAccent();
};

} // namespace qel
