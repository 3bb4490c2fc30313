/*
 * Tests achievement loading against real files. FakeGl and its two functions stand in for texture
 * upload and deletion: they count uploads, track live ids and check icon pixels, so a test can
 * confirm that each reload frees the icons it replaces and that none is freed twice. Each test
 * writes a definitions file and an unlock file under the fake game's folders, loads them, and
 * checks the parsed records, unlock flags and sums. SetUp resets the shared FakeGl and installs
 * the delete hook before any load; TearDown removes the hook and fails the test on any recorded
 * complaint.
 */
#include "launcher/app/achievements.h"

#include "launcher/app/paths.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testkit::WriteFile;

namespace {

// A 2 x 3 red RGBA picture.
const std::string
    kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x03\x08\x06\x00"
         "\x00\x00\xb9\xea\xde\x81\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x30\x18\x00"
         "\xa1\x79\x0b\xf5\x4d\xc4\x9a\x07\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
         74);

// Stands in for the GL texture functions: hands out numbers and remembers
// which are alive.
struct FakeGl {
    // Starts at 1 so no icon ever gets id 0, which the tests read as no icon.
    int next = 1;
    int uploads = 0;
    std::set<int> live;
    std::vector<int> deleted;
    // Holds every complaint, from uploads and from frees alike; TearDown reports the first.
    std::vector<std::string> badUploads;
};
// One instance, shared by the plain functions below and reset in SetUp.
FakeGl gl;

mirvel::Texture FakeUpload(int w, int h, const void* rgba) {
    gl.uploads++;
    const unsigned char* p = (const unsigned char*)rgba;
    // Expects a 2 x 3 picture whose first pixel has red 255, green 0 and alpha 255; anything else
    // records the width as a complaint.
    if (w != 2 || h != 3 || p[0] != 255 || p[1] != 0 || p[3] != 255) gl.badUploads.push_back(std::to_string(w));
    int id = gl.next++;
    gl.live.insert(id);
    mirvel::Texture t;
    t.id = (ImTextureID)id;
    t.width = w;
    t.height = h;
    return t;
}

void FakeDelete(mirvel::Texture& t) {
    int id = (int)t.id;
    // A failed erase means the id was freed already or never handed out.
    if (!gl.live.erase(id)) gl.badUploads.push_back("freed twice or never made: " + std::to_string(id));
    gl.deleted.push_back(id);
    // Reset so the caller's copy reads as no icon afterwards.
    t = mirvel::Texture{};
}

class AchievementsTest : public ::testing::Test {
protected:
    // The second argument appears in the unlock file name, as the path test shows.
    testkit::FakeGame game{"ach", 0x00ABC12u};
    std::string dir;

    void SetUp() override {
        gl = FakeGl{};
        mirvel::deleteTextureHook = FakeDelete;
        dir = mirvel::AchievementsDir(game.info());
    }
    void TearDown() override {
        mirvel::deleteTextureHook = nullptr;
        // front() is evaluated only when the expectation fails, that is, when the list is not
        // empty.
        EXPECT_TRUE(gl.badUploads.empty()) << gl.badUploads.front();
    }
    void Definitions(const std::string& text) { WriteFile(dir + "/achievements.toml", text); }
    void Unlocks(const std::string& text) { WriteFile(mirvel::AchievementUnlockPath(game.info()), text); }
    // A fresh record each time, so this load has no earlier icons to free.
    mirvel::Achievements Load() {
        mirvel::Achievements a;
        mirvel::LoadAchievements(game.info(), a, FakeUpload);
        return a;
    }
};

TEST_F(AchievementsTest, FilesLiveWhereTheGameKeepsThem) {
    EXPECT_EQ(mirvel::AchievementsDir(game.info()), mirvel::GameContentDir(game.info()) + "/achievements");
    // Eight upper-case digits with leading zeros.
    EXPECT_EQ(mirvel::AchievementUnlockPath(game.info()),
              testkit::DataHome() + "/" + game.slug() + "/achievements/000ABC12.toml");
}

