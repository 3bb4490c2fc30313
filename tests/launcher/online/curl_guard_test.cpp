// The test kit's curl stand-ins and the in-process fetches of tests never
// reach a real server: every address that is not loopback fails in the
// stand-in itself, as curl fails for a host it cannot resolve.
#include "launcher/app/catalogue.h"
#include "launcher/online/art_cache.h"
#include "support/curl_download.h"
#include "support/platform.h"
#include "support/task.h"
#include "support/update/release_check.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/steam_fixture.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const char* kLeak = "https://api.github.com/repos/Korvanta/mirvel-collection/releases";

struct Ran {
    int exitCode = -1;
    std::string out; // stdout
    std::string err; // stderr
};

// Runs a curl stand-in as the launcher does (flags, then the address), at most the seconds.
Ran RunCurl(const testkit::TempDir& dir, const std::string& script, const std::string& address,
            double seconds = testkit::kEventWaitSeconds) {
    // At least 1: "timeout 0" would mean no limit at all.
    std::string limit = std::to_string(std::max(1, (int)seconds));
    std::string cmd = "timeout " + limit + " " + qel::ShellQuote(script) + " -fsSL " + qel::ShellQuote(address) + " >" +
                      qel::ShellQuote(dir / "out.txt") + " 2>" + qel::ShellQuote(dir / "err.txt");
    int status = std::system(cmd.c_str());
    Ran r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = testkit::ReadFile(dir / "out.txt");
    r.err = testkit::ReadFile(dir / "err.txt");
    return r;
}

void WriteExecutable(const std::string& path, const std::string& text) {
    testkit::WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// Each stand-in body in front of a recorder that stands for the system's curl:
// the recorder sees exactly what would have gone out.
TEST(CurlGuard, StandInsHandOnlyLoopbackToTheRealCurl) {
    testkit::TempDir dir;
    const std::string recorder = dir / "real-curl";
    WriteExecutable(recorder, "#!/bin/sh\nfor a in \"$@\"; do url=$a; done\nprintf '%s\\n' \"$url\" >> " +
                                  qel::ShellQuote(dir / "real.log") + "\nprintf real\n");
    const struct {
        const char* name;
        std::string body;
    } standIns[] = {
        {"offline", testkit::OfflineCurlBody(recorder)},
        {"server", testkit::ServerCurlBody(4321, recorder)},
        {"forwarding", testkit::ForwardingCurlScript("https://raw.githubusercontent.com", 4321, recorder)},
    };
    const char* raw = "https://raw.githubusercontent.com/Korvanta/mirvel-collection/main/docs/steam/hero.png";
    const struct {
        const char* address;
        const char* host;    // in curl's message; null: it reaches the recorder
        const char* sent[3]; // what the recorder gets, per stand-in; null: nothing
    } cases[] = {
        {kLeak,
         "api.github.com",
         {nullptr, "http://127.0.0.1:4321/api.github.com/repos/Korvanta/mirvel-collection/releases", nullptr}},
        {raw,
         "raw.githubusercontent.com",
         {nullptr,
          "http://127.0.0.1:4321/raw.githubusercontent.com/Korvanta/mirvel-collection/main/docs/steam/hero.png",
          "http://127.0.0.1:4321/Korvanta/mirvel-collection/main/docs/steam/hero.png"}},
        {"http://example.com/file", "example.com", {nullptr, nullptr, nullptr}},
        {"http://10.0.0.1:8080/file", "10.0.0.1", {nullptr, nullptr, nullptr}},
        // A user name that looks like loopback, before a real host.
        {"http://127.0.0.1:80@example.com/", "example.com", {nullptr, nullptr, nullptr}},
        {"http://127.0.0.1.example.com/", "127.0.0.1.example.com", {nullptr, nullptr, nullptr}},
        {"http://127.0.0.1:4321/api",
         nullptr,
         {"http://127.0.0.1:4321/api", "http://127.0.0.1:4321/api", "http://127.0.0.1:4321/api"}},
        {"http://localhost:4321/a?b",
         nullptr,
         {"http://localhost:4321/a?b", "http://localhost:4321/a?b", "http://localhost:4321/a?b"}},
    };
    testkit::EventDeadline deadline;
    for (int s = 0; s < 3; s++) {
        const std::string script = dir / (std::string(standIns[s].name) + "/curl");
        WriteExecutable(script, "#!/bin/sh\n" + standIns[s].body);
        for (const auto& c : cases) {
            const std::string what = std::string(standIns[s].name) + " " + c.address;
            std::remove((dir / "real.log").c_str());
            Ran r = RunCurl(dir, script, c.address, deadline.Left());
            std::string sent = testkit::ReadFile(dir / "real.log");
            if (c.sent[s]) {
                EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
                EXPECT_EQ(r.out, "real") << what;
                EXPECT_EQ(sent, std::string(c.sent[s]) + "\n") << what;
            } else {
                EXPECT_EQ(r.exitCode, 6) << what;
                EXPECT_EQ(r.err, std::string("curl: (6) Could not resolve host: ") + c.host + "\n") << what;
                EXPECT_EQ(sent, "") << what;
            }
        }
    }
}

// Points curl's proxy variables at a loopback server of the test's own: a real
// curl that was handed a real address would ask it (CONNECT host:443 or GET
// http://host/...) whether or not the machine can resolve the host, so an empty
// request list shows that nothing was about to leave the machine.
struct ProxyTrap {
    testkit::HttpServer proxy;
    testkit::EnvScope https{"https_proxy", proxy.Url("").c_str()};
    testkit::EnvScope http{"http_proxy", proxy.Url("").c_str()};
    testkit::EnvScope all{"ALL_PROXY", proxy.Url("").c_str()};
    testkit::EnvScope none{"NO_PROXY", "127.0.0.1,localhost"};
    testkit::EnvScope noneLower{"no_proxy", "127.0.0.1,localhost"};
};

TEST(CurlGuard, ProxyTrapSeesARealCurlLeaving) {
    ProxyTrap trap;
    std::string cmd = std::string(testkit::kSystemCurl) + " -fsS --max-time 10 -o /dev/null " + qel::ShellQuote(kLeak) +
                      " 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    ASSERT_EQ(trap.proxy.Requests().size(), 1u);
    EXPECT_EQ(trap.proxy.Requests()[0].method, "CONNECT");
    EXPECT_EQ(trap.proxy.Requests()[0].path, "api.github.com:443");
}

// The stand-ins the kit puts in place, run on an address of the real release
// API: each fails it and records it; the server one still reaches loopback.
TEST(CurlGuard, InstalledStandInsFailARealAddress) {
    ProxyTrap trap;
    testkit::TempDir dir;
    testkit::HttpServer server;
    server.Route("/api.github.com/repos/Korvanta/mirvel-collection/releases", testkit::HttpServer::Json("[]"));
    testkit::LauncherRun run;
    testkit::FakeSteam steam;
    const std::string dataHomeCurl = testkit::DataHome() + "/.offline-bin/curl";

    Ran r = RunCurl(dir, run.binDir + "/curl", kLeak);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.err, "curl: (6) Could not resolve host: api.github.com\n");
    r = RunCurl(dir, steam.binDir + "/curl", kLeak);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.err, "curl: (6) Could not resolve host: api.github.com\n");
    steam.ServeArtwork(server);
    r = RunCurl(dir, steam.binDir + "/curl", kLeak);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    r = RunCurl(dir, dataHomeCurl, kLeak);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.err, "curl: (6) Could not resolve host: api.github.com\n");

    run.UseCurlServer(server.Port());
    r = RunCurl(dir, run.binDir + "/curl", kLeak);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[]");
    EXPECT_EQ(run.CurlAddresses(), (std::vector<std::string>{kLeak, kLeak}));
    EXPECT_EQ(steam.Calls("curl"), (std::vector<std::vector<std::string>>{{kLeak}, {kLeak}}));
    EXPECT_TRUE(trap.proxy.Requests().empty()) << trap.proxy.Requests()[0].path;
}

