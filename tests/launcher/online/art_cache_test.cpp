#include "launcher/online/art_cache.h"

#include "launcher/app/paths.h"
#include "support/curl_download.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/fake_texture.h"
#include "tests/harness/http_server.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;
using mirvel::ArtCache;

namespace {

// ServedPath dereferences the FindGameArt row without a null check, so this id must keep its table
// row.
const int kArtId = 910001; // a row of the built-in table

// Channel bytes cycle shade, shade+1, shade+2, shade+3, so shade 10 gives pixels 10,11,12,13;
// different shades give different files, which the download test compares byte for byte.
std::string Png(int w, int h, uint8_t shade) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(shade + i % 4);
    return testkit::EncodePng(w, h, 4, px);
}

class ArtCacheTest : public ::testing::Test {
protected:
    testkit::TempDir temp;
    // DataHome runs before CacheDir is read, and the art folder is removed so no test sees
    // pictures left by another; the error_code overload keeps a missing folder from throwing.
    void SetUp() override {
        testkit::DataHome();
        std::error_code ec;
        fs::remove_all(mirvel::CacheDir() + "/art", ec);
        mirvel::online = true;
    }
    // online is a global that outlives the test, so it is set back to true after the tests that
    // turned it off.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(mirvel::CacheDir() + "/art", ec);
        mirvel::online = true;
    }
    // The path without an extension; tests append .png or .jpg.
    std::string Stem(int id, const char* kind) { return ArtCache::ArtFolder(id) + "/" + kind; }
    // Queue order matters to the tests, so kinds are listed as queued; -1 is the background built
    // from the hero.
    static std::vector<int> Kinds(const ArtCache& c) {
        std::vector<int> k;
        for (const mirvel::PendingArt& p : c.pending) k.push_back(p.kind);
        return k;
    }
    // The CDN path of a picture as the loopback server sees it.
    static std::string ServedPath(int kind) {
        const mirvel::GameArt* row = mirvel::FindGameArt(kArtId);
        std::string url = std::string(mirvel::kArtCdnBase) + (kind == 0   ? row->grid
                                                              : kind == 1 ? row->hero
                                                                          : row->logo);
        return "/" + url.substr(std::string("https://").size());
    }
};

// ---- Background -------------------------------------------------------------------

TEST(ArtBackground, SizeFollowsTheBannerWithinBounds) {
    // Expected height is h*96/w in integer division, raised to at least 1 and capped at 960:
    // 1920x620 gives 59520/1920 = 31, 3000x10 gives 0 and becomes 1, and 1x8192 gives 786432 and
    // becomes 960.
    struct Case {
        int w, h, wantH;
    } cases[] = {{1, 1, 96}, {1920, 620, 31}, {96, 1, 1}, {3000, 10, 1}, {1, 8192, 960}, {200, 100, 48}};
    for (const Case& c : cases) {
        // Uniform pixels: only the output size is checked here.
        std::vector<uint8_t> px((size_t)c.w * c.h * 4, 200);
        int h = 0;
        std::vector<uint8_t> out = mirvel::MakeBackground(px.data(), c.w, c.h, &h);
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
        // The width is 96 in every case, four bytes per pixel.
        EXPECT_EQ(out.size(), (size_t)96 * c.wantH * 4) << c.w << "x" << c.h;
    }
}