// Covers a comment line, escaped quotes, a header with trailing blanks, indented keys with no
// spaces round the equals sign, unquoted values, an icon file that does not exist, and a record
// that stays locked.
const char* const kDefinitions = "# made by the game\n"
                                 "[[achievements]]\n"
                                 "id = 7\n"
                                 "label = \"First \\\"steps\\\"\"\n"
                                 "description = \"Walk.\"\n"
                                 "unachieved_description = \"Keep walking.\"\n"
                                 "gamerscore = 10\n"
                                 "icon_path = \"icons/seven.png\"\n"
                                 "\n"
                                 "[[achievements]]   \n"
                                 "  id=12  \n"
                                 "\tlabel = Plain text\n"
                                 "gamerscore = 25\n"
                                 "icon_path = missing.png\n"
                                 "[[achievements]]\n"
                                 "id = 30\n"
                                 "label = \"Locked\"\n"
                                 "gamerscore = 40\n";

TEST_F(AchievementsTest, DefinitionsAndUnlocksLoadTheSameWithLfOrCrLf) {
    WriteFile(dir + "/icons/seven.png", kPng);
    // Leading blanks before a header still count, and x30 does not name id 30, so only 7 and 12
    // unlock.
    Unlocks("[unlocked.7]\ntime = 1\n   [unlocked.12]\n[unlocked.x30]\n");
    mirvel::Achievements a;
    // The same record is loaded twice, so the second load has to free the first load's icon.
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        std::string text = kDefinitions;
        if (crlf) {
            std::string withCr;
            for (char c : text) {
                // A CR before every LF turns the whole text into CR LF.
                if (c == '\n') withCr += '\r';
                withCr += c;
            }
            text = withCr;
        }
        Definitions(text);
        mirvel::LoadAchievements(game.info(), a, FakeUpload); // frees the icon of the load before
        EXPECT_TRUE(a.loaded);
        EXPECT_TRUE(a.fileFound);
        ASSERT_EQ(a.list.size(), 3u);
        ASSERT_EQ(a.icons.size(), 3u);
        EXPECT_EQ(a.list[0].id, 7u);
        EXPECT_EQ(a.list[0].label, "First \"steps\"");
        EXPECT_EQ(a.list[0].description, "Walk.");
        EXPECT_EQ(a.list[0].unachievedDescription, "Keep walking.");
        EXPECT_EQ(a.list[0].gamerscore, 10);
        EXPECT_TRUE(a.list[0].unlocked);
        EXPECT_NE(a.icons[0].id, 0);
        EXPECT_EQ(a.icons[0].width, 2);
        EXPECT_EQ(a.icons[0].height, 3);
        EXPECT_EQ(a.list[1].id, 12u);
        EXPECT_EQ(a.list[1].label, "Plain text");
        EXPECT_TRUE(a.list[1].unlocked);
        // missing.png does not exist, so this record has no icon.
        EXPECT_EQ(a.icons[1].id, 0);
        EXPECT_EQ(a.list[2].id, 30u);
        EXPECT_FALSE(a.list[2].unlocked);
        EXPECT_EQ(a.unlocked, 2);
        // 10 from id 7 plus 25 from id 12.
        EXPECT_EQ(a.unlockedScore, 35);
        EXPECT_EQ(a.totalScore, 75);
    }
    // One upload per load, and the first load's icon has been freed by the second.
    EXPECT_EQ(gl.uploads, 2);
    EXPECT_EQ(gl.live.size(), 1u);
}

