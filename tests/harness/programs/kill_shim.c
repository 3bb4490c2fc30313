/* A preload library for crash tests of the updater: it counts the renames,
   removals and opens for writing of paths under KILL_SHIM_DIR made by the
   launcher (no other program), writes the running count to KILL_SHIM_COUNT
   and, at event number KILL_SHIM_AT (from 1), kills the process with SIGKILL
   before the call is made (with KILL_SHIM_SIGNAL=STOP: stops it with SIGSTOP,
   so a test can look at that moment and let it go on with SIGCONT). With
   KILL_SHIM_TARGET the first event on exactly that path is the one; with
   KILL_SHIM_HIT that file is made just before the signal. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int active = -1; /* -1 not decided yet */
static long counted = 0;

static int Active(void) {
    if (active >= 0) return active;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    active = 0;
    if (n > 0) {
        exe[n] = 0;
        const char* base = strrchr(exe, '/');
        active = base && strcmp(base + 1, "mirvel_launcher") == 0 && getenv("KILL_SHIM_DIR") != NULL;
    }
    return active;
}

/* The absolute form of path, relative to dirfd's folder when not absolute. */
static void Absolute(int dirfd, const char* path, char* out, size_t size) {
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[PATH_MAX] = "";
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof(base))) base[0] = 0;
    } else {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof(base) - 1);
        base[n > 0 ? n : 0] = 0;
    }
    snprintf(out, size, "%s/%s", base, path);
}

static void Event(int dirfd, const char* path) {
    if (!path || !Active()) return;
    const char* dir = getenv("KILL_SHIM_DIR");
    char full[PATH_MAX * 2];
    Absolute(dirfd, path, full, sizeof(full));
    size_t len = strlen(dir);
    if (strncmp(full, dir, len) != 0 || full[len] != '/') return;
    counted++;
    const char* at = getenv("KILL_SHIM_AT");
    const char* target = getenv("KILL_SHIM_TARGET");
    static int targetSeen = 0;
    int hit = at && atol(at) == counted;
    if (!hit && target && !targetSeen && strcmp(full, target) == 0) hit = targetSeen = 1;
    if (hit) {
        const char* sig = getenv("KILL_SHIM_SIGNAL");
        const char* mark = getenv("KILL_SHIM_HIT"); /* made just before the signal */
        if (mark) {
            static int (*realOpenMark)(const char*, int, ...);
            if (!realOpenMark) realOpenMark = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
            int fd = realOpenMark(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
        /* raise() signals this thread, which then stops before it goes on;
           a stop sent to the process may be taken by another thread first. */
        if (sig && strcmp(sig, "STOP") == 0)
            raise(SIGSTOP);
        else
            kill(getpid(), SIGKILL);
    }
    const char* countFile = getenv("KILL_SHIM_COUNT");
    if (countFile) {
        static int (*realOpen)(const char*, int, ...);
        if (!realOpen) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
        int fd = realOpen(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[32];
            int n = snprintf(text, sizeof(text), "%ld\n", counted);
            if (write(fd, text, (size_t)n) < 0) {}
            close(fd);
        }
    }
}

static int Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }
static int WritesMode(const char* mode) {
    return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

/* The next definition of name (libc's), looked up once. */
#define REAL(name)                                                                                                     \
    static __typeof__(&name) real_##name;                                                                              \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
    REAL(rename);
    Event(AT_FDCWD, to);
    return real_rename(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    REAL(renameat);
    Event(tofd, to);
    return real_renameat(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    REAL(renameat2);
    Event(tofd, to);
    return real_renameat2(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
    REAL(unlink);
    Event(AT_FDCWD, path);
    return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    Event(dirfd, path);
    return real_unlinkat(dirfd, path, flags);
}

int remove(const char* path) {
    REAL(remove);
    Event(AT_FDCWD, path);
    return real_remove(path);
}

static mode_t ModeArg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0; }

int open(const char* path, int flags, ...) {
    REAL(open);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (Writes(flags)) Event(AT_FDCWD, path);
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (Writes(flags)) Event(AT_FDCWD, path);
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (Writes(flags)) Event(dirfd, path);
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (Writes(flags)) Event(dirfd, path);
    return real_openat64(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    REAL(creat);
    Event(AT_FDCWD, path);
    return real_creat(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    if (WritesMode(mode)) Event(AT_FDCWD, path);
    return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    if (WritesMode(mode)) Event(AT_FDCWD, path);
    return real_fopen64(path, mode);
}
