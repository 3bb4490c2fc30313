#include "launcher/online/projects.h"

#include "launcher/app/paths.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/repo_fields.h"
#include "support/curl_download.h"
#include "tests/harness/curl_stand_in.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;
using mirvel::Projects;

namespace {

// Builds a w×h four-channel PNG with every byte 77, so there is a picture that decodes. The pixel
// count is formed in size_t so that large sizes such as 9000×10×4 cannot overflow an int.
std::string Png(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4, 77);
    return testkit::EncodePng(w, h, 4, px);
}

// The path the loopback server sees for an https address.
std::string Served(const std::string& url) { return "/" + url.substr(std::string("https://").size()); }

// For row 0 this gives kGitHubApi + "/repos/Korvanta/tarvok-recompiled", since that row's owner
// and repo are checked in ProjectsList.
std::string ApiUrl(size_t i) {
    const mirvel::ProjectInfo& row = Projects::List()[i];
    return std::string(mirvel::kGitHubApi) + "/repos/" + row.owner + "/" + row.repo;
}

// Tests compare cache files byte for byte with this text, so its newlines and spacing are part of
// what they check. The description is always "About " plus the name.
std::string RepoJson(const std::string& name, int stars, const std::string& pushed) {
    return "{\n  \"full_name\": \"" + name + "\",\n  \"description\": \"About " + name +
           "\",\n  \"stargazers_count\": " + std::to_string(stars) + ",\n  \"pushed_at\": \"" + pushed + "\"\n}";
}

class ProjectsTest : public ::testing::Test {
protected:
    testkit::TempDir temp;
    void SetUp() override {
        testkit::DataHome();
        std::error_code ec;
        // Starts each test with no cached answers or pictures. The error_code overload keeps a
        // missing folder from throwing.
        fs::remove_all(mirvel::ProjectsCacheDir(), ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(mirvel::ProjectsCacheDir(), ec);
    }
    // A row's API answer is cached as <cache>/<repo>.json.
    static std::string JsonPath(size_t i) {
        return mirvel::ProjectsCacheDir() + "/" + Projects::List()[i].repo + ".json";
    }
    // Moves the file's modification time back by age; a negative age puts it in the future.
    static void SetAge(const std::string& path, std::chrono::seconds age) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }
};

// ---- Pure parts ---------------------------------------------------------------------

TEST(ProjectsJson, FieldsReadLikeTheLoaderNeedsThem) {
    struct Case {
        const char* text;
        const char* key;
        std::string want;
    } cases[] = {
        {"{\"a\": \"x\"}", "a", "x"},
        {"{\"a\":\n\t \"x y\"}", "a", "x y"},
        {"{\"b\": 1}", "a", ""},
        {"{\"a\"}", "a", ""},
        {"{\"a\":   ", "a", ""},
        {"{\"a\": null}", "a", ""},
        {"{\"a\": null ,}", "a", "null "},
        {"{\"a\": 12,\n\"b\": 3}", "a", "12"},
        {"{\"a\": 12}", "a", "12"},
        {"{\"a\": 12", "a", "12"},
        {"{\"a\": \"\\u00e9abc\"}", "a",
         "\xC3\xA9"
         "abc"},
        {"{\"a\": \"\\u0041\\u20ac\"}", "a", "A\xE2\x82\xAC"},
        {"{\"a\": \"say \\\"hi\\\"\\nnow\\tthen\"}", "a", "say \"hi\" now then"},
        {"{\"a\": \"x\\/y\\\\z\"}", "a", "x/y\\z"},
        {"{\"a\": \"ab\\u00", "a", "abu00"},
        {"{\"a\": \"ab\\", "a", "ab\\"},
        {"{\"a\": \"open", "a", "open"},
        {"{\"a\": \"first\", \"a\": \"second\"}", "a", "first"},
    };
    // The JSON text is printed with a failure to show which case broke.
    for (const Case& c : cases) EXPECT_EQ(mirvel::JsonField(c.text, c.key), c.want) << c.text;
}

