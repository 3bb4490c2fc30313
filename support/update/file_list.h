// File lists of a program folder ("update-files.txt", "update-retired.txt"):
// one "<sha256> <size> <path>" line per file and a "version " line. Also the
// rule that keeps a listed path inside the install folder, and the protected
// set of paths that install and retire never touch. Text and path handling
// only: nothing here writes to disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel {

struct FileEntry {
    std::string path; // relative to the install folder, "/" between parts, as listed
    uint64_t size = 0;
    std::string sha256; // 64 lower-case hex digits
};

struct FileList {
    std::string version;            // empty when the list has no version line
    std::vector<FileEntry> entries; // in line order; duplicates are kept

    // The first entry whose path equals path without regard to ASCII letter
    // case, or null.
    const FileEntry* Find(std::string_view path) const;
};

// FileList::Find for many lookups in one list: the first entry of each
// lower-cased path. Points into the list, which must outlive it unchanged.
struct FileListIndex {
    std::unordered_map<std::string, const FileEntry*> first;

    const FileEntry* Find(std::string_view path) const;
};
FileListIndex IndexFileList(const FileList& list);

// Hashes a std::string by its bytes so that a std::string_view finds it.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Lower-case prefixes relative to the install folder, "/" between parts.
struct ProtectedSet {
    std::vector<std::string> prefixes;
    // The same prefixes, hashed; Add keeps both.
    std::unordered_set<std::string, TextHash, std::equal_to<>> lookup;

    // Lower-cases, turns "\" into "/", drops leading "./" and trailing "/".
    void Add(std::string_view path);
    // True for a prefix itself and every path below one ("games" covers
    // "games/x/y.bin" but not "gamesave.bin").
    bool Contains(std::string_view path) const;
};

// On failure error (when given) receives "line <n>: <message>".
std::optional<FileList> ParseFileList(std::string_view text, std::string* error);
// As ParseFileList; an unreadable file gives "cannot read". So does anything
// but a regular file (a named pipe, a device, a folder) and a file larger than
// kMaxReadBytes: a list is never waited on nor read without end.
std::optional<FileList> ReadFileList(const std::string& path, std::string* error);

// 1 to 1024 bytes, not starting with "/", no control bytes, ":" or "\", no
// empty, "." or ".." part.
bool IsSafeRelativePath(std::string_view path);

// Relative paths are kept as given; absolute ones only when they lie inside
// installDir (after resolving links where the path exists).
ProtectedSet MakeProtectedSet(const std::vector<std::string>& paths, const std::string& installDir);

// The first path that an earlier one already names in any letter case, or
// that is another listed path with ".new", ".old" or ".undo" added (the names
// the staged install writes beside a target); empty when there is none. An
// update's list with such a path would have one file overwrite another.
std::string FindPathClash(const std::vector<std::string>& paths);
std::string FindPathClash(const FileList& list);

} // namespace qel
