/*
 * Loads, for each row of a built-in project list, repository facts and up to two pictures on one
 * worker thread, and hands them to the UI thread. Run walks the rows in order. For each row it
 * reads a JSON answer from the cache folder, and refetches it from the GitHub REST API when the
 * file is missing or a day old and the loader is online. It then parses the description, push date
 * and stars into fetched under the mutex. Pictures come from the cache or a download, are decoded,
 * and are queued in pendingArt. Poll runs on the UI thread: it copies the text fields into views
 * and uploads the queued pixels as textures.
 */
#include "launcher/online/projects.h"

#include "launcher/app/paths.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/repo_fields.h"
#include "support/curl_download.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace mirvel {

const char* const kGitHubApi = "https://api.github.com";
const char* const kGitHubSite = "https://github.com/";
const char* const kGitHubSiteHost = "github.com";

// Placeholder rows: a release needs the maker's real projects and pictures here.
static const ProjectInfo kProjectRows[] = {
    {"Tarvok Recompiled", "Korvanta", "tarvok-recompiled",
     "https://cdn.artvault.example/file/artvault-images/grid/6e0c2a8f4b1d9e73a5c0f2b4d6e8a1c3.png",
     "https://cdn.artvault.example/file/artvault-images/hero/b3d5f7a9c1e2048f6a8c0e2d4b6f8a1d.png", true},
    {"Selvane Recompiled", "Korvanta", "selvane-recompiled",
     "https://cdn.artvault.example/file/artvault-images/grid/2a4c6e8f0b1d3f5a7c9e1b3d5f7a9c2e.png", "", false},
    {"Drummond Sky", "Korvanta", "drummond-sky",
     "https://cdn.artvault.example/file/artvault-images/grid/8f1e3d5c7b9a0f2e4d6c8b0a1f3e5d7c.jpg", "", false},
    {"Halvic Runner", "Korvanta", "halvic-runner",
     "https://cdn.artvault.example/file/artvault-images/grid/4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c.png", "", false},
    {"Quorra Deep", "Korvanta", "quorra-deep",
     "https://cdn.artvault.example/file/artvault-images/grid/0c2e4a6b8d1f3a5c7e9b2d4f6a8c1e3b.png", "", false},
    {"Pellin Toolkit", "Korvanta", "pellin-toolkit",
     "https://cdn.artvault.example/file/artvault-images/grid/9b1d3f5a7c0e2b4d6f8a1c3e5b7d9f0a.png", "", false},
    {"Ondrel Tracer", "Korvanta", "ondrel-tracer", "", "", false},
    {"Marrow Lanes", "Korvanta", "marrow-lanes",
     "https://cdn.artvault.example/file/artvault-images/grid/5e7a9c1b3d5f7e9a0c2e4b6d8f1a3c5e.png", "", false},
    {"Vessan Patcher", "Ilsabet", "vessan-patcher",
     "https://cdn.artvault.example/file/artvault-images/grid/1f3b5d7e9a2c4e6f8b0d2a4c6e8f0b2d.png", "", false},
};

// Built once at static initialisation. The order of these rows is the index shared by views,
// fetched and ProjectArt::index.
static const std::vector<ProjectInfo> kProjects(std::begin(kProjectRows), std::end(kProjectRows));

const std::vector<ProjectInfo>& Projects::List() { return kProjects; }

std::string ProjectsCacheDir() { return CacheDir() + "/projects"; }

// ---- The loader -------------------------------------------------------------------

Projects::Projects(TextureUploadFn up, bool on) : upload(up), online(on) {
    // Both vectors are sized to the row count, so a row index from Run, Poll or View addresses the
    // same project in each.
    views.resize(kProjects.size());
    fetched.resize(kProjects.size());
}

Projects::~Projects() {
    // Order matters here. stop makes Run return at its next check, the cancel flag ends a download
    // in flight, and only then is the worker joined. The install task is cancelled and joined
    // after that.
    stop.store(true);
    fetchTask.cancel.store(true); // quitting never waits for a stalled download
    if (thread.joinable()) thread.join();
    task.cancel.store(true);
    if (task.worker.joinable()) task.worker.join();
}

void Projects::Start() {
    // A started thread keeps a non-default id until it is joined, so calling Start again on the
    // same object does nothing.
    if (thread.get_id() != std::thread::id()) return;
    thread = std::thread([this] { Run(); });
}