TEST_F(AchievementsTest, RecordAndValueRules) {
    Definitions("id = 99\nlabel = before any record\n"
                "[[achievements]]\n"
                "id = 1\n"
                "label = \"a\"\n"
                "label = \"later wins\"\n"
                "description = \"\n"
                "unachieved_description = \"ab\\\"\n"
                "# note = x\n"
                "no equals sign here\n"
                "[[achievements]] extra\n"
                "gamerscore = 5\n"
                "[[achievements]]\n"
                "label = \"x\"\n"
                "description = \"\\\\ and \\n\"\n"
                "unachieved_description = 'single'\n"
                "[[achievements]]\n"
                "id = 1\n");
    Unlocks("[unlocked.1]\n");
    mirvel::Achievements a = Load();
    // Three records: lines before the first header belong to none, and a header with text after it
    // starts none.
    ASSERT_EQ(a.list.size(), 3u);
    EXPECT_EQ(a.list[0].label, "later wins");
    EXPECT_EQ(a.list[0].description, "\"");             // one double quote alone stays
    EXPECT_EQ(a.list[0].unachievedDescription, "ab\\"); // a final backslash stays
    EXPECT_EQ(a.list[0].gamerscore, 5);                 // the line after a bad header counts for this record
    EXPECT_EQ(a.list[1].id, 0u);
    EXPECT_EQ(a.list[1].label, "x");
    // The file holds backslash-backslash and backslash-n; each backslash keeps the character after
    // it, giving a backslash and a plain n.
    EXPECT_EQ(a.list[1].description, "\\ and n");
    // Single quotes are not quoting and stay as part of the value.
    EXPECT_EQ(a.list[1].unachievedDescription, "'single'");
    EXPECT_EQ(a.list[1].gamerscore, 0);
    EXPECT_FALSE(a.list[1].unlocked);
    // Two records with one id both count.
    EXPECT_TRUE(a.list[0].unlocked);
    EXPECT_TRUE(a.list[2].unlocked);
    EXPECT_EQ(a.unlocked, 2);
    // Only the first record carries a score; the third, also id 1, adds 0.
    EXPECT_EQ(a.unlockedScore, 5);
}

TEST_F(AchievementsTest, MissingFieldsAndHugeNumbers) {
    // Empty records, values past the range of the fields, non-numbers and numbers followed by
    // text.
    Definitions("[[achievements]]\n"
                "[[achievements]]\n"
                "id = 99999999999999999999999\n"
                "gamerscore = 99999999999999999999999\n"
                "[[achievements]]\n"
                "id = 4294967296\n"
                "gamerscore = 2147483647\n"
                "[[achievements]]\n"
                "id = abc\n"
                "gamerscore = -99999999999999999999999\n"
                "[[achievements]]\n"
                "id = 12x\n"
                "gamerscore = 7 points\n");
    // Id 0 unlocks the three records that end up with id 0, and 4294967295 unlocks the clamped
    // one.
    Unlocks("[unlocked.0]\n[unlocked.4294967295]\n");
    mirvel::Achievements a = Load();
    ASSERT_EQ(a.list.size(), 5u);
    EXPECT_EQ(a.list[0].id, 0u);
    EXPECT_EQ(a.list[0].label, "");
    EXPECT_EQ(a.list[0].gamerscore, 0);
    EXPECT_EQ(a.icons[0].id, 0);
    // A value too large for the field stops at its maximum.
    EXPECT_EQ(a.list[1].id, 0xFFFFFFFFu);
    EXPECT_EQ(a.list[1].gamerscore, INT_MAX);
    EXPECT_EQ(a.list[2].id, 0u); // 2^32 wraps to 0
    EXPECT_EQ(a.list[3].id, 0u);
    // A value too negative stops at INT_MIN; a non-number gives 0.
    EXPECT_EQ(a.list[3].gamerscore, INT_MIN);
    // Leading digits are read and the text after them is ignored.
    EXPECT_EQ(a.list[4].id, 12u);
    EXPECT_EQ(a.list[4].gamerscore, 7);
    // Sums stop at the ends of int instead of wrapping round.
    EXPECT_EQ(a.unlocked, 4);
    EXPECT_EQ(a.unlockedScore, -1); // INT_MAX, still INT_MAX, then INT_MIN added
    // The unlocked score of -1 plus the locked 7 gives 6.
    EXPECT_EQ(a.totalScore, 6);
}

