// A test-only screen that uses most of the dash toolkit at once (top bar,
// a list with every row kind, a help panel with a pill button, the hint bar
// and a toast), for screenshots and layout checks at several window sizes.
#pragma once

#include "launcher/dash/rows.h"
#include "support/settings_store.h"

namespace testkit {

struct DashTestScreen {
    qel::MemorySettings store;
    mirvel::dash::ListState list;
    bool toastShown = false;

    DashTestScreen();
    // Draws the screen; call between BeginFrame and EndFrame.
    void Draw();
};

} // namespace testkit
