// The disc search over a made-up home of 100,000 files with 20 disc images:
// time, and bytes read per image (from /proc/self/io).
// Usage: build/disc_finder_bench [files] [images]
#include "launcher/library/disc_finder.h"
#include "tests/harness/disc_image_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// This scans /proc/self/io as key and value pairs and returns the rchar count, the bytes this
// process has passed through read calls. It returns -1 when no rchar line is found.
static long long ReadChars() {
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    int images = argc > 2 ? std::atoi(argv[2]) : 20;
    // An earlier run's leftover tree is removed so it cannot add files or images.
    std::string home = (fs::temp_directory_path() / "mirvel-finder-bench").string();
    fs::remove_all(home);
    const char* roots[] = {"Downloads", "Desktop", "Documents", "Videos", "Music", "Pictures"};
    // Files spread over folders three levels deep, 100 files a folder.
    for (int i = 0; i < files; i++) {
        std::string folder = home + "/" + roots[i % 6] + "/a" + std::to_string(i / 3000) + "/b" +
                             std::to_string(i / 300 % 10) + "/c" + std::to_string(i / 100 % 3);
        if (i % 100 == 0) fs::create_directories(folder);
        std::ofstream(folder + "/file" + std::to_string(i) + ".dat") << "x";
    }
    uint64_t imageBytes = 0;
    for (int i = 0; i < images; i++) {
        testkit::DiscContents contents;
        // The title IDs cycle through three values, the same three the result loop below asks for.
        contents.titleId = 0x5A5A0101u + (uint32_t)(i % 3);
        // The volume base cycles through the first four entries of kDiscBases.
        contents.base = testkit::kDiscBases[i % 4];
        contents.root = {testkit::PatternFile("data.bin", 8 << 20, (uint32_t)i)};
        contents.minimumSize = 7ull << 30; // sparse: the size of a real disc
        // Each image gets its own a<i> folder, made here because it is not among the file folders
        // above.
        std::string path = home + "/" + roots[i % 4] + "/a" + std::to_string(i) + "/disc" + std::to_string(i) + ".iso";
        fs::create_directories(fs::path(path).parent_path());
        std::string error = testkit::WriteDiscImage(path, contents);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // This sums apparent sizes, at least 7 GiB an image, which are printed as GiB.
        imageBytes += fs::file_size(path);
    }
    setenv("HOME", home.c_str(), 1);
    unsetenv("USER");

    // The rchar difference covers everything any thread of this process reads in the window, the
    // finder's threads included.
    long long before = ReadChars();
    auto t0 = std::chrono::steady_clock::now();
    size_t found = 0;
    {
        mirvel::DiscFinder finder;
        finder.Start();
        while (!finder.done.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (uint32_t id = 0x5A5A0101u; id <= 0x5A5A0103u; id++) found += finder.Results(id).size();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long read = ReadChars() - before;
    std::printf("home of %d files and %d images (%.1f GiB apparent): %.3f s, %zu found, %lld bytes read "
                "(%.0f bytes per image)\n",
                files, images, (double)imageBytes / (1 << 30), seconds, found, read, (double)read / images);
    fs::remove_all(home);
    // The exit is 0 only when the three IDs together return exactly one result per image.
    return found == (size_t)images ? 0 : 1;
}
