/*
 * Tests the settings page at three levels: the pure lookup functions, the generic section frame
 * over an in-memory store, and the full app's per-game page writing a real settings file. The
 * frame and page tests drive an ImGui harness with key presses and clicks, then check the selected
 * section, the focus flag and the text and shapes drawn. Each press is followed by frames, because
 * the page only sees input while it is drawn. The app tests delete every game's file before each
 * test and read values back with Python's tomllib, so each check sees the file as a TOML reader
 * does.
 */
#include "launcher/settings/settings_page.h"

#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/dash/dialog.h"
#include "launcher/dash/frame.h"
#include "launcher/dash/overlays.h"
#include "launcher/settings/display_sections.h"
#include "launcher/settings/input_sections.h"
#include "support/platform.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace dash = mirvel::dash;
namespace fs = std::filesystem;
using mirvel::App;
using mirvel::SettingsPageState;
using mirvel::SettingsSection;
using mirvel::UiSound;

namespace {

// ---- Pure parts -------------------------------------------------------------------

TEST(GameSettingsTables, SectionIndexMatchesWholeNames) {
    // Exact names map to fixed indices; a different case, a trailing space, an empty name or a
    // name not in the table gives -1.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"Display", 0}, {"Keyboard and mouse", 3}, {"Achievements", 5},
                 {"About", 8},   {"achievements", -1},      {"Saves", -1},
                 {"", -1},       {"Display ", -1}};
    for (const auto& c : cases) EXPECT_EQ(mirvel::GameSectionIndex(c.name), c.index) << c.name;
    // A null name is handled like an unknown one rather than being read.
    EXPECT_EQ(mirvel::GameSectionIndex(nullptr), -1);
}

// The scale is chosen from the mode and the screen height. For example, "native" gives 2 at 1080
// lines and 3 at 2160, and "performance" stays at 1 up to 2160.
TEST(GameSettingsTables, RenderScaleByModeAndHeight) {
    // Column i of each case's scale array is the expected result at heights[i].
    const int heights[] = {720, 1080, 1440, 2160};
    const struct {
        const char* mode;
        int scale[4];
    } cases[] = {
        {"native", {1, 2, 2, 3}}, {"quality", {1, 1, 1, 2}}, {"balanced", {1, 1, 1, 2}}, {"performance", {1, 1, 1, 1}}};
    for (const auto& c : cases)
        for (int i = 0; i < 4; i++) EXPECT_EQ(mirvel::RenderScaleFor(c.mode, heights[i]), c.scale[i]) << c.mode;
    // Matching is exact, so another mode, a capital letter, an empty string or a trailing space
    // all give 0.
    for (const char* other : {"custom", "Quality", "", "native "}) EXPECT_EQ(mirvel::RenderScaleFor(other, 1080), 0);
    // Tiny and huge screens stay within 1..8; performance stays a step below quality.
    EXPECT_EQ(mirvel::RenderScaleFor("native", 0), 1);
    // The clamp works at both ends: a height of 0 still gives 1, and a huge height stops at 8.
    EXPECT_EQ(mirvel::RenderScaleFor("native", 100000), 8);
    EXPECT_EQ(mirvel::RenderScaleFor("quality", 4320), 4);
    EXPECT_EQ(mirvel::RenderScaleFor("performance", 4320), 3);
    // The sentence names the screen height and the size the game draws at for that mode.
    EXPECT_EQ(mirvel::RenderSizeSentence("native", 1080), "On your 1080p screen the game draws at 2560 \xC3\x97 1440.");
    // A mode with no scale gives an empty sentence, so the caller has no line to show.
    EXPECT_EQ(mirvel::RenderSizeSentence("custom", 1080), "");
}

// Maps a captured ImGui key to the name written into the binding. Modifiers, Escape, F13, some
// keypad keys, extra mouse buttons, the wheel, gamepad keys and Menu get null and cannot be bound.
TEST(GameSettingsTables, KeyNamesOfCapturedKeys) {
    const struct {
        ImGuiKey key;
        const char* name; // null: cannot be bound
    } cases[] = {
        {ImGuiKey_K, "K"},
        {ImGuiKey_A, "A"},
        {ImGuiKey_Z, "Z"},
        {ImGuiKey_0, "0"},
        {ImGuiKey_9, "9"},
        {ImGuiKey_F1, "F1"},
        {ImGuiKey_F12, "F12"},
        {ImGuiKey_Enter, "Return"},
        {ImGuiKey_Equal, "Plus"},
        {ImGuiKey_Apostrophe, "Quote"},
        {ImGuiKey_GraveAccent, "Backtick"},
        {ImGuiKey_Keypad0, "Numpad0"},
        {ImGuiKey_Keypad9, "Numpad9"},
        {ImGuiKey_KeypadEnter, "NumpadEnter"},
        {ImGuiKey_KeypadMultiply, "NumpadStar"},
        {ImGuiKey_MouseLeft, "LMB"},
        {ImGuiKey_MouseMiddle, "MMB"},
        {ImGuiKey_PageDown, "PageDown"},
        {ImGuiKey_LeftShift, nullptr},
        {ImGuiKey_RightCtrl, nullptr},
        {ImGuiKey_Escape, nullptr},
        {ImGuiKey_F13, nullptr},
        {ImGuiKey_KeypadDecimal, nullptr},
        {ImGuiKey_KeypadEqual, nullptr},
        {ImGuiKey_MouseX1, nullptr},
        {ImGuiKey_MouseWheelY, nullptr},
        {ImGuiKey_GamepadFaceDown, nullptr},
        {ImGuiKey_Menu, nullptr},
    };
    for (const auto& c : cases) {
        const char* got = mirvel::KeyBindingName(c.key);
        if (c.name) {
            // ASSERT ends the whole test at the first key that should have a name and has none.
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.name);
        } else {
            // The expected name is null here, so ImGui's own key name labels the failure.
            EXPECT_EQ(got, nullptr) << ImGui::GetKeyName(c.key);
        }
    }
}

