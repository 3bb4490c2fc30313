// Wall time and peak memory, as every benchmark program reports them.
#pragma once

#include <chrono>
#include <sys/resource.h>

// Seconds since start on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident memory so far.
inline long PeakRssKiB() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
