// The updater's file work at scale, each beside the host tool that does the
// same job:
//   - a first program-files check of FILES files against `sha256sum -c`, and
//     the second, stamped check;
//   - zip updates of ZIPFILES files / ZIPMIB MiB and of BIGZIPFILES files /
//     BIGZIPMIB MiB into an empty folder (the whole zip road from the body in
//     memory: save, unzip, check every staged file against the list, install)
//     against `unzip -q -o` alone;
//   - the start-up leftovers removal with an installed list of LISTED entries
//     against one with an empty list.
// Usage: update_files_bench WORKDIR [FILES] [MIB] [ZIPFILES] [ZIPMIB] [ROUNDS]
//                           [BIGZIPFILES] [BIGZIPMIB] [LISTED]
// A count of 0 leaves that part out.
#include "bench/bench_clock.h"
#include "support/sha256.h"
#include "support/task.h"
#include "support/update/files_check.h"
#include "support/update/update_install.h"
#include "support/update/update_start.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

static bool WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

static std::string ReadBytes(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// count files of about mib MiB together (sizes vary by half either way), in
// 100 folders, with bytes that do not compress; the file list of version and,
// when sums is not empty, a sha256sum list beside the folder.
static bool MakeTree(const std::string& folder, int count, int64_t mib, const std::string& version,
                     const std::string& sums) {
    std::string list = "version " + version + "\n";
    std::string sumsText;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int64_t average = (mib << 20) / count;
    for (int i = 0; i < count; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        int64_t size = average / 2 + (int64_t)(state % (uint64_t)(average + 1));
        std::string bytes((size_t)size, '\0');
        uint64_t x = state | 1;
        for (size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&bytes[j], &x, 8);
        }
        std::string path = "data" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
        std::error_code ec;
        fs::create_directories(fs::path(folder) / ("data" + std::to_string(i % 100)), ec);
        if (!WriteBytes(folder + "/" + path, bytes)) return false;
        std::string digest = qel::Sha256OfBytes(bytes.data(), bytes.size());
        list += digest + " " + std::to_string(bytes.size()) + " " + path + "\n";
        sumsText += digest + "  " + path + "\n";
    }
    if (!WriteBytes(folder + "/update-files.txt", list)) return false;
    return sums.empty() || WriteBytes(sums, sumsText);
}

static double RunCommand(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Seconds(start);
}

// A first program-files check of count files / mib MiB beside `sha256sum -c`,
// and the second, stamped check. False on a failure.
static bool FilesCheck(const std::string& work, int count, int64_t mib, int rounds) {
    std::error_code ec;
    std::string tree = work + "/tree";
    std::printf("== files check: %d files, %lld MiB\n", count, (long long)mib);
    if (!MakeTree(tree, count, mib, "1.0.0", work + "/sums.txt")) return false;
    RunCommand("find '" + tree + "' -type f -exec cat {} + > /dev/null"); // page cache warm

    qel::UpdaterConfig config;
    config.currentVersion = "1.0.0";
    config.installDir = tree;
    config.stateFile = work + "/update-state.txt";
    std::string lastLog;
    config.logFn = [&](const std::string& line) { lastLog = line; };
    double sumsBest = 1e9, firstBest = 1e9, secondBest = 1e9;
    for (int r = 0; r < rounds; r++) {
        double s = RunCommand("cd '" + tree + "' && sha256sum -c --quiet ../sums.txt");
        if (s < sumsBest) sumsBest = s;

        fs::remove(config.stateFile, ec);
        qel::Task task;
        auto start = std::chrono::steady_clock::now();
        std::string error = qel::CheckProgramFiles(task, config, nullptr);
        double first = Seconds(start);
        if (!error.empty() || !fs::exists(config.stateFile)) {
            std::fprintf(stderr, "first check failed: %s (%s)\n", error.c_str(), lastLog.c_str());
            return false;
        }
        lastLog.clear();
        start = std::chrono::steady_clock::now();
        error = qel::CheckProgramFiles(task, config, nullptr);
        double second = Seconds(start);
        if (!error.empty() || !lastLog.empty()) {
            std::fprintf(stderr, "second check was not skipped: %s\n", lastLog.c_str());
            return false;
        }
        std::printf("round %d: sha256sum -c %.3fs, first check %.3fs, stamped check %.4fs\n", r + 1, s, first, second);
        if (first < firstBest) firstBest = first;
        if (second < secondBest) secondBest = second;
    }
    std::printf("best: sha256sum -c %.3fs, first check %.3fs (%.1fx faster), stamped check %.4fs\n", sumsBest,
                firstBest, sumsBest / firstBest, secondBest);
    fs::remove_all(tree, ec);
    return true;
}