// ---- The frame -----------------------------------------------------------------------

// Three sections over a store in memory: two rows (one without help), none, one toggle.
struct FramePage {
    // The navigation state DrawSections reads and updates on every frame: the selected section,
    // whether focus is in the rows, and per-section lists.
    SettingsPageState state;
    // The toggle row reads and writes here; after a click the value "switch" is stored as the
    // string "true".
    qel::MemorySettings store;
    bool left = false; // what the last frame returned
    // "Empty" has no rows, so Accept and Right must never move focus into it.
    std::vector<SettingsSection> sections = {
        {"First",
         [](dash::Rows& r) {
             r.Link("Helpful row", "Says what it does.", "");
             r.Link("Quiet row", "", "");
         }},
        {"Empty", [](dash::Rows&) {}},
        {"Third", [](dash::Rows& r) { r.SettingToggle("Switch", "Turns it.", "switch", false); }},
    };

    // The lambda captures this, so each frame draws from the current state. The FramePage must
    // outlive every function this returns.
    std::function<void()> Page() {
        return [this] {
            left = mirvel::DrawSections(state, {"Game", "Settings"}, sections.data(), sections.data() + sections.size(),
                                        &store, nullptr);
        };
    }
};

// Presses a key, then draws two frames, so later checks see both the state the press changed and a
// frame drawn from that state.
void Tap(testkit::ImGuiHarness& h, FramePage& p, ImGuiKey key) {
    h.Press(key);
    h.DashFrame(p.Page());
    h.DashFrame(p.Page());
}

// Q and E (and PageUp for Prev) wrap around the three sections. Up and Down move within the list
// and stop at its ends. No step enters the rows or leaves the page.
TEST(SettingsFrame, SectionSwitchingWrapsAndListMovesStop) {
    testkit::ImGuiHarness h;
    FramePage p;
    // The first frame has no input, so the page exists before any key arrives.
    h.DashFrame(p.Page());
    const struct {
        ImGuiKey key;
        int selected;
    } steps[] = {
        {ImGuiKey_Q, 2},       // Prev on the first section: the last
        {ImGuiKey_E, 0},       // Next on the last: the first
        {ImGuiKey_UpArrow, 0}, // Up on the first: nothing
        {ImGuiKey_DownArrow, 1}, {ImGuiKey_DownArrow, 2}, {ImGuiKey_DownArrow, 2}, // Down on the last: nothing
        {ImGuiKey_PageUp, 1},                                                      // Prev's other key
    };
    // The steps run in order, and each expectation depends on where the previous step left the
    // selection.
    for (const auto& s : steps) {
        Tap(h, p, s.key);
        EXPECT_EQ(p.state.selected, s.selected) << ImGui::GetKeyName(s.key);
        EXPECT_FALSE(p.state.inRows);
        EXPECT_FALSE(p.left);
    }
    EXPECT_TRUE(h.HasText("Empty"));
    // The selected section's name is the title, in addition to its pill.
    EXPECT_EQ(h.CountText("Empty"), 2);
}

TEST(SettingsFrame, AcceptEntersOnlySectionsWithRowsAndBackLeavesInTwoSteps) {
    testkit::ImGuiHarness h;
    FramePage p;
    // The test starts on the section with no rows, so Enter and Right have nothing to enter.
    p.state.selected = 1; // "Empty": never drawn with rows
    h.DashFrame(p.Page());
    Tap(h, p, ImGuiKey_Enter);
    EXPECT_FALSE(p.state.inRows);
    Tap(h, p, ImGuiKey_RightArrow);
    EXPECT_FALSE(p.state.inRows);
    // Up from section 1 reaches section 0, the first one with rows.
    Tap(h, p, ImGuiKey_UpArrow);
    ASSERT_EQ(p.state.selected, 0);
    Tap(h, p, ImGuiKey_Enter);
    ASSERT_TRUE(p.state.inRows);
    // These hint labels only appear once focus is in the rows.
    EXPECT_TRUE(h.HasText("Change"));
    EXPECT_TRUE(h.HasText("Default"));

    // Back in the rows goes to the list only; a second Back leaves.
    h.Press(ImGuiKey_Escape);
    h.DashFrame(p.Page());
    EXPECT_FALSE(p.state.inRows);
    EXPECT_FALSE(p.left);
    // A frame with no new press: the first Back was used up and must not carry over into leaving.
    h.DashFrame(p.Page());
    EXPECT_FALSE(p.left);
    h.Press(ImGuiKey_Escape);
    // Only this second Back, pressed while focus is on the list, makes DrawSections return true.
    h.DashFrame(p.Page());
    EXPECT_TRUE(p.left);
}

// The help panel appears only while focus is in the rows and the selected row has non-empty help.
// It repeats the row's label as its title.
TEST(SettingsFrame, HelpPanelOnlyForRowsWithHelp) {
    testkit::ImGuiHarness h;
    FramePage p;
    h.DashFrame(p.Page());
    EXPECT_FALSE(h.HasText("Says what it does.")); // focus on the list: no panel
    Tap(h, p, ImGuiKey_Enter);
    ASSERT_TRUE(p.state.inRows);
    EXPECT_TRUE(h.HasText("Says what it does."));
    EXPECT_EQ(h.CountText("Helpful row"), 2); // the row and the panel's title
    const testkit::DrawnText* help = h.FindText("Says what it does.");
    // The help text starts right of x = 972, so it sits in a side panel and not among the rows.
    EXPECT_GT(help->min.x, 972.0f);
    // Down moves to "Quiet row", whose help is empty. The panel goes away, and the label is drawn
    // only once.
    Tap(h, p, ImGuiKey_DownArrow);
    EXPECT_FALSE(h.HasText("Says what it does."));
    EXPECT_EQ(h.CountText("Quiet row"), 1);
}

