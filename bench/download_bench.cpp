// Downloads a large body from the loopback test server with CurlFetch and with
// plain curl, and reports times and the peak memory the fetch added.
// Usage: download_bench [MIB] [ROUNDS]
#include "bench/bench_clock.h"
#include "support/curl_download.h"
#include "tests/harness/http_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

int main(int argc, char** argv) {
    int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    int64_t size = mib << 20;
    testkit::HttpServer server;
    server.Route("/big.bin", testkit::HttpServer::Pattern(size));
    std::string url = server.Url("/big.bin");
    qel::FetchLimits limits = qel::AssetLimits(); // as an update asset whose release states no size

    // Memory first, while the process has not yet held a large body.
    long before = PeakRssKiB();
    double firstTime;
    {
        std::string body;
        auto start = std::chrono::steady_clock::now();
        std::string error = qel::CurlFetch(url, body, nullptr, limits);
        firstTime = Seconds(start);
        bool intact = (int64_t)body.size() == size &&
                      body.compare((size_t)size - 4096, 4096, testkit::PatternBytes(size - 4096, 4096)) == 0;
        if (!error.empty() || !intact) {
            std::fprintf(stderr, "download failed: %s (%zu bytes)\n", error.c_str(), body.size());
            return 1;
        }
    }
    long after = PeakRssKiB();

    double best = firstTime;
    for (int i = 1; i < rounds; i++) {
        std::string body;
        auto start = std::chrono::steady_clock::now();
        qel::CurlFetch(url, body, nullptr, limits);
        double s = Seconds(start);
        if (s < best) best = s;
    }
    double curlBest = 1e9;
    std::string command = "curl -fsS -o /dev/null '" + url + "'";
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl -o /dev/null failed\n");
            return 1;
        }
        double s = Seconds(start);
        if (s < curlBest) curlBest = s;
    }
    // What merely holding a body that size costs here: one write to each fresh page.
    double touchBest = 1e9;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        char* fresh = (char*)std::malloc((size_t)size);
        for (int64_t at = 0; at < size; at += 4096) ((volatile char*)fresh)[at] = 1;
        double s = Seconds(start);
        std::free(fresh);
        if (s < touchBest) touchBest = s;
    }
    std::printf("body: %lld MiB from %s\n", (long long)mib, url.c_str());
    std::printf("qel::CurlFetch:      best of %d %.3f s (%.0f MiB/s)\n", rounds, best, (double)mib / best);
    std::printf("curl -o /dev/null:   best of %d %.3f s (%.0f MiB/s)\n", rounds, curlBest, (double)mib / curlBest);
    std::printf("first write to %lld MiB of fresh memory: best of %d %.3f s\n", (long long)mib, rounds, touchBest);
    std::printf("peak RSS: %.1f MiB before, %.1f MiB after the first fetch: +%.1f MiB (%.2f x the body)\n",
                before / 1024.0, after / 1024.0, (after - before) / 1024.0, (after - before) / 1024.0 / (double)mib);
    return 0;
}
