// Free-standing elements of the row kit: step cards, task progress, texts,
// sections and achievements.
#include "support/ui/launcher_window.h"
#include "support/ui/ui.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

namespace qel {

// Gives two columns once the width passes 700 scaled units and one otherwise, capped by maxColumns
// but never below 1. A width of 900 at scale 1.25 clears 875 and gives 2; maxColumns 0 still
// yields 1.
int AchievementGridColumns(float availableWidth, float scale, int maxColumns) {
    int columns = availableWidth > 700.0f * scale ? 2 : 1;
    columns = std::min(columns, maxColumns);
    return std::max(columns, 1);
}

// Ends any open rows table, then paints a card 76 scaled units tall straight onto the window's
// draw list at the cursor and lays its texts over it.
void Ui::StepCard(int state, const char* title, const char* subtitle, float progress) {
    EndRows();
    const qel::Theme& t = Theme();
    const float s = scale;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    float h = 76.0f * s;
    // Done uses the success colour and Working the plain frame colour; Attention or any other
    // state value uses the warning colour.
    ImVec4 bg = state == StepDone ? t.successBg : state == StepWorking ? t.frameBg : t.warningBg;
    draw->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ImGui::ColorConvertFloat4ToU32(bg), 12.0f * s);

    ImVec2 c(p.x + 34.0f * s, p.y + h / 2);
    // A working step shows an open arc of 4.2 radians that turns at 5 radians a second on Dear
    // ImGui's clock; the other states show a filled dot.
    if (state == StepWorking) {
        float a = (float)ImGui::GetTime() * 5.0f;
        draw->PathArcTo(c, 11.0f * s, a, a + 4.2f, 24);
        draw->PathStroke(ImGui::ColorConvertFloat4ToU32(t.accent), 0, 3.5f * s);
    } else {
        ImVec4 mark = state == StepDone ? t.successText : t.warningText;
        draw->AddCircleFilled(c, 12.0f * s, ImGui::ColorConvertFloat4ToU32(mark), 24);
    }

    ImGui::SetCursorScreenPos(ImVec2(p.x + 64.0f * s, p.y + 14.0f * s));
    ImGui::BeginGroup();
    ImGui::PushFont(Fonts().semibold, 0.0f);
    ImGui::TextUnformatted(title ? title : "");
    ImGui::PopFont();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.88f, 0.92f, 0.96f, 1.0f));
    // A progress of 0 or more replaces the subtitle with a thin bar; pass a negative value to show
    // the subtitle instead.
    if (progress >= 0.0f) {
        ImGui::ProgressBar(progress, ImVec2(w - 100.0f * s, 6.0f * s), "");
    } else if (subtitle && *subtitle) {
        // The wrap point sits 16 scaled units inside the card's right edge. PushTextWrapPos wants
        // window-local x, so the window position is subtracted and the scroll added back.
        float wrapScreen = p.x + w - 16.0f * s;
        ImGui::PushTextWrapPos(wrapScreen - ImGui::GetWindowPos().x + ImGui::GetScrollX());
        ImGui::TextUnformatted(subtitle);
        ImGui::PopTextWrapPos();
    }
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    float groupBottom = ImGui::GetItemRectMax().y;
    // The cursor goes below whichever is lower, the card or the text group plus 10 units, then 14
    // more, so a long wrapped subtitle pushes later content down.
    ImGui::SetCursorScreenPos(ImVec2(p.x, std::max(p.y + h, groupBottom + 10.0f * s) + 14.0f * s));
    // The empty Dummy records the moved cursor as an item, so the window's content size reaches
    // below the card.
    ImGui::Dummy(ImVec2(0, 0));
}

