// A test host for the standalone launcher window: an SDL2 + OpenGL 3.3 window
// whose pages hold every row and card of the kit. Built with the tests only.
//
//   qel_launcher_host [--size WxH] [--theme navy-green|blue-amber|grey-red]
//                     [--settings FILE] [--page N] [--folder PATH]
//                     [--screenshot FILE --frames N]   picture after N frames, then exit
//                     [--signal-shot FILE]             picture on each SIGUSR1
//                     [--pad a,b,x,y,l1,r1,start,...]  presses of a virtual controller
//                     [--click X,Y@F]                  a click injected at frame F
//                     [--prompt]                       shows the prompt at start
//                     [--api-root URL] [--install-dir DIR] [--program-name NAME] [--version V]
//                                                      the Updates page's updater
//
// It prints "item NAME x0 y0 x1 y1" when a traced control moves, "capture ID"
// when a key capture is armed ("capture -" when it ends), "action NAME"
// when a prompt button's action runs, and at exit the result, the frame, the
// page, whether changes were unsaved and how often the prompt hook ran.
#include "launcher/app/screenshot.h"
#include "support/system_fonts.h"
#include "support/task.h"
#include "support/text_file_settings.h"
#include "support/ui/launcher_window.h"
#include "support/update/update_start.h"
#include "support/update/updates_rows.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kTitle = "QEL Launcher Host";

// OpenGL enum values for the functions that main looks up through SDL_GL_GetProcAddress, which is
// how the host calls GL without including a GL header.
const unsigned kGlColorBufferBit = 0x00004000;
const unsigned kGlBack = 0x0405;
const unsigned kGlRgba = 0x1908;
const unsigned kGlUnsignedByte = 0x1401;

// Set only by OnSignal and cleared by the frame loop after it writes a picture; sig_atomic_t is
// the type a signal handler may write.
volatile std::sig_atomic_t shotRequested = 0;
void OnSignal(int) { shotRequested = 1; }

// Every field has a default used when its flag is absent; main fills an empty settings path or
// folder from HOME before using them.
struct Options {
    int width = 1440;
    int height = 860;
    std::string theme = "navy-green";
    std::string settings;
    int page = 0;
    std::string folder;
    std::string screenshot;
    int frames = 0;
    std::string signalShot;
    std::vector<std::string> pad;
    // A left click: the press and the pointer position are queued at `frame`, and the release
    // follows one frame later.
    struct Injected {
        int frame = 0;
        float x = 0, y = 0;
    };
    std::vector<Injected> injected;
    bool prompt = false;
    // No GitHub unless asked: the default root refuses every connection.
    std::string apiRoot = "http://127.0.0.1:9";
    std::string installDir;
    std::string programName = "qel_launcher_host";
    std::string version = "1.0.0";
};

// Splits "A@F" into A and F.
bool SplitAt(const std::string& text, std::string* what, int* frame) {
    // rfind splits at the last '@', so "300,40@12" gives "300,40" and 12; atoi turns a frame that
    // is not a number into 0.
    size_t at = text.rfind('@');
    if (at == std::string::npos) return false;
    *what = text.substr(0, at);
    *frame = std::atoi(text.c_str() + at + 1);
    return true;
}

// Each option except --prompt takes the next argument as its value and skips it. A value missing
// at the end reads as "", so a trailing "--page" sets page 0. Returns false on an unknown option
// or on a --size or --click value that does not parse.
bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // The value of the option, or an empty string when it is the last argument.
        std::string v = i + 1 < argc ? argv[i + 1] : "";
        // Whether the loop must step over a value; cleared for --prompt, the only flag without
        // one.
        bool takes = true;
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &o->width, &o->height) != 2) return false;
        } else if (a == "--theme") {
            o->theme = v;
        } else if (a == "--settings") {
            o->settings = v;
        } else if (a == "--page") {
            o->page = std::atoi(v.c_str());
        } else if (a == "--folder") {
            o->folder = v;
        } else if (a == "--screenshot") {
            o->screenshot = v;
        } else if (a == "--frames") {
            o->frames = std::atoi(v.c_str());
        } else if (a == "--signal-shot") {
            o->signalShot = v;
        } else if (a == "--pad") {
            // Splits the list at commas and drops empty pieces: "a,,b," gives "a" and "b". Testing
            // start <= size lets the last piece, which has no comma after it, still be taken.
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos) comma = v.size();
                if (comma > start) o->pad.push_back(v.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (a == "--click") {
            Options::Injected in;
            std::string where;
            // A --click needs both the "@F" frame and a "X,Y" pair, or every option fails.
            if (!SplitAt(v, &where, &in.frame) || std::sscanf(where.c_str(), "%f,%f", &in.x, &in.y) != 2) return false;
            o->injected.push_back(in);
        } else if (a == "--api-root") {
            o->apiRoot = v;
        } else if (a == "--install-dir") {
            o->installDir = v;
        } else if (a == "--program-name") {
            o->programName = v;
        } else if (a == "--version") {
            o->version = v;
        } else if (a == "--prompt") {
            o->prompt = true;
            takes = false;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
        // Steps over the value just used, so it is never read as an option.
        if (takes) i++;
    }
    return true;
}

