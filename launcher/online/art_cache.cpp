/*
 * Supplies each game's three pictures and a blurred background to the UI. Run, on the thread Start
 * creates, walks the games in order and, for each kind, reads the disk cache under ArtFolder
 * (".png" before ".jpg") or else downloads the picture through Fetch and caches it, then decodes
 * it and queues it in pending under the mutex. A hero picture also queues a background built by
 * MakeBackground. Poll, on the UI thread, drains that queue and uploads each picture into textures
 * or backgrounds at its game index.
 */
#include "launcher/online/art_cache.h"

#include "launcher/app/paths.h"
#include "support/curl_download.h"
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mirvel {

// Fetch reads this on every call, so clearing it makes each later download return "offline"
// without touching the network.
bool online = true;

// Fetch appends a table path such as "grid/….png" to this, so it must keep its trailing slash.
const char* const kArtCdnBase = "https://cdn.artvault.example/file/artvault-images/";

// Placeholder picture ids of the three catalogue games; a release needs the
// art service's real ones here.
static const GameArt kGameArt[] = {
    {910001, "grid/3f2a9c4e81b07d56e2c9a4f10b8d3e75.png", "hero/a17c5e9032d4b8f6e1a0c3d7f95b2e48.png",
     "logo/5c8e2a0f4d93b7e1c6a2f8d0e4b19c37.png"},
    {910002, "grid/e94b1d7a3c0f25e8b6d4a9c1f07e3b52.jpg", "hero/0b6f4e2d9a17c3e8f5b0d2a4c6e91f73.png",
     "logo/d2c7a9e14f6b03e85a1c9d7f2b4e60a8.png"},
    {910003, "grid/7a0e3c5b9d21f4e6a8c0b2d4f6e81a93.png", "hero/c4e1f7a2b9d03e6c8f5a1b7d9e2c40f6.png",
     "logo/91b3d5f7e2a4c6e80d1f3b5a7c9e2d48.png"},
};

// Linear scan of the small built-in table; the first row with the id wins.
const GameArt* FindGameArt(int artId) {
    for (const GameArt& row : kGameArt)
        if (row.artId == artId) return &row;
    return nullptr;
}

// ---- Files -------------------------------------------------------------------

// Cached files are small pictures and answers; anything bigger is not ours.
// Downloads stop at the same size, so nothing is fetched that could not be read back.
bool ReadCacheFile(const std::string& path, std::string* out) {
    std::string data;
    // Reading stops at the picture size limit; an empty file counts as a miss, and out is left
    // untouched on any miss.
    if (qel::ReadRegularFile(path, qel::kMaxPictureBytes, &data) != qel::ReadResult::Ok || data.empty()) return false;
    *out = std::move(data);
    return true;
}

bool WriteCacheFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    // A failure to create the folders is ignored here; the replace below then fails and reports
    // it.
    fs::create_directories(fs::path(path).parent_path(), ec);
    return qel::ReplaceFileContents(path, path + ".part", bytes);
}

// ---- Background ------------------------------------------------------------------