bool Ui::TaskProgress(Task& task) {
    // Draws nothing and returns false unless the task is running, so it can be called every frame.
    if (task.state.load() != Task::Running) return false;
    float fraction = task.Progress();
    std::string status = task.Status();
    char label[160];
    if (fraction >= 0.0f) {
        // A known fraction adds a whole percent to the status, so 0.427 gives 43%; snprintf cuts
        // labels longer than 159 bytes.
        std::snprintf(label, sizeof(label), "%s %.0f%%", status.c_str(), (double)(fraction * 100.0f));
    } else {
        std::snprintf(label, sizeof(label), "%s", status.c_str());
        fraction = -(float)ImGui::GetTime(); // moves without a fill level
    }
    // Leaves 120 scaled units plus one item gap for the Cancel button, which then stretches to the
    // right edge.
    float width = ImGui::GetContentRegionAvail().x - 120.0f * scale - ImGui::GetStyle().ItemSpacing.x;
    ImGui::ProgressBar(fraction, ImVec2(width, 0), label);
    ImGui::SameLine(0, -1);
    // Once cancel is set the button greys out, so the flag is set only once.
    ImGui::BeginDisabled(task.cancel.load());
    if (ImGui::Button("Cancel##task", ImVec2(-FLT_MIN, 0))) task.cancel.store(true);
    ImGui::EndDisabled();
    return true;
}

