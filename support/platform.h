// Small wrappers over the host system: files, shell quoting, choosers, openers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct FileFilter {
    std::string name;
    std::string patterns; // glob patterns separated by ";"
};

FILE* OpenFile(const std::string& path, const char* mode);
int64_t FileSize(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
std::string AbsolutePath(const std::string& path);

enum class ReadResult {
    Ok,
    CannotOpen, // something is there but it is no regular file (a pipe, a device, a folder) or may not be opened
    ReadError,  // a read failed, or the file is bigger than the cap
    Missing,    // nothing at the path, or a link to nothing
};

// No file the launcher reads whole comes near this; a bigger one is a mistake
// or an attack.
constexpr int64_t kMaxReadBytes = 64 << 20;

// Reads a whole regular file (links followed) of at most maxBytes into out.
// Anything else is refused without reading, and found out without blocking: a
// named pipe would block the open for ever and a link to /dev/zero would never
// end. On anything but Ok, out is empty.
ReadResult ReadRegularFile(const std::string& path, int64_t maxBytes, std::string* out);

// Reads a whole file as lines split at LF, each without one trailing CR; a
// last line without LF counts, a final LF adds none. With skipByteOrderMark a
// leading UTF-8 mark is dropped. On a read error no lines are given: a store
// must not save over a file it could only read in part. The file is read with
// ReadRegularFile up to kMaxReadBytes.
ReadResult ReadTextLines(const std::string& path, bool skipByteOrderMark, std::vector<std::string>* lines);

// Writes content to tempPath, checks every write, the flush and the close, and
// renames it over path. On failure the temporary file is removed and the file
// at path is left as it was. Whatever was at tempPath before (a stale file, a
// link) is removed, never written through; a folder there fails the write.
bool ReplaceFileContents(const std::string& path, const std::string& tempPath, std::string_view content);

// The one way a text reaches a shell command line: single quotes, with each
// "'" written as '\''.
std::string ShellQuote(std::string_view text);

// Runs a shell command and returns the first line it prints. ok is true when
// the command ended with exit code 0 or 1 (choosers use 1 for "cancelled").
std::string RunForLine(const std::string& command, bool* ok);

std::string PickFile(const std::string& title, const std::vector<FileFilter>& filters);
std::string PickFolder(const std::string& title);
void OpenFolder(const std::string& path);
int OpenUrl(const std::string& url);
bool IsShiftHeld();

} // namespace qel