TEST(ProjectsJson, DatesStarsAndExtensions) {
    // Only the date part is used. It is written as day without a leading zero, month name and
    // year, so "2025-01-02" later reads "2 Jan 2025".
    EXPECT_EQ(mirvel::PushedDateText("2024-03-05T10:00:00Z"), "5 Mar 2024");
    EXPECT_EQ(mirvel::PushedDateText("2023-12-31T23:59:59Z"), "31 Dec 2023");
    // A month outside 1–12, or text too short to hold a full date, gives "".
    EXPECT_EQ(mirvel::PushedDateText("2024-13-01T00:00:00Z"), "");
    EXPECT_EQ(mirvel::PushedDateText("2024-00-01"), "");
    EXPECT_EQ(mirvel::PushedDateText(""), "");
    EXPECT_EQ(mirvel::PushedDateText("2024-03"), "");

    // Empty text means unknown (-1). Non-digit or negative text gives 0, and values past int range
    // are clamped to 2147483647.
    EXPECT_EQ(mirvel::StarCount(""), -1);
    EXPECT_EQ(mirvel::StarCount("0"), 0);
    EXPECT_EQ(mirvel::StarCount("1"), 1);
    EXPECT_EQ(mirvel::StarCount("abc"), 0);
    EXPECT_EQ(mirvel::StarCount("99999999999999999999"), 2147483647);
    EXPECT_EQ(mirvel::StarCount("-5"), 0);

    // The extension comes from the last path segment. With no dot there, or no address at all, the
    // result is ".img". The dot in "a.b" lies in an earlier segment, so that case also gives
    // ".img".
    EXPECT_EQ(mirvel::PictureExtension("https://cdn.example/grid/ab.png"), ".png");
    EXPECT_EQ(mirvel::PictureExtension("https://cdn.example/grid/ab.jpg"), ".jpg");
    EXPECT_EQ(mirvel::PictureExtension("https://localhost/grid/ab"), ".img");
    EXPECT_EQ(mirvel::PictureExtension("noaddress"), ".img");
    EXPECT_EQ(mirvel::PictureExtension("https://cdn.example/a.b/c?d=1"), ".img");
}

// The list is fixed at nine rows. Row 0 alone has a hero picture and the stable channel, exactly
// one row has no card address, and exactly one row has another owner. Later tests rely on these
// counts.
TEST(ProjectsList, NineRowsShapedAsThePagesNeed) {
    const std::vector<mirvel::ProjectInfo>& list = Projects::List();
    ASSERT_EQ(list.size(), 9u);
    EXPECT_STREQ(list[0].owner, "Korvanta");
    EXPECT_STREQ(list[0].repo, "tarvok-recompiled");
    EXPECT_TRUE(list[0].stableChannel);
    EXPECT_STRNE(list[0].heroUrl, "");
    int noCard = 0, otherOwner = 0;
    for (size_t i = 1; i < list.size(); i++) {
        EXPECT_STREQ(list[i].heroUrl, "");
        EXPECT_FALSE(list[i].stableChannel);
    }
    for (const auto& row : list) {
        // Addresses are C strings, and an empty one means the row has no such picture.
        noCard += row.cardUrl[0] == 0;
        otherOwner += std::string(row.owner) != "Korvanta";
    }
    EXPECT_EQ(noCard, 1);
    EXPECT_EQ(otherOwner, 1);
}

// ---- The pass ---------------------------------------------------------------------------

TEST_F(ProjectsTest, OfflineWithoutCacheFailsEveryRowWithoutPictures) {
    // With nullptr for the texture upload and false for network use, no fetch happens. With an
    // empty cache, every row fails, stars stay at the unknown -1, and nothing is queued.
    Projects p(nullptr, false);
    p.Run();
    p.Poll();
    for (size_t i = 0; i < p.views.size(); i++) {
        EXPECT_TRUE(p.views[i].failed) << i;
        EXPECT_EQ(p.views[i].stars, -1);
    }
    EXPECT_TRUE(p.pendingArt.empty());
}

