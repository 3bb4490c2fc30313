// The add-to-Steam job and the App's Steam actions, end to end on a made-up
// Steam: the real App in the headless harness, stand-in curl, xdg-open and steam.
#include "launcher/online/steam_actions.h"

#include "launcher/dash/dialog.h"
#include "launcher/dash/overlays.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/http_server.h"
#include "tests/harness/named_pipe.h"
#include "tests/harness/png.h"
#include "tests/harness/steam_fixture.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace dash = mirvel::dash;

namespace {

// URL path under which every artwork picture is routed. Serve joins it to each source name, and
// the curl calls checked in AddsToEveryAccountWhenSteamIsClosed expect the host followed by this
// path and the file name.
const char* kArtPath = "/Korvanta/mirvel-collection/main/docs/steam/";
// Parallel to kSuffixes: row i names the file fetched, and the same row of kSuffixes gives the
// ending its copy gets after the app id in the grid folder.
const char* kSources[5] = {"cover.png", "wide.png", "hero.png", "logo.png", "icon.png"};
// So cover.png lands at "<id>p.png", wide.png at "<id>.png" and icon.png at "<id>_icon.png".
// ExpectPictures and the trickle cases index both tables by the same row.
const char* kSuffixes[5] = {"p.png", ".png", "_hero.png", "_logo.png", "_icon.png"};

// Binary VDF bytes, laid out by hand.
struct Bytes {
    // Bytes built so far. Every builder method appends to it and returns *this, so a whole file
    // can be written as one chain.
    std::string b;
    // Appends each int as one byte. It carries the type tags (0 map, 1 string, 2 int32, 8 end) and
    // the raw payloads of other value types.
    Bytes& raw(std::initializer_list<int> v) {
        for (int x : v) b.push_back((char)x);
        return *this;
    }
    // Keys and string values both end in a zero byte in binary VDF, so text always appends one
    // after s.
    Bytes& text(const std::string& s) {
        b += s;
        b.push_back(0);
        return *this;
    }
    // Opens a nested map: tag 0, then its key. Every map needs a matching end(), so a complete
    // list is the "shortcuts" map, its entries, then two 8 bytes: one closing "shortcuts" and one
    // closing the root.
    Bytes& map(const std::string& key) { return raw({0}).text(key); }
    Bytes& str(const std::string& key, const std::string& v) { return raw({1}).text(key).text(v); }
    // Tag 2, the key, then v as four bytes with the lowest first; for example 0x80000001 becomes
    // 01 00 00 80.
    Bytes& i32(const std::string& key, uint32_t v) {
        raw({2}).text(key);
        for (int k = 0; k < 4; k++) b.push_back((char)(uint8_t)(v >> (8 * k)));
        return *this;
    }
    // Closes the innermost open map.
    Bytes& end() { return raw({8}); }
};

// The entry the launcher writes for a new shortcut, field by field.
std::string NewEntryBytes(const std::string& key, uint32_t appId, const std::string& exe, const std::string& icon) {
    // Field order and spelling matter because the tests compare whole files byte for byte. exe and
    // StartDir are wrapped in quotes, StartDir is the exe's parent folder, and icon is empty when
    // no icon picture was written.
    Bytes e;
    e.map(key).i32("appid", appId).str("appname", "The Mirvel Collection").str("exe", "\"" + exe + "\"");
    e.str("StartDir", "\"" + fs::path(exe).parent_path().string() + "\"").str("icon", icon);
    e.str("ShortcutPath", "").str("LaunchOptions", "").i32("IsHidden", 0).i32("AllowDesktopConfig", 1);
    e.i32("AllowOverlay", 1).i32("OpenVR", 0).i32("Devkit", 0).str("DevkitGameID", "");
    e.i32("DevkitOverrideAppID", 0).i32("LastPlayTime", 0).str("FlatpakAppID", "").str("sortas", "");
    // The first end() closes the empty "tags" map and the second closes the entry map named by
    // key.
    e.map("tags").end().end();
    return e.b;
}

// Two other tools' entries: raw values of types 3 and 7 and a non-UTF-8 name.
std::string OtherToolsFile() {
    // Entry "0" uses capitalised AppName and Exe, an appid with the top bit set, and a type-3
    // "flags" value. Entry "1" has a type-7 value; the job must carry both through byte for byte.
    Bytes f;
    f.map("shortcuts");
    f.map("0").i32("appid", 2000000001u).str("AppName", "Caf\xe9 Tool").str("Exe", "\"/opt/cafe\"");
    f.raw({3}).text("flags").raw({1, 2, 3, 4}).end();
    f.map("1").str("appname", "Other").str("exe", "/opt/other").raw({7}).text("LastPlayTime64");
    f.raw({1, 2, 3, 4, 5, 6, 7, 8}).end();
    // Closes "shortcuts" and the root. Callers that expect an appended entry drop these last two
    // bytes and add them back after it.
    f.end().end();
    return f.b;
}

// A 4x4 RGB picture in one shade. SetUp gives each source its own shade (40, 80, 120, 160, 200),
// so a picture written under another row's suffix would not match its source.
std::string Png(int shade) {
    std::vector<uint8_t> px(4 * 4 * 3, (uint8_t)shade);
    return testkit::EncodePng(4, 4, 3, px);
}

// Computes the expected id apart from the launcher: CRC-32 of the quoted exe followed by the name,
// with the top bit set. The quotes match the "exe" value that NewEntryBytes writes.
uint32_t PythonAppId(const std::string& exe, const std::string& name) {
    int code = 0;
    std::string out = testkit::RunPython(
        "import os, sys, zlib\nprint(zlib.crc32(os.fsencode(sys.argv[1]) + os.fsencode(sys.argv[2])) | 0x80000000)\n",
        {"\"" + exe + "\"", name}, &code);
    // EXPECT rather than ASSERT because the helper returns a value.
    EXPECT_EQ(code, 0);
    return (uint32_t)std::stoul(out);
}

using testkit::WaitFor;

// Each test adds accounts to steam, builds the App with MakeApp, then drives the job with RunJob.
// served mirrors what the artwork server returns, so written pictures can be compared with their
// sources.
class SteamJob : public ::testing::Test {
protected:
    testkit::FakeSteam steam;
    testkit::HttpServer server;
    // Kept in step with the routes by Serve. Routes set directly with server.Route, such as the
    // 404 and 500 ones, leave it unchanged.
    std::map<std::string, std::string> served; // source file name -> bytes
    std::unique_ptr<testkit::ImGuiHarness> h;
    // Built after h and destroyed before it, as MakeApp and TearDown order them.
    std::unique_ptr<mirvel::App> app;

