// Program entry: window, OpenGL context, Dear ImGui and the frame loop.
#include "launcher/app/app.h"
#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "launcher/app/screenshot.h"
#include "launcher/app/texture.h"
#include "launcher/app/ui_sounds.h"
#include "launcher/app/window_mode.h"
#include "launcher/dash/frame.h"
#include "support/text_file_settings.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

const char* kTitle = "The Mirvel Collection";

// GL values used here, spelled out so no GL header is needed.
const unsigned kGlColorBufferBit = 0x00004000;
const unsigned kGlBack = 0x0405;
const unsigned kGlRgba = 0x1908;
const unsigned kGlUnsignedByte = 0x1401;

// GL entry points looked up at run time through SDL. viewport, clearColor and clear are required
// before the loop starts; readBuffer and readPixels are only used in screenshot mode and are
// checked for null there.
struct MainGl {
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
    void (*readBuffer)(unsigned) = nullptr;
};

// Called after the context is created; a name SDL cannot resolve leaves the pointer null.
template <class T> void Fetch(T& fn, const char* name) { fn = (T)SDL_GL_GetProcAddress(name); }

void Fail(const char* text) { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, text, nullptr); }

} // namespace

int main(int argc, char** argv) {
    // Under a file-size limit (ulimit -f, a sandbox) a write past it would kill
    // the launcher mid-install, leaving a half-copied game; ignored, the write
    // fails with EFBIG and the install reports it and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    mirvel::CommandLine cl = mirvel::ParseCommandLine(argc, argv);
    if (const char* env = std::getenv("MIRVEL_RELEASE_SERVER")) mirvel::releaseServer = env;
    // Applied after the environment variable so the command line takes precedence, even with an
    // empty value.
    if (cl.releaseServerGiven) mirvel::releaseServer = cl.releaseServer;
    const bool screenshotMode = !cl.screenshotPath.empty();

    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        Fail(SDL_GetError());
        return 1;
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Display 0's usable area sizes the normal window, starting from 1600 x 900; screenshot mode
    // uses a fixed 1440 x 860 so every image has the same size.
    SDL_Rect usable = {0, 0, 1600, 900};
    SDL_GetDisplayUsableBounds(0, &usable);
    mirvel::WindowSize size = mirvel::NormalWindowSize(usable.w, usable.h);
    if (screenshotMode) size = {1440, 860};

    bool fullscreen = true;
    {
        // Read in its own scope so the settings object is gone right after this one lookup; a
        // missing file or key means fullscreen.
        qel::TextFileSettings launcherSettings(mirvel::DataDir() + "/mirvel.txt");
        fullscreen = launcherSettings.GetBool("fullscreen", true);
    }

    Uint32 flags = SDL_WINDOW_OPENGL;
    // Screenshot mode draws into a hidden window of fixed size.
    flags |= screenshotMode ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Window* window =
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;

    MainGl gl;
    Fetch(gl.viewport, "glViewport");
    Fetch(gl.clearColor, "glClearColor");
    Fetch(gl.clear, "glClear");
    Fetch(gl.readPixels, "glReadPixels");
    Fetch(gl.readBuffer, "glReadBuffer");
    // The && skips LoadTextureGl when no context was made.
    bool textures = context && mirvel::LoadTextureGl();
    if (!window || !context || !gl.viewport || !gl.clearColor || !gl.clear || !textures) {
        Fail("OpenGL 3.3 is needed to show the launcher.");
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }

    // The minimum is 1024 x 640, or the window's own size where that is smaller.
    SDL_SetWindowMinimumSize(window, std::min(size.width, 1024), std::min(size.height, 640));
    if (!screenshotMode && fullscreen) mirvel::SetFullscreen(window, true);

    SDL_GL_MakeCurrent(window, context);
    // Without vsync (virtual machines, Xvfb) the loop paces itself to the
    // display's refresh rate so that an idle launcher does not spin a core.
    bool selfPaced = SDL_GL_SetSwapInterval(1) != 0;
    int refresh = 60;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) refresh = mode.refresh_rate;
    // Ticks of the performance counter per frame, e.g. a 1,000,000,000 Hz counter at 60 Hz gives
    // 16,666,666.
    const Uint64 ticksPerFrame = SDL_GetPerformanceFrequency() / (Uint64)refresh;
    Uint64 nextFrame = SDL_GetPerformanceCounter();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from writing its ini and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    // Set before the App is built, so textures it frees later go through DeleteTexture.
    mirvel::deleteTextureHook = mirvel::DeleteTexture;
    if (!screenshotMode) mirvel::InitUiSounds();

    // Init runs once before the first frame and Shutdown once after the loop.
    mirvel::App app(cl.options, mirvel::UploadTexture, window);
    app.Init();

    double dropClicksUntil = 0.0;
    bool quit = false;
    int shots = 0;
    const Uint32 windowId = SDL_GetWindowID(window);
    while (true) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            bool click = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
            // The click that brings the window back must not act on the page.
            if (click && ImGui::GetTime() < dropClicksUntil) continue;
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_DROPFILE) {
                // drop.file may be null; it is copied before SDL_free releases it.
                std::string path = e.drop.file ? e.drop.file : "";
                SDL_free(e.drop.file);
                app.OnFileDropped(path);
            } else if (e.type == SDL_QUIT) {
                quit = true;
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
                mirvel::SetFullscreen(window, !mirvel::IsFullscreen(window));
            } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == windowId) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
                // Clicks within 0.25 s of regaining focus are dropped at the top of the event
                // loop, before ImGui sees them.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) dropClicksUntil = ImGui::GetTime() + 0.25;
            }
        }
        if (quit) break;

        // While minimized nothing is drawn; PollGames still runs so a game's exit is noticed, the
        // window restored, or in test-play the launcher ended.
        if (!screenshotMode && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) {
            app.PollGames();
            if (app.quit) break;
            SDL_Delay(30);
            continue;
        }

        // Scripted presses: one every 6 frames from frame 12 on.
        if (shots >= 10 && shots % 6 == 0 && shots / 6 - 2 < (int)cl.presses.size())
            mirvel::dash::InjectPress(cl.presses[(size_t)(shots / 6 - 2)]);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Screenshots must not depend on the machine's speed.
        if (screenshotMode) io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        // A false result ends the loop only after this frame has been drawn and swapped.
        bool goOn = app.Frame();
        ImGui::Render();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        gl.viewport(0, 0, w, h);
        float r = 0, g = 0, b = 0;
        // The page's clear colour is read every frame and applied before the ImGui draw data.
        app.ClearColor(&r, &g, &b);
        gl.clearColor(r, g, b, 1.0f);
        gl.clear(kGlColorBufferBit);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!goOn) quit = true;
        if (screenshotMode) {
            shots++;
            // The capture happens after frame number options.frames (45 by default) has been
            // drawn, from the back buffer before the swap; the zero-filled buffer means a missing
            // readPixels writes a black image, and rows arrive in GL's bottom-to-top order.
            if (shots >= cl.options.frames) {
                std::vector<uint8_t> pixels((size_t)w * (size_t)h * 4, 0);
                if (gl.readBuffer) gl.readBuffer(kGlBack);
                if (gl.readPixels && w > 0 && h > 0) gl.readPixels(0, 0, w, h, kGlRgba, kGlUnsignedByte, pixels.data());
                mirvel::WriteBmp(cl.screenshotPath, w, h, pixels.data());
                quit = true;
            }
        }
        SDL_GL_SwapWindow(window);
        if (quit) break;
        // nextFrame moves one frame ahead each time; the loop sleeps until then, and when more
        // than 4 frames behind (about 67 ms at 60 Hz) it resets instead of rushing frames to catch
        // up.
        if (selfPaced && !screenshotMode) {
            nextFrame += ticksPerFrame;
            Uint64 now = SDL_GetPerformanceCounter();
            if (nextFrame > now) {
                SDL_Delay((Uint32)((nextFrame - now) * 1000 / SDL_GetPerformanceFrequency()));
            } else if (now - nextFrame > ticksPerFrame * 4) {
                nextFrame = now; // fell far behind (a stall): don't try to catch up
            }
        }
    }

    // The App shuts down while the sounds, ImGui and the GL context are still alive; they are torn
    // down after it.
    app.Shutdown();
    mirvel::CloseUiSounds();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
