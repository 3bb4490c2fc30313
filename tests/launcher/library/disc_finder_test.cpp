/*
 * Checks the disc finder's search: which folders it starts from and how deep it goes, which folder
 * names it passes over, which files it accepts as disc images, and how its background search
 * starts, runs again and stops. Each test sets HOME and USER through EnvScope before the finder
 * reads them. It then writes real images with the disc image writer into a temporary folder and
 * calls Start or Rescan. It waits on the atomic done flag before reading Results, which filters by
 * title ID.
 */
#include "launcher/library/disc_finder.h"

#include "tests/harness/disc_image_writer.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testkit::TempDir;

using testkit::EnvScope;

namespace {

// Two title IDs, so the tests can check that Results returns only the images of the game asked
// for.
const uint32_t kTambrel = 0x5A5A0101u;
const uint32_t kOstravo = 0x5A5A0102u;

void WriteImage(const std::string& path, uint32_t titleId) {
    fs::create_directories(fs::path(path).parent_path());
    testkit::DiscContents contents;
    contents.titleId = titleId;
    contents.root = {testkit::File("readme.txt", "disc")};
    ASSERT_EQ(testkit::WriteDiscImage(path, contents), "") << path;
}

// WaitDone polls the finder's done flag through testkit::WaitFor and returns false if the wait
// runs out. Callers turn that into a fatal assertion.
bool WaitDone(mirvel::DiscFinder& finder) {
    return testkit::WaitFor([&] { return finder.done.load(); }, testkit::kEventWaitSeconds, 5);
}

// Reduces candidates to their paths so whole lists compare as plain strings.
std::vector<std::string> Paths(const std::vector<mirvel::DiscCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.path);
    return out;
}

// Each pair is a root path and its depth limit, in the order DiscSearchRoots returns them. An
// empty HOME gives the same roots as an unset one, and without USER the /run/media/<user> root is
// left out. /media and /mnt are searched in every case.
TEST(DiscFinder, RootsFollowHomeAndUser) {
    struct Case {
        const char* home;
        const char* user;
        std::vector<std::pair<std::string, int>> roots;
    } cases[] = {
        {"/h",
         "ann",
         {{"/h/Downloads", 3},
          {"/h/Desktop", 3},
          {"/h/Documents", 3},
          {"/h/Videos", 3},
          {"/h", 1},
          {"/run/media/ann", 3},
          {"/media", 3},
          {"/mnt", 2}}},
        {"", "ann", {{"/run/media/ann", 3}, {"/media", 3}, {"/mnt", 2}}},
        {nullptr, nullptr, {{"/media", 3}, {"/mnt", 2}}},
        {"/h",
         nullptr,
         {{"/h/Downloads", 3},
          {"/h/Desktop", 3},
          {"/h/Documents", 3},
          {"/h/Videos", 3},
          {"/h", 1},
          {"/media", 3},
          {"/mnt", 2}}},
    };
    // A nullptr value means the variable is unset; the failure message prints "(unset)" for it.
    for (const Case& c : cases) {
        EnvScope home("HOME", c.home);
        EnvScope user("USER", c.user);
        std::vector<std::pair<std::string, int>> got;
        for (const auto& r : mirvel::DiscSearchRoots()) got.push_back({r.path, r.depthLimit});
        EXPECT_EQ(got, c.roots) << (c.home ? c.home : "(unset)");
    }
}

// Matching ignores case ("PROGRAM FILES (X86)") and takes the whole name, so "program files 2" and
// "my.windows" are still searched. A leading dot, as in ".cache", also counts.
TEST(DiscFinder, SkippedFolderNames) {
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {".cache", true},        {"$RECYCLE.BIN", true},
        {"Windows", true},       {"AppData", true},
        {"Program Files", true}, {"PROGRAM FILES (X86)", true},
        {"node_modules", true},  {"System Volume Information", true},
        {"ProgramData", true},   {"Recovery", true},
        {"Games", false},        {"program files 2", false},
        {"my.windows", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mirvel::IsSkippedFolderName(c.name), c.skipped) << c.name;
}

