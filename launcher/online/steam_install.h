// Finding the Steam client's folder and accounts, whether the launcher is in
// Steam's library already, and whether Steam is running. Reads only.
#pragma once

#include "launcher/online/vdf.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvel {

struct SteamInstall {
    std::filesystem::path root;       // holds "userdata" and "config"
    std::vector<std::string> userIds; // account folders in "userdata" to work on
};

// The Steam folders tried under $HOME, in order.
extern const char* const kSteamRootCandidates[4];

std::optional<SteamInstall> FindSteamInstall();
bool RunningUnderSteam();
bool IsInSteamLibrary(const SteamInstall& install);
std::filesystem::path LauncherFilePath();
std::filesystem::path ShortcutsVdfPath(const std::filesystem::path& root, const std::string& userId);
const VdfNode* FindShortcutForExe(const VdfNode* first, const VdfNode* last, const std::filesystem::path& exe);
bool IsSteamRunning();

// ---- Pure parts ---------------------------------------------------------------
struct LoginUser {
    std::string accountId; // the 64-bit Steam id less the base, in decimal
    bool mostRecent = false;
    uint64_t timestamp = 0; // 0 when missing or too large
};
// The account blocks of a loginusers.vdf text, in file order.
std::vector<LoginUser> ScanLoginUsers(std::string_view text);
// The account among the listed folders that loginusers.vdf prefers; empty when
// no listed account has a folder.
std::string ChooseLoginUser(const std::vector<LoginUser>& users, const std::vector<std::string>& folders);
// Decimal digits only, at most 20 of them, within 64 bits; false otherwise.
bool ParseUint64(std::string_view digits, uint64_t* value);

} // namespace mirvel
