// The games' cover art: a cover, a wide banner and a logo per game, from the
// disk cache or the art service's CDN, decoded on a thread of its own, plus a
// blurred background made from the banner. The UI thread uploads them.
#pragma once

#include "launcher/app/texture.h"
#include "support/curl_download.h"
#include "support/task.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvel {

enum ArtKind : int { ArtGrid = 0, ArtHero = 1, ArtLogo = 2 };
constexpr int kArtKinds = 3;

// One row of the built-in art table: the art service's game id and the CDN
// paths of its three pictures.
struct GameArt {
    int artId;
    const char* grid;
    const char* hero;
    const char* logo;
};

// A decoded picture on its way to the UI thread; kind -1 is the background.
struct PendingArt {
    int game = 0;
    int kind = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// False when the launcher runs offline; cleared before the art pass starts.
extern bool online;

// Every art download starts with this address (ends with a slash).
extern const char* const kArtCdnBase;

// Backgrounds are this wide, and at most this many rows high, so that a very
// tall banner cannot take gigabytes.
constexpr int kBackgroundWidth = 96;
constexpr int kBackgroundMaxHeight = 960;

class ArtCache {
public:
    std::vector<int> ids; // art ids in catalogue order; the game index is the position
    TextureUploadFn upload = nullptr;
    std::vector<std::array<Texture, kArtKinds>> textures;
    std::vector<Texture> backgrounds;
    mutable std::mutex mutex; // guards pending and status
    std::vector<PendingArt> pending;
    std::string status;
    std::thread thread;
    std::atomic<bool> stop{false};
    qel::Task fetchTask; // never started: its cancel flag ends a running download at stop
    // Each picture's bounds: the pictures come one after another, so a slow
    // one must not hold the others back for the whole session.
    qel::FetchLimits pictureLimits = qel::PictureLimits();

    ArtCache(std::vector<int> ids, TextureUploadFn upload);
    ~ArtCache();
    ArtCache(const ArtCache&) = delete;
    ArtCache& operator=(const ArtCache&) = delete;

    // Starts the one pass; a second call does nothing.
    void Start();
    // UI thread, every frame: uploads what the pass has decoded.
    void Poll();
    std::string Status() const;

    static std::string ArtFolder(int artId);
    static const char* KindName(int kind);
    static std::string Fetch(int artId, int kind, std::string& body, std::string& ext, qel::Task* task = nullptr,
                             const qel::FetchLimits& limits = qel::PictureLimits());

    // The pass itself, on the art thread (tests call it directly).
    void Run();
};

std::unique_ptr<ArtCache> MakeArtCache(const std::vector<int>& artIds, TextureUploadFn upload);

// The built-in table row for an art id, or null.
const GameArt* FindGameArt(int artId);

// Downscales an RGBA picture to 96 columns by box averaging and blurs it three
// times with a 5 x 5 box; alpha ends opaque.
std::vector<uint8_t> MakeBackground(const uint8_t* rgba, int width, int height, int* outHeight);

// Reads a whole regular file (never a folder, pipe or device); false when it
// is none, cannot be read, or is empty.
bool ReadCacheFile(const std::string& path, std::string* out);

// Writes bytes beside path and renames them over it once write, flush and
// close all worked; creates the parent folders first.
bool WriteCacheFile(const std::string& path, const std::string& bytes);

} // namespace mirvel