// Written apart from the code under test: doubles, a plain clamp-to-edge blur.
std::vector<double> ReferenceBackground(const std::vector<uint8_t>& px, int w, int h, int* outH) {
    // The same height rule as the expectations above.
    int th = std::max(h * 96 / std::max(w, 1), 1);
    th = std::min(th, 960);
    *outH = th;
    // sum holds per-cell channel totals and n counts the source pixels that landed in each cell.
    std::vector<double> sum((size_t)96 * th * 4, 0.0), n((size_t)96 * th, 0.0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Floor scaling maps each source pixel to a cell, e.g. x=299 of a 300-wide picture
            // goes to 299*96/300 = 95; the long long product keeps tall or wide inputs from
            // overflowing.
            int ty = (int)((long long)y * th / h), tx = (int)((long long)x * 96 / w);
            for (int c = 0; c < 4; c++) sum[((size_t)ty * 96 + tx) * 4 + c] += px[((size_t)y * w + x) * 4 + c];
            n[(size_t)ty * 96 + tx] += 1;
        }
    // With a picture narrower than 96, some cells get no pixels; max(n, 1) keeps them at 0 instead
    // of dividing by zero.
    for (size_t i = 0; i < n.size(); i++)
        for (int c = 0; c < 4; c++) sum[i * 4 + c] /= std::max(n[i], 1.0);
    // Three passes of a 5x5 box blur, each reading only the previous pass's result.
    for (int pass = 0; pass < 3; pass++) {
        std::vector<double> out(sum.size(), 0.0);
        for (int y = 0; y < th; y++)
            for (int x = 0; x < 96; x++)
                for (int c = 0; c < 4; c++) {
                    double acc = 0;
                    for (int dy = -2; dy <= 2; dy++)
                        for (int dx = -2; dx <= 2; dx++) {
                            // Edge cells repeat the border value instead of reading outside the
                            // grid.
                            int yy = std::min(std::max(y + dy, 0), th - 1), xx = std::min(std::max(x + dx, 0), 95);
                            acc += sum[((size_t)yy * 96 + xx) * 4 + c];
                        }
                    out[((size_t)y * 96 + x) * 4 + c] = acc / 25.0;
                }
        sum = out;
    }
    return sum;
}

TEST(ArtBackground, RandomPicturesMatchAnIndependentReference) {
    // A fixed seed makes a failing size repeat on every run.
    std::mt19937 rng(1234);
    const int sizes[][2] = {{1, 1}, {37, 11}, {300, 97}, {96, 96}, {1000, 40}, {13, 400}};
    for (auto& s : sizes) {
        int w = s[0], h = s[1];
        std::vector<uint8_t> px((size_t)w * h * 4);
        for (uint8_t& b : px) b = (uint8_t)(rng() & 0xFF);
        int gotH = 0, refH = 0;
        std::vector<uint8_t> got = mirvel::MakeBackground(px.data(), w, h, &gotH);
        std::vector<double> ref = ReferenceBackground(px, w, h, &refH);
        ASSERT_EQ(gotH, refH);
        int worst = 0;
        for (size_t i = 0; i < got.size(); i++) {
            // Alpha is expected to be 255 whatever the reference says; colour channels are clamped
            // to a byte, and a tolerance of 1 allows for the step between the byte result and the
            // truncated double.
            int want = i % 4 == 3 ? 255 : (int)std::min(std::max(ref[i], 0.0), 255.0);
            worst = std::max(worst, std::abs(got[i] - want));
        }
        EXPECT_LE(worst, 1) << w << "x" << h;
    }
}

TEST(ArtBackground, OneSourcePixelFillsOnlyItsCellBeforeTheBlur) {
    // A 1 x 1 white picture lands in cell (0, 0); the blur spreads it from the corner.
    std::vector<uint8_t> px = {255, 255, 255, 255};
    int h = 0;
    // A 1x1 picture gives height 96, so the output is 96x96.
    std::vector<uint8_t> out = mirvel::MakeBackground(px.data(), 1, 1, &h);
    EXPECT_GT(out[0], 0);
    // The last pixel, row 95 and column 95: three passes of radius 2 spread at most 6 cells, so it
    // never receives the corner's light.
    EXPECT_EQ(out[((size_t)95 * 96 + 95) * 4], 0); // the far corner stays black
    // Alpha is opaque even where the colour stays black.
    EXPECT_EQ(out[((size_t)95 * 96 + 95) * 4 + 3], 255);
}

// ---- The pass -----------------------------------------------------------------------

TEST_F(ArtCacheTest, NoGamesEndsAtOnceWithAnEmptyStatus) {
    // An empty id list and no upload function.
    ArtCache cache({}, nullptr);
    cache.Run();
    // An empty status means no picture failed.
    EXPECT_EQ(cache.Status(), "");
    EXPECT_TRUE(cache.pending.empty());
}

