// The home page: three game cards, the other-projects card and four side
// tiles along the bottom; the focused card's banner, logo and state above.
#pragma once

#include <cstdint>

namespace mirvel {

class App;

// 0..2 the game cards, 3 the other-projects card, 4 Steam, 5 chat, 6 launcher settings, 7 exit.
enum HomeItem : int32_t { HomeProjects = 3, HomeSteam = 4, HomeChat = 5, HomeSettings = 6, HomeExit = 7 };
constexpr int kHomeItems = 8;

struct HomePageState {
    int32_t focus = 0;
    int32_t card = 0; // the last card (0..3) that had the focus
    float backdropAlpha[4] = {0, 0, 0, 0};
    float grow[kHomeItems] = {0, 0, 0, 0, 0, 0, 0, 0};
};

HomePageState& GetHomePageState();
void ResetHomePageState(); // tests: the state a starting program has

void DrawHome(App& app);
// Game 0..2 takes the focus; other values change nothing.
void SelectHomeTile(int game);
void SelectProjectsTile();

// The focus after this frame's moves, applied in the order Left, Right, Prev, Next.
int32_t HomeFocusAfterMoves(int32_t focus, bool left, bool right, bool prev, bool next);
// One easing step toward target; jumps when the frame count is below 60.
float EaseToward(float value, float target, float rate, float dt, int32_t frames);

} // namespace mirvel
