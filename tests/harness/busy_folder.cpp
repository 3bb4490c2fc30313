/*
 * Runs a callback in a forked child that has its own mount namespace, in which a 1 MiB tmpfs is
 * mounted on the folder, so the folder is a busy mount point while the callback runs. The child
 * sends the callback's text back through a pipe. The parent reads until the child closes its end,
 * then reaps it. Set-up steps fail with "harness: " texts.
 */
#include "tests/harness/busy_folder.h"

#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

std::string RunWithBusyFolder(const std::string& folder, const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "harness: pipe failed";
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "harness: fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        std::error_code ec;
        // The folder must exist before the mount. An error here is ignored and shows up as a tmpfs
        // mount failure.
        std::filesystem::create_directories(folder, ec);
        // Every mount is made private before the tmpfs goes on, so the tmpfs does not spread back
        // into the parent's namespace.
        if (unshare(CLONE_NEWNS) != 0)
            text = "harness: unshare failed";
        else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            text = "harness: private mount failed";
        else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            text = "harness: tmpfs mount failed";
        else
            text = body();
        // Writes until all of the text is sent, stopping on the first failed write.
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = write(fds[1], text.data() + off, text.size() - off);
            if (n <= 0) break;
            off += (size_t)n;
        }
        close(fds[1]);
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process.
        _exit(0);
    }
    // The parent must close its write end, or the read loop never sees end-of-file.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child always exits 0, so any other status means it died before finishing, for example
    // when body crashed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "harness: the child process failed";
    return text;
}

} // namespace testkit