void Ui::Heading(const char* text) {
    EndRows();
    ImGui::Dummy(ImVec2(0, 4.0f * scale));
    ImGui::PushFont(Fonts().semibold, Fonts().size * 1.1f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopFont();
}

void Ui::Note(const char* text) {
    EndRows();
    ImGui::PushStyleColor(ImGuiCol_Text, Theme().mutedText);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void Ui::SmallHint(const char* text) {
    // Unlike the other texts here, it leaves the rows table open, so it can sit inside a row's
    // cell. It uses the current font at 0.84 of the base size.
    ImGui::PushStyleColor(ImGuiCol_Text, Theme().mutedText);
    ImGui::PushFont(nullptr, Fonts().size * 0.84f);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

void Ui::Space(float amount) {
    EndRows();
    ImGui::Dummy(ImVec2(0, amount * scale));
}

bool Ui::Section(const char* label, bool defaultOpen) {
    EndRows();
    ImGui::Dummy(ImVec2(0, 4.0f * scale));
    ImGui::PushFont(Fonts().semibold, 0.0f);
    bool open = ImGui::CollapsingHeader(label, defaultOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    ImGui::PopFont();
    return open;
}

void Ui::AchievementsSummary(int unlocked, int total, int score, int totalScore) {
    EndRows();
    ImGui::PushFont(Fonts().semibold, 0.0f);
    if (totalScore > 0)
        ImGui::Text("%d / %d unlocked     %d / %d G", unlocked, total, score, totalScore);
    else
        ImGui::Text("%d / %d unlocked", unlocked, total);
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 4.0f * scale));
}

void Ui::AchievementCard(const AchievementInfo& info, float width) {
    EndRows();
    const qel::Theme& t = Theme();
    const float s = scale;
    // A width of 0 or less takes the whole available width, as a single card outside the grid
    // would.
    const float w = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
    const float h = 86.0f * s;
    const float f = ImGui::GetFontSize();
    ImVec2 p = ImGui::GetCursorScreenPos();
    // The Dummy reserves the card's box in the layout; everything else is painted on the draw list
    // at p and moves no cursor.
    ImGui::Dummy(ImVec2(w, h));
    // Cards out of view keep their space but cost no drawing.
    if (!ImGui::IsItemVisible()) return;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 bg = ImGui::ColorConvertFloat4ToU32(info.unlocked ? t.frameHovered : t.frameBg);
    draw->AddRectFilled(p, ImVec2(p.x + w, p.y + h), bg, 10.0f * s);
    ImU32 accent = ImGui::ColorConvertFloat4ToU32(t.accent);
    ImU32 muted = ImGui::ColorConvertFloat4ToU32(t.mutedText);
    if (info.unlocked)
        draw->AddRectFilled(p, ImVec2(p.x + 4.0f * s, p.y + h), accent, 10.0f * s, ImDrawFlags_RoundCornersLeft);

    float textX = p.x + 18.0f * s;
    if (info.icon) {
        // The icon is a 60-unit square centred vertically (13 units from the top of an 86-unit
        // card) and pushes the text from 18 to 88 units in.
        ImVec2 a(p.x + 14.0f * s, p.y + (h - 60.0f * s) / 2);
        ImVec2 b(a.x + 60.0f * s, a.y + 60.0f * s);
        ImU32 tint = info.unlocked ? IM_COL32(255, 255, 255, 255) : IM_COL32(0x69, 0x6E, 0x7D, 0xC8);
        draw->AddImageRounded(info.icon, a, b, ImVec2(0, 0), ImVec2(1, 1), tint, 8.0f * s);
        textX = b.x + 14.0f * s;
    }
    const float right = p.x + w - 14.0f * s;
    ImFont* semibold = Fonts().semibold ? Fonts().semibold : ImGui::GetFont();
    ImFont* regular = Fonts().regular ? Fonts().regular : ImGui::GetFont();

    draw->AddText(semibold, f, ImVec2(textX, p.y + 12.0f * s),
                  ImGui::ColorConvertFloat4ToU32(info.unlocked ? t.text : t.mutedText), info.label.c_str());
    if (info.gamerscore > 0) {
        char score[32];
        std::snprintf(score, sizeof(score), "%d G", info.gamerscore);
        // The score is measured at the size it is drawn, 0.9 of the font size, so its right end
        // lines up with the right margin.
        float scoreWidth = semibold->CalcTextSizeA(0.9f * f, FLT_MAX, 0.0f, score).x;
        draw->AddText(semibold, 0.9f * f, ImVec2(right - scoreWidth, p.y + 13.0f * s), info.unlocked ? accent : muted,
                      score);
    }
    const std::string& description =
        !info.unlocked && !info.unachievedDescription.empty() ? info.unachievedDescription : info.description;
    draw->AddText(regular, 0.84f * f, ImVec2(textX, p.y + 38.0f * s), muted, description.c_str(), nullptr,
                  right - textX);
    if (info.unlocked) draw->AddText(semibold, 0.72f * f, ImVec2(textX, p.y + h - 22.0f * s), accent, "UNLOCKED");
}

void Ui::AchievementGrid(const std::vector<AchievementInfo>& items, int maxColumns) {
    EndRows();
    const float available = ImGui::GetContentRegionAvail().x;
    const int columns = AchievementGridColumns(available, scale, maxColumns);
    if (items.empty()) return;
    const float gap = 12.0f * scale;
    // Cards share the width left after the gaps: 800 units over 2 columns with a 12-unit gap gives
    // 394 each.
    const float cardWidth = (available - (float)(columns - 1) * gap) / (float)columns;
    // Lines out of view are skipped whole; every line is a card, its spacing,
    // the half-gap dummy and its spacing high, so the clipper keeps their space.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const int count = (int)items.size();
    // Ceiling division: 5 items in 2 columns make 3 lines, and the last line holds one card.
    const int lines = (count + columns - 1) / columns;
    ImGuiListClipper clipper;
    clipper.Begin(lines, 86.0f * scale + spacing + gap / 2 + spacing);
    while (clipper.Step()) {
        for (int line = clipper.DisplayStart; line < clipper.DisplayEnd; line++) {
            for (int column = 0; column < columns; column++) {
                int i = line * columns + column;
                if (i >= count) break;
                if (column > 0) ImGui::SameLine(0, gap);
                ImGui::PushID(i);
                AchievementCard(items[(size_t)i], cardWidth);
                ImGui::PopID();
            }
            // Adds half a gap between lines. Its height is part of the line height given to the
            // clipper above, so the two must change together.
            ImGui::Dummy(ImVec2(0, gap / 2));
        }
    }
}

} // namespace qel
