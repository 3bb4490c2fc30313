// The two passive overlays above every page: the status toast (one message,
// five seconds) and the achievement pop-up (5.9 seconds). EndFrame draws them.
#pragma once

#include "launcher/app/texture.h"

#include <string>

namespace mirvel::dash {

struct StatusToast {
    std::string message; // empty: none
    double start = 0.0;  // ImGui seconds
    bool error = false;
    double end = 0.0; // start + 5 s
};

struct AchievementToast {
    Texture icon; // id 0: no picture
    std::string name;
    int gamerscore = 0;
    double start = -1.0; // -1: no pop-up
};

StatusToast& GetStatusToast();
AchievementToast& GetAchievementToast();

// Replaces the shown toast at once; an error also plays the Error sound.
void Toast(const std::string& message, bool error);
// Starts the pop-up now; with bell, rings at clamp(volume, 0, 100) percent
// (the bell ignores the interface-sound switch).
void ShowAchievement(const Texture& icon, const std::string& name, int gamerscore, bool bell, int volume);

// Called by EndFrame only.
void DrawStatusToast();
void DrawAchievementToast();
// Back to no toast and no pop-up.
void ResetOverlays();

// ---- Pure parts ---------------------------------------------------------------
float InOutCubic(float x);
// Circle and panel animation values (0..1) `t` seconds into the pop-up.
void AchievementCurves(double t, float* circle, float* panel);
std::string AchievementSubtitle(const std::string& name, int gamerscore);

} // namespace mirvel::dash
