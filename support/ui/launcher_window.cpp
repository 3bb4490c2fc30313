/*
 * Draws a full-screen launcher each frame: a header, a sidebar of pages, the current page's body,
 * a bottom bar with Quit, Save and PLAY, and the optional prompt modal. Frame returns 0 to keep
 * showing, 1 when the game should start and 2 to quit. Clicks and shortcuts only set the
 * quitRequested and playRequested flags; Frame acts on them after drawing, and Play applies the
 * canPlay check, the optional prompt and the save-on-play. Settings go through config.store. A
 * snapshot of the watched keys, taken at construction and after each successful save, is what
 * HasUnsavedChanges compares against.
 */
#include "support/ui/launcher_window.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qel {

int AutoplayFrames(const char* value) {
    // A null or empty value, or any value starting with '0' such as "0" or "007", turns autoplay
    // off with -1.
    if (!value || !*value || value[0] == '0') return -1;
    long n = std::strtol(value, nullptr, 10);
    // Anything below 2, including "1" and text that strtol reads as 0 such as "yes", waits 120
    // frames.
    if (n < 2) return 120;
    // A huge value waits as long as an int can count, never wraps to an early PLAY.
    if (n > INT_MAX) return INT_MAX;
    return (int)n;
}

Launcher::Launcher(LauncherConfig&& moved) : config(std::move(moved)) {
    ui.owner = this;
    // A font size of zero or less falls back to 18, because Frame divides by it to get the scale.
    if (config.fonts.size <= 0.0f) config.fonts.size = 18.0f;
    int pageCount = (int)config.pages.size();
    // The page is clamped, so an initialPage of 7 with 3 pages becomes 2; with no pages it is 0,
    // and DrawPage checks for empty.
    currentPage = pageCount == 0 ? 0 : std::clamp(config.initialPage, 0, pageCount - 1);
    TakeSnapshot();
    // Frame counts this down once per call, and PLAY happens when it reaches zero.
    autoplayFrames = AutoplayFrames(std::getenv("QEL_LAUNCHER_AUTOPLAY"));
}

Launcher::~Launcher() {
    // Restores keyboard navigation if the launcher is destroyed while a key capture had turned it
    // off, but only while a Dear ImGui context still exists.
    if (navSaved && ImGui::GetCurrentContext()) ImGui::GetIO().ConfigFlags |= navSavedBits;
}

void Launcher::TakeSnapshot() {
    watchedSnapshot.clear();
    if (!config.store) return;
    // The snapshot keeps the order of watchedKeys, because HasUnsavedChanges compares them index
    // by index.
    for (const std::string& key : config.watchedKeys) watchedSnapshot.push_back(config.store->Get(key, ""));
}

// ---- Public operations -----------------------------------------------------------

bool Launcher::SaveSettings() {
    bool ok = config.store ? config.store->Save() : false;
    // The hook runs even without a store or after the store failed; both must succeed for ok.
    if (config.afterSave) {
        bool hook = config.afterSave(); // runs whatever the store said
        ok = ok && hook;
    }
    if (ok) {
        SetStatus("Settings saved.", 3.0);
        TakeSnapshot(); // what is on disk now is the new reference
    } else {
        SetStatus("Could not save the settings.", 6.0);
    }
    return ok;
}

void Launcher::SetStatus(std::string text, double seconds) {
    status = std::move(text);
    // The expiry is on Dear ImGui's clock; DrawBottomBar shows the text until GetTime passes it.
    statusExpiry = ImGui::GetTime() + seconds;
}

bool Launcher::HasUnsavedChanges() {
    if (!config.store) return false;
    // Only as many keys as both lists hold are compared.
    for (size_t i = 0; i < config.watchedKeys.size() && i < watchedSnapshot.size(); i++)
        if (config.store->Get(config.watchedKeys[i], "") != watchedSnapshot[i]) return true;
    return false;
}

int Launcher::FindPage(const std::string& title) const {
    for (size_t i = 0; i < config.pages.size(); i++)
        if (config.pages[i].title == title) return (int)i;
    return -1;
}

