// A launcher window in the headless harness: one window frame per harness
// frame, pages drawn by the test, and a store that counts its saves.
#pragma once

#include "support/settings_store.h"
#include "support/ui/launcher_window.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

class CountingStore : public qel::MemorySettings {
public:
    int saves = 0;
    int clears = 0;
    bool saveResult = true;
    bool Save() override {
        saves++;
        return saveResult;
    }
    void Clear() override {
        clears++;
        MemorySettings::Clear();
    }
};

struct KitFixture {
    ImGuiHarness h;
    CountingStore store;
    std::unique_ptr<qel::Launcher> launcher;
    std::function<void(qel::Ui&)> page; // what the first page draws
    int lastResult = 0;

    KitFixture() {
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        h.MouseMove(ImVec2(-100, -100));
    }

    // A config with the harness fonts, the store and one page "Page" that
    // runs `page`; adjust it before Make.
    qel::LauncherConfig Config() {
        qel::LauncherConfig c;
        c.title = "Test Game";
        c.fonts = h.fonts;
        c.store = &store;
        c.pages.push_back(qel::LauncherPage{"Page",
                                            "",
                                            [this](qel::Ui& ui) {
                                                if (page) page(ui);
                                            },
                                            {}});
        return c;
    }
    void Make(qel::LauncherConfig&& c) { launcher = std::make_unique<qel::Launcher>(std::move(c)); }
    void Make() { Make(Config()); }

    int Frame() {
        h.Frame([this] { lastResult = launcher->Frame(); });
        return lastResult;
    }
    // Frames until one returns non-zero (at most n); that result, else 0.
    int Frames(int n) {
        for (int i = 0; i < n; i++)
            if (int r = Frame()) return r;
        return 0;
    }
    ImVec2 Centre(const std::string& text) {
        const DrawnText* t = h.FindText(text);
        EXPECT_TRUE(t) << "not drawn: " << text;
        if (!t) return ImVec2(-100, -100);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    }
    // Clicks the text's centre: press in one frame, release in the next;
    // returns the first non-zero Frame result of those frames. The mouse
    // then leaves the window.
    int ClickText(const std::string& text) {
        ImVec2 at = Centre(text);
        h.Click(at);
        int r = Frame();
        int r2 = Frame();
        h.MouseMove(ImVec2(-100, -100));
        return r ? r : r2;
    }
    // The same on the last drawn match (the one in a popup drawn over a label).
    int ClickLast(const std::string& text) {
        std::vector<DrawnText> all = h.FindAll(text);
        EXPECT_FALSE(all.empty()) << "not drawn: " << text;
        if (all.empty()) return 0;
        h.Click(ImVec2((all.back().min.x + all.back().max.x) / 2, (all.back().min.y + all.back().max.y) / 2));
        int r = Frame();
        int r2 = Frame();
        h.MouseMove(ImVec2(-100, -100));
        return r ? r : r2;
    }
    int PressKey(ImGuiKey key) {
        h.Press(key);
        int r = Frame();
        int r2 = Frame();
        return r ? r : r2;
    }
};

inline ImU32 Packed(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

} // namespace testkit
