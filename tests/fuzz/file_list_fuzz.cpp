// fuzz-sources: support/update/file_list.cpp support/platform.cpp
// The file-list parser on arbitrary bytes: never a crash, and every entry it
// accepts has a safe path, a lower-case digest and a size of at most 15 digits.
// The lookups and the protected set run on what came out, and their hashed
// forms answer as the plain walks do.
#include "support/update/file_list.h"

#include <cctype>
#include <cstdlib>

// What ProtectedSet::Contains answers, by comparing with every prefix.
static bool ContainsByWalk(const qel::ProtectedSet& set, std::string_view path) {
    std::string p(path);
    for (char& c : p) c = (char)std::tolower((unsigned char)c);
    for (const std::string& prefix : set.prefixes) {
        if (p == prefix) return true;
        if (prefix.size() < p.size() && p.compare(0, prefix.size(), prefix) == 0 && p[prefix.size()] == '/')
            return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text((const char*)data, size);
    std::string error;
    std::optional<qel::FileList> list = qel::ParseFileList(text, &error);
    if (!list) {
        if (error.compare(0, 5, "line ") != 0) std::abort();
        return 0;
    }
    qel::ProtectedSet set;
    qel::FileListIndex index = qel::IndexFileList(*list);
    for (const qel::FileEntry& e : list->entries) {
        if (!qel::IsSafeRelativePath(e.path)) std::abort();
        if (e.sha256.size() != 64) std::abort();
        for (char c : e.sha256)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (e.size > 999999999999999ull) std::abort();
        if (!list->Find(e.path)) std::abort();
        if (index.Find(e.path) != list->Find(e.path)) std::abort();
        // The set so far answers for every listed path as the walk does.
        for (const qel::FileEntry& other : list->entries)
            if (set.Contains(other.path) != ContainsByWalk(set, other.path)) std::abort();
        set.Add(e.path);
        if (!set.Contains(e.path)) std::abort();
    }
    if (index.Find(text) != list->Find(text)) std::abort();
    if (set.Contains(text) != ContainsByWalk(set, text)) std::abort();
    std::string clash = qel::FindPathClash(*list);
    if (!clash.empty() && !list->Find(clash)) std::abort();
    return 0;
}
