/*
 * Tests FindSteamInstall: it looks for a Steam root under HOME in a fixed order of candidate
 * folders and lists account folders under userdata. If loginusers.vdf names an account with a
 * folder, it narrows them to the most recent one. Also tested: the Steam environment check, the
 * launcher's own path, matching shortcuts.vdf entries to the launcher, and spotting a running
 * Steam process. FakeSteam builds a temporary home with these folders, and the helpers below write
 * loginusers.vdf text in Steam's tabbed layout. Some tests change HOME, the working folder and
 * Steam's variables.
 */
#include "launcher/online/steam_install.h"

#include "tests/harness/named_pipe.h"
#include "tests/harness/steam_fixture.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The Steam id of an account number, as loginusers.vdf writes it.
std::string SteamId(uint64_t account) { return std::to_string(76561197960265728ull + account); }

// One account block, keyed by the account's id, with an AccountName line and then the given flag
// lines inside braces.
std::string LoginBlock(uint64_t account, const std::string& body) {
    return "\t\"" + SteamId(account) + "\"\n\t{\n\t\t\"AccountName\"\t\t\"p\"\n" + body + "\t}\n";
}

// Wraps the blocks in the top-level "users" section.
std::string LoginUsers(const std::string& blocks) { return "\"users\"\n{\n" + blocks + "}\n"; }

// Writes the MostRecent and Timestamp lines. Passing nullptr leaves a line out, so cases can test
// missing keys.
std::string Flags(const char* mostRecent, const char* stamp) {
    std::string s;
    if (mostRecent) s += std::string("\t\t\"MostRecent\"\t\t\"") + mostRecent + "\"\n";
    if (stamp) s += std::string("\t\t\"Timestamp\"\t\t\"") + stamp + "\"\n";
    return s;
}

