// The memory budget of achievement icons: a regular file of at most 4 MiB whose
// header declares at most 1024 x 1024 pixels, or no icon.
#include "launcher/app/achievements.h"

#include "tests/harness/fake_game.h"
#include "tests/harness/png.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::WriteFile;

namespace {

std::vector<std::pair<int, int>> gUploads;

mirvel::Texture CountingUpload(int w, int h, const void*) {
    gUploads.push_back({w, h});
    mirvel::Texture t;
    t.id = (ImTextureID)gUploads.size();
    t.width = w;
    t.height = h;
    return t;
}

std::string Grey(int w, int h) { return testkit::EncodePng(w, h, 1, std::vector<uint8_t>((size_t)w * h, 90)); }

TEST(AchievementIcons, OnlySmallFilesOfSmallPicturesAreDecoded) {
    testkit::FakeGame game("icons");
    std::string dir = mirvel::AchievementsDir(game.info());
    WriteFile(dir + "/side.png", Grey(1024, 1024));
    WriteFile(dir + "/wide.png", Grey(1025, 1));
    WriteFile(dir + "/tall.png", Grey(1, 1025));
    // 8192 x 8192 of one grey packs into about 260 KiB: a small file, a huge picture.
    WriteFile(dir + "/huge.png", Grey(8192, 8192));
    // A small picture padded with bytes after its end, to exactly 4 MiB and one more.
    std::string small = Grey(2, 3);
    WriteFile(dir + "/limit.png", small + std::string((4 << 20) - small.size(), '\0'));
    WriteFile(dir + "/over.png", small + std::string((4 << 20) + 1 - small.size(), '\0'));
    // 3 GiB that cost nothing on disk; read whole it would take 3 GiB of memory.
    WriteFile(dir + "/giant.png", small);
    fs::resize_file(dir + "/giant.png", 3ull << 30);
    const struct {
        const char* icon;
        int w, h; // 0: no icon
    } cases[] = {{"side.png", 1024, 1024}, {"wide.png", 0, 0}, {"tall.png", 0, 0},  {"huge.png", 0, 0},
                 {"limit.png", 2, 3},      {"over.png", 0, 0}, {"giant.png", 0, 0}, {"huge.png", 0, 0}};
    std::string defs;
    for (const auto& c : cases) defs += std::string("[[achievements]]\nicon_path = \"") + c.icon + "\"\n";
    WriteFile(dir + "/achievements.toml", defs);

    gUploads.clear();
    mirvel::Achievements a;
    mirvel::LoadAchievements(game.info(), a, CountingUpload);
    ASSERT_EQ(a.icons.size(), std::size(cases));
    std::vector<std::pair<int, int>> expected;
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(a.icons[i].id != 0, cases[i].w != 0) << cases[i].icon;
        EXPECT_EQ(a.icons[i].width, cases[i].w) << cases[i].icon;
        if (cases[i].w != 0) expected.push_back({cases[i].w, cases[i].h});
    }
    EXPECT_EQ(gUploads, expected);
    fs::remove(dir + "/giant.png");
}

} // namespace
