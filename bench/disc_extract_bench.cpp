// Helper for disc_extract_bench.sh: makes benchmark images, extracts them the
// way the launcher does (on a qel::Task, polling like the UI) and measures
// the bytes read while identifying an image.
//   disc_extract_bench make IMAGE MIB        a realistic image of at least MIB MiB of files
//   disc_extract_bench sparse IMAGE          a 7 GiB sparse image, volume at the highest base
//   disc_extract_bench extract IMAGE FOLDER  prints seconds, bytes, MB/s and peak memory
//   disc_extract_bench identify IMAGE        prints the title ID and the bytes read
//   disc_extract_bench crafted FOLDER        extracts each crafted image of the test
//                                            image writer: result, CPU time, bytes written
#include "support/disc_extract.h"
#include "support/xdvdfs_image.h"
#include "tests/harness/disc_image_writer.h"
#include "tests/harness/read_counter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using testkit::DiscNode;

namespace {

// Every image made here carries this title ID. Identify mode exits 0 only when it reads this value
// back, and crafted mode hands it to the crafted image writer.
const uint32_t kTitleId = 0x5A5A0101;

// This is a linear congruential step that wraps at 2^64. It returns the top 31 bits (state >> 33),
// so every result is below 2^31. That covers every range drawn in this file.
uint64_t Next(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
}

// The range is inclusive and needs lo <= hi. For example, Between(s, 1024, 131072) gives 1024 plus
// Next modulo 130049.
uint64_t Between(uint64_t& state, uint64_t lo, uint64_t hi) { return lo + Next(state) % (hi - lo + 1); }

// A game disc's kind of mix: a few large videos and archives, a few dozen
// medium packages, hundreds of textures and sounds, thousands of small files,
// spread over nested folders, with some empty files and folders.
testkit::DiscContents RealisticDisc(uint64_t minimumMiB) {
    testkit::DiscContents disc;
    disc.titleId = kTitleId;
    // The executable's size starts the running total, so the MIB target counts it too.
    disc.xexSize = 9 << 20;
    // The fixed seed 42 gives the same file sizes on every run. A separate pattern seed, counting
    // up from 1, gives each file its own contents.
    uint64_t state = 42, total = disc.xexSize;
    uint32_t seed = 1;
    // For example, MIB 1024 gives a target of 1073741824 bytes.
    const uint64_t target = minimumMiB << 20;
    DiscNode video = testkit::Folder("video"), packs = testkit::Folder("packs"), media = testkit::Folder("media");
    // The videos and packages ignore the target. Three videos of 200 to 320 MiB and 24 packages of
    // 8 to 40 MiB are always added, so a small MIB still yields an image near 1 to 2 GiB.
    for (int i = 0; i < 3; i++) {
        uint64_t size = Between(state, 200 << 20, 320 << 20);
        video.children.push_back(testkit::PatternFile("movie" + std::to_string(i) + ".bik", size, seed++));
        total += size;
    }
    for (int i = 0; i < 24; i++) {
        uint64_t size = Between(state, 8 << 20, 40 << 20);
        packs.children.push_back(testkit::PatternFile("pack" + std::to_string(i) + ".arc", size, seed++));
        total += size;
    }
    // The target is checked before each set and inside both inner loops, so the last set may be
    // partial. Every set, the last one included, still gets its misc folder. If the videos and
    // packages already reach the target, no set is made and media stays empty.
    for (int f = 0; total < target; f++) {
        DiscNode folder = testkit::Folder("set" + std::to_string(f));
        DiscNode textures = testkit::Folder("textures"), sounds = testkit::Folder("sounds"),
                 misc = testkit::Folder("misc");
        for (int i = 0; i < 20 && total < target; i++) {
            uint64_t size = Between(state, 256 << 10, 4 << 20);
            textures.children.push_back(testkit::PatternFile("tex" + std::to_string(i) + ".dds", size, seed++));
            total += size;
        }
        for (int i = 0; i < 200 && total < target; i++) {
            uint64_t size = Between(state, 1 << 10, 128 << 10);
            sounds.children.push_back(testkit::PatternFile("snd" + std::to_string(i) + ".xma", size, seed++));
            total += size;
        }
        // Empty content makes a zero-length file. The sibling folder has no children.
        misc.children.push_back(testkit::File("empty.cfg", ""));
        misc.children.push_back(testkit::Folder("unused"));
        folder.children = {textures, sounds, misc};
        media.children.push_back(folder);
    }
    disc.root = {video, packs, media, testkit::File("readme.txt", "Benchmark disc\n")};
    return disc;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: disc_extract_bench make IMAGE MIB | sparse IMAGE | extract IMAGE FOLDER | identify IMAGE | "
                 "crafted FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string mode = argv[1], image = argv[2];
    // Make needs exactly four arguments; any other count falls through to Usage. A MIB that
    // strtoull cannot parse becomes 0, which leaves only the executable, videos, packages and
    // readme.
    if (mode == "make" && argc == 4) {
        testkit::DiscLayout layout;
        std::string error = testkit::WriteDiscImage(image, RealisticDisc(std::strtoull(argv[3], nullptr, 10)), &layout);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // fileSize is the whole image written, and dataBytes is the files' contents alone.
        std::printf("image %llu bytes, files %llu bytes\n", (unsigned long long)layout.fileSize,
                    (unsigned long long)layout.dataBytes);
        return 0;
    }
    if (mode == "sparse") {
        testkit::DiscContents disc;
        disc.base = 0x18300000;
        disc.titleId = kTitleId;
        disc.xexSize = 12 << 20;
        disc.minimumSize = 7ull << 30;
        // Forty one-byte files keep the data tiny against the 7 GiB minimum size.
        for (int i = 0; i < 40; i++) disc.root.push_back(testkit::File("file" + std::to_string(i) + ".bin", "x"));
        testkit::DiscLayout layout;
        std::string error = testkit::WriteDiscImage(image, disc, &layout);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("image %llu bytes, root table %u bytes\n", (unsigned long long)layout.fileSize, layout.rootSize);
        return 0;
    }
    if (mode == "identify") {
        uint32_t id = 0;
        // BytesReadBy runs the lambda and returns the bytes read during it. The result is captured
        // by reference into id.
        uint64_t read = testkit::BytesReadBy([&] { id = qel::ReadXexTitleId(image); });
        std::printf("title %08X, bytes read %llu\n", id, (unsigned long long)read);
        return id == kTitleId ? 0 : 1;
    }
    if (mode == "extract" && argc == 4) {
        std::string folder = argv[3];
        qel::Task task;
        auto start = std::chrono::steady_clock::now();
        // The lambda captures image and folder by reference. Both outlive the polling loop and
        // TakeResult below.
        task.Start("Extracting", [&](qel::Task& t) { return qel::ExtractXbox360Disc(t, image, folder); });
        float lastProgress = 0;
        // The loop polls about every 16 ms. lastProgress keeps the last value read before the
        // state left Running.
        while (task.state.load() == qel::Task::Running) {
            lastProgress = task.Progress(); // what the UI does every frame
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        std::string result;
        int32_t state = task.TakeResult(&result);
        // The time is taken after TakeResult, so it includes up to one 16 ms sleep beyond the end
        // of the extraction.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        // done is the task's byte counter. MB/s divides by 1e6, and ru_maxrss, which is in KiB on
        // Linux, is divided by 1024 for MiB.
        uint64_t bytes = (uint64_t)task.done.load();
        std::printf(
            "state %d, result \"%s\", %llu bytes in %.3f s, %.0f MB/s, peak memory %.1f MiB (progress seen %.2f)\n",
            state, result.c_str(), (unsigned long long)bytes, seconds, bytes / seconds / 1e6, usage.ru_maxrss / 1024.0,
            lastProgress);
        return state == qel::Task::Done ? 0 : 1;
    }
    if (mode == "crafted") {
        const struct {
            testkit::CraftedDisc kind;
            const char* name;
        } kinds[] = {{testkit::CraftedDisc::SharedTables, "three levels of 64 folders sharing each next table"},
                     {testkit::CraftedDisc::TableChain, "32 tables with two folders to each next one"},
                     {testkit::CraftedDisc::TablesPastTheEnd, "16,000 folders naming a table past the end"},
                     {testkit::CraftedDisc::OverlappingFiles, "16,000 files of 4 GiB over the same sectors"}};
        // In this mode the second argument is a working folder, not an image.
        std::string folder = image;
        for (const auto& k : kinds) {
            // Every kind reuses the same two paths. The output folder is removed before and after
            // each run so each extraction starts empty.
            std::string path = folder + "/crafted.iso", out = folder + "/crafted-out";
            std::filesystem::remove_all(out);
            std::string error = testkit::WriteCraftedDisc(path, k.kind, kTitleId);
            if (!error.empty()) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            qel::Task task;
            rusage before, after;
            // The extraction runs directly on this thread, not through Task::Start, so per-thread
            // CPU time from the Linux RUSAGE_THREAD measures only it.
            getrusage(RUSAGE_THREAD, &before);
            std::string result = qel::ExtractXbox360Disc(task, path, out);
            getrusage(RUSAGE_THREAD, &after);
            // This is user plus system time, in seconds, with the microsecond fields folded in.
            auto cpu = [](const rusage& u) {
                return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            // The bytes written (task.done) are printed beside the crafted image's own size.
            std::printf("%-52s %.3f s CPU, %llu of %llu image bytes written, \"%s\"\n", k.name,
                        cpu(after) - cpu(before), (unsigned long long)task.done.load(),
                        (unsigned long long)std::filesystem::file_size(path), result.c_str());
            std::filesystem::remove_all(out);
            std::filesystem::remove(path);
        }
        return 0;
    }
    return Usage();
}