TEST_F(AchievementsTest, IconsThatAreNotPicturesOrNotFilesGiveNoIcon) {
    WriteFile(dir + "/good.png", kPng);
    WriteFile(dir + "/text.png", "this is not a picture");
    WriteFile(dir + "/truncated.png", kPng.substr(0, 40));
    WriteFile(dir + "/empty.png", "");
    fs::create_directories(dir + "/folder.png");
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0); // reading it would wait forever
    fs::create_symlink("/dev/zero", dir + "/zero.png");      // and this would never end
    // A relative link to a real picture resolves and counts as a file.
    fs::create_symlink("good.png", dir + "/link.png");
    std::string defs;
    for (const char* icon : {"text.png", "truncated.png", "empty.png", "folder.png", "pipe.png", "zero.png", "",
                             "/nonexistent/abs.png", "link.png", "good.png"})
        defs += std::string("[[achievements]]\nicon_path = \"") + icon + "\"\n";
    Definitions(defs);
    mirvel::Achievements a = Load();
    ASSERT_EQ(a.icons.size(), 10u);
    // The first eight, including the empty path and the missing absolute path, give no icon.
    for (int i = 0; i < 8; i++) EXPECT_EQ(a.icons[i].id, 0) << i;
    EXPECT_NE(a.icons[8].id, 0);
    EXPECT_NE(a.icons[9].id, 0);
    // Only the link and good.png are uploaded.
    EXPECT_EQ(gl.uploads, 2);
}

TEST_F(AchievementsTest, ReloadFreesEveryEarlierIcon) {
    WriteFile(dir + "/i.png", kPng);
    Definitions("[[achievements]]\nid = 1\nicon_path = i.png\n[[achievements]]\nid = 2\n"
                "[[achievements]]\nid = 3\nicon_path = i.png\n");
    mirvel::Achievements a = Load();
    // The ids from the first load, to check later that every one of them was freed.
    std::set<int> first = gl.live;
    ASSERT_EQ(first.size(), 2u);
    for (int i = 0; i < 5; i++) mirvel::LoadAchievements(game.info(), a, FakeUpload);
    EXPECT_EQ(gl.live.size(), 2u);
    // Two from the first load, then two for each of the five reloads: 2 + 5 × 2 = 12.
    EXPECT_EQ(gl.uploads, 12);
    for (int id : first) EXPECT_EQ(gl.live.count(id), 0u) << id;
    // Files gone: everything is freed and nothing new is made.
    fs::remove_all(dir);
    mirvel::LoadAchievements(game.info(), a, FakeUpload);
    EXPECT_TRUE(gl.live.empty());
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.fileFound);
    EXPECT_TRUE(a.list.empty());
    EXPECT_TRUE(a.icons.empty());
    EXPECT_EQ(a.totalScore, 0);
}

TEST_F(AchievementsTest, NoDefinitionsFileMeansAnEmptyLoadedRecord) {
    Unlocks("[unlocked.1]\n");
    mirvel::Achievements a;
    // Seeded values show that loading clears whatever the record held before.
    a.unlocked = 5;
    a.list.push_back(mirvel::Achievement{});
    mirvel::LoadAchievements(game.info(), a, FakeUpload);
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.fileFound);
    EXPECT_TRUE(a.list.empty());
    // The unlock file exists, but without definitions nothing can be unlocked.
    EXPECT_EQ(a.unlocked, 0);
    // A folder in the file's place is not a definitions file either.
    fs::create_directories(dir + "/achievements.toml");
    mirvel::LoadAchievements(game.info(), a, FakeUpload);
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.fileFound);
}

TEST_F(AchievementsTest, MissingUnlockFileUnlocksNothing) {
    Definitions("[[achievements]]\nid = 1\ngamerscore = 5\n");
    mirvel::Achievements a = Load();
    EXPECT_TRUE(a.fileFound);
    ASSERT_EQ(a.list.size(), 1u);
    EXPECT_FALSE(a.list[0].unlocked);
    EXPECT_EQ(a.unlocked, 0);
    // The total score counts locked records as well.
    EXPECT_EQ(a.totalScore, 5);
}

} // namespace