TEST_F(ArtCacheTest, CachedPicturesQueueGridBackgroundHeroLogoOffline) {
    testkit::WriteFile(Stem(kArtId, "grid") + ".png", Png(60, 90, 10));
    testkit::WriteFile(Stem(kArtId, "hero") + ".png", Png(1920, 620, 20));
    testkit::WriteFile(Stem(kArtId, "logo") + ".png", Png(40, 20, 30));
    // Offline, so only the cache can supply the pictures.
    mirvel::online = false;
    ArtCache cache({kArtId}, nullptr);
    cache.Run();
    // Grid, then the background made from the hero, then the hero and the logo.
    EXPECT_EQ(Kinds(cache), (std::vector<int>{0, -1, 1, 2}));
    ASSERT_EQ(cache.pending.size(), 4u);
    // The background follows the height rule: a 1920x620 hero gives 96x31.
    EXPECT_EQ(cache.pending[1].width, 96);
    EXPECT_EQ(cache.pending[1].height, 31);
    // The hero itself is queued at full size.
    EXPECT_EQ(cache.pending[2].width, 1920);
    EXPECT_EQ(cache.Status(), "");
}

TEST_F(ArtCacheTest, EmptyPngGivesWayToTheJpegBesideIt) {
    // An empty PNG counts as no picture, so the JPEG next to it is read instead; the 24x36 size
    // shows the JPEG was decoded.
    testkit::WriteFile(Stem(kArtId, "grid") + ".png", "");
    std::vector<uint8_t> rgb((size_t)24 * 36 * 3, 128);
    testkit::WriteFile(Stem(kArtId, "grid") + ".jpg", testkit::EncodeJpeg(24, 36, rgb));
    mirvel::online = false;
    ArtCache cache({kArtId}, nullptr);
    cache.Run();
    ASSERT_FALSE(cache.pending.empty());
    EXPECT_EQ(cache.pending[0].kind, 0);
    EXPECT_EQ(cache.pending[0].width, 24);
    EXPECT_EQ(cache.pending[0].height, 36);
}

TEST_F(ArtCacheTest, OfflineWithoutCacheFailsEveryPictureAndSaysSo) {
    mirvel::online = false;
    // Neither game has cached pictures, so every picture fails and the status sentence is set.
    ArtCache cache({kArtId, 910002}, nullptr);
    cache.Run();
    EXPECT_TRUE(cache.pending.empty());
    EXPECT_EQ(cache.Status(), "Some game art could not be downloaded; it is tried again next time.");
    // A failed pass creates no folder for the game.
    EXPECT_FALSE(fs::exists(ArtCache::ArtFolder(kArtId)));
}

