/*
 * Parses and queries the text lists of installed files, and holds the path rules that go with
 * them. ParseFileList splits the text into lines, takes a "version " line, and turns every other
 * line that is not a comment into a FileEntry through ParseEntryLine, which refuses any path that
 * IsSafeRelativePath rejects. Lookups by path ignore ASCII letter case: FileList::Find scans the
 * entries, FileListIndex hashes lower-cased paths, and ProtectedSet stores lower-cased prefixes.
 * FindPathClash and MakeProtectedSet work on path text only, and ReadFileList reads a file before
 * handing its bytes to the parser.
 */
#include "support/update/file_list.h"

#include "support/platform.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

namespace fs = std::filesystem;

namespace qel {

//-----------------------------------------------------------------------------
// Pure parts
//-----------------------------------------------------------------------------

static std::string LowerAscii(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

static bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > 1024) return false;
    if (path[0] == '/') return false;
    for (char c : path) {
        if ((unsigned char)c < 0x20 || c == ':' || c == '\\') return false;
    }
    // Walks the parts between slashes: "a//b" and "a/" each give an empty part, and "a/../b" gives
    // a ".." part, so all three are refused; "a/b.c" passes with the parts "a" and "b.c".
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Empty when the line is a good entry, else the message for it.
static std::string ParseEntryLine(std::string_view line, FileEntry* entry) {
    const char* structure = "not \"<sha256> <size> <path>\"";
    size_t first = line.find(' ');
    // A line needs two spaces with something after the first one. Everything after the second
    // space is the path, so a path may itself hold spaces.
    if (first == std::string_view::npos || first + 1 == line.size()) return structure;
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return structure;

    std::string_view digest = line.substr(0, first);
    std::string_view size = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    if (digest.size() != 64) return "not a sha256";
    for (char c : digest)
        if (!IsHexDigit(c)) return "not a sha256";
    // 15 digits keep the value far below 2^64.
    if (size.empty() || size.size() > 15) return "not a size";
    // Leading zeros are accepted, so "007" gives 7.
    uint64_t value = 0;
    for (char c : size) {
        if (c < '0' || c > '9') return "not a size";
        value = value * 10 + (uint64_t)(c - '0');
    }
    if (!IsSafeRelativePath(path)) return "unsafe path " + std::string(path);

    // The entry is filled only after every field has passed, so on a bad line the caller's entry
    // is left untouched.
    entry->path = std::string(path);
    entry->size = value;
    // The digest is stored lower-case, so later comparisons do not depend on how the list spelled
    // the hex letters.
    entry->sha256 = LowerAscii(digest);
    return "";
}

std::optional<FileList> ParseFileList(std::string_view text, std::string* error) {
    FileList list;
    size_t pos = 0;
    int64_t lineNumber = 0;
    // Empty text gives an empty list rather than none, and a final line without "\n" is still
    // parsed.
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        // Blank and comment lines are counted too, so the number in an error message matches the
        // line in the file.
        lineNumber++;

        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A byte order mark is dropped only from the first line; anywhere else it would make the
        // line fail as an entry.
        if (lineNumber == 1 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty() || line[0] == '#') continue;
        // If the list has more than one version line, the later one replaces the earlier.
        if (line.substr(0, 8) == "version ") {
            list.version = std::string(line.substr(8));
            continue;
        }
        FileEntry entry;
        std::string message = ParseEntryLine(line, &entry);
        if (!message.empty()) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + message;
            // The first bad line ends the parse, and no partial list is returned.
            return std::nullopt;
        }
        list.entries.push_back(std::move(entry));
    }
    return list;
}

const FileEntry* FileList::Find(std::string_view path) const {
    std::string wanted = LowerAscii(path);
    for (const FileEntry& e : entries) {
        // Lower-casing keeps the length, so an entry of a different size is skipped without
        // building a lower-cased copy.
        if (e.path.size() == wanted.size() && LowerAscii(e.path) == wanted) return &e;
    }
    return nullptr;
}

FileListIndex IndexFileList(const FileList& list) {
    FileListIndex index;
    index.first.reserve(list.entries.size());
    // emplace keeps the first entry for a repeated lower-cased path, which matches the first-entry
    // rule of FileList::Find.
    for (const FileEntry& e : list.entries) index.first.emplace(LowerAscii(e.path), &e);
    return index;
}

const FileEntry* FileListIndex::Find(std::string_view path) const {
    auto it = first.find(LowerAscii(path));
    return it == first.end() ? nullptr : it->second;
}

