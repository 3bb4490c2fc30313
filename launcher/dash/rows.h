// The scrolling list of rows that settings sections and the install page are
// built from. A page makes one Rows on its stack each frame over a rectangle
// and a persistent ListState, adds rows in order and lets it go out of scope.
//
//   mirvel::dash::Rows rows(&state.list, focused, store, min, max);
//   rows.Header("Display");
//   rows.SettingToggle("Fullscreen", "Fill the whole screen.", "fullscreen", true);
//   if (rows.Link("Open folder", "Shows the save folder.", "")) ...
//
// A focused list takes Up, Down, Left, Right, Accept and X from the page.
// Setting rows read the store every frame and save it as soon as the value
// changes; when the save fails they show an error toast and reload the store.
#pragma once

#include "launcher/app/achievements.h"
#include "launcher/app/texture.h"
#include "support/settings_store.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace mirvel::dash {

// What a list remembers between frames; owned by the page.
struct ListState {
    int selected = 0;           // among the selectable rows
    float scroll = 0.0f;        // pixels the content is scrolled up
    int count = 0;              // selectable rows of the last frame
    float contentHeight = 0.0f; // pixels, last frame
    float highlightY = -1.0f;   // pixels from the content top; -1 before the first highlight
};

struct ChoiceOption {
    std::string value; // stored text
    std::string label; // shown text
};

extern const char* const kSettingNotSaved;
extern const char* const kKeyBindingHelp;

class Rows {
public:
    ListState* state;
    ImVec2 min;
    ImVec2 max;
    bool focused;
    qel::SettingsStore* store; // may be null for lists without setting rows
    float scale;

    float y = 0.0f; // pixel y where the next row starts
    float rowTop = 0.0f;
    float rowHeight = 0.0f;
    int index = 0; // selectable rows laid out so far
    bool current = false;
    bool leftUnused = false;    // Left was pressed and no row used it (the page reads it)
    bool hoverSelected = false; // the mouse selected or clicked a row this frame
    bool clicked = false;       // the row just laid out was clicked
    bool up = false, down = false, left = false, right = false, accept = false, x = false;
    float selectedTop = -1.0f; // pixels from the content top; -1: not laid out
    float selectedBottom = -1.0f;
    std::string helpLabel;
    std::string helpText;

    Rows(ListState* state, bool focused, qel::SettingsStore* store, ImVec2 min, ImVec2 max);
    ~Rows();
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // Lays out one selectable row; true when it is selected and the list is focused.
    bool Row(const std::string& label, const std::string& description, float height);

    void Header(const std::string& text);
    void Paragraph(const std::string& text, bool dim);
    void Info(const std::string& label, const std::string& value);
    bool Link(const std::string& label, const std::string& description, const std::string& value);
    bool Toggle(const std::string& label, const std::string& description, bool* value, bool defaultValue);
    bool SettingToggle(const std::string& label, const std::string& description, const char* key, bool defaultValue);
    // An index outside the labels shows "Custom".
    bool Choice(const std::string& label, const std::string& description, int* index,
                const std::vector<std::string>& labels, int defaultIndex);
    bool SettingChoice(const std::string& label, const std::string& description, const char* key,
                       const std::string& fallback, const std::vector<ChoiceOption>& options);
    bool SettingSlider(const std::string& label, const std::string& description, const char* key, float defaultValue,
                       float minValue, float maxValue, float step, const char* format);
    bool SettingIntSlider(const std::string& label, const std::string& description, const char* key, int defaultValue,
                          int minValue, int maxValue, int step, const char* format);
    // Activated by Accept or a click; the page then opens the key capture.
    bool KeyBinding(const std::string& label, const std::string& keyName);
    // value < 0 shows the moving sweep.
    void Progress(const std::string& label, float value);
    // "struct": the interface sound Achievement hides the type's plain name.
    void Achievement(const Texture& icon, const struct mirvel::Achievement& achievement);
    // Saves the store; setting rows already save by themselves.
    void Commit();

private:
    void SaveSetting();
};

// ---- Pure parts -----------------------------------------------------------------
int ClampSelection(int selected, int count);
// Scroll that brings [top, bottom) (content pixels) into a view of viewHeight.
float KeepInView(float scroll, float top, float bottom, float viewHeight, float scale);
float ClampScroll(float scroll, float contentHeight, float viewHeight);
// Scrollbar thumb offset from the list top and its height, in pixels.
void ScrollThumb(float viewHeight, float contentHeight, float scroll, float* offset, float* height);
// A click at `fraction` of a slider's track, snapped to the step grid.
float SnapSliderValue(float minValue, float maxValue, float step, float fraction);
int SliderDecimals(float step);
// A choice row's new index for the presses of one frame (X wins).
int ChoiceStep(int index, int count, bool accept, bool right, bool left, bool x, int defaultIndex);
// A click on a choice row: on the left part goes back, elsewhere forward with wrap-around.
int ChoiceClick(int index, int count, bool onLeftPart);

} // namespace mirvel::dash
