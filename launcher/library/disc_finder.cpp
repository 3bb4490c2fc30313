/*
 * Searches fixed folders under the home directory and the removable-media mounts for .iso files
 * whose title ID matches a catalogue game, on a worker thread. Start launches Search on that
 * thread; Search walks each root to its depth limit and republishes the full list of matches under
 * the mutex after every entry it looks at, so Results can show finds while the walk goes on. The
 * running and done flags make a search happen once until Rescan clears done, and the destructor
 * raises stop and joins.
 */
#include "launcher/library/disc_finder.h"

#include "launcher/app/catalogue.h"
#include "support/xdvdfs_image.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

namespace fs = std::filesystem;

namespace mirvel {

DiscFinder::~DiscFinder() {
    // Search checks stop between roots and between entries, so the join waits at most for the
    // entry being read.
    stop.store(true);
    if (worker.joinable()) worker.join();
}

void DiscFinder::Start() {
    if (running.load() || done.load()) return;
    // A finished search leaves its thread joinable, and assigning a new thread over a joinable one
    // would call std::terminate.
    if (worker.joinable()) worker.join();
    running.store(true);
    worker = std::thread([this] { Search(); });
}

void DiscFinder::Rescan() {
    if (running.load()) return;
    done.store(false);
    Start();
}

std::vector<DiscCandidate> DiscFinder::Results(uint32_t titleId) {
    // Copies the matches for one title under the lock, so the caller never holds a reference into
    // the list the worker replaces.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DiscCandidate> out;
    for (const DiscCandidate& c : results)
        if (c.titleId == titleId) out.push_back(c);
    return out;
}

std::vector<DiscSearchRoot> DiscSearchRoots() {
    std::vector<DiscSearchRoot> roots;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string h = home;
        roots.push_back({h + "/Downloads", 3});
        roots.push_back({h + "/Desktop", 3});
        roots.push_back({h + "/Documents", 3});
        roots.push_back({h + "/Videos", 3});
        // Depth 1 lets files in the home folder and in its direct subfolders be examined, without
        // entering anything deeper.
        roots.push_back({h, 1});
    }
    if (const char* user = std::getenv("USER")) roots.push_back({std::string("/run/media/") + user, 3});
    roots.push_back({"/media", 3});
    roots.push_back({"/mnt", 2});
    return roots;
}

static std::string Lowered(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, which is undefined.
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

bool IsSkippedFolderName(const std::string& name) {
    // Names starting with '.' cover hidden folders such as ~/.cache; '$' names are skipped like
    // the listed folders.
    if (name.empty() || name[0] == '$' || name[0] == '.') return true;
    static const char* const kSkipped[] = {"windows",
                                           "appdata",
                                           "recovery",
                                           "programdata",
                                           "node_modules",
                                           "program files",
                                           "program files (x86)",
                                           "system volume information"};
    // The comparison is case-insensitive, so "Program Files" and "PROGRAM FILES" both match.
    std::string lower = Lowered(name);
    for (const char* s : kSkipped)
        if (lower == s) return true;
    return false;
}

void DiscFinder::Search() {
    std::vector<DiscCandidate> found;
    std::unordered_set<std::string> examined;
    const GameInfo* games = Games();

    for (const DiscSearchRoot& root : DiscSearchRoots()) {
        if (stop.load()) break;
        std::error_code ec;
        fs::recursive_directory_iterator it(root.path, fs::directory_options::skip_permission_denied, ec);
        fs::recursive_directory_iterator end;
        for (; !ec && it != end && !stop.load(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            int depth = it.depth();
            // Depth 0 is a root's own child; with a limit of 3, files down to depth 3 are examined
            // and nothing deeper.
            if (depth > root.depthLimit) {
                it.disable_recursion_pending();
                continue;
            }
            std::error_code sec;
            // Follows symbolic links, so a link to a folder counts as one.
            fs::file_status status = fs::status(entry.path(), sec);
            if (fs::is_directory(status)) {
                bool isLink = entry.is_symlink(sec);
                // Symbolic links to folders are never entered, and a folder at the depth limit is
                // not entered because its children would exceed it.
                if (isLink || depth >= root.depthLimit || IsSkippedFolderName(entry.path().filename().string()))
                    it.disable_recursion_pending();
                continue;
            }
            // Only regular files: a pipe or a device named like an image
            // would block the thread when read.
            if (!fs::is_regular_file(status)) continue;
            if (Lowered(entry.path().extension().string()) != ".iso") continue;
            std::string path = entry.path().string();
            // The home root also reaches Downloads and the other roots at depth 0, so a file there
            // is met twice; the path set examines it only once.
            if (!examined.insert(path).second) continue;
            uint32_t titleId = qel::ReadXexTitleId(path);
            if (titleId != 0) {
                // One candidate is added for each catalogue game with that title ID.
                for (int g = 0; g < kGameCount; g++) {
                    if (games[g].titleId != titleId) continue;
                    std::error_code zec;
                    uint64_t size = fs::file_size(entry.path(), zec);
                    if (zec) size = ~(uint64_t)0;
                    found.push_back({path, titleId, size});
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Republishing the whole list after every entry lets Results see finds before the walk
            // ends.
            results = found;
        }
    }

    std::lock_guard<std::mutex> lock(mutex);
    results = found;
    running.store(false);
    done.store(true);
}

} // namespace mirvel