void Launcher::SelectPage(int index) {
    // An index out of range, including FindPage's -1, is ignored.
    if (index < 0 || index >= (int)config.pages.size()) return;
    currentPage = index;
    // Switching pages drops any pending key capture.
    ui.captureId.clear();
}

void Launcher::RunExtraHook() {
    if (config.extraHook) config.extraHook();
}

// ---- Frame -------------------------------------------------------------------------

static void ApplyStyle(ImGuiStyle& st, const Theme& t, float s) {
    // Every size is multiplied by s so the layout follows the font scale; Frame restores the
    // previous style afterwards, so these changes affect only the launcher.
    st.WindowPadding = ImVec2(14 * s, 12 * s);
    st.ChildRounding = 12 * s;
    st.ChildBorderSize = 0;
    st.PopupRounding = 8 * s;
    st.PopupBorderSize = 0;
    st.FramePadding = ImVec2(12 * s, 8 * s);
    st.FrameRounding = 7 * s;
    st.FrameBorderSize = 0;
    st.ItemSpacing = ImVec2(10 * s, 10 * s);
    st.ItemInnerSpacing = ImVec2(8 * s, 6 * s);
    st.CellPadding = ImVec2(0, 12 * s);
    st.ScrollbarSize = 10 * s;
    st.ScrollbarRounding = 8 * s;
    st.GrabMinSize = 14 * s;
    st.GrabRounding = 7 * s;
    st.TabRounding = 7 * s;
    st.SelectableTextAlign = ImVec2(0, 0.5f);

    ImVec4* c = st.Colors;
    const ImVec4 clear(0, 0, 0, 0);
    c[ImGuiCol_Text] = t.text;
    c[ImGuiCol_TextDisabled] = t.mutedText;
    c[ImGuiCol_WindowBg] = t.windowBg;
    c[ImGuiCol_ChildBg] = t.childBg;
    c[ImGuiCol_PopupBg] = t.panel;
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = c[ImGuiCol_Header] = t.frameBg;
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrab] =
        t.frameHovered;
    c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ScrollbarGrabActive] = t.frameActive;
    c[ImGuiCol_ScrollbarBg] = c[ImGuiCol_TableRowBg] = c[ImGuiCol_TableRowBgAlt] = clear;
    c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_PlotHistogram] = c[ImGuiCol_NavCursor] = t.accent;
    c[ImGuiCol_SliderGrabActive] = c[ImGuiCol_PlotHistogramHovered] = t.accentHovered;
    // Selected text uses the accent colour at 35% alpha.
    c[ImGuiCol_TextSelectedBg] = ImVec4(t.accent.x, t.accent.y, t.accent.z, 0.35f);
    c[ImGuiCol_Separator] = ImVec4(1, 1, 1, 0.07f);
    c[ImGuiCol_TableBorderStrong] = ImVec4(1, 1, 1, 0.08f);
    c[ImGuiCol_TableBorderLight] = ImVec4(1, 1, 1, 0.06f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.6f);
}

