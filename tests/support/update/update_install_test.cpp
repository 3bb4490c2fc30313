/*
 * Tests qel::InstallUpdate on its two roads. On the AppImage road, the file named by APPIMAGE,
 * with APPDIR set to this program's folder, is downloaded, checked for an ELF header, written
 * beside itself as "<name>.new" and renamed over the old file. On the zip road, any other asset is
 * fetched with a SHA256SUMS line, unpacked into a work folder, checked against its
 * update-files.txt and placed file by file. AppImageSetup and ZipSetup each build a temporary
 * folder, a FakeFetch attached to an UpdaterConfig and a ReleaseInfo; each test then sets
 * environment, files or hooks, calls Install, and checks the returned sentence, the files left on
 * disk and the UpdateOutcome. Several tests fork a child that lowers a file-size or memory limit,
 * or changes user, so the failure happens in the child while the parent inspects the disk.
 * UpdateWorkFolder, KeepFolders and InstallResultMessage are also tested directly.
 */
#include "support/update/update_install.h"

#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/file_list.h"
#include "support/update/staged_install.h"
#include "tests/harness/busy_folder.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using updatetest::FakeFetch;
using updatetest::ScopedEnv;

namespace {

// Returned when the downloaded AppImage fails the header check; in the refusal table these cases
// fetch exactly once.
const char* kCheckFailed = "The download did not pass its check, so nothing "
                           "was changed. Try again later.";
// Returned before any download when APPIMAGE is unset or empty, or when APPDIR is not this
// program's own folder.
const char* kNotAnAppImage = "This copy is not running as an AppImage, so it cannot update itself. "
                             "Download the new version from the release page.";
// Returned when "<AppImage>.new" cannot be written: a folder sits at that name, or the write runs
// into a file-size limit.
const char* kCannotSaveBeside = "Could not save the update beside the AppImage. Is its folder read only?";
// Returned when the final rename of the ".new" file onto the AppImage path fails.
const char* kCannotReplace = "Could not replace the AppImage with the new version.";
// Key in fetch.answers. The success test expects it to be the only URL asked for, so the AppImage
// road fetches no checksum file.
const char* kAssetUrl = "https://e.test/MirvelCollection-1.0.9-linux-x86_64.AppImage";

// Used both for SHA256SUMS lines and for update-files.txt lines, so the expected digests are
// computed exactly the way the installer compares them.
std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

// The 07777 mask keeps the setuid, setgid and sticky bits as well as the permissions. A failed
// stat gives -1, so a missing file never equals an expected mode such as 0755 or 0700.
int Mode(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    return (int)(info.st_mode & 07777);
}

// ---- AppImage road
// -----------------------------------------------------------

struct AppImageSetup {
    // Declared first because members initialize in declaration order, and appImage is built from
    // dir.
    testkit::TempDir dir;
    std::string appImage = dir / "MirvelCollection.AppImage";
    // Kept const so every failure test can compare the file on disk against the bytes it started
    // with.
    const std::string oldBytes = "\x7f"
                                 "ELF old launcher";
    // Starts with 0x7f 'E' 'L' 'F', so it passes the header check. Tests overwrite it to make the
    // check fail or to make the download too large.
    std::string newBytes = "\x7f"
                           "ELF new launcher 1.0.9";
    FakeFetch fetch;
    qel::UpdaterConfig config;
    qel::ReleaseInfo release;

