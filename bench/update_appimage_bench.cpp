// The AppImage road of the updater for a large asset from the loopback test
// server, beside what a shell would do: curl -o, sha256sum, sync and mv. Reports
// times and the peak memory the install added.
// Usage: update_appimage_bench [MIB] [ROUNDS]
#include "bench/bench_clock.h"
#include "support/platform.h"
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/update_download.h"
#include "support/update/update_install.h"
#include "tests/harness/http_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // The defaults are a 128 MiB asset and three rounds; size is mib in bytes, e.g. 128 << 20 =
    // 134,217,728.
    int64_t mib = argc > 1 ? std::atoll(argv[1]) : 128;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int64_t size = mib << 20;
    const std::string name = "MirvelCollection-1.0.9-linux-x86_64.AppImage";

    // The asset: the ELF magic, then pattern bytes.
    const std::string magic = "\x7f"
                              "ELF";
    // The expected digest covers the four magic bytes and then size - 4 pattern bytes, the same
    // layout the asset route below is given as body plus patternSize.
    qel::Sha256 hash;
    hash.Update(magic.data(), magic.size());
    // Pieces are at most 1 MiB and the last one is cut to what remains; for 128 MiB the loop runs
    // 128 times, and the last piece is 1 MiB - 4 bytes.
    for (int64_t at = 0; at < size - 4; at += 1 << 20) {
        std::string piece = testkit::PatternBytes(at, (size_t)std::min<int64_t>(1 << 20, size - 4 - at));
        hash.Update(piece.data(), piece.size());
    }
    const std::string digest = hash.FinishHex();

    testkit::HttpServer server;
    testkit::HttpRoute asset;
    asset.body = magic;
    asset.patternSize = size - 4;
    // The asset sits behind a redirect, so the timed download includes following it.
    server.Route("/download/asset", testkit::HttpServer::Redirect("/objects/asset"));
    server.Route("/objects/asset", asset);
    // The sums line is in sha256sum's format (digest, two spaces, name), and the shell road's
    // sha256sum -c reads the same file.
    server.Route("/download/SHA256SUMS.txt", testkit::HttpServer::Text(digest + "  " + name + "\n"));

    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array.
    char folderTemplate[] = "/tmp/qel-update-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::string folder = folderTemplate;
    const std::string appImage = folder + "/MirvelCollection.AppImage";
    std::error_code ec;
    // APPIMAGE names the file in the temporary folder, and APPDIR is this program's own folder,
    // read through /proc/self/exe.
    setenv("APPIMAGE", appImage.c_str(), 1);
    setenv("APPDIR", fs::read_symlink("/proc/self/exe", ec).parent_path().c_str(), 1);

    qel::UpdaterConfig config;
    qel::ReleaseInfo release;
    release.version = "1.0.9";
    release.assetName = name;
    release.assetUrl = server.Url("/download/asset");
    release.assetSize = size;
    release.sumsUrl = server.Url("/download/SHA256SUMS.txt");

    // The difference between the two PeakRssKiB readings around the install rounds is reported as
    // the memory the install added.
    long before = PeakRssKiB();
    double best = 1e9;
    for (int i = 0; i < rounds; i++) {
        // An empty file is made at the AppImage path before each round, so every install replaces
        // a file that already exists.
        FILE* old = fopen(appImage.c_str(), "wb");
        if (old) fclose(old);
        qel::Task task;
        auto start = std::chrono::steady_clock::now();
        std::string error = qel::InstallUpdate(task, config, release, nullptr);
        double s = Seconds(start);
        // A round counts only with an empty error and an installed file of exactly the asset size.
        if (!error.empty() || (int64_t)fs::file_size(appImage, ec) != size) {
            std::fprintf(stderr, "install failed: %s\n", error.c_str());
            return 1;
        }
        if (s < best) best = s;
    }
    long after = PeakRssKiB();

    // Where the time goes: the download and its checks alone, nothing written.
    double fetchBest = 1e9;
    // DownloadAndVerify is timed with an empty target path and the body kept in memory, to show
    // how much of the install is fetching and checking.
    for (int i = 0; i < rounds; i++) {
        qel::Task task;
        std::string body;
        auto start = std::chrono::steady_clock::now();
        std::string error = qel::DownloadAndVerify(task, config, release, fs::path(), body);
        double s = Seconds(start);
        if (!error.empty()) return 1;
        if (s < fetchBest) fetchBest = s;
    }

    const std::string url = qel::ShellQuote(server.Url("/download/asset"));
    const std::string sumsUrl = qel::ShellQuote(server.Url("/download/SHA256SUMS.txt"));
    const std::string file = qel::ShellQuote(name);
    // Fetch the sums and the asset, check them, make the file executable, flush it, rename it and
    // flush the folder; && stops at the first step that fails.
    const std::string shell = "cd " + qel::ShellQuote(folder) + " && curl -fsSL -o SHA256SUMS.txt " + sumsUrl +
                              " && curl -fsSL -o " + file + " " + url +
                              " && sha256sum -c --quiet SHA256SUMS.txt && chmod 0755 " + file + " && sync " + file +
                              " && mv " + file + " shell.AppImage && sync .";
    double shellBest = 1e9;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(shell.c_str()) != 0) {
            std::fprintf(stderr, "the shell road failed\n");
            return 1;
        }
        double s = Seconds(start);
        if (s < shellBest) shellBest = s;
    }
    fs::remove_all(folder, ec);

    std::printf("asset: %lld MiB with SHA256SUMS.txt, behind a redirect\n", (long long)mib);
    std::printf("qel::InstallUpdate (AppImage): best of %d %.3f s (%.0f MiB/s)\n", rounds, best, (double)mib / best);
    std::printf("  of which download and checks: best of %d %.3f s\n", rounds, fetchBest);
    std::printf("curl -o, sha256sum -c, sync, mv: best of %d %.3f s (%.0f MiB/s)\n", rounds, shellBest,
                (double)mib / shellBest);
    // after - before is in KiB: dividing by 1024 gives MiB, and dividing by mib again gives the
    // ratio to the asset size.
    std::printf("peak memory added by the install: %.0f MiB (%.2f x the asset)\n", (after - before) / 1024.0,
                (after - before) / 1024.0 / (double)mib);
    return 0;
}