// Focus goes back to the list when a row ignores Left, or when a section pill is clicked. A click
// on a row moves focus into the rows.
TEST(SettingsFrame, UnusedLeftAndClickOnAPillReturnToTheList) {
    testkit::ImGuiHarness h;
    FramePage p;
    h.DashFrame(p.Page());
    Tap(h, p, ImGuiKey_Enter);
    ASSERT_TRUE(p.state.inRows);
    Tap(h, p, ImGuiKey_LeftArrow); // a link does not use Left
    EXPECT_FALSE(p.state.inRows);

    Tap(h, p, ImGuiKey_Enter);
    ASSERT_TRUE(p.state.inRows);
    // The pills start at y 96 and are 54 apart, so y = 96 + 108 + 24 = 228 falls inside the third
    // pill (index 2).
    h.Click(ImVec2(100, 96 + 54 * 2 + 24)); // the third pill
    // Three frames give the click time to go down, come up and be handled.
    h.DashFrames(3, p.Page());
    EXPECT_EQ(p.state.selected, 2);
    EXPECT_FALSE(p.state.inRows);

    // A click on a row of the list puts the focus in the rows.
    h.Click(ImVec2(600, 146 + 30));
    h.DashFrames(3, p.Page());
    EXPECT_TRUE(p.state.inRows);
    EXPECT_EQ(p.store.Get("switch", ""), "true");
}

// ---- The game's page in the app --------------------------------------------------------

// The game's settings file as a real TOML parser reads it: the JSON text of
// the key's value, or "missing".
std::string TomlValue(const std::string& path, const std::string& key) {
    // The script loads the file with tomllib and prints the key's value as JSON, or "missing" when
    // the key is absent. For example, a TOML string K prints as "K" with quotes, and a number 7
    // prints as 7.
    std::string script = "import json,sys,tomllib\n"
                         "d=tomllib.load(open(sys.argv[1],'rb'))\n"
                         "print(json.dumps(d[sys.argv[2]]) if sys.argv[2] in d else 'missing')\n";
    bool ok = false;
    // Each argument is shell-quoted. stderr is merged into the output, so a file that fails to
    // parse comes back as error text and fails any comparison.
    std::string line = qel::RunForLine("/usr/bin/python3 -c " + qel::ShellQuote(script) + " " + qel::ShellQuote(path) +
                                           " " + qel::ShellQuote(key) + " 2>&1",
                                       &ok);
    return line;
}

// Middle height of the first drawn text holding the needle, or -1. (FindText
// hands out one shared record, so two results must not be held at once.)
float MiddleY(const testkit::ImGuiHarness& h, const std::string& needle) {
    const testkit::DrawnText* t = h.FindText(needle);
    // -1 lets callers reject a missing label with ASSERT_GT(row, 0).
    return t ? (t->min.y + t->max.y) * 0.5f : -1.0f;
}

// Each test builds a full App offline on the home view, with every game's settings file removed
// and reloaded, so all settings start at their defaults.
class GameSettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::DataHome();
        mirvel::AppOptions o;
        o.view = "home";
        o.offline = true;
        app = std::make_unique<App>(o, nullptr, nullptr);
        app->Init();
        // The error_code overload keeps a file that is already missing from throwing. Reload then
        // drops any values read earlier.
        for (int g = 0; g < mirvel::kGameCount; g++) {
            std::error_code ec;
            fs::remove(Config(g), ec);
            app->games[g]->settings->Reload();
        }
    }
    // The App is destroyed here, while the harness member is still alive.
    void TearDown() override { app.reset(); }

    std::string Config(int g) { return mirvel::GameConfigPath(mirvel::Games()[g]); }
    void Frames(int n) {
        // Each harness frame runs one whole App frame, so input reaches whichever view is open.
        for (int i = 0; i < n; i++) h.Frame([this] { app->Frame(); });
    }
    void Tap(ImGuiKey key) {
        h.Press(key);
        Frames(2);
    }
    // Opens the section afresh: first row selected, focus in the rows.
    void Open(int g, const char* section) {
        // A fresh state drops the selection and focus a previous Open left behind, so row counts
        // are taken from the top.
        app->games[g]->settingsPage = SettingsPageState{};
        app->OpenGameSettings(g, section);
        Frames(2);
    }

    testkit::ImGuiHarness h;
    std::unique_ptr<App> app;
};

TEST_F(GameSettingsPage, OpeningOnASectionByName) {
    // A reference, so the checks below see what OpenGameSettings writes into the game's state.
    SettingsPageState& page = app->games[2]->settingsPage;
    app->OpenGameSettings(2, "Achievements");
    EXPECT_EQ(app->view, App::GameSettings);
    EXPECT_EQ(app->game, 2);
    // Index 5 matches GameSectionIndex("Achievements"). A known name also puts focus in the rows.
    EXPECT_EQ(page.selected, 5);
    EXPECT_TRUE(page.inRows);
    app->OpenGameSettings(2, "achievements"); // unknown: the last section, focus on the list
    EXPECT_EQ(page.selected, 5);
    EXPECT_FALSE(page.inRows);
    // Forcing focus into the rows shows that a null name puts it back on the list while keeping
    // the selection.
    page.inRows = true;
    app->OpenGameSettings(2, nullptr);
    EXPECT_EQ(page.selected, 5);
    EXPECT_FALSE(page.inRows);
    Frames(2);
    // After drawing, both the game's name and the section title are on screen.
    EXPECT_TRUE(h.HasText("Vindral"));
    EXPECT_TRUE(h.HasText("Achievements"));

    // Back on the list leads to the game's page.
    Tap(ImGuiKey_Escape);
    EXPECT_EQ(app->view, App::GamePage);
    EXPECT_EQ(app->game, 2);
}

