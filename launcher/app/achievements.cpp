#include "launcher/app/achievements.h"

#include "launcher/app/paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirvel {

namespace {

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

// Reads a whole regular file of at most maxBytes (-1: any size). Anything else
// (a folder, a pipe, a device) is refused without reading, so that a stray pipe
// cannot hang the UI thread.
bool ReadRegularFile(const std::string& path, std::string* bytes, int64_t maxBytes = -1) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (maxBytes >= 0 && st.st_size > maxBytes)) {
        ::close(fd);
        return false;
    }
    bytes->clear();
    char buf[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0) break;
        // The file may grow while it is read.
        if (maxBytes >= 0 && n > 0 && (int64_t)bytes->size() + n > maxBytes) {
            ok = false;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        bytes->append(buf, (size_t)n);
    }
    ::close(fd);
    return ok;
}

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
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return (int)n;
}

void AddScore(int& sum, int score) {
    long long s = (long long)sum + score;
    if (s > INT_MAX) s = INT_MAX;
    if (s < INT_MIN) s = INT_MIN;
    sum = (int)s;
}

} // namespace

std::string AchievementsDir(const GameInfo& game) { return GameContentDir(game) + "/achievements"; }

std::string AchievementUnlockPath(const GameInfo& game) {
    char name[32];
    std::snprintf(name, sizeof(name), "%08X.toml", (unsigned)game.titleId);
    return GameDataDir(game) + "/achievements/" + name;
}

void LoadAchievements(const GameInfo& game, Achievements& out, TextureUploadFn upload) {
    if (deleteTextureHook) {
        for (Texture& t : out.icons)
            if (t.id != 0) deleteTextureHook(t);
    }
    out = Achievements{};
    out.loaded = true;

    std::string dir = AchievementsDir(game);
    std::string definitions;
    if (!ReadRegularFile(dir + "/achievements.toml", &definitions)) return;
    out.fileFound = true;

    std::set<uint32_t> unlockedIds;
    std::string unlockText;
    if (ReadRegularFile(AchievementUnlockPath(game), &unlockText)) {
        for (const std::string& raw : SplitLines(unlockText)) {
            std::string line = TrimLine(raw);
            unsigned id = 0;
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
        if (records.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        records.back()[TrimLine(line.substr(0, eq))] = Unquote(TrimLine(line.substr(eq + 1)));
    }

    for (auto& r : records) {
        Achievement a;
        a.id = (uint32_t)std::strtoul(r["id"].c_str(), nullptr, 10);
        a.label = r["label"];
        a.description = r["description"];
        a.unachievedDescription = r["unachieved_description"];
        a.gamerscore = ReadScore(r["gamerscore"]);
        a.unlocked = unlockedIds.count(a.id) != 0;

        Texture icon;
        const std::string& iconPath = r["icon_path"];
        std::string bytes;
        if (!iconPath.empty() && upload &&
            ReadRegularFile((fs::path(dir) / iconPath).string(), &bytes, kMaxIconFileBytes)) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgba;
            // The header's size first: decoding is what takes the memory.
            if (ReadImageSize(bytes, &w, &h) && w <= kMaxIconSide && h <= kMaxIconSide &&
                DecodeImage(bytes, &w, &h, &rgba))
                icon = upload(w, h, rgba.data());
        }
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