    // DataHome comes first, then the five sources are served with distinct shades. ServeArtwork
    // then points the job's downloads at this server; tests that need other behaviour point them
    // at a server of their own.
    void SetUp() override {
        testkit::DataHome();
        for (int i = 0; i < 5; i++) Serve(kSources[i], Png(40 * (i + 1)));
        steam.ServeArtwork(server);
    }
    // Destroys the App before the harness it was built under.
    void TearDown() override {
        app.reset();
        h.reset();
    }
    // A later call for the same file replaces both the stored bytes and the route, as
    // MissingPicturesChangeTheMessage does for logo.png.
    void Serve(const std::string& file, const std::string& bytes) {
        served[file] = bytes;
        server.Route(kArtPath + file, testkit::HttpServer::Text(bytes, 200, "image/png"));
    }

    // The harness must exist before the App. offline keeps the curl call count down to the artwork
    // fetches, and waiting for checkDone settles found, inLibrary and the button label before any
    // assertion.
    void MakeApp() {
        h = std::make_unique<testkit::ImGuiHarness>();
        mirvel::AppOptions o;
        o.view = "home";
        o.offline = true; // the start-up release check, art and projects would call the stand-in curl too
        app = std::make_unique<mirvel::App>(o, nullptr, nullptr);
        app->Init();
        ASSERT_TRUE(app->steam);
        ASSERT_TRUE(WaitFor([&] { return app->steam->checkDone.load(); }, testkit::kEventWaitSeconds));
    }
    // One harness frame running App::Frame, which is where the App polls for a finished job.
    void Frame() {
        h->Frame([&] { app->Frame(); });
    }
    // The job as the App starts it, on this thread, with its stages recorded.
    std::vector<int32_t> RunJob(mirvel::SteamJobTimings t = {}) {
        // Sets the flags the App sets before starting the job (busy on, ready off, stage 0) and
        // records 0 as the first stage.
        std::vector<int32_t> stages;
        app->steam->busy.exchange(true);
        app->steam->ready.exchange(false);
        app->steam->stage.exchange(0);
        stages.push_back(app->steam->stage.load());
        // Each reported stage must already be stored and busy must still hold, so the vector is
        // the real sequence. For example, it is {0,2} with Steam closed and {0,1,2,3} when Steam
        // had to be closed and reopened.
        t.onStage = [&](int32_t s) {
            EXPECT_EQ(app->steam->stage.load(), s);
            EXPECT_TRUE(app->steam->busy.load());
            stages.push_back(s);
        };
        // Runs on this thread, so returning means the job has ended. busy off and ready on then
        // show that it left a result.
        mirvel::RunAddToSteamJob(*app->steam, t);
        EXPECT_FALSE(app->steam->busy.load());
        EXPECT_TRUE(app->steam->ready.load());
        Frame(); // the poll turns the result into a toast
        // After the frame, ready is false again, so the poll took the result.
        EXPECT_FALSE(app->steam->ready.load());
        return stages;
    }
    // RunJob, timed, with the artwork server stopped (and reset) after
    // limitSeconds: should the job's own limits not hold, the test fails
    // instead of hanging.
    std::vector<int32_t> RunJobWatched(const mirvel::SteamJobTimings& t, std::unique_ptr<testkit::HttpServer>& artwork,
                                       double limitSeconds, double* seconds) {
        // The watchdog waits up to limitSeconds for finished. If the job is still running then, it
        // resets artwork, and the caller's ASSERT_TRUE on that pointer reports the overrun.
        std::atomic<bool> finished{false};
        std::thread watchdog([&] {
            if (!WaitFor([&] { return finished.load(); }, limitSeconds)) artwork.reset();
        });
        auto start = std::chrono::steady_clock::now();
        std::vector<int32_t> stages = RunJob(t);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Set before join, so the watchdog's wait ends at once when the job finishes in time.
        finished = true;
        watchdog.join();
        return stages;
    }
    // Id for the launcher under the collection's default name, which is the id a fresh entry gets.
    uint32_t AppId() { return PythonAppId(steam.launcher, "The Mirvel Collection"); }
    // Checks each of the five suffixed files under the user's grid folder and, for each one
    // present, that its bytes equal the source served. count is how many must exist, so 0 also
    // checks that nothing was written under that id.
    void ExpectPictures(const std::string& user, uint32_t appId, int count) {
        int found = 0;
        for (int i = 0; i < 5; i++) {
            std::string file = steam.GridPath(user) + "/" + std::to_string(appId) + kSuffixes[i];
            if (!testkit::Exists(file)) continue;
            found++;
            EXPECT_EQ(testkit::ReadFile(file), served[kSources[i]]) << file;
        }
        EXPECT_EQ(found, count) << user;
    }
    // Both helpers read the status toast that the poll in RunJob sets.
    std::string ToastText() { return dash::GetStatusToast().message; }
    bool ToastIsError() { return dash::GetStatusToast().error; }
};

TEST_F(SteamJob, AddsToEveryAccountWhenSteamIsClosed) {
    // 1001 has no list; 1002 has the other tools' list and a localconfig.vdf with an empty "apps"
    // section.
    steam.Account("1001");
    std::string config = steam.Account("1002");
    std::string old = OtherToolsFile();
    testkit::WriteFile(steam.ShortcutsPath("1002"), old);
    std::string localConfig = "\"UserLocalConfigStore\"\n{\n\t\"apps\"\n\t{\n\t}\n}\n";
    testkit::WriteFile(config + "/localconfig.vdf", localConfig);
    MakeApp();
    // Label before any job, while the collection is not yet in the library.
    EXPECT_EQ(app->SteamButtonLabel(), "Add to Steam");

    std::vector<int32_t> stages = RunJob();
    // No Steam is running, so stage 1 (waiting for it to close) and stage 3 (reopening it) are
    // skipped.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 2}));
    uint32_t id = AppId();
    std::string icon = steam.GridPath("1001") + "/" + std::to_string(id) + "_icon.png";
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")),
              Bytes().map("shortcuts").b + NewEntryBytes("0", id, steam.launcher, icon) + "\x08\x08");
    EXPECT_FALSE(testkit::Exists(steam.ShortcutsPath("1001") + ".mirvel-backup"));

