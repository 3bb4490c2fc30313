// A real SDL window with an OpenGL 3.3 context and Dear ImGui's SDL2 and
// OpenGL3 backends, in the test process, under the test's Xvfb server: for
// end-to-end tests of the dash that need real devices (SDL's virtual game
// controllers) or real pixels (screenshots of a test screen).
//
//   testkit::DashWindow w(800, 480);
//   ASSERT_TRUE(w.ok) << w.error;
//   w.Frame([&] { draw a screen with the dash });
//   w.Frame(page, testkit::ReviewPath("screen.bmp"));   // also saves the frame
//
// Frame() drains SDL's event queue into the backend first, then runs
// BeginFrame(fonts), the page and EndFrame, renders and swaps. SDL's video,
// game controller and event subsystems are started by the constructor and
// stopped by the destructor (audio, when the sound tests opened it, stays).
#pragma once

#include "support/system_fonts.h"

#include <functional>
#include <string>

struct SDL_Window;
struct ImGuiContext;

namespace testkit {

class DashWindow {
public:
    DashWindow(int width, int height);
    ~DashWindow();
    DashWindow(const DashWindow&) = delete;
    DashWindow& operator=(const DashWindow&) = delete;

    bool ok = false;
    std::string error;
    SDL_Window* window = nullptr;
    void* glContext = nullptr;
    ImGuiContext* context = nullptr;
    qel::FontSet fonts;

    void Frame(const std::function<void()>& page, const std::string& bmpPath = "");
    // Whether SDL sees the window with the keyboard focus (controller events
    // reach a window only while it has it).
    bool Focused() const;
};

} // namespace testkit
