#include "tests/harness/fake_game.h"

#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace testkit {

namespace {

std::string& DataHomeFolder() {
    static std::string folder;
    return folder;
}

void RemoveDataHome() {
    std::error_code ec;
    if (!DataHomeFolder().empty()) fs::remove_all(DataHomeFolder(), ec);
}

} // namespace

// Puts `bin` on PATH just before the folder of the system's curl, so that a
// test's own curl stand-in earlier on PATH still wins.
static void ShadowSystemCurl(const std::string& bin) {
    const char* value = std::getenv("PATH");
    std::string path = value ? value : "";
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        parts.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    std::error_code ec;
    const fs::path system = fs::canonical("/usr/bin/curl", ec);
    size_t at = parts.size();
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i] == bin) return; // already in place
        std::error_code e2;
        if (at == parts.size() && !ec && fs::canonical(parts[i] + "/curl", e2) == system && !e2) at = i;
    }
    parts.insert(parts.begin() + (long)at, bin);
    std::string joined;
    for (size_t i = 0; i < parts.size(); i++) joined += (i ? ":" : "") + parts[i];
    setenv("PATH", joined.c_str(), 1);
}

const std::string& DataHome() {
    std::string& folder = DataHomeFolder();
    if (folder.empty()) {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path() / "mirvel-data-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        folder = pattern;
        std::atexit(RemoveDataHome);
        // Apps built by tests look for Steam under HOME: never the account's own.
        const passwd* account = getpwuid(getuid());
        const char* home = getenv("HOME");
        if (!home || !*home || (account && account->pw_dir && std::string(home) == account->pw_dir)) {
            std::string fakeHome = folder + "/home";
            fs::create_directories(fakeHome, ec);
            setenv("HOME", fakeHome.c_str(), 1);
        }
        std::string bin = folder + "/.offline-bin";
        fs::create_directories(bin);
        WriteFile(bin + "/curl", LoggedCurlScript(bin + "/addresses.log", OfflineCurlBody()));
        chmod((bin + "/curl").c_str(), 0755);
    }
    // In-process Apps start downloads: a curl that fails as if offline
    // shadows the system's one, so no test reaches the internet by accident.
    // Set every time: another test may have put PATH back.
    ShadowSystemCurl(folder + "/.offline-bin");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // Apps built by tests check for updates on a port that refuses them.
    if (mirvel::releaseServer.empty()) mirvel::releaseServer = ClosedReleaseServer();
    return folder;
}

std::vector<std::string> DataHomeCurlAddresses() {
    std::vector<std::string> out;
    std::ifstream in(DataHome() + "/.offline-bin/addresses.log");
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

FakeGame::FakeGame(const std::string& slugStart, uint32_t titleId) {
    static std::atomic<int> counter{0};
    DataHome();
    slug_ = slugStart + std::to_string(++counter);
    title_ = "Fake " + slug_;
    info_ = mirvel::Games()[0];
    info_.slug = slug_.c_str();
    info_.title = title_.c_str();
    info_.titleId = titleId;
}

FakeGame::~FakeGame() {
    std::error_code ec;
    fs::remove_all(mirvel::GameDataDir(info_), ec);
    fs::remove_all(mirvel::SaveBackupDir(info_), ec);
    fs::remove_all(mirvel::GameDir(info_), ec);
}

} // namespace testkit