TEST_F(ProjectsTest, EachRowAsksItsApiAddressThenItsPicturesAndCachesThem) {
    testkit::HttpServer server;
    const auto& list = Projects::List();
    for (size_t i = 0; i < list.size(); i++) {
        server.Route(Served(ApiUrl(i)),
                     testkit::HttpServer::Json(RepoJson(list[i].repo, (int)i, "2024-03-05T10:00:00Z")));
        if (*list[i].cardUrl) server.Route(Served(list[i].cardUrl), testkit::HttpServer::Text(Png(46, 21)));
        if (*list[i].heroUrl) server.Route(Served(list[i].heroUrl), testkit::HttpServer::Text(Png(192, 62)));
    }
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    Projects p(nullptr, true);
    p.Run();

    // Expected order: each row's API address, then its card, then its hero, row by row.
    std::vector<std::string> want;
    for (size_t i = 0; i < list.size(); i++) {
        want.push_back(ApiUrl(i));
        if (*list[i].cardUrl) want.push_back(list[i].cardUrl);
        if (*list[i].heroUrl) want.push_back(list[i].heroUrl);
    }
    EXPECT_EQ(curl.Addresses(), want);
    // Nine pictures: eight rows with a card plus row 0's hero. Row 0's card comes first, so index
    // 1 is its hero.
    EXPECT_EQ(p.pendingArt.size(), 9u);
    EXPECT_TRUE(p.pendingArt[1].hero); // row 0: card, then hero
    EXPECT_EQ(p.pendingArt[1].width, 192);

    p.Poll();
    EXPECT_EQ(p.views[0].description, "About tarvok-recompiled");
    EXPECT_EQ(p.views[0].updated, "5 Mar 2024");
    EXPECT_EQ(p.views[4].stars, 4);
    EXPECT_FALSE(p.views[4].failed);
    // The cached answer is the server's body unchanged.
    EXPECT_EQ(testkit::ReadFile(JsonPath(2)), RepoJson(list[2].repo, 2, "2024-03-05T10:00:00Z"));
    // Cached pictures are named <repo>_card or <repo>_hero, with the extension taken from their
    // address.
    EXPECT_TRUE(fs::exists(mirvel::ProjectsCacheDir() + "/tarvok-recompiled_hero.png"));
    EXPECT_TRUE(fs::exists(mirvel::ProjectsCacheDir() + "/drummond-sky_card.jpg"));

    // A second start reads everything from the cache: no address at all.
    Projects again(nullptr, true);
    again.Run();
    EXPECT_EQ(curl.Addresses().size(), want.size());
    // The same nine pictures are decoded again, this time from the cache files.
    EXPECT_EQ(again.pendingArt.size(), 9u);
}

TEST_F(ProjectsTest, ADayOldAnswerIsFetchedAgainAndAYoungerOneKept) {
    testkit::HttpServer server;
    for (size_t i = 0; i < Projects::List().size(); i++)
        server.Route(Served(ApiUrl(i)), testkit::HttpServer::Json(RepoJson("new", 7, "2025-01-02")));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    std::string old = RepoJson("old", 3, "2020-06-07");
    // Every row starts with a cached "old" answer of 3 stars. Only the ages differ.
    for (size_t i = 0; i < Projects::List().size(); i++) testkit::WriteFile(JsonPath(i), old);
    // 23 hours counts as fresh and 24 hours as stale. A time in the future counts as fresh, and
    // the other rows are one hour old.
    SetAge(JsonPath(0), std::chrono::hours(23));
    SetAge(JsonPath(1), std::chrono::hours(24));
    SetAge(JsonPath(2), -std::chrono::hours(5)); // written "in the future": fresh
    for (size_t i = 3; i < Projects::List().size(); i++) SetAge(JsonPath(i), std::chrono::hours(1));

    Projects p(nullptr, true);
    p.Run();
    p.Poll();
    std::vector<std::string> api;
    // rfind(prefix, 0) == 0 keeps only addresses that start with the API base, leaving out
    // pictures.
    for (const std::string& a : curl.Addresses())
        if (a.rfind(mirvel::kGitHubApi, 0) == 0) api.push_back(a);
    // Only row 1, the one a full day old, is asked for again.
    EXPECT_EQ(api, std::vector<std::string>{ApiUrl(1)});
    EXPECT_EQ(p.views[0].stars, 3);
    EXPECT_EQ(p.views[1].stars, 7);
    EXPECT_EQ(p.views[1].updated, "2 Jan 2025");
    // The stale file is replaced by the new answer.
    EXPECT_EQ(testkit::ReadFile(JsonPath(1)), RepoJson("new", 7, "2025-01-02"));
}

