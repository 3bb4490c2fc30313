#include "launcher/app/catalogue.h"
#include "launcher/app/paths.h"

#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::TempDir;

namespace {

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

TEST(Paths, XdgDataHomeRules) {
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

TEST(Paths, DataDirIsFixedAtFirstUseButGameDataFollowsTheEnvironment) {
    setenv("XDG_DATA_HOME", "/first", 1);
    const mirvel::GameInfo& g = mirvel::Games()[1];
    EXPECT_EQ(mirvel::DataDir(), "/first/mirvel_collection");
    EXPECT_EQ(mirvel::GameDir(g), "/first/mirvel_collection/games/ostravo");
    EXPECT_EQ(mirvel::GameContentDir(g), "/first/mirvel_collection/games/ostravo/game");
    EXPECT_EQ(mirvel::SaveBackupDir(g), "/first/mirvel_collection/save-backups/ostravo");
    EXPECT_EQ(mirvel::CacheDir(), "/first/mirvel_collection/cache");
    setenv("XDG_DATA_HOME", "/second", 1);
    EXPECT_EQ(mirvel::DataDir(), "/first/mirvel_collection");
    EXPECT_EQ(mirvel::GameDataDir(g), "/second/ostravo");
    EXPECT_EQ(mirvel::GameConfigPath(g), "/second/ostravo/ostravo.toml");
    EXPECT_EQ(mirvel::GameVersion(g), "1.0.8");
}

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
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    mirvel::GameInfo g = mirvel::Games()[0];
    // The program is looked for beside this test binary: point exe at files we control.
    std::string program = "state-test-program-" + std::to_string(getpid());
    std::string programPath = mirvel::ExeDir() + "/" + program;
    std::string exe = program + ".exe";
    g.exe = exe.c_str();
    std::error_code ec;
    fs::remove(programPath, ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::ProgramMissing);
    // A dangling link counts as missing.
    fs::create_symlink(dir / "nowhere", programPath, ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::ProgramMissing);
    fs::remove(programPath, ec);
    testkit::WriteFile(programPath, "#!/bin/sh\n");
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::NeedsDisc);
    // A folder named default.xex still counts.
    fs::create_directories(mirvel::GameContentDir(g) + "/default.xex", ec);
    EXPECT_EQ(mirvel::ReadInstallState(g), mirvel::Ready);
    fs::remove(programPath, ec);
}

} // namespace
