/*
 * Checks the three catalogue rows and the path helpers that are built from them. These cover the
 * XDG data home rules, a data folder fixed at first use, which is checked in a child process, the
 * suffix handling of the program name, and the install state read from a program file placed
 * beside the test binary and from the game's content folder.
 */
#include "launcher/app/catalogue.h"
#include "launcher/app/paths.h"

#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testkit::TempDir;

namespace {

// Rows keep a fixed order. Each has an exe named after its slug and hash fields of fixed length:
// 40 for sha1, 32 for md5 and 8 for crc32.
TEST(Catalogue, RowsInOrder) {
    const mirvel::GameInfo* g = mirvel::Games();
    const char* slugs[3] = {"tambrel", "ostravo", "vindral"};
    const char* titles[3] = {"Tambrel", "Ostravo'", "Vindral"};
    const uint32_t ids[3] = {0x5A5A0101u, 0x5A5A0102u, 0x5A5A0103u};
    for (int i = 0; i < mirvel::kGameCount; i++) {
        EXPECT_STREQ(g[i].slug, slugs[i]);
        EXPECT_STREQ(g[i].title, titles[i]);
        EXPECT_EQ(g[i].titleId, ids[i]);
        EXPECT_STREQ(g[i].repo, "Korvanta/mirvel-collection");
        EXPECT_EQ(std::string(g[i].exe), std::string(slugs[i]) + ".exe");
        EXPECT_EQ(std::strlen(g[i].sha1), 40u);
        EXPECT_EQ(std::strlen(g[i].md5), 32u);
        EXPECT_EQ(std::strlen(g[i].crc32), 8u);
        EXPECT_EQ(std::strlen(g[i].mediaId), 8u);
    }
    EXPECT_FLOAT_EQ(g[1].colour[0], 0.90f);
    EXPECT_FLOAT_EQ(g[2].colour[2], 0.90f);
}

// An empty XDG_DATA_HOME counts as unset, so HOME/.local/share is used. With no HOME the base is
// ".", and an empty HOME leaves just "/.local/share".
TEST(Paths, XdgDataHomeRules) {
    testkit::EnvScope home("HOME", "/h"), xdg("XDG_DATA_HOME", nullptr);
    setenv("HOME", "/h", 1);
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(mirvel::XdgDataHome(), "/h/.local/share");
    setenv("XDG_DATA_HOME", "/x", 1);
    EXPECT_EQ(mirvel::XdgDataHome(), "/x");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(mirvel::XdgDataHome(), "./.local/share");
    setenv("HOME", "", 1);
    EXPECT_EQ(mirvel::XdgDataHome(), "/.local/share");
}

// Runs in a fresh process: the data folder is read once per process. Returns
// the number of wrong paths, each told on stderr.
int CheckDataDirFixedAtFirstUse() {
    // The paths built on DataDir are taken under /first. After the switch to /second DataDir still
    // gives /first, while GameDataDir and GameConfigPath follow the new value on each call.
    setenv("XDG_DATA_HOME", "/first", 1);
    const mirvel::GameInfo& g = mirvel::Games()[1];
    std::vector<std::pair<std::string, std::string>> checks = {
        {mirvel::DataDir(), "/first/mirvel_collection"},
        {mirvel::GameDir(g), "/first/mirvel_collection/games/ostravo"},
        {mirvel::GameContentDir(g), "/first/mirvel_collection/games/ostravo/game"},
        {mirvel::SaveBackupDir(g), "/first/mirvel_collection/save-backups/ostravo"},
        {mirvel::CacheDir(), "/first/mirvel_collection/cache"},
    };
    setenv("XDG_DATA_HOME", "/second", 1);
    checks.push_back({mirvel::DataDir(), "/first/mirvel_collection"});
    checks.push_back({mirvel::GameDataDir(g), "/second/ostravo"});
    checks.push_back({mirvel::GameConfigPath(g), "/second/ostravo/ostravo.toml"});
    checks.push_back({mirvel::GameVersion(g), "1.0.8"});
    int wrong = 0;
    for (const auto& c : checks)
        if (c.first != c.second) {
            std::fprintf(stderr, "got %s, want %s\n", c.first.c_str(), c.second.c_str());
            wrong++;
        }
    return wrong;
}

TEST(Paths, DataDirIsFixedAtFirstUseButGameDataFollowsTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a new process, not a fork of this one
    // The child exits with 0 only when every check matched. Each mismatch is printed to stderr.
    EXPECT_EXIT(std::exit(CheckDataDirFixedAtFirstUse() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Only one lower-case ".exe" at the end is removed, and a name that is just ".exe" stays whole.
// The result is joined to ExeDir, the folder of /proc/self/exe.
TEST(Paths, ExePathDropsOnlyALowerCaseExeSuffix) {
    const struct {
        const char* exe;
        const char* name;
    } cases[] = {
        {"tambrel.exe", "tambrel"}, {".exe", ".exe"}, {"a.EXE", "a.EXE"}, {"game", "game"}, {"x.exe.exe", "x.exe"}};
    for (const auto& c : cases) {
        mirvel::GameInfo g = mirvel::Games()[0];
        g.exe = c.exe;
        EXPECT_EQ(mirvel::GameExePath(g), mirvel::ExeDir() + "/" + c.name);
    }
    EXPECT_EQ(mirvel::ExeDir(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(Paths, InstallStateFromProgramAndDisc) {
    TempDir dir;
    testkit::FakeGame fake;
    mirvel::GameInfo g = fake.info();
    // The program is looked for beside this test binary: point exe at files we control.
    std::string program = "state-test-program-" + std::to_string(getpid());
    std::string programPath = mirvel::ExeDir() + "/" + program;
    std::string exe = program + ".exe";
    g.exe = exe.c_str();
    std::error_code ec;
    // Removes any file left from an earlier run, so that the first check sees the program missing.
    fs::remove(programPath, ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::ProgramMissing);
    // A dangling link counts as missing.
    fs::create_symlink(dir / "nowhere", programPath, ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::ProgramMissing);
    fs::remove(programPath, ec);
    testkit::WriteFile(programPath, "#!/bin/sh\n");
    // A program with no default.xex in the content folder means the disc is still needed.
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::NeedsDisc);
    // A folder named default.xex still counts.
    fs::create_directories(mirvel::GameContentDir(g) + "/default.xex", ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::Ready);
    // Removes the file again, so that nothing stays beside the test binary.
    fs::remove(programPath, ec);
}

} // namespace
