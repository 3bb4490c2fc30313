/*
 * Builds one frame of a scrolling settings list inside a scoped Rows object. The constructor takes
 * and consumes this frame's direction, Accept and X presses, moves the selection, applies the
 * mouse wheel and pushes a clip rectangle. Each row method draws at the y cursor, advances it, and
 * reports activation or change; only rows that call Row are selectable and counted. The destructor
 * stores the row count and content height in ListState, scrolls to keep a keyboard-moved selection
 * in view, clamps the scroll and draws the scroll thumb. The Setting rows read their value from
 * the store every frame and save only on change.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "launcher/dash/rows.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/draw.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace mirvel::dash {

// Shown as an error toast by SaveSetting.
const char* const kSettingNotSaved = "The setting could not be saved.";
// Used as the description of every KeyBinding row.
const char* const kKeyBindingHelp = "Press A, or click, then press the key to use.";

static const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
static const ImU32 kGreen = IM_COL32(93, 194, 30, 255);
static ImU32 White(int alpha) { return IM_COL32(255, 255, 255, alpha); }

// ---- Pure parts -------------------------------------------------------------

int ClampSelection(int selected, int count) { return std::clamp(selected, 0, std::max(count, 1) - 1); }

// Arguments are in content coordinates. A row above the view scrolls to 8 units above its top:
// scroll 100 with top 40 gives 32. The bottom test uses the possibly updated scroll, so the bottom
// wins when both apply.
float KeepInView(float scroll, float top, float bottom, float viewHeight, float scale) {
    if (scroll > top) scroll = top - 8.0f * scale;
    if (bottom > scroll + viewHeight) scroll = bottom - viewHeight + 8.0f * scale;
    return scroll;
}

// The upper bound is 0 when the content fits, so the list cannot scroll.
float ClampScroll(float scroll, float contentHeight, float viewHeight) {
    return std::clamp(scroll, 0.0f, std::max(contentHeight - viewHeight, 0.0f));
}

// The thumb's share of the track equals view/content: view 400 and content 1600 give a 100-high
// thumb whose offset runs 0..300 as scroll runs 0..1200. The caller calls it only when content
// exceeds view by more than 1.
void ScrollThumb(float viewHeight, float contentHeight, float scroll, float* offset, float* height) {
    *height = viewHeight * viewHeight / contentHeight;
    *offset = (viewHeight - *height) * scroll / (contentHeight - viewHeight);
}

// The clamp matters when the range is not a whole number of steps: min 0, max 10, step 4, fraction
// 1 rounds 2.5 to 3, giving 12, which is clamped to 10.
float SnapSliderValue(float minValue, float maxValue, float step, float fraction) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    float v = std::round((maxValue - minValue) * fraction / step) * step + minValue;
    // A range that is not a whole number of steps must not round past its end.
    return std::clamp(v, minValue, maxValue);
}

// The decimal count given to SetFloat: a 0.05 step keeps two decimals, and 0.1 or more keeps one.
int SliderDecimals(float step) { return step < 0.1f ? 2 : 1; }

// Wraps to 0 past the last entry, and also from a negative index.
static int NextWrapping(int index, int count) { return (index < 0 || index + 1 >= count) ? 0 : index + 1; }

// Checked in order: X restores the default when one exists, Accept cycles with wrap, and Right and
// Left stop at the ends. With count 3 and index 2, Accept gives 0 and Right gives 2.
int ChoiceStep(int index, int count, bool accept, bool right, bool left, bool x, int defaultIndex) {
    if (x && defaultIndex >= 0) return defaultIndex;
    if (accept) return NextWrapping(index, count);
    if (right) return std::clamp(index + 1, 0, count - 1);
    if (left) return std::clamp(index - 1, 0, count - 1);
    return index;
}

// A click on the left part steps back without wrapping; a click anywhere else advances with wrap.
int ChoiceClick(int index, int count, bool onLeftPart) {
    if (onLeftPart) return std::clamp(index - 1, 0, count - 1);
    return NextWrapping(index, count);
}

// ---- The list ---------------------------------------------------------------

Rows::Rows(ListState* st, bool isFocused, qel::SettingsStore* settings, ImVec2 rmin, ImVec2 rmax)
    : state(st), min(rmin), max(rmax), focused(isFocused), store(settings), scale(GetFrameInfo().scale) {
    // Only a focused list reads input; ConsumePress stops other widgets from also acting on the
    // same presses this frame.
    if (focused) {
        up = Pressed(Up);
        down = Pressed(Down);
        left = Pressed(Left);
        right = Pressed(Right);
        accept = Pressed(Accept);
        x = Pressed(X);
        for (int a : {Up, Down, Left, Right, Accept, X}) ConsumePress(a);
        // Choice and slider rows clear this when selected, so it stays true only if no such row
        // claimed the Left press.
        leftUnused = left;
        if (up) state->selected = std::max(state->selected - 1, 0);
        // state->count is still last frame's row count here, because the destructor sets it.
        if (down) state->selected = std::min(state->selected + 1, std::max(state->count, 1) - 1);
    }
    // This also runs when the list is unfocused, pulling the selection back in range if the list
    // shrank.
    state->selected = ClampSelection(state->selected, state->count);

    float wheel = MouseWheel();
    // The wheel scrolls only while the pointer is over the list, 90 units per notch; the sign is
    // reversed so rolling forward moves toward the top.
    if (wheel != 0.0f && Hovered(min, max)) state->scroll += wheel * -90.0f * scale;

    // y is the layout cursor in screen pixels: the list top shifted up by the scroll.
    y = min.y - state->scroll;
    ImVec2 pad(8.0f * scale, 8.0f * scale);
    // The clip is padded by 8 units so the highlight outline is not cut off at the list edges.
    ImGui::PushClipRect(min - pad, max + pad, true);
}

Rows::~Rows() {
    ImGui::PopClipRect();
    // index counts this frame's Row calls and becomes next frame's count.
    state->count = index;
    // The content height is how far y moved from the content top.
    state->contentHeight = y - (min.y - state->scroll);
    float viewHeight = max.y - min.y;
    // The view follows the selection only after Up or Down, so wheel scrolling is not pulled back
    // to the selected row.
    if ((up || down) && selectedTop >= 0.0f)
        state->scroll = KeepInView(state->scroll, selectedTop, selectedBottom, viewHeight, scale);
    state->scroll = ClampScroll(state->scroll, state->contentHeight, viewHeight);

    // The thumb appears only when the content is taller than the view by more than a pixel, which
    // also keeps ScrollThumb's divisor above zero.
    if (state->contentHeight > viewHeight + 1.0f) {
        float offset, height;
        ScrollThumb(viewHeight, state->contentHeight, state->scroll, &offset, &height);
        // The thumb is drawn 14 to 17 units right of the list, outside its area.
        ImVec2 a(max.x + 14.0f * scale, min.y + offset);
        GetFrameInfo().draw->AddRectFilled(a, ImVec2(max.x + 17.0f * scale, a.y + height), White(89), 2.0f * scale);
    }
}

bool Rows::Row(const std::string& label, const std::string& description, float height) {
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float s = scale;
    // me is this row's selectable index; Header, Paragraph, Info and Progress do not take one.
    int me = index++;
    rowTop = y;
    rowHeight = height * s;
    // clicked is cleared for every row so a click counts only for the row under the pointer.
    clicked = false;

    // Hover and clicks test only the visible slice of the row, so rows scrolled out of view cannot
    // take the pointer; nothing is tested while a modal is open.
    float top = std::max(rowTop, min.y);
    float bottom = std::min(rowTop + rowHeight, max.y);
    if (bottom > top && !ModalOpen()) {
        ImVec2 a(min.x, top), b(max.x, bottom);
        if (Hovered(a, b)) {
            // Hovering selects only after the mouse moves, so a still pointer does not undo
            // keyboard navigation; the Move sound plays once per change.
            if (MouseMoved() && state->selected != me) {
                state->selected = me;
                hoverSelected = true;
                PlayUiSound(UiSound::Move, 1.0f);
            }
            if (Clicked(a, b)) {
                clicked = true;
                state->selected = me;
                hoverSelected = true;
            }
        }
    }

    // current is computed after the hover step, so a selection made by the mouse is drawn in the
    // same frame.
    current = state->selected == me;
    if (current) {
        helpLabel = label;
        helpText = description;
        // Kept relative to the content top so the destructor and the highlight can use it whatever
        // the scroll is.
        selectedTop = rowTop - (min.y - state->scroll);
        selectedBottom = selectedTop + rowHeight;
    }

    float rowBottom = rowTop + rowHeight;
    if (current && (focused || hoverSelected)) {
        float target = selectedTop;
        // A negative highlightY means no position yet, so the highlight jumps straight there.
        if (state->highlightY < 0.0f) {
            state->highlightY = target;
        } else {
            // Each frame the highlight moves a share of the remaining gap: at 60 fps, k is about
            // 0.37. k is capped at 1 so a long frame cannot overshoot, and within half a pixel it
            // snaps to the target.
            float k = std::min(ImGui::GetIO().DeltaTime * 22.0f, 1.0f);
            state->highlightY += (target - state->highlightY) * k;
            if (std::fabs(target - state->highlightY) < 0.5f) state->highlightY = target;
        }
        ImVec2 a(min.x, min.y - state->scroll + state->highlightY);
        ImVec2 b(max.x, a.y + rowHeight);
        dl->AddRectFilled(a, b, White(35), 8.0f * s);
        dl->AddRect(a, b, kWhite, 8.0f * s, 0, 2.0f * s);
    } else {
        // Rows without the highlight get a faint separator line at their bottom.
        dl->AddLine(ImVec2(min.x + 4.0f * s, rowBottom - 0.5f), ImVec2(max.x - 4.0f * s, rowBottom - 0.5f), White(17),
                    1.0f);
    }

    if (!label.empty()) {
        ImVec2 ts = MeasureText(f.regular, label, 17.0f);
        Text(f.regular, 17.0f, ImVec2(min.x + 24.0f * s, rowTop + (rowHeight - ts.y) * 0.5f), kWhite, label);
    }
    // True only for the selected row of a focused list; callers combine it with the Accept press.
    return focused && current;
}

// When saving fails, the error toast is shown and the store reloads from the file so the values
// shown match what was stored.
void Rows::SaveSetting() {
    if (store->Save()) return;
    // Never leave a value on screen that the file does not hold.
    Toast(kSettingNotSaved, true);
    store->Reload();
}

// ---- Rows that cannot be selected ---------------------------------------------

void Rows::Header(const std::string& text) {
    FrameInfo& f = GetFrameInfo();
    Text(f.semibold, 14.0f, ImVec2(min.x + 24.0f * scale, y + 14.0f * scale), White(140), text);
    // Headers advance the cursor by a fixed 46 units and take no selectable index.
    y += 46.0f * scale;
}

void Rows::Paragraph(const std::string& text, bool dim) {
    FrameInfo& f = GetFrameInfo();
    // The wrap width is in reference units: the list width minus 24-unit margins on each side.
    float wrap = std::max((max.x - min.x) / scale - 48.0f, 0.0f);
    Text(f.regular, 15.0f, ImVec2(min.x + 24.0f * scale, y + 6.0f * scale), White(dim ? 158 : 229), text, wrap);
    // The cursor advances by the measured wrapped height plus 18 units.
    y += MeasureText(f.regular, text, 15.0f, wrap).y + 18.0f * scale;
}

void Rows::Info(const std::string& label, const std::string& value) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    float cy = y + 22.0f * s;
    ImVec2 ls = MeasureText(f.regular, label, 15.0f);
    Text(f.regular, 15.0f, ImVec2(min.x + 24.0f * s, cy - ls.y * 0.5f), White(153), label);
    // The value gets the list width minus 220 units. Sizes 15 down to 11 are tried and the first
    // that fits is used; if none fits, size 10 is used even if it overflows.
    float room = (max.x - min.x) - 220.0f * s;
    float size = 10.0f;
    for (float candidate : {15.0f, 14.0f, 13.0f, 12.0f, 11.0f})
        if (MeasureText(f.regular, value, candidate).x <= room) {
            size = candidate;
            break;
        }
    ImVec2 vs = MeasureText(f.regular, value, size);
    TextRightAligned(f.regular, size, ImVec2(max.x - 24.0f * s, cy - vs.y * 0.5f), White(234), value);
    y += 44.0f * s;
}

void Rows::Progress(const std::string& label, float value) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    float right = max.x - 24.0f * s;
    Text(f.regular, 15.0f, ImVec2(min.x + 24.0f * s, y + 8.0f * s), White(216), label);
    // A negative value shows no percentage, but the bar is still drawn with it.
    if (value >= 0.0f) {
        char percent[16];
        // For example, 0.42 prints as "42%".
        std::snprintf(percent, sizeof(percent), "%.0f%%", (double)value * 100.0);
        TextRightAligned(f.regular, 15.0f, ImVec2(right, y + 8.0f * s), White(153), percent);
    }
    ProgressBar(kWhite, ImVec2(min.x + 24.0f * s, y + 36.0f * s), ImVec2(right, y + 42.0f * s), value);
    y += 58.0f * s;
}

// ---- Selectable rows ------------------------------------------------------------

bool Rows::Link(const std::string& label, const std::string& description, const std::string& value) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    bool active = Row(label, description, 60.0f);
    // Activated by Accept on the selected row of a focused list, or by a click anywhere on the
    // row.
    bool activated = (active && accept) || clicked;
    float cy = rowTop + rowHeight * 0.5f;
    ImVec2 chevron[3] = {ImVec2(max.x - 28.4f * s, cy - 6.0f * s), ImVec2(max.x - 23.6f * s, cy),
                         ImVec2(max.x - 28.4f * s, cy + 6.0f * s)};
    f.draw->AddPolyline(chevron, 3, White(153), ImDrawFlags_None, 1.8f * s);
    // The optional value is right-aligned 44 units from the edge, to the left of the chevron.
    if (!value.empty()) {
        ImVec2 vs = MeasureText(f.regular, value, 16.0f);
        TextRightAligned(f.regular, 16.0f, ImVec2(max.x - 44.0f * s, cy - vs.y * 0.5f), White(183), value);
    }
    y += rowHeight;
    return activated;
}

bool Rows::Toggle(const std::string& label, const std::string& description, bool* value, bool defaultValue) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    bool active = Row(label, description, 60.0f);
    bool old = *value;
    bool v = old;
    // Checked in order: Accept or a click flips the value, Right only switches it on, and X
    // restores the default. The return value tells whether it changed.
    if ((active && accept) || clicked)
        v = !v;
    else if (active && right && !v)
        v = true;
    else if (active && x && v != defaultValue)
        v = defaultValue;
    *value = v;

    float cy = rowTop + rowHeight * 0.5f;
    float r = max.x - 24.0f * s;
    f.draw->AddRectFilled(ImVec2(r - 44.0f * s, cy - 12.0f * s), ImVec2(r, cy + 12.0f * s), v ? kGreen : White(63),
                          12.0f * s);
    // The knob sits at the right end when the toggle is on.
    f.draw->AddCircleFilled(ImVec2(v ? r - 12.0f * s : r - 32.0f * s, cy), 9.0f * s, kWhite, 20);
    y += rowHeight;
    return v != old;
}

bool Rows::SettingToggle(const std::string& label, const std::string& description, const char* key, bool defaultValue) {
    IM_ASSERT(store && "setting rows need a list with a store");
    // The store is read every frame, so the toggle always shows the stored value.
    bool v = store->GetBool(key, defaultValue);
    // The value is written and saved only when the toggle changed it this frame.
    if (!Toggle(label, description, &v, defaultValue)) return false;
    store->SetBool(key, v);
    SaveSetting();
    return true;
}

bool Rows::Choice(const std::string& label, const std::string& description, int* index,
                  const std::vector<std::string>& labels, int defaultIndex) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    int count = (int)labels.size();
    bool active = Row(label, description, 60.0f);
    int old = *index;
    int next = old;
    if (active) {
        next = ChoiceStep(old, count, accept, right, left, x, defaultIndex);
        // An active Choice row claims Left whether or not it was pressed.
        leftUnused = false;
    }
    float r = max.x - 24.0f * s;
    // An index outside the labels, such as -1 when the stored value matches no option, is shown as
    // "Custom".
    auto shown = [&](int i) { return (i >= 0 && i < count) ? labels[i] : std::string("Custom"); };
    if (clicked) {
        float w = MeasureText(f.regular, shown(old), 16.0f).x;
        // The threshold is measured against the old label, the one on screen at the click. Clicks
        // left of the label area, near the left arrow, step back; all other clicks advance with
        // wrap.
        next = ChoiceClick(old, count, ImGui::GetIO().MousePos.x < r - w - 34.0f * s);
    }
    // A negative result is never written back.
    bool changed = next != old && next >= 0;
    if (changed) *index = next;

    int i = *index;
    std::string text = shown(i);
    ImVec2 ts = MeasureText(f.regular, text, 16.0f);
    float w = ts.x;
    float cy = rowTop + rowHeight * 0.5f;
    Text(f.regular, 16.0f, ImVec2(r - 24.0f * s - w, cy - ts.y * 0.5f), White(229), text);
    float leftBase = r - w - 46.5f * s;
    // The left arrow dims on the first option or Custom, and the right arrow dims on the last
    // option.
    f.draw->AddTriangleFilled(ImVec2(r - w - 55.0f * s, cy), ImVec2(leftBase, cy - 5.0f * s),
                              ImVec2(leftBase, cy + 5.0f * s), White(i < 1 ? 51 : 191));
    f.draw->AddTriangleFilled(ImVec2(r - s, cy), ImVec2(r - 9.5f * s, cy + 5.0f * s),
                              ImVec2(r - 9.5f * s, cy - 5.0f * s), White(i < count - 1 ? 191 : 51));
    y += rowHeight;
    return changed;
}

bool Rows::SettingChoice(const std::string& label, const std::string& description, const char* key,
                         const std::string& fallback, const std::vector<ChoiceOption>& options) {
    IM_ASSERT(store && "setting rows need a list with a store");
    // index is the first option whose value matches the stored string, and defaultIndex the first
    // that matches fallback; either stays -1 when nothing matches, which shows Custom and leaves X
    // inert.
    std::string cur = store->Get(key, fallback);
    int index = -1, defaultIndex = -1;
    std::vector<std::string> labels;
    for (int i = 0; i < (int)options.size(); i++) {
        if (index < 0 && options[i].value == cur) index = i;
        if (defaultIndex < 0 && options[i].value == fallback) defaultIndex = i;
        labels.push_back(options[i].label);
    }
    if (!Choice(label, description, &index, labels, defaultIndex)) return false;
    store->Set(key, options[index].value);
    SaveSetting();
    return true;
}

// The slider's track and the value a frame's presses and click give.
struct SliderInput {
    // The track's ends in pixels, plus the row's vertical centre.
    ImVec2 trackMin, trackMax;
    float cy;
};

static SliderInput SliderTrack(const Rows& rows) {
    float s = rows.scale;
    float right = rows.max.x - 24.0f * s;
    float cy = rows.rowTop + rows.rowHeight * 0.5f;
    // The track is 170 units long and ends 64 units left of the right margin, leaving room for the
    // right-aligned value text.
    return SliderInput{ImVec2(right - 234.0f * s, cy - 3.0f * s), ImVec2(right - 64.0f * s, cy + 3.0f * s), cy};
}

// The fraction along the track of a click on the row, or -1 when the click
// missed the track (extended by 10 units each side).
static float TrackClick(const Rows& rows, const SliderInput& t) {
    // Only a click that landed on this row counts.
    if (!rows.clicked) return -1.0f;
    float mx = ImGui::GetIO().MousePos.x;
    float pad = 10.0f * rows.scale;
    if (mx < t.trackMin.x - pad || mx > t.trackMax.x + pad) return -1.0f;
    // For example, on a 170-unit track a click 85 units in gives 0.5, and a click in the 10-unit
    // pad left of the track clamps to 0.
    return std::clamp((mx - t.trackMin.x) / (t.trackMax.x - t.trackMin.x), 0.0f, 1.0f);
}

static void DrawSlider(const Rows& rows, const SliderInput& t, float fraction, const char* text) {
    FrameInfo& f = GetFrameInfo();
    float s = rows.scale;
    fraction = std::clamp(fraction, 0.0f, 1.0f); // a stored value out of range pins the knob at an end
    ProgressBar(kWhite, t.trackMin, t.trackMax, fraction);
    f.draw->AddCircleFilled(ImVec2(t.trackMin.x + fraction * (t.trackMax.x - t.trackMin.x), t.cy), 8.0f * s, kWhite,
                            20);
    ImVec2 ts = MeasureText(f.regular, text, 16.0f);
    TextRightAligned(f.regular, 16.0f, ImVec2(rows.max.x - 24.0f * s, t.cy - ts.y * 0.5f), White(229), text);
}

// The value a slider row moves to this frame: Left and Right step, a click on
// the track snaps to the nearest step, X restores the default.
template <class T>
static T SliderTarget(Rows& rows, const SliderInput& t, bool active, T v, T defaultValue, T minValue, T maxValue,
                      T step) {
    // A step stops at the range ends; a track click overrides the step, and X overrides both.
    T nv = v;
    if (active && rows.right)
        nv = std::min(v + step, maxValue);
    else if (active && rows.left)
        nv = std::max(v - step, minValue);
    float fraction = TrackClick(rows, t);
    if (fraction >= 0.0f) {
        // Snapping is done in float for both types. For an int slider 0..100 with step 5, fraction
        // 0.33 gives round(6.6) = 7, so 35.
        float snapped = SnapSliderValue((float)minValue, (float)maxValue, (float)step, fraction);
        if constexpr (std::is_integral_v<T>)
            nv = (T)std::lround(snapped);
        else
            nv = snapped;
    }
    if (active) {
        rows.leftUnused = false;
        // X works only on the selected row of a focused list.
        if (rows.x && nv != defaultValue) nv = defaultValue;
    }
    return nv;
}

bool Rows::SettingSlider(const std::string& label, const std::string& description, const char* key, float defaultValue,
                         float minValue, float maxValue, float step, const char* format) {
    IM_ASSERT(store && "setting rows need a list with a store");
    float v = store->GetFloat(key, defaultValue);
    bool active = Row(label, description, 60.0f);
    SliderInput t = SliderTrack(*this);
    float nv = SliderTarget(*this, t, active, v, defaultValue, minValue, maxValue, step);

    char text[32];
    // format receives a double here and an int in SettingIntSlider.
    std::snprintf(text, sizeof(text), format, (double)nv);
    // A zero or reversed range draws the knob at the left end.
    DrawSlider(*this, t, maxValue > minValue ? (nv - minValue) / (maxValue - minValue) : 0.0f, text);
    y += rowHeight;
    if (nv == v) return false;
    // The value is stored with the decimals set by the step.
    store->SetFloat(key, SliderDecimals(step), nv);
    SaveSetting();
    return true;
}

bool Rows::SettingIntSlider(const std::string& label, const std::string& description, const char* key, int defaultValue,
                            int minValue, int maxValue, int step, const char* format) {
    IM_ASSERT(store && "setting rows need a list with a store");
    int v = store->GetInt(key, defaultValue);
    bool active = Row(label, description, 60.0f);
    SliderInput t = SliderTrack(*this);
    int nv = SliderTarget(*this, t, active, v, defaultValue, minValue, maxValue, step);

    char text[32];
    std::snprintf(text, sizeof(text), format, nv);
    float range = (float)(maxValue - minValue);
    // An empty range puts the knob at the left end.
    DrawSlider(*this, t, range > 0.0f ? (float)(nv - minValue) / range : 0.0f, text);
    y += rowHeight;
    if (nv == v) return false;
    store->SetInt(key, nv);
    SaveSetting();
    return true;
}

bool Rows::KeyBinding(const std::string& label, const std::string& keyName) {
    FrameInfo& f = GetFrameInfo();
    float s = scale;
    bool active = Row(label, kKeyBindingHelp, 60.0f);
    // The row only reports activation; it does not read the new key itself.
    bool activated = (active && accept) || clicked;
    float r = max.x - 24.0f * s;
    float cy = rowTop + rowHeight * 0.5f;
    ImVec2 ns = MeasureText(f.semibold, keyName, 14.0f);
    // The key cap is sized to the key name plus 12 units of padding on each side.
    ImVec2 a(r - ns.x - 24.0f * s, cy - 15.0f * s), b(r, cy + 15.0f * s);
    f.draw->AddRectFilled(a, b, White(25), 6.0f * s);
    f.draw->AddRect(a, b, White(89), 6.0f * s, 0, 1.2f * s);
    Text(f.semibold, 14.0f, ImVec2(a.x + 12.0f * s, cy - ns.y * 0.5f), White(234), keyName);
    y += rowHeight;
    return activated;
}

void Rows::Achievement(const Texture& icon, const struct mirvel::Achievement& achievement) {
    FrameInfo& f = GetFrameInfo();
    ImDrawList* dl = f.draw;
    float s = scale;
    bool locked = !achievement.unlocked;
    // A locked achievement shows its unachieved description when that is not empty.
    const std::string& text = (locked && !achievement.unachievedDescription.empty()) ? achievement.unachievedDescription
                                                                                     : achievement.description;
    // The empty label makes Row draw no label text, while the description still becomes the help
    // text.
    Row("", text, 76.0f);

    ImVec2 iconMin(min.x + 16.0f * s, rowTop + 12.0f * s);
    ImVec2 iconMax = iconMin + ImVec2(52.0f * s, 52.0f * s);
    // Locked icons are drawn grey and translucent; with no icon, a faint placeholder square is
    // drawn.
    if (icon.id != 0)
        dl->AddImageRounded(icon.id, iconMin, iconMax, ImVec2(0, 0), ImVec2(1, 1),
                            locked ? IM_COL32(80, 80, 80, 110) : kWhite, 6.0f * s);
    else
        dl->AddRectFilled(iconMin, iconMax, White(25), 6.0f * s);

    float tx = min.x + 84.0f * s;
    Text(f.semibold, 16.0f, ImVec2(tx, rowTop + 14.0f * s), locked ? White(153) : kWhite, achievement.label);
    // The wrap width leaves 110 units on the right for the score.
    float wrap = std::max((max.x - tx) / s - 110.0f, 0.0f);
    Text(f.regular, 14.0f, ImVec2(tx, rowTop + 38.0f * s), White(140), text, wrap);
    if (achievement.gamerscore > 0) {
        char score[24];
        std::snprintf(score, sizeof(score), "%d G", achievement.gamerscore);
        TextRightAligned(f.semibold, 15.0f, ImVec2(max.x - 24.0f * s, rowTop + 28.0f * s),
                         locked ? White(102) : White(229), score);
    }
    // An unlocked achievement gets a green dot on its icon's bottom-right corner.
    if (!locked) dl->AddCircleFilled(iconMax - ImVec2(2.0f * s, 2.0f * s), 8.0f * s, kGreen, 16);
    y += rowHeight;
}

void Rows::Commit() {
    // Unlike SaveSetting, a failed save here is not checked or reported.
    if (store) store->Save();
}

} // namespace mirvel::dash