    std::string iconB = steam.GridPath("1002") + "/" + std::to_string(id) + "_icon.png";
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1002")),
              old.substr(0, old.size() - 2) + NewEntryBytes("2", id, steam.launcher, iconB) + "\x08\x08");
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1002") + ".mirvel-backup"), old);
    ExpectPictures("1001", id, 5);
    ExpectPictures("1002", id, 5);

    // Debian's reader agrees, and Steam Input is off for the new id.
    int code = 0;
    // Reads the result with Python's vdf module. The appid is masked because that reader returns a
    // signed value, and 18 is the field count in NewEntryBytes: 17 values plus "tags".
    std::string printed =
        testkit::RunPython(R"(
import sys, vdf
s = vdf.binary_loads(open(sys.argv[1], 'rb').read())['shortcuts']
e = s['2']
print(e['appid'] & 0xffffffff, e['appname'], e['exe'], e['icon'], len(e))
c = vdf.load(open(sys.argv[2]))
print(c['UserLocalConfigStore']['apps'][sys.argv[3]]['UseSteamControllerConfig'])
)",
                           {steam.ShortcutsPath("1002"), config + "/localconfig.vdf", std::to_string(id)}, &code);
    EXPECT_EQ(code, 0);
    // The second printed line is UseSteamControllerConfig under the new id, which must be 0.
    EXPECT_EQ(printed, std::to_string(id) + " The Mirvel Collection \"" + steam.launcher + "\" " + iconB + " 18\n0\n");
    EXPECT_EQ(testkit::ReadFile(config + "/localconfig.vdf.mirvel-backup"), localConfig);

    // With Steam closed, xdg-open is never called. curl is called once per picture, in kSources
    // order, with the full URL as its only argument.
    EXPECT_TRUE(steam.Calls("xdg-open").empty());
    EXPECT_EQ(steam.Calls("curl").size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(steam.Calls("curl")[(size_t)i],
                  std::vector<std::string>{std::string("https://raw.githubusercontent.com") + kArtPath + kSources[i]});
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
    EXPECT_FALSE(ToastIsError());
    // Once the entry is in the library, the button offers to open Steam instead.
    EXPECT_EQ(app->SteamButtonLabel(), "Open Steam");
}

TEST_F(SteamJob, ClosesAndReopensARunningSteam) {
    steam.Account("1001");
    testkit::WriteFile(steam.ShortcutsPath("1001"), OtherToolsFile());
    MakeApp();
    // Snapshot taken before Steam starts, for comparison with what Steam had on disk when it
    // ended.
    auto before = testkit::FolderFiles(steam.root + "/userdata");
    // Started with true, this Steam exits when asked.
    steam.StartSteam(true);

    std::vector<int32_t> stages = RunJob();
    // All four stages: artwork, waiting for Steam to close, adding, reopening.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(steam.SteamEnded());
    // Polled, because the reopening call to xdg-open may be recorded only after RunJob has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return steam.Calls("xdg-open").size() >= 2; }, testkit::kEventWaitSeconds));
    EXPECT_EQ(steam.Calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{"steam://exit"}, {"steam://open/games"}}));
    // What Steam had on disk as it ended is what was there before the job.
    EXPECT_EQ(testkit::FolderFiles(steam.SteamCopy()), before);
    EXPECT_NE(testkit::ReadFile(steam.ShortcutsPath("1001")), OtherToolsFile());
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
}

TEST_F(SteamJob, SteamThatNeverClosesIsLeftAlone) {
    steam.Account("1001");
    testkit::WriteFile(steam.ShortcutsPath("1001"), OtherToolsFile());
    MakeApp();
    auto before = testkit::FolderFiles(steam.root);
    // Started with false, this Steam ignores the request to exit.
    steam.StartSteam(false);

    mirvel::SteamJobTimings t;
    // Short limits keep the wait to about 1.5 s at 0.2 s polls, roughly seven checks.
    t.closeLimitSeconds = 1.5;
    t.pollSeconds = 0.2;
    std::vector<int32_t> stages = RunJob(t);
    // Stops at stage 1, with no add and no reopen.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(steam.SteamEnded());
    EXPECT_EQ(ToastText(), "Steam didn't close. Close Steam yourself, then choose Add to Steam again.");
    EXPECT_TRUE(ToastIsError());
    EXPECT_EQ(testkit::FolderFiles(steam.root), before); // no pictures, no backups, nothing rewritten
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(steam.Calls("xdg-open"), (std::vector<std::vector<std::string>>{{"steam://exit"}}));
    // The failed job leaves the label at "Add to Steam".
    EXPECT_EQ(app->SteamButtonLabel(), "Add to Steam");
}

TEST_F(SteamJob, MissingPicturesChangeTheMessage) {
    steam.Account("1001");
    // hero.png fails with 404, and logo.png arrives with 200 but is not PNG data. Both count as
    // not downloaded, which leaves 3 of 5.
    server.Route(std::string(kArtPath) + "hero.png", testkit::HttpServer::Text("gone", 404));
    Serve("logo.png", "GIF89a not a png at all");
    MakeApp();
    RunJob();
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with 3 of its 5 artwork pictures; the others "
                           "didn't download.");
    EXPECT_FALSE(ToastIsError());
    uint32_t id = AppId();
    for (const char* gone : {"_hero.png", "_logo.png"})
        EXPECT_FALSE(testkit::Exists(steam.GridPath("1001") + "/" + std::to_string(id) + gone));
    // icon.png still downloads, so the entry still gets its icon.
    EXPECT_TRUE(testkit::Exists(steam.GridPath("1001") + "/" + std::to_string(id) + "_icon.png"));
}

TEST(SteamToast, WordingByPictureCount) {
    // Only ok and artCount are set. 5 gives the full sentence, 1 to 4 state the count, and 0 and a
    // negative count share the failure wording.
    const std::pair<int, const char*> cases[] = {
        {5, "The collection is in your Steam library, with its artwork."},
        {4, "The collection is in your Steam library, with 4 of its 5 artwork pictures; the others didn't download."},
        {1, "The collection is in your Steam library, with 1 of its 5 artwork pictures; the others didn't download."},
        {0, "The collection is in your Steam library, but its artwork didn't download."},
        {-1, "The collection is in your Steam library, but its artwork didn't download."},
    };
    for (const auto& c : cases) {
        mirvel::AddToSteamResult r;
        r.ok = true;
        r.artCount = c.first;
        EXPECT_EQ(mirvel::SteamResultToast(r), c.second) << c.first;
    }
}

