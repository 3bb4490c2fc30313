// A zip update killed (SIGKILL) right before its Nth rename, unlink, rmdir or
// open, for every N of a clean run: after the next start's leftovers cleanup
// the folder holds the old version or the new one in full, the player's files
// are untouched, and installing again succeeds and leaves no stray copies.
// The kill comes from strace's fault injection on a forked child.
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/file_list.h"
#include "support/update/update_install.h"
#include "support/update/update_start.h"
#include "tests/harness/temp_dir.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using testkit::ReadFile;
using testkit::WriteFile;

std::string Digest(const std::string& bytes) { return qel::Sha256OfBytes(bytes.data(), bytes.size()); }

struct Version {
    std::string number;
    std::vector<std::pair<std::string, std::string>> files; // path -> bytes, the list added
    std::string retired;                                    // the update's own "update-retired.txt"; empty: none
    std::string list;
    std::string zip;

    void Make(const std::string& zipPath) {
        list = "version " + number + "\n";
        std::vector<updatetest::ZipMember> members;
        for (const auto& [path, bytes] : files) {
            list += Digest(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
            members.push_back({"Game/" + path, bytes});
        }
        members.push_back({"Game/update-files.txt", list});
        if (!retired.empty()) members.push_back({"Game/update-retired.txt", retired});
        // Not listed, so never installed: the player's settings stay theirs.
        members.push_back({"Game/mirvel.txt", "the update's settings"});
        ASSERT_TRUE(updatetest::MakeZip(zipPath, members));
        zip = ReadFile(zipPath);
    }
};

// Empty when every file the list names holds its bytes and the installed list
// is this one; else what differs.
std::string Differences(const std::string& install, const Version& v) {
    std::string out;
    if (ReadFile(install + "/update-files.txt") != v.list) out += "list; ";
    for (const auto& [path, bytes] : v.files)
        if (!testkit::Exists(install + "/" + path) || ReadFile(install + "/" + path) != bytes) out += path + "; ";
    return out;
}

std::vector<std::string> StrayCopies(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (const char* suffix : {".new", ".old", ".undo"}) {
            std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
                out.push_back(it->path().string());
        }
    }
    return out;
}

bool IsTraced(pid_t pid) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("TracerPid:");
    return at != std::string::npos && std::atoi(status.c_str() + at + 10) != 0;
}

struct InstallCrashTest : ::testing::Test {
    testkit::TempDir dir;
    std::string install = dir / "game";
    std::string pristine = dir / "pristine";
    qel::UpdaterConfig config;
    qel::ReleaseInfo release;
    Version v1{"1.0.0", {}, "", "", ""};
    Version v2{"2.0.0", {}, "", "", ""};
    const std::string* body = nullptr;

    void SetUp() override {
        v1.files = {{"game", "program 1"},
                    {"data/a.pak", "same in both"},
                    {"data/b.pak", "b of version 1"},
                    {"old/gone.dll", "retired by 2"}};
        v2.files = {{"game", "program 2, longer"},
                    {"data/a.pak", "same in both"},
                    {"data/b.pak", "b of version 2"},
                    {"data/new/c.pak", "new in 2"},
                    {"tools/d.bin", "new in 2 as well"}};
        // Named by the update too: a run killed after the new list was placed
        // no longer has the old list to retire it by.
        v2.retired = "version 2.0.0\n" + Digest("retired by 2") + " 12 old/gone.dll\n";
        v1.Make(dir / "v1.zip");
        v2.Make(dir / "v2.zip");

        config.repo = "Korvanta/game";
        config.currentVersion = "1.0.0";
        config.installDir = install;
        config.workDir = dir / "work";
        config.keep = {"games", "mirvel.txt"};
        config.fetchFn = [this](const std::string&, std::string& out, qel::Task*) {
            out = *body;
            return std::string();
        };
        release.assetName = "game-linux-x86_64.zip";
        release.assetUrl = "http://dl.test/game.zip";

        // Version 1 installed, with the player's own files beside it.
        fs::create_directories(install);
        WriteFile(install + "/mirvel.txt", "the player's settings");
        WriteFile(install + "/games/save.bin", "the player's save");
        ASSERT_EQ(Install(v1), "");
        ASSERT_EQ(Differences(install, v1), "");
        fs::copy(install, pristine, fs::copy_options::recursive);
    }

    std::string Install(const Version& v) {
        body = &v.zip;
        release.version = v.number;
        release.assetSize = (int64_t)v.zip.size();
        qel::Task task;
        return qel::InstallUpdate(task, config, release, nullptr);
    }

    // Runs the update to v2 in a child killed before its Nth call of syscall.
    // Returns false when the child ran to its end (N is past the last call).
    bool RunKilledAt(const std::string& syscall, int n) {
        int go[2];
        if (pipe(go) != 0) return false;
        pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(3);
            _exit(Install(v2).empty() ? 0 : 1);
        }
        close(go[0]);
        std::string pid = std::to_string(child);
        std::string trace = "trace=" + syscall;
        std::string inject = "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n);
        std::vector<std::string> args = {"strace", "-qq", "-o", "/dev/null", "-e", trace, "-e", inject, "-p", pid};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t tracer = 0;
        bool spawned = posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ) == 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(testkit::kEventWaitSeconds);
        while (spawned && !IsTraced(child) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool traced = spawned && IsTraced(child);
        if (!traced) kill(child, SIGKILL);
        if (write(go[1], "g", 1) != 1) kill(child, SIGKILL);
        close(go[1]);
        int status = 0;
        waitpid(child, &status, 0);
        if (spawned) waitpid(tracer, nullptr, 0);
        EXPECT_TRUE(traced) << "strace could not attach to the install (is strace installed?)";
        if (!traced) return false;
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << syscall << " " << n;
            return false;
        }
        EXPECT_EQ(WTERMSIG(status), SIGKILL) << syscall << " " << n;
        return true;
    }
};

TEST_F(InstallCrashTest, KilledAtEveryStepLeavesOneWholeVersion) {
    int kills = 0;
    for (const std::string syscall : {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "openat"}) {
        for (int n = 1; n < 500; n++) {
            std::error_code ec;
            fs::remove_all(install, ec);
            fs::remove_all(config.workDir, ec);
            fs::copy(pristine, install, fs::copy_options::recursive);
            bool killed = RunKilledAt(syscall, n);
            if (HasFailure()) return;
            if (!killed) break;
            kills++;
            std::string at = syscall + " #" + std::to_string(n);

            qel::RemoveUpdateLeftovers(config); // the next start
            std::string old = Differences(install, v1), fresh = Differences(install, v2);
            EXPECT_TRUE(old.empty() || fresh.empty())
                << at << ": version 1 differs in " << old << "version 2 in " << fresh;
            EXPECT_EQ(ReadFile(install + "/mirvel.txt"), "the player's settings") << at;
            EXPECT_EQ(ReadFile(install + "/games/save.bin"), "the player's save") << at;

            EXPECT_EQ(Install(v2), "") << at;
            EXPECT_EQ(Differences(install, v2), "") << at;
            EXPECT_FALSE(testkit::Exists(install + "/old/gone.dll")) << at;
            EXPECT_EQ(StrayCopies(install), std::vector<std::string>{}) << at;
            EXPECT_EQ(ReadFile(install + "/mirvel.txt"), "the player's settings") << at;
            if (HasFailure()) return;
        }
    }
    // Every rename of the swap and every removal was a kill point.
    std::printf("%d kill points\n", kills);
    EXPECT_GT(kills, 20);
}

} // namespace
