// Steam's two key/value file formats: the binary one of shortcuts.vdf (read
// and written byte for byte) and the text one of localconfig.vdf (edited in
// place, every byte not changed kept as it was).
#pragma once

#include "support/platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mirvel {

enum VdfType : uint8_t {
    VdfMap = 0,
    VdfString = 1,
    VdfInt32 = 2,
    VdfRaw4 = 3,
    VdfRaw8 = 7,
    VdfMapEnd = 8, // in the file only, never in a node
};

struct VdfNode {
    uint8_t type = VdfMap;
    std::string key; // any bytes but 0
    std::string str;
    int32_t i = 0;
    std::vector<uint8_t> raw; // the 4 or 8 bytes of a type 3 or 7 entry
    std::vector<VdfNode> children;
};

// Maps nested deeper than this count as a damaged file.
constexpr int kVdfMaxDepth = 64;

// Reads entries at pos (advanced as it reads) into children up to the map's
// end byte. False on damage; children may then hold some nodes.
bool ParseVdfMap(const std::vector<uint8_t>& bytes, size_t& pos, std::vector<VdfNode>& children);
// Appends the entries and one end byte.
void WriteVdfMap(const std::vector<VdfNode>& children, std::vector<uint8_t>& out);
// The first child whose key matches ignoring ASCII case becomes a string with
// this value; else a new string child is appended.
void SetVdfString(std::vector<VdfNode>& children, std::string_view key, std::string_view value);
// The first child whose key matches ignoring ASCII case, or null.
VdfNode* FindVdfChild(std::vector<VdfNode>& children, std::string_view key);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Steam's id of a non-Steam shortcut: zlib's CRC-32 of exe + name with the top bit set.
uint32_t ShortcutAppId(std::string_view exe, std::string_view name);
uint32_t Crc32(std::string_view bytes);
std::string Unquote(const std::string& text);
// Absolute and lexically normal; links are not followed.
std::string NormalPath(const std::filesystem::path& path, std::error_code& ec);
// Writes path + ".mirvel-new", made fresh (whatever was at that name, a link
// too, is removed first and never written through), checks write, flush and
// close, then renames it over path. On failure the new file is removed and
// path is left as it was.
bool WriteFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The bytes just read from path, written to path + ".mirvel-backup" the same
// way, replacing an older backup.
bool WriteBackup(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Reads a Steam file whole: only a regular file (a link to one is fine), opened
// without blocking, of at most qel::kMaxReadBytes. Missing when nothing is
// there; anything else but Ok is a file that cannot be read.
qel::ReadResult ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// ---- Text VDF (localconfig.vdf) -----------------------------------------------
struct VdfToken {
    int kind = 0;          // 0 quoted string, 1 "{", 2 "}"
    size_t start = 0;      // the opening quote or the brace
    size_t end = 0;        // after the last byte
    std::string_view text; // a string's bytes between the quotes, escapes as written (into the scanned text)
    size_t match = 0;      // for "{": the index of its "}"
};

// False on anything the scanner does not take: a bare word, a lone "/", an
// unclosed string, unbalanced braces.
bool ScanVdfText(std::string_view text, std::vector<VdfToken>& tokens);
// Sets "UseSteamControllerConfig" to "0" in the app's block of a
// localconfig.vdf text. True when out holds a changed text; false when the
// text cannot be taken or already says "0".
bool EditLocalConfig(std::string_view text, uint32_t appId, std::string& out);
// The edit above on configDir/localconfig.vdf, after a copy to
// ".mirvel-backup". Failures are silent.
void DisableSteamInput(const std::filesystem::path& configDir, uint32_t appId);

} // namespace mirvel