TEST_F(GameSettingsPage, KeyCaptureStoresTheKeyNameAndRefusesShift) {
    Open(0, "Keyboard and mouse");
    // The first game has four rows before the keys.
    for (int i = 0; i < 4; i++) Tap(ImGuiKey_DownArrow);
    // Accept on the first key row opens the key capture, modal mode 2.
    Tap(ImGuiKey_Enter);
    ASSERT_EQ(dash::GetModal().mode, 2);
    EXPECT_TRUE(h.HasText("Press a key for Move forward"));
    Frames(2);

    // Shift cannot be bound, so capture keeps waiting and nothing is saved: the file is not even
    // created.
    Tap(ImGuiKey_LeftShift);
    EXPECT_EQ(dash::GetModal().mode, 2); // still waiting
    EXPECT_FALSE(testkit::Exists(Config(0)));

    Tap(ImGuiKey_K);
    EXPECT_EQ(dash::GetModal().mode, 0);
    // The name from KeyBindingName is stored as a TOML string under this row's setting key.
    EXPECT_EQ(TomlValue(Config(0), "keybind_lstick_up"), "\"K\"");
    Frames(1);
    // The bound name must be drawn on the same row as its label, within 10 pixels of the label's
    // middle height.
    float row = MiddleY(h, "Move forward");
    ASSERT_GT(row, 0.0f);
    bool shown = false;
    for (const testkit::DrawnText& t : h.Texts())
        if (t.text == "K" && std::abs((t.min.y + t.max.y) * 0.5f - row) < 10.0f) shown = true;
    EXPECT_TRUE(shown);
}

TEST_F(GameSettingsPage, TwoKeyBindingsShowJoinedAndResetBringsDefaultsBack) {
    // A comma-separated value holds two bindings for one action. keybind_dpad_up is overridden
    // too, so the reset has more than one key to restore.
    testkit::WriteFile(Config(1), "keybind_lstick_up = \"W,Up\"\nkeybind_dpad_up = \"J\"\n");
    Open(1, "Keyboard and mouse");
    EXPECT_TRUE(h.HasText("W  or  Up"));
    // Other games: three rows before the keys, then 24 keys, then "Reset keys".
    for (int i = 0; i < 3 + 24; i++) Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_Enter);
    // Mode 1 is the confirm dialog, unlike mode 2, the key capture.
    ASSERT_EQ(dash::GetModal().mode, 1);
    EXPECT_TRUE(h.HasText("Reset keys?"));
    // Left, then Accept confirms the reset; afterwards every row of kKeyBindings must hold its
    // default.
    Tap(ImGuiKey_LeftArrow);
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(dash::GetModal().mode, 0);
    for (const mirvel::KeyBindingRow& k : mirvel::kKeyBindings) {
        // The file keeps digits as numbers, like every value the store writes.
        bool digits = std::strspn(k.defaultBinding, "0123456789") == std::strlen(k.defaultBinding);
        // For example, a default "7" is expected as 7, and "W" as "W" with quotes.
        std::string want = digits ? std::string(k.defaultBinding) : std::string("\"") + k.defaultBinding + "\"";
        EXPECT_EQ(TomlValue(Config(1), k.key), want) << k.key;
    }
}

TEST_F(GameSettingsPage, ChoiceRowsShowCustomAndDefaultReplacesIt) {
    // 1280 by 800 is not one of the choices, so the row shows "Custom". The B remap holds a value
    // that is also not a choice.
    testkit::WriteFile(Config(0), "window_width = 1280\nwindow_height = 800\njv_remap_b = \"turbo\"\n");
    Open(0, "Display");
    float row = MiddleY(h, "Window size");
    ASSERT_GT(row, 0.0f);
    // "Custom" must sit on the Window size row, not elsewhere on the page.
    EXPECT_NEAR(MiddleY(h, "Custom"), row, 10.0f);
    Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_Delete); // X: the default, "Automatic"
    // The default choice writes 0 to both keys, and the row then reads "Automatic".
    EXPECT_EQ(TomlValue(Config(0), "window_width"), "0");
    EXPECT_EQ(TomlValue(Config(0), "window_height"), "0");
    EXPECT_TRUE(h.HasText("Automatic"));

    Open(0, "Controller");
    for (int i = 0; i < 6; i++) Tap(ImGuiKey_DownArrow); // five rows, then A, then B
    EXPECT_TRUE(h.HasText("Custom"));
    Tap(ImGuiKey_Delete);
    // The default for the B remap is "b"; once it is written, no row shows "Custom".
    EXPECT_EQ(TomlValue(Config(0), "jv_remap_b"), "\"b\"");
    EXPECT_FALSE(h.HasText("Custom"));
}

