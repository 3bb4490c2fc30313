// The home page's pictures: the cold-cache pass (art and other projects, as the
// App runs them) beside curl fetching the same 27 addresses in turn, from the
// loopback test server; then the home page in a real 1920 x 1080 window while
// full-size pictures arrive from the warm cache: the worst frame beside the
// median once all are in. Needs an X display (Xvfb).
// Usage: home_art_bench [ROUNDS]
#include "launcher/app/app.h"
#include "launcher/app/paths.h"
#include "launcher/library/home_page.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/dash_window.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A picture with some texture to it, so that PNG decoding does real work.
static std::string Picture(int w, int h, uint32_t seed) {
    // The fixed seed makes each picture's bytes the same on every run. Red and green are
    // gradients, and blue is six bits of noise.
    std::mt19937 rng(seed);
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &px[((size_t)y * w + x) * 4];
            // For example, x = 599 and w = 600 give 599 * 255 / 600 = 254 in integer arithmetic.
            p[0] = (uint8_t)(x * 255 / w);
            p[1] = (uint8_t)(y * 255 / h);
            p[2] = (uint8_t)(rng() & 0x3F);
            p[3] = 255;
        }
    return testkit::EncodePng(w, h, 4, px);
}

static std::string Served(const std::string& https) { return "/" + https.substr(8); }

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    testkit::DataHome();
    testkit::TempDir temp;
    testkit::HttpServer server;

    // The 27 addresses: 9 art pictures, 9 repository answers, 9 project pictures.
    std::vector<std::string> addresses;
    // One body of each kind is shared by every game's route.
    const std::string grid = Picture(600, 900, 1), hero = Picture(1920, 620, 2), logo = Picture(1000, 400, 3);
    for (int g = 0; g < mirvel::kGameCount; g++) {
        const mirvel::GameArt* row = mirvel::FindGameArt((int)mirvel::Games()[g].artId);
        const char* paths[3] = {row->grid, row->hero, row->logo};
        const std::string* bodies[3] = {&grid, &hero, &logo};
        for (int k = 0; k < 3; k++) {
            addresses.push_back(std::string(mirvel::kArtCdnBase) + paths[k]);
            server.Route(Served(addresses.back()), testkit::HttpServer::Text(*bodies[k]));
        }
    }
    const std::string card = Picture(920, 430, 4);
    for (const mirvel::ProjectInfo& row : mirvel::Projects::List()) {
        addresses.push_back(std::string(mirvel::kGitHubApi) + "/repos/" + row.owner + "/" + row.repo);
        server.Route(Served(addresses.back()),
                     testkit::HttpServer::Json("{\"full_name\": \"x\", \"description\": \"A port.\", "
                                               "\"stargazers_count\": 12, \"pushed_at\": \"2024-03-05T10:00:00Z\"}"));
        // An empty card or hero address is skipped. The pointer comparison chooses the banner body
        // for the hero address and the card body otherwise.
        for (const char* url : {row.cardUrl, row.heroUrl})
            if (*url) {
                addresses.push_back(url);
                server.Route(Served(url), testkit::HttpServer::Text(url == row.heroUrl ? hero : card));
            }
    }
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    std::vector<int> ids;
    for (int g = 0; g < mirvel::kGameCount; g++) ids.push_back((int)mirvel::Games()[g].artId);

    std::printf("%zu addresses; pictures: cover 600x900, banner 1920x620, logo 1000x400, card 920x430\n",
                addresses.size());
    for (int r = 0; r < rounds; r++) {
        std::error_code ec;
        // The cache folder is removed every round so each pass is cold. The error_code overload
        // keeps a missing folder from throwing.
        fs::remove_all(mirvel::CacheDir(), ec);
        auto start = Clock::now();
        {
            mirvel::online = true;
            // Both passes are started before either is joined, so they run side by side. The
            // timing also covers the destructors at the closing brace.
            mirvel::ArtCache art(ids, nullptr);
            mirvel::Projects projects(nullptr, true);
            art.Start();
            projects.Start();
            art.thread.join();
            projects.thread.join();
        }
        double pass = Ms(start, Clock::now());
        start = Clock::now();
        // The same addresses are fetched one after another through the loopback server, each
        // mapped with Served.
        for (const std::string& a : addresses) {
            std::string local = "http://127.0.0.1:" + std::to_string(server.Port()) + Served(a);
            std::string cmd = "/usr/bin/curl -fsSL -o /dev/null '" + local + "'";
            if (std::system(cmd.c_str()) != 0) std::printf("curl failed: %s\n", local.c_str());
        }
        double plain = Ms(start, Clock::now());
        std::printf(
            "cold cache, round %d: art and projects passes %.0f ms; curl for the same addresses in turn %.0f ms\n",
            r + 1, pass, plain);
    }

    // Warm cache: the home page in a real window while the pictures arrive.
    testkit::DashWindow w(1920, 1080);
    if (!w.ok) {
        std::printf("no window: %s\n", w.error.c_str());
        return 1;
    }
    if (!mirvel::LoadTextureGl()) {
        std::printf("no OpenGL texture functions\n");
        return 1;
    }
    mirvel::AppOptions o;
    o.frames = 60;
    {
        // Warm-up without pictures: shaders and the font atlas are made once.
        mirvel::AppOptions offline = o;
        // The warm-up App runs offline, and its art and projects are reset so no picture reaches
        // the 30 frames drawn.
        offline.offline = true;
        mirvel::App warm(offline, mirvel::UploadTexture, w.window);
        warm.Init();
        warm.art.reset();
        warm.projects.reset();
        for (int i = 0; i < 30; i++) w.Frame([&] { mirvel::DrawHome(warm); });
        // online is set before the measured App is constructed.
        mirvel::online = true;
    }
    mirvel::App app(o, mirvel::UploadTexture, w.window);
    app.Init();
    std::vector<double> arriving, settled;
    auto begin = Clock::now();
    bool allIn = false;
    // Frame times go into arriving until every picture has a texture, then 300 more go into
    // settled. The loop stops after 2000 frames, even if the pictures never all arrive.
    for (int frame = 0; frame < 2000; frame++) {
        auto t0 = Clock::now();
        w.Frame([&] {
            app.art->Poll();
            app.projects->Poll();
            mirvel::DrawHome(app);
        });
        double ms = Ms(t0, Clock::now());
        if (!allIn) {
            arriving.push_back(ms);
            bool art = true;
            // A nonzero texture id means the picture has been uploaded.
            for (auto& row : app.art->textures)
                for (auto& t : row) art = art && t.id != 0;
            // Only two project pictures are checked: the first view's hero and the ninth view's
            // card. The indexing needs at least nine views.
            bool cards = app.projects->views[0].hero.id != 0 && app.projects->views[8].card.id != 0;
            allIn = art && cards;
            if (allIn)
                std::printf("all pictures in after %.0f ms, %zu frames\n", Ms(begin, Clock::now()), arriving.size());
        } else {
            settled.push_back(ms);
            if (settled.size() >= 300) break;
        }
    }
    // The median takes a copy to sort. With an even count it returns the upper of the two middle
    // values.
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("frame times while pictures arrive (ms):");
    for (double ms : arriving) std::printf(" %.1f", ms);
    std::printf("\n");
    std::printf("frames while pictures arrive: %zu, worst %.1f ms, median %.1f ms\n", arriving.size(),
                arriving.empty() ? 0.0 : *std::max_element(arriving.begin(), arriving.end()), median(arriving));
    std::printf("frames once all are in: %zu, worst %.1f ms, median %.1f ms\n", settled.size(),
                settled.empty() ? 0.0 : *std::max_element(settled.begin(), settled.end()), median(settled));
    app.Shutdown();
    return 0;
}