int Launcher::Frame() {
    FontSet& fonts = config.fonts;
    // After these fallbacks none of the three fonts is null: regular falls back to the current
    // font, bold to semibold or regular, and semibold to bold.
    if (!fonts.regular) fonts.regular = ImGui::GetFont();
    if (!fonts.bold) fonts.bold = fonts.semibold ? fonts.semibold : fonts.regular;
    if (!fonts.semibold) fonts.semibold = fonts.bold;

    // The whole style is copied here and put back at the end of Frame.
    const ImGuiStyle savedStyle = ImGui::GetStyle();
    ImGui::PushFont(fonts.regular, fonts.size);
    // For example, a size of 18 drawn at 27 after global scaling gives a scale of 1.5.
    scale = ImGui::GetFontSize() / fonts.size; // carries Dear ImGui's global font scaling
    ui.scale = scale;
    ApplyStyle(ImGui::GetStyle(), config.theme, scale);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##qel_launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();

    const float w = viewport->Size.x;
    const float h = viewport->Size.y;
    const float m = 22.0f * scale;
    // The header is 20% of the height, clamped to between 120 and 190 scaled: an h of 720 at scale
    // 1 gives 144.
    const float headerHeight = std::min(190.0f * scale, std::max(120.0f * scale, 0.2f * h));
    const float barHeight = 78.0f * scale;
    // The sidebar is 17% of the width, clamped to between 170 and 230 scaled: a w of 1280 gives
    // 217.6.
    const float sidebarWidth = std::min(230.0f * scale, std::max(170.0f * scale, 0.17f * w));
    const float y0 = headerHeight + 0.6f * m;
    // The content area keeps a height of at least 100 scaled, even in a short window.
    const float areaHeight = std::max(h - y0 - barHeight, 100.0f * scale);

    DrawHeader(viewport->Pos, w, headerHeight);
    ImGui::SetCursorPos(ImVec2(m, y0));
    DrawSidebar(ImVec2(sidebarWidth, areaHeight));
    // The page starts one margin past the sidebar's margin and width; its width leaves one more
    // margin on the right.
    ImGui::SetCursorPos(ImVec2(sidebarWidth + 2 * m, y0));
    DrawPage(ImVec2(w - sidebarWidth - 3 * m, areaHeight));
    DrawBottomBar(ImVec2(viewport->Pos.x + m, viewport->Pos.y + h - barHeight), w - 2 * m, barHeight);
    // Shortcuts run after the page is drawn, so a key capture that began this frame already blocks
    // them.
    HandleShortcuts();
    DrawPrompt();
    // Stored for the next frame's HandleShortcuts, so a key that ends a capture while the page is
    // drawn is not also read as a shortcut.
    blockedLastFrame = !ui.captureId.empty() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);

    ImGui::End();
    ImGui::PopFont();
    ImGui::GetStyle() = savedStyle;

    // No keyboard navigation while a key capture waits, so arrows and Enter bind.
    ImGuiIO& io = ImGui::GetIO();
    if (!ui.captureId.empty() && !navSaved) {
        // The original bit is kept, so restoring never turns navigation on if the host had it off.
        navSavedBits = io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard;
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
        navSaved = true;
    } else if (ui.captureId.empty() && navSaved) {
        io.ConfigFlags |= navSavedBits;
        navSaved = false;
    }

    // Quit wins over play when both were requested in the same frame.
    if (quitRequested) {
        quitRequested = false;
        playRequested = false;
        return 2;
    }
    // A negative count never autoplays; reaching zero acts like PLAY with the prompt skipped.
    if (autoplayFrames > 0) {
        autoplayFrames--;
        if (autoplayFrames == 0) {
            skipPrompt = true;
            playRequested = true;
        }
    }
    if (!playRequested) return 0;
    playRequested = false;
    // Play can refuse, in which case the launcher keeps showing and Frame returns 0.
    return Play() ? 1 : 0;
}

