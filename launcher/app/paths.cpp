/*
 * Builds the launcher's paths from two roots: the folder holding the running executable, and the
 * per-user data home taken from XDG_DATA_HOME or HOME. Shared folders sit under DataDir, and
 * per-game ones are named after a game's slug. ExeDir and DataDir are computed once,
 * thread-safely, then reused. ReadInstallState checks two of these paths to tell which install
 * step a game still lacks.
 */
#include "launcher/app/paths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace mirvel {

std::string ExeDir() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            dir = exe.parent_path().string();
            return;
        }
        fs::path cwd = fs::current_path(ec);
        dir = ec ? std::string(".") : cwd.string();
    });
    return dir;
}

std::string XdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset; otherwise DataDir would become "/mirvel_collection"
    // at the file-system root.
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.local/share";
}

std::string DataDir() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] { dir = XdgDataHome() + "/mirvel_collection"; });
    return dir;
}

std::string GameDir(const GameInfo& game) { return DataDir() + "/games/" + game.slug; }

std::string GameContentDir(const GameInfo& game) { return GameDir(game) + "/game"; }

std::string GameExePath(const GameInfo& game) {
    std::string exe = game.exe;
    // Strips a trailing ".exe" only when something precedes it: "game.exe" becomes "game", while a
    // bare ".exe" of size 4 is kept.
    if (exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0) exe.resize(exe.size() - 4);
    return ExeDir() + "/" + exe;
}

std::string GameDataDir(const GameInfo& game) { return XdgDataHome() + "/" + game.slug; }

std::string GameConfigPath(const GameInfo& game) { return GameDataDir(game) + "/" + game.slug + ".toml"; }

std::string SaveBackupDir(const GameInfo& game) { return DataDir() + "/save-backups/" + game.slug; }

std::string CacheDir() { return DataDir() + "/cache"; }

static bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

int32_t ReadInstallState(const GameInfo& game) {
    // Without the program nothing else matters; with it, default.xex in the content folder decides
    // between Ready and NeedsDisc.
    if (!Exists(GameExePath(game))) return ProgramMissing;
    if (Exists(GameContentDir(game) + "/default.xex")) return Ready;
    return NeedsDisc;
}

std::string GameVersion(const GameInfo&) { return "1.0.8"; }

} // namespace mirvel
