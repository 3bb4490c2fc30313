// Looks through the usual places of the computer for disc images of the
// catalogue's games, on a thread of its own, once per run unless asked again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvel {

struct DiscCandidate {
    std::string path;
    uint32_t titleId = 0;
    uint64_t size = 0; // all ones when the size cannot be read
};

struct DiscSearchRoot {
    std::string path;
    int depthLimit = 0; // 0 for the root's own children
};

class DiscFinder {
public:
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<DiscCandidate> results; // guarded by mutex, in the order found

    DiscFinder() = default;
    DiscFinder(const DiscFinder&) = delete;
    DiscFinder& operator=(const DiscFinder&) = delete;
    ~DiscFinder();

    // No-op while a search runs or after one finished.
    void Start();
    // A new search, unless one runs. The old list stays until the new one publishes.
    void Rescan();
    std::vector<DiscCandidate> Results(uint32_t titleId);

private:
    void Search();
};

// The folders searched, in order, from HOME and USER as they are now.
std::vector<DiscSearchRoot> DiscSearchRoots();
// Folders the search never enters ("." and "$" names, system and program folders).
bool IsSkippedFolderName(const std::string& name);

} // namespace mirvel
