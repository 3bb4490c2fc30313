// Folders and files the launcher and its games share, and a game's install state.
#pragma once

#include "launcher/app/catalogue.h"

#include <cstdint>
#include <string>

namespace mirvel {

enum InstallState : int32_t { ProgramMissing = 0, NeedsDisc = 1, Ready = 2 };

std::string ExeDir();
std::string XdgDataHome();
std::string DataDir();
std::string GameDir(const GameInfo& game);
std::string GameContentDir(const GameInfo& game);
std::string GameExePath(const GameInfo& game);
std::string GameDataDir(const GameInfo& game);
std::string GameConfigPath(const GameInfo& game);
std::string SaveBackupDir(const GameInfo& game);
std::string CacheDir();
int32_t ReadInstallState(const GameInfo& game);
std::string GameVersion(const GameInfo& game);

} // namespace mirvel
