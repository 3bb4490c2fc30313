/* Preloaded into the launcher by pacing tests: counts the frames it shows.
   After every swap the count so far is written, as text, over the file named
   by MIRVEL_FRAME_COUNT_FILE, so it survives however the launcher ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef void (*SwapFn)(void*);

void SDL_GL_SwapWindow(void* window) {
    static SwapFn real = NULL;
    static long frames = 0;
    static int fd = -2;
    if (!real) real = (SwapFn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (real) real(window);
    frames++;
    if (fd == -2) {
        const char* path = getenv("MIRVEL_FRAME_COUNT_FILE");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0) {
        char text[32];
        int n = snprintf(text, sizeof text, "%ld\n", frames);
        if (n > 0) (void)!pwrite(fd, text, (size_t)n, 0);
    }
}
