// The ready-made "Updates" block of a launcher-window settings page: version,
// channel, start-up check and one row with whatever the update state allows
// next (progress, restart, install or check), with the last result below.
#pragma once

#include "support/ui/ui.h"
#include "support/update/updater_config.h"

namespace qel {

// Called once per frame inside a page's draw function; also takes the
// finished results of both update tasks into the state.
void UpdatesRows(Ui& ui, UpdatesState& state, const UpdaterConfig& config, const UpdatesRowOptions& options);

// Whether a release page may be opened: only web addresses.
bool IsWebAddress(const std::string& url);

} // namespace qel
