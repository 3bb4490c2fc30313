// A full install of a 2 GiB disc image through the launcher's "--test-install",
// beside a plain copy of the same bytes with cp.
// Usage: build/disc_install_bench [MiB]
#include "bench/bench_clock.h"
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/launcher_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    testkit::LauncherRun run;
    std::string app = run.UseLauncherCopy();
    testkit::LauncherRun::WriteScript(app + "/tambrel", "exit 0");
    run.timeoutSeconds = 600;
    std::string image = run.dir / "image.iso";
    testkit::DiscContents contents;
    contents.titleId = 0x5A5A0101u;
    // Files of 512 MiB at most, as on a real disc; the rest in one smaller one.
    uint64_t left = mib << 20;
    // For example, 1300 MiB gives parts of 512, 512 and 276 MiB. MIB 0 gives no files at all.
    for (int i = 0; left > 0; i++) {
        uint64_t n = std::min<uint64_t>(left, 512ull << 20);
        contents.root.push_back(testkit::PatternFile("part" + std::to_string(i) + ".bin", n, (uint32_t)i));
        left -= n;
    }
    std::string error = testkit::WriteDiscImage(image, contents);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Reading the image once first puts it in the page cache, so both timed runs start from the
    // same warm state.
    std::string warm = "cat '" + image + "' > /dev/null";
    if (std::system(warm.c_str()) != 0) return 1;

    auto t0 = std::chrono::steady_clock::now();
    // Both timings end with sync, so dirty pages still to be flushed are counted for cp as for the
    // launcher.
    std::string cp = "cp '" + image + "' '" + (run.dir / "copy.iso") + "' && sync";
    if (std::system(cp.c_str()) != 0) return 1;
    double copySeconds = Seconds(t0);
    // The copy is removed before the install so it does not take disk space during it.
    fs::remove(run.dir / "copy.iso");

    t0 = std::chrono::steady_clock::now();
    testkit::RunResult r = run.Run({"--test-install", "0", image});
    if (std::system("sync") != 0) return 1;
    double installSeconds = Seconds(t0);
    std::string result = testkit::ReadFile(run.DataDir() + "/install-test.txt");
    // An empty string means the installed tree matches the contents the image was made from.
    std::string check = testkit::CheckExtractedTree(run.DataDir() + "/games/tambrel/game", contents);
    double gib = (double)(mib << 20) / (1 << 30);
    std::printf("image %.2f GiB\ncp + sync:            %.2f s (%.0f MiB/s)\n--test-install + sync: %.2f s (%.0f "
                "MiB/s), launcher CPU %.2f s, peak %ld KiB\nresult: %s%s\n",
                gib, copySeconds, (double)mib / copySeconds, installSeconds, (double)mib / installSeconds, r.cpuSeconds,
                r.peakKiB, result.c_str(), check.empty() ? "tree matches the image" : check.c_str());
    // Success needs both a zero launcher exit code and a matching tree.
    return r.exitCode == 0 && check.empty() ? 0 : 1;
}
