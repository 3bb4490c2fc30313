#include "tests/harness/fake_game.h"

#include "launcher/app/paths.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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
        std::string pattern = (fs::temp_directory_path() / "mirvel-data-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        folder = pattern;
        std::atexit(RemoveDataHome);
        // In-process Apps start downloads: a curl that fails as if offline
        // comes first on PATH, so no test reaches the internet by accident.
        std::string bin = folder + "/.offline-bin";
        fs::create_directories(bin);
        WriteFile(bin + "/curl", "#!/bin/sh\n" + OfflineCurlBody());
        chmod((bin + "/curl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "")).c_str(), 1);
    }
    // Set every time: another test may have pointed it elsewhere.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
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
