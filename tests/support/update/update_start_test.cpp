/*
 * Tests for what runs around an update: when APPIMAGE counts as the running program, the
 * UpdatesState flags that gate StartUpdateCheck and StartUpdateInstall, RestartSelf seen from
 * outside, RemoveUpdateLeftovers settling an install folder after cut-short updates, and
 * StartProgramFilesCheck. The restart tests spawn a copy of this test program with
 * QEL_RESTART_DRIVER set. Its namespace-scope initializer then calls RestartSelf and exits before
 * any test runs. A small shell recorder written by the test shows which program was started and
 * with what arguments. Background tasks are awaited by polling TakeResult until it returns a
 * non-zero state.
 */
#include "support/update/update_start.h"

#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Read by RunDriver, which hands the child this process's whole environment plus the extra
// entries.
extern char** environ;

namespace fs = std::filesystem;
using updatetest::FakeFetch;
using updatetest::ScopedEnv;

namespace {

// Started with QEL_RESTART_DRIVER set, this test program restarts itself and
// ends before any test runs: the restart is seen from outside, as the
// launcher's own restart would be. "removed" first deletes the program's file.
const int kRestartDriver = [] {
    // Runs during static initialisation, before the test runner starts. With the variable unset it
    // yields 0 and the tests run as usual.
    const char* mode = getenv("QEL_RESTART_DRIVER");
    if (!mode) return 0;
    // The driver sets "stop" before restarting, so if the restart lands on this program again it
    // exits with 3 at once instead of restarting without end. The driver's own exit is 0 or 1, so
    // 3 never passes for success.
    if (std::string(mode) == "stop") _exit(3); // restarted by a driver: never loops
    if (std::string(mode) == "removed") {
        std::error_code ec;
        // /proc/self/exe names this program's file. Deleting it stands for a program whose file an
        // update has replaced. Failure is only recorded in ec, not raised.
        fs::remove(fs::read_symlink("/proc/self/exe", ec), ec);
    }
    const char* dir = getenv("QEL_RESTART_DIR");
    const char* name = getenv("QEL_RESTART_NAME");
    setenv("QEL_RESTART_DRIVER", "stop", 1);
    // With both QEL_RESTART_DIR and QEL_RESTART_NAME set, RestartSelf is told an install folder
    // and a program name; otherwise it must find its target alone. The exit code tells only
    // whether it reported a start, so the tests also read what the recorder wrote.
    bool started = dir && name ? qel::RestartSelf(dir, name) : qel::RestartSelf();
    _exit(started ? 0 : 1);
}();

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

// The file can appear before the recorder's printf has finished, hence the extra 50 ms after it
// exists. Returns false if it never appears within testkit::kEventWaitSeconds.
bool WaitForFile(const std::string& path) {
    if (!testkit::WaitFor([&] { return testkit::Exists(path); }, testkit::kEventWaitSeconds, 10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the recorder finish writing
    return true;
}

// TakeResult returns 0 while the task is unfinished. The returned non-zero state, such as
// qel::Task::Done, is what the tests compare.
int32_t WaitForResult(qel::Task& task, std::string* result) {
    int32_t state = 0;
    while ((state = task.TakeResult(result)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return state;
}

// ---- RunningAppImage
// ----------------------------------------------------------

TEST(RunningAppImage, CountsOnlyWhenThisProgramLiesInAppDir) {
    // APPIMAGE counts only when APPDIR is this program's folder or one above it, compared as paths
    // rather than strings. A link is followed and a trailing slash ignored, while own + "x" shares
    // a text prefix without being a parent. An empty or unset value for either variable gives "".
    testkit::TempDir dir;
    const std::string own = updatetest::OwnProgramFolder();
    // Lets one case name this program's folder by a second path.
    fs::create_directory_symlink(own, dir / "link-to-own");
    struct Case {
        const char* name;
        const char* appImage;
        std::string appDir; // "-": unset
        bool counts;
    };
    const Case cases[] = {
        {"both set, program inside", "/x/A.AppImage", own, true},
        {"APPDIR a parent folder", "/x/A.AppImage", fs::path(own).parent_path().string(), true},
        {"APPDIR through a link", "/x/A.AppImage", dir / "link-to-own", true},
        {"APPDIR with a trailing slash", "/x/A.AppImage", own + "/", true},
        {"APPDIR unset", "/x/A.AppImage", "-", false},
        {"APPDIR empty", "/x/A.AppImage", "", false},
        {"APPDIR of another program", "/x/A.AppImage", dir.path(), false},
        {"APPDIR a sibling with a common prefix", "/x/A.AppImage", own + "x", false},
        {"APPDIR missing", "/x/A.AppImage", "/no/such/folder", false},
        {"APPIMAGE empty", "", own, false},
        {"APPIMAGE unset", nullptr, own, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv appImage("APPIMAGE", c.appImage);
        // "-" stands for unset, because the empty string is a case of its own.
        ScopedEnv appDir("APPDIR", c.appDir == "-" ? nullptr : c.appDir.c_str());
        EXPECT_EQ(qel::RunningAppImage(), c.counts ? c.appImage : "");
    }
}

// ---- Starters ---------------------------------------------------------------

qel::ReleaseInfo Offered() {
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
    release.assetUrl = "https://e.test/asset";
    return release;
}

// CanInstall is true only when a release is offered and neither an install nor a pending restart
// is under way.
TEST(UpdatesState, CanInstallTable) {
    struct Case {
        const char* name;
        bool offered, installing, restartReady, expected;
    };
    const Case cases[] = {
        {"offered, idle", true, false, false, true},
        {"nothing offered", false, false, false, false},
        {"installing", true, true, false, false},
        {"restart pending", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::UpdatesState state;
        if (c.offered) state.offer.release = Offered();
        state.installing = c.installing;
        state.restartReady = c.restartReady;
        EXPECT_EQ(state.CanInstall(), c.expected);
    }
}

// Either flag makes StartUpdateCheck a no-op. Message, offer and task keep their values, and
// nothing is fetched.
TEST(StartUpdateCheck, RefusedWhileInstallingOrRestartPending) {
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which == 0 ? "installing" : "restart pending");
        FakeFetch fetch;
        qel::UpdaterConfig config;
        fetch.Attach(config);
        qel::UpdatesState state;
        state.offer.release = Offered();
        state.offer.summary = "Version 1.0.9 is out.";
        state.message = "kept";
        (which == 0 ? state.installing : state.restartReady) = true;
        qel::StartUpdateCheck(state, config, "stable", false);
        EXPECT_FALSE(state.checking);
        EXPECT_EQ(state.message, "kept");
        EXPECT_EQ(state.offer.summary, "Version 1.0.9 is out.");
        EXPECT_TRUE(state.offer.release.has_value());
        EXPECT_EQ(state.updateTask.state, qel::Task::Idle);
        EXPECT_TRUE(fetch.asked.empty());
    }
}

// onFetch blocks the fetch until release is set, so the state between starting the check and its
// result can be inspected. During the check nothing may be installed.
TEST(StartUpdateCheck, CanInstallOnlyAfterTheResultWithARelease) {
    FakeFetch fetch;
    std::atomic<bool> release{false};
    fetch.onFetch = [&](qel::Task*) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    qel::UpdaterConfig config;
    config.repo = "Korvanta/mirvel-collection";
    config.currentVersion = "1.0.8";
    config.tagPrefix = "packages-v";
    config.apiBase = "https://api.test";
    fetch.Attach(config);
    // The key is apiBase + "/repos/" + repo + "/releases?per_page=20", the URL the check asks
    // FakeFetch for.
    fetch.answers["https://api.test/repos/Korvanta/mirvel-collection/"
                  "releases?per_page=20"] = "[{\"tag_name\": \"packages-v1.0.9\", \"assets\": [{\"name\": "
                                            "\"M-linux-x86_64.AppImage\", "
                                            "\"browser_download_url\": \"https://e.test/a\"}]}]";

    qel::UpdatesState state;
    // An older offer must be cleared when the check starts, so it cannot be installed while a new
    // answer is pending.
    state.offer.release = Offered(); // an earlier offer is emptied
    state.message = "old";
    qel::StartUpdateCheck(state, config, "beta", false);
    EXPECT_TRUE(state.checking);
    EXPECT_TRUE(state.message.empty());
    EXPECT_FALSE(state.offer.release.has_value());
    EXPECT_FALSE(state.CanInstall());
    EXPECT_EQ(state.updateTask.Status(), "Checking for updates");
    // Lets the blocked fetch return. Only after the task's result has been taken do offer, summary
    // and CanInstall reflect the new release.
    release = true;
    std::string result;
    EXPECT_EQ(WaitForResult(state.updateTask, &result), qel::Task::Done);
    EXPECT_EQ(result, "");
    ASSERT_TRUE(state.offer.release.has_value());
    EXPECT_EQ(state.offer.release->version, "1.0.9");
    EXPECT_EQ(state.offer.summary, "Version 1.0.9 is out. You have version 1.0.8.");
    EXPECT_TRUE(state.CanInstall());
}

// StartUpdateInstall returns false and leaves installing unset when nothing is offered. With an
// offer it sets installing, clears message and runs the install on updateTask, whose outcome lands
// in installOutcome.
TEST(StartUpdateInstall, RunsTheInstallIntoTheOutcome) {
    testkit::TempDir dir;
    const std::string appImage = dir / "M.AppImage";
    testkit::WriteFile(appImage, "\x7f"
                                 "ELF old");
    ScopedEnv appImageEnv("APPIMAGE", appImage.c_str());
    ScopedEnv appDirEnv("APPDIR", updatetest::OwnProgramFolder().c_str());
    FakeFetch fetch;
    fetch.answers["https://e.test/asset"] = "\x7f"
                                            "ELF new";
    qel::UpdaterConfig config;
    fetch.Attach(config);

    qel::UpdatesState state;
    EXPECT_FALSE(qel::StartUpdateInstall(state, config)); // nothing offered
    EXPECT_FALSE(state.installing);
    state.offer.release = Offered();
    state.message = "old";
    ASSERT_TRUE(qel::StartUpdateInstall(state, config));
    EXPECT_TRUE(state.installing);
    EXPECT_TRUE(state.message.empty());
    std::string result;
    EXPECT_EQ(WaitForResult(state.updateTask, &result), qel::Task::Done);
    EXPECT_EQ(result, "");
    EXPECT_TRUE(state.installOutcome.installed);
    EXPECT_EQ(state.installOutcome.message, "Version 1.0.9 is installed. Restart to use it.");
    EXPECT_EQ(testkit::ReadFile(appImage), "\x7f"
                                           "ELF new");
}

// ---- RestartSelf
// ----------------------------------------------------------------

// A recorder: writes its own path and arguments, one per line.
std::string WriteRecorder(const std::string& path, const std::string& log) {
    // The script prints $0 and then each argument on its own line into log, whose path is
    // shell-quoted. The chmod lets it be executed as a program.
    testkit::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + qel::ShellQuote(log) + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Runs program with the arguments "--view" "settings" and the extra
// environment.
int RunDriver(const std::string& program, const std::vector<std::string>& extraEnv) {
    // The child gets this process's environment followed by extraEnv, and the arguments "--view"
    // "settings". The result is the child's exit code, or -1 if the spawn failed or the child did
    // not exit normally.
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = program, a1 = "--view", a2 = "settings";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The running test program's path, or an empty string if the link cannot be read.
std::string OwnProgram() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// APPDIR is this program's folder, so the APPIMAGE recorder counts as the running program and is
// what RestartSelf starts. The recorder shows $0 as the AppImage path and both arguments passed on
// unchanged.
TEST(RestartSelf, StartsTheAppImageWithTheSameArguments) {
    testkit::TempDir dir;
    std::string recorder = WriteRecorder(dir / "Mirvel.AppImage", dir / "ran.txt");
    int code = RunDriver(
        OwnProgram(), {"QEL_RESTART_DRIVER=plain", "APPIMAGE=" + recorder, "APPDIR=" + updatetest::OwnProgramFolder()});
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(WaitForFile(dir / "ran.txt"));
    EXPECT_EQ(testkit::ReadFile(dir / "ran.txt"), recorder + "\n--view\nsettings\n");
}

TEST(RestartSelf, AnAppImageOfAnotherProgramIsNotStarted) {
    testkit::TempDir dir;
    std::string recorder = WriteRecorder(dir / "Other.AppImage", dir / "other-ran.txt");
    // APPDIR names another folder, so APPIMAGE belongs to someone else: the
    // restart takes this program's own road (its file removed: the install
    // folder's copy, a recorder here).
    std::string copy = dir / "copy_of_tests";
    // The driver is a copy, so "removed" deletes the copy and never the running test program.
    fs::copy_file(OwnProgram(), copy);
    chmod(copy.c_str(), 0755);
    std::string own = WriteRecorder(dir / "mirvel_launcher", dir / "own-ran.txt");
    // With APPDIR naming a folder that is not this program's, APPIMAGE must be ignored. Only the
    // install folder's mirvel_launcher recorder may run.
    int code = RunDriver(copy, {"QEL_RESTART_DRIVER=removed", "APPIMAGE=" + recorder, "APPDIR=" + (dir / "elsewhere"),
                                "QEL_RESTART_DIR=" + dir.path(), "QEL_RESTART_NAME=mirvel_launcher"});
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(WaitForFile(dir / "own-ran.txt"));
    EXPECT_EQ(testkit::ReadFile(dir / "own-ran.txt"), own + "\n--view\nsettings\n");
    EXPECT_FALSE(testkit::Exists(dir / "other-ran.txt"));
}

// APPIMAGE is empty and the driver's own file is gone, so the restart must use the named program
// in the install folder.
TEST(RestartSelf, ARemovedProgramRestartsFromTheInstallFolder) {
    testkit::TempDir dir;
    std::string copy = dir / "launcher_being_replaced";
    fs::copy_file(OwnProgram(), copy);
    chmod(copy.c_str(), 0755);
    std::string placed = WriteRecorder(dir / "mirvel_launcher", dir / "ran.txt");
    int code = RunDriver(copy, {"QEL_RESTART_DRIVER=removed", "QEL_RESTART_DIR=" + dir.path(),
                                "QEL_RESTART_NAME=mirvel_launcher", "APPIMAGE="});
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(WaitForFile(dir / "ran.txt"));
    EXPECT_EQ(testkit::ReadFile(dir / "ran.txt"), placed + "\n--view\nsettings\n");
}

// Neither folder nor name is given, and the removed copy's name ends in ".old". The restart starts
// the same path with that ending dropped, where the recorder waits.
TEST(RestartSelf, ARemovedOldCopyWithoutInstallFolderStartsTheNameBeforeIt) {
    testkit::TempDir dir;
    std::string copy = dir / "mirvel_launcher.old";
    fs::copy_file(OwnProgram(), copy);
    chmod(copy.c_str(), 0755);
    std::string placed = WriteRecorder(dir / "mirvel_launcher", dir / "ran.txt");
    int code = RunDriver(copy, {"QEL_RESTART_DRIVER=removed", "APPIMAGE="});
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(WaitForFile(dir / "ran.txt"));
    EXPECT_EQ(testkit::ReadFile(dir / "ran.txt"), placed + "\n--view\nsettings\n");
}

// ---- RemoveUpdateLeftovers
// ----------------------------------------------------------

struct Folder {
    testkit::TempDir dir;
    std::string install = dir / "install";
    qel::UpdaterConfig config;

    Folder() {
        config.installDir = install;
        config.programName = "mirvel_launcher";
        config.keep = {"games", "save-backups", "cache", "mirvel.txt"};
        config.workDir = dir / "work";
    }
    std::string At(const std::string& relative) const { return install + "/" + relative; }
    void Put(const std::string& relative, const std::string& bytes) const { testkit::WriteFile(At(relative), bytes); }
    bool Has(const std::string& relative) const { return testkit::Exists(At(relative)); }
    std::string Read(const std::string& relative) const { return testkit::ReadFile(At(relative)); }
};

// A list line is "digest size path" with single spaces. For example, "new game" gives its digest,
// " 8 " and the path.
std::string ListLine(const std::string& path, const std::string& bytes) {
    return Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
}

// The list names no files here, yet the ".old" copies of the program and of the list itself still
// go, and the program in place stays.
TEST(RemoveUpdateLeftovers, WithoutAListTheProgramAndListOldCopiesGo) {
    Folder f;
    f.Put("mirvel_launcher", "new program");
    f.Put("mirvel_launcher.old", "old program");
    f.Put("update-files.txt.old", "version 1\n");
    f.Put("update-files.txt", "version 2\n");
    qel::RemoveUpdateLeftovers(f.config);
    EXPECT_FALSE(f.Has("mirvel_launcher.old"));
    EXPECT_FALSE(f.Has("update-files.txt.old"));
    EXPECT_EQ(f.Read("mirvel_launcher"), "new program");
}

// L is the listed bytes and O the older bytes. A whole file in place lets its old copy go. A
// missing file is restored from the old copy, as is one that differs when the old copy is whole.
// When neither matches, both are left as the player's.
TEST(RemoveUpdateLeftovers, OldCopiesGoOnlyWhenTheFileInPlaceIsWhole) {
    const std::string listed = "listed bytes of 1.0.9";
    const std::string older = "bytes of 1.0.8";
    struct Case {
        const char* name;
        const char* inPlace; // null: missing
        const char* old;
        const char* afterInPlace; // null: missing
        bool oldRemains;
    };
    const Case cases[] = {
        {"in place matches: old goes", "L", "O", "L", false},
        {"in place missing: old put back", nullptr, "O", "O", false},
        {"in place differs, old matches: put back", "O", "L", "L", false},
        {"both differ: both stay", "X", "Y", "X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "X" and "Y" are two edits that match neither the list nor each other.
        auto bytes = [&](const char* code) -> std::string {
            std::string k = code;
            return k == "L" ? listed : k == "O" ? older : k == "X" ? "player edit" : "another edit";
        };
        Folder f;
        f.Put("update-files.txt", "version 1.0.9\n" + ListLine("data/pack.bin", listed));
        if (c.inPlace) f.Put("data/pack.bin", bytes(c.inPlace));
        f.Put("data/pack.bin.old", bytes(c.old));
        qel::RemoveUpdateLeftovers(f.config);
        if (c.afterInPlace)
            EXPECT_EQ(f.Read("data/pack.bin"), bytes(c.afterInPlace));
        else
            EXPECT_FALSE(f.Has("data/pack.bin"));
        EXPECT_EQ(f.Has("data/pack.bin.old"), c.oldRemains);
    }
}

// A crash while the list itself was being swapped: the old list comes back
// first, and then every file the new version had already placed goes back too.
TEST(RemoveUpdateLeftovers, AnInterruptedSwapGoesBackToTheOldListInFull) {
    // The new list was never placed. a.bin had already been replaced by version 2 with its old
    // copy kept, and b.bin was still version 1. The old list is put back first, and a.bin is then
    // returned from a.bin.old.
    Folder f;
    const std::string a1 = "a of 1", a2 = "a of 2", b1 = "b of 1";
    const std::string oldList = "version 1\n" + ListLine("a.bin", a1) + ListLine("b.bin", b1);
    f.Put("update-files.txt.old",
          oldList); // moved aside, the new list never placed
    f.Put("a.bin", a2);
    f.Put("a.bin.old", a1);
    f.Put("b.bin", b1);
    qel::RemoveUpdateLeftovers(f.config);
    EXPECT_EQ(f.Read("update-files.txt"), oldList);
    EXPECT_EQ(f.Read("a.bin"), a1);
    EXPECT_EQ(f.Read("b.bin"), b1);
    EXPECT_FALSE(f.Has("a.bin.old"));
    EXPECT_FALSE(f.Has("update-files.txt.old"));
}

// games and mirvel.txt are listed but in the keep list. Their old copies stay, games/x is not
// restored, and the player's mirvel.txt is not overwritten. cache/y.old, under a kept folder, is
// untouched too.
TEST(RemoveUpdateLeftovers, ProtectedPathsAreNeverTouched) {
    Folder f;
    const std::string listed = "listed";
    f.Put("update-files.txt", "version 1\n" + ListLine("games/x", listed) + ListLine("mirvel.txt", listed));
    f.Put("games/x.old", listed);
    f.Put("mirvel.txt.old", listed);
    f.Put("mirvel.txt", "the player's settings");
    f.Put("cache/y.old", "cached");
    qel::RemoveUpdateLeftovers(f.config);
    EXPECT_EQ(f.Read("games/x.old"), listed);
    EXPECT_FALSE(f.Has("games/x"));
    EXPECT_EQ(f.Read("mirvel.txt"), "the player's settings");
    EXPECT_EQ(f.Read("mirvel.txt.old"), listed);
    EXPECT_EQ(f.Read("cache/y.old"), "cached");
}

// update-retired.txt names a file no longer shipped, and its old copy goes. The AppImage's ".new"
// goes only while APPDIR makes APPIMAGE this program's own.
TEST(RemoveUpdateLeftovers, RetiredOldCopiesGoAndAStrayAppImageNewIsRemoved) {
    Folder f;
    f.Put("update-retired.txt", ListLine("gone.bin", "retired"));
    f.Put("gone.bin.old", "retired");
    const std::string appImage = f.dir / "M.AppImage";
    testkit::WriteFile(appImage, "\x7f"
                                 "ELF");
    testkit::WriteFile(appImage + ".new", "\x7f"
                                          "EL"); // a write cut short
    {
        ScopedEnv a("APPIMAGE", appImage.c_str());
        ScopedEnv d("APPDIR", updatetest::OwnProgramFolder().c_str());
        qel::RemoveUpdateLeftovers(f.config);
    }
    EXPECT_FALSE(f.Has("gone.bin.old"));
    EXPECT_FALSE(testkit::Exists(appImage + ".new"));
    EXPECT_EQ(testkit::ReadFile(appImage), "\x7f"
                                           "ELF");

    // Another program's AppImage: its ".new" is not ours.
    testkit::WriteFile(appImage + ".new", "theirs");
    {
        ScopedEnv a("APPIMAGE", appImage.c_str());
        ScopedEnv d("APPDIR", f.dir.path().c_str());
        qel::RemoveUpdateLeftovers(f.config);
    }
    EXPECT_EQ(testkit::ReadFile(appImage + ".new"), "theirs");
}

// 40,000 listed and retired files. A lookup that walks the list for every entry
// takes tens of seconds here; hashed lookups take a small part of a second, so
// the bound leaves a slow, loaded machine plenty of room.
TEST(RemoveUpdateLeftovers, FortyThousandListedFilesTakeLinearTime) {
    // The 64 'a' digest is never checked against any file, since none of these paths exist. The
    // paths spread over 100 folders. For example, i = 12345 gives "data45/file12345.bin", retired
    // as "DATA45/FILE12345.BIN".
    Folder f;
    const std::string digest(64, 'a');
    std::string list = "version 1\n", retired;
    for (int i = 0; i < 40000; i++) {
        std::string path = "data" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
        list += digest + " 1 " + path + "\n";
        // In other letter case, so every retired entry is found in the list.
        for (char& c : path) c = (char)toupper((unsigned char)c);
        retired += digest + " 1 " + path + "\n";
    }
    // The last entry has a leftover, to show the pass reached the end.
    list += ListLine("last.bin", "last");
    f.Put("update-files.txt", list);
    f.Put("update-retired.txt", retired);
    f.Put("last.bin", "last");
    f.Put("last.bin.old", "before");

    auto start = std::chrono::steady_clock::now();
    qel::RemoveUpdateLeftovers(f.config);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(f.Has("last.bin.old"));
    EXPECT_EQ(f.Read("last.bin"), "last");
    // Five seconds comfortably covers hashed lookups, but not a scan of the list for each entry.
    EXPECT_LT(seconds, 5.0);
}

} // namespace

namespace {

// The files check runs on its own task and writes only filesOutcome.
TEST(StartProgramFilesCheck, RunsTheCheckOnTheFilesTask) {
    testkit::TempDir dir;
    // With APPIMAGE unset the check looks at the install folder.
    ScopedEnv appImage("APPIMAGE", nullptr);
    const std::string game = "game bytes";
    testkit::WriteFile(dir / "install/game", game);
    // The list names one file, "game", with its real digest and size, so the check finds
    // everything whole and logs a count of 1.
    testkit::WriteFile(dir / "install/update-files.txt",
                       "version 1.0.8\n" + Digest(game) + " " + std::to_string(game.size()) + " game\n");
    FakeFetch fetch;
    qel::UpdaterConfig config;
    fetch.Attach(config);
    config.installDir = dir / "install";
    config.currentVersion = "1.0.8";
    config.stateFile = dir / "data/update-state.txt";

    qel::UpdatesState state;
    state.message = "kept";
    // Set beforehand so the test sees the check reset it.
    state.filesOutcome.installed = true; // cleared by the check
    qel::StartProgramFilesCheck(state, config);
    EXPECT_EQ(state.filesTask.Status(), "Checking the game's own files");
    std::string result;
    EXPECT_EQ(WaitForResult(state.filesTask, &result), qel::Task::Done);
    EXPECT_EQ(result, "");
    EXPECT_FALSE(state.filesOutcome.installed);
    EXPECT_EQ(state.message, "kept");
    EXPECT_FALSE(state.checking);
    EXPECT_EQ(state.updateTask.state, qel::Task::Idle);
    EXPECT_TRUE(fetch.asked.empty());
    EXPECT_TRUE(fetch.Logged("update: files check: all 1 files are in place"));
    EXPECT_TRUE(testkit::Exists(dir / "data/update-state.txt"));
}

} // namespace

namespace {

// A listed path below a folder of the install that is a link leading out:
// the tidy-up neither renames nor removes anything there.
TEST(RemoveUpdateLeftovers, NothingIsDoneBelowALinkLeadingOut) {
    // data is a link to a folder outside the install. Each of the three old copies there would be
    // removed or put back if the tidy-up followed it, so all must stay as written.
    Folder f;
    const std::string listed = "listed bytes";
    const std::string outside = f.dir / "outside";
    testkit::WriteFile(outside + "/pack.bin", listed);
    testkit::WriteFile(outside + "/pack.bin.old", "older");   // would go: the file in place is whole
    testkit::WriteFile(outside + "/lost.bin.old", listed);    // would be put back: the file is missing
    testkit::WriteFile(outside + "/gone.bin.old", "retired"); // would go: retired
    f.Put("update-files.txt", "version 1\n" + ListLine("data/pack.bin", listed) + ListLine("data/lost.bin", listed));
    f.Put("update-retired.txt", ListLine("data/gone.bin", "retired"));
    fs::create_directory_symlink(outside, f.At("data"));
    qel::RemoveUpdateLeftovers(f.config);
    EXPECT_EQ(testkit::ReadFile(outside + "/pack.bin.old"), "older");
    EXPECT_EQ(testkit::ReadFile(outside + "/lost.bin.old"), listed);
    EXPECT_FALSE(testkit::Exists(outside + "/lost.bin"));
    EXPECT_EQ(testkit::ReadFile(outside + "/gone.bin.old"), "retired");
}

// Updates cut short while a path changed kind: the kind the installed list
// names comes back, and what a finished change left goes.
TEST(RemoveUpdateLeftovers, PathsThatChangedKindSettle) {
    // In each case ".old" holds docs in its other kind, file or folder. Whatever kind the list
    // names must read back with the listed bytes, and the ".old" must be gone, including a
    // half-written ".new" inside a folder being replaced.
    const std::string page = "a page", file = "one file";
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::pair<std::string, std::string>> before; // path, bytes ("/" ending: a folder)
        std::vector<std::string> after;                          // what must read as listed
        std::vector<std::string> gone;
    };
    const Case cases[] = {
        {"folder to file, new file placed, old list",
         ListLine("docs/page.txt", page),
         {{"docs", file}, {"docs.old/page.txt", page}},
         {"docs/page.txt"},
         {"docs.old"}},
        {"folder to file, nothing placed, old list",
         ListLine("docs/page.txt", page),
         {{"docs.old/page.txt", page}},
         {"docs/page.txt"},
         {"docs.old"}},
        {"folder to file, finished",
         ListLine("docs", file),
         {{"docs", file}, {"docs.old/page.txt", page}},
         {"docs"},
         {"docs.old"}},
        {"file to folder, new file placed, old list",
         ListLine("docs", file),
         {{"docs/page.txt", page}, {"docs/other.txt.new", "x"}, {"docs.old", file}},
         {"docs"},
         {"docs.old"}},
        {"file to folder, finished",
         ListLine("docs/page.txt", page),
         {{"docs/page.txt", page}, {"docs.old", file}},
         {"docs/page.txt"},
         {"docs.old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.Put("update-files.txt", "version 1\n" + c.list);
        for (const auto& [path, bytes] : c.before) f.Put(path, bytes);
        qel::RemoveUpdateLeftovers(f.config);
        for (const std::string& path : c.after) EXPECT_EQ(f.Read(path), path == "docs" ? file : page) << path;
        // symlink_status makes a dangling link count as still present.
        for (const std::string& path : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(f.At(path)))) << path;
    }
}

} // namespace
