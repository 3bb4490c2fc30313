// The "Saves and install", "Updates" and "About" sections of a game's settings
// page: rows that start the game's file jobs, open folders and show facts.
#pragma once

#include "launcher/dash/rows.h"

#include <string>

namespace mirvel {

class App;
struct GameInfo;

void FillSavesSection(dash::Rows& rows, App& app, int game);
void FillUpdatesSection(dash::Rows& rows, App& app, int game);
void FillAboutSection(dash::Rows& rows, App& app, int game);

// The web page of the game's releases.
std::string ReleasesPage(const GameInfo& game);

} // namespace mirvel