std::vector<uint8_t> MakeBackground(const uint8_t* rgba, int width, int height, int* outHeight) {
    // W and H are only divisors, kept at least 1 so a zero or negative size cannot divide by zero;
    // the loops still use the real sizes.
    const int W = std::max(width, 1), H = std::max(height, 1);
    const int tw = kBackgroundWidth;
    // The height keeps the aspect ratio at 96 columns, e.g. 1920 x 620 gives 620 * 96 / 1920 = 31
    // rows, then it is kept within 1..960.
    int64_t th64 = ((int64_t)height * tw) / W;
    int th = (int)std::clamp<int64_t>(th64, 1, kBackgroundMaxHeight);
    *outHeight = th;

    std::vector<float> sums((size_t)tw * th * 4, 0.0f);
    std::vector<float> counts((size_t)tw * th, 0.0f);
    if (rgba && width > 0 && height > 0) {
        for (int y = 0; y < height; y++) {
            // Every source row and column falls in exactly one target cell, so each cell sums the
            // box of pixels it covers.
            int ty = (int)(((int64_t)y * th) / H);
            const uint8_t* row = rgba + (size_t)y * width * 4;
            for (int x = 0; x < width; x++) {
                int tx = (int)(((int64_t)x * tw) / W);
                size_t cell = (size_t)ty * tw + tx;
                for (int c = 0; c < 4; c++) sums[cell * 4 + c] += row[(size_t)x * 4 + c];
                counts[cell] += 1.0f;
            }
        }
    }
    // Cells no source pixel reached, as when the source is narrower than 96, divide by 1 and stay
    // zero.
    for (size_t cell = 0; cell < counts.size(); cell++) {
        float n = std::max(counts[cell], 1.0f);
        for (int c = 0; c < 4; c++) sums[cell * 4 + c] /= n;
    }

    std::vector<float> next(sums.size());
    // Three passes of a 5 x 5 box blur; neighbours past an edge repeat the edge cell, and the swap
    // makes each pass read the last one's result.
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < th; y++) {
            for (int x = 0; x < tw; x++) {
                float acc[4] = {0, 0, 0, 0};
                for (int dy = -2; dy <= 2; dy++) {
                    int sy = std::clamp(y + dy, 0, th - 1);
                    for (int dx = -2; dx <= 2; dx++) {
                        int sx = std::clamp(x + dx, 0, tw - 1);
                        const float* p = &sums[((size_t)sy * tw + sx) * 4];
                        for (int c = 0; c < 4; c++) acc[c] += p[c];
                    }
                }
                float* o = &next[((size_t)y * tw + x) * 4];
                for (int c = 0; c < 4; c++) o[c] = acc[c] / 25.0f;
            }
        }
        sums.swap(next);
    }

    std::vector<uint8_t> out(sums.size());
    // Clamped, then truncated to bytes; alpha is forced opaque afterwards whatever the source
    // held.
    for (size_t i = 0; i < sums.size(); i++) out[i] = (uint8_t)std::clamp(sums[i], 0.0f, 255.0f);
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

// ---- The cache ----------------------------------------------------------------------

ArtCache::ArtCache(std::vector<int> i, TextureUploadFn up) : ids(std::move(i)), upload(up) {
    // Sized once to the id list, so Poll can index by game without growing them.
    textures.resize(ids.size());
    backgrounds.resize(ids.size());
}

ArtCache::~ArtCache() {
    // Stop comes first so the loops end after the cancelled download instead of starting the next
    // picture.
    stop.store(true);
    fetchTask.cancel.store(true); // a stalled download ends now instead of at its timeout
    if (thread.joinable()) thread.join();
}

std::unique_ptr<ArtCache> MakeArtCache(const std::vector<int>& artIds, TextureUploadFn upload) {
    return std::make_unique<ArtCache>(artIds, upload);
}

void ArtCache::Start() {
    // A thread that has run, even one that has finished, keeps its id until joined, so the pass
    // never runs twice.
    if (thread.get_id() != std::thread::id()) return;
    thread = std::thread([this] { Run(); });
}

void ArtCache::Poll() {
    std::vector<PendingArt> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping under the lock lets the uploads below run without holding it, so the art thread
        // is never blocked by them.
        taken.swap(pending);
    }
    for (PendingArt& p : taken) {
        // Queued items with a game index outside ids or an unknown kind are dropped; any negative
        // kind is a background.
        if (p.game < 0 || (size_t)p.game >= ids.size() || p.kind >= kArtKinds) continue;
        // Without an upload function each slot gets a default Texture.
        Texture t = upload ? upload(p.width, p.height, p.pixels.data()) : Texture{};
        if (p.kind < 0)
            backgrounds[(size_t)p.game] = t;
        else
            textures[(size_t)p.game][(size_t)p.kind] = t;
        // Swapping with an empty vector releases the pixel memory at once.
        std::vector<uint8_t>().swap(p.pixels);
    }
}

