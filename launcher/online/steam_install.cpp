#include "launcher/online/steam_install.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirvel {

const char* const kSteamRootCandidates[4] = {
    ".steam/steam",
    ".local/share/Steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
    "snap/steam/common/.local/share/Steam",
};

// The 64-bit Steam id of account number 0.
static constexpr uint64_t kSteamIdBase = 76561197960265728ull;

// ---- Pure parts ---------------------------------------------------------------

bool ParseUint64(std::string_view digits, uint64_t* value) {
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        uint64_t d = (uint64_t)(c - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// What "\s" takes in the C locale.
static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

static size_t SkipSpace(std::string_view s, size_t i) {
    while (i < s.size() && IsSpace(s[i])) i++;
    return i;
}

// At s[i]: a quoted key equal to `key` ignoring case, white space, and the
// start of its quoted value. Gives the offset after the value's opening quote.
static bool QuotedKeyAt(std::string_view s, size_t i, std::string_view key, size_t* valueStart) {
    if (s.size() - i < key.size() + 2 || s[i] != '"') return false;
    if (!EqualsIgnoreCase(s.substr(i + 1, key.size()), key)) return false;
    size_t j = i + 1 + key.size();
    if (s[j] != '"') return false;
    j = SkipSpace(s, j + 1);
    if (j >= s.size() || s[j] != '"') return false;
    *valueStart = j + 1;
    return true;
}

// "MostRecent" "1" anywhere in the block, the key in any case.
static bool HasMostRecent(std::string_view body) {
    for (size_t i = body.find('"'); i != std::string_view::npos; i = body.find('"', i + 1)) {
        size_t v = 0;
        if (QuotedKeyAt(body, i, "MostRecent", &v) && body.size() - v >= 2 && body[v] == '1' && body[v + 1] == '"')
            return true;
    }
    return false;
}

// The number of the first "Timestamp" "<digits>" in the block; a number too
// large for 64 bits counts as 0.
static uint64_t FirstTimestamp(std::string_view body) {
    for (size_t i = body.find('"'); i != std::string_view::npos; i = body.find('"', i + 1)) {
        size_t v = 0;
        if (!QuotedKeyAt(body, i, "Timestamp", &v)) continue;
        size_t e = v;
        while (e < body.size() && IsDigit(body[e])) e++;
        if (e == v || e >= body.size() || body[e] != '"') continue;
        uint64_t stamp = 0;
        return ParseUint64(body.substr(v, e - v), &stamp) ? stamp : 0;
    }
    return 0;
}

// Scans by hand for: a 17-digit number in quotes, white space, then a brace
// block without inner "}". A regular expression would recurse per byte and
// overflow the thread's stack on a large block or an unclosed "{".
std::vector<LoginUser> ScanLoginUsers(std::string_view text) {
    std::vector<LoginUser> users;
    size_t i = text.find('"');
    while (i != std::string_view::npos) {
        size_t d = i + 1;
        size_t e = d;
        while (e < text.size() && e - d < 17 && IsDigit(text[e])) e++;
        if (e - d != 17 || e >= text.size() || text[e] != '"') {
            i = text.find('"', i + 1);
            continue;
        }
        size_t open = SkipSpace(text, e + 1);
        if (open >= text.size() || text[open] != '{') {
            i = text.find('"', i + 1);
            continue;
        }
        size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break; // no later block can close either
        uint64_t steamId = 0;
        ParseUint64(text.substr(d, 17), &steamId); // 17 digits always fit
        std::string_view body = text.substr(open + 1, close - open - 1);
        LoginUser u;
        u.accountId = std::to_string(steamId - kSteamIdBase);
        u.mostRecent = HasMostRecent(body);
        u.timestamp = FirstTimestamp(body);
        users.push_back(std::move(u));
        i = text.find('"', close + 1);
    }
    return users;
}

std::string ChooseLoginUser(const std::vector<LoginUser>& users, const std::vector<std::string>& folders) {
    const LoginUser* chosen = nullptr;
    for (const LoginUser& u : users) {
        bool hasFolder = false;
        for (const std::string& f : folders) hasFolder = hasFolder || f == u.accountId;
        if (!hasFolder) continue;
        if (!chosen || (u.mostRecent && !chosen->mostRecent) ||
            (u.mostRecent == chosen->mostRecent && u.timestamp > chosen->timestamp))
            chosen = &u;
    }
    return chosen ? chosen->accountId : std::string();
}

// ---- Files ----------------------------------------------------------------------

static bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

static bool IsAccountFolderName(const std::string& name) {
    if (name.empty() || name == "0") return false;
    for (char c : name)
        if (!IsDigit(c)) return false;
    return true;
}

std::optional<SteamInstall> FindSteamInstall() {
    // An empty HOME would make the candidates relative to the current folder.
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    SteamInstall install;
    bool found = false;
    for (const char* candidate : kSteamRootCandidates) {
        fs::path root = fs::path(home) / candidate;
        if (IsDirectory(root / "userdata")) {
            install.root = root;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;

    std::vector<std::string> folders;
    std::error_code ec;
    fs::directory_iterator it(install.root / "userdata", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        bool dir = it->is_symlink(typeEc) ? IsDirectory(it->path()) : it->is_directory(typeEc);
        std::string name = it->path().filename().string();
        if (dir && IsAccountFolderName(name)) folders.push_back(name);
    }

    // A file that cannot be read (a pipe, a device, one too big) gives no
    // text: every account folder is used.
    std::vector<uint8_t> bytes;
    ReadWholeFile(install.root / "config" / "loginusers.vdf", bytes);
    std::string chosen =
        ChooseLoginUser(ScanLoginUsers(std::string_view((const char*)bytes.data(), bytes.size())), folders);
    if (!chosen.empty())
        install.userIds = {chosen};
    else
        install.userIds = folders;
    if (install.userIds.empty()) return std::nullopt;
    return install;
}

static bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool RunningUnderSteam() { return EnvSet("SteamGameId") || EnvSet("SteamAppId"); }

fs::path LauncherFilePath() {
    if (EnvSet("APPIMAGE")) return fs::path(std::getenv("APPIMAGE"));
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path ShortcutsVdfPath(const fs::path& root, const std::string& userId) {
    return root / "userdata" / userId / "config" / "shortcuts.vdf";
}

const VdfNode* FindShortcutForExe(const VdfNode* first, const VdfNode* last, const fs::path& exe) {
    std::error_code ec;
    std::string want = NormalPath(exe, ec);
    for (const VdfNode* n = first; n != last; n++) {
        if (n->type != VdfMap) continue;
        const VdfNode* exeChild = nullptr;
        for (const VdfNode& c : n->children) {
            if (EqualsIgnoreCase(c.key, "exe")) {
                exeChild = &c;
                break;
            }
        }
        if (!exeChild || exeChild->type != VdfString) continue;
        std::string path = Unquote(exeChild->str);
        if (path.empty()) continue;
        std::error_code pathEc;
        if (NormalPath(path, pathEc) == want) return n;
    }
    return nullptr;
}

bool IsInSteamLibrary(const SteamInstall& install) {
    fs::path exe = LauncherFilePath();
    if (install.userIds.empty()) return false;
    for (const std::string& user : install.userIds) {
        std::vector<uint8_t> bytes;
        if (ReadWholeFile(ShortcutsVdfPath(install.root, user), bytes) != qel::ReadResult::Ok) return false;
        std::vector<VdfNode> root;
        size_t pos = 0;
        if (!ParseVdfMap(bytes, pos, root) || pos != bytes.size()) return false;
        VdfNode* shortcuts = FindVdfChild(root, "shortcuts");
        if (!shortcuts || shortcuts->type != VdfMap) return false;
        const VdfNode* first = shortcuts->children.data();
        if (!FindShortcutForExe(first, first + shortcuts->children.size(), exe)) return false;
    }
    return true;
}

// A process that has exited but is not yet reaped (state Z, or X while it
// goes) still has its folder and its name; it is not running. A stat that
// cannot be read means the process is gone.
static bool HasEnded(const std::string& procEntry) {
    std::string stat = procEntry + "/stat";
    int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    char buffer[128];
    ssize_t n = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (n <= 0) return true;
    // "pid (name) state ...": the name may hold ")" itself, the fields after it never do.
    std::string_view line(buffer, (size_t)n);
    size_t paren = line.rfind(')');
    if (paren == std::string_view::npos || paren + 2 >= line.size()) return true;
    char state = line[paren + 2];
    return state == 'Z' || state == 'X';
}

// Every entry of /proc is tried, not only the process folders.
bool IsSteamRunning() {
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string comm = it->path().string() + "/comm";
        int fd = open(comm.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        char buffer[32];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        close(fd);
        if (n <= 0) continue;
        size_t len = 0;
        while (len < (size_t)n && buffer[len] != '\n') len++;
        if (std::string_view(buffer, len) == "steam" && !HasEnded(it->path().string())) return true;
    }
    return false;
}

} // namespace mirvel