// Code under test in this process fetches through PATH's curl: after DataHome()
// that is the stand-in, which fails a real address with curl's exit code, so
// the fetch gives its ordinary failure sentence.
TEST(CurlGuard, InProcessFetchesOfRealAddressesFail) {
    testkit::DataHome();
    ProxyTrap trap;
    const std::string failed = "The download failed. Check your internet connection and try again.";
    std::string body;
    EXPECT_EQ(qel::CurlFetch(kLeak, body, nullptr), failed);
    EXPECT_EQ(body, "");

    // The art cache's picture address, while the launcher believes it is online.
    bool wasOnline = mirvel::online;
    mirvel::online = true;
    std::string ext;
    const int artId = (int)mirvel::Games()[0].artId;
    EXPECT_EQ(mirvel::ArtCache::Fetch(artId, 1, body, ext), failed);
    mirvel::online = wasOnline;
    const std::string hero = std::string(mirvel::kArtCdnBase) + mirvel::FindGameArt(artId)->hero;

    // A release check with the real API's address.
    qel::UpdaterConfig config;
    config.repo = "Korvanta/mirvel-collection";
    config.currentVersion = "1.0.8";
    qel::Task task;
    std::string channel = "stable";
    qel::UpdateOffer offer;
    EXPECT_NE(qel::CheckForUpdate(task, config, channel, false, &offer), "");
    EXPECT_FALSE(offer.release.has_value());

    std::vector<std::string> seen = testkit::DataHomeCurlAddresses();
    EXPECT_NE(std::find(seen.begin(), seen.end(), kLeak), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), hero), seen.end()) << hero;
    bool check = false;
    for (const std::string& a : seen)
        if (a.rfind(std::string(kLeak) + "?per_page=", 0) == 0) check = true;
    EXPECT_TRUE(check);
    EXPECT_TRUE(trap.proxy.Requests().empty()) << trap.proxy.Requests()[0].path;
}

} // namespace
