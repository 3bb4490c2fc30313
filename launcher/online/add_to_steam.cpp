#include "launcher/online/add_to_steam.h"

#include "support/curl_download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace mirvel {

struct ArtSource {
    const char* suffix;
    const char* file;
};
static constexpr ArtSource kArtSources[5] = {
    {"p.png", "cover.png"},    {".png", "wide.png"},      {"_hero.png", "hero.png"},
    {"_logo.png", "logo.png"}, {"_icon.png", "icon.png"},
};

bool IsPng(const std::string& bytes) {
    static constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() < 8) return false;
    for (int i = 0; i < 8; i++)
        if ((unsigned char)bytes[(size_t)i] != kSignature[i]) return false;
    return true;
}

std::vector<SteamArtFile> DownloadSteamArtwork(const qel::FetchLimits& perPicture, int totalMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(totalMs);
    std::vector<SteamArtFile> art;
    int64_t picturesLeft = std::size(kArtSources);
    for (const ArtSource& s : kArtSources) {
        SteamArtFile f;
        f.suffix = s.suffix;
        f.url = std::string(kSteamArtBase) + s.file;
        // Nobody can cancel the job, so the pictures share one time: each may
        // take an even share of what is left, and one slow server costs the
        // others only its share.
        int64_t shareMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count() / picturesLeft--;
        if (shareMs > 0) {
            qel::FetchLimits limits = perPicture;
            if (limits.totalMs <= 0 || limits.totalMs > shareMs) limits.totalMs = (int)shareMs;
            std::string error = qel::CurlFetch(f.url, f.data, nullptr, limits);
            if (!error.empty() || !IsPng(f.data)) f.data.clear();
        }
        art.push_back(std::move(f));
    }
    return art;
}

// Started directly, not through a shell. A detached waiter reaps the child so
// that no finished opener lingers for the rest of the session.
static void StartXdgOpen(const char* link) {
    std::string program = "xdg-open", argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener stays unreaped, which is harmless.
    }
}

void CloseSteam() { StartXdgOpen("steam://exit"); }
void OpenSteamLibrary() { StartXdgOpen("steam://open/games"); }

// ---- Pure parts ---------------------------------------------------------------

std::string NextShortcutKey(const std::vector<VdfNode>& shortcuts) {
    bool any = false;
    uint64_t largest = 0;
    for (const VdfNode& n : shortcuts) {
        uint64_t v = 0;
        if (!ParseUint64(n.key, &v)) continue; // not all digits, or too large to count
        if (!any || v > largest) largest = v;
        any = true;
    }
    // One above the largest is spelled by no key.
    uint64_t next = any ? largest + 1 : 0;
    if (!any || next != 0) return std::to_string(next);
    // Past the largest 64-bit number the count starts again at 0: the smallest
    // number no key spells. Of n keys at least one of 0..n is free, so one pass
    // marking those is enough.
    std::vector<bool> taken(shortcuts.size() + 1, false);
    for (const VdfNode& n : shortcuts) {
        uint64_t v = 0;
        bool spelled = ParseUint64(n.key, &v) && (n.key.size() == 1 || n.key[0] != '0'); // "07" is not 7
        if (spelled && v < taken.size()) taken[(size_t)v] = true;
    }
    size_t free = 0;
    while (taken[free]) free++;
    return std::to_string(free);
}

static VdfNode IntNode(const char* key, int32_t value) {
    VdfNode n;
    n.type = VdfInt32;
    n.key = key;
    n.i = value;
    return n;
}

static VdfNode StringNode(const char* key, const std::string& value) {
    VdfNode n;
    n.type = VdfString;
    n.key = key;
    n.str = value;
    return n;
}

VdfNode NewShortcutEntry(const std::string& key, uint32_t appId, const std::string& quotedExe,
                         const std::string& quotedStartDir) {
    VdfNode e;
    e.type = VdfMap;
    e.key = key;
    e.children.push_back(IntNode("appid", (int32_t)appId));
    e.children.push_back(StringNode("appname", kCollectionName));
    e.children.push_back(StringNode("exe", quotedExe));
    e.children.push_back(StringNode("StartDir", quotedStartDir));
    e.children.push_back(StringNode("icon", ""));
    e.children.push_back(StringNode("ShortcutPath", ""));
    e.children.push_back(StringNode("LaunchOptions", ""));
    e.children.push_back(IntNode("IsHidden", 0));
    e.children.push_back(IntNode("AllowDesktopConfig", 1));
    e.children.push_back(IntNode("AllowOverlay", 1));
    e.children.push_back(IntNode("OpenVR", 0));
    e.children.push_back(IntNode("Devkit", 0));
    e.children.push_back(StringNode("DevkitGameID", ""));
    e.children.push_back(IntNode("DevkitOverrideAppID", 0));
    e.children.push_back(IntNode("LastPlayTime", 0));
    e.children.push_back(StringNode("FlatpakAppID", ""));
    e.children.push_back(StringNode("sortas", ""));
    VdfNode tags;
    tags.type = VdfMap;
    tags.key = "tags";
    e.children.push_back(std::move(tags));
    return e;
}