// The server answers every row with a rate-limit message instead of repository fields.
TEST_F(ProjectsTest, ARateLimitAnswerLeavesTheCacheByteIdentical) {
    testkit::HttpServer server;
    for (size_t i = 0; i < Projects::List().size(); i++)
        server.Route(
            Served(ApiUrl(i)),
            testkit::HttpServer::Json("{\"message\": \"API rate limit exceeded\", \"documentation_url\": \"x\"}"));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    std::string old = RepoJson("old", 1, "2024-03-05T10:00:00Z");
    // Only row 0 has a cache file, and it is two days old, so it is fetched.
    testkit::WriteFile(JsonPath(0), old);
    SetAge(JsonPath(0), std::chrono::hours(48));

    Projects p(nullptr, true);
    p.Run();
    p.Poll();
    EXPECT_EQ(testkit::ReadFile(JsonPath(0)), old);
    EXPECT_EQ(p.views[0].stars, 1); // the stale text is still used
    EXPECT_FALSE(p.views[0].failed);
    // Row 1 had no cache, so the message answer makes it fail, and no file is written for it.
    EXPECT_TRUE(p.views[1].failed);
    EXPECT_FALSE(fs::exists(JsonPath(1)));
}

// Each answer is read from row 0's cache while offline. A bad month gives no date, a null or
// absent star count gives -1, and a quoted "abc" gives 0. An oversized number is clamped, an
// escape is decoded, and a 1 MiB description is kept whole. A cache file is present each time, so
// the row never fails.
TEST_F(ProjectsTest, HostileAnswersGiveTheRuleResults) {
    struct Case {
        std::string body;
        std::string description, updated;
        int stars;
    } cases[] = {
        {"{\"full_name\": \"x\", \"pushed_at\": \"2024-13-01T00:00:00Z\", \"stargazers_count\": null}", "", "", -1},
        {"{\"full_name\": \"x\", \"pushed_at\": null, \"stargazers_count\": \"abc\"}", "", "", 0},
        {"{\"full_name\": \"x\", \"stargazers_count\": 99999999999999999999}", "", "", 2147483647},
        {"{\"full_name\": \"x\", \"description\": \"\\u00e9abc\"}",
         "\xC3\xA9"
         "abc",
         "", -1},
        {"{\"full_name\": \"x\", \"description\": \"" + std::string(1 << 20, 'd') + "\"}", std::string(1 << 20, 'd'),
         "", -1},
    };
    for (const Case& c : cases) {
        // Each round overwrites row 0's cache file and uses a new Projects, so one case cannot
        // leak into the next.
        testkit::WriteFile(JsonPath(0), c.body);
        Projects p(nullptr, false);
        p.Run();
        p.Poll();
        EXPECT_EQ(p.views[0].description, c.description) << c.body.substr(0, 80);
        EXPECT_EQ(p.views[0].updated, c.updated) << c.body.substr(0, 80);
        EXPECT_EQ(p.views[0].stars, c.stars) << c.body.substr(0, 80);
        EXPECT_FALSE(p.views[0].failed);
    }
}

