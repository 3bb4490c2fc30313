// Page 4: the launcher's own settings, with its switches, its self-update and
// what it is.
#pragma once

#include "launcher/dash/rows.h"

namespace mirvel {

class App;

constexpr const char* kLauncherVersion = "1.0.8";

// The three sections, also drawn alone by tests.
void FillCollectionGeneral(dash::Rows& rows, App& app);
void FillCollectionUpdates(dash::Rows& rows, App& app);
void FillCollectionAbout(dash::Rows& rows);

// Page 4 of the launcher.
void DrawCollection(App& app);

} // namespace mirvel
