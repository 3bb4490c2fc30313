// Hashes one file with each compression this CPU offers and prints the rate.
// Usage: sha256_bench FILE [ROUNDS]
#include "support/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    // Without a second argument each mode is timed over three rounds.
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::error_code ec;
    double mib = (double)std::filesystem::file_size(argv[1], ec) / (1024.0 * 1024.0);
    // The hardware mode runs first and the portable one second, so both digests are printed and
    // can be compared.
    bool modes[] = {true, false};
    for (bool hardware : modes) {
        if (hardware && !qel::Sha256HasShaExtensions()) {
            std::printf("qel (SHA extensions): not available on this CPU\n");
            continue;
        }
        // Sets the mode under test before the timed rounds start.
        qel::Sha256UseShaExtensions(hardware);
        // Only the fastest round counts toward the printed time and the MiB/s rate, which is the
        // file size divided by that time.
        double best = 1e9;
        std::string digest;
        for (int i = 0; i < rounds; i++) {
            auto start = std::chrono::steady_clock::now();
            digest = qel::Sha256OfPath(argv[1]);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (s < best) best = s;
        }
        std::printf("qel (%s): best of %d %.3f s, %.0f MiB/s  %s\n", hardware ? "SHA extensions" : "portable", rounds,
                    best, mib / best, digest.c_str());
    }
    return 0;
}