void Projects::Poll() {
    std::vector<ProjectArt> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping takes every queued picture while the lock is held. The slower texture uploads
        // below then run with the mutex released, so the worker is not held up.
        taken.swap(pendingArt);
        // Only the text fields are copied. fetched never carries textures, so copying whole views
        // would wipe the card and hero that were already uploaded.
        for (size_t i = 0; i < fetched.size() && i < views.size(); i++) {
            views[i].description = fetched[i].description;
            views[i].updated = fetched[i].updated;
            views[i].stars = fetched[i].stars;
            views[i].failed = fetched[i].failed;
        }
    }
    for (ProjectArt& art : taken) {
        if (art.index >= views.size()) continue;
        // Without an upload function the slot gets an empty Texture.
        Texture t = upload ? upload(art.width, art.height, art.pixels.data()) : Texture{};
        if (art.hero)
            views[art.index].hero = t;
        else
            views[art.index].card = t;
        // Swapping with an empty vector frees the pixel memory at once instead of only clearing
        // the size.
        std::vector<uint8_t>().swap(art.pixels);
    }
}

// Returns a copy taken under the lock. Its card and hero are never set by Run. An index past the
// list gives a default view with stars -1.
ProjectView Projects::View(std::size_t index) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= fetched.size()) return ProjectView{};
    return fetched[index];
}

// A cached answer is stale from a day on; a time in the future counts as fresh.
static bool CacheIsStale(const std::string& path) {
    std::error_code ec;
    fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return true;
    // Any error reading the time, such as a missing file, already counted as stale above. Example:
    // a file written 25 hours ago has an age of 90000, which is at least 86400, so it is stale.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written);
    return age.count() >= 86400;
}

void Projects::Run() {
    const std::string dir = ProjectsCacheDir();
    for (size_t i = 0; i < kProjects.size(); i++) {
        if (stop.load()) return;
        const ProjectInfo& row = kProjects[i];
        std::string path = dir + "/" + row.repo + ".json";
        std::string text;
        // Cached text is kept even when it is stale, so an offline start or a failed refetch still
        // shows the last good answer.
        bool cached = ReadCacheFile(path, &text);
        if ((!cached || CacheIsStale(path)) && online) {
            std::string body;
            std::string url = std::string(kGitHubApi) + "/repos/" + row.owner + "/" + row.repo;
            // fetchTask's cancel flag lets the destructor end this call, and answerLimits bounds
            // how long it can take.
            std::string error = qel::CurlFetch(url, body, &fetchTask, answerLimits);
            // A rate-limit or error answer has no "full_name": the old text stays in use.
            if (error.empty() && body.find("\"full_name\"") != std::string::npos) {
                WriteCacheFile(path, body);
                text = std::move(body);
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ProjectView& v = fetched[i];
            // Empty text means there was neither a readable cache file nor a valid answer. The row
            // is then marked failed, and the page shows its could-not-reach message.
            if (!text.empty()) {
                v.description = JsonField(text, "description");
                v.updated = PushedDateText(JsonField(text, "pushed_at"));
                v.stars = StarCount(JsonField(text, "stargazers_count"));
                v.failed = false;
            } else {
                v.failed = true;
            }
        }

        // Two passes per row: pass 0 loads the card picture and pass 1 the hero picture. An empty
        // or null address skips that pass.
        for (int hero = 0; hero < 2; hero++) {
            if (stop.load()) return;
            const char* url = hero ? row.heroUrl : row.cardUrl;
            if (!url || !*url) continue;
            // Example: repo drummond-sky with a .jpg card address gives drummond-sky_card.jpg in
            // the cache folder.
            std::string file = dir + "/" + row.repo + (hero ? "_hero" : "_card") + PictureExtension(url);
            std::string body;
            // Unlike the repository answer, a cached picture is never checked for age.
            bool fromCache = ReadCacheFile(file, &body);
            if (!fromCache && online) {
                // An empty answer is not worth a file: the next start asks again.
                if (qel::CurlFetch(url, body, &fetchTask, pictureLimits).empty() && !body.empty())
                    WriteCacheFile(file, body);
                else
                    body.clear();
            }
            if (body.empty()) continue;
            ProjectArt art;
            art.index = i;
            art.hero = hero != 0;
            if (!DecodeImage(body, &art.width, &art.height, &art.pixels)) {
                // A saved error page or a cut file goes, so the next start fetches it again.
                if (fromCache) {
                    std::error_code ec;
                    // Only a regular file is removed. A link or folder at that name is left in
                    // place.
                    if (fs::symlink_status(file, ec).type() == fs::file_type::regular) fs::remove(file, ec);
                }
                continue;
            }
            // The lock is held only to queue the decoded pixels; Poll uploads them later.
            std::lock_guard<std::mutex> lock(mutex);
            pendingArt.push_back(std::move(art));
        }
    }
}

} // namespace mirvel