// Rules the cases pin down: an account marked MostRecent "1" wins; otherwise, or among several
// marked, the larger Timestamp wins; ties go to the account first in the file, not first among
// folders. Accounts without a folder are ignored. If no listed account has a folder, or the file
// is missing, unclosed or junk, every folder is kept. Keys match in any case, a stamp too long to
// parse counts as 0, and a block key must have exactly 17 digits.
TEST(SteamInstall, LoginUsersChoice) {
    const struct {
        const char* name;
        std::vector<std::string> folders;
        std::string loginUsers;
        std::vector<std::string> want;
    } cases[] = {
        {"most recent beats a larger stamp",
         {"11", "22"},
         LoginUsers(LoginBlock(11, Flags("0", "900")) + LoginBlock(22, Flags("1", "100"))),
         {"22"}},
        {"both most recent: larger stamp",
         {"11", "22"},
         LoginUsers(LoginBlock(11, Flags("1", "100")) + LoginBlock(22, Flags("1", "200"))),
         {"22"}},
        {"neither most recent: larger stamp",
         {"11", "22"},
         LoginUsers(LoginBlock(11, Flags(nullptr, "300")) + LoginBlock(22, Flags(nullptr, "200"))),
         {"11"}},
        {"ties keep the first",
         {"22", "11"},
         LoginUsers(LoginBlock(11, Flags("1", "5")) + LoginBlock(22, Flags("1", "5"))),
         {"11"}},
        {"an account without a folder is ignored",
         {"11", "22"},
         LoginUsers(LoginBlock(33, Flags("1", "999")) + LoginBlock(22, Flags("0", "1"))),
         {"22"}},
        {"no listed account has a folder: every folder",
         {"11", "22"},
         LoginUsers(LoginBlock(33, Flags("1", "1"))),
         {"11", "22"}},
        {"no loginusers.vdf", {"11", "22"}, "", {"11", "22"}},
        {"lower-case keys count",
         {"11", "22"},
         LoginUsers(LoginBlock(11, "\t\t\"timestamp\" \"9\"\n") + LoginBlock(22, "\t\t\"mostrecent\" \"1\"\n")),
         {"22"}},
        {"a 30-digit stamp counts as 0",
         {"11", "22"},
         LoginUsers(LoginBlock(11, Flags("0", "123456789012345678901234567890")) + LoginBlock(22, Flags("0", "2"))),
         {"22"}},
        {"the block needs 17 digits",
         {"11", "22"},
         LoginUsers("\t\"0" + SteamId(22) + "\"\n\t{\n" + Flags("1", "9") + "\t}\n"),
         {"11", "22"}},
        {"unclosed block",
         {"11", "22"},
         "\"users\"\n{\n\t\"" + SteamId(22) + "\"\n\t{\n\t\t\"MostRecent\" \"1\"\n",
         {"11", "22"}},
        {"junk", {"11", "22"}, "\x01\xff{{{}}}\"\"\"\"" + SteamId(22) + "\"{", {"11", "22"}},
    };
    for (const auto& c : cases) {
        testkit::FakeSteam steam;
        for (const std::string& f : c.folders) steam.Account(f);
        if (!c.loginUsers.empty()) steam.WriteLoginUsers(c.loginUsers);
        std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
        ASSERT_TRUE(install) << c.name;
        std::vector<std::string> got = install->userIds;
        std::vector<std::string> want = c.want;
        // A single expected id needs no sorting. A list of several comes in the file system's
        // order.
        if (want.size() > 1) {
            // Listing order is the file system's.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(SteamInstall, AccountFolders) {
    testkit::FakeSteam steam;
    steam.Account("0");
    steam.Account("01");
    steam.Account("abc");
    steam.Account("7");
    testkit::WriteFile(steam.root + "/userdata/8", "a file, not a folder");
    // "01" can never be chosen: account 1 is written without a leading zero.
    steam.WriteLoginUsers(LoginUsers(LoginBlock(1, Flags("1", "1"))));
    std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
    ASSERT_TRUE(install);
    std::vector<std::string> ids = install->userIds;
    std::sort(ids.begin(), ids.end());
    // "0", "abc" and the plain file "8" are no accounts. The chosen account 1 has no folder "1",
    // so every account folder is kept.
    EXPECT_EQ(ids, (std::vector<std::string>{"01", "7"}));

    // A home whose only folder is "0" has no accounts and gives no install.
    testkit::FakeSteam none;
    none.Account("0");
    EXPECT_FALSE(mirvel::FindSteamInstall());
}

TEST(SteamInstall, HugeLoginUsersIsScannedWithoutRecursion) {
    // One 1 MB block: a regular expression would recurse per byte here.
    testkit::FakeSteam steam;
    steam.Account("11");
    steam.Account("22");
    std::string filler(1 << 20, 'x');
    steam.WriteLoginUsers(
        LoginUsers(LoginBlock(11, "\"Pad\" \"" + filler + "\"\n" + Flags("0", "5")) + LoginBlock(22, Flags("1", "1"))));
    std::optional<mirvel::SteamInstall> install;
    std::thread t([&] { install = mirvel::FindSteamInstall(); }); // a thread's stack, as in the launcher
    t.join();
    ASSERT_TRUE(install);
    // The 1 MiB pad in account 11's block does not hide account 22's MostRecent flag.
    EXPECT_EQ(install->userIds, std::vector<std::string>{"22"});
}

TEST(SteamInstall, RootsInOrder) {
    const char* candidates[] = {".steam/steam", ".local/share/Steam",
                                ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                "snap/steam/common/.local/share/Steam"};
    // Each candidate alone is found, and the root is reported as HOME joined with that folder.
    for (const char* only : candidates) {
        testkit::FakeSteam steam(only);
        steam.Account("5");
        std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
        ASSERT_TRUE(install) << only;
        EXPECT_EQ(install->root, fs::path(steam.home) / only);
    }
    // Both native folders: the first wins, whatever loginusers.vdf in the second says.
    testkit::FakeSteam steam(".local/share/Steam");
    steam.Account("5");
    steam.WriteLoginUsers(LoginUsers(LoginBlock(5, Flags("1", "1"))));
    std::error_code ec;
    // Adds the first candidate beside the second. The first's account 6 is returned, not the
    // account 5 that the second's loginusers.vdf names.
    fs::create_directories(steam.home + "/.steam/steam/userdata/6", ec);
    std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
    ASSERT_TRUE(install);
    EXPECT_EQ(install->root, fs::path(steam.home) / ".steam/steam");
    EXPECT_EQ(install->userIds, std::vector<std::string>{"6"});

    // A link to the real folder counts, as Steam's own ".steam/steam" is one.
    testkit::FakeSteam linked("");
    fs::create_directories(linked.home + "/real/userdata/9", ec);
    fs::create_directories(linked.home + "/.steam", ec);
    fs::create_directory_symlink(linked.home + "/real", linked.home + "/.steam/steam", ec);
    install = mirvel::FindSteamInstall();
    ASSERT_TRUE(install);
    EXPECT_EQ(install->userIds, std::vector<std::string>{"9"});

    // A home with no candidate folder gives no install. So does an unset HOME.
    testkit::FakeSteam nothing("");
    EXPECT_FALSE(mirvel::FindSteamInstall());
    unsetenv("HOME");
    EXPECT_FALSE(mirvel::FindSteamInstall());
    // An empty HOME is no home: not the current folder.
    std::error_code cwdEc;
    fs::path cwd = fs::current_path(cwdEc);
    // The working folder holds a real Steam folder, so an empty HOME read as "." would find one.
    fs::current_path(steam.home, cwdEc);
    setenv("HOME", "", 1);
    EXPECT_FALSE(mirvel::FindSteamInstall());
    // Puts the working folder back for the tests that follow.
    fs::current_path(cwd, cwdEc);
}

// The check is true when either SteamGameId or SteamAppId is set and not empty. An empty value
// counts as unset.
TEST(SteamInstall, RunningUnderSteam) {
    const struct {
        const char* gameId;
        const char* appId;
        bool want;
    } cases[] = {
        {nullptr, nullptr, false}, {nullptr, "", false}, {"", "", false},
        {"123", nullptr, true},    {nullptr, "7", true}, {"", "7", true},
    };
    for (const auto& c : cases) {
        if (c.gameId)
            setenv("SteamGameId", c.gameId, 1);
        else
            unsetenv("SteamGameId");
        if (c.appId)
            setenv("SteamAppId", c.appId, 1);
        else
            unsetenv("SteamAppId");
        EXPECT_EQ(mirvel::RunningUnderSteam(), c.want) << (c.gameId ? c.gameId : "-") << (c.appId ? c.appId : "-");
    }
    // Clears both, so later tests do not look as if they run under Steam.
    unsetenv("SteamGameId");
    unsetenv("SteamAppId");
}

TEST(SteamInstall, LauncherFilePath) {
    testkit::FakeSteam steam;
    // Under FakeSteam, the launcher path is the one the fake names as the launcher.
    EXPECT_EQ(mirvel::LauncherFilePath(), fs::path(steam.launcher));
    // An empty APPIMAGE is ignored, and the running program's /proc/self/exe target is used
    // instead.
    setenv("APPIMAGE", "", 1);
    std::error_code ec;
    EXPECT_EQ(mirvel::LauncherFilePath(), fs::read_symlink("/proc/self/exe", ec));
}

// A map node with the given children and no key.
mirvel::VdfNode Entry(std::vector<mirvel::VdfNode> children) {
    mirvel::VdfNode n;
    n.type = mirvel::VdfMap;
    n.children = std::move(children);
    return n;
}

// A string node with the given key and value.
mirvel::VdfNode Str(const char* key, const std::string& value) {
    mirvel::VdfNode n;
    n.type = mirvel::VdfString;
    n.key = key;
    n.str = value;
    return n;
}

// Scans a range of entries and returns the first map that holds the launcher. Non-map entries are
// skipped, only the first child keyed "exe" in any letter case counts, and it must be a string. An
// empty quoted value never matches. Entry 3, with its dot segment and doubled slash, still
// matches, so paths are compared in normalized form.
TEST(SteamInstall, FindShortcutForExe) {
    std::string exe = "/opt/My Games/Mirvel's/launcher.AppImage";
    mirvel::VdfNode notAMap = Str("0", "\"" + exe + "\"");
    mirvel::VdfNode mapExe = Entry({});
    mapExe.children.push_back(Entry({}));
    mapExe.children[0].key = "exe"; // the first "exe" is no string: a later one does not count
    mapExe.children.push_back(Str("exe", "\"" + exe + "\""));
    std::vector<mirvel::VdfNode> list = {
        notAMap,
        mapExe,
        Entry({Str("Exe", "\"\"")}),
        Entry({Str("EXE", "\"/opt/My Games/./Mirvel's//launcher.AppImage\"")}),
        Entry({Str("exe", exe)}),
    };
    const mirvel::VdfNode* found = mirvel::FindShortcutForExe(list.data(), list.data() + list.size(), exe);
    EXPECT_EQ(found, &list[3]);
    // The first three entries hold no match: a non-map, a map whose first "exe" is no string, and
    // an empty value.
    EXPECT_EQ(mirvel::FindShortcutForExe(list.data(), list.data() + 3, exe), nullptr);
    EXPECT_EQ(mirvel::FindShortcutForExe(list.data(), list.data() + list.size(), "/opt/other"), nullptr);
}

// A shortcuts.vdf with one entry for exe.
std::string ShortcutsFile(const std::string& exe) {
    std::vector<mirvel::VdfNode> root(1);
    root[0].key = "Shortcuts";
    root[0].children.push_back(Entry({Str("exe", "\"" + exe + "\"")}));
    root[0].children[0].key = "0";
    std::vector<uint8_t> out;
    mirvel::WriteVdfMap(root, out);
    return std::string(out.begin(), out.end());
}

// The check holds only when every account's shortcuts file lists the launcher. A missing file,
// extra bytes after the data, another path, or an empty account list each make it false.
TEST(SteamInstall, InLibraryOnlyWhenEveryAccountHasIt) {
    testkit::FakeSteam steam;
    steam.Account("11");
    steam.Account("22");
    std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
    ASSERT_TRUE(install);
    EXPECT_FALSE(mirvel::IsInSteamLibrary(*install));
    testkit::WriteFile(steam.ShortcutsPath("11"), ShortcutsFile(steam.launcher));
    EXPECT_FALSE(mirvel::IsInSteamLibrary(*install));
    testkit::WriteFile(steam.ShortcutsPath("22"), ShortcutsFile(steam.launcher));
    EXPECT_TRUE(mirvel::IsInSteamLibrary(*install));
    testkit::WriteFile(steam.ShortcutsPath("22"), ShortcutsFile(steam.launcher) + "x");
    EXPECT_FALSE(mirvel::IsInSteamLibrary(*install));
    testkit::WriteFile(steam.ShortcutsPath("22"), ShortcutsFile("/somewhere/else"));
    EXPECT_FALSE(mirvel::IsInSteamLibrary(*install));
    mirvel::SteamInstall none = *install;
    none.userIds.clear();
    EXPECT_FALSE(mirvel::IsInSteamLibrary(none));
}

// Steam's files as pipes, endless devices or files past the cap: read as no
// file at all, at once. A link to a regular file is read as that file.
TEST(SteamInstall, FilesThatAreNoRegularFileReadAsUnreadable) {
    for (testkit::HostileKind kind : testkit::kHostileKinds) {
        SCOPED_TRACE(testkit::HostileKindName(kind));
        testkit::FakeSteam steam;
        steam.Account("11");
        steam.Account("22");
        // Replaces loginusers.vdf and account 11's shortcuts with a file of this kind. Account 22
        // keeps a valid shortcuts file.
        testkit::HostileFile login(steam.root + "/config/loginusers.vdf", kind, 5);
        testkit::HostileFile list(steam.ShortcutsPath("11"), kind, 5);
        ASSERT_TRUE(login.ok() && list.ok());
        testkit::WriteFile(steam.ShortcutsPath("22"), ShortcutsFile(steam.launcher));
        auto start = std::chrono::steady_clock::now();
        std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
        ASSERT_TRUE(install);
        std::vector<std::string> ids = install->userIds;
        std::sort(ids.begin(), ids.end());
        // loginusers.vdf is read as absent, so both account folders are kept. Account 11's
        // unreadable list keeps the launcher out of the library.
        EXPECT_EQ(ids, (std::vector<std::string>{"11", "22"})); // every account folder
        EXPECT_FALSE(mirvel::IsInSteamLibrary(*install));
        // The three-second bound shows the hostile files were turned down at once, not read until
        // a timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(login.Untouched());
        EXPECT_TRUE(list.Untouched());
    }

    // Links to regular files are fine.
    testkit::FakeSteam steam;
    steam.Account("11");
    steam.Account("22");
    // Links pointing to regular files are followed and read as those files.
    testkit::WriteFile(steam.dir / "login.vdf", LoginUsers(LoginBlock(22, Flags("1", "1"))));
    fs::create_symlink(steam.dir / "login.vdf", steam.root + "/config/loginusers.vdf");
    testkit::WriteFile(steam.dir / "list.vdf", ShortcutsFile(steam.launcher));
    fs::create_symlink(steam.dir / "list.vdf", steam.ShortcutsPath("22"));
    std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
    ASSERT_TRUE(install);
    EXPECT_EQ(install->userIds, std::vector<std::string>{"22"});
    EXPECT_TRUE(mirvel::IsInSteamLibrary(*install));
}

// A "steam" that has exited but is not yet reaped (a zombie) still has its
// /proc folder and name; it is not running.
TEST(SteamInstall, ZombieSteamIsNotRunning) {
    testkit::FakeSteam steam;
    ASSERT_FALSE(mirvel::IsSteamRunning());
    // The harness starts a "steam" child that exits and is left unreaped, and returns its pid.
    pid_t pid = testkit::StartZombieSteam();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(mirvel::IsSteamRunning());
    // Reaping it here keeps the zombie from outliving the test.
    waitpid(pid, nullptr, 0);
}

TEST(SteamInstall, SteamRunningWhileTheStandInLives) {
    testkit::FakeSteam steam;
    EXPECT_FALSE(mirvel::IsSteamRunning());
    steam.StartSteam(true);
    EXPECT_TRUE(mirvel::IsSteamRunning());
    steam.StopSteam();
    EXPECT_TRUE(steam.SteamEnded());
    EXPECT_FALSE(mirvel::IsSteamRunning());
}

} // namespace