TEST_F(ProjectsTest, BadPicturesAreDroppedAndSavedOnesHeal) {
    const auto& list = Projects::List();
    std::string dir = mirvel::ProjectsCacheDir();
    std::string card0 = dir + "/tarvok-recompiled_card.png", hero0 = dir + "/tarvok-recompiled_hero.png";
    std::string cut = Png(40, 40);
    // Cached pictures that cannot be used: half a PNG, an HTML page, a 9000-pixel-wide image, an
    // empty file, a 1×8192 image, a folder with a picture's name, and a link to an endless device.
    testkit::WriteFile(card0, cut.substr(0, cut.size() / 2));
    testkit::WriteFile(hero0, "<html>error</html>");
    std::vector<uint8_t> wide((size_t)9000 * 10 * 4, 1), tall((size_t)1 * 8192 * 4, 1);
    testkit::WriteFile(dir + "/" + list[1].repo + "_card.png", testkit::EncodePng(9000, 10, 4, wide));
    testkit::WriteFile(dir + "/" + list[2].repo + "_card.jpg", "");
    testkit::WriteFile(dir + "/" + list[3].repo + "_card.png", testkit::EncodePng(1, 8192, 4, tall));
    fs::create_directories(dir + "/" + list[4].repo + "_card.png");
    fs::create_symlink("/dev/zero", dir + "/" + list[5].repo + "_card.png");

    Projects p(nullptr, false);
    // Run goes on its own thread with a time bound, so an endless read from the device shows up as
    // a failed assertion instead of a hung test.
    auto done = std::async(std::launch::async, [&] { p.Run(); });
    ASSERT_EQ(done.wait_for(std::chrono::duration<double>(testkit::kEventWaitSeconds)), std::future_status::ready);
    ASSERT_EQ(p.pendingArt.size(), 1u); // only the tall card decodes (8192 rows is allowed)
    EXPECT_EQ(p.pendingArt[0].index, 3u);
    // Unreadable regular files are deleted. The folder and the link are left in place.
    EXPECT_FALSE(fs::exists(card0));
    EXPECT_FALSE(fs::exists(hero0));
    EXPECT_TRUE(fs::is_directory(dir + "/" + list[4].repo + "_card.png"));
    EXPECT_TRUE(fs::is_symlink(dir + "/" + list[5].repo + "_card.png"));
}

// Answers past a few MiB and pictures past 64 MiB are stopped there, with or
// without a stated size: the row or picture fails and nothing is cached.
TEST_F(ProjectsTest, OversizedAnswersAndPicturesFailAndAreNotCached) {
    const auto& list = Projects::List();
    ASSERT_TRUE(*list[0].heroUrl && *list[2].cardUrl);
    testkit::HttpServer server;
    // The description alone is kqel::kMaxAnswerBytes long, so the whole body, with its wrapper, is
    // past the answer cap.
    std::string huge = "{\"full_name\": \"x\", \"description\": \"" + std::string(qel::kMaxAnswerBytes, 'd') + "\"}";
    // The same body sent without a stated size, so the cap must stop the read while it streams,
    // not from a header.
    testkit::HttpRoute unstated = testkit::HttpServer::Json(huge);
    unstated.unstatedSize = true;
    server.Route(Served(ApiUrl(0)), testkit::HttpServer::Json(huge));
    server.Route(Served(ApiUrl(1)), unstated);
    server.Route(Served(ApiUrl(2)), testkit::HttpServer::Json(RepoJson("fine", 5, "2024-03-05T10:00:00Z")));
    // Both pictures are one byte past the picture cap. The hero states its size and the card does
    // not.
    server.Route(Served(list[0].heroUrl), testkit::HttpServer::Pattern(qel::kMaxPictureBytes + 1));
    server.Route(Served(list[2].cardUrl), testkit::HttpServer::Unsized(qel::kMaxPictureBytes + 1));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    Projects p(nullptr, true);
    auto done = std::async(std::launch::async, [&] { p.Run(); });
    ASSERT_EQ(done.wait_for(std::chrono::duration<double>(testkit::kEventWaitSeconds)), std::future_status::ready);
    p.Poll();
    EXPECT_TRUE(p.views[0].failed);
    EXPECT_TRUE(p.views[1].failed);
    EXPECT_FALSE(p.views[2].failed);
    EXPECT_EQ(p.views[2].stars, 5);
    EXPECT_TRUE(p.pendingArt.empty());
    std::vector<std::string> cached;
    // The cache holds only row 2's answer. Failed rows and oversized pictures leave no files
    // behind.
    for (const auto& e : fs::directory_iterator(mirvel::ProjectsCacheDir())) cached.push_back(e.path().filename());
    EXPECT_EQ(cached, std::vector<std::string>{list[2].repo + std::string(".json")});
    std::vector<std::string> asked = curl.Addresses();
    // The oversized pictures were still requested, so they failed on their size and were not
    // skipped.
    EXPECT_NE(std::find(asked.begin(), asked.end(), list[0].heroUrl), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), list[2].cardUrl), asked.end());
}

