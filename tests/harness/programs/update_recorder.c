/* A tiny ELF program that stands for a new launcher in update tests: it
   appends its arguments (one a line), the wall-clock time in nanoseconds as
   "time N" and an "--end--" line to the file named by
   MIRVEL_RECORDER_LOG, then exits 0. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    const char* path = getenv("MIRVEL_RECORDER_LOG");
    if (!path || !*path) return 0;
    FILE* f = fopen(path, "a");
    if (!f) return 1;
    for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(f, "time %lld\n--end--\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    return fclose(f) == 0 ? 0 : 1;
}
