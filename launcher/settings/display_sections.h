// The "Display" and "Graphics" sections of a game's settings page.
#pragma once

#include "launcher/dash/rows.h"
#include "support/settings_store.h"

#include <string>

namespace mirvel {

void FillDisplaySection(dash::Rows& rows, qel::SettingsStore& store);
void FillGraphicsSection(dash::Rows& rows, qel::SettingsStore& store);

// The whole multiple of 1280 x 720 the game renders at in an upscaler mode
// ("native", "quality", "balanced", "performance") on a screen `height`
// pixels high; 0 for any other mode.
int RenderScaleFor(const std::string& mode, int height);

// The sentence that ends the upscaler mode's help, or empty when the mode has no size.
std::string RenderSizeSentence(const std::string& mode, int height);

} // namespace mirvel
