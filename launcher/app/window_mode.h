// The launcher window's two modes: borderless over the display, or a normal window.
#pragma once

struct SDL_Window;
struct SDL_Rect;

namespace mirvel {

struct WindowSize {
    int width = 0;
    int height = 0;
};

// 90% of the usable area, at most 1440 x 860.
WindowSize NormalWindowSize(int usableWidth, int usableHeight);

bool IsFullscreen(SDL_Window* window);
void SetFullscreen(SDL_Window* window, bool on);
void ToggleFullscreen(SDL_Window* window);

} // namespace mirvel