void Launcher::DrawHeader(ImVec2 topLeft, float width, float height) {
    const Theme& t = config.theme;
    const float s = scale;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 bottomRight(topLeft.x + width, topLeft.y + height);
    // The clip keeps any header painting inside the header rectangle.
    draw->PushClipRect(topLeft, bottomRight, true);

    if (config.headerPaint) {
        LauncherHeaderInfo info;
        info.draw = draw;
        info.min = topLeft;
        info.max = bottomRight;
        info.time = (float)ImGui::GetTime();
        info.scale = s;
        info.theme = &t;
        config.headerPaint(info);
    } else {
        ImU32 left = ImGui::ColorConvertFloat4ToU32(t.childBg);
        ImU32 right = ImGui::ColorConvertFloat4ToU32(t.windowBg);
        // The default header is a horizontal gradient from childBg on the left to windowBg on the
        // right.
        draw->AddRectFilledMultiColor(topLeft, bottomRight, left, right, right, left);
    }
    if (config.leftShade) {
        // This shade fades from 82% opaque to clear across the left 65% of the header.
        ImU32 dark = ThemeColorU32(t.windowBg, 0.82f);
        ImU32 none = ThemeColorU32(t.windowBg, 0.0f);
        draw->AddRectFilledMultiColor(topLeft, ImVec2(topLeft.x + 0.65f * width, bottomRight.y), dark, none, none,
                                      dark);
    }
    if (config.bottomShade) {
        ImU32 none = ThemeColorU32(t.windowBg, 0.0f);
        ImU32 full = ThemeColorU32(t.windowBg, 1.0f);
        // The bottom 35% fades into an opaque windowBg, so the header blends into the window below
        // it.
        draw->AddRectFilledMultiColor(ImVec2(topLeft.x, bottomRight.y - 0.35f * height), bottomRight, none, none, full,
                                      full);
    }

    float x = topLeft.x + 30.0f * s;
    if (config.banner) {
        // The banner is a square whose side is 46% of the height, placed at 45% of the free
        // vertical space.
        float side = 0.46f * height;
        ImVec2 a(x, topLeft.y + (height - side) * 0.45f);
        draw->AddImageRounded(config.banner, a, ImVec2(a.x + side, a.y + side), ImVec2(0, 0), ImVec2(1, 1),
                              IM_COL32_WHITE, 10.0f * s);
        x += side + 20.0f * s;
    }
    // The title size is 27% of the header height, clamped to between 30 and 46 scaled.
    float f = std::min(46.0f * s, std::max(30.0f * s, 0.27f * height));
    float y = topLeft.y + 0.5f * height - 0.85f * f;
    // The shadow is drawn first, offset by (2, 3) scaled, so the white title covers it.
    draw->AddText(config.fonts.bold, f, ImVec2(x + 2.0f * s, y + 3.0f * s), config.titleShadowColour,
                  config.title.c_str());
    draw->AddText(config.fonts.bold, f, ImVec2(x, y), IM_COL32_WHITE, config.title.c_str());
    if (!config.subtitle.empty()) {
        ImVec4 colour = config.useSubtitleColour ? config.subtitleColour : t.accent;
        // The subtitle sits 1.15 title sizes below the title's top.
        draw->AddText(config.fonts.semibold, 16.0f * s, ImVec2(x + 2.0f * s, y + 1.15f * f),
                      ImGui::ColorConvertFloat4ToU32(colour), config.subtitle.c_str());
    }
    draw->PopClipRect();
}