TEST_F(SteamJob, NoPicturesStillAdds) {
    steam.Account("1001");
    // Every source answers 500, so no picture arrives.
    for (const char* f : kSources) server.Route(std::string(kArtPath) + f, testkit::HttpServer::Text("x", 500));
    MakeApp();
    RunJob();
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, but its artwork didn't download.");
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")),
              Bytes().map("shortcuts").b + NewEntryBytes("0", AppId(), steam.launcher, "") + "\x08\x08");
    // The label flips even though no artwork arrived.
    EXPECT_EQ(app->SteamButtonLabel(), "Open Steam");
}

// A picture past 64 MiB is stopped there, though it starts like a PNG and
// states no size: it counts as not downloaded and nothing of it is written.
TEST_F(SteamJob, OversizedPictureIsNotWritten) {
    steam.Account("1001");
    // The size passed leaves room for the 8-byte signature set as the body. Together they come to
    // one byte past qel::kMaxPictureBytes.
    testkit::HttpRoute huge = testkit::HttpServer::Unsized(qel::kMaxPictureBytes + 1 - 8);
    huge.body = Png(10).substr(0, 8); // the signature
    server.Route(std::string(kArtPath) + "cover.png", huge);
    MakeApp();
    RunJob();
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with 4 of its 5 artwork pictures; the others "
                           "didn't download.");
    uint32_t id = AppId();
    // The cover's suffix is "p.png". It is absent while the other pictures, such as the icon, are
    // still written.
    EXPECT_FALSE(testkit::Exists(steam.GridPath("1001") + "/" + std::to_string(id) + "p.png"));
    EXPECT_TRUE(testkit::Exists(steam.GridPath("1001") + "/" + std::to_string(id) + "_icon.png"));
}

// An artwork server that takes the requests and never answers: each picture
// gives up at the stall limit and the job goes on to add the entry.
TEST_F(SteamJob, SilentArtworkServerDoesNotHoldTheJob) {
    steam.Account("1001");
    // A server of this test's own, so the watchdog in RunJobWatched can reset it on overrun.
    auto silent = std::make_unique<testkit::HttpServer>();
    for (const char* f : kSources) silent->Route(std::string(kArtPath) + f, testkit::HttpServer::Silent());
    steam.ServeArtwork(*silent);
    MakeApp();
    mirvel::SteamJobTimings t;
    // 400 ms without data ends a picture's download.
    t.artworkLimits.stallMs = 400;
    double seconds = 0;
    std::vector<int32_t> stages = RunJobWatched(t, silent, 30, &seconds);
    // Null here means the watchdog reached its 30 s limit and reset the server.
    ASSERT_TRUE(silent) << "the job waited for the silent server";
    EXPECT_EQ(silent->Requests().size(), 5u);
    // At least 5 x 0.4 = 2 s, since each of the five requests runs until its stall limit. Under 15
    // s shows the job did not wait beyond those limits.
    EXPECT_GE(seconds, 5 * 0.4);
    EXPECT_LT(seconds, 15.0);
    // No Steam running, so only the artwork and adding stages occur.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, but its artwork didn't download.");
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")),
              Bytes().map("shortcuts").b + NewEntryBytes("0", AppId(), steam.launcher, "") + "\x08\x08");
}

