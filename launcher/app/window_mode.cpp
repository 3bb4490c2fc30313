/*
 * Switches the SDL window between covering its whole display without a border, and a bordered,
 * resizable window centred in the usable area.
 */
#include "launcher/app/window_mode.h"

#include <SDL.h>

#include <algorithm>

namespace mirvel {

WindowSize NormalWindowSize(int usableWidth, int usableHeight) {
    WindowSize s;
    // For a usable area of 1920 x 1040, 1728 is capped to 1440 and 936 to 860.
    s.width = std::min((int)((float)usableWidth * 0.9f), 1440);
    s.height = std::min((int)((float)usableHeight * 0.9f), 860);
    return s;
}

// Borderless is what counts as fullscreen here; no SDL fullscreen mode is used.
bool IsFullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0; }

void SetFullscreen(SDL_Window* window, bool on) {
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    SDL_Rect bounds = {0, 0, 1600, 900};
    SDL_Rect usable = {0, 0, 1600, 900};
    SDL_GetDisplayBounds(display, &bounds);
    SDL_GetDisplayUsableBounds(display, &usable);
    if (on) {
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowResizable(window, SDL_FALSE);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
        return;
    }
    WindowSize s = NormalWindowSize(usable.w, usable.h);
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowResizable(window, SDL_TRUE);
    // Size is set before position, so the centring uses the final size: 1440 wide in 1920 puts x
    // at 240.
    SDL_SetWindowSize(window, s.width, s.height);
    SDL_SetWindowPosition(window, usable.x + (usable.w - s.width) / 2, usable.y + (usable.h - s.height) / 2);
}

void ToggleFullscreen(SDL_Window* window) { SetFullscreen(window, !IsFullscreen(window)); }

} // namespace mirvel
