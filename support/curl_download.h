// Downloads through the host's curl program, into memory or into a file.
// The only road by which a web address reaches another program: addresses must
// start with "http://" or "https://" and hold no blank, control character,
// quote, "$", "\" or backquote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qel {

class Task;

constexpr const char* kDownloadFailed = "The download failed. Check your internet connection and try again.";

// Every download's bounds. A server that stops sending, sends more than the
// caller can use, or sends so slowly that a fetch nobody can cancel would hold
// its job for good, ends the download as an ordinary failure.
constexpr int kFetchStallMs = 30000;           // no byte for this long: curl is ended
constexpr int kFetchConnectSeconds = 20;       // curl's own limit for reaching the server
constexpr int kAnswerTotalMs = 60000;          // a web API answer or a checksum list, whole
constexpr int kPictureTotalMs = 120000;        // one picture, whole
constexpr int kPictureSetTotalMs = 120000;     // the pictures one job fetches in turn, all together
constexpr int64_t kFloorBytesPerSecond = 4096; // an update of a few hundred MiB would take a day...
constexpr int kFloorWindowMs = 60000;          // ...averaged over this long, so a short dip passes
constexpr int64_t kMaxAnswerBytes = 8 << 20;   // web API answers and checksum lists
constexpr int64_t kMaxPictureBytes = 64 << 20; // pictures, as much as the caches read back
constexpr int64_t kMaxAssetBytes = 4LL << 30;  // an update whose release states no size

// The defaults are an answer's.
struct FetchLimits {
    int64_t maxBytes = kMaxAnswerBytes; // a longer body fails; nothing past it is kept
    int stallMs = kFetchStallMs;
    int connectSeconds = kFetchConnectSeconds;
    int totalMs = kAnswerTotalMs;    // the whole fetch; 0: none (only for one the player can cancel)
    int64_t floorBytesPerSecond = 0; // > 0: fewer bytes than this a second, over each floor window, fail
    int floorWindowMs = kFloorWindowMs;
};

// One picture.
FetchLimits PictureLimits();
// An update the player watches and can cancel: no total time, a speed floor instead.
FetchLimits AssetLimits(int64_t maxBytes = kMaxAssetBytes);

// Downloads url into out (emptied first). With a task, progress goes to its
// done counter (bytes so far; total stays -1, no size is announced) and raising
// its cancel flag ends curl within a fraction of a second, even on a stalled
// connection ("Cancelled.", out keeps what arrived). A stall, a fetch past its
// total time or below its speed floor, or a body longer than limits.maxBytes
// ends curl and gives kDownloadFailed, with out holding at most maxBytes;
// tooLarge, when given, tells the last case apart. Blocks until curl ends.
// Returns an error text, empty on success.
std::string CurlFetch(const std::string& url, std::string& out, Task* task, const FetchLimits& limits = FetchLimits(),
                      bool* tooLarge = nullptr);

// Downloads url with CurlFetch and stores the body at dest, through dest +
// ".part" and a rename. A failed download leaves dest untouched.
std::string CurlDownloadToFile(Task* task, const std::string& url, const std::filesystem::path& dest,
                               const FetchLimits& limits = FetchLimits());

} // namespace qel