void ProtectedSet::Add(std::string_view path) {
    std::string p = LowerAscii(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t start = 0;
    while (p.compare(start, 2, "./") == 0) start += 2;
    p.erase(0, start);
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (p.empty()) return;
    // Both containers receive the same text, and Contains reads only lookup.
    lookup.insert(p);
    prefixes.push_back(std::move(p));
}

bool ProtectedSet::Contains(std::string_view path) const {
    if (lookup.empty()) return false;
    // A prefix covers the path when it is the path or the part before one of
    // its "/": look those up instead of comparing with every prefix.
    std::string p = LowerAscii(path);
    std::string_view view = p;
    // For "a/b/c" the keys tried are "a" and "a/b", then "a/b/c" after the loop. The cost grows
    // with the depth of the path, not with the number of prefixes.
    for (size_t slash = view.find('/'); slash != std::string_view::npos; slash = view.find('/', slash + 1)) {
        if (lookup.count(view.substr(0, slash))) return true;
    }
    return lookup.count(view) != 0;
}

std::string FindPathClash(const std::vector<std::string>& paths) {
    // Index of the first path with each lower-cased name.
    std::unordered_map<std::string, size_t> first;
    first.reserve(paths.size());
    std::vector<std::string> lower;
    lower.reserve(paths.size());
    // Every lower-cased path is indexed before the checks, so a suffixed path clashes with its
    // base whether the base comes before it or after it.
    for (size_t i = 0; i < paths.size(); i++) {
        lower.push_back(LowerAscii(paths[i]));
        first.emplace(lower.back(), i);
    }
    const std::string_view suffixes[] = {".new", ".old", ".undo"};
    for (size_t i = 0; i < paths.size(); i++) {
        const std::string& p = lower[i];
        // first always holds p at this point. A different index means an earlier path has the same
        // name in another letter case, so the later path is reported.
        if (first[p] != i) return paths[i];
        for (std::string_view suffix : suffixes) {
            // A path that is only the suffix, such as ".old", is not a suffixed copy of anything.
            // Example: with "data/a.pak" listed, "Data/A.pak.old" lowers to "data/a.pak.old",
            // loses ".old", and is found.
            if (p.size() <= suffix.size() || p.compare(p.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
            if (first.count(p.substr(0, p.size() - suffix.size()))) return paths[i];
        }
    }
    return "";
}

std::string FindPathClash(const FileList& list) {
    std::vector<std::string> paths;
    paths.reserve(list.entries.size());
    for (const FileEntry& e : list.entries) paths.push_back(e.path);
    return FindPathClash(paths);
}

//-----------------------------------------------------------------------------
// Files and folders
//-----------------------------------------------------------------------------

std::optional<FileList> ReadFileList(const std::string& path, std::string* error) {
    std::string data;
    // A list read in part would name only some of the files.
    if (ReadRegularFile(path, kMaxReadBytes, &data) != ReadResult::Ok) {
        if (error) *error = "cannot read";
        return std::nullopt;
    }
    // A parse error passes through with its "line <n>:" text.
    return ParseFileList(data, error);
}

ProtectedSet MakeProtectedSet(const std::vector<std::string>& paths, const std::string& installDir) {
    ProtectedSet set;
    std::error_code ec;
    // The install folder is resolved once so that each absolute path can be compared with it. When
    // resolving fails, the lexically normalised text is used instead.
    fs::path folder = fs::weakly_canonical(fs::path(installDir), ec);
    if (ec) folder = fs::path(installDir).lexically_normal();
    for (const std::string& path : paths) {
        fs::path p(path);
        // A path without a root directory is taken as relative to the install folder and is added
        // as given.
        if (!p.has_root_directory()) {
            set.Add(path);
            continue;
        }
        fs::path canonical = fs::weakly_canonical(p, ec);
        // An absolute path that cannot be resolved is left out rather than kept as text.
        if (ec) continue;
        fs::path relative = canonical.lexically_relative(folder);
        // An empty result or "." means the path is the install folder itself, which is never added
        // as a prefix.
        if (relative.empty() || relative == ".") continue;
        std::string text = relative.generic_string();
        // Example: with the folder "/opt/game", "/opt/game/saves" becomes "saves" and is added,
        // while "/opt/other" becomes "../other" and is dropped.
        if (text.compare(0, 2, "..") == 0) continue;
        set.Add(text);
    }
    return set;
}

} // namespace qel
