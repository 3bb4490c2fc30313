// The zip road killed at every step: a child process runs the install and
// dies (SIGKILL) at its Nth rename, unlink or write-open inside the install
// folder, for every N of a clean run. After the next start's leftovers
// cleanup the folder matches the old list or the new one in full, the kept
// paths are byte-identical, and the next install succeeds.
//
// The file calls are caught by definitions in this test program itself: the
// static library calls them directly and the C++ library binds to them
// through the program's exported symbols. They count only in a child that
// armed them; everywhere else they pass straight through.
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/file_list.h"
#include "support/update/update_install.h"
#include "support/update/update_start.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool gArmed = false;
int gCountdown = 0;
char gWatched[4096];
size_t gWatchedLength = 0;

bool Watched(const char* path) { return gArmed && path && strncmp(path, gWatched, gWatchedLength) == 0; }

// Called before the operation: dying here leaves the state after N-1 steps.
void Step(const char* a, const char* b = nullptr) {
    if (!Watched(a) && !Watched(b)) return;
    if (--gCountdown == 0) raise(SIGKILL);
}

template <typename Fn> Fn Next(const char* name) { return (Fn)dlsym(RTLD_NEXT, name); }

bool WriteFlags(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

} // namespace

extern "C" {

int rename(const char* from, const char* to) {
    Step(from, to);
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Step(from, to);
    static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int unlink(const char* path) {
    Step(path);
    static auto real = Next<int (*)(const char*)>("unlink");
    return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
    Step(path);
    static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    return real(dir, path, flags);
}

int remove(const char* path) {
    Step(path);
    static auto real = Next<int (*)(const char*)>("remove");
    return real(path);
}

int rmdir(const char* path) {
    Step(path);
    static auto real = Next<int (*)(const char*)>("rmdir");
    return real(path);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (WriteFlags(flags)) Step(path);
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (WriteFlags(flags)) Step(path);
    static auto real = Next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

} // extern "C"

namespace {

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

std::string ListText(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string text = "version " + version + "\n";
    for (const auto& [path, bytes] : files)
        text += Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
    return text;
}

using Files = std::vector<std::pair<std::string, std::string>>;

const Files kOld = {{"game", "game 1.0.8"},
                    {"data/a.bin", "a of 1.0.8"},
                    {"data/same.bin", "unchanged"},
                    {"data/old-only.bin", "retired in 1.0.9"}};
const Files kNew = {{"game", "game 1.0.9, a little longer"},
                    {"data/a.bin", "a of 1.0.9"},
                    {"data/same.bin", "unchanged"},
                    {"data/sub/new-only.bin", "new in 1.0.9"}};
const Files kKept = {{"mirvel.txt", "the player's settings"}, {"games/Disc/default.xex", "the player's game"}};

// "docs" turns from a file into a folder and "manual" from a folder into a file.
const Files kOldKinds = {{"game", "game 1.0.8"}, {"docs", "docs as one file"}, {"manual/page.txt", "page of 1.0.8"}};
const Files kNewKinds = {{"game", "game 1.0.9"}, {"docs/readme.txt", "docs as a folder"}, {"manual", "one manual"}};

struct Crash {
    testkit::TempDir dir;
    std::string install = dir / "install";
    updatetest::FakeFetch fetch;
    qel::UpdaterConfig config;
    qel::ReleaseInfo release;

    Crash(const Files& oldFiles = kOld, const Files& newFiles = kNew) {
        for (const auto& [path, bytes] : oldFiles) testkit::WriteFile(install + "/" + path, bytes);
        for (const auto& [path, bytes] : kKept) testkit::WriteFile(install + "/" + path, bytes);
        testkit::WriteFile(install + "/update-files.txt", ListText("1.0.8", oldFiles));
        config.installDir = install;
        config.programName = "game";
        config.currentVersion = "1.0.8";
        config.keep = {"games", "save-backups", "cache", "mirvel.txt"};
        config.workDir = dir / "work";
        fetch.Attach(config);
        config.logFn = nullptr;
        std::vector<updatetest::ZipMember> members;
        for (const auto& [path, bytes] : newFiles) members.push_back({"Game/" + path, bytes});
        members.push_back({"Game/update-files.txt", ListText("1.0.9", newFiles)});
        std::string zip = dir / "made.zip";
        EXPECT_TRUE(updatetest::MakeZip(zip, members));
        fetch.answers["https://e.test/Game.zip"] = testkit::ReadFile(zip);
        release.version = "1.0.9";
        release.assetName = "Game-1.0.9.zip";
        release.assetUrl = "https://e.test/Game.zip";
    }

    // Runs the install in a child that dies at its Nth step; true when it died.
    bool InstallDyingAt(int n) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string watched = install + "/";
            strncpy(gWatched, watched.c_str(), sizeof(gWatched) - 1);
            gWatchedLength = strlen(gWatched);
            gCountdown = n;
            gArmed = true;
            qel::Task task;
            std::string result = qel::InstallUpdate(task, config, release, nullptr);
            gArmed = false;
            _exit(result.empty() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the undisturbed install failed";
        return false;
    }

    bool Matches(const Files& files, const std::string& version) const {
        for (const auto& [path, bytes] : files)
            if (!testkit::Exists(install + "/" + path) || testkit::ReadFile(install + "/" + path) != bytes)
                return false;
        std::string list = testkit::ReadFile(install + "/update-files.txt");
        return list == ListText(version, files);
    }
};

void EveryStepLeavesTheOldOrTheNewVersionWhole(const Files& oldFiles, const Files& newFiles) {
    int n = 1;
    int oldSeen = 0, newSeen = 0;
    for (; n < 400; n++) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        Crash crash(oldFiles, newFiles);
        if (!crash.InstallDyingAt(n)) break; // a clean run: every step has been tried

        qel::RemoveUpdateLeftovers(crash.config); // the next start
        bool isOld = crash.Matches(oldFiles, "1.0.8");
        bool isNew = crash.Matches(newFiles, "1.0.9");
        EXPECT_TRUE(isOld || isNew);
        oldSeen += isOld;
        newSeen += isNew;
        for (const auto& [path, bytes] : kKept) EXPECT_EQ(testkit::ReadFile(crash.install + "/" + path), bytes);
        for (const auto& entry : fs::recursive_directory_iterator(crash.install)) {
            std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) << entry.path();
        }

        qel::Task task;
        EXPECT_EQ(qel::InstallUpdate(task, crash.config, crash.release, nullptr), "");
        EXPECT_TRUE(crash.Matches(newFiles, "1.0.9"));
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 10); // the install did take steps inside the folder
    EXPECT_LT(n, 400);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    ::testing::Test::RecordProperty("steps", n - 1);
}

TEST(ZipCrash, EveryStepLeavesTheOldOrTheNewVersionWhole) { EveryStepLeavesTheOldOrTheNewVersionWhole(kOld, kNew); }

// The same when paths change kind between the versions: the ".old" of a
// folder or of a file in the way of one goes, whatever its kind.
TEST(ZipCrash, KindChangesLeaveTheOldOrTheNewVersionWhole) {
    EveryStepLeavesTheOldOrTheNewVersionWhole(kOldKinds, kNewKinds);
}

} // namespace