// ---- The add --------------------------------------------------------------------

static AddToSteamResult Failed(const char* message, int artCount) {
    AddToSteamResult r;
    r.ok = false;
    r.artCount = artCount;
    r.message = message;
    return r;
}

AddToSteamResult AddToSteam(const SteamInstall& install, const std::vector<SteamArtFile>& art) {
    fs::path exe = LauncherFilePath();
    if (exe.empty()) return Failed(kNoLauncherFile, 5);
    const std::string quotedExe = "\"" + exe.string() + "\"";
    const std::string quotedStartDir = "\"" + exe.parent_path().string() + "\"";
    int artCount = 5;

    for (const std::string& user : install.userIds) {
        fs::path vdf = ShortcutsVdfPath(install.root, user);
        fs::path grid = vdf.parent_path() / "grid";
        std::error_code ec;
        fs::create_directories(grid, ec);

        std::vector<VdfNode> root;
        std::vector<uint8_t> bytes;
        qel::ReadResult read = ReadWholeFile(vdf, bytes);
        bool existed = read != qel::ReadResult::Missing;
        if (!existed) {
            // Only a missing file starts a new list: one that exists but cannot
            // be read (a pipe, a device, one too big) is never written over.
            VdfNode shortcuts;
            shortcuts.type = VdfMap;
            shortcuts.key = "shortcuts";
            root.push_back(std::move(shortcuts));
        } else {
            size_t pos = 0;
            if (read != qel::ReadResult::Ok || !ParseVdfMap(bytes, pos, root) || pos != bytes.size())
                return Failed(kShortcutsUnreadable, artCount);
        }

        VdfNode* shortcuts = FindVdfChild(root, "shortcuts");
        if (!shortcuts) {
            VdfNode empty;
            empty.type = VdfMap;
            empty.key = "shortcuts";
            root.push_back(std::move(empty));
            shortcuts = &root.back();
        }
        // Anything but a map here is a list this code does not understand.
        if (shortcuts->type != VdfMap) return Failed(kShortcutsUnreadable, artCount);

        std::vector<VdfNode>& list = shortcuts->children;
        const VdfNode* found = FindShortcutForExe(list.data(), list.data() + list.size(), exe);
        VdfNode* entry = nullptr;
        uint32_t appId = 0;
        if (found) {
            entry = &list[(size_t)(found - list.data())];
            const VdfNode* appName = FindVdfChild(entry->children, "appname");
            std::string name = appName && appName->type == VdfString && !appName->str.empty()
                                   ? appName->str
                                   : std::string(kCollectionName);
            VdfNode* id = FindVdfChild(entry->children, "appid");
            if (id && id->type == VdfInt32) {
                appId = (uint32_t)id->i;
            } else {
                appId = ShortcutAppId(quotedExe, name);
                // An "appid" of another type is made the number in place, so a
                // second add does not append one more.
                if (!id) {
                    entry->children.push_back(IntNode("appid", (int32_t)appId));
                } else {
                    id->type = VdfInt32;
                    id->i = (int32_t)appId;
                    id->str.clear();
                    id->raw.clear();
                    id->children.clear();
                }
            }
            const VdfNode* startDir = FindVdfChild(entry->children, "StartDir");
            if (!startDir || startDir->type != VdfString || Unquote(startDir->str).empty())
                SetVdfString(entry->children, "StartDir", quotedStartDir);
        } else {
            appId = ShortcutAppId(quotedExe, kCollectionName);
            list.push_back(NewShortcutEntry(NextShortcutKey(list), appId, quotedExe, quotedStartDir));
            entry = &list.back();
        }

        int count = 0;
        for (const SteamArtFile& picture : art) {
            if (picture.data.empty()) continue;
            fs::path file = grid / (std::to_string(appId) + picture.suffix);
            if (!WriteFileAtomic(file, std::vector<uint8_t>(picture.data.begin(), picture.data.end()))) continue;
            count++;
            if (std::string_view(picture.suffix) == "_icon.png") SetVdfString(entry->children, "icon", file.string());
        }
        artCount = std::min(artCount, count);

        if (existed) WriteBackup(vdf, bytes);
        std::vector<uint8_t> out;
        WriteVdfMap(root, out);
        if (!WriteFileAtomic(vdf, out)) return Failed(kShortcutsUnsaved, artCount);

        DisableSteamInput(vdf.parent_path(), appId);
    }
    AddToSteamResult done;
    done.ok = true;
    done.artCount = artCount;
    return done;
}

} // namespace mirvel
