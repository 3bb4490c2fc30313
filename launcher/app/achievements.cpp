/*
 * Loads a game's achievements from a simple definitions file, the player's unlock file and
 * optional icon images into one Achievements record. LoadAchievements frees the record's old icon
 * textures, resets it and marks it loaded; without a readable definitions file it stops there.
 * Unlocked IDs come from [unlocked.N] headers, each [[achievements]] header opens a key/value
 * record, and each record becomes one Achievement with a matching entry in icons. Scores pass
 * through ReadScore and AddScore, so the totals clamp at the int limits.
 */
#include "launcher/app/achievements.h"

#include "launcher/app/paths.h"
#include "support/platform.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace mirvel {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read the same as LF files.
std::string TrimLine(const std::string& text) {
    size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (b < e && blank(text[b])) b++;
    while (e > b && blank(text[e - 1])) e--;
    return text.substr(b, e - b);
}

// An icon is shown small: a bigger file or picture is a mistake or an attack,
// and the achievement goes without its icon.
const int64_t kMaxIconFileBytes = 4 << 20;
const int kMaxIconSide = 1024;

// Splits on LF only: a last line without LF is kept, and a trailing LF adds no empty line, e.g.
// "a\nb\n" gives two lines and empty data gives none.
std::vector<std::string> SplitLines(const std::string& data) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t lf = data.find('\n', pos);
        size_t end = lf == std::string::npos ? data.size() : lf;
        lines.push_back(data.substr(pos, end - pos));
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return lines;
}

// A quoted value loses its first and last character; inside, a backslash takes
// the next character as it is.
std::string Unquote(const std::string& v) {
    // A backslash at the very end of the inner text has no next character and is kept as it is;
    // e.g. "a\"b" in quotes reads as a"b.
    if (v.size() < 2 || v[0] != '"') return v;
    std::string inner = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size(); i++) {
        if (inner[i] == '\\' && i + 1 < inner.size()) {
            out += inner[i + 1];
            i++;
            continue;
        }
        out += inner[i];
    }
    return out;
}

// Scores are clamped to int, and the sums saturate, so a file with absurd
// scores shows big numbers instead of wrapping round.
int ReadScore(const std::string& text) {
    // strtol gives 0 when there are no digits and saturates at the long limits, which these checks
    // then clamp to int.
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return (int)n;
}

void AddScore(int& sum, int score) {
    // The sum of two ints always fits in long long; it is clamped after adding, so INT_MAX plus 5
    // stays INT_MAX.
    long long s = (long long)sum + score;
    if (s > INT_MAX) s = INT_MAX;
    if (s < INT_MIN) s = INT_MIN;
    sum = (int)s;
}

} // namespace

std::string AchievementsDir(const GameInfo& game) { return GameContentDir(game) + "/achievements"; }

std::string AchievementUnlockPath(const GameInfo& game) {
    char name[32];
    // The title ID as eight uppercase hex digits, e.g. 0x1A2B gives 00001A2B.toml.
    std::snprintf(name, sizeof(name), "%08X.toml", (unsigned)game.titleId);
    return GameDataDir(game) + "/achievements/" + name;
}

void LoadAchievements(const GameInfo& game, Achievements& out, TextureUploadFn upload) {
    // The old icons are freed before the reset below, because the reset drops the only handles to
    // them.
    if (deleteTextureHook) {
        for (Texture& t : out.icons)
            if (t.id != 0) deleteTextureHook(t);
    }
    out = Achievements{};
    // loaded is set before any file is read, so GameAchievements does not try again on every call
    // when a file is missing.
    out.loaded = true;

    std::string dir = AchievementsDir(game);
    std::string definitions;
    if (qel::ReadRegularFile(dir + "/achievements.toml", qel::kMaxReadBytes, &definitions) != qel::ReadResult::Ok)
        return;
    out.fileFound = true;

    std::set<uint32_t> unlockedIds;
    std::string unlockText;
    if (qel::ReadRegularFile(AchievementUnlockPath(game), qel::kMaxReadBytes, &unlockText) == qel::ReadResult::Ok) {
        for (const std::string& raw : SplitLines(unlockText)) {
            std::string line = TrimLine(raw);
            unsigned id = 0;
            // Only lines that begin with the header form count, and sscanf stops after the number,
            // so the closing bracket is not checked.
            if (std::sscanf(line.c_str(), "[unlocked.%u]", &id) == 1) unlockedIds.insert((uint32_t)id);
        }
    }

    std::vector<std::map<std::string, std::string>> records;
    for (const std::string& raw : SplitLines(definitions)) {
        std::string line = TrimLine(raw);
        if (line == "[[achievements]]") {
            records.emplace_back();
            continue;
        }
        // Keys before the first [[achievements]] header belong to no record and are skipped; a
        // repeated key in one record keeps its last value.
        if (records.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        records.back()[TrimLine(line.substr(0, eq))] = Unquote(TrimLine(line.substr(eq + 1)));
    }

    for (auto& r : records) {
        Achievement a;
        // Missing keys read as empty strings through operator[], so an absent id or gamerscore
        // becomes 0.
        a.id = (uint32_t)std::strtoul(r["id"].c_str(), nullptr, 10);
        a.label = r["label"];
        a.description = r["description"];
        a.unachievedDescription = r["unachieved_description"];
        a.gamerscore = ReadScore(r["gamerscore"]);
        a.unlocked = unlockedIds.count(a.id) != 0;

        Texture icon;
        const std::string& iconPath = r["icon_path"];
        std::string bytes;
        // The icon path is taken relative to the achievements folder; a missing upload function,
        // an unreadable file or one over 4 MiB leaves icon default-constructed.
        if (!iconPath.empty() && upload &&
            qel::ReadRegularFile((fs::path(dir) / iconPath).string(), kMaxIconFileBytes, &bytes) ==
                qel::ReadResult::Ok) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgba;
            // The header's size first: decoding is what takes the memory.
            if (ReadImageSize(bytes, &w, &h) && w <= kMaxIconSide && h <= kMaxIconSide &&
                DecodeImage(bytes, &w, &h, &rgba))
                icon = upload(w, h, rgba.data());
        }
        // An icon is pushed for every entry, with or without a picture, so icons[i] stays paired
        // with list[i].
        out.icons.push_back(icon);
        AddScore(out.totalScore, a.gamerscore);
        if (a.unlocked) {
            out.unlocked++;
            AddScore(out.unlockedScore, a.gamerscore);
        }
        out.list.push_back(std::move(a));
    }
}

} // namespace mirvel
