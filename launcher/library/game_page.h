// One game's own page: status line, three buttons and three cards, reached
// from the game's home tile and walked with a controller as a 2 x 3 grid.
#pragma once

#include <cstdint>
#include <string>

namespace mirvel {

class App;

// Row 0 holds the buttons, row 1 the cards; the item index is row * 3 + column.
struct GamePageFocus {
    int32_t row = 0;
    int32_t column = 0;
};

// The one grid shared by the three games' pages.
GamePageFocus& GetGamePageFocus();
void ResetGamePageFocus();

void DrawGamePage(App& app, int g);

// The status line of a game with no job running and no job error.
std::string GameStatusText(int32_t installState, const std::string& version, const std::string& availableVersion);
// "No backups", "1 backup", "3 backups".
std::string BackupCountText(size_t count);

} // namespace mirvel