// One press per row, starting from defaults. Rows that set two keys are checked through alsoKey;
// for example, Right on the window size writes 1280 and 720, and Right on the upscaler writes
// "fsr" and "quality".
TEST_F(GameSettingsPage, EverySectionWritesItsSettingsToTheFile) {
    app->installState[0] = mirvel::Ready; // the achievements rows need an installed game
    const struct {
        const char* section;
        int downs;
        ImGuiKey key;
        const char* settingKey;
        const char* value; // as JSON after a TOML parse
        const char* alsoKey;
        const char* alsoValue;
    } cases[] = {
        {"Display", 0, ImGuiKey_Enter, "fullscreen", "false", nullptr, nullptr},
        {"Display", 1, ImGuiKey_RightArrow, "window_width", "1280", "window_height", "720"},
        {"Display", 2, ImGuiKey_RightArrow, "monitor", "1", nullptr, nullptr},
        {"Display", 3, ImGuiKey_Enter, "d3d12_allow_variable_refresh_rate_and_tearing", "false",
         "vulkan_allow_present_mode_immediate", "false"},
        {"Display", 4, ImGuiKey_RightArrow, "jv_frame_rate", "120", nullptr, nullptr},
        {"Display", 5, ImGuiKey_Enter, "present_letterbox", "false", nullptr, nullptr},
        {"Graphics", 0, ImGuiKey_RightArrow, "present_effect", "\"fsr\"", "jv_render_quality", "\"quality\""},
        {"Graphics", 1, ImGuiKey_RightArrow, "resolution_scale", "2", nullptr, nullptr},
        {"Graphics", 2, ImGuiKey_RightArrow, "swap_post_effect", "\"fxaa_extreme\"", nullptr, nullptr},
        {"Graphics", 3, ImGuiKey_LeftArrow, "anisotropic_override", "2", nullptr, nullptr},
        {"Controller", 0, ImGuiKey_Enter, "jv_invert_x", "true", nullptr, nullptr},
        {"Controller", 1, ImGuiKey_Enter, "jv_invert_y", "true", nullptr, nullptr},
        {"Controller", 2, ImGuiKey_RightArrow, "jv_stick_sensitivity", "105", nullptr, nullptr},
        {"Controller", 3, ImGuiKey_RightArrow, "jv_deadzone", "1", nullptr, nullptr},
        {"Controller", 4, ImGuiKey_LeftArrow, "jv_vibration", "95", nullptr, nullptr},
        {"Controller", 16, ImGuiKey_RightArrow, "jv_remap_rs", "\"none\"", nullptr, nullptr},
        {"Keyboard and mouse", 0, ImGuiKey_Enter, "mnk_mode", "true", nullptr, nullptr},
        {"Keyboard and mouse", 1, ImGuiKey_Enter, "mnk_mouse", "true", nullptr, nullptr},
        {"Keyboard and mouse", 2, ImGuiKey_RightArrow, "jv_mouse_sensitivity", "1.1", nullptr, nullptr},
        {"Keyboard and mouse", 3, ImGuiKey_Enter, "jv_mouse_invert_y", "true", nullptr, nullptr},
        {"Audio", 0, ImGuiKey_Enter, "audio_mute", "true", nullptr, nullptr},
        {"Achievements", 0, ImGuiKey_Enter, "jv_achievement_toasts", "false", nullptr, nullptr},
        {"Achievements", 1, ImGuiKey_Enter, "jv_achievement_sound", "false", nullptr, nullptr},
        {"Achievements", 2, ImGuiKey_LeftArrow, "jv_achievement_volume", "75", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removing the file before each case makes each value checked come only from this case's
        // press.
        fs::remove(Config(0), ec);
        Open(0, c.section);
        // Open leaves the first row selected, so downs is the row's position in its section.
        for (int i = 0; i < c.downs; i++) Tap(ImGuiKey_DownArrow);
        Tap(c.key);
        EXPECT_EQ(TomlValue(Config(0), c.settingKey), c.value) << c.section << " " << c.settingKey;
        if (c.alsoKey) {
            EXPECT_EQ(TomlValue(Config(0), c.alsoKey), c.alsoValue) << c.section << " " << c.alsoKey;
        }
    }
}

// Picking an upscaler with Right sets the mode to "quality" unless a named mode such as "balanced"
// is already set. The default effect, "bilinear", sets the mode to "custom" and swaps the second
// row for "Render resolution".
TEST_F(GameSettingsPage, UpscalerChoosesTheSecondRowAndItsMode) {
    const struct {
        const char* before; // the file
        ImGuiKey key;       // on the Upscaler row
        const char* effect;
        const char* quality;
        const char* secondRow;
    } cases[] = {
        {"", ImGuiKey_RightArrow, "\"fsr\"", "\"quality\"", "Upscaler mode"},
        {"jv_render_quality = \"custom\"\n", ImGuiKey_RightArrow, "\"fsr\"", "\"quality\"", "Upscaler mode"},
        {"jv_render_quality = \"balanced\"\n", ImGuiKey_RightArrow, "\"fsr\"", "\"balanced\"", "Upscaler mode"},
        {"present_effect = \"nis\"\njv_render_quality = \"performance\"\n", ImGuiKey_Delete, "\"bilinear\"",
         "\"custom\"", "Render resolution"},
    };
    for (const auto& c : cases) {
        testkit::WriteFile(Config(2), c.before);
        Open(2, "Graphics");
        Tap(c.key);
        // One more frame, so the second row is drawn from the values just written.
        Frames(1);
        EXPECT_EQ(TomlValue(Config(2), "present_effect"), c.effect) << c.before;
        EXPECT_EQ(TomlValue(Config(2), "jv_render_quality"), c.quality) << c.before;
        EXPECT_TRUE(h.HasText(c.secondRow)) << c.before;
        // The other second row must be absent, since only one of the two is drawn at a time.
        EXPECT_FALSE(h.HasText(std::string(c.secondRow) == "Upscaler mode" ? "Render resolution" : "Upscaler mode"));
    }

    // An unknown effect counts as an upscaler; a hand-written "custom" mode has no size sentence.
    testkit::WriteFile(Config(2), "present_effect = \"crt\"\njv_render_quality = \"custom\"\n");
    Open(2, "Graphics");
    // Two rows read "Custom": the unknown effect and the hand-written mode.
    EXPECT_EQ(h.CountText("Custom"), 2);
    Tap(ImGuiKey_DownArrow);
    EXPECT_TRUE(h.HasText("two modes can give the same size."));
    EXPECT_FALSE(h.HasText("screen the game draws at"));
    testkit::WriteFile(Config(2), "present_effect = \"fsr\"\njv_render_quality = \"native\"\n");
    Open(2, "Graphics");
    // Down reaches the mode row, whose help holds the render size sentence.
    Tap(ImGuiKey_DownArrow);
    // Without a display SDL cannot tell the screen: 1080 lines.
    EXPECT_TRUE(h.HasText("On your 1080p screen the game draws at 2560"));
}

// A switch is on when its green track sits on the row of the label.
bool SwitchOn(const testkit::ImGuiHarness& h, const std::string& label) {
    // Matches by color and height only. A missing label gives row -1, which no shape matches, so
    // the result is false.
    float row = MiddleY(h, label);
    for (const testkit::DrawnShape& s : h.Shapes(IM_COL32(93, 194, 30, 255)))
        if (std::abs((s.min.y + s.max.y) * 0.5f - row) < 10.0f) return true;
    return false;
}

// Only d3d12_allow_variable_refresh_rate_and_tearing decides the Vertical sync switch: it is on
// when that key is false. The vulkan key alone changes nothing.
TEST_F(GameSettingsPage, VerticalSyncReadsOnlyTheFirstKey) {
    testkit::WriteFile(Config(0), "vulkan_allow_present_mode_immediate = false\n");
    Open(0, "Display");
    EXPECT_FALSE(SwitchOn(h, "Vertical sync"));
    // A switch that is on by default shows that the green track can be found on this page at all.
    EXPECT_TRUE(SwitchOn(h, "Keep the original shape"));
    testkit::WriteFile(Config(0), "d3d12_allow_variable_refresh_rate_and_tearing = false\n");
    Open(0, "Display");
    EXPECT_TRUE(SwitchOn(h, "Vertical sync"));
}

TEST_F(GameSettingsPage, AchievementsSectionByInstallState) {
    app->installState[1] = mirvel::NeedsDisc;
    Open(1, "Achievements");
    EXPECT_TRUE(h.HasText("Install the game to see its achievements."));
    // Without an install, the achievements list of section 5 has no entries.
    EXPECT_EQ(app->games[1]->settingsPage.lists[5].count, 0);

    app->installState[1] = mirvel::Ready;
    // One frame is enough: the section follows the install state on every frame, without a new
    // Open.
    Frames(1);
    EXPECT_TRUE(h.HasText("NOTIFICATIONS"));
    EXPECT_TRUE(h.HasText("Start the game once to see its achievements."));

    // The test notification: a pop-up, or the toast while notifications are off.
    Open(1, "Achievements");
    // Three rows down is the test notification row.
    for (int i = 0; i < 3; i++) Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_Enter);
    // A start time of 0 or more means the achievement pop-up is showing.
    EXPECT_GE(dash::GetAchievementToast().start, 0.0);
    EXPECT_EQ(dash::GetAchievementToast().name, "Test achievement");
    EXPECT_EQ(dash::GetAchievementToast().gamerscore, 10);
    // Clears the pop-up, so the next check sees only what the second press does.
    dash::ResetOverlays();
    testkit::WriteFile(Config(1), "jv_achievement_toasts = false\n");
    Open(1, "Achievements");
    for (int i = 0; i < 3; i++) Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_Enter);
    // With notifications off, no pop-up starts; a status message that is not an error is shown
    // instead.
    EXPECT_LT(dash::GetAchievementToast().start, 0.0);
    EXPECT_EQ(dash::GetStatusToast().message, "Notifications are off. Switch them on to see the test.");
    EXPECT_FALSE(dash::GetStatusToast().error);
}

