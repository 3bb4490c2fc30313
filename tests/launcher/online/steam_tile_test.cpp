// The Steam tile of the real launcher under Xvfb: pressed and confirmed, it
// adds the collection to a made-up Steam and says so.
#include "launcher/online/add_to_steam.h"
#include "tests/harness/http_server.h"
#include "tests/harness/launcher_run.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SteamTile, PressedAndConfirmedAddsTheCollectionAndSaysSo) {
    testkit::LauncherRun run;
    // Steam not running, one account without shortcuts.
    std::string userdata = run.home + "/.local/share/Steam/userdata/1001";
    fs::create_directories(userdata + "/config");
    std::string appImage = run.dir / "Mirvel Collection.AppImage";
    testkit::WriteFile(appImage, "not really an AppImage");
    run.env["APPIMAGE"] = appImage;

    testkit::HttpServer server;
    const char* sources[5] = {"cover.png", "wide.png", "hero.png", "logo.png", "icon.png"};
    std::string base = std::string(mirvel::kSteamArtBase).substr(std::string("https:/").size());
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    for (const char* f : sources)
        server.Route(base + f, testkit::HttpServer::Text(testkit::EncodePng(4, 4, 4, pixels), 200, "image/png"));
    run.UseCurlServer(server.Port());

    // Right four times reaches the Steam tile; Accept asks, Left moves off Cancel, Accept adds.
    std::string shot = run.dir / "shot.bmp";
    testkit::RunResult r =
        run.Run({"--offline", "--screenshot", shot, "--frames", "150", "--press", "right,right,right,right,a,left,a"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    testkit::Bmp bmp = testkit::ReadBmp(shot);
    ASSERT_TRUE(bmp.ok) << bmp.error;
    testkit::BmpToPng(shot, testkit::ReviewPath("steam-tile-added.png"));

    EXPECT_TRUE(testkit::Exists(userdata + "/config/shortcuts.vdf"));
    std::string shortcuts = testkit::ReadFile(userdata + "/config/shortcuts.vdf");
    EXPECT_NE(shortcuts.find(appImage), std::string::npos);
    size_t pictures = 0;
    for (const auto& e : fs::directory_iterator(userdata + "/config/grid")) pictures += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(pictures, 5u);
    EXPECT_EQ(run.CurlAddresses().size(), 5u);
    EXPECT_TRUE(run.Calls("xdg-open").empty());
}

} // namespace