// A zip update of count files / mib MiB into an empty folder (the whole zip
// road from the body in memory: save, unzip, check every staged file against
// the list, install) beside `unzip -q -o` of the same zip. False on a failure.
static bool ZipUpdate(const std::string& work, int count, int64_t mib, int rounds) {
    std::error_code ec;
    std::string payload = work + "/payload";
    std::string zip = work + "/update.zip";
    std::printf("== zip update: %d files, %lld MiB\n", count, (long long)mib);
    if (!MakeTree(payload, count, mib, "2.0.0", "")) return false;
    RunCommand("cd '" + payload + "' && zip -q -r '" + zip + "' .");
    fs::remove_all(payload, ec);
    std::string body = ReadBytes(zip);

    qel::UpdaterConfig update;
    update.currentVersion = "1.0.0";
    update.installDir = work + "/install";
    update.workDir = work + "/updater";
    // The download stands in as a body already in memory: each round's copy is
    // made before its timer starts and moved out by the fetch.
    std::string roundBody;
    update.fetchFn = [&](const std::string&, std::string& out, qel::Task*) {
        out = std::move(roundBody);
        return std::string();
    };
    auto zipStart = std::chrono::steady_clock::now();
    // BENCH_VERBOSE: the update's log lines with the time since its start.
    if (std::getenv("BENCH_VERBOSE"))
        update.logFn = [&](const std::string& line) { std::printf("  %.3fs %s\n", Seconds(zipStart), line.c_str()); };
    qel::ReleaseInfo release;
    release.version = "2.0.0";
    release.assetName = "game-2.0.0-linux-x86_64.zip";
    release.assetUrl = "http://bench.invalid/update.zip";
    release.assetSize = (int64_t)body.size();

    double unzipBest = 1e9, installBest = 1e9;
    for (int r = 0; r < rounds; r++) {
        fs::remove_all(work + "/unzipped", ec);
        RunCommand("sync");
        double u = RunCommand("unzip -q -o '" + zip + "' -d '" + work + "/unzipped'");
        if (u < unzipBest) unzipBest = u;
        fs::remove_all(work + "/unzipped", ec);

        fs::remove_all(update.installDir, ec);
        fs::create_directories(update.installDir);
        RunCommand("sync");
        qel::Task task;
        qel::UpdateOutcome outcome;
        roundBody = body;
        auto start = std::chrono::steady_clock::now();
        zipStart = start;
        std::string error = qel::InstallUpdate(task, update, release, &outcome);
        double s = Seconds(start);
        if (!error.empty() || outcome.filesInstalled != count + 1) {
            std::fprintf(stderr, "zip update failed: %s (%d files)\n", error.c_str(), outcome.filesInstalled);
            return false;
        }
        std::printf("round %d: unzip -q -o %.3fs, zip update %.3fs\n", r + 1, u, s);
        if (s < installBest) installBest = s;
    }
    std::printf("best: unzip -q -o %.3fs, zip update %.3fs (%.2fx unzip's time); peak memory %ld MiB (zip %zu MiB)\n",
                unzipBest, installBest, installBest / unzipBest, PeakRssKiB() / 1024, body.size() >> 20);
    fs::remove_all(update.installDir, ec);
    fs::remove(zip, ec);
    return true;
}

// The start-up leftovers removal with an installed list of count entries
// beside one with an empty list; every hundredth file has an ".old" copy left,
// made again before each round.
static bool Leftovers(const std::string& work, int count, int rounds) {
    std::error_code ec;
    std::printf("== leftovers at start: %d listed files beside an empty list\n", count);
    qel::UpdaterConfig full;
    full.installDir = work + "/listed";
    if (!MakeTree(full.installDir, count, std::max<int64_t>(1, count >> 10), "1.0.0", "")) return false;
    qel::UpdaterConfig empty;
    empty.installDir = work + "/unlisted";
    fs::create_directories(empty.installDir);
    if (!WriteBytes(empty.installDir + "/update-files.txt", "")) return false;

    double fullBest = 1e9, emptyBest = 1e9;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < count; i += 100) {
            std::string path =
                full.installDir + "/data" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
            fs::copy_file(path, path + ".old", fs::copy_options::overwrite_existing, ec);
        }
        auto start = std::chrono::steady_clock::now();
        qel::RemoveUpdateLeftovers(empty);
        double e = Seconds(start);
        start = std::chrono::steady_clock::now();
        qel::RemoveUpdateLeftovers(full);
        double f = Seconds(start);
        if (fs::exists(full.installDir + "/data0/file0.bin.old")) {
            std::fprintf(stderr, "the leftovers removal left data0/file0.bin.old\n");
            return false;
        }
        std::printf("round %d: empty list %.4fs, %d entries %.4fs\n", r + 1, e, count, f);
        if (e < emptyBest) emptyBest = e;
        if (f < fullBest) fullBest = f;
    }
    std::printf("best: empty list %.4fs, %d entries %.4fs (%.3fs more)\n", emptyBest, count, fullBest,
                fullBest - emptyBest);
    fs::remove_all(full.installDir, ec);
    fs::remove_all(empty.installDir, ec);
    return true;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: update_files_bench WORKDIR [FILES] [MIB] [ZIPFILES] [ZIPMIB] [ROUNDS] "
                             "[BIGZIPFILES] [BIGZIPMIB] [LISTED]\n");
        return 2;
    }
    std::string work = fs::absolute(argv[1]).string();
    int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    int64_t mib = argc > 3 ? std::atoll(argv[3]) : 320;
    int zipFiles = argc > 4 ? std::atoi(argv[4]) : 2000;
    int64_t zipMib = argc > 5 ? std::atoll(argv[5]) : 200;
    int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
    int bigZipFiles = argc > 7 ? std::atoi(argv[7]) : 100000;
    int64_t bigZipMib = argc > 8 ? std::atoll(argv[8]) : 400;
    int listed = argc > 9 ? std::atoi(argv[9]) : 40000;
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);

    if (files > 0 && !FilesCheck(work, files, mib, rounds)) return 1;
    if (zipFiles > 0 && !ZipUpdate(work, zipFiles, zipMib, rounds)) return 1;
    if (bigZipFiles > 0 && !ZipUpdate(work, bigZipFiles, bigZipMib, rounds)) return 1;
    if (listed > 0 && !Leftovers(work, listed, rounds)) return 1;
    fs::remove_all(work, ec);
    return 0;
}