// Each test notification shows the next of the game's icons, with the chime
// at the set volume, or silently when the chime is off.
TEST_F(GameSettingsPage, TestNotificationTakesTheIconsInTurnAndFollowsTheChime) {
    app->installState[2] = mirvel::Ready;
    // A volume of 35 is expected as a gain of 0.35 on the chime.
    testkit::WriteFile(Config(2), "jv_achievement_volume = 35\n");
    app->games[2]->settings->Reload();
    Open(2, "Achievements"); // reads the game's achievements afresh: none
    mirvel::Achievements& a = app->GameAchievements(2);
    ASSERT_TRUE(a.loaded);
    // Three made-up texture ids, 201 to 203, stand in for the game's icons.
    for (int i = 0; i < 3; i++) a.icons.push_back(mirvel::Texture{(ImTextureID)(201 + i), 64, 64});
    for (int i = 0; i < 3; i++) Tap(ImGuiKey_DownArrow);
    ASSERT_TRUE(h.HasText("Shows a sample notification right now, with the chime."));
    std::vector<int> icons;
    for (int i = 0; i < 4; i++) {
        // Empties the sound log, so only this press's sounds are counted.
        testkit::TakeUiSounds();
        Tap(ImGuiKey_Enter);
        icons.push_back((int)dash::GetAchievementToast().icon.id);
        std::vector<testkit::PlayedSound> played = testkit::TakeUiSounds();
        ASSERT_EQ(played.size(), 2u) << i; // the row's Accept, then the bell
        EXPECT_EQ(played[1].sound, UiSound::Achievement);
        EXPECT_NEAR(played[1].gain, 0.35f, 1e-4f);
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_GE(icons[i], 201);
        EXPECT_LE(icons[i], 203);
        if (i > 0) {
            // Whatever the first icon, each press takes the next one and wraps around; for
            // example, 203 is followed by 201.
            EXPECT_EQ(icons[i], 201 + (icons[i - 1] - 201 + 1) % 3) << i;
        }
    }

    // The chime off: the pop-up still comes, without a sound.
    testkit::WriteFile(Config(2), "jv_achievement_sound = false\n");
    app->games[2]->settings->Reload();
    dash::ResetOverlays();
    Frames(1);
    testkit::TakeUiSounds();
    Tap(ImGuiKey_Enter);
    EXPECT_GE(dash::GetAchievementToast().start, 0.0);
    EXPECT_EQ(dash::GetAchievementToast().name, "Test achievement");
    // Only the row's Accept sound plays, not the chime.
    EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{UiSound::Accept});
    // Sixty frames later the pop-up is drawn with its score and name, and still no sound has
    // played.
    Frames(60);
    EXPECT_TRUE(h.HasText("10G   Test achievement"));
    EXPECT_TRUE(testkit::TakeUiSoundIds().empty());
    a.icons.clear(); // made-up ids: nothing to free
}

