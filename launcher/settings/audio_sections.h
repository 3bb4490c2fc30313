// The "Audio" and "Achievements" sections of a game's settings page.
#pragma once

#include "launcher/dash/rows.h"

namespace mirvel {

class App;

void FillAudioSection(dash::Rows& rows);
void FillAchievementsSection(dash::Rows& rows, App& app, int game);

} // namespace mirvel