// Artwork servers that send a byte now and then, never silent long enough
// for the stall limit: the artwork step ends within its time, a trickling
// picture costs the others only its share of it, and the entry is added.
TEST_F(SteamJob, TricklingArtworkEndsWithinItsTimeAndTheEntryIsAdded) {
    // Budget for the whole artwork step, set through artworkTotalMs. The run may take it plus 5 s
    // at most.
    const int totalMs = 2500;
    const struct {
        const char* name;
        // Rows of kSources whose requests trickle; the other rows answer at once with their normal
        // bytes.
        std::vector<int> trickling; // rows of the picture table
        const char* toast;
    } cases[] = {
        {"the cover trickles",
         {0},
         "The collection is in your Steam library, with 4 of its 5 artwork pictures; the others didn't download."},
        {"every picture trickles",
         {0, 1, 2, 3, 4},
         "The collection is in your Steam library, but its artwork didn't download."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own account, 2001 then 2002, so each case checks a list that only
        // its own run wrote.
        std::string user = std::to_string(2001 + (&c - cases));
        steam.Account(user);
        auto slow = std::make_unique<testkit::HttpServer>();
        for (int i = 0; i < 5; i++) {
            testkit::HttpRoute trickle = testkit::HttpServer::Trickle(1 << 20, 1, 100);
            trickle.body = Png(10).substr(0, 8); // the signature, then a byte every 100 ms
            // Chooses per row between the trickling route and the normal one.
            bool trickles = std::find(c.trickling.begin(), c.trickling.end(), i) != c.trickling.end();
            slow->Route(std::string(kArtPath) + kSources[i],
                        trickles ? trickle : testkit::HttpServer::Text(served[kSources[i]], 200, "image/png"));
        }
        steam.ServeArtwork(*slow);
        MakeApp();
        mirvel::SteamJobTimings t;
        t.artworkTotalMs = totalMs;
        double seconds = 0;
        // The watchdog limit here is the harness's event wait rather than a fixed figure.
        std::vector<int32_t> stages = RunJobWatched(t, slow, testkit::kEventWaitSeconds, &seconds);
        ASSERT_TRUE(slow) << "the job waited for the trickling server";
        EXPECT_EQ(slow->Requests().size(), 5u);
        EXPECT_LT(seconds, totalMs / 1000.0 + 5.0);
        EXPECT_EQ(stages, (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(ToastText(), c.toast);
        EXPECT_FALSE(ToastIsError());
        uint32_t id = AppId();
        // The icon row trickles only in the every-picture case, and only then is the icon field
        // empty.
        std::string icon = c.trickling.size() == 5 ? "" : steam.GridPath(user) + "/" + std::to_string(id) + "_icon.png";
        EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath(user)),
                  Bytes().map("shortcuts").b + NewEntryBytes("0", id, steam.launcher, icon) + "\x08\x08");
        // The pictures that did not trickle are all written intact.
        ExpectPictures(user, id, 5 - (int)c.trickling.size());
        // Destroys this case's App and harness so the next case's MakeApp builds fresh ones.
        app.reset();
        h.reset();
    }
}

TEST_F(SteamJob, DamagedListIsLeftAsItIs) {
    // The cases below break the binary format in different ways.
    std::string good = OtherToolsFile();
    // "cut short" loses the final end byte. "trailing byte" adds one after the root. "type 0x0A"
    // uses an unknown tag. "shortcuts a string" makes the top level a string rather than a map.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "\x08"},
        {"type 0x0A", Bytes().map("shortcuts").raw({0x0A}).text("x").raw({1, 2, 3, 4, 5, 6, 7, 8}).end().end().b},
        {"empty", ""},
        {"shortcuts a string", Bytes().str("shortcuts", "nothing here").end().b},
        {"200,000 maps deep",
         [] {
             Bytes f;
             for (int i = 0; i < 200000; i++) f.map("m");
             // Ends one more time than maps were opened (200,001 times), so the root closes too;
             // the nesting alone must still lead to the unreadable result.
             for (int i = 0; i <= 200000; i++) f.end();
             return f.b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::FakeSteam fresh;
        fresh.ServeArtwork(server);
        fresh.Account("1001");
        fresh.Account("1002");
        // Asked directly, so the damaged bytes go to whichever account the install lists second.
        std::optional<mirvel::SteamInstall> install = mirvel::FindSteamInstall();
        ASSERT_TRUE(install);
        ASSERT_EQ(install->userIds.size(), 2u);
        // The second account in listing order is the damaged one.
        std::string first = install->userIds[0], second = install->userIds[1];
        // The first account gets no list file from this test.
        testkit::WriteFile(fresh.ShortcutsPath(second), c.bytes);
        // The App is built on the first case only; later cases reuse it with their fresh
        // FakeSteam.
        if (!h) MakeApp();
        RunJob();
        EXPECT_EQ(ToastText(), "Steam's list of non Steam games couldn't be read, so it was left as it is.");
        EXPECT_TRUE(ToastIsError());
        // The damaged file is byte for byte the same and has no backup.
        EXPECT_EQ(testkit::ReadFile(fresh.ShortcutsPath(second)), c.bytes);
        EXPECT_FALSE(testkit::Exists(fresh.ShortcutsPath(second) + ".mirvel-backup"));
        // The first account in listing order still ends up with a list.
        EXPECT_TRUE(testkit::Exists(fresh.ShortcutsPath(first)));
        // The label remains "Add to Steam" because the job failed.
        EXPECT_EQ(app->SteamButtonLabel(), "Add to Steam");
    }
}

TEST_F(SteamJob, AddingTwiceAddsNothing) {
    steam.Account("1001");
    testkit::WriteFile(steam.ShortcutsPath("1001"), OtherToolsFile());
    MakeApp();
    // Through the App as the tile does it: press, confirm, job thread, poll.
    app->SteamPressed();
    ASSERT_TRUE(dash::ModalOpen());
    dash::ModalState modal = dash::GetModal();
    dash::SetModal(dash::ModalState{});
    modal.onConfirm();
    EXPECT_TRUE(app->steam->busy.load());
    // While busy at stage 0, the label shows the artwork stage.
    EXPECT_EQ(app->SteamButtonLabel(), "Getting the artwork");
    // A second press while busy opens no dialog.
    app->SteamPressed(); // a second press while busy does nothing
    EXPECT_FALSE(dash::ModalOpen());
    // The threaded job sets ready; the following Frame turns it into the toast.
    ASSERT_TRUE(WaitFor([&] { return app->steam->ready.load(); }, testkit::kEventWaitSeconds));
    Frame();
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
    std::string once = testkit::ReadFile(steam.ShortcutsPath("1001"));

    // A second run leaves the list unchanged. Its backup is the list as the first run left it.
    RunJob();
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")), once);
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001") + ".mirvel-backup"), once);
    ExpectPictures("1001", AppId(), 5);
}

TEST_F(SteamJob, RenamedEntryKeepsItsNameAndGetsItsId) {
    steam.Account("1001");
    MakeApp();
    std::string exe = "\"" + steam.launcher + "\"";
    std::string startDir = "\"" + fs::path(steam.launcher).parent_path().string() + "\"";
    // The id expected comes from the renamed "My Games" name.
    uint32_t id = PythonAppId(steam.launcher, "My Games");
    std::string icon = steam.GridPath("1001") + "/" + std::to_string(id) + "_icon.png";
    Bytes head;
    // Entry "0" is another tool's entry. Entry "1" points at the launcher under a new name with an
    // empty StartDir, and each case adds its own remaining fields.
    head.map("shortcuts").map("0").str("appname", "Other").end();
    head.map("1").str("AppName", "My Games").str("Exe", exe).str("StartDir", "\"\"");
    const struct {
        const char* name;
        // StartDir becomes the launcher's folder in quotes, while AppName and Exe stay as they
        // are.
        std::string before; // the entry's fields after the head's
        std::string after;  // the whole file the job leaves
    } cases[] = {
        // An "appid" of another type becomes the number in place, so a second add appends nothing.
        {"appid a string", Bytes().str("appid", "not a number").b,
         Bytes()
             .map("shortcuts")
             .map("0")
             .str("appname", "Other")
             .end()
             .map("1")
             .str("AppName", "My Games")
             .str("Exe", exe)
             .str("StartDir", startDir)
             .i32("appid", id)
             .str("icon", icon)
             .end()
             .end()
             .end()
             .b},
        {"no appid", Bytes().str("LaunchOptions", "-x").b,
         Bytes()
             .map("shortcuts")
             .map("0")
             .str("appname", "Other")
             .end()
             .map("1")
             .str("AppName", "My Games")
             .str("Exe", exe)
             .str("StartDir", startDir)
             .str("LaunchOptions", "-x")
             .i32("appid", id)
             .str("icon", icon)
             .end()
             .end()
             .end()
             .b},
    };
    for (const auto& c : cases) {
        // The head, the case's fields, then three ends closing the entry, "shortcuts" and the
        // root.
        testkit::WriteFile(steam.ShortcutsPath("1001"), head.b + c.before + Bytes().end().end().end().b);
        RunJob();
        // The first run must give exactly the expected file.
        EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")), c.after) << c.name;
        ExpectPictures("1001", id, 5);
        // A second run must leave the same bytes, adding no new entry.
        RunJob();
        EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")), c.after) << c.name;
    }
}

TEST_F(SteamJob, NewKeyIsNeverOneInUse) {
    steam.Account("1001");
    Bytes f;
    f.map("shortcuts");
    // Only "7" and "0" count as numbers. "x9" is not one, the 25-digit key is beyond 64 bits, and
    // "05" has a leading zero.
    for (const char* key : {"7", "0", "x9", "1234567890123456789012345", "05"}) f.map(key).end();
    f.end().end();
    testkit::WriteFile(steam.ShortcutsPath("1001"), f.b);
    MakeApp();
    RunJob();
    std::string out = testkit::ReadFile(steam.ShortcutsPath("1001"));
    // Everything up to the final two end bytes is kept, and the new entry begins with tag 0, "8"
    // and a zero byte.
    EXPECT_EQ(out.substr(0, f.b.size() - 2), f.b.substr(0, f.b.size() - 2));
    EXPECT_EQ(out.substr(f.b.size() - 2, 3), Bytes().map("8").b); // one above 7, the largest that counts

    // Past the largest 64-bit key the count starts again at 0; a key with a
    // leading zero spells no number.
    const struct {
        std::vector<std::string> keys;
        const char* next;
    } cases[] = {
        {{"18446744073709551615", "0"}, "1"},
        {{"18446744073709551615"}, "0"},
        {{"18446744073709551615", "00", "1"}, "0"},
        {{"2", "18446744073709551615", "1", "0", "07", "x"}, "3"},
        {{"18446744073709551614"}, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        std::vector<mirvel::VdfNode> list(c.keys.size());
        for (size_t i = 0; i < c.keys.size(); i++) list[i].key = c.keys[i];
        // Builds nodes with keys only, since NextShortcutKey reads just the keys here.
        EXPECT_EQ(mirvel::NextShortcutKey(list), c.next) << c.keys.size() << " keys, first " << c.keys[0];
    }
}

// Keys "0" to "149999" and the largest 64-bit one: the free key after the wrap
// is found in one pass, not by testing every number against every key.
TEST_F(SteamJob, FreeKeyAfterTheWrapIsFoundAtOnce) {
    // 0 to 149999 are taken and the largest key forces a wrap, so the free key is 150000. Looking
    // it up must take under 2 s.
    const int n = 150000;
    std::vector<mirvel::VdfNode> list(n + 1);
    for (int i = 0; i < n; i++) list[(size_t)i].key = std::to_string(i);
    list[n].key = "18446744073709551615";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mirvel::NextShortcutKey(list), "150000");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // The same list through the job.
    steam.Account("1001");
    Bytes f;
    f.map("shortcuts");
    // The same keys written as empty maps, so the job meets the wrap in a real file.
    for (const mirvel::VdfNode& node : list) f.map(node.key).end();
    f.end().end();
    testkit::WriteFile(steam.ShortcutsPath("1001"), f.b);
    MakeApp();
    start = std::chrono::steady_clock::now();
    RunJob();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
    std::string out = testkit::ReadFile(steam.ShortcutsPath("1001"));
    EXPECT_EQ(out.substr(0, f.b.size() - 2), f.b.substr(0, f.b.size() - 2));
    // Eight bytes: tag 0, the six digits of "150000" and the zero byte.
    EXPECT_EQ(out.substr(f.b.size() - 2, 8), Bytes().map("150000").b);
}

// Only a missing list starts a new one: one that cannot be opened is kept.
TEST_F(SteamJob, UnopenableListIsNotReplaced) {
    steam.Account("1001");
    // The link's name is its own target, so opening it fails. The job must report an unreadable
    // list and leave the link in place.
    fs::create_symlink("shortcuts.vdf", steam.ShortcutsPath("1001")); // a loop: ELOOP
    MakeApp();
    RunJob();
    EXPECT_EQ(ToastText(), "Steam's list of non Steam games couldn't be read, so it was left as it is.");
    std::error_code ec;
    EXPECT_TRUE(fs::is_symlink(steam.ShortcutsPath("1001"), ec));
}

TEST_F(SteamJob, UnwritableGridOrListKeepsTheFiles) {
    steam.Account("1001");
    std::string old = OtherToolsFile();
    testkit::WriteFile(steam.ShortcutsPath("1001"), old);
    // A regular file sits where the grid folder goes, so no picture can be written.
    testkit::WriteFile(steam.GridPath("1001"), "a file where the grid folder goes");
    MakeApp();
    RunJob();
    // The entry is still added; the wording is the one used for no artwork.
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, but its artwork didn't download.");
    EXPECT_EQ(testkit::ReadFile(steam.GridPath("1001")), "a file where the grid folder goes");

    std::string added = testkit::ReadFile(steam.ShortcutsPath("1001"));
    // A folder that is not empty at the temporary name cannot be cleared away.
    testkit::WriteFile(steam.ShortcutsPath("1001") + ".mirvel-new/keep", "x");
    RunJob();
    EXPECT_EQ(ToastText(), "Steam's list of non Steam games couldn't be saved.");
    EXPECT_TRUE(ToastIsError());
    // After the failed save, the list is still what the first run wrote.
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")), added);
}

// Steam's files as pipes, endless devices or files past the cap are files that
// cannot be read: the start-up check and the job end at once with the result
// of an unreadable file, and nothing is written over them.
TEST_F(SteamJob, FilesThatAreNoRegularFileAreLeftAsTheyAre) {
    // Every hostile kind runs through two blocks: unreadable Steam files, then an unreadable
    // localconfig.vdf.
    for (testkit::HostileKind kind : testkit::kHostileKinds) {
        SCOPED_TRACE(testkit::HostileKindName(kind));
        {
            // An unreadable list and login file.
            testkit::FakeSteam fresh;
            fresh.ServeArtwork(server);
            fresh.Account("1001");
            testkit::HostileFile login(fresh.root + "/config/loginusers.vdf", kind);
            testkit::HostileFile list(fresh.ShortcutsPath("1001"), kind);
            // Both must be in place before the App's start-up check reads them.
            ASSERT_TRUE(login.ok() && list.ok());
            // Dropped so that MakeApp runs a fresh start-up check against the hostile files.
            app.reset();
            h.reset();
            auto start = std::chrono::steady_clock::now();
            MakeApp();
            // The start-up check ends within 6 s.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
            // Steam counts as found, but the collection is not reported in the library.
            EXPECT_TRUE(app->steam->found.load());
            EXPECT_FALSE(app->steam->inLibrary.load());
            start = std::chrono::steady_clock::now();
            RunJob();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
            EXPECT_EQ(ToastText(), "Steam's list of non Steam games couldn't be read, so it was left as it is.");
            EXPECT_TRUE(ToastIsError());
            // Untouched shows the job left both files as they were.
            EXPECT_TRUE(list.Untouched());
            EXPECT_TRUE(login.Untouched());
            EXPECT_FALSE(testkit::Exists(fresh.ShortcutsPath("1001") + ".mirvel-backup"));
            EXPECT_FALSE(testkit::Exists(fresh.ShortcutsPath("1001") + ".mirvel-new"));
        }
        {
            // An unreadable localconfig.vdf is skipped without a word.
            testkit::FakeSteam fresh;
            fresh.ServeArtwork(server);
            std::string config = fresh.Account("1001");
            // A readable list this time, so the job can add its entry.
            testkit::WriteFile(fresh.ShortcutsPath("1001"), OtherToolsFile());
            testkit::HostileFile local(config + "/localconfig.vdf", kind);
            ASSERT_TRUE(local.ok());
            auto start = std::chrono::steady_clock::now();
            // Reuses the App from the first block. The job must succeed while leaving the hostile
            // file, with no backup or temporary file beside it.
            RunJob();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
            EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
            EXPECT_NE(testkit::ReadFile(fresh.ShortcutsPath("1001")), OtherToolsFile());
            EXPECT_TRUE(local.Untouched());
            EXPECT_FALSE(testkit::Exists(config + "/localconfig.vdf.mirvel-backup"));
            EXPECT_FALSE(testkit::Exists(config + "/localconfig.vdf.mirvel-new"));
        }
    }
}

// Links planted at every name the job writes through: the files they point to
// stay byte for byte, and the job writes fresh files of its own.
TEST_F(SteamJob, LinksPlantedAtTheWrittenNamesAreNeverWrittenThrough) {
    std::string config = steam.Account("1001");
    std::string list = steam.ShortcutsPath("1001");
    std::string local = config + "/localconfig.vdf";
    std::string old = OtherToolsFile();
    std::string localConfig = "\"UserLocalConfigStore\"\n{\n}\n";
    testkit::WriteFile(list, old);
    testkit::WriteFile(local, localConfig);
    std::string picture = steam.GridPath("1001") + "/" + std::to_string(AppId()) + "p.png";
    // Seven links: the temporary and backup names of the list and of localconfig.vdf, the
    // temporary names of those backups, and the cover picture's temporary name.
    const std::string planted[] = {
        list + ".mirvel-new",    list + ".mirvel-backup",  list + ".mirvel-backup.mirvel-new",
        local + ".mirvel-new",   local + ".mirvel-backup", local + ".mirvel-backup.mirvel-new",
        picture + ".mirvel-new",
    };
    std::vector<std::string> victims;
    // Each link points at a file with known text. Creating the planted file first gives the link a
    // folder to be made in.
    for (size_t i = 0; i < std::size(planted); i++) {
        victims.push_back(steam.dir / ("victim" + std::to_string(i)));
        testkit::WriteFile(victims[i], "the user's own file " + std::to_string(i) + "\n");
        testkit::WriteFile(planted[i], ""); // makes the folder
        fs::remove(planted[i]);
        fs::create_symlink(victims[i], planted[i]);
    }
    // A link to nothing must not make the file it names either.
    std::string nowhere = steam.dir / "made-through-a-link";
    // A link to a path that does not exist, at the wide picture's temporary name, since ".png" is
    // that row's suffix.
    fs::create_symlink(nowhere, steam.GridPath("1001") + "/" + std::to_string(AppId()) + ".png.mirvel-new");
    MakeApp();
    RunJob();
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
    // Each file the links point at still holds its own text.
    for (size_t i = 0; i < victims.size(); i++)
        EXPECT_EQ(testkit::ReadFile(victims[i]), "the user's own file " + std::to_string(i) + "\n") << planted[i];
    EXPECT_FALSE(testkit::Exists(nowhere));
    // None of the planted names is a link any more.
    for (const std::string& name : planted) {
        std::error_code ec;
        EXPECT_FALSE(fs::is_symlink(name, ec)) << name;
    }
    for (const std::string& file : {list, list + ".mirvel-backup", local, local + ".mirvel-backup"}) {
        struct stat info;
        // lstat does not follow links, so S_ISREG shows these are now regular files of the job's
        // own.
        ASSERT_EQ(lstat(file.c_str(), &info), 0) << file;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
    }
    // The backups hold the earlier contents.
    EXPECT_EQ(testkit::ReadFile(list + ".mirvel-backup"), old);
    EXPECT_EQ(testkit::ReadFile(local + ".mirvel-backup"), localConfig);
    // The list gained the entry and localconfig.vdf gained the controller setting.
    EXPECT_NE(testkit::ReadFile(list), old);
    EXPECT_NE(testkit::ReadFile(local).find("UseSteamControllerConfig"), std::string::npos);
    EXPECT_FALSE(testkit::Exists(list + ".mirvel-new"));
    EXPECT_FALSE(testkit::Exists(local + ".mirvel-new"));
    ExpectPictures("1001", AppId(), 5);
}

// A "steam" that has exited but was not reaped yet is not waited for.
TEST_F(SteamJob, ZombieSteamIsNotWaitedFor) {
    steam.Account("1001");
    MakeApp();
    // The pid of a "steam" process that has exited but has not yet been reaped.
    pid_t pid = testkit::StartZombieSteam();
    ASSERT_GT(pid, 0);
    mirvel::SteamJobTimings t;
    t.closeLimitSeconds = 1.5;
    // Short limits, so that any wait on the process would be brief.
    t.pollSeconds = 0.2;
    std::vector<int32_t> stages = RunJob(t);
    // Reaps the process once the job is done.
    waitpid(pid, nullptr, 0);
    // Only stages 0 and 2 occur and no exit request is sent, so the process counted as not
    // running.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(ToastText(), "The collection is in your Steam library, with its artwork.");
    EXPECT_TRUE(steam.Calls("xdg-open").empty());
}

TEST_F(SteamJob, PressWhenSteamIsMissingShowsTheError) {
    // Built with an empty argument; the check then reports Steam as not found.
    testkit::FakeSteam none("");
    MakeApp();
    EXPECT_FALSE(app->steam->found.load());
    app->SteamPressed();
    EXPECT_FALSE(dash::ModalOpen());
    // The press gives only this error toast, with no dialog.
    EXPECT_EQ(ToastText(), "Steam wasn't found on this PC, or nobody has signed in to it yet.");
    EXPECT_TRUE(ToastIsError());
    // The job finds nothing either.
    RunJob();
    // Run anyway, the job ends with the same message.
    EXPECT_EQ(ToastText(), "Steam wasn't found on this PC, or nobody has signed in to it yet.");
}

TEST_F(SteamJob, StartedBySteamOpensTheLibrary) {
    // Set only while the App starts, so only the start-up check sees it.
    setenv("SteamAppId", "3416086938", 1);
    MakeApp();
    unsetenv("SteamAppId");
    // The label offers to open Steam at once.
    EXPECT_EQ(app->SteamButtonLabel(), "Open Steam");
    app->SteamPressed();
    EXPECT_FALSE(dash::ModalOpen());
    // The press opens the Steam library with no dialog; polled because xdg-open may be called
    // after the press returns.
    ASSERT_TRUE(WaitFor([&] { return !steam.Calls("xdg-open").empty(); }, testkit::kEventWaitSeconds));
    EXPECT_EQ(steam.Calls("xdg-open"), (std::vector<std::vector<std::string>>{{"steam://open/games"}}));
}

TEST_F(SteamJob, DialogWording) {
    steam.Account("1001");
    MakeApp();
    // Shared text; when Steam is running, the dialog adds a paragraph after it.
    const std::string body = "Adds the collection to your Steam library as a non Steam game, with its artwork, so "
                             "you can start it from Steam, Big Picture or a Steam Deck.";
    app->SteamPressed();
    ASSERT_TRUE(dash::ModalOpen());
    EXPECT_EQ(dash::GetModal().title, "Add to Steam?");
    EXPECT_EQ(dash::GetModal().body, body);
    EXPECT_EQ(dash::GetModal().confirmLabel, "Add to Steam");
    dash::SetModal(dash::ModalState{});

    // With Steam running, the body gains the paragraph and the confirm label changes.
    steam.StartSteam(true);
    app->SteamPressed();
    ASSERT_TRUE(dash::ModalOpen());
    EXPECT_EQ(dash::GetModal().body, body + "\n\nSteam reads its list of games only when it starts, so it closes "
                                            "for a moment and opens again afterwards.");
    EXPECT_EQ(dash::GetModal().confirmLabel, "Close Steam and add");
    // Draws a few dash frames so HasText can find the confirm label on screen.
    h->DashFrames(3);
    EXPECT_TRUE(h->HasText("Close Steam and add"));
    dash::SetModal(dash::ModalState{});

    // Nothing happens before the check is done.
    app->steam->checkDone.exchange(false);
    app->SteamPressed();
    EXPECT_FALSE(dash::ModalOpen());
}

TEST_F(SteamJob, LabelsFollowTheStage) {
    MakeApp();
    app->steam->busy.exchange(true);
    // Stages at or below 0 read as the artwork stage, and stages at or above 3 as reopening. -3
    // and 9 check both ends.
    const std::pair<int32_t, const char*> cases[] = {
        {-3, "Getting the artwork"},   {0, "Getting the artwork"}, {1, "Waiting for Steam to close"},
        {2, "Adding to your library"}, {3, "Opening Steam again"}, {9, "Opening Steam again"},
    };
    for (const auto& c : cases) {
        app->steam->stage.exchange(c.first);
        EXPECT_EQ(app->SteamButtonLabel(), c.second) << c.first;
    }
    // Once the job is no longer busy, inLibrary alone picks between the two idle labels.
    app->steam->busy.exchange(false);
    EXPECT_EQ(app->SteamButtonLabel(), "Add to Steam");
    app->steam->inLibrary.exchange(true);
    EXPECT_EQ(app->SteamButtonLabel(), "Open Steam");
    // With no Steam state, the label falls back to "Add to Steam".
    app->steam.reset();
    EXPECT_EQ(app->SteamButtonLabel(), "Add to Steam");
    // SteamPressed and PollSteam are both called with no Steam state and must return.
    app->SteamPressed(); // no state: nothing
    app->PollSteam();
}

TEST_F(SteamJob, ChatTileOpensTheInvite) {
    MakeApp();
    // One xdg-open call with the invite URL as its only argument.
    app->OpenDiscord();
    ASSERT_TRUE(WaitFor([&] { return !steam.Calls("xdg-open").empty(); }, testkit::kEventWaitSeconds));
    EXPECT_EQ(steam.Calls("xdg-open"), (std::vector<std::vector<std::string>>{{mirvel::kChatInviteUrl}}));
}

// Quitting while a job waits for Steam: the detached thread outlives the App
// and main, and exit must still be clean.
TEST_F(SteamJob, QuittingMidJobIsClean) {
    steam.Account("1001");
    steam.StartSteam(false);
    // Runs the App in a child process, so its exit status can be checked without ending the test
    // process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            testkit::ImGuiHarness harness;
            mirvel::AppOptions o;
            // Default options, not the offline ones MakeApp uses.
            mirvel::App quitting(o, nullptr, nullptr);
            quitting.Init();
            while (!quitting.steam->checkDone.load()) usleep(1000);
            // The Steam started above never closes, so the job stays at stage 1.
            quitting.StartAddToSteam();
            while (quitting.steam->stage.load() != 1) usleep(1000);
        }
        // Leaving the block has already destroyed the App and harness.
        std::exit(0); // static destructors run while the job thread still waits
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must end through exit with status 0.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An entry the user renamed in Steam keeps the app id it has: the artwork goes
// under that id, not under one computed from the new name.
TEST_F(SteamJob, RenamedEntryWithItsIdKeepsTheId) {
    steam.Account("1001");
    MakeApp();
    std::string exe = "\"" + steam.launcher + "\"";
    std::string startDir = "\"" + fs::path(steam.launcher).parent_path().string() + "\"";
    // The stored id is the one computed from the collection's default name, not from "My Games".
    uint32_t id = AppId(); // from the name the collection gave it
    std::string icon = steam.GridPath("1001") + "/" + std::to_string(id) + "_icon.png";
    testkit::WriteFile(steam.ShortcutsPath("1001"), Bytes()
                                                        .map("shortcuts")
                                                        .map("0")
                                                        .str("AppName", "My Games")
                                                        .str("Exe", exe)
                                                        .str("StartDir", "\"\"")
                                                        .i32("appid", id)
                                                        .end()
                                                        .end()
                                                        .end()
                                                        .b);
    RunJob();
    // The entry keeps its id and name, gains the launcher's folder as StartDir, and gets an icon
    // under that id.
    EXPECT_EQ(testkit::ReadFile(steam.ShortcutsPath("1001")), Bytes()
                                                                  .map("shortcuts")
                                                                  .map("0")
                                                                  .str("AppName", "My Games")
                                                                  .str("Exe", exe)
                                                                  .str("StartDir", startDir)
                                                                  .i32("appid", id)
                                                                  .str("icon", icon)
                                                                  .end()
                                                                  .end()
                                                                  .end()
                                                                  .b);
    ExpectPictures("1001", id, 5);
    // Nothing is written under an id computed from the new name.
    ExpectPictures("1001", PythonAppId(steam.launcher, "My Games"), 0);
}

} // namespace