TEST_F(GameSettingsPage, AchievementsListWithSummary) {
    app->installState[2] = mirvel::Ready;
    // Marks the achievements as not loaded before GameAchievements returns them, and the fields
    // are then set by hand.
    app->games[2]->achievements.loaded = false;
    mirvel::Achievements& a = app->GameAchievements(2);
    // Three worth 60, one worth 20 unlocked.
    a.fileFound = true;
    a.list = {{1, "First steps", "Walk.", "", 20, true},
              {2, "Secret", "Shown when done.", "Keep playing.", 30, false},
              {3, "Far away", "Travel.", "", 10, false}};
    // One empty texture for each achievement in the list.
    a.icons.assign(3, mirvel::Texture{});
    a.unlocked = 1;
    a.unlockedScore = 20;
    a.totalScore = 60;
    app->game = 2;
    app->view = App::GameSettings;
    // Section 5 with focus left on the list, so the list is drawn without any row selected.
    app->games[2]->settingsPage.selected = 5;
    Frames(2);
    // The summary counts unlocked entries and points against the totals set above.
    EXPECT_TRUE(h.HasText("1 of 3 unlocked   \xC2\xB7   20 of 60 G"));
    EXPECT_TRUE(h.HasText("First steps"));
    EXPECT_TRUE(h.HasText("Keep playing.")); // a locked one shows its locked text
    EXPECT_FALSE(h.HasText("Shown when done."));
}

// A job that runs until the test lets it end.
struct HeldJob {
    // The job polls this flag every millisecond and returns an empty string once it is set. Until
    // then the task stays Running.
    std::atomic<bool> release{false};
    qel::Task::Job Job() {
        return [this](qel::Task&) {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string();
        };
    }
};

TEST_F(GameSettingsPage, SavesSectionWhileAJobRunsAndWithBackups) {
    const mirvel::GameInfo& g = mirvel::Games()[1];
    // A backup file in the game's backup folder, for the section to list.
    std::string backup = mirvel::SaveBackupDir(g) + "/ostravo_2026-01-02_03-04-05.zip";
    testkit::WriteFile(backup, "zip");
    app->installState[1] = mirvel::NeedsDisc;
    Open(1, "Saves and install");
    // The row text comes from BackupLabel applied to the file name without its extension.
    std::string label = mirvel::BackupLabel("ostravo_2026-01-02_03-04-05");
    EXPECT_TRUE(h.HasText("Backup from " + label));
    EXPECT_TRUE(h.HasText("Remove game"));
    // With the disc still needed, the section offers removal but no reinstall.
    EXPECT_FALSE(h.HasText("Reinstall from disc"));

    HeldJob held;
    mirvel::GameState& gs = *app->games[1];
    ASSERT_TRUE(gs.task.Start("Backing up", held.Job()));
    Frames(1);
    // While the job runs, its progress line is drawn above the SAVES heading.
    float progress = MiddleY(h, "Backing up");
    ASSERT_GT(progress, 0.0f);
    EXPECT_LT(progress, MiddleY(h, "SAVES"));
    // Back up, the backup, then Delete saves (the folders between): nothing opens.
    Tap(ImGuiKey_Enter);
    Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_Enter);
    // The actions that would open a dialog do nothing while a job runs.
    EXPECT_EQ(dash::GetModal().mode, 0);
    for (int i = 0; i < 3; i++) Tap(ImGuiKey_DownArrow);
    EXPECT_TRUE(h.HasText("Removes your saves."));
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(dash::GetModal().mode, 0);
    held.release = true;
    while (gs.task.state.load() == qel::Task::Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Frames(2);
    EXPECT_FALSE(h.HasText("Backing up"));
    app->installState[1] = mirvel::NeedsDisc; // the finished job read the real state again
    Frames(1);
    // With no job running, Delete saves asks first.
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(h.HasText("Delete your saves?"));
    Tap(ImGuiKey_Escape);

    // "Remove game" asks, except while a game runs.
    Tap(ImGuiKey_DownArrow);
    Tap(ImGuiKey_DownArrow);
    ASSERT_TRUE(h.HasText("Deletes the game from this PC."));
    // Any nonzero pid counts as a running game, and Remove game then does not ask.
    app->gamePid = 999999;
    Tap(ImGuiKey_Enter);
    EXPECT_EQ(dash::GetModal().mode, 0);
    app->gamePid = 0;
    Tap(ImGuiKey_Enter);
    EXPECT_TRUE(h.HasText("Remove Ostravo'?"));
    Tap(ImGuiKey_Escape);

    // In this state the Remove game row is not offered at all.
    app->installState[1] = mirvel::ProgramMissing;
    Frames(1);
    EXPECT_FALSE(h.HasText("Remove game"));
    app->installState[1] = mirvel::Ready;
    Frames(1);
    // Removes the backup, so the next test's folder is as it found it.
    fs::remove(backup);
}