TEST_F(ArtCacheTest, UndecodableCachedFileIsDeletedAndNotCounted) {
    // The file that does not decode is deleted, so a later online pass can fetch the grid again,
    // and the status stays empty.
    testkit::WriteFile(Stem(kArtId, "grid") + ".png", "<html>not a picture</html>");
    testkit::WriteFile(Stem(kArtId, "hero") + ".png", Png(100, 30, 1));
    testkit::WriteFile(Stem(kArtId, "logo") + ".png", Png(10, 10, 2));
    mirvel::online = false;
    ArtCache cache({kArtId}, nullptr);
    cache.Run();
    EXPECT_FALSE(fs::exists(Stem(kArtId, "grid") + ".png"));
    EXPECT_EQ(Kinds(cache), (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(cache.Status(), "");
}

TEST_F(ArtCacheTest, OnlyRegularFilesAreReadAndNothingOutsideIsTouched) {
    // A directory, a pipe and a symlink to an endless device stand where the pictures would be.
    fs::create_directories(Stem(kArtId, "grid") + ".png");
    fs::create_directories(ArtCache::ArtFolder(kArtId));
    ASSERT_EQ(mkfifo((Stem(kArtId, "hero") + ".png").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", Stem(kArtId, "logo") + ".png");
    mirvel::online = false;
    ArtCache cache({kArtId}, nullptr);
    // Running the pass on another thread with a bounded wait turns a blocking open or an endless
    // read into a test failure instead of a hang.
    auto done = std::async(std::launch::async, [&] { cache.Run(); });
    ASSERT_EQ(done.wait_for(std::chrono::duration<double>(testkit::kEventWaitSeconds)), std::future_status::ready)
        << "the pass hung on a pipe or device";
    EXPECT_TRUE(cache.pending.empty());
    EXPECT_EQ(cache.Status(), "Some game art could not be downloaded; it is tried again next time.");
    // Each special file is left exactly as it was.
    EXPECT_TRUE(fs::is_directory(Stem(kArtId, "grid") + ".png"));
    EXPECT_EQ(fs::symlink_status(Stem(kArtId, "hero") + ".png").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(Stem(kArtId, "logo") + ".png"));
}

TEST_F(ArtCacheTest, DownloadsAreCachedAndUploadedAndAnHtmlAnswerHealsNextTime) {
    testkit::HttpServer server;
    std::string grid = Png(30, 45, 40), hero = Png(300, 100, 50);
    server.Route(ServedPath(0), testkit::HttpServer::Text(grid, 200, "image/png"));
    server.Route(ServedPath(1), testkit::HttpServer::Text(hero, 200, "image/png"));
    // The logo answers 200 with an HTML page, so its download succeeds but does not decode.
    server.Route(ServedPath(2), testkit::HttpServer::Text("<html>sign in</html>", 200, "text/html"));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    {
        ArtCache cache({kArtId}, nullptr);
        cache.Run();
        // No logo in the queue, and no failure in the status, because the download itself worked.
        EXPECT_EQ(Kinds(cache), (std::vector<int>{0, -1, 1}));
        EXPECT_EQ(cache.Status(), ""); // the HTML answer arrived, it just does not decode
    }
    EXPECT_EQ(testkit::ReadFile(Stem(kArtId, "grid") + ".png"), grid);
    EXPECT_EQ(testkit::ReadFile(Stem(kArtId, "hero") + ".png"), hero);
    // The HTML answer is still written to logo.png.
    EXPECT_TRUE(fs::exists(Stem(kArtId, "logo") + ".png"));
    std::vector<std::string> addresses = curl.Addresses();
    // One request for each kind, with the grid requested first.
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0], std::string(mirvel::kArtCdnBase) + mirvel::FindGameArt(kArtId)->grid);

    // Next start: two pictures from the cache, the saved error page goes.
    mirvel::online = false;
    // On the offline second pass the cached HTML fails to decode and is deleted, and no new
    // request is made.
    ArtCache again({kArtId}, nullptr);
    again.Run();
    EXPECT_EQ(Kinds(again), (std::vector<int>{0, -1, 1}));
    EXPECT_FALSE(fs::exists(Stem(kArtId, "logo") + ".png"));
    EXPECT_EQ(curl.Addresses().size(), 3u);
}

TEST_F(ArtCacheTest, FailedDownloadLeavesNothingOnDisk) {
    // A game with no table row is skipped without any request, so only kArtId's three pictures are
    // asked for.
    testkit::HttpServer server; // every path answers 404
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    ArtCache cache({kArtId, 12345}, nullptr); // 12345 has no table row: no download at all
    cache.Run();
    EXPECT_TRUE(cache.pending.empty());
    EXPECT_EQ(cache.Status(), "Some game art could not be downloaded; it is tried again next time.");
    EXPECT_EQ(curl.Addresses().size(), 3u);
    // A failed answer writes nothing into the cache.
    EXPECT_FALSE(fs::exists(Stem(kArtId, "grid") + ".png"));
}

// A picture past what the cache can read back (64 MiB) is stopped there and
// counts as failed: nothing of it is written, so the next start asks again.
TEST_F(ArtCacheTest, PicturePastTheCacheLimitFailsAndLeavesNothing) {
    testkit::HttpServer server;
    // Both routes go one byte past the limit: the first gives no size, so it has to be stopped
    // while reading; the second states its size.
    server.Route(ServedPath(0), testkit::HttpServer::Unsized(qel::kMaxPictureBytes +
                                                             1)); // no stated size: only the reader can stop it
    server.Route(ServedPath(1), testkit::HttpServer::Pattern(qel::kMaxPictureBytes + 1)); // a stated size
    server.Route(ServedPath(2), testkit::HttpServer::Text(Png(20, 10, 60), 200, "image/png"));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    ArtCache cache({kArtId}, nullptr);
    auto done = std::async(std::launch::async, [&] { cache.Run(); });
    ASSERT_EQ(done.wait_for(std::chrono::duration<double>(testkit::kEventWaitSeconds)), std::future_status::ready);
    EXPECT_EQ(Kinds(cache), (std::vector<int>{2}));
    EXPECT_EQ(cache.Status(), "Some game art could not be downloaded; it is tried again next time.");
    std::vector<std::string> left;
    // Only logo.png is left in the folder, so no partial file of either large picture remains.
    for (const auto& e : fs::directory_iterator(ArtCache::ArtFolder(kArtId))) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"logo.png"});
    EXPECT_EQ(curl.Addresses().size(), 3u);
}

