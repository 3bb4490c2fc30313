#include "tests/harness/fake_game.h"

#include "launcher/app/app_options.h"
#include "launcher/app/paths.h"
#include "tests/harness/launcher_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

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
    }
    // Set every time: another test may have pointed it elsewhere.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // Apps built by tests check for updates on a port that refuses them.
    if (mirvel::releaseServer.empty()) mirvel::releaseServer = ClosedReleaseServer();
    return folder;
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