// Maps a --pad name to its SDL controller button. It returns -1 for an unknown name, which main
// never presses but still gives its full 12-frame slot.
int PadButton(const std::string& name) {
    const struct {
        const char* name;
        int button;
    } buttons[] = {{"a", SDL_CONTROLLER_BUTTON_A},
                   {"b", SDL_CONTROLLER_BUTTON_B},
                   {"x", SDL_CONTROLLER_BUTTON_X},
                   {"y", SDL_CONTROLLER_BUTTON_Y},
                   {"l1", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
                   {"r1", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
                   {"start", SDL_CONTROLLER_BUTTON_START},
                   {"back", SDL_CONTROLLER_BUTTON_BACK},
                   {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
                   {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
                   {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
                   {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT}};
    for (const auto& b : buttons)
        if (name == b.name) return b.button;
    return -1;
}

// Prints a control's rectangle whenever it changes, for tests that click it.
void Trace(const char* name) {
    // Remembers the last line per control name for the whole run, so each control prints only when
    // its rectangle, rounded to whole pixels, moves.
    static std::map<std::string, std::string> last;
    // Reads the last item ImGui drew, so each call must come straight after the row it names.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    char line[160];
    std::snprintf(line, sizeof(line), "item %s %.0f %.0f %.0f %.0f", name, a.x, a.y, b.x, b.y);
    // The first lookup of a name creates an empty entry, which never equals a line, so a control
    // always prints once.
    std::string& seen = last[name];
    if (seen == line) return;
    seen = line;
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The updates row's buttons from the last item the rows drew: the message
// below them when there is one, else the last button. Buttons are one frame
// high and stacked with the item spacing.
void TraceUpdateControls(const qel::UpdatesState& state) {
    // No button positions are printed while the update task or the files task is Running.
    if (state.updateTask.state.load() == qel::Task::Running || state.filesTask.state.load() == qel::Task::Running)
        return;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float h = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemSpacing.y;
    // With a message, the buttons end one spacing gap above the message's top; without one, the
    // last item is the lowest button. For example, a message at y 500, gap 4 and height 30 put the
    // lowest button at 466..496.
    float bottom = state.message.empty() ? b.y : a.y - gap;
    // The second button is traced only when no restart is pending, an install is possible and the
    // offered release has a web page address.
    bool whatsNew = !state.restartReady && state.CanInstall() && qel::IsWebAddress(state.offer.release->pageUrl);
    char line[160];
    // The width is not measured: each button is reported as 80 pixels from the item's left edge.
    float x0 = a.x, x1 = a.x + 80;
    if (whatsNew) {
        // The what's-new button is the lower one: in the example it takes 466..496, then bottom
        // drops by h + gap to 462 and the main button takes 432..462.
        std::snprintf(line, sizeof(line), "item update-whatsnew %.0f %.0f %.0f %.0f", x0, bottom - h, x1, bottom);
        // Each button keeps its own last line, so one moving does not reprint the other.
        static std::string last;
        if (last != line) std::printf("%s\n", line);
        last = line;
        bottom -= h + gap;
    }
    std::snprintf(line, sizeof(line), "item update-main %.0f %.0f %.0f %.0f", x0, bottom - h, x1, bottom);
    static std::string lastMain;
    if (lastMain != line) std::printf("%s\n", line);
    lastMain = line;
    std::fflush(stdout);
}

// Prints the update state when it changes.
void ReportUpdates(const qel::UpdatesState& state, std::string* last) {
    // Builds one line from the flags, the offered version and the message. Checking with no offer
    // and an empty message gives "updates checking | ".
    std::string now = std::string("updates") + (state.checking ? " checking" : "") +
                      (state.installing ? " installing" : "") + (state.restartReady ? " restart-ready" : "") +
                      (state.offer.release ? " offer " + state.offer.release->version : "") + " | " + state.message;
    if (now == *last) return;
    *last = now;
    std::printf("%s\n", now.c_str());
    std::fflush(stdout);
}

// The name shown for a stored virtual-key code.
std::string KeyName(int code) {
    // A code of zero or less has no name. Otherwise the first named key whose virtual-key code
    // matches wins, and a code no key maps to also gives "".
    if (code <= 0) return "";
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; k++)
        if (qel::ImGuiKeyToVirtualKey((ImGuiKey)k) == code) return ImGui::GetKeyName((ImGuiKey)k);
    return "";
}

} // namespace

// Sets up the window, ImGui, an optional virtual controller and the settings store, builds the
// launcher with five pages, then draws frames until the launcher returns a result, the window
// closes or the screenshot frame is reached, and prints a summary.
int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr, "bad options\n");
        // 64 marks bad options apart from the setup failures below, which return 1.
        return 64;
    }
    // Needs both a file and a positive frame count; --screenshot without --frames leaves the
    // window visible and running.
    const bool screenshotMode = !opt.screenshot.empty() && opt.frames > 0;
    const char* home = std::getenv("HOME");
    // Without HOME both defaults fall back to the current folder.
    if (opt.settings.empty()) opt.settings = std::string(home ? home : ".") + "/qel-host-settings.txt";
    if (opt.folder.empty()) opt.folder = std::string(home ? home : ".") + "/Game Files";
    // The handler is installed only with --signal-shot; otherwise SIGUSR1 keeps its default
    // action, which ends the process.
    if (!opt.signalShot.empty()) std::signal(SIGUSR1, OnSignal);

    // With this hint at 0, SDL maps face buttons by their position rather than by their printed
    // labels.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    // Needed because SDL's own main entry is not used here.
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A hidden window still renders into its back buffer, which the screenshot reads.
    Uint32 flags = SDL_WINDOW_OPENGL | (screenshotMode ? SDL_WINDOW_HIDDEN : 0);
    SDL_Window* window =
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opt.width, opt.height, flags);
    // A context is only tried when the window exists, so one check covers both failures.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!window || !context) {
        std::fprintf(stderr, "no OpenGL 3.3 window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(window, context);
    if (!screenshotMode) {
        // No window manager under a bare X server: take the focus ourselves.
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
    }
    // Only readBuffer and readPixels are checked for null before use; the other three are called
    // directly every frame.
    auto viewport = (void (*)(int, int, int, int))SDL_GL_GetProcAddress("glViewport");
    auto clearColor = (void (*)(float, float, float, float))SDL_GL_GetProcAddress("glClearColor");
    auto clear = (void (*)(unsigned))SDL_GL_GetProcAddress("glClear");
    auto readBuffer = (void (*)(unsigned))SDL_GL_GetProcAddress("glReadBuffer");
    auto readPixels = (void (*)(int, int, int, int, unsigned, unsigned, void*))SDL_GL_GetProcAddress("glReadPixels");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file, so no layout saved by one run changes the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    int device = -1;
    SDL_Joystick* joystick = nullptr;
    if (!opt.pad.empty()) {
        // A virtual game controller with every axis and button and no hats; opening it lets the
        // ImGui SDL2 backend find it as a gamepad, which the frame loop waits for.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        joystick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
        if (!joystick) std::fprintf(stderr, "no virtual controller: %s\n", SDL_GetError());
    }

    qel::TextFileSettings store(opt.settings);
    // Booleans are written to the settings file as on and off.
    store.trueWord = "on";
    store.falseWord = "off";

    // A job that runs until the host ends, for the task progress row.
    qel::Task download;
    // Never finishes by itself: done cycles through 0..999, one step every 20 ms, so the bar wraps
    // about every 20 seconds until cancel is set at exit.
    download.Start("Downloading assets", [](qel::Task& t) {
        t.total = 1000;
        while (!t.cancel.load()) {
            t.done = (t.done.load() + 1) % 1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    });

    // Counts every call of the prompt hook, including the one --prompt makes before the first
    // frame.
    int promptCalls = 0;
    std::vector<qel::AchievementInfo> achievements = {
        {0, "First Steps", "Finish the first level.", "", 10, true},
        {0, "Sharp Eye", "Hit twenty targets in a row.", "", 25, true},
        {0, "Hidden Path", "Find the secret door.", "Keep exploring the old mill.", 50, false},
        {0, "Night Owl", "Play after midnight.", "", 5, false},
        {0, "Collector", "Find every coin in the first world.", "", 30, false},
        {0, "Speed Run", "Finish the game in under two hours.", "", 100, false},
    };

    qel::LauncherConfig config;
    config.title = "Test Game";
    config.subtitle = "A host for the launcher window";
    // Any theme name other than the two checked here falls back to navy-green.
    config.theme = opt.theme == "blue-amber" ? qel::ThemePresetBlueAmber()
                   : opt.theme == "grey-red" ? qel::ThemePresetGreyRed()
                                             : qel::ThemePresetNavyGreen();
    config.fonts = qel::LoadSystemFonts(18.0f);
    config.store = &store;
    config.initialPage = opt.page;
    config.footerText = "Test Game 1.0.0";
    config.idleStatus = "Ready.";
    config.quitLabel = "Quit";
    config.saveOnPlay = true;
    config.watchedKeys = {"fullscreen", "volume", "player_name", "key_jump"};
    // Prints a marker for tests and returns true.
    config.afterSave = [] {
        std::printf("after-save\n");
        std::fflush(stdout);
        return true;
    };
    // Reads the "ready" toggle on every check; while it is off, PLAY is refused with the message
    // shown here.
    config.canPlay = [&store] {
        if (store.GetBool("ready", true)) return qel::PlayCheck{true, "", -1};
        return qel::PlayCheck{false, "Turn on \"Ready to play\" first.", 0};
    };
    // Makes one closure per prompt button, each printing its own "action NAME" line.
    auto action = [](const char* name) {
        return [name] {
            std::printf("action %s\n", name);
            std::fflush(stdout);
        };
    };
    // Prints and counts every call; when "ask_before_play" is off it returns no prompt.
    config.promptBeforePlay = [&]() -> std::optional<qel::Prompt> {
        promptCalls++;
        std::printf("prompt-hook\n");
        std::fflush(stdout);
        if (!store.GetBool("ask_before_play", true)) return std::nullopt;
        return qel::Prompt{"Two mods are installed",
                           {"Mods can change how the game plays. You can start with them or without them."},
                           "Your choice applies to this start only.",
                           {{"Play without mods", false, true, action("without-mods")},
                            {"Play with mods", true, true, action("with-mods")},
                            {"Open the mods folder", false, false, action("mods-folder")}}};
    };

    config.pages.push_back(qel::LauncherPage{
        "General", "Display and sound", [&](qel::Ui& ui) {
            // The first two rows write the keys that canPlay and promptBeforePlay read.
            ui.ToggleRow("Ready to play", "PLAY is refused while this is off.", "ready", true, "Off", "On");
            ui.ToggleRow("Ask before playing", "Shows a question when you press PLAY.", "ask_before_play", true, "Off",
                         "On");
            ui.ToggleRow("Fullscreen", "Fill the whole screen.", "fullscreen", true, "Windowed", "Fullscreen");
            ui.ChoiceRow("Quality", "Higher looks better and runs slower.", "quality", "medium",
                         {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}, 4);
            ui.ChoiceRow("Resolution", nullptr, "resolution", "1920x1080",
                         {{"1280x720", "1280 x 720"},
                          {"1600x900", "1600 x 900"},
                          {"1920x1080", "1920 x 1080"},
                          {"2560x1440", "2560 x 1440"},
                          {"3840x2160", "3840 x 2160"}},
                         4);
            ui.SliderIntRow("Volume", "Music and effects.", "volume", 80, 0, 100, "%d%%", 5);
            ui.SliderFloatRow("Gamma", nullptr, "gamma", "%.2f", 1.0f, 0.5f, 2.0f);
            ui.TextRow("Player name", "Shown to other players.", "player_name", "Your name");
            // Placed right after TextRow so it reports the text row's rectangle.
            Trace("player_name");
            ui.ShowLauncherRow("show_launcher");
        }});
    config.pages.push_back(qel::LauncherPage{"Controls", "Keyboard", [&](qel::Ui& ui) {
                                                 const struct {
                                                     const char* label;
                                                     const char* key;
                                                     const char* trace;
                                                     int fallback;
                                                 } rows[] = {{"Jump", "key_jump", "jump", 32},
                                                             {"Fire", "key_fire", "fire", 70},
                                                             {"Pause", "key_pause", "pause", 27}};
                                                 for (const auto& r : rows) {
                                                     // The stored virtual-key code is turned back into a
                                                     // key name every frame; a key not yet stored shows
                                                     // its fallback.
                                                     std::string name = KeyName(store.GetInt(r.key, r.fallback));
                                                     std::optional<ImGuiKey> k =
                                                         ui.KeyRow(r.label, nullptr, name.c_str());
                                                     Trace(r.trace);
                                                     // KeyRow returns a key only when a capture
                                                     // completes; the key is stored as a virtual-key
                                                     // code.
                                                     if (k) store.SetInt(r.key, qel::ImGuiKeyToVirtualKey(*k));
                                                 }
                                                 ui.SmallHint("Press Escape to cancel a key capture.");
                                             }});
    config.pages.push_back(qel::LauncherPage{
        "Progress", "Install and achievements",
        [&](qel::Ui& ui) {
            ui.StepCard(qel::StepDone, "Game files found", "Everything the game needs is in place.", -1);
            ui.StepCard(qel::StepAttention, "Shaders not built", "They are built the first time you play.", -1);
            ui.StepCard(qel::StepWorking, "Building the cache", nullptr, 0.4f);
            ui.Row("Assets", "Extra content for the game.");
            ui.TaskProgress(download);
            // These totals match the list: two entries are marked true, worth 10 + 25 = 35 points
            // out of 220 for all six.
            ui.AchievementsSummary(2, 6, 35, 220);
            ui.AchievementGrid(achievements, 2);
        },
        [&] { return download.state.load() == qel::Task::Running; }});
    config.pages.push_back(qel::LauncherPage{"Advanced", "Files and resets", [&](qel::Ui& ui) {
                                                 if (ui.Section("Danger zone", true)) {
                                                     ui.ResetSettingsRow();
                                                     // Traced only while the section is open, since the
                                                     // reset row exists only then.
                                                     Trace("reset");
                                                 }
                                                 ui.Heading("Folders");
                                                 ui.OpenFolderRow("Game folder", "Where the game keeps its files.",
                                                                  "Open folder", opt.folder);
                                                 Trace("folder");
                                                 ui.ButtonRow("Logs", "Opens the latest log.", "Show the log", false);
                                                 ui.Space(8);
                                                 ui.Note("Resetting does not touch your saves.");
                                             }});
    qel::UpdaterConfig updater;
    updater.repo = "Korvanta/test-game";
    updater.currentVersion = opt.version;
    updater.assetGlob = "*linux-x86_64.zip";
    updater.installDir = opt.installDir;
    updater.programName = opt.programName;
    updater.apiBase = opt.apiRoot;
    updater.keep = {"qel-host-settings.txt"};
    // Updater log lines go to stderr, leaving stdout for the lines tests read.
    updater.logFn = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    qel::UpdatesState updates;
    qel::UpdatesRowOptions updateOptions;
    updateOptions.startupCheckKey = "update_check";
    std::string lastReport;
    // UpdatesRows must draw first: TraceUpdateControls measures from the last item it drew.
    config.pages.push_back(qel::LauncherPage{"Updates", "Version " + opt.version, [&](qel::Ui& ui) {
                                                 qel::UpdatesRows(ui, updates, updater, updateOptions);
                                                 TraceUpdateControls(updates);
                                                 ReportUpdates(updates, &lastReport);
                                             }});
    // config is moved into the launcher; after this line it is reached only through
    // launcher.config.
    qel::Launcher launcher(std::move(config));
    if (opt.prompt) {
        // Runs the hook directly, so its prompt is shown from the first frame and promptCalls
        // starts at 1.
        std::optional<qel::Prompt> asked = launcher.config.promptBeforePlay();
        if (asked) launcher.ShowPrompt(std::move(*asked));
    }

    int frame = 0;
    int result = 0;
    std::string lastCapture;
    int padIndex = 0, padFrame = 0;
    bool padReady = false;
    while (result == 0) {
        SDL_Event e;
        bool closed = false;
        // Every event goes to ImGui; a close request stops the loop before drawing, leaving result
        // at 0.
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT) closed = true;
        }
        if (closed) break;

        // Controller presses: once the backend has the pad and the window the
        // focus, each button is held for 6 frames and released for 6.
        if (joystick && padIndex < (int)opt.pad.size()) {
            // padFrame follows the current frame until the pad and the focus are both there, so
            // presses count from the frame readiness came.
            if (!padReady) {
                padReady = (io.BackendFlags & ImGuiBackendFlags_HasGamepad) && SDL_GetKeyboardFocus() == window;
                padFrame = frame;
            } else if (frame - padFrame >= 10) {
                // Button k is pressed at padFrame + 10 + 12k and released six frames later: with
                // padFrame 5, the first press is at frame 15 and the release at 21, the index
                // moves on at 26 and the next press comes at 27.
                int step = (frame - padFrame - 10) % 12;
                int b = PadButton(opt.pad[(size_t)padIndex]);
                if (step == 0 && b >= 0) SDL_JoystickSetVirtualButton(joystick, b, 1);
                if (step == 6 && b >= 0) SDL_JoystickSetVirtualButton(joystick, b, 0);
                if (step == 11) padIndex++;
            }
        }
        for (const Options::Injected& in : opt.injected) {
            if (in.frame == frame) {
                // Queued before NewFrame, so ImGui sees the press in the frame it was asked for.
                io.AddMousePosEvent(in.x, in.y);
                io.AddMouseButtonEvent(0, true);
            } else if (in.frame + 1 == frame) {
                io.AddMouseButtonEvent(0, false);
            }
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // A fixed step makes time-driven animation advance by frame count rather than wall time.
        if (screenshotMode) io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        result = launcher.Frame();
        // Counted after Frame, so frame is the number of finished frames and a picture at --frames
        // 5 shows the fifth.
        frame++;
        // Prints "capture -" when a key capture ends, since the id is then empty.
        if (launcher.ui.captureId != lastCapture) {
            lastCapture = launcher.ui.captureId;
            std::printf("capture %s\n", lastCapture.empty() ? "-" : lastCapture.c_str());
            std::fflush(stdout);
        }
        ImGui::Render();
        int w = 0, h = 0;
        // The drawable size can differ from the window size on high-DPI displays, and pictures use
        // it.
        SDL_GL_GetDrawableSize(window, &w, &h);
        viewport(0, 0, w, h);
        clearColor(0, 0, 0, 1);
        clear(kGlColorBufferBit);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Read before SwapWindow, since the back buffer's contents are not defined after a swap.
        bool shoot = (screenshotMode && frame >= opt.frames) || shotRequested;
        if (shoot) {
            // Four bytes per pixel, zero-filled so a missing glReadPixels gives a black picture;
            // 1440 x 860 needs 4,953,600 bytes.
            std::vector<uint8_t> pixels((size_t)w * (size_t)h * 4, 0);
            if (readBuffer) readBuffer(kGlBack);
            if (readPixels) readPixels(0, 0, w, h, kGlRgba, kGlUnsignedByte, pixels.data());
            std::string path = screenshotMode ? opt.screenshot : opt.signalShot;
            // Written under a .part name and renamed, so the path only ever holds a whole picture;
            // if writing fails there is no rename, but "shot" is still printed.
            std::string temp = path + ".part";
            if (mirvel::WriteBmp(temp, w, h, pixels.data())) std::rename(temp.c_str(), path.c_str());
            std::printf("shot %d\n", frame);
            std::fflush(stdout);
            // Cleared after every picture, so each SIGUSR1 yields one shot.
            shotRequested = 0;
        }
        SDL_GL_SwapWindow(window);
        // Leaves after the swap of the frame that was pictured.
        if (screenshotMode && frame >= opt.frames) break;
        // Only the visible run sleeps between frames; screenshot runs go as fast as they can.
        if (!screenshotMode) SDL_Delay(5);
    }

    std::printf("result %d\nframe %d\npage %d\nunsaved %d\nprompt-hook-calls %d\n", result, frame, launcher.currentPage,
                launcher.HasUnsavedChanges() ? 1 : 0, promptCalls);
    std::fflush(stdout);

    // Setting cancel lets the download loop end.
    download.cancel = true;
    // The virtual device is closed before it is detached.
    if (joystick) SDL_JoystickClose(joystick);
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    // Exits 0 whatever the launcher returned; the result is reported only in the printed summary.
    return 0;
}