std::string ArtCache::Status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

std::string ArtCache::ArtFolder(int artId) { return CacheDir() + "/art/" + std::to_string(artId); }

const char* ArtCache::KindName(int kind) {
    switch (kind) {
    case ArtGrid:
        return "grid";
    case ArtHero:
        return "hero";
    case ArtLogo:
        return "logo";
    default:
        return "art";
    }
}

std::string ArtCache::Fetch(int artId, int kind, std::string& body, std::string& ext, qel::Task* task,
                            const qel::FetchLimits& limits) {
    body.clear();
    // body was cleared first, so a caller never sees an earlier picture's bytes after a failure.
    if (!online) return "offline";
    const GameArt* row = FindGameArt(artId);
    if (!row) return "no art for this game";
    // Any kind other than grid or hero picks the logo path.
    const char* path = kind == ArtGrid ? row->grid : kind == ArtHero ? row->hero : row->logo;
    std::string p = path;
    size_t dot = p.rfind('.');
    // ext is the table path's suffix, e.g. ".jpg", so the cache file name matches what Run looks
    // for on the next start.
    ext = dot == std::string::npos ? std::string() : p.substr(dot);
    // An empty text means the download worked; Run treats any other text as a failure.
    return qel::CurlFetch(std::string(kArtCdnBase) + p, body, task, limits);
}

void ArtCache::Run() {
    if (ids.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        status.clear();
        return;
    }
    int failures = 0;
    // The stop flag is checked before each picture, so the destructor's join waits for at most the
    // current one.
    for (size_t i = 0; i < ids.size() && !stop.load(); i++) {
        for (int kind = 0; kind < kArtKinds && !stop.load(); kind++) {
            std::string folder = ArtFolder(ids[i]);
            std::string stem = folder + "/" + KindName(kind);
            std::string bytes, cachedPath;
            // An empty or unreadable ".png" (or one that is no regular file) lets the ".jpg" count.
            if (ReadCacheFile(stem + ".png", &bytes))
                cachedPath = stem + ".png";
            else if (ReadCacheFile(stem + ".jpg", &bytes))
                cachedPath = stem + ".jpg";

            if (cachedPath.empty()) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    status = "Downloading game art";
                }
                std::string body, ext;
                // fetchTask is the only way to cancel this download; pictureLimits bounds it
                // otherwise.
                std::string error = Fetch(ids[i], kind, body, ext, &fetchTask, pictureLimits);
                if (!error.empty() || body.empty()) {
                    failures++;
                    continue;
                }
                WriteCacheFile(stem + ext, body); // a failed write only means another download next time
                bytes = std::move(body);
            }

            PendingArt art;
            art.game = (int)i;
            art.kind = kind;
            if (!DecodeImage(bytes, &art.width, &art.height, &art.pixels)) {
                // A cached file that does not decode goes, so the next start fetches it again.
                if (!cachedPath.empty()) {
                    std::error_code ec;
                    // symlink_status does not follow links, so only a regular file is removed,
                    // never a link's target.
                    if (fs::symlink_status(cachedPath, ec).type() == fs::file_type::regular) fs::remove(cachedPath, ec);
                }
                continue;
            }
            std::string().swap(bytes);
            // The background is queued before the hero picture itself, both while the art thread
            // holds the mutex.
            if (kind == ArtHero) {
                PendingArt bg;
                bg.game = (int)i;
                bg.kind = -1;
                bg.width = kBackgroundWidth;
                bg.pixels = MakeBackground(art.pixels.data(), art.width, art.height, &bg.height);
                std::lock_guard<std::mutex> lock(mutex);
                pending.push_back(std::move(bg));
            }
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(std::move(art));
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Status is empty after a pass without download failures, otherwise it carries the retry
    // message.
    status = failures == 0 ? std::string() : "Some game art could not be downloaded; it is tried again next time.";
}

} // namespace mirvel