// A row whose answer and picture trickle in a byte at a time holds the later
// rows back only for the total time each fetch has: they still load.
TEST_F(ProjectsTest, TricklingAnswersAndPicturesEndAtTheirTotalTime) {
    const auto& list = Projects::List();
    ASSERT_TRUE(*list[0].cardUrl && *list[1].cardUrl);
    testkit::HttpServer server;
    // With a byte every 100 ms, each body would take seconds. The 800 ms totals below cut it off
    // first.
    testkit::HttpRoute trickle = testkit::HttpServer::Trickle(0, 1, 100); // a byte every 100 ms: seconds each
    testkit::HttpRoute slowAnswer = trickle;
    slowAnswer.body = RepoJson("slow", 1, "2024-03-05T10:00:00Z");
    testkit::HttpRoute slowPicture = trickle;
    slowPicture.body = Png(8, 8);
    server.Route(Served(ApiUrl(0)), slowAnswer);
    server.Route(Served(list[0].cardUrl), slowPicture);
    server.Route(Served(list[0].heroUrl), slowPicture);
    for (size_t i = 1; i < list.size(); i++) {
        server.Route(Served(ApiUrl(i)), testkit::HttpServer::Json(RepoJson("fine", (int)i, "2024-03-05T10:00:00Z")));
        if (*list[i].cardUrl) server.Route(Served(list[i].cardUrl), testkit::HttpServer::Text(Png(4, 4)));
    }
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server.Port()));
    Projects p(nullptr, true);
    p.answerLimits.totalMs = 800;
    p.pictureLimits.totalMs = 800;
    auto start = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, [&] { p.Run(); });
    ASSERT_EQ(done.wait_for(std::chrono::duration<double>(testkit::kEventWaitSeconds)), std::future_status::ready);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Row 0's answer, card and hero are each cut at 0.8 s, so the run lasts at least 2.4 s.
    EXPECT_GE(seconds, 3 * 0.8);
    size_t cards = 0;
    for (size_t i = 1; i < list.size(); i++) cards += *list[i].cardUrl ? 1 : 0;
    // Every row but 0 still gets its card, so the slow row holds the others back and does not stop
    // them.
    EXPECT_EQ(p.pendingArt.size(), cards);
    for (const mirvel::ProjectArt& art : p.pendingArt) EXPECT_NE(art.index, 0u);
    p.Poll();
    EXPECT_TRUE(p.views[0].failed);
    for (size_t i = 1; i < list.size(); i++) {
        EXPECT_FALSE(p.views[i].failed) << i;
        EXPECT_EQ(p.views[i].stars, (int)i) << i;
    }
    // A cut-off answer is not cached.
    EXPECT_FALSE(testkit::Exists(JsonPath(0)));
    EXPECT_TRUE(testkit::Exists(JsonPath(1)));
}