    // Writes the old AppImage with mode 0700. The success test then expects 0755, so the installer
    // sets the mode itself rather than copying the old one.
    AppImageSetup() {
        testkit::WriteFile(appImage, oldBytes);
        chmod(appImage.c_str(), 0700);
        // From here on, InstallUpdate's downloads are answered from fetch.answers and recorded in
        // fetch.asked, which the tests inspect.
        fetch.Attach(config);
        release.version = "1.0.9";
        release.assetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
        release.assetUrl = kAssetUrl;
    }
    // The answer is set at call time so a test that changes newBytes after construction is served
    // the changed bytes. A Task supplied through given is used in place of a fresh one.
    std::string Install(qel::UpdateOutcome* outcome, qel::Task* given = nullptr) {
        fetch.answers[kAssetUrl] = newBytes;
        qel::Task task;
        return qel::InstallUpdate(given ? *given : task, config, release, outcome);
    }
};

// Starts from a leftover ".new" file and a stale message. Success must overwrite the leftover,
// leave no ".new" behind, report one installed file and replace the message.
TEST(InstallUpdate, AppImageIsReplacedInOneRename) {
    AppImageSetup s;
    ScopedEnv appImage("APPIMAGE", s.appImage.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    testkit::WriteFile(s.appImage + ".new", "left by an interrupted try");
    qel::UpdateOutcome outcome;
    outcome.message = "stale";
    EXPECT_EQ(s.Install(&outcome), "");
    EXPECT_EQ(testkit::ReadFile(s.appImage), s.newBytes);
    // The old file had mode 0700, so 0755 here shows the new file's mode is set explicitly.
    EXPECT_EQ(Mode(s.appImage), 0755);
    EXPECT_FALSE(testkit::Exists(s.appImage + ".new"));
    EXPECT_TRUE(outcome.installed);
    EXPECT_EQ(outcome.filesInstalled, 1);
    EXPECT_EQ(outcome.filesRemoved, 0);
    EXPECT_EQ(outcome.message, "Version 1.0.9 is installed. Restart to use it.");
    EXPECT_EQ(s.fetch.asked, (std::vector<std::string>{kAssetUrl}));
}

// Environment refusals must stop before any download, and header refusals stop after one download.
// In every case the old bytes stay, no ".new" is left, and outcome.installed is cleared.
TEST(InstallUpdate, AppImageRefusals) {
    struct Case {
        const char* name;
        // Any other non-null text is used literally as the variable's value, as in the empty case.
        const char* appImage; // "<file>": the test's AppImage
        const char* appDir;   // "<own>": this program's folder, "<temp>": an unrelated folder
        std::string body;
        std::string result;
        bool fetched;
    };
    // The header cases show the check reads four bytes: three bytes fail, and so does a wrong
    // fourth byte or a zip signature.
    const Case cases[] = {
        {"APPIMAGE unset", nullptr, "<own>",
         "\x7f"
         "ELF new",
         kNotAnAppImage, false},
        {"APPIMAGE empty", "", "<own>",
         "\x7f"
         "ELF new",
         kNotAnAppImage, false},
        {"APPDIR unset", "<file>", nullptr,
         "\x7f"
         "ELF new",
         kNotAnAppImage, false},
        {"APPDIR of another program", "<file>", "<temp>",
         "\x7f"
         "ELF new",
         kNotAnAppImage, false},
        {"three bytes", "<file>", "<own>",
         "\x7f"
         "EL",
         kCheckFailed, true},
        {"fourth byte not F", "<file>", "<own>",
         "\x7f"
         "ELG new",
         kCheckFailed, true},
        {"a zip, not an ELF", "<file>", "<own>", "PK\x03\x04", kCheckFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppImageSetup s;
        s.newBytes = c.body;
        std::string appImageValue =
            c.appImage && std::string(c.appImage) == "<file>" ? s.appImage : (c.appImage ? c.appImage : "");
        // "<temp>" gives the test's own temporary folder, an existing folder that is not this
        // program's. That shows APPDIR must match the running program's folder, not merely exist.
        std::string appDirValue = !c.appDir                          ? ""
                                  : std::string(c.appDir) == "<own>" ? updatetest::OwnProgramFolder()
                                                                     : s.dir.path();
        // A null value is passed for the "unset" cases, so the variable is absent rather than
        // empty.
        ScopedEnv appImage("APPIMAGE", c.appImage ? appImageValue.c_str() : nullptr);
        ScopedEnv appDir("APPDIR", c.appDir ? appDirValue.c_str() : nullptr);
        qel::UpdateOutcome outcome;
        // Set beforehand so the final check proves a refusal clears the flag rather than leaving
        // it untouched.
        outcome.installed = true;
        EXPECT_EQ(s.Install(&outcome), c.result);
        EXPECT_EQ(s.fetch.asked.size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(testkit::ReadFile(s.appImage), s.oldBytes);
        EXPECT_FALSE(testkit::Exists(s.appImage + ".new"));
        EXPECT_FALSE(outcome.installed);
    }
}

// Cancelling inside the fetch callback must stop the install after the download but before
// anything is written beside the AppImage. It also shows that a null outcome is accepted.
TEST(InstallUpdate, AppImageCancelAfterTheDownloadChangesNothing) {
    AppImageSetup s;
    ScopedEnv appImage("APPIMAGE", s.appImage.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    s.fetch.onFetch = [](qel::Task* task) { task->cancel = true; };
    EXPECT_EQ(s.Install(nullptr), "Cancelled.");
    EXPECT_EQ(testkit::ReadFile(s.appImage), s.oldBytes);
    EXPECT_FALSE(testkit::Exists(s.appImage + ".new"));
}

// A folder holding the player's file sits at "<name>.new". The installer must refuse without
// deleting that folder or its contents, and must leave the AppImage alone.
TEST(InstallUpdate, AppImageFolderInTheWayOfNew) {
    AppImageSetup s;
    ScopedEnv appImage("APPIMAGE", s.appImage.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    testkit::WriteFile(s.appImage + ".new/player-file", "mine");
    EXPECT_EQ(s.Install(nullptr), kCannotSaveBeside);
    EXPECT_EQ(testkit::ReadFile(s.appImage), s.oldBytes);
    EXPECT_EQ(testkit::ReadFile(s.appImage + ".new/player-file"), "mine");
}

// After the rename fails, the ".new" file written beside the target is removed, and the folder at
// the target keeps its contents.
TEST(InstallUpdate, AppImageRenameFailureRemovesTheNewFile) {
    AppImageSetup s;
    // A non-empty folder at the AppImage's name: the rename over it fails.
    std::string target = s.dir / "Folder.AppImage";
    testkit::WriteFile(target + "/inside", "x");
    ScopedEnv appImage("APPIMAGE", target.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    EXPECT_EQ(s.Install(nullptr), kCannotReplace);
    EXPECT_FALSE(testkit::Exists(target + ".new"));
    EXPECT_EQ(testkit::ReadFile(target + "/inside"), "x");
}

// Writes fail with EFBIG in a child limited to a small file size.
TEST(InstallUpdate, AppImageWriteFailureLeavesNoNewFile) {
    // 4 + 200000 bytes, which is larger than the 50000-byte file-size limit the child sets, so the
    // write beside the AppImage fails partway.
    AppImageSetup s;
    s.newBytes = "\x7f"
                 "ELF" +
                 std::string(200000, 'n');
    ScopedEnv appImage("APPIMAGE", s.appImage.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    // The file-size limit and the ignored signal apply only to the child, so the parent can still
    // read the results normally.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE returns an error instead of killing the
        // child, so the installer gets to handle the failure.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {50000, 50000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string result = s.Install(nullptr);
        // _exit skips the child's copies of destructors and test-framework exit handling. The
        // outcome travels back only as exit status 0 or 1.
        _exit(result == kCannotSaveBeside ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal, for example if SIGXFSZ were not ignored, fails here rather than
    // reading as success.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testkit::ReadFile(s.appImage), s.oldBytes);
    EXPECT_FALSE(testkit::Exists(s.appImage + ".new"));
}

// A lower-case ".appimage" suffix does not count as an AppImage. The unpack hook being called
// proves the zip road was taken, and the AppImage is left unchanged.
TEST(InstallUpdate, AppImageNameInOtherCaseTakesTheZipRoad) {
    AppImageSetup s;
    ScopedEnv appImage("APPIMAGE", s.appImage.c_str());
    ScopedEnv appDir("APPDIR", updatetest::OwnProgramFolder().c_str());
    s.release.assetName = "MirvelCollection-1.0.9-linux-x86_64.appimage";
    s.config.workDir = s.dir / "work";
    s.config.installDir = s.dir / "install";
    // Whatever text the unpack hook returns comes back as Install's result, which makes reaching
    // this hook easy to detect.
    s.config.unpackFn = [](const std::string&, const std::string&) { return std::string("unpack was asked"); };
    EXPECT_EQ(s.Install(nullptr), "unpack was asked");
    EXPECT_EQ(testkit::ReadFile(s.appImage), s.oldBytes);
}

} // namespace

// ---- Zip road ------------------------------------------------------------------

namespace {

const char* kZipUrl = "https://e.test/Game-1.0.9.zip";
const char* kSumsUrl = "https://e.test/SHA256SUMS.txt";
// Every kind of list failure in the damaged-list table gives this same sentence; only the log line
// differs.
const char* kDamaged = "The update's file list is damaged, so nothing was changed.";
// Returned when programName is set but no file of that name is found anywhere in the unpacked
// tree.
const char* kNoProgram = "The update did not contain the game's program, so nothing was changed.";

// Builds one list line as "<digest> <size> <path>". For example, ListLine("game", "new game")
// gives the digest of those 8 bytes, then " 8 game\n".
std::string ListLine(const std::string& path, const std::string& bytes) {
    return Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
}

using updatetest::ZipMember;

struct ZipSetup {
    testkit::TempDir dir;
    std::string install = dir / "install";
    std::string work = dir / "work";
    FakeFetch fetch;
    qel::UpdaterConfig config;
    qel::ReleaseInfo release;

    ZipSetup() {
        std::error_code ec;
        // Creates the install folder so tests can Put files and later check it with fs::is_empty.
        // The error code is ignored.
        fs::create_directories(install, ec);
        config.installDir = install;
        config.programName = "game";
        config.workDir = work;
        // Paths under these entries are the player's. The main zip test shows mirvel.txt keeps the
        // player's copy even though the update ships and lists its own.
        config.keep = {"games", "save-backups", "cache", "mirvel.txt"};
        fetch.Attach(config);
        release.version = "1.0.9";
        release.assetName = "Game-1.0.9-linux-x86_64.zip";
        release.assetUrl = kZipUrl;
        release.sumsUrl = kSumsUrl;
    }
    // Serves the zip together with a SHA256SUMS line naming release.assetName, so the download
    // passes its check unless a test changes the answers.
    void Serve(const std::vector<ZipMember>& members) {
        std::string zip = dir / "made.zip";
        // An ASSERT inside a void helper only returns from Serve. The caller still runs Install,
        // which then fails with no zip to fetch.
        ASSERT_TRUE(updatetest::MakeZip(zip, members));
        std::string bytes = testkit::ReadFile(zip);
        fetch.answers[kZipUrl] = bytes;
        fetch.answers[kSumsUrl] = Digest(bytes) + "  " + release.assetName + "\n";
    }
    // Uses a fresh Task each call, so a cancel flag from an earlier call never carries over.
    std::string Install(qel::UpdateOutcome* outcome = nullptr) {
        qel::Task task;
        return qel::InstallUpdate(task, config, release, outcome);
    }
    // Paths are relative to the install folder; WriteFile is relied on to create missing parent
    // folders, as in "games/Disc/default.xex".
    void Put(const std::string& relative, const std::string& bytes) const {
        testkit::WriteFile(install + "/" + relative, bytes);
    }
    std::string Read(const std::string& relative) const { return testkit::ReadFile(install + "/" + relative); }
    bool Has(const std::string& relative) const { return testkit::Exists(install + "/" + relative); }
};

// The old list names gone.bin and the new one does not, so gone.bin is retired and filesRemoved is
// 1. same.bin is unchanged and is not counted, and mirvel.txt is listed but kept.
TEST(InstallUpdate, ZipWithAListInstallsWhatChangedAndRetires) {
    ZipSetup s;
    s.Put("game", "old game");
    s.Put("data/same.bin", "unchanged");
    s.Put("data/gone.bin", "retired file");
    s.Put("mirvel.txt", "the player's settings");
    s.Put("games/Disc/default.xex", "the player's game");
    // The installed list describes version 1.0.8. The retired file is found by comparing this list
    // with the new one.
    s.Put("update-files.txt", "version 1.0.8\n" + ListLine("game", "old game") +
                                  ListLine("data/same.bin", "unchanged") + ListLine("data/gone.bin", "retired file"));
    const std::string list = "version 1.0.9\n" + ListLine("game", "new game") + ListLine("data/same.bin", "unchanged") +
                             ListLine("data/added.bin", "added") + ListLine("mirvel.txt", "shipped settings");
    // Every member sits under one top folder "Game", which is taken as the root, so paths install
    // without that prefix.
    s.Serve({{"Game/game", "new game"},
             {"Game/data/same.bin", "unchanged"},
             {"Game/data/added.bin", "added"},
             {"Game/mirvel.txt", "shipped settings"},
             {"Game/update-files.txt", list}});
    qel::UpdateOutcome outcome;
    EXPECT_EQ(s.Install(&outcome), "");
    EXPECT_EQ(s.Read("game"), "new game");
    EXPECT_EQ(s.Read("data/added.bin"), "added");
    EXPECT_EQ(s.Read("update-files.txt"), list);
    EXPECT_FALSE(s.Has("data/gone.bin"));
    EXPECT_EQ(s.Read("mirvel.txt"), "the player's settings");
    EXPECT_EQ(s.Read("games/Disc/default.xex"), "the player's game");
    // No ".old" backup remains after a successful install.
    EXPECT_FALSE(s.Has("game.old"));
    EXPECT_TRUE(outcome.installed);
    EXPECT_EQ(outcome.filesInstalled, 3); // game, added.bin and the list itself
    EXPECT_EQ(outcome.filesRemoved, 1);
    EXPECT_EQ(outcome.message, "Version 1.0.9 is installed. Restart to use it.");
    EXPECT_FALSE(testkit::Exists(s.work)); // the whole work folder goes after a success
    // The log line counts the four entries of the new list; outcome.filesInstalled uses its own
    // count, shown above.
    EXPECT_TRUE(s.fetch.Logged("update: version 1.0.9 lists 4 files; 3 to install"));
    EXPECT_TRUE(s.fetch.Logged("update: installed version 1.0.9"));
}

// Every case serves the same members: "game" with the case's bytes, "GAME", "game.new", and "peek"
// linking to a file outside. The install must fail, leave the old game, install no list, delete
// the unpacked files and keep update.zip for a later try.
TEST(InstallUpdate, DamagedListsChangeNothing) {
    const std::string good = ListLine("game", "new game");
    struct Case {
        const char* name;
        std::string list;
        std::string stagedGame;
        std::string logLine;
    };
    const Case cases[] = {
        {"bad size on line 3", "version 1.0.9\n" + good + std::string(64, 'a') + " 12x game2\n", "new game",
         "update: update-files.txt: line 3: not a size"},
        {"unsafe path", "version 1.0.9\n" + good + ListLine("../outside", "x"), "new game",
         "update: update-files.txt: line 3: unsafe path ../outside"},
        {"not a list at all", "<html>", "new game", "update: update-files.txt: line 1: not \"<sha256> <size> <path>\""},
        {"staged copy differs in one byte", "version 1.0.9\n" + good, "new gamf",
         "update: the update's copy of game does not match its file list"},
        {"a path twice in other case", "version 1.0.9\n" + good + ListLine("GAME", "new game"), "new game", ""},
        {"a path and its .new", "version 1.0.9\n" + good + ListLine("game.new", "new game"), "new game", ""},
        {"a listed copy that links out of the update", "version 1.0.9\n" + good + ListLine("peek", "outside bytes"),
         "new game", "update: the update's copy of peek does not match its file list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        s.Put("game", "old game");
        // The target of the "peek" link; a link-following check would find these bytes and wrongly
        // accept them.
        testkit::WriteFile(s.dir / "outside.bin", "outside bytes");
        s.Serve({{"Game/game", c.stagedGame},
                 {"Game/GAME", "new game"},
                 {"Game/game.new", "new game"},
                 {"Game/peek", s.dir / "outside.bin", true},
                 {"Game/update-files.txt", c.list}});
        qel::UpdateOutcome outcome;
        EXPECT_EQ(s.Install(&outcome), kDamaged);
        EXPECT_EQ(s.Read("game"), "old game");
        EXPECT_FALSE(s.Has("update-files.txt"));
        EXPECT_FALSE(s.Has("game.new"));
        EXPECT_FALSE(outcome.installed);
        EXPECT_FALSE(testkit::Exists(s.work + "/files"));
        EXPECT_TRUE(testkit::Exists(s.work + "/update.zip"));
        // Cases with an empty log line check only the result and the files.
        if (!c.logLine.empty()) {
            // On failure, the last log line is printed to show what the installer reported
            // instead.
            EXPECT_TRUE(s.fetch.Logged(c.logLine)) << s.fetch.log.back();
        }
    }
}

// With no program name, a single top folder is stripped, while two top entries keep their paths.
// With a name, the shallowest folder holding that program is the root, and the name matches
// regardless of case. Without the program, the result is kNoProgram and nothing is installed.
TEST(InstallUpdate, ZipRootIsFound) {
    struct Case {
        const char* name;
        const char* programName;
        std::vector<ZipMember> members;
        std::string result;
        std::vector<std::string> installed; // relative paths expected in the install folder
    };
    const Case cases[] = {
        {"one top folder, no program name",
         "",
         {{"Top/a.txt", "a"}, {"Top/sub/b.txt", "b"}},
         "",
         {"a.txt", "sub/b.txt"}},
        {"two top entries", "", {{"Top/a.txt", "a"}, {"readme.txt", "r"}}, "", {"Top/a.txt", "readme.txt"}},
        {"shallowest program wins",
         "game",
         {{"Top/deep/er/game", "deep"}, {"Top/game", "top"}, {"Top/data.bin", "d"}},
         "",
         {"game", "data.bin"}},
        {"program name in other case", "game", {{"Top/GAME", "g"}}, "", {"GAME"}},
        {"no program", "game", {{"Top/other", "o"}}, kNoProgram, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        s.config.programName = c.programName;
        s.Serve(c.members);
        EXPECT_EQ(s.Install(), c.result);
        for (const std::string& path : c.installed) EXPECT_TRUE(s.Has(path)) << path;
        // Top/game and Top/deep/er/game both exist; reading "top" proves the shallower copy chose
        // the root.
        if (std::string(c.name) == "shallowest program wins") {
            EXPECT_EQ(s.Read("game"), "top");
        }
        // On any failure the install folder must stay completely empty.
        if (!c.result.empty()) {
            EXPECT_TRUE(fs::is_empty(s.install));
        }
    }
}

// Hostile archives: nothing lands outside the install folder, links out of the
// archive are not followed, and the player's files stay.
TEST(InstallUpdate, HostileZipsTouchNothingOutside) {
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
    };
    // A separate folder the archives point into. Its files must be unchanged, and nothing new may
    // appear in it.
    testkit::TempDir outside;
    const std::string secret = outside / "secret.txt";
    testkit::WriteFile(secret, "secret");
    const std::string absolute = outside / "absolute.txt";
    // Members have no top folder, so the archive root is the root. Each case checks the files
    // outside; the install itself may succeed or fail.
    const Case cases[] = {
        {"dot-dot member", {{"game", "g"}, {"../escaped.txt", "x"}, {"../../escaped2.txt", "x"}}},
        {"absolute member", {{"game", "g"}, {absolute, "x"}}},
        {"link out of the archive", {{"game", "g"}, {"peek", secret, true}}},
        {"link to a folder out of it", {{"game", "g"}, {"dir", outside.path(), true}}},
        {"link then file through it", {{"game", "g"}, {"dir", outside.path(), true}, {"dir/planted.txt", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        s.Put("mirvel.txt", "the player's settings");
        s.Serve(c.members);
        std::string result = s.Install();
        EXPECT_EQ(s.Read("mirvel.txt"), "the player's settings");
        EXPECT_FALSE(testkit::Exists(s.dir / "escaped.txt"));
        // Relative to the install folder, "../escaped.txt" lands in s.dir and "../../escaped2.txt"
        // in its parent. Both places are checked.
        EXPECT_FALSE(testkit::Exists(s.dir.path() + "/../escaped2.txt"));
        EXPECT_FALSE(testkit::Exists(absolute));
        EXPECT_FALSE(testkit::Exists(outside / "planted.txt"));
        // Neither the link nor anything reached through it may appear in the install folder. On
        // failure the result sentence is printed.
        EXPECT_FALSE(s.Has("peek")) << result;
        EXPECT_FALSE(s.Has("dir/secret.txt")) << result;
        EXPECT_EQ(testkit::ReadFile(secret), "secret");
        // Archives that are accepted must still install their one ordinary member.
        if (result.empty()) {
            EXPECT_EQ(s.Read("game"), "g");
        }
    }
}

// Stand-ins first on PATH (or alone on it): "install unzip" only when
// neither unpacker is there; when both ran and failed the sentence says so and
// asks about the disk. The download is kept after a failure.
TEST(InstallUpdate, UnpackFallsBackToBsdtar) {
    // Returned only when neither unzip nor bsdtar can be found on PATH.
    const char* kInstallUnzip = "Could not unpack the update: install unzip with your package manager.";
    // Returned when an unpacker ran and failed. The download stays in the work folder for a later
    // try.
    const char* kUnpackFailed = "Could not unpack the update, so nothing was changed. Is the disk full?";
    const struct {
        const char* name;
        const char* unzip;  // stand-in body; null: none
        const char* bsdtar; // stand-in body; null: none
        // When false, PATH holds only the test's bin folder, so the system's unzip and bsdtar are
        // hidden.
        bool systemPath;    // the real PATH after the stand-ins
        const char* result;
    } cases[] = {
        {"unzip fails, bsdtar unpacks", "exit 9\n", nullptr, true, ""},
        {"both fail", "exit 9\n", "exit 1\n", true, kUnpackFailed},
        {"neither on PATH", nullptr, nullptr, false, kInstallUnzip},
        {"only bsdtar on PATH", nullptr, "exec /usr/bin/bsdtar \"$@\"\n", false, ""},
        {"only unzip on PATH, failing", "exit 9\n", nullptr, false, kUnpackFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        fs::create_directories(s.dir / "bin");
        // Writes an executable shell script for each tool that has a body. It appends to
        // "<tool>-ran" before running its body, so the test can see whether it was called.
        for (const char* name : {"unzip", "bsdtar"}) {
            const char* body = std::string(name) == "unzip" ? c.unzip : c.bsdtar;
            if (!body) continue;
            std::string script = s.dir / ("bin/" + std::string(name));
            // ShellQuote keeps the marker path a single word in the script even if the temporary
            // folder's path contains spaces.
            testkit::WriteFile(script, "#!/bin/sh\necho ran >> " +
                                           qel::ShellQuote(s.dir / (std::string(name) + "-ran")) + "\n" + body);
            chmod(script.c_str(), 0755);
        }
        std::string path = s.dir / "bin";
        // Puts the test's scripts ahead of the real tools, so unzip here fails with 9 and the real
        // bsdtar is found next.
        if (c.systemPath) path += ":" + std::string(getenv("PATH"));
        ScopedEnv pathEnv("PATH", path.c_str());
        s.Serve({{"Top/game", "g"}, {"Top/x.txt", "x"}});
        EXPECT_EQ(s.Install(), c.result);
        // The marker exists exactly when an unzip script exists, so unzip is tried first whenever
        // it is present.
        EXPECT_EQ(testkit::Exists(s.dir / "unzip-ran"), c.unzip != nullptr);
        // An empty result sentence means success, and only then is the game installed.
        EXPECT_EQ(s.Has("game"), *c.result == 0);
        // update.zip is kept exactly when the install failed, and the unpacked files never outlive
        // the attempt.
        EXPECT_EQ(testkit::Exists(s.work + "/update.zip"), *c.result != 0);
        EXPECT_FALSE(testkit::Exists(s.work + "/files"));
    }
}

// The real unzip and bsdtar meet a full disk (a file-size limit, in a child):
// a small zip that unpacks to far more says the unpacking failed, not that
// unzip is missing, and the game is untouched.
TEST(InstallUpdate, UnpackingOntoAFullDiskSaysSo) {
    // 2u << 20 is 2,097,152 zero bytes and must compress below 64u << 10, which is 65,536 bytes.
    // The child's limit of 256u << 10, 262,144 bytes, lets the download be saved but stops the
    // unpacking.
    ZipSetup s;
    s.Put("game", "old game");
    std::string zip = s.dir / "made.zip";
    ASSERT_TRUE(
        updatetest::MakeZip(zip, {{"Top/game", "new game"}, {"Top/big.bin", std::string(2u << 20, '\0')}}, true));
    const std::string bytes = testkit::ReadFile(zip);
    ASSERT_LT(bytes.size(), 64u << 10);
    s.fetch.answers[kZipUrl] = bytes;
    // The checksum must match these exact bytes, so the download passes its check and the failure
    // comes from unpacking.
    s.fetch.answers[kSumsUrl] = Digest(bytes) + "  " + s.release.assetName + "\n";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Resource limits pass across fork and exec, so the real unzip or bsdtar run by the
        // installer hit the same 262,144-byte limit.
        rlimit limit = {256u << 10, 256u << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string result = s.Install();
        _exit(result == "Could not unpack the update, so nothing was changed. Is the disk full?" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked in the parent after the child has exited: the failed unpack left the installed game
    // as it was.
    EXPECT_EQ(s.Read("game"), "old game");
    EXPECT_FALSE(testkit::Exists(s.work + "/files"));
}

// A folder at "data.bin.new" stops staging, so the first try fails without changing the game. Once
// that folder is removed, the second try reuses the checked update.zip without downloading it
// again. It then installs game, data.bin and the list, which makes three files.
TEST(InstallUpdate, ASecondTryReusesTheCheckedDownload) {
    ZipSetup s;
    s.Put("game", "old game");
    const std::string list = "version 1.0.9\n" + ListLine("game", "new game") + ListLine("data.bin", "data");
    s.Serve({{"Top/game", "new game"}, {"Top/data.bin", "data"}, {"Top/update-files.txt", list}});
    // WriteFile creates the folder "data.bin.new" as the parent of "in-the-way". A folder at the
    // staging name cannot be written as a file.
    s.Put("data.bin.new/in-the-way", "x"); // the staged copy cannot be written
    EXPECT_EQ(s.Install(), "Could not write the update into the game folder, so nothing was changed. Is it read only?");
    EXPECT_EQ(s.Read("game"), "old game");
    EXPECT_FALSE(s.Has("game.new"));
    EXPECT_EQ(s.fetch.TimesAsked(kZipUrl), 1);
    EXPECT_TRUE(testkit::Exists(s.work + "/update.zip"));

    fs::remove_all(s.install + "/data.bin.new");
    qel::UpdateOutcome outcome;
    EXPECT_EQ(s.Install(&outcome), "");
    // Still one request for the zip, so the saved download was checked and used instead of being
    // fetched again.
    EXPECT_EQ(s.fetch.TimesAsked(kZipUrl), 1);
    EXPECT_TRUE(s.fetch.Logged("update: using the checked download from an earlier try"));
    EXPECT_EQ(s.Read("game"), "new game");
    EXPECT_EQ(outcome.filesInstalled, 3);
}

TEST(InstallUpdate, ZipCancelAfterTheDownloadChangesNothing) {
    ZipSetup s;
    s.Put("game", "old game");
    s.Serve({{"Top/game", "new game"}});
    // task is null-checked here; the cancel takes effect after the zip is downloaded but before
    // anything is unpacked into work/files.
    s.fetch.onFetch = [](qel::Task* task) {
        if (task) task->cancel = true;
    };
    EXPECT_EQ(s.Install(), "Cancelled.");
    EXPECT_EQ(s.Read("game"), "old game");
    EXPECT_FALSE(testkit::Exists(s.work + "/files"));
}

// The default work folder lies in the shared temporary folder.
TEST(InstallUpdate, DefaultWorkFolderMustBeOurOwn) {
    // Cases: 0, no folder yet; 1, a link to another folder; 2, a folder of another user; 3, the
    // current user's folder with mode 0755. Links and foreign folders must be refused before any
    // download. The other folder's files are never touched.
    struct Case {
        const char* name;
        int kind; // 0 none yet, 1 a link to another folder, 2 a folder of another user, 3 our folder, mode 0755
        bool refused;
    };
    const Case cases[] = {
        {"made fresh", 0, false}, {"a link", 1, true}, {"another user's", 2, true}, {"ours, open", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        s.config.workDir.clear();
        // With workDir cleared, the work folder is derived from TMPDIR and the part of repo after
        // the first slash, with '-' turned into '_'. That gives "qel_update_mirvel_game" below.
        s.config.repo = "Korvanta/mirvel-game";
        std::string tmp = s.dir / "tmp";
        fs::create_directories(tmp);
        ScopedEnv tmpEnv("TMPDIR", tmp.c_str());
        std::string work = tmp + "/qel_update_mirvel_game";
        std::string other = s.dir / "other";
        fs::create_directories(other + "/files");
        testkit::WriteFile(other + "/files/keep.txt", "someone's");
        if (c.kind == 1) fs::create_directory_symlink(other, work);
        if (c.kind == 2) {
            fs::create_directories(work + "/files");
            testkit::WriteFile(work + "/files/keep.txt", "someone's");
            // Changing a folder's owner to another user needs privilege, so this case asserts the
            // change worked rather than passing silently.
            ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
        }
        if (c.kind == 3) {
            fs::create_directories(work);
            // A folder of our own with open permissions is accepted;
            // WorkFolderWhileUnpackingIsPrivate shows it is tightened to 0700 before unpacking.
            chmod(work.c_str(), 0755);
        }
        s.Serve({{"Top/game", "g"}});
        std::string result = s.Install();
        if (c.refused) {
            EXPECT_EQ(
                result,
                "The update's work folder in the temporary folder belongs to someone else, so nothing was changed.");
            // No request at all, so the ownership check runs before the download.
            EXPECT_TRUE(s.fetch.asked.empty());
            EXPECT_EQ(testkit::ReadFile(other + "/files/keep.txt"), "someone's");
            if (c.kind == 2) {
                EXPECT_EQ(testkit::ReadFile(work + "/files/keep.txt"), "someone's");
            }
            EXPECT_FALSE(s.Has("game"));
        } else {
            EXPECT_EQ(result, "");
            EXPECT_EQ(s.Read("game"), "g");
        }
    }
}

// Run as nobody in a temporary folder only root may write to.
TEST(InstallUpdate, DefaultWorkFolderThatCannotBeMade) {
    ZipSetup s;
    s.config.workDir.clear();
    s.config.repo = "Korvanta/mirvel-game";
    std::string tmp = s.dir / "tmp";
    fs::create_directories(tmp);
    // Both folders are opened to mode 0755, so the child under its new user can reach tmp but
    // cannot create anything inside it.
    chmod(s.dir.path().c_str(), 0755);
    chmod(tmp.c_str(), 0755);
    ScopedEnv tmpEnv("TMPDIR", tmp.c_str());
    s.Serve({{"Top/game", "g"}});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 2 separates a failed switch of user from a wrong result, which gives 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string result = s.Install();
        bool ok = result == "Could not make the update's work folder in the temporary folder, so nothing was changed.";
        // The folder must fail to be made before anything is fetched.
        _exit(ok && s.fetch.asked.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Made fresh, or found open from an earlier run: only the user can look in.
TEST(InstallUpdate, WorkFolderWhileUnpackingIsPrivate) {
    // Runs once with no work folder and once with a work folder left at mode 0755 by an earlier
    // run.
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "found with mode 0755" : "made fresh");
        ZipSetup s;
        s.config.workDir.clear();
        s.config.repo = "Korvanta/mirvel-game";
        std::string tmp = s.dir / "tmp";
        fs::create_directories(tmp);
        if (existed) {
            fs::create_directories(tmp + "/qel_update_mirvel_game");
            chmod((tmp + "/qel_update_mirvel_game").c_str(), 0755);
        }
        ScopedEnv tmpEnv("TMPDIR", tmp.c_str());
        int mode = -1;
        // The zip's parent is the work folder, so its mode is recorded at the moment of unpacking.
        // Writing "game" and returning an empty string makes the install succeed without a real
        // unpacker.
        s.config.unpackFn = [&](const std::string& zip, const std::string& folder) {
            mode = Mode(fs::path(zip).parent_path().string());
            testkit::WriteFile(folder + "/game", "g");
            return std::string();
        };
        // The download and its check still happen; the members are unused because the hook writes
        // the files.
        s.Serve({{"game", "g"}});
        EXPECT_EQ(s.Install(), "");
        EXPECT_EQ(mode, 0700);
        EXPECT_EQ(s.Read("game"), "g");
    }
}

// A non-empty workDir is used as it is. Otherwise the folder is temp_directory_path plus
// "qel_update_" plus the part after the first slash, with '-', '.', '/' and ' ' turned into '_'.
// For example, "a/b.c/d e" gives "qel_update_b_c_d_e".
TEST(UpdateWorkFolder, NamesAFolderPerRepository) {
    std::string tmp = fs::temp_directory_path().string();
    struct Case {
        const char* repo;
        const char* workDir;
        std::string expected;
    };
    const Case cases[] = {
        {"Korvanta/mirvel-collection", "", tmp + "/qel_update_mirvel_collection"},
        {"justname", "", tmp + "/qel_update_justname"},
        {"a/b.c/d e", "", tmp + "/qel_update_b_c_d_e"},
        {"Korvanta/x", "/var/work", "/var/work"},
    };
    for (const Case& c : cases) {
        qel::UpdaterConfig config;
        config.repo = c.repo;
        config.workDir = c.workDir;
        EXPECT_EQ(qel::UpdateWorkFolder(config).string(), c.expected) << c.repo;
    }
}

// The keep set holds the configured prefixes plus the work folder and state file when they lie
// inside the install folder. "Work" is matched as "work/files/a", so the match ignores case.
TEST(KeepFolders, HoldsKeepWorkFolderAndStateFileInsideTheInstall) {
    testkit::TempDir dir;
    qel::UpdaterConfig config;
    config.installDir = dir.path();
    config.keep = {"games", "mirvel.txt"};
    config.workDir = dir / "Work";
    config.stateFile = dir / "data/update-state.txt";
    qel::ProtectedSet keep = qel::KeepFolders(config);
    for (const char* path : {"games/x", "mirvel.txt", "work/files/a", "data/update-state.txt"})
        EXPECT_TRUE(keep.Contains(path)) << path;
    // "game" is not covered by the "games" prefix, so prefixes match whole path parts. The rest of
    // "data" stays unprotected because only the state file itself is added.
    for (const char* path : {"game", "data/other.txt", "cache"}) EXPECT_FALSE(keep.Contains(path)) << path;

    config.workDir = "/elsewhere/work";
    config.stateFile = "/elsewhere/state.txt";
    // With the work folder and state file outside the install folder, the prefixes are exactly the
    // configured keep list.
    EXPECT_EQ(qel::KeepFolders(config).prefixes, (std::vector<std::string>{"games", "mirvel.txt"}));
}

TEST(InstallResultMessage, SentencePerCode) {
    struct Case {
        int code;
        const char* sentence;
    };
    // Code 0 gives an empty sentence. Code 3 puts result.path into its sentence, and code 7 gives
    // the same sentence as code 2.
    const Case cases[] = {
        {0, ""},
        {1, "The download did not pass its check, so nothing was changed. Try again later."},
        {2, "Could not write the update into the game folder, so nothing was changed. Is it read only?"},
        {3, "data/a.bin is in use by another program, so the update was undone and nothing was changed. Close that "
            "program "
            "and try again."},
        {7, "Could not write the update into the game folder, so nothing was changed. Is it read only?"},
    };
    for (const Case& c : cases) {
        qel::InstallResult result;
        result.code = c.code;
        result.path = "data/a.bin";
        EXPECT_EQ(qel::InstallResultMessage(result), c.sentence) << c.code;
    }
}

} // namespace

namespace {

// A folder of the update that cannot be read ends the install before anything
// is placed (run as nobody: root reads every folder).
TEST(InstallUpdate, NoListWalkErrorChangesNothing) {
    ZipSetup s;
    // With no program name and no list, the installer has to walk the unpacked tree to find what
    // to install.
    s.config.programName = "";
    s.Put("a.txt", "old a");
    chmod(s.dir.path().c_str(), 0755);
    // The install folder, its file and the work folder are handed to the child's user so that
    // unreadability of "locked" is the only thing that stops it.
    ASSERT_EQ(chown(s.install.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((s.install + "/a.txt").c_str(), 65534, 65534), 0);
    fs::create_directories(s.work);
    ASSERT_EQ(chown(s.work.c_str(), 65534, 65534), 0);
    s.config.unpackFn = [](const std::string&, const std::string& folder) {
        testkit::WriteFile(folder + "/Top/a.txt", "new a");
        testkit::WriteFile(folder + "/Top/locked/b.txt", "b");
        // Mode 0 on "locked" stops the child's walk there; the parent's privilege is why the test
        // drops it in the child.
        chmod((folder + "/Top/locked").c_str(), 0);
        return std::string();
    };
    // The zip still has to be served and checked, but its one member is never used because the
    // hook writes the tree.
    s.Serve({{"unused", "x"}});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string result = s.Install();
        _exit(result == "Could not read the unpacked update, so nothing was changed." ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(s.Read("a.txt"), "old a");
    EXPECT_FALSE(s.Has("locked"));
}

} // namespace

namespace {

// A full disk (writes past a file-size limit fail with EFBIG in a child)
// while "update.zip" is written: the part written is removed.
TEST(InstallUpdate, ZipDownloadThatCannotBeSavedIsRemoved) {
    ZipSetup s;
    s.Put("game", "old game");
    // Bytes that do not compress, so the zip is larger than the limit.
    std::string noise;
    // Each step of this linear recurrence appends its top byte. The 200,000 bytes barely compress,
    // so the saved zip is far larger than the child's 50,000-byte limit.
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1103515245u + 12345u;
        noise += (char)(x >> 24);
    }
    s.Serve({{"Top/game", "new game"}, {"Top/noise.bin", noise}});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {50000, 50000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(s.Install() == "Could not save the download. Is the disk full?" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // symlink_status counts even a dangling link at that name, so the partly written download must
    // really be gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.work + "/update.zip")));
    EXPECT_FALSE(testkit::Exists(s.work + "/files"));
    EXPECT_EQ(s.Read("game"), "old game");
}

// A link planted at "update.zip" (to a file of the player's, or to /dev/full)
// is replaced by a fresh file, never written through: its target stays as it
// was and the install goes on.
TEST(InstallUpdate, ALinkAtUpdateZipIsNeverWrittenThrough) {
    // A link at update.zip is replaced by a new regular file holding the download. The player's
    // file keeps its bytes. Writing through the /dev/full link would fail, so the install
    // succeeding shows the link was not used.
    for (bool toDevFull : {false, true}) {
        SCOPED_TRACE(toDevFull ? "a link to /dev/full" : "a link to the player's file");
        ZipSetup s;
        s.Put("game", "old game");
        s.Serve({{"Top/game", "new game"}});
        const std::string mine = s.dir / "mine.txt";
        testkit::WriteFile(mine, "the player's own file");
        fs::create_directories(s.work);
        fs::create_symlink(toDevFull ? std::string("/dev/full") : mine, s.work + "/update.zip");
        std::string zipSeen;
        s.config.unpackFn = [&](const std::string& zip, const std::string& folder) {
            // The hook records whether it was handed a link or, if not, the bytes of the saved
            // zip.
            zipSeen = fs::is_symlink(zip) ? "a link" : testkit::ReadFile(zip);
            testkit::WriteFile(folder + "/Top/game", "new game");
            return std::string();
        };
        EXPECT_EQ(s.Install(), "");
        // The hook must have seen the served bytes in a regular file.
        EXPECT_EQ(zipSeen, s.fetch.answers[kZipUrl]);
        EXPECT_EQ(testkit::ReadFile(mine), "the player's own file");
        EXPECT_EQ(s.Read("game"), "new game");
    }
}

} // namespace

namespace {

// Runs the install in a child with its address space capped and an alarm, so
// that a list read without end fails the test instead of hanging it or taking
// the machine's memory. True when the child's result was expected.
bool InstallInBoundedChild(ZipSetup& s, const std::string& expected) {
    pid_t pid = fork();
    if (pid == 0) {
        // 1ull << 30 is a 1 GiB address space. A list read without end exhausts it and fails in
        // the child instead of taking the machine's memory.
        rlimit limit = {1ull << 30, 1ull << 30};
        setrlimit(RLIMIT_AS, &limit);
        // After 20 seconds SIGALRM ends the child, so WIFEXITED is false and the helper returns
        // false.
        alarm(20);
        _exit(s.Install() == expected ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // True only for a normal exit with status 0, which the child gives when Install returned the
    // expected sentence.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The update's own lists as a named pipe or a link to /dev/zero: its file
// list is damaged and nothing changes; its retired list counts as none, found
// out before the install, which then succeeds.
TEST(InstallUpdate, ListsInTheUpdateThatAreNotFilesAreDecidedBeforeAnyChange) {
    const struct {
        const char* name;
        const char* odd; // the list that is not a file
        bool pipe;       // else a link to /dev/zero
        bool installs;
    } cases[] = {
        {"file list a pipe", "update-files.txt", true, false},
        {"file list /dev/zero", "update-files.txt", false, false},
        {"retired list a pipe", "update-retired.txt", true, true},
        {"retired list /dev/zero", "update-retired.txt", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipSetup s;
        s.Put("game", "old game");
        s.Put("update-files.txt", "version 1.0.8\n" + ListLine("game", "old game"));
        const std::string list = "version 1.0.9\n" + ListLine("game", "new game");
        s.config.unpackFn = [&](const std::string&, const std::string& folder) {
            testkit::WriteFile(folder + "/Game/game", "new game");
            testkit::WriteFile(folder + "/Game/update-files.txt", list);
            std::string odd = folder + "/Game/" + c.odd;
            // The file list was just written, so it is removed before the pipe or link is made in
            // its place. For the retired list there is nothing to remove.
            fs::remove(odd);
            if (c.pipe)
                mkfifo(odd.c_str(), 0600);
            else
                fs::create_symlink("/dev/zero", odd);
            return std::string();
        };
        s.Serve({{"unused", "x"}});
        // Reading a pipe or /dev/zero could block or never end, so the child's limits turn a hang
        // into a test failure.
        EXPECT_TRUE(InstallInBoundedChild(s, c.installs ? "" : kDamaged));
        EXPECT_EQ(s.Read("game"), c.installs ? "new game" : "old game");
        EXPECT_FALSE(s.Has("game.new"));
        EXPECT_FALSE(s.Has("game.old"));
    }
}

} // namespace

namespace {

// A new file that cannot be put in place (its ".new" copy is a mount point, so
// it cannot be renamed) undoes the update: the file it would have replaced is
// back under its own name, not left as ".old".
TEST(InstallUpdate, NewFileThatCannotBePlacedLeavesTheOldOneInPlace) {
    // music.bin.new is bind-mounted over an empty file, so renaming it onto music.bin fails. The
    // installer must undo what it already placed: both old files come back under their own names,
    // with no ".old" left.
    ZipSetup s;
    s.Put("game", "old game");
    s.Put("music.bin", "old music");
    s.Serve({{"Top/game", "new game"}, {"Top/music.bin", "new music"}});
    std::string pin = s.dir / "pin";
    testkit::WriteFile(pin, "");
    std::string result = testkit::RunWithBusyFolder(s.dir / "unused", [&] {
        std::string stuck = s.install + "/music.bin.new";
        testkit::WriteFile(stuck, "");
        // Bind mounts need privilege. On failure the helper returns "harness: bind", so the test
        // fails with that sentence in its output.
        if (mount(pin.c_str(), stuck.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::string("harness: bind");
        return s.Install();
    });
    // The sentence names the file that could not be placed, as InstallResultMessage does for code
    // 3.
    EXPECT_EQ(result, "music.bin is in use by another program, so the update was undone and nothing was changed. "
                      "Close that program and try again.");
    EXPECT_EQ(s.Read("game"), "old game");
    EXPECT_EQ(s.Read("music.bin"), "old music");
    EXPECT_FALSE(s.Has("music.bin.old"));
    EXPECT_FALSE(s.Has("game.old"));
}

} // namespace
