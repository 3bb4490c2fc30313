#include "support/curl_download.h"

#include "support/platform.h"
#include "support/task.h"
#include "tests/harness/http_server.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kFailed = "The download failed. Check your internet connection and try again.";

// Puts a folder first on PATH for the lifetime of the object.
struct ScopedPath {
    std::string saved;
    explicit ScopedPath(const std::string& folder, bool only = false) {
        const char* old = std::getenv("PATH");
        saved = old ? old : "";
        std::string path = only ? folder : folder + ":" + saved;
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved.c_str(), 1); }
};

// A stand-in curl that writes its arguments, one per line, to `log` and prints "fake".
void WriteLoggingCurl(const testkit::TempDir& dir, const std::string& log) {
    testkit::WriteFile(dir / "bin/curl",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + qel::ShellQuote(log) + "\nprintf fake\n");
    chmod((dir / "bin/curl").c_str(), 0755);
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using testkit::WaitFor;

TEST(CurlFetch, RefusedAddressesRunNothing) {
    testkit::TempDir dir;
    std::string log = dir / "curl-args.txt";
    WriteLoggingCurl(dir, log);
    ScopedPath path(dir / "bin");
    const char* refused[] = {
        "http://example.com/a b",
        "http://example.com/a\nb",
        "http://example.com/a\tb",
        "http://example.com/$HOME",
        "http://example.com/\"x",
        "http://example.com/'x",
        "http://example.com/a\\b",
        "http://example.com/`id`",
        "http://example.com/\x01",
        "http://example.com/\r",
        // Not a web address at all: an option for curl, a local file, other schemes.
        "-o/tmp/owned",
        "--config=/etc/passwd",
        "file:///etc/passwd",
        "ftp://example.com/x",
        "example.com/x",
        "http:/example.com",
        "",
        " http://example.com/",
    };
    for (const char* url : refused) {
        std::string out = "previous";
        EXPECT_EQ(qel::CurlFetch(url, out, nullptr), "Not a valid web address.") << url;
        EXPECT_EQ(out, "") << url;
    }
    EXPECT_FALSE(testkit::Exists(log));
}

TEST(CurlFetch, AcceptedAddressesReachCurlAsOneArgument) {
    testkit::TempDir dir;
    std::string log = dir / "curl-args.txt";
    WriteLoggingCurl(dir, log);
    ScopedPath path(dir / "bin");
    const char* accepted[] = {
        "http://example.com/caf\xC3\xA9",
        "https://example.com/a\x7F"
        "b",
        "https://example.com/a%20b?x=1&y=2#frag",
        "http://127.0.0.1:8080/;(x)|<y>*",
    };
    for (const char* url : accepted) {
        std::string out;
        EXPECT_EQ(qel::CurlFetch(url, out, nullptr), "") << url;
        EXPECT_EQ(out, "fake");
        // The bounds go along too (the size only helps when the server states one); the address comes last.
        EXPECT_EQ(testkit::ReadFile(log), std::string("-fsSL\n--no-buffer\n--connect-timeout\n20\n--max-filesize\n") +
                                              std::to_string(qel::kMaxAnswerBytes) + "\n" + url + "\n");
    }
}

TEST(CurlFetch, MissingCurlIsReported) {
    testkit::TempDir dir;
    fs::create_directories(dir / "empty");
    ScopedPath path(dir / "empty", true);
    std::string out = "x";
    EXPECT_EQ(qel::CurlFetch("http://127.0.0.1:9/", out, nullptr),
              "curl is needed to download. Install it with your package manager.");
    EXPECT_EQ(out, "");
}

TEST(CurlFetch, DownloadsIntoMemoryWithProgress) {
    testkit::HttpServer server;
    server.Route("/asset.bin", testkit::HttpServer::Pattern(150000));
    qel::Task task;
    task.total = 77;
    std::string out;
    EXPECT_EQ(qel::CurlFetch(server.Url("/asset.bin"), out, &task), "");
    EXPECT_TRUE(out == testkit::PatternBytes(0, 150000));
    EXPECT_EQ(task.done.load(), 150000);
    EXPECT_EQ(task.total.load(), -1);
    EXPECT_FLOAT_EQ(task.Progress(), -1.0f);
    std::vector<testkit::HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/asset.bin");
    EXPECT_EQ(requests[0].Header("host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(requests[0].Header("User-Agent").substr(0, 5), "curl/");
}

TEST(CurlFetch, LargeBodyArrivesWhole) {
    testkit::HttpServer server;
    const int64_t size = (48 << 20) + 12345;
    server.Route("/large", testkit::HttpServer::Pattern(size));
    std::string out;
    qel::FetchLimits limits;
    limits.maxBytes = qel::kMaxAssetBytes;
    EXPECT_EQ(qel::CurlFetch(server.Url("/large"), out, nullptr, limits), "");
    ASSERT_EQ((int64_t)out.size(), size);
    EXPECT_TRUE(out == testkit::PatternBytes(0, (size_t)size));
}

TEST(CurlFetch, FollowsRedirects) {
    testkit::HttpServer server;
    server.Route("/latest", testkit::HttpServer::Redirect("/releases/v2?x=1"));
    server.Route("/releases/v2", testkit::HttpServer::Json("{\"tag_name\":\"v2\"}"));
    std::string out;
    EXPECT_EQ(qel::CurlFetch(server.Url("/latest"), out, nullptr), "");
    EXPECT_EQ(out, "{\"tag_name\":\"v2\"}");
    std::vector<testkit::HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/releases/v2?x=1");
}

TEST(CurlFetch, FailuresKeepWhatArrived) {
    testkit::HttpServer server;
    server.Route("/gone", testkit::HttpServer::Text("missing", 404));
    server.Route("/broken", testkit::HttpServer::Text("oops", 500));
    testkit::HttpRoute cut = testkit::HttpServer::Pattern(1000);
    cut.announcedSize = 5000; // the connection closes early
    server.Route("/cut", cut);
    const struct {
        std::string url;
        std::string out;
    } cases[] = {
        {server.Url("/gone"), ""},   {server.Url("/no-route"), ""},
        {server.Url("/broken"), ""}, {server.Url("/cut"), testkit::PatternBytes(0, 1000)},
        {"http://127.0.0.1:1/", ""}, // nobody listens
    };
    for (const auto& c : cases) {
        std::string out = "x";
        EXPECT_EQ(qel::CurlFetch(c.url, out, nullptr), kFailed) << c.url;
        EXPECT_TRUE(out == c.out) << c.url << " gave " << out.size() << " bytes";
    }
}

TEST(CurlFetch, CancelDuringATrickleEndsAfterTheNextChunk) {
    testkit::HttpServer server;
    server.Route("/slow", testkit::HttpServer::Trickle(4 << 20, 8192, 10));
    qel::Task task;
    std::string out, result;
    std::thread fetch([&] { result = qel::CurlFetch(server.Url("/slow"), out, &task); });
    bool arrived = WaitFor([&] { return task.done.load() >= 16384; }, testkit::kEventWaitSeconds);
    auto start = Clock::now();
    task.cancel = true;
    fetch.join();
    ASSERT_TRUE(arrived);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(result, "Cancelled.");
    EXPECT_GE(out.size(), 16384u);
    EXPECT_LT(out.size(), (size_t)(4 << 20));
    EXPECT_TRUE(out == testkit::PatternBytes(0, out.size()));
}

// Waits up to the seconds for `finished`. When it does not come, the server is
// stopped, which ends the stalled connection and so the download: a broken
// cancel then fails the test instead of hanging it.
bool FinishedWithin(const std::atomic<bool>& finished, double seconds, std::unique_ptr<testkit::HttpServer>& server) {
    bool ok = WaitFor([&] { return finished.load(); }, seconds);
    if (!ok) server.reset();
    return ok;
}

// curl holds back a small tail in its output buffer, so the stalled route sends
// well over that before going silent.
TEST(CurlFetch, CancelEndsAStalledDownloadQuickly) {
    auto server = std::make_unique<testkit::HttpServer>();
    server->Route("/stalled", testkit::HttpServer::Stall(1 << 20, 200000));
    std::string url = server->Url("/stalled");
    qel::Task task;
    std::string out, result;
    std::atomic<bool> finished{false};
    std::thread fetch([&] {
        result = qel::CurlFetch(url, out, &task);
        finished = true;
    });
    EXPECT_TRUE(server->WaitForRequest("/stalled"));
    bool arrived = WaitFor([&] { return task.done.load() >= 150000; }, testkit::kEventWaitSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int64_t settled = task.done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // nothing more arrives
    EXPECT_EQ(task.done.load(), settled);
    task.cancel = true;
    bool quick = FinishedWithin(finished, 1.0, server);
    fetch.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(quick);
    EXPECT_EQ(result, "Cancelled.");
    EXPECT_EQ((int64_t)out.size(), settled);
    EXPECT_TRUE(out == testkit::PatternBytes(0, out.size()));
}

TEST(CurlFetch, OwnerOfAStalledTaskIsNotHeldUp) {
    auto server = std::make_unique<testkit::HttpServer>();
    server->Route("/stalled", testkit::HttpServer::Stall(1 << 20, 200000));
    std::string url = server->Url("/stalled");
    auto task = std::make_unique<qel::Task>();
    ASSERT_TRUE(task->Start("Downloading", [url](qel::Task& t) {
        std::string body;
        return qel::CurlFetch(url, body, &t);
    }));
    bool arrived = WaitFor([&] { return task->done.load() >= 150000; }, testkit::kEventWaitSeconds);
    std::atomic<bool> finished{false};
    std::thread owner([&] {
        task.reset(); // what quitting does: cancel and join
        finished = true;
    });
    bool quick = FinishedWithin(finished, 1.0, server);
    owner.join();
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(quick);
}

// One fetch from a fresh server on a thread of its own, watched for the
// seconds so that a fetch that never ends fails the test instead of holding it.
struct FetchRun {
    std::string out, result;
    bool tooLarge = true;
    bool ended = false;
    double seconds = 0;
};

FetchRun FetchOnAThread(const testkit::HttpRoute& route, qel::Task* task, const qel::FetchLimits& limits,
                        double seconds) {
    auto server = std::make_unique<testkit::HttpServer>();
    server->Route("/x", route);
    std::string url = server->Url("/x");
    FetchRun run;
    std::atomic<bool> finished{false};
    auto start = Clock::now();
    std::thread fetch([&] {
        run.result = qel::CurlFetch(url, run.out, task, limits, &run.tooLarge);
        run.seconds = SecondsSince(start);
        finished = true;
    });
    run.ended = FinishedWithin(finished, seconds, server);
    fetch.join();
    return run;
}

// A server that falls silent, before its answer or in the middle of the body,
// ends the download at the stall limit, with or without a task; one that keeps
// sending slowly is not cut off, however long it takes in all.
TEST(CurlFetch, SilenceEndsTheDownloadAtTheStallLimit) {
    const int stallMs = 500;
    const struct {
        const char* name;
        testkit::HttpRoute route;
        bool withTask;
        std::string result;
        int64_t kept;
    } cases[] = {
        {"no answer at all", testkit::HttpServer::Silent(), false, kFailed, 0},
        {"no answer at all, with a task", testkit::HttpServer::Silent(), true, kFailed, 0},
        {"silent mid-body", testkit::HttpServer::Stall(1 << 20, 200000), false, kFailed, 200000},
        {"silent mid-body, with a task", testkit::HttpServer::Stall(1 << 20, 200000), true, kFailed, 200000},
        // Eight pieces 200 ms apart: more than three times the stall limit in all.
        {"slow but steady", testkit::HttpServer::Trickle(80000, 10000, 200), false, "", 80000},
        {"slow but steady, with a task", testkit::HttpServer::Trickle(80000, 10000, 200), true, "", 80000},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qel::FetchLimits limits;
        limits.stallMs = stallMs;
        qel::Task task;
        FetchRun run = FetchOnAThread(c.route, c.withTask ? &task : nullptr, limits, deadline.Left());
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ((int64_t)run.out.size(), c.kept);
        EXPECT_TRUE(run.out == testkit::PatternBytes(0, run.out.size()));
        if (c.result.empty()) {
            EXPECT_GT(run.seconds, 1.5);
        } else {
            EXPECT_GE(run.seconds, stallMs / 1000.0);
            EXPECT_LT(run.seconds, stallMs / 1000.0 + 2.0);
        }
        EXPECT_FALSE(run.tooLarge); // a stall is no size problem
        EXPECT_FALSE(task.cancel.load());
    }
}

// A server that is never silent long enough for the stall limit, but sends
// too little to ever finish, ends the download at its total time or, where
// there is none, at its speed floor. A slow but steady one above the floor
// finishes, however long it takes.
TEST(CurlFetch, TrickleEndsAtTheTotalTimeOrTheSpeedFloor) {
    const int totalMs = 1000, windowMs = 800;
    testkit::HttpRoute trickle = testkit::HttpServer::Trickle(1 << 20, 1, 100); // a byte every 100 ms
    const struct {
        const char* name;
        testkit::HttpRoute route;
        int totalMs;
        int64_t floor; // bytes a second
        bool withTask;
        std::string result;
        double endsAfter; // seconds, for a failure
    } cases[] = {
        {"past the total time", trickle, totalMs, 0, false, kFailed, totalMs / 1000.0},
        {"past the total time, with a task", trickle, totalMs, 0, true, kFailed, totalMs / 1000.0},
        {"below the floor", trickle, 0, 1000, false, kFailed, windowMs / 1000.0},
        {"below the floor, with a task", trickle, 0, 1000, true, kFailed, windowMs / 1000.0},
        // 10,000 bytes every 100 ms for 1.5 s: twice the window, ten times the floor.
        {"steady above the floor", testkit::HttpServer::Trickle(150000, 10000, 100), 0, 10000, true, "", 0},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qel::FetchLimits limits;
        limits.stallMs = 500; // never reached: a byte comes every 100 ms
        limits.totalMs = c.totalMs;
        limits.floorBytesPerSecond = c.floor;
        limits.floorWindowMs = windowMs;
        qel::Task task;
        FetchRun run = FetchOnAThread(c.route, c.withTask ? &task : nullptr, limits, deadline.Left());
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.result, c.result);
        EXPECT_FALSE(run.tooLarge);
        EXPECT_TRUE(run.out == testkit::PatternBytes(0, run.out.size()));
        if (c.result.empty()) {
            EXPECT_EQ(run.out.size(), 150000u);
            EXPECT_GT(run.seconds, 1.4);
        } else {
            EXPECT_GE(run.seconds, c.endsAfter);
            EXPECT_LT(run.seconds, c.endsAfter + 2.0);
            EXPECT_GT(run.out.size(), 0u); // bytes did come: no stall
        }
    }
}

// The bounds each kind of fetch gets: nothing that nobody can cancel runs
// without a total time, and the update the player can cancel has a floor.
TEST(CurlFetch, EveryKindOfFetchHasItsBounds) {
    const struct {
        const char* name;
        qel::FetchLimits limits;
        int64_t maxBytes;
        int totalMs;
        int64_t floor;
    } cases[] = {
        {"answer", qel::FetchLimits(), qel::kMaxAnswerBytes, qel::kAnswerTotalMs, 0},
        {"picture", qel::PictureLimits(), qel::kMaxPictureBytes, qel::kPictureTotalMs, 0},
        {"update", qel::AssetLimits(), qel::kMaxAssetBytes, 0, qel::kFloorBytesPerSecond},
        {"update of a stated size", qel::AssetLimits(1234), 1234, 0, qel::kFloorBytesPerSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.limits.maxBytes, c.maxBytes);
        EXPECT_EQ(c.limits.totalMs, c.totalMs);
        EXPECT_EQ(c.limits.floorBytesPerSecond, c.floor);
        EXPECT_EQ(c.limits.stallMs, qel::kFetchStallMs);
    }
}

// A body longer than the cap ends the download there, whether or not the
// server states its size; one exactly at the cap is whole.
TEST(CurlFetch, BodyPastTheCapFailsAndKeepsNothingPastIt) {
    const int64_t cap = 1 << 20;
    auto unstated = testkit::HttpServer::Unsized;
    const struct {
        const char* name;
        testkit::HttpRoute route;
        bool withTask;
        std::string result;
    } cases[] = {
        {"stated, one byte over", testkit::HttpServer::Pattern(cap + 1), false, kFailed},
        {"unstated, one byte over", unstated(cap + 1), false, kFailed},
        {"unstated, one byte over, with a task", unstated(cap + 1), true, kFailed},
        {"huge and unstated", unstated(256 << 20), false, kFailed},
        {"huge and unstated, with a task", unstated(256 << 20), true, kFailed},
        {"stated, exactly the cap", testkit::HttpServer::Pattern(cap), false, ""},
        {"unstated, exactly the cap", unstated(cap), true, ""},
    };
    testkit::EventDeadline deadline;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qel::FetchLimits limits;
        limits.maxBytes = cap;
        qel::Task task;
        FetchRun run = FetchOnAThread(c.route, c.withTask ? &task : nullptr, limits, deadline.Left());
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.tooLarge, !c.result.empty());
        EXPECT_LE((int64_t)run.out.size(), cap);
        if (c.result.empty()) {
            EXPECT_EQ((int64_t)run.out.size(), cap);
        }
        EXPECT_TRUE(run.out == testkit::PatternBytes(0, run.out.size()));
        if (c.withTask) {
            EXPECT_EQ(task.done.load(), (int64_t)run.out.size());
        }
    }
}

// Without a cap of its own a download takes an answer's few MiB, no more.
TEST(CurlFetch, DefaultCapFitsAnAnswer) {
    testkit::HttpServer server;
    server.Route("/answer", testkit::HttpServer::Pattern(qel::kMaxAnswerBytes));
    server.Route("/huge", testkit::HttpServer::Unsized(256 << 20));
    std::string out;
    EXPECT_EQ(qel::CurlFetch(server.Url("/answer"), out, nullptr), "");
    EXPECT_EQ((int64_t)out.size(), qel::kMaxAnswerBytes);
    EXPECT_EQ(qel::CurlFetch(server.Url("/huge"), out, nullptr), kFailed);
    EXPECT_LE((int64_t)out.size(), qel::kMaxAnswerBytes);
}

//-----------------------------------------------------------------------------
// CurlDownloadToFile
//-----------------------------------------------------------------------------

TEST(CurlDownloadToFile, WritesTheBodyThroughARename) {
    testkit::HttpServer server;
    server.Route("/file", testkit::HttpServer::Pattern(300000));
    server.Route("/empty", testkit::HttpServer::Text(""));
    testkit::TempDir dir;
    testkit::WriteFile(dir / "dest.bin", "old content");
    qel::Task task;
    EXPECT_EQ(qel::CurlDownloadToFile(&task, server.Url("/file"), fs::path(dir / "dest.bin")), "");
    EXPECT_TRUE(testkit::ReadFile(dir / "dest.bin") == testkit::PatternBytes(0, 300000));
    EXPECT_FALSE(testkit::Exists(dir / "dest.bin.part"));
    EXPECT_EQ(task.done.load(), 300000);

    EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/empty"), fs::path(dir / "empty.txt")), "");
    EXPECT_TRUE(testkit::Exists(dir / "empty.txt"));
    EXPECT_EQ(testkit::ReadFile(dir / "empty.txt"), "");
}

TEST(CurlDownloadToFile, FailedDownloadLeavesTheDestinationAlone) {
    testkit::HttpServer server;
    testkit::TempDir dir;
    testkit::WriteFile(dir / "dest.bin", "old content");
    EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/missing"), fs::path(dir / "dest.bin")), kFailed);
    EXPECT_EQ(qel::CurlDownloadToFile(nullptr, "file:///etc/passwd", fs::path(dir / "dest.bin")),
              "Not a valid web address.");
    server.Route("/huge", testkit::HttpServer::Unsized(1 << 20));
    qel::FetchLimits limits;
    limits.maxBytes = 100000;
    EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/huge"), fs::path(dir / "dest.bin"), limits), kFailed);
    EXPECT_EQ(testkit::ReadFile(dir / "dest.bin"), "old content");
    EXPECT_FALSE(testkit::Exists(dir / "dest.bin.part"));
}

TEST(CurlDownloadToFile, WriteFailuresRemoveThePartFile) {
    testkit::HttpServer server;
    server.Route("/file", testkit::HttpServer::Pattern(5000));
    testkit::TempDir dir;
    testkit::WriteFile(dir / "folder.bin/inside", "x"); // a non-empty folder where the file should go
    const std::string dests[] = {dir / "folder.bin", dir / "no/such/folder/file.bin"};
    for (const std::string& dest : dests) {
        EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/file"), fs::path(dest)), "Cannot write " + dest + ".")
            << dest;
        EXPECT_FALSE(testkit::Exists(dest + ".part")) << dest;
    }
    EXPECT_EQ(testkit::ReadFile(dir / "folder.bin/inside"), "x");
    {
        testkit::FileSizeLimit full(1000); // the disk fills up part way
        const std::string dest = dir / "full.bin";
        EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/file"), fs::path(dest)), "Cannot write " + dest + ".");
        EXPECT_FALSE(testkit::Exists(dest + ".part"));
        EXPECT_FALSE(testkit::Exists(dest));
    }
}

TEST(CurlDownloadToFile, ALinkAtThePartNameIsNeverWrittenThrough) {
    testkit::HttpServer server;
    server.Route("/file", testkit::HttpServer::Pattern(5000));
    testkit::TempDir dir;
    testkit::WriteFile(dir / "victim.txt", "the player's file");
    std::error_code ec;
    fs::create_symlink(dir / "victim.txt", dir / "dest.bin.part", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(qel::CurlDownloadToFile(nullptr, server.Url("/file"), fs::path(dir / "dest.bin")), "");
    EXPECT_EQ(testkit::ReadFile(dir / "victim.txt"), "the player's file");
    EXPECT_EQ(testkit::ReadFile(dir / "dest.bin").size(), 5000u);
    EXPECT_FALSE(fs::is_symlink(dir / "dest.bin", ec));
}

} // namespace
