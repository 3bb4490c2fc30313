// Adding the collection to Steam as a non-Steam game: its entry in each
// account's shortcuts.vdf, the artwork pictures in "grid", and Steam Input off
// in localconfig.vdf. Steam reads these only when it starts.
#pragma once

#include "launcher/online/steam_install.h"
#include "support/curl_download.h"

#include <string>
#include <vector>

namespace mirvel {

struct AddToSteamResult {
    bool ok = false;
    int artCount = 5; // the fewest pictures written for any account
    std::string message;
};

struct SteamArtFile {
    const char* suffix = ""; // end of the file name in "grid"
    std::string url;
    std::string data; // the PNG file; empty when it did not download or is no PNG
};

// Build settings: where the pictures come from.
#ifndef MIRVEL_RAW_FILE_HOST
#define MIRVEL_RAW_FILE_HOST "https://raw.githubusercontent.com"
#endif
constexpr const char* kSteamArtBase = MIRVEL_RAW_FILE_HOST "/Korvanta/mirvel-collection/main/docs/steam/";
constexpr const char* kCollectionName = "The Mirvel Collection";

constexpr const char* kSteamNotFound = "Steam wasn't found on this PC, or nobody has signed in to it yet.";
constexpr const char* kNoLauncherFile = "The launcher's own file wasn't found.";
constexpr const char* kShortcutsUnreadable =
    "Steam's list of non Steam games couldn't be read, so it was left as it is.";
constexpr const char* kShortcutsUnsaved = "Steam's list of non Steam games couldn't be saved.";
constexpr const char* kSteamDidNotClose = "Steam didn't close. Close Steam yourself, then choose Add to Steam again.";

// The five pictures in grid order, each within perPicture and all of them
// within totalMs, each taking at most an even share of the time still left.
// Failures leave a picture's data empty.
std::vector<SteamArtFile> DownloadSteamArtwork(const qel::FetchLimits& perPicture = qel::PictureLimits(),
                                               int totalMs = qel::kPictureSetTotalMs);
bool IsPng(const std::string& bytes);
AddToSteamResult AddToSteam(const SteamInstall& install, const std::vector<SteamArtFile>& art);
// Open "steam://exit" and "steam://open/games" with xdg-open, without waiting.
void CloseSteam();
void OpenSteamLibrary();

// ---- Pure parts ---------------------------------------------------------------
// The key for a new entry: one above the largest all-digit key that fits 64
// bits (0 when none), and never a key already in use.
std::string NextShortcutKey(const std::vector<VdfNode>& shortcuts);
// The 18 fields of a new shortcut entry.
VdfNode NewShortcutEntry(const std::string& key, uint32_t appId, const std::string& quotedExe,
                         const std::string& quotedStartDir);

} // namespace mirvel
