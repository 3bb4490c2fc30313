/*
 * Opens an SDL window with an OpenGL 3.3 core context on the test Xvfb display, binds a fresh Dear
 * ImGui context to it and loads test fonts. The constructor records the first failing step in
 * error and sets ok only when every step succeeds. GL entry points are fetched through SDL at run
 * time into a file-local table. Frame drives one whole frame and can read the back buffer into a
 * BMP before the swap. The destructor tears down only what was created.
 */
#include "tests/harness/dash_window.h"

#include "launcher/app/screenshot.h"
#include "launcher/dash/frame.h"
#include "tests/harness/ui_harness.h"
#include "tests/harness/launcher_run.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <cstdlib>
#include <vector>

namespace testkit {

namespace {

// Used both to start and to stop, so the destructor stops exactly the subsystems the constructor
// asked for. Audio is not among them.
const Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

// One table for the whole process. Each constructor fetches its entries again for its own context.
struct Gl {
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*readBuffer)(unsigned) = nullptr;
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
};
Gl gl;

// Casts SDL's untyped pointer to the member's function type. A name SDL cannot find leaves the
// member null.
template <typename F> void Fetch(F& f, const char* name) { f = (F)SDL_GL_GetProcAddress(name); }

} // namespace

DashWindow::DashWindow(int width, int height) {
    // DISPLAY must name the Xvfb server before SDL's video subsystem starts, because SDL reads it
    // at initialisation.
    std::string display = XvfbDisplay();
    if (display.empty()) {
        error = "Xvfb could not start";
        return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    OpenUiSoundsForTests();
    // Set before the game controller subsystem starts, so it applies to every controller opened
    // afterwards.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        error = std::string("SDL: ") + SDL_GetError();
        return;
    }
    // These attributes take effect only if set before the window and its context are created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window =
        SDL_CreateWindow("dash test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_OPENGL);
    if (!window) {
        error = std::string("window: ") + SDL_GetError();
        return;
    }
    glContext = SDL_GL_CreateContext(window);
    if (!glContext) {
        error = std::string("GL context: ") + SDL_GetError();
        return;
    }
    // The context must be current before GL functions are fetched and before the OpenGL3 backend
    // is initialised.
    SDL_GL_MakeCurrent(window, glContext);
    Fetch(gl.viewport, "glViewport");
    Fetch(gl.clearColor, "glClearColor");
    Fetch(gl.clear, "glClear");
    Fetch(gl.readBuffer, "glReadBuffer");
    Fetch(gl.readPixels, "glReadPixels");

    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log files are written, so a test run leaves nothing behind in the working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, glContext);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    fonts = LoadTestFonts();
    // Called once the ImGui context exists, and again in the destructor before that context is
    // destroyed.
    mirvel::dash::ResetToolkit();
    SDL_ShowCursor(SDL_ENABLE);
    // Without a window manager nothing gives the window the focus by itself.
    SDL_RaiseWindow(window);
    // Raising alone does not give the keyboard focus, which Focused checks for.
    SDL_SetWindowInputFocus(window);
    ok = true;
}

// A constructor that stopped early leaves later members null, so each is checked. The subsystems
// are stopped even when starting them failed.
DashWindow::~DashWindow() {
    if (context) {
        mirvel::dash::ResetToolkit();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context);
    }
    if (glContext) SDL_GL_DeleteContext(glContext);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(kSubsystems);
}

bool DashWindow::Focused() const { return window && SDL_GetKeyboardFocus() == window; }

// Pending events are handed to the backend before NewFrame, so input queued since the last frame
// counts in this one.
void DashWindow::Frame(const std::function<void()>& page, const std::string& bmpPath) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    mirvel::dash::BeginFrame(fonts);
    if (page) page();
    mirvel::dash::EndFrame();
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    gl.viewport(0, 0, w, h);
    gl.clearColor(0, 0, 0, 1);
    // Clearing to opaque black first means the saved pixels hold only what this frame drew.
    gl.clear(0x4000); // GL_COLOR_BUFFER_BIT
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!bmpPath.empty() && w > 0 && h > 0) {
        // Four bytes per pixel. An 800 by 480 drawable needs 1,536,000 bytes.
        std::vector<uint8_t> pixels((size_t)w * (size_t)h * 4, 0);
        // The back buffer is read before SDL_GL_SwapWindow, because its contents are undefined
        // after a swap.
        if (gl.readBuffer) gl.readBuffer(0x0405);                 // GL_BACK
        gl.readPixels(0, 0, w, h, 0x1908, 0x1401, pixels.data()); // GL_RGBA, GL_UNSIGNED_BYTE
        mirvel::WriteBmp(bmpPath, w, h, pixels.data());
    }
    SDL_GL_SwapWindow(window);
}

} // namespace testkit