void Launcher::DrawSidebar(ImVec2 size) {
    const Theme& t = config.theme;
    const float s = scale;
    ImGui::BeginChild("##sidebar", size, ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
    ImGui::PushFont(config.fonts.semibold, 0.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 itemSize(size.x - 20.0f * s, 46.0f * s);
    for (int i = 0; i < (int)config.pages.size(); i++) {
        const LauncherPage& page = config.pages[(size_t)i];
        // Rows sit at a fixed pitch of 48 scaled: a 46 item plus a gap of 2.
        ImGui::SetCursorPos(ImVec2(10.0f * s, 10.0f * s + (float)i * (46.0f + 2.0f) * s));
        ImVec2 p = ImGui::GetCursorScreenPos();
        // PushID(i) keeps the identical "##page" buttons apart.
        ImGui::PushID(i);
        bool clicked = ImGui::InvisibleButton("##page", itemSize);
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        bool selected = i == currentPage;
        ImVec2 q(p.x + itemSize.x, p.y + itemSize.y);
        if (selected)
            draw->AddRectFilled(p, q, ImGui::ColorConvertFloat4ToU32(t.accent), 8.0f * s);
        else if (hovered)
            draw->AddRectFilled(p, q, ImGui::ColorConvertFloat4ToU32(t.frameBg), 8.0f * s);
        float textHeight = ImGui::GetFontSize();
        draw->AddText(ImVec2(p.x + 16.0f * s, p.y + (itemSize.y - textHeight) / 2),
                      ImGui::ColorConvertFloat4ToU32(selected ? t.textOnAccent : t.text), page.title.c_str());
        if (page.badge && page.badge())
            draw->AddCircleFilled(ImVec2(q.x - 18.0f * s, p.y + itemSize.y / 2), 4.5f * s,
                                  ImGui::ColorConvertFloat4ToU32(selected ? t.textOnAccent : t.warningText));
        // The click is applied after the row is drawn, so the highlight moves on the next frame.
        if (clicked) SelectPage(i);
    }
    ImGui::PopFont();
    ImGui::EndChild();
}

void Launcher::DrawPage(ImVec2 size) {
    const float s = scale;
    ImGui::BeginChild("##content", size, ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
    if (!config.pages.empty()) {
        // currentPage is always in range here, because the constructor clamps it and SelectPage
        // rejects bad indices.
        LauncherPage& page = config.pages[(size_t)currentPage];
        ImGui::SetCursorPos(ImVec2(26.0f * s, 20.8f * s));
        ImGui::BeginGroup();
        ImGui::PushFont(config.fonts.semibold, config.fonts.size * 1.45f);
        ImGui::TextUnformatted(page.title.c_str());
        ImGui::PopFont();
        if (!page.subtitle.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, config.theme.mutedText);
            ImGui::TextUnformatted(page.subtitle.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::EndGroup();
        // The group's bottom is turned into this child's cursor coordinates by subtracting the
        // window position and adding the scroll.
        float below = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY() + 8.0f * s;
        ImGui::SetCursorPos(ImVec2(26.0f * s, below));
        // Each page gets its own ID scope, so widgets with the same labels on different pages keep
        // separate state.
        ImGui::PushID(currentPage);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        ImGui::BeginChild("##page_body", ImVec2(size.x - 52.0f * s, size.y - below - 15.6f * s));
        ImGui::PopStyleColor();
        ui.ResetRows();
        if (page.draw) page.draw(ui);
        ui.EndRows();
        ImGui::Dummy(ImVec2(0, 8.0f * s));
        ImGui::EndChild();
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void Launcher::DrawBottomBar(ImVec2 topLeft, float width, float height) {
    const Theme& t = config.theme;
    const float s = scale;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float cy = topLeft.y + height / 2;
    const float textSize = config.fonts.size * 0.84f * s;
    draw->AddText(config.fonts.regular, textSize, ImVec2(topLeft.x, cy - 20.0f * s),
                  ImGui::ColorConvertFloat4ToU32(t.mutedText), config.footerText.c_str());
    // The status text shows until its expiry; after that the idle text takes its place.
    if (!status.empty() && ImGui::GetTime() < statusExpiry)
        draw->AddText(config.fonts.semibold, textSize, ImVec2(topLeft.x, cy + 2.0f * s),
                      ImGui::ColorConvertFloat4ToU32(t.accent), status.c_str());
    else
        draw->AddText(config.fonts.regular, textSize, ImVec2(topLeft.x, cy + 2.0f * s),
                      ImGui::ColorConvertFloat4ToU32(t.mutedText), config.idleStatus.c_str());

    const ImVec2 buttonSize(130.0f * s, 48.0f * s);
    const ImVec2 playSize(210.0f * s, 48.0f * s);
    const float gap = 12.0f * s;
    // The buttons are right-aligned: at scale 1, two buttons, two gaps and PLAY take 130 * 2 + 24
    // + 210 = 494.
    float x = topLeft.x + width - (2 * buttonSize.x + 2 * gap + playSize.x);
    float y = cy - buttonSize.y / 2;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12.0f * s);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushID("quit");
    if (ImGui::Button(config.quitLabel.c_str(), buttonSize)) quitRequested = true;
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(x + buttonSize.x + gap, y));
    if (ImGui::Button("Save", buttonSize)) SaveSettings();
    ImGui::PopStyleVar();

    // canPlay is called every frame just to choose how PLAY looks.
    bool ready = config.canPlay ? config.canPlay().ok : true;
    ImGui::SetCursorScreenPos(ImVec2(x + 2 * (buttonSize.x + gap), y));
    DrawPlayButton(ready, playSize);
}

void Launcher::DrawPlayButton(bool ready, ImVec2 size) {
    const Theme& t = config.theme;
    const float s = scale;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##play", size);
    bool hovered = ImGui::IsItemHovered();
    ImVec2 q(p.x + size.x, p.y + size.y);
    const float radius = size.y / 2;
    ImVec4 fill;
    if (ready) {
        float g = 3.0f * s;
        draw->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(q.x + g, q.y + g),
                            ThemeColorU32(t.accent, hovered ? 0.35f : 0.18f), g + radius);
        // u swings between 0 and 1 with sin(3t), about every 2.1 seconds; the ring spreads from 3
        // to 7 scaled and fades as it widens.
        float u = std::sin((float)ImGui::GetTime() * 3.0f) * 0.5f + 0.5f;
        float spread = (4.0f * u + 3.0f) * s;
        draw->AddRect(ImVec2(p.x - spread, p.y - spread), ImVec2(q.x + spread, q.y + spread),
                      ThemeColorU32(t.accent, (1.0f - u) * 0.45f), spread + radius, 0, 2.0f * s);
        fill = hovered ? t.accentHovered : t.accent;
    } else {
        fill = hovered ? t.frameHovered : t.frameBg;
    }
    draw->AddRectFilled(p, q, ImGui::ColorConvertFloat4ToU32(fill), radius);

    ImU32 ink = ImGui::ColorConvertFloat4ToU32(ready ? t.textOnAccent : t.mutedText);
    const float textSize = 22.0f * s;
    ImVec2 text = config.fonts.bold->CalcTextSizeA(textSize, FLT_MAX, 0.0f, "PLAY");
    const float triangleWidth = 11.0f * s;
    const float triangleHalf = 0.6f * 11.0f * s;
    // The label, a 12 gap and the triangle are centred together as one block.
    float x = p.x + (size.x - (text.x + 12.0f * s + triangleWidth)) / 2;
    float mid = p.y + size.y / 2;
    draw->AddText(config.fonts.bold, textSize, ImVec2(x, mid - text.y / 2), ink, "PLAY");
    float tx = x + text.x + 12.0f * s;
    draw->AddTriangleFilled(ImVec2(tx, mid - triangleHalf), ImVec2(tx, mid + triangleHalf),
                            ImVec2(tx + triangleWidth, mid), ink);
    if (clicked) playRequested = true; // ready or not: Play applies the check
}

void Launcher::HandleShortcuts() {
    ImGuiIO& io = ImGui::GetIO();
    // No shortcuts work during a capture, text input or any popup, or on the frame after one of
    // these.
    if (blockedLastFrame || !ui.captureId.empty() || io.WantTextInput ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup))
        return;
    const int pageCount = (int)config.pages.size();
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false)) {
        playRequested = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) && !ImGui::IsAnyItemActive()) {
        quitRequested = true;
    } else if (pageCount > 0 && ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false)) {
        // Paging wraps around: L1 on page 0 goes to the last page.
        SelectPage((currentPage - 1 + pageCount) % pageCount);
    } else if (pageCount > 0 && ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)) {
        SelectPage((currentPage + 1) % pageCount);
    } else if ((ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) &&
               !GImGui->NavCursorVisible && !ImGui::IsAnyItemActive()) {
        playRequested = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        quitRequested = true;
    } else if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_S, false)) {
        SaveSettings();
    }
}

bool Launcher::Play() {
    if (config.canPlay) {
        PlayCheck check = config.canPlay();
        // A failed check shows its message and jumps to check.page; an invalid page leaves the
        // current one.
        if (!check.ok) {
            if (!check.message.empty()) SetStatus(check.message, 5.0);
            SelectPage(check.page);
            return false;
        }
    }
    // A returned prompt stops this PLAY; choosing a proceed button sets skipPrompt, so the next
    // Play passes this step.
    if (!skipPrompt && config.promptBeforePlay) {
        std::optional<Prompt> asked = config.promptBeforePlay();
        if (asked) {
            ShowPrompt(std::move(*asked));
            return false;
        }
    }
    // Cleared so the following PLAY asks again.
    skipPrompt = false;
    if (config.saveOnPlay && config.store) {
        bool ok = config.store->Save();
        if (config.afterSave) {
            bool hook = config.afterSave();
            ok = ok && hook;
        }
        // The snapshot is refreshed only when both the save and the hook succeed.
        if (ok)
            TakeSnapshot();
        else
            std::fputs("[qel-launcher] could not save the settings\n", stderr);
    }
    return true; // the game starts even when saving failed
}

} // namespace qel