namespace {

// The same for the AppImage road: the AppImage is the old or the new bytes,
// whole, and no ".new" stays after the next start.
TEST(AppImageCrash, EveryStepLeavesTheOldOrTheNewFileWhole) {
    int n = 1;
    for (; n < 50; n++) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        testkit::TempDir dir;
        const std::string folder = dir / "apps";
        const std::string appImage = folder + "/Mirvel.AppImage";
        const std::string oldBytes = "\x7f"
                                     "ELF old";
        const std::string newBytes = "\x7f"
                                     "ELF new" +
                                     std::string(1 << 20, 'n');
        testkit::WriteFile(appImage, oldBytes);
        testkit::WriteFile(appImage + ".new", "an earlier try's"); // one more step: its removal
        updatetest::ScopedEnv appImageEnv("APPIMAGE", appImage.c_str());
        updatetest::ScopedEnv appDirEnv("APPDIR", updatetest::OwnProgramFolder().c_str());
        updatetest::FakeFetch fetch;
        qel::UpdaterConfig config;
        fetch.Attach(config);
        fetch.answers["https://e.test/a"] = newBytes;
        qel::ReleaseInfo release;
        release.version = "1.0.9";
        release.assetName = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
        release.assetUrl = "https://e.test/a";

        pid_t pid = fork();
        if (pid == 0) {
            std::string watched = folder + "/";
            strncpy(gWatched, watched.c_str(), sizeof(gWatched) - 1);
            gWatchedLength = strlen(gWatched);
            gCountdown = n;
            gArmed = true;
            qel::Task task;
            _exit(qel::InstallUpdate(task, config, release, nullptr).empty() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            break;
        }
        qel::RemoveUpdateLeftovers(config);
        std::string now = testkit::ReadFile(appImage);
        EXPECT_TRUE(now == oldBytes || now == newBytes);
        EXPECT_FALSE(fs::exists(fs::symlink_status(appImage + ".new")));
        if (HasFailure()) break;
    }
    EXPECT_GE(n, 4); // remove the stale ".new", write-open, rename
}

} // namespace
