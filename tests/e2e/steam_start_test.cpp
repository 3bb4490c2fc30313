// The real launcher under Xvfb with damaged Steam files around it: the Steam
// check runs on its own thread at start-up and must neither stop nor hang it.
#include "support/platform.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/named_pipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(SteamStart, DamagedLoginUsersNeitherStopsNorHangs) {
    const std::string id = "\"76561197960265739\""; // account 11
    std::string big = "\"users\"\n{\n\t" + id + "\n\t{\n\t\t\"Pad\"\t\"" + std::string(1 << 20, 'x') + "\"\n\t}\n}\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"1 MB block", big},
        {"unclosed block", "\"users\"\n{\n\t" + id + "\n\t{\n" + std::string(200000, ' ') + "\"MostRecent\" \"1\"\n"},
        {"junk", std::string("\x00\xff{{\"\"}\x01", 8) + id + "{" + std::string(100000, '{')},
        {"30-digit stamp",
         "\"users\"\n{\n\t" + id + "\n\t{\n\t\t\"Timestamp\"\t\"123456789012345678901234567890\"\n\t}\n}\n"},
    };
    std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        testkit::LauncherRun run;
        run.timeoutSeconds = deadline.Left();
        std::string steam = run.home + "/.local/share/Steam";
        std::error_code ec;
        fs::create_directories(steam + "/userdata/11/config", ec);
        testkit::WriteFile(steam + "/config/loginusers.vdf", c.bytes);
        testkit::WriteFile(steam + "/userdata/11/config/shortcuts.vdf", std::string(1, '\0') + "shortcuts");
        testkit::RunResult r = run.Run({"--screenshot", run.dir / "shot.bmp", "--offline", "--frames", "30"}, display);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(testkit::ReadFile(steam + "/config/loginusers.vdf"), c.bytes) << c.name;
        EXPECT_TRUE(run.Calls("xdg-open").empty()) << c.name;
    }
}

// The launcher's own peak memory. wait4 on a child this test process started
// reports at least this process's own peak (exec keeps the high-water mark of
// the image it replaces), so a small Python parent forks the launcher and
// writes what wait4 says of it alone.
testkit::RunResult RunWithOwnPeak(testkit::LauncherRun& run, const std::string& display, long* ownPeakKiB) {
    std::string peakFile = run.dir / "peak.txt";
    std::string script = run.dir / "peak.py";
    testkit::WriteFile(script, "import os, sys\n"
                               "pid = os.fork()\n"
                               "if pid == 0:\n"
                               "    os.execv(sys.argv[2], sys.argv[2:])\n"
                               "_, status, usage = os.wait4(pid, 0)\n"
                               "open(sys.argv[1], 'w').write(str(usage.ru_maxrss))\n"
                               "sys.exit(os.waitstatus_to_exitcode(status))\n");
    std::string wrapper = run.dir / "peak.sh";
    testkit::LauncherRun::WriteScript(wrapper, "exec /usr/bin/python3 " + qel::ShellQuote(script) + " " +
                                                   qel::ShellQuote(peakFile) + " " + qel::ShellQuote(run.launcher) +
                                                   " \"$@\"");
    run.launcher = wrapper;
    testkit::RunResult r = run.Run({"--screenshot", run.dir / "shot.bmp", "--offline", "--frames", "60"}, display);
    std::string peak = testkit::ReadFile(peakFile);
    *ownPeakKiB = peak.empty() ? -1 : std::stol(peak);
    return r;
}

// Every Steam file a pipe, a link to /dev/zero or a file past the read cap: the
// start neither hangs nor grows; its peak memory stays near a normal start's.
TEST(SteamStart, SteamFilesThatAreNoRegularFileAreNotRead) {
    std::string display = testkit::XvfbDisplay();
    ASSERT_FALSE(display.empty());
    const std::string login = "/.local/share/Steam/config/loginusers.vdf";
    const std::string config = "/.local/share/Steam/userdata/11/config";
    auto makeSteam = [&](testkit::LauncherRun& run) {
        std::error_code ec;
        fs::create_directories(run.home + config, ec);
        fs::create_directories(fs::path(run.home + login).parent_path(), ec);
    };

    testkit::LauncherRun normal;
    makeSteam(normal);
    testkit::WriteFile(normal.home + login, "\"users\"\n{\n\t\"76561197960265739\"\n\t{\n\t}\n}\n");
    testkit::WriteFile(normal.home + config + "/shortcuts.vdf", std::string("\0shortcuts\0\x08\x08", 12));
    testkit::WriteFile(normal.home + config + "/localconfig.vdf", "\"UserLocalConfigStore\"\n{\n}\n");
    long basePeak = 0;
    testkit::RunResult base = RunWithOwnPeak(normal, display, &basePeak);
    ASSERT_EQ(base.exitCode, 0) << base.output;
    ASSERT_GT(basePeak, 0);

    testkit::EventDeadline deadline;
    for (testkit::HostileKind kind : testkit::kHostileKinds) {
        SCOPED_TRACE(testkit::HostileKindName(kind));
        testkit::LauncherRun run;
        run.timeoutSeconds = deadline.Left();
        makeSteam(run);
        // A pipe is let go only after the run's time-out: a start held by one fails.
        testkit::HostileFile a(run.home + login, kind, testkit::kGracePastARunSeconds);
        testkit::HostileFile b(run.home + config + "/shortcuts.vdf", kind, testkit::kGracePastARunSeconds);
        testkit::HostileFile c(run.home + config + "/localconfig.vdf", kind, testkit::kGracePastARunSeconds);
        ASSERT_TRUE(a.ok() && b.ok() && c.ok());
        long peak = 0;
        testkit::RunResult r = RunWithOwnPeak(run, display, &peak);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(r.timedOut);
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, basePeak * 3 / 2) << "normal start " << basePeak << " KiB";
        std::printf("[ peak    ] normal start %ld KiB, Steam files as %s %ld KiB\n", basePeak,
                    testkit::HostileKindName(kind), peak);
        EXPECT_TRUE(a.Untouched() && b.Untouched() && c.Untouched());
    }
}

} // namespace
