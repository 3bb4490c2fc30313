/*
 * Thin wrappers over POSIX and std::filesystem for file work, plus helpers that run desktop tools
 * through the shell. ReadTextLines reads through ReadRegularFile, and ReplaceFileContents
 * publishes its temporary file with RenameFile. Every piece of text put on a command line passes
 * through ShellQuote. The two choosers try zenity first and fall back to kdialog, reading the
 * chosen path with RunForLine.
 */
#include "support/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qel {

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    // Any error, such as a missing path or a folder, gives -1, so -1 is never a real size.
    if (ec) return -1;
    return (int64_t)n;
}

bool RemoveFile(const std::string& path) {
    std::error_code ec;
    bool removed = fs::remove(path, ec);
    // fs::remove gives false when nothing was there, so a path that was already gone also counts
    // as not removed.
    return removed && !ec;
}

bool RenameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // On failure the input comes back unchanged. Otherwise lexically_normal folds "a/./b/../c" to
    // "a/c" without looking at the disk.
    if (ec) return path;
    std::string s = p.lexically_normal().generic_string();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

ReadResult ReadRegularFile(const std::string& path, int64_t maxBytes, std::string* out) {
    out->clear();
    // O_NONBLOCK keeps the open of a pipe from waiting; fstat tells what was
    // opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // ENOTDIR covers a path whose folder part is a file, such as "notes.txt/x", which is reported
    // as Missing rather than CannotOpen.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::CannotOpen;
    struct stat info;
    // The check runs on the descriptor that was opened, so the type tested is that of the very
    // object read later, not of whatever the name points to afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::CannotOpen;
    }
    // An oversized file is refused from its size alone, before any byte is read.
    if (info.st_size > maxBytes) {
        ::close(fd);
        return ReadResult::ReadError;
    }
    out->reserve((size_t)info.st_size);
    char buf[16384];
    ReadResult result = ReadResult::Ok;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried and is not counted as a failure.
            if (errno == EINTR) continue;
            result = ReadResult::ReadError;
            break;
        }
        // The file may grow while it is read.
        if ((int64_t)out->size() + n > maxBytes) {
            result = ReadResult::ReadError;
            break;
        }
        out->append(buf, (size_t)n);
    }
    ::close(fd);
    // On failure the memory is also released, so a refused 60 MiB read keeps no buffer alive.
    if (result != ReadResult::Ok) {
        out->clear();
        out->shrink_to_fit();
    }
    return result;
}

ReadResult ReadTextLines(const std::string& path, bool skipByteOrderMark, std::vector<std::string>* lines) {
    std::string data;
    ReadResult result = ReadRegularFile(path, kMaxReadBytes, &data);
    if (result != ReadResult::Ok) return result;
    size_t pos = 0;
    // A file shorter than three bytes cannot match, so pos stays 0.
    if (skipByteOrderMark && data.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    // Example: "a\r\n\nb" gives "a", "" and "b". "a\n" gives only "a", because the loop stops once
    // pos reaches the end. An empty file gives no lines.
    while (pos < data.size()) {
        size_t lf = data.find('\n', pos);
        size_t end = lf == std::string::npos ? data.size() : lf;
        std::string line = data.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return ReadResult::Ok;
}

bool ReplaceFileContents(const std::string& path, const std::string& tempPath, std::string_view content) {
    // The temporary file is made fresh: a stale one, or a link planted at its
    // name, is removed first, and the exclusive create never follows a link,
    // so no other file is ever written through it.
    if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT) return false;
    // O_EXCL fails if anything appeared at the name since the unlink. Mode 0666 is still reduced
    // by the process umask.
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    }
    bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // The disk being full often shows only at flush or close.
    if (std::fflush(f) != 0) ok = false;
    if (std::ferror(f)) ok = false;
    // fclose also closes fd, so fd must not be closed separately here.
    if (std::fclose(f) != 0) ok = false;
    // rename replaces path in one step, so readers see either the old or the new contents. It
    // fails across file systems, and then the temporary file is removed.
    if (!ok || !RenameFile(tempPath, path)) {
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
}

std::string ShellQuote(std::string_view text) {
    // Example: it's becomes 'it'\''s'. The quote closes, an escaped quote follows, and the quote
    // reopens.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string RunForLine(const std::string& command, bool* ok) {
    *ok = false;
    // The command runs through /bin/sh, which is why callers quote every argument with ShellQuote.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    char buf[4096];
    std::memset(buf, 0, sizeof(buf));
    // Only the first line up to 4095 bytes is read. Longer output is not returned.
    bool gotLine = std::fgets(buf, sizeof(buf), p) != nullptr;
    int status = pclose(p);
    std::string line = gotLine ? buf : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A failed pclose or a command killed by a signal gives code -1, so ok stays false.
    bool exited = status != -1 && WIFEXITED(status);
    int code = exited ? WEXITSTATUS(status) : -1;
    *ok = exited && (code == 0 || code == 1);
    // Exit 1 sets ok but returns an empty line. The caller treats this as "cancelled" and does not
    // try another tool.
    if (code == 0 && gotLine) return line;
    return "";
}

std::string PickFile(const std::string& title, const std::vector<FileFilter>& filters) {
    std::string cmd = "zenity --file-selection --title=" + ShellQuote(title);
    std::string all;
    for (const FileFilter& f : filters) {
        // Example: "*.png;*.jpg" becomes "*.png *.jpg", the filter becomes "Images | *.png *.jpg",
        // and all collects every pattern for kdialog.
        std::string p = f.patterns;
        for (char& c : p)
            if (c == ';') c = ' ';
        cmd += " --file-filter=" + ShellQuote(f.name + " | " + p);
        if (!all.empty()) all += " ";
        all += p;
    }
    cmd += " --file-filter=" + ShellQuote("All files | *") + " 2>/dev/null";
    bool ok = false;
    std::string line = RunForLine(cmd, &ok);
    // kdialog is tried only when zenity did not end with 0 or 1, for example when the shell could
    // not find it.
    if (ok) return line;
    std::string kd = "kdialog --title " + ShellQuote(title) + " --getopenfilename . " +
                     ShellQuote(all.empty() ? "*" : all) + " 2>/dev/null";
    return RunForLine(kd, &ok);
}

std::string PickFolder(const std::string& title) {
    bool ok = false;
    std::string line =
        RunForLine("zenity --file-selection --directory --title=" + ShellQuote(title) + " 2>/dev/null", &ok);
    if (ok) return line;
    return RunForLine("kdialog --title " + ShellQuote(title) + " --getexistingdirectory . 2>/dev/null", &ok);
}

void OpenFolder(const std::string& path) {
    std::string folder = path;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        folder = fs::path(path).parent_path().string();
        if (folder.empty()) folder = "."; // a bare file name lies in the current folder
    }
    // The trailing & puts the opener in the background, so system returns at once and rc reflects
    // only the shell.
    std::string cmd = "xdg-open " + ShellQuote(folder) + " >/dev/null 2>&1 &";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

int OpenUrl(const std::string& url) {
    std::string cmd = "xdg-open " + ShellQuote(url) + " >/dev/null 2>&1 &";
    return std::system(cmd.c_str());
}

bool IsShiftHeld() { return false; }

} // namespace qel