using testkit::FakeUpload;

TEST_F(ArtCacheTest, PollUploadsIntoTheSlotsOfEachKind) {
    ArtCache cache({kArtId, 910002}, FakeUpload);
    // Each entry gives a game index, a kind, a width, a height and the pixels; index 7 is out of
    // range for the two games and is dropped.
    cache.pending.push_back({1, -1, 96, 31, std::vector<uint8_t>(96 * 31 * 4)});
    cache.pending.push_back({1, 1, 8, 4, std::vector<uint8_t>(8 * 4 * 4)});
    cache.pending.push_back({0, 2, 5, 6, std::vector<uint8_t>(5 * 6 * 4)});
    cache.pending.push_back({7, 0, 5, 6, std::vector<uint8_t>(5 * 6 * 4)}); // no such game: dropped
    cache.Poll();
    EXPECT_TRUE(cache.pending.empty());
    // Kind -1 goes to backgrounds, and other kinds go to textures[game][kind]; the slots nobody
    // filled keep id 0.
    EXPECT_EQ(cache.backgrounds[1].width, 96);
    EXPECT_EQ(cache.textures[1][1].width, 8);
    EXPECT_EQ(cache.textures[0][2].height, 6);
    EXPECT_EQ(cache.textures[0][0].id, (ImTextureID)0);
    EXPECT_EQ(cache.backgrounds[0].id, (ImTextureID)0);
}

TEST_F(ArtCacheTest, DestroyingDuringAStalledDownloadEndsItAndStartsNoMore) {
    auto server = std::make_unique<testkit::HttpServer>();
    server->Route(ServedPath(0), testkit::HttpServer::Stall(1000, 10));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server->Port()));
    auto cache = std::make_unique<ArtCache>(std::vector<int>{kArtId}, nullptr);
    // Start runs the pass in the background, unlike Run.
    cache->Start();
    // Waiting for the request makes sure the cache is destroyed in the middle of a download.
    ASSERT_TRUE(server->WaitForRequest(ServedPath(0)));
    // Destroying on another thread lets a wait on the stalled download show up as a timeout.
    auto gone = std::async(std::launch::async, [&] { cache.reset(); });
    // A bound, not a wait: under the fetch's 30 s stall limit, which ends the download anyway.
    bool ended = gone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "stopping waited for the download";
    server.reset(); // ends the stall, should stopping have waited for it
    gone.wait();
    // Only the stalled grid was requested, so no later picture began after the stop.
    EXPECT_EQ(curl.Addresses().size(), 1u);
    // The interrupted download leaves no grid file behind.
    EXPECT_FALSE(fs::exists(Stem(kArtId, "grid") + ".png"));
}

TEST(ArtCacheNames, KindNamesAndFolders) {
    EXPECT_STREQ(ArtCache::KindName(0), "grid");
    EXPECT_STREQ(ArtCache::KindName(1), "hero");
    EXPECT_STREQ(ArtCache::KindName(2), "logo");
    EXPECT_STREQ(ArtCache::KindName(-1), "art");
    // Kinds outside 0 to 2 all fall back to "art".
    EXPECT_STREQ(ArtCache::KindName(3), "art");
    testkit::DataHome();
    // The folder is the id under CacheDir/art, keeping the sign of a negative id.
    EXPECT_EQ(ArtCache::ArtFolder(-7), mirvel::CacheDir() + "/art/-7");
}

TEST(ArtCacheNames, FetchRefusesOfflineAndUnknownGames) {
    std::string body = "old", ext;
    mirvel::online = false;
    // Offline, Fetch refuses before asking for anything and clears the old body.
    EXPECT_EQ(ArtCache::Fetch(kArtId, 0, body, ext), "offline");
    EXPECT_EQ(body, "");
    mirvel::online = true;
    EXPECT_EQ(ArtCache::Fetch(42, 0, body, ext), "no art for this game");
}

} // namespace