mirvel::Texture FakeUpload(int w, int h, const void*) {
    mirvel::Texture t;
    t.id = (ImTextureID)1;
    t.width = w;
    t.height = h;
    return t;
}

TEST_F(ProjectsTest, PollSkipsRowsTheViewsDoNotHave) {
    Projects p(FakeUpload, false);
    p.views.resize(2);
    // Entries are index, hero flag, width, height and pixels. 3×3×4 = 36 bytes and 4×2×4 = 32
    // bytes.
    p.pendingArt.push_back({5, false, 3, 3, std::vector<uint8_t>(36)});
    p.pendingArt.push_back({1, true, 4, 2, std::vector<uint8_t>(32)});
    p.fetched[5].stars = 9;
    // Index 5 is past the two views and is dropped without growing them. Index 1's hero is applied
    // and its card is left empty.
    p.Poll();
    ASSERT_EQ(p.views.size(), 2u);
    EXPECT_EQ(p.views[1].hero.width, 4);
    EXPECT_EQ(p.views[1].card.id, (ImTextureID)0);
    EXPECT_TRUE(p.pendingArt.empty());
    // View reads the fetched answers, so index 5 shows 9 stars even without a view row. An index
    // past the list gives a default view with -1 stars.
    EXPECT_EQ(p.View(5).stars, 9);
    EXPECT_EQ(p.View(99).stars, -1);
}

TEST_F(ProjectsTest, DestroyingDuringAStalledDownloadDoesNotWait) {
    auto server = std::make_unique<testkit::HttpServer>();
    // Row 0's API address stalls, so the pass is stuck inside that download.
    server->Route(Served(ApiUrl(0)), testkit::HttpServer::Stall(1000, 5));
    testkit::ScopedCurl curl(temp / "curl", testkit::ServerCurlBody(server->Port()));
    auto p = std::make_unique<Projects>(nullptr, true);
    // Start begins the pass in the background, unlike Run, which returns when the pass is done.
    p->Start();
    // Waiting until the request arrives makes sure the destruction below lands during the
    // download.
    ASSERT_TRUE(server->WaitForRequest(Served(ApiUrl(0))));
    auto gone = std::async(std::launch::async, [&] { p.reset(); });
    // A bound, not a wait: under the fetch's 30 s stall limit, which ends the download anyway.
    bool ended = gone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    server.reset(); // ends the stall, should stopping have waited for it
    gone.wait();
    // Nothing past the stalled request was asked, so the pass went no further once destroyed.
    EXPECT_EQ(curl.Addresses().size(), 1u);
}

// A row without a card or hero address shows no such picture, even when a
// file of the name such a picture would have lies in the cache.
TEST_F(ProjectsTest, RowsWithoutPictureAddressesTakeNoCachedPicture) {
    // Plants a picture named like the one an empty address would get. PictureExtension gives
    // ".img" for such an address.
    const auto& list = Projects::List();
    size_t without = 0;
    for (size_t i = 0; i < list.size(); i++) {
        for (int hero = 0; hero < 2; hero++) {
            if (*(hero ? list[i].heroUrl : list[i].cardUrl)) continue;
            testkit::WriteFile(mirvel::ProjectsCacheDir() + "/" + list[i].repo + (hero ? "_hero" : "_card") + ".img",
                               Png(46, 21));
            without++;
        }
    }
    // One row without a card and eight without a hero give nine planted files.
    ASSERT_GT(without, 0u);
    Projects p(nullptr, false);
    p.Run();
    for (const mirvel::ProjectArt& art : p.pendingArt) {
        const mirvel::ProjectInfo& row = list[art.index];
        EXPECT_FALSE(std::string(art.hero ? row.heroUrl : row.cardUrl).empty())
            << row.repo << (art.hero ? " hero" : " card");
    }
}

} // namespace
