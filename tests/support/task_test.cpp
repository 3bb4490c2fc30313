/*
 * Tests qel::Task, which runs one job at a time on another thread. Start refuses a second job
 * while one runs. The job reports through the atomic done, total and cancel fields and through
 * SetStatus, while the owner polls Progress, Status and TakeResult. TakeResult returns 0 and
 * leaves its output alone until the job ends; it then hands over the end state and the job's text
 * once and puts the task back to Idle. The last tests drive CopyFileTask, which copies through a
 * .part file and reports bytes copied as progress.
 */
#include "support/task.h"

#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Waits until the task's job has ended (state no longer Running).
bool WaitForEnd(qel::Task& task) {
    // Polls every 1 ms up to the harness's event timeout; false means the job never left Running.
    return testkit::WaitFor([&] { return task.state.load() != qel::Task::Running; }, testkit::kEventWaitSeconds, 1);
}

// A job that spins until cancel is raised, so a test can hold the task in Running for as long as
// it needs.
std::string WaitForCancel(qel::Task& task) {
    while (!task.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return "";
}

TEST(Task, TakeResultOnFreshTaskChangesNothing) {
    qel::Task task;
    std::string out = "untouched";
    EXPECT_EQ(task.TakeResult(&out), 0);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(task.state.load(), qel::Task::Idle);
    // A null output pointer is accepted.
    EXPECT_EQ(task.TakeResult(nullptr), 0);
}

TEST(Task, EndStatesFollowTheJob) {
    struct Case {
        const char* name;
        qel::Task::Job job;
        int32_t state;
        const char* result;
    };
    // The returned text picks the end state: empty gives Done and non-empty gives Failed with that
    // text. A raised cancel flag turns either one into Cancelled and keeps the text. A
    // std::exception gives Failed with its what() text, and anything else thrown gives the fixed
    // text Unexpected error.
    const Case cases[] = {
        {"empty text", [](qel::Task&) { return std::string(); }, qel::Task::Done, ""},
        {"error text", [](qel::Task&) { return std::string("Disc is unreadable."); }, qel::Task::Failed,
         "Disc is unreadable."},
        {"runtime error", [](qel::Task&) -> std::string { throw std::runtime_error("boom happened"); },
         qel::Task::Failed, "boom happened"},
        {"integer thrown", [](qel::Task&) -> std::string { throw 42; }, qel::Task::Failed, "Unexpected error"},
        {"cancelled, empty text",
         [](qel::Task& t) {
             t.cancel = true;
             return std::string();
         },
         qel::Task::Cancelled, ""},
        {"cancelled, error text",
         [](qel::Task& t) {
             t.cancel = true;
             return std::string("Stopped half way.");
         },
         qel::Task::Cancelled, "Stopped half way."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::Task task;
        ASSERT_TRUE(task.Start("Working", c.job));
        ASSERT_TRUE(WaitForEnd(task));
        // Seeded with stale, so the check proves TakeResult wrote the job's text, the empty text
        // included.
        std::string out = "stale";
        EXPECT_EQ(task.TakeResult(&out), c.state);
        EXPECT_EQ(out, c.result);
        // Taken once: the task is Idle again.
        EXPECT_EQ(task.state.load(), qel::Task::Idle);
        out = "again";
        // The second take finds Idle, returns 0 and leaves out as it was.
        EXPECT_EQ(task.TakeResult(&out), 0);
        EXPECT_EQ(out, "again");
    }
}

TEST(Task, CancelRaisedFromOutsideEndsAsCancelled) {
    qel::Task task;
    ASSERT_TRUE(task.Start("Waiting", WaitForCancel));
    // While the job runs, TakeResult returns 0 and does not reset the task.
    EXPECT_EQ(task.TakeResult(nullptr), 0); // still running
    task.cancel = true;
    ASSERT_TRUE(WaitForEnd(task));
    EXPECT_EQ(task.TakeResult(nullptr), qel::Task::Cancelled);
}

TEST(Task, ProgressIsUnclampedFraction) {
    const struct {
        int64_t done, total;
        float expected;
    } cases[] = {{0, 0, -1.0f}, {7, 0, -1.0f}, {3, -1, -1.0f}, {5, 4, 1.25f}, {1, 2, 0.5f}, {0, 9, 0.0f}};
    qel::Task task;
    for (const auto& c : cases) {
        task.done = c.done;
        task.total = c.total;
        EXPECT_FLOAT_EQ(task.Progress(), c.expected) << c.done << "/" << c.total;
    }
}

TEST(Task, SecondStartIsRefusedWhileRunning) {
    qel::Task task;
    std::atomic<bool> secondRan{false};
    ASSERT_TRUE(task.Start("First", WaitForCancel));
    // Start returns false while the first job runs, and the second job is never started.
    EXPECT_FALSE(task.Start("Second", [&](qel::Task&) {
        secondRan = true;
        return std::string("second");
    }));
    // The title passed to Start serves as the status until the job sets its own.
    EXPECT_EQ(task.Status(), "First");
    task.cancel = true;
    ASSERT_TRUE(WaitForEnd(task));
    std::string out = "x";
    EXPECT_EQ(task.TakeResult(&out), qel::Task::Cancelled);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(secondRan.load());
}

TEST(Task, StartResetsEverythingAndDropsAnUntakenResult) {
    qel::Task task;
    // This job leaves every field dirty and ends Cancelled with its text still untaken.
    ASSERT_TRUE(task.Start("Old", [](qel::Task& t) {
        t.done = 7;
        t.total = 9;
        t.SetStatus("Old status");
        t.cancel = true;
        return std::string("Old failure.");
    }));
    ASSERT_TRUE(WaitForEnd(task));
    ASSERT_EQ(task.state.load(), qel::Task::Cancelled);

    // The new job sees fresh counters, flag and status, and the old result is gone.
    std::atomic<bool> sawFresh{false};
    ASSERT_TRUE(task.Start("New title", [&](qel::Task& t) {
        // Evaluated on the job's thread, so it sees what Start reset before launching: cancel
        // false, both counters 0 and the status back to the new title.
        sawFresh = !t.cancel.load() && t.done.load() == 0 && t.total.load() == 0 && t.Status() == "New title";
        return std::string();
    }));
    ASSERT_TRUE(WaitForEnd(task));
    std::string out = "x";
    // Done rather than the old Cancelled, because Start dropped the untaken result.
    EXPECT_EQ(task.TakeResult(&out), qel::Task::Done);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(sawFresh.load());
}

TEST(Task, StatusSetByTheJobIsSeenOutside) {
    qel::Task task;
    ASSERT_TRUE(task.Start("Starting", [](qel::Task& t) {
        t.SetStatus("Copying files");
        while (!t.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    }));
    // SetStatus on the job thread must become visible through Status on this thread within the
    // wait.
    testkit::WaitFor([&] { return task.Status() == "Copying files"; }, testkit::kEventWaitSeconds, 1);
    EXPECT_EQ(task.Status(), "Copying files");
    // Raising cancel lets the job return, so the task's destructor does not wait on an endless
    // loop.
    task.cancel = true;
}

TEST(Task, DestructorCancelsAndWaitsForTheJob) {
    std::atomic<bool> finished{false};
    {
        qel::Task task;
        // The job ends only after cancel is raised and then sleeps 20 ms. Since finished is true
        // once the scope closes, the destructor must have raised cancel and waited for the job to
        // return.
        ASSERT_TRUE(task.Start("Endless", [&](qel::Task& t) {
            while (!t.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
            return std::string();
        }));
    }
    EXPECT_TRUE(finished.load());
}

// Many short jobs with the owner polling everything a UI would poll while the job
// writes: meant for the ThreadSanitizer build of this file as much as for this one.
TEST(Task, OwnerPollsWhileJobsRunWithoutRaces) {
    qel::Task task;
    int ended = 0;
    for (int round = 0; round < 50; round++) {
        // Every round reuses the same task, so Start must accept a task whose previous result has
        // been taken.
        ASSERT_TRUE(task.Start("Round " + std::to_string(round), [round](qel::Task& t) {
            for (int i = 0; i < 200 && !t.cancel.load(); i++) {
                // The job writes the atomics while the owner reads them in the polling loop below,
                // which is the pattern the sanitizer watches.
                t.done.exchange(i);
                t.total.exchange(200);
                if (i % 20 == 0) t.SetStatus("Step " + std::to_string(i));
            }
            // Every third round fails, so both Done and Failed get taken. A round with round % 7
            // == 0 is cancelled right after it starts and may still end in any of the three
            // states.
            return round % 3 == 0 ? std::string("Round failed.") : std::string();
        }));
        if (round % 7 == 0) task.cancel = true;
        std::string out;
        int32_t state = 0;
        // Busy-polls until TakeResult returns a non-zero end state, reading Progress and Status on
        // each pass as a UI frame would.
        while ((state = task.TakeResult(&out)) == 0) {
            (void)task.Progress();
            (void)task.Status();
        }
        EXPECT_TRUE(state == qel::Task::Done || state == qel::Task::Failed || state == qel::Task::Cancelled);
        if (state == qel::Task::Failed) {
            EXPECT_EQ(out, "Round failed.");
        }
        if (state == qel::Task::Done) {
            EXPECT_EQ(out, "");
        }
        ended++;
    }
    EXPECT_EQ(ended, 50);
}

//-----------------------------------------------------------------------------
// CopyFileTask
//-----------------------------------------------------------------------------

std::string Bytes(size_t n) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a chunk written at the
    // wrong offset would not compare equal.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(CopyFileTask, CopiesAcrossBufferBoundaryAndReportsProgress) {
    testkit::TempDir dir;
    // 8 MiB plus 123 bytes, so the last chunk is partial for any power-of-two buffer of 2 bytes up
    // to 8 MiB.
    std::string content = Bytes((8u << 20) + 123);
    testkit::WriteFile(dir / "source.bin", content);
    // The existing destination must be replaced in full.
    testkit::WriteFile(dir / "dest.bin", "old");
    qel::Task task;
    EXPECT_EQ(qel::CopyFileTask(task, dir / "source.bin", dir / "dest.bin"), "");
    EXPECT_TRUE(testkit::ReadFile(dir / "dest.bin") == content);
    // On success the .part working file has been moved into place, so none remains.
    EXPECT_FALSE(testkit::Exists(dir / "dest.bin.part"));
    // done and total both end at the file's byte count.
    EXPECT_EQ(task.done.load(), (int64_t)content.size());
    EXPECT_EQ(task.total.load(), (int64_t)content.size());
}

TEST(CopyFileTask, RunsAsATaskJob) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "a", "hello");
    qel::Task task;
    std::string src = dir / "a", dst = dir / "b";
    // The paths are captured by copy for the job's thread, and CopyFileTask's empty return on
    // success makes the task end Done.
    ASSERT_TRUE(task.Start("Copying", [=](qel::Task& t) { return qel::CopyFileTask(t, src, dst); }));
    ASSERT_TRUE(WaitForEnd(task));
    EXPECT_EQ(task.TakeResult(nullptr), qel::Task::Done);
    EXPECT_EQ(testkit::ReadFile(dst), "hello");
}

TEST(CopyFileTask, FailuresLeaveNothingBehind) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "src", "payload");
    testkit::WriteFile(dir / "kept", "original");
    fs::create_directories(dir / "folder");
    testkit::WriteFile(dir / "busy/inside", "x"); // a non-empty folder where the copy should go
    std::error_code ec;
    fs::create_symlink("/dev/full", dir / "full.part", ec); // writes fail with "no space"
    ASSERT_FALSE(ec);

    // Each failure returns an error text naming the step that failed. The checks after the loop
    // show that no case touched an existing destination or created folders.
    const struct {
        const char* name;
        std::string source, dest, error;
    } cases[] = {
        {"missing source", dir / "nope", dir / "kept", "Cannot read " + (dir / "nope")},
        {"missing folder", dir / "src", dir / "no/such/out", "Cannot write to " + (dir / "no/such/out.part")},
        {"disk full", dir / "src", dir / "full", "Writing failed: is the disk full?"},
        {"unreadable source", dir / "folder", dir / "kept", "Reading " + (dir / "folder") + " failed"},
        {"rename refused", dir / "src", dir / "busy", "Cannot move the copy into place at " + (dir / "busy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qel::Task task;
        EXPECT_EQ(qel::CopyFileTask(task, c.source, c.dest), c.error);
        // Whatever step failed, the .part file has been removed.
        EXPECT_FALSE(testkit::Exists(c.dest + ".part"));
    }
    EXPECT_EQ(testkit::ReadFile(dir / "kept"), "original");
    // The disk-full copy never reached the rename, so no file named full exists.
    EXPECT_FALSE(testkit::Exists(dir / "full"));
    EXPECT_EQ(testkit::ReadFile(dir / "busy/inside"), "x");
    // Copying into a missing folder does not create that folder.
    EXPECT_FALSE(testkit::Exists(dir / "no"));
}

TEST(CopyFileTask, CancelRemovesThePartialCopy) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "src", Bytes(1000));
    testkit::WriteFile(dir / "dst", "before");
    std::string src = dir / "src", dst = dir / "dst";
    qel::Task task;
    ASSERT_TRUE(task.Start("Copying", [=](qel::Task& t) {
        // Cancel is raised before the copy begins, so CopyFileTask stops. Its empty text with
        // cancel set ends the task as Cancelled.
        t.cancel = true;
        return qel::CopyFileTask(t, src, dst);
    }));
    ASSERT_TRUE(WaitForEnd(task));
    std::string out = "x";
    EXPECT_EQ(task.TakeResult(&out), qel::Task::Cancelled);
    EXPECT_EQ(out, "");
    // The old destination survives and the partial copy is deleted.
    EXPECT_EQ(testkit::ReadFile(dst), "before");
    EXPECT_FALSE(testkit::Exists(dst + ".part"));
}

} // namespace
