// The entry points through which a program drives its updates: leftovers of an
// earlier update, the check and install starters, and the restart.
#pragma once

#include "support/update/updater_config.h"

#include <string>

namespace qel {

// The running AppImage's path: APPIMAGE, but only when APPDIR is set too and
// this process's program lies inside APPDIR. Empty otherwise, so a program
// started from some other AppImage never takes that file for its own.
std::string RunningAppImage();

// At start-up, before any update task: puts back or removes the ".old" copies
// an interrupted or finished update left, and a stray AppImage ".new". What
// another launcher's update is at work on right now is left alone.
void RemoveUpdateLeftovers(const UpdaterConfig& config);
// The install folder's part of it, for a program installed with the zip road
// before it is started or installed again. False when another update holds
// the folder, so nothing was done.
bool RemoveInstallLeftovers(const UpdaterConfig& config);

// Starts the check on updateTask unless a task runs, an install is under way
// or a restart is pending.
void StartUpdateCheck(UpdatesState& state, const UpdaterConfig& config, const std::string& channel, bool switching);

// Starts the program-files check on filesTask unless it runs; no flag or
// message of the state changes.
void StartProgramFilesCheck(UpdatesState& state, const UpdaterConfig& config);

// Starts the install of the offered release when state.CanInstall().
bool StartUpdateInstall(UpdatesState& state, const UpdaterConfig& config);

// Takes an ended check's or install's result into the state's flags and
// message. Returns the task's final state, or Task::Idle when nothing ended.
int32_t TakeUpdateResult(UpdatesState& state);

// Starts this program again with its own arguments (the AppImage when it runs
// as one). Returns whether the new process was started; the caller then quits.
bool RestartSelf();
// The same; when the running program's file was removed by an update, starts
// installDir + "/" + programName instead.
bool RestartSelf(const std::string& installDir, const std::string& programName);

} // namespace qel
