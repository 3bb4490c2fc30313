// A ready-made launcher window for one game: header, sidebar of pages drawn
// with the row kit, bottom bar with status, quit, "Save" and PLAY.
//
//   qel::LauncherConfig config;   // title, theme, fonts, store, pages, hooks
//   qel::Launcher launcher(std::move(config));
//   while (...) { NewFrame; int r = launcher.Frame(); Render; if (r) break; }
//   // r == 1: start the game; r == 2: quit
#pragma once

#include "support/settings_store.h"
#include "support/system_fonts.h"
#include "support/ui/launcher_prompt.h"
#include "support/ui/theme.h"
#include "support/ui/ui.h"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct PlayCheck {
    bool ok = true;
    std::string message; // the status on refusal
    int page = -1;       // the page to show on refusal; out of range: none
};

struct LauncherPage {
    std::string title;
    std::string subtitle;
    std::function<void(Ui&)> draw;
    std::function<bool()> badge; // a dot in the sidebar while true
};

struct LauncherHeaderInfo {
    ImDrawList* draw = nullptr;
    ImVec2 min, max;
    float time = 0.0f;
    float scale = 1.0f;
    const Theme* theme = nullptr;
};

struct LauncherConfig {
    std::string title;
    std::string subtitle;
    ImTextureID banner = 0;
    std::function<void(const LauncherHeaderInfo&)> headerPaint;
    bool leftShade = false;
    bool bottomShade = false;
    ImVec4 subtitleColour = ImVec4(1, 1, 1, 1);
    bool useSubtitleColour = false;
    ImU32 titleShadowColour = IM_COL32(0, 0, 0, 140);
    Theme theme = ThemePresetNavyGreen();
    FontSet fonts;
    SettingsStore* store = nullptr; // not owned
    std::vector<LauncherPage> pages;
    int initialPage = 0;
    std::function<PlayCheck()> canPlay;
    std::function<bool()> afterSave;
    std::function<void()> onReset;
    std::function<void()> extraHook;
    std::function<std::optional<Prompt>()> promptBeforePlay;
    std::vector<std::string> watchedKeys;
    std::string footerText;
    std::string quitLabel = "Quit";
    std::string idleStatus;
    bool saveOnPlay = false;

    LauncherConfig() = default;
    LauncherConfig(LauncherConfig&&) = default;
    LauncherConfig& operator=(LauncherConfig&&) = default;
    LauncherConfig(const LauncherConfig&) = delete;
    LauncherConfig& operator=(const LauncherConfig&) = delete;
};

// The autoplay frame count of a "QEL_LAUNCHER_AUTOPLAY" value; -1 for off.
int AutoplayFrames(const char* value);

class Launcher {
public:
    LauncherConfig config;
    Ui ui;
    float scale = 1.0f;
    int currentPage = 0;
    bool playRequested = false;
    bool quitRequested = false;
    std::string status;
    double statusExpiry = 0.0;
    bool navSaved = false;
    int navSavedBits = 0;
    std::optional<Prompt> prompt;
    bool openPromptRequested = false;
    bool skipPrompt = false;
    std::vector<std::string> watchedSnapshot;
    int autoplayFrames = -1;
    // The last frame ended with a key capture armed or a popup open: the key
    // that closed it must not also act on the window in this frame.
    bool blockedLastFrame = false;

    explicit Launcher(LauncherConfig&& config);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    Launcher(Launcher&&) = delete;
    Launcher& operator=(Launcher&&) = delete;

    // 0 go on, 1 start the game, 2 quit.
    int Frame();
    bool SaveSettings();
    void SetStatus(std::string text, double seconds);
    bool HasUnsavedChanges();
    int FindPage(const std::string& title) const;
    void SelectPage(int index);
    void RunExtraHook();
    void ShowPrompt(Prompt&& prompt);
    void DrawPrompt();

private:
    void DrawHeader(ImVec2 topLeft, float width, float height);
    void DrawSidebar(ImVec2 size);
    void DrawPage(ImVec2 size);
    void DrawBottomBar(ImVec2 topLeft, float width, float height);
    void DrawPlayButton(bool ready, ImVec2 size);
    void HandleShortcuts();
    bool Play();
    void TakeSnapshot();
};

} // namespace qel