TEST(DiscFinder, FindsImagesWhereTheRulesAllowAndListsEachOnce) {
    TempDir dir;
    std::string h = dir / "home";
    WriteImage(h + "/Downloads/a/b/c/deep3.iso", kTambrel);
    WriteImage(h + "/Downloads/a/b/c/d/deep4.iso", kTambrel);
    WriteImage(h + "/Downloads/both.iso", kTambrel); // under Downloads and under home
    WriteImage(h + "/Desktop/.hidden/h.iso", kTambrel);
    WriteImage(h + "/Desktop/Program FILES/p.iso", kTambrel);
    WriteImage(h + "/Videos/UPPER.ISO", kTambrel);
    WriteImage(h + "/Videos/backup.iso.bak", kTambrel);
    WriteImage(h + "/Documents/other.iso", kOstravo);
    WriteImage(h + "/top.iso", kTambrel);
    WriteImage(h + "/sub/one.iso", kTambrel);
    WriteImage(h + "/sub/two/too-deep.iso", kTambrel);
    WriteImage(dir / "elsewhere/real.iso", kTambrel);
    WriteImage(dir / "linked-folder/inside.iso", kTambrel);
    testkit::WriteFile(h + "/Documents/junk.iso", std::string(100000, 'j'));
    fs::create_symlink(dir / "elsewhere/real.iso", h + "/Downloads/link.iso");
    fs::create_symlink(dir / "linked-folder", h + "/Desktop/linkdir");
    // The FIFOs test that the search passes over non-regular files; reaching the done flag shows
    // it did not hang on them.
    ASSERT_EQ(mkfifo((h + "/Downloads/x.iso").c_str(), 0644), 0); // would block a reader forever
    ASSERT_EQ(mkfifo((h + "/pipe.iso").c_str(), 0644), 0);

    EnvScope home("HOME", h.c_str());
    EnvScope user("USER", "mirvel-test-nobody");
    mirvel::DiscFinder finder;
    finder.Start();
    ASSERT_TRUE(WaitDone(finder));
    // The running flag must already be false once done is set.
    EXPECT_FALSE(finder.running.load());

    std::vector<std::string> found = Paths(finder.Results(kTambrel));
    // Depth counts folders below the root. Downloads allows 3, so a/b/c/deep3.iso is found and
    // a/b/c/d/deep4.iso is not. HOME allows 1, so sub/one.iso is found and sub/two/too-deep.iso is
    // not. both.iso is reachable from Downloads and from HOME but appears once. The linked file is
    // listed by its link path, while the linked folder is not entered. The .hidden and "Program
    // FILES" folders are skipped, and so are backup.iso.bak and the non-image junk.iso. UPPER.ISO
    // matches despite its case.
    std::vector<std::string> expected = {
        h + "/Downloads/a/b/c/deep3.iso", h + "/Downloads/both.iso", h + "/Downloads/link.iso",
        h + "/Videos/UPPER.ISO",          h + "/sub/one.iso",        h + "/top.iso"};
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);

    std::vector<mirvel::DiscCandidate> other = finder.Results(kOstravo);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].path, h + "/Documents/other.iso");
    EXPECT_EQ(other[0].titleId, kOstravo);
    // The size is the image's byte length on disk.
    EXPECT_EQ(other[0].size, fs::file_size(h + "/Documents/other.iso"));
    // A title ID with no images, and zero, both give an empty list.
    EXPECT_TRUE(finder.Results(0x5A5A0103u).empty());
    EXPECT_TRUE(finder.Results(0).empty());
}

// Start searches at most once per finder; only Rescan searches again and replaces the results.
TEST(DiscFinder, StartAgainDoesNothingRescanSearchesAgain) {
    TempDir dir;
    std::string h = dir / "home";
    WriteImage(h + "/Downloads/game.iso", kTambrel);
    EnvScope home("HOME", h.c_str());
    EnvScope user("USER", nullptr);
    mirvel::DiscFinder finder;
    finder.Start();
    ASSERT_TRUE(WaitDone(finder));
    ASSERT_EQ(finder.Results(kTambrel).size(), 1u);

    WriteImage(h + "/Downloads/second.iso", kTambrel);
    finder.Start(); // one search per run
    // This second Start does not start a search, so running is false at once and second.iso stays
    // unseen.
    EXPECT_FALSE(finder.running.load());
    EXPECT_EQ(finder.Results(kTambrel).size(), 1u);

    finder.Rescan();
    ASSERT_TRUE(WaitDone(finder));
    EXPECT_EQ(finder.Results(kTambrel).size(), 2u);

    // A rescan that finds nothing leaves an empty list, not the old one.
    fs::remove_all(h + "/Downloads");
    // With Downloads gone, the rescan's empty result replaces the earlier list rather than adding
    // to it.
    finder.Rescan();
    ASSERT_TRUE(WaitDone(finder));
    EXPECT_TRUE(finder.Results(kTambrel).empty());
}

// The 300 subfolders give the search something to walk. The finder's destructor at the closing
// brace must stop the search and join its thread, and the test bounds that at five seconds.
TEST(DiscFinder, DestroyingARunningSearchStopsIt) {
    TempDir dir;
    std::string h = dir / "home";
    for (int i = 0; i < 300; i++) testkit::WriteFile(h + "/Downloads/f" + std::to_string(i) + "/x.txt", "x");
    EnvScope home("HOME", h.c_str());
    auto t0 = std::chrono::steady_clock::now();
    {
        mirvel::DiscFinder finder;
        finder.Start();
    } // joins
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

} // namespace