TEST_F(GameSettingsPage, ReinstallOpensTheInstallPage) {
    app->installState[0] = mirvel::Ready;
    Open(0, "Saves and install");
    // Back up, Open the save folder, Open the backups folder, Delete saves, Open the game folder, Reinstall.
    for (int i = 0; i < 5; i++) Tap(ImGuiKey_DownArrow);
    ASSERT_TRUE(h.HasText("Copies the game files from your disc image again."));
    Tap(ImGuiKey_Enter);
    // Reinstall switches the app to the install view for the same game.
    EXPECT_EQ(app->view, App::Install);
    EXPECT_EQ(app->game, 0);
}

// On this platform, checking for updates shows a note about the launcher and starts no job. The
// note disappears while another job is running.
TEST_F(GameSettingsPage, UpdatesCheckLeavesTheNote) {
    Open(0, "Updates");
    EXPECT_TRUE(h.HasText("Check for updates"));
    Tap(ImGuiKey_Enter);
    Frames(1);
    EXPECT_TRUE(h.HasText("On Linux the games update together with the launcher."));
    EXPECT_EQ(app->games[0]->jobs.task.state.load(), qel::Task::Idle);
    // The game's repository from the game table is shown in the section.
    EXPECT_TRUE(h.HasText(mirvel::Games()[0].repo));

    HeldJob held;
    ASSERT_TRUE(app->games[0]->jobs.task.Start("Installing from disc", held.Job()));
    Frames(1);
    EXPECT_TRUE(h.HasText("Installing from disc"));
    EXPECT_FALSE(h.HasText("Check for updates"));
    EXPECT_FALSE(h.HasText("On Linux the games update"));
    held.release = true;
    // Waits until the job ends before held, which the job refers to, goes out of scope.
    while (app->games[0]->jobs.task.state.load() == qel::Task::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(GameSettingsPage, AboutShowsTheDiscAndResetsEverySetting) {
    testkit::WriteFile(Config(1), "jv_frame_rate = 30\n# mine\n");
    Open(1, "About");
    EXPECT_TRUE(h.HasText("5A5A0102"));
    // The sha1 from the game table is shown for the disc.
    EXPECT_TRUE(h.HasText(mirvel::Games()[1].sha1));
    // Accept on the reset row asks first; Left, then Accept confirms.
    Tap(ImGuiKey_Enter); // the only selectable row
    ASSERT_TRUE(h.HasText("Reset all settings?"));
    Tap(ImGuiKey_LeftArrow);
    Tap(ImGuiKey_Enter);
    // The reset removes the key from the file rather than writing a default.
    EXPECT_EQ(TomlValue(Config(1), "jv_frame_rate"), "missing");
    Open(1, "Display");
    // The frame rate row then shows 60 in place of the file's 30.
    EXPECT_TRUE(h.HasText("60"));
}

// Left and Right reach both ends of every slider: a volume goes down to 0 %,
// and a press at an end changes nothing.
TEST_F(GameSettingsPage, SlidersReachBothEnds) {
    app->installState[0] = mirvel::Ready; // the chime's volume needs an installed game
    // Each case starts one step from an end. For example, volume 5 with Left gives 0 and shows
    // "0%", and a camera sensitivity of 30 gives 25, its lowest value.
    const struct {
        const char* section;
        int downs;
        const char* label;
        const char* key;
        const char* before; // the value in the file
        ImGuiKey press;
        const char* after; // the value saved
        const char* shown;
    } cases[] = {
        {"Achievements", 2, "Volume", "jv_achievement_volume", "5", ImGuiKey_LeftArrow, "0", "0%"},
        {"Achievements", 2, "Volume", "jv_achievement_volume", "95", ImGuiKey_RightArrow, "100", "100%"},
        {"Controller", 2, "Camera sensitivity", "jv_stick_sensitivity", "30", ImGuiKey_LeftArrow, "25", "25%"},
        {"Controller", 3, "Stick deadzone", "jv_deadzone", "1", ImGuiKey_LeftArrow, "0", "0%"},
        {"Controller", 4, "Vibration", "jv_vibration", "5", ImGuiKey_LeftArrow, "0", "0%"},
        {"Keyboard and mouse", 2, "Mouse sensitivity", "jv_mouse_sensitivity", "0.2", ImGuiKey_LeftArrow, "0.1", "0.1"},
        {"Keyboard and mouse", 2, "Mouse sensitivity", "jv_mouse_sensitivity", "4.9", ImGuiKey_RightArrow, "5.0",
         "5.0"},
    };
    for (const auto& c : cases) {
        testkit::WriteFile(Config(0), std::string(c.key) + " = " + c.before + "\n");
        // Reload so the settings read the value just written before the section opens.
        app->games[0]->settings->Reload();
        Open(0, c.section);
        for (int i = 0; i < c.downs; i++) Tap(ImGuiKey_DownArrow);
        Tap(c.press);
        EXPECT_EQ(TomlValue(Config(0), c.key), c.after) << c.section << " " << c.key << " from " << c.before;
        float row = MiddleY(h, c.label);
        bool shown = false;
        for (const testkit::DrawnText& t : h.Texts())
            if (t.text == c.shown && std::abs((t.min.y + t.max.y) * 0.5f - row) < 10.0f) shown = true;
        EXPECT_TRUE(shown) << c.key << " from " << c.before << " does not show " << c.shown;
        // Once more at the end: the value stays.
        Tap(c.press);
        // A second press at the end of the range must leave the saved value unchanged.
        EXPECT_EQ(TomlValue(Config(0), c.key), c.after) << c.key << " pressed past its end";
    }
}

} // namespace
