/*
 * Tests the staged install steps against real folders in a fresh temporary directory. CheckFiles
 * lists which entries of a file list are not in place, skipping protected paths and comparing only
 * the size above a given byte limit. InstallFiles copies named files from the staged folder into
 * the install folder through ".new" copies and ".old" move-asides, and undoes every step if any
 * step fails. RetireFiles, RemoveEmptyFolders and RemoveOldCopies then clean up after an install.
 * The fixture gives each test an empty "staged" and "install" folder and collects every log line,
 * and Tree lists whole folders so that stray leftovers fail a test.
 */
#include "support/update/staged_install.h"

#include "support/sha256.h"
#include "tests/harness/busy_folder.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

// Every file and folder below root, relative, sorted; folders end in "/".
std::vector<std::string> Tree(const std::string& root) {
    // An unreadable or missing root gives an empty list, because the loop stops at the first error
    // instead of throwing.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).generic_string();
        // A link to a folder gets no slash and is listed as a single entry; the iterator does not
        // follow links by default, so nothing below a link is listed.
        if (it->is_directory() && !it->is_symlink()) rel += "/";
        out.push_back(rel);
    }
    // Sorted by bytes, so upper-case names come before lower-case ones (for example "Still/"
    // before "games/"), whatever order the file system returns.
    std::sort(out.begin(), out.end());
    return out;
}

// Builds an entry from bytes alone, with no file needed. Tests give bytes that differ from the
// file on disk to make an entry look changed.
qel::FileEntry EntryFor(const std::string& path, const std::string& bytes) {
    return {path, bytes.size(), qel::Sha256OfBytes(bytes.data(), bytes.size())};
}

// Each test gets its own temporary directory, so results never depend on an earlier test.
struct StagedInstallTest : ::testing::Test {
    testkit::TempDir dir;
    // Both folders are siblings inside the temporary directory, so any other path under it lies
    // outside the install folder.
    std::string staged = dir / "staged";
    std::string install = dir / "install";
    std::vector<std::string> log;
    // Tests compare the whole log vector, so one unexpected extra line fails the test.
    qel::UpdateLogFn logFn = [this](const std::string& line) { log.push_back(line); };

    void SetUp() override {
        fs::create_directories(staged);
        fs::create_directories(install);
    }
    // For tests where other log lines may also appear and only one line matters.
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

//-----------------------------------------------------------------------------
// CheckFiles
//-----------------------------------------------------------------------------

TEST_F(StagedInstallTest, CheckFilesReportsWhatIsNotInPlace) {
    // The expected result keeps the list's own order, not sorted order. A folder standing where a
    // file is listed counts as not in place. A link whose target holds the right bytes counts as
    // in place.
    qel::FileList list;
    list.entries = {
        EntryFor("same", "same bytes"),      EntryFor("missing", "m"),        EntryFor("other-size", "four"),
        EntryFor("other-digest", "abcd"),    EntryFor("a folder", "f"),       EntryFor("dir/deep", "deep"),
        EntryFor("games/save.bin", "never"), EntryFor("MIRVEL.TXT", "never"), EntryFor("link", "linked")};
    WriteFile(install + "/same", "same bytes");
    // "five!" is five bytes against the four listed, so this file fails on size alone.
    WriteFile(install + "/other-size", "five!");
    // The same four bytes long as "abcd", so only the digest can catch it.
    WriteFile(install + "/other-digest", "abce");
    fs::create_directories(install + "/a folder");
    WriteFile(install + "/dir/deep", "deep");
    WriteFile(dir / "elsewhere", "linked");
    fs::create_symlink(dir / "elsewhere", install + "/link");
    // Protected paths are never reported, whatever their state.
    qel::ProtectedSet keep = qel::MakeProtectedSet({"games", "mirvel.txt"}, install);

    // UINT64_MAX puts every file under the limit, so every file is hashed. "MIRVEL.TXT" is
    // protected by "mirvel.txt", so protection ignores case.
    std::vector<std::string> needed = qel::CheckFiles(install, list, keep, UINT64_MAX);
    EXPECT_EQ(needed, (std::vector<std::string>{"missing", "other-size", "other-digest", "a folder"}));
}

TEST_F(StagedInstallTest, CheckFilesTrustsTheSizeAboveTheLimit) {
    // 5 << 20 is 5 MiB, above the 4 MiB limit passed below.
    std::string right(5 << 20, 'r');
    std::string wrong(5 << 20, 'w');
    qel::FileList list;
    list.entries = {EntryFor("big.pak", right), EntryFor("small.bin", "right")};
    WriteFile(install + "/big.pak", wrong);
    WriteFile(install + "/small.bin", "wrong");
    // big.pak has the right size and wrong bytes, yet with a 4 MiB limit only its size is
    // compared. small.bin is under the limit, so it is hashed and caught.
    EXPECT_EQ(qel::CheckFiles(install, list, {}, 4u << 20), (std::vector<std::string>{"small.bin"}));
    EXPECT_EQ(qel::CheckFiles(install, list, {}, UINT64_MAX), (std::vector<std::string>{"big.pak", "small.bin"}));
}

//-----------------------------------------------------------------------------
// InstallFiles
//-----------------------------------------------------------------------------

TEST_F(StagedInstallTest, InstallsNewAndChangedFiles) {
    WriteFile(staged + "/bin/game", "new program");
    // The executable bit set here must survive the install; the test checks it afterwards.
    chmod((staged + "/bin/game").c_str(), 0755);
    WriteFile(staged + "/data/levels/one.pak", "level one");
    WriteFile(staged + "/readme.txt", "new readme");
    WriteFile(install + "/bin/game", "old program");
    // A ".old" left over from an earlier run must not remain after this install.
    WriteFile(install + "/bin/game.old", "leftover of an earlier run");
    WriteFile(install + "/readme.txt", "old readme");
    WriteFile(install + "/keep.me", "untouched");
    // The ".new" name is taken by a dangling link. Writing through it would create "nowhere"
    // outside the install folder.
    fs::create_symlink(dir / "nowhere", install + "/readme.txt.new"); // replaced, not written through

    qel::InstallResult r = qel::InstallFiles(staged, install, {"bin/game", "data/levels/one.pak", "readme.txt"}, logFn);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(ReadFile(install + "/bin/game"), "new program");
    EXPECT_EQ(ReadFile(install + "/data/levels/one.pak"), "level one");
    EXPECT_EQ(ReadFile(install + "/readme.txt"), "new readme");
    EXPECT_EQ(fs::status(install + "/bin/game").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(Exists(dir / "nowhere"));
    // No ".new" or ".old" file remains, and the unlisted keep.me is left alone.
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"bin/", "bin/game", "data/", "data/levels/",
                                                       "data/levels/one.pak", "keep.me", "readme.txt"}));
    EXPECT_EQ(log, (std::vector<std::string>{"install: 3 files installed"}));
}

// An empty list still gives code 0 and the summary line with a count of 0.
TEST_F(StagedInstallTest, EmptyListChangesNothing) {
    WriteFile(install + "/a", "a");
    qel::InstallResult r = qel::InstallFiles(staged, install, {}, logFn);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"a"}));
    EXPECT_EQ(log, (std::vector<std::string>{"install: 0 files installed"}));
}

// Each case puts one bad path third in the list. Code 1 must come before anything is written,
// since "a" and "new/deeper/b" come before it and leave no trace.
TEST_F(StagedInstallTest, RefusedPathsLeaveNothingBehind) {
    const std::vector<std::string> five = {"a", "new/deeper/b", "c", "d", "e"};
    for (const std::string& p : five) WriteFile(staged + "/" + p, "new " + p);
    WriteFile(install + "/a", "old a");
    WriteFile(install + "/c", "old c");
    // A folder in the staged tree is not a file of the update, so naming it is refused.
    fs::create_directories(staged + "/a folder");
    struct Case {
        std::string third;
        std::string logLine; // empty: none
    } cases[] = {
        {"not-staged", "install: not in the update: not-staged"},
        {"a folder", "install: not in the update: a folder"},
        {"../outside", ""},
        {"/etc/passwd", ""},
        {"A", "install: two files of the update share the name A"},
        {"a.old", "install: two files of the update share the name a.old"},
    };
    for (const Case& c : cases) {
        // The log is shared by the fixture, so it is cleared for each case.
        log.clear();
        std::vector<std::string> paths = five;
        paths[2] = c.third;
        qel::InstallResult r = qel::InstallFiles(staged, install, paths, logFn);
        EXPECT_EQ(r.code, 1) << c.third;
        EXPECT_EQ(r.path, c.third);
        EXPECT_EQ(log, c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine}) << c.third;
        // No ".new" copy and no folder made for "new/deeper/b" remains.
        EXPECT_EQ(Tree(install), (std::vector<std::string>{"a", "c"})) << c.third;
        EXPECT_EQ(ReadFile(install + "/a"), "old a");
    }
}

// Code 2 means a copy could not be written or a file could not be moved aside. The already
// installed "a" must be restored, and the "sub/" folder made for "sub/b" removed.
TEST_F(StagedInstallTest, UnwritableCopyUndoesEverything) {
    WriteFile(staged + "/a", "new a");
    WriteFile(staged + "/sub/b", "new b");
    WriteFile(staged + "/c", "new c");
    WriteFile(staged + "/file/d", "new d");
    WriteFile(install + "/a", "old a");
    struct Case {
        std::string failing;
        std::vector<std::string> setUp; // what stands in the way
        std::string logLine;
        std::vector<std::string> tree; // the install folder afterwards
    } cases[] = {
        {"c", {"c.new/x"}, "install: could not write c.new: Is a directory", {"a", "c.new/", "c.new/x"}},
        // A file where the update has a folder cannot be moved aside.
        {"file/d",
         {"file", "file.old/x"},
         "install: could not move file aside (Is a directory)",
         {"a", "file", "file.old/", "file.old/x"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // Writing "c.new/x" makes "c.new" a folder, so writing the copy "c.new" fails with "Is a
        // directory".
        for (const std::string& p : c.setUp) WriteFile(install + "/" + p, "in the way");
        qel::InstallResult r = qel::InstallFiles(staged, install, {"a", "sub/b", c.failing}, logFn);
        EXPECT_EQ(r.code, 2) << c.failing;
        EXPECT_EQ(r.path, c.failing);
        EXPECT_EQ(log, (std::vector<std::string>{c.logLine}));
        EXPECT_EQ(Tree(install), c.tree) << c.failing;
        EXPECT_EQ(ReadFile(install + "/a"), "old a");
        // Removes the first path segment of each obstacle, or the whole path when it has no slash,
        // so the next case starts clean.
        for (const std::string& p : c.setUp) fs::remove_all(install + "/" + p.substr(0, p.find('/')));
    }
}

// 64 << 10 bytes (64 KiB) is above the 16 KiB file size limit set below; the four-byte "small"
// fits.
TEST_F(StagedInstallTest, FailedWriteRemovesTheCopy) {
    WriteFile(staged + "/small", "fits");
    WriteFile(staged + "/large", std::string(64 << 10, 'L'));
    WriteFile(install + "/large", "old large");
    // The body runs in a child process of its own, where the file size limit
    // makes the copy's writes fail instead of killing the process.
    std::string result = testkit::RunWithBusyFolder(dir / "unused", [&] {
        // Soft and hard limit both at 16 KiB, for this child process only.
        struct rlimit limit = {16 << 10, 16 << 10};
        // By default SIGXFSZ ends the process. Ignoring it makes the write fail with "File too
        // large" instead.
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        qel::InstallResult r = qel::InstallFiles(staged, install, {"small", "large"}, logFn);
        // The log lives in the child's memory, so the code, path and first log line are packed
        // into the returned string.
        return std::to_string(r.code) + " " + r.path + "\n" + (log.empty() ? "" : log[0]);
    });
    EXPECT_EQ(result, "2 large\ninstall: could not write large.new: File too large");
    // "small" was installed before "large" failed, and it is gone again; "large.new" is removed
    // too.
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"large"}));
    EXPECT_EQ(ReadFile(install + "/large"), "old large");
}

// "c" is listed and cannot be moved onto its ".old" name, which gives code 3. Every earlier step
// is undone: "a" is restored, "new/deeper" is removed, and "d" and "e" are never reached.
TEST_F(StagedInstallTest, FileThatCannotMoveAsideIsPutBackInOrder) {
    const std::vector<std::string> five = {"a", "new/deeper/b", "c", "d", "e"};
    for (const std::string& p : five) WriteFile(staged + "/" + p, "new " + p);
    for (std::string p : {"a", "c", "d"}) WriteFile(install + "/" + p, "old " + p);
    // A non-empty folder at "c.old": "c" cannot be renamed onto it.
    WriteFile(install + "/c.old/inside", "x");

    qel::InstallResult r = qel::InstallFiles(staged, install, five, logFn);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.path, "c");
    EXPECT_EQ(log, (std::vector<std::string>{"install: c is in use (Is a directory): undoing the update"}));
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"a", "c", "c.old/", "c.old/inside", "d"}));
    EXPECT_EQ(ReadFile(install + "/a"), "old a");
    EXPECT_EQ(ReadFile(install + "/c"), "old c");
    EXPECT_EQ(ReadFile(install + "/d"), "old d");
}

TEST_F(StagedInstallTest, BusyFileIsCodeThree) {
    const std::vector<std::string> five = {"a", "b", "mounted", "d", "e"};
    for (const std::string& p : five) WriteFile(staged + "/" + p, "new " + p);
    WriteFile(install + "/a", "old a");
    // The named path is made busy, so moving "mounted" aside fails with "Device or resource busy".
    // The result is built inside the body because the body runs in its own process.
    std::string result = testkit::RunWithBusyFolder(install + "/mounted", [&] {
        qel::InstallResult r = qel::InstallFiles(staged, install, five, logFn);
        std::string text = std::to_string(r.code) + " " + r.path;
        for (const std::string& line : log) text += "\n" + line;
        return text;
    });
    EXPECT_EQ(result, "3 mounted\ninstall: mounted is in use (Device or resource busy): undoing the update");
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"a", "mounted/"}));
    EXPECT_EQ(ReadFile(install + "/a"), "old a");
}

// The install folder "fresh" is not made by SetUp and is passed with a trailing "/". Undo must
// remove "x/" and "x/y/" but keep "fresh" itself.
TEST_F(StagedInstallTest, UndoRemovesMadeFoldersButNeverTheInstallFolder) {
    // "x/y/z" is placed and taken out again before "q" fails; the folder is given with a trailing "/".
    std::string fresh = dir / "fresh";
    WriteFile(staged + "/x/y/z", "z");
    WriteFile(staged + "/q", "q");
    // A non-empty "q.old" folder stops "q" from moving aside.
    WriteFile(fresh + "/q.old/busy", "in the way");
    WriteFile(fresh + "/q", "old q");
    qel::InstallResult r = qel::InstallFiles(staged, fresh + "/", {"x/y/z", "q"}, logFn);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(Tree(fresh), (std::vector<std::string>{"q", "q.old/", "q.old/busy"}));
}

//-----------------------------------------------------------------------------
// RetireFiles, RemoveEmptyFolders, RemoveOldCopies
//-----------------------------------------------------------------------------

TEST_F(StagedInstallTest, RetireRemovesOnlyUnchangedFiles) {
    // On disk, "gone" has no retire entry and is untouched. The link at "linked" points outside
    // and must not be removed, nor its target.
    WriteFile(install + "/old/tools/helper", "helper v1");
    WriteFile(install + "/old/tools/tweaked", "the user's own edit");
    WriteFile(install + "/twice.dat", "second release");
    WriteFile(install + "/Still/Wanted.pak", "wanted");
    WriteFile(install + "/update-files.txt", "list");
    WriteFile(install + "/games/x", "game data");
    WriteFile(install + "/gone", "");
    WriteFile(dir / "target", "helper v1");
    fs::create_symlink(dir / "target", install + "/linked");

    qel::FileList retire;
    // "tweaked" differs from its entry and is kept with a log line. "twice.dat" and "TWICE.DAT"
    // name the same file; the entry that matches its bytes lets it go. "Still/Wanted.pak" stays
    // because the new list still names it, ignoring case. "missing" has no file and logs nothing.
    retire.entries = {EntryFor("old/tools/helper", "helper v1"),
                      EntryFor("old/tools/tweaked", "the user's own tale"),
                      EntryFor("twice.dat", "first release"),
                      EntryFor("Still/Wanted.pak", "wanted"),
                      EntryFor("update-files.txt", "list"),
                      EntryFor("games/x", "game data"),
                      EntryFor("missing", "m"),
                      EntryFor("TWICE.DAT", "second release"),
                      EntryFor("linked", "helper v1")};
    qel::FileList newList;
    newList.entries = {EntryFor("still/WANTED.pak", "new")};
    qel::ProtectedSet spared = qel::MakeProtectedSet({"games"}, install);
    // A single path can be added to the protected set; here the list file itself is spared.
    spared.Add("update-files.txt");

    std::vector<std::string> removed = qel::RetireFiles(install, retire, newList, spared, logFn);
    // Visited in the order of the lower-cased paths.
    EXPECT_EQ(removed, (std::vector<std::string>{"old/tools/helper", "twice.dat"}));
    EXPECT_EQ(log, (std::vector<std::string>{"retire: removed old/tools/helper",
                                             "retire: kept old/tools/tweaked (changed)", "retire: removed twice.dat"}));
    // "old/tools/" stays because the kept "tweaked" still lives in it.
    EXPECT_EQ(Tree(install),
              (std::vector<std::string>{"Still/", "Still/Wanted.pak", "games/", "games/x", "gone", "linked", "old/",
                                        "old/tools/", "old/tools/tweaked", "update-files.txt"}));
    EXPECT_EQ(ReadFile(dir / "target"), "helper v1");
}

// 40,000 retired files that the new list still names. A lookup that walks the
// new list for every entry takes tens of seconds here; hashed lookups take a
// small part of a second, so the bound leaves a loaded machine plenty of room.
TEST_F(StagedInstallTest, RetireOfFortyThousandStillListedFilesTakesLinearTime) {
    // A fixed made-up digest. These files are never on disk, so only the path lookup is exercised.
    const std::string digest(64, 'a');
    qel::FileList retire, newList;
    for (int i = 0; i < 40000; i++) {
        // Spread over 100 folders, "data0" to "data99".
        std::string path = "data" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
        newList.entries.push_back({path, 1, digest});
        // The retire paths are upper-cased, so each match against the new list must ignore case.
        // Only gone.bin is missing from the new list.
        for (char& c : path) c = (char)toupper((unsigned char)c);
        retire.entries.push_back({path, 1, digest});
    }
    WriteFile(install + "/gone.bin", "gone");
    retire.entries.push_back(EntryFor("gone.bin", "gone"));

    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> removed = qel::RetireFiles(install, retire, newList, {}, logFn);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(removed, (std::vector<std::string>{"gone.bin"}));
    EXPECT_EQ(log, (std::vector<std::string>{"retire: removed gone.bin"}));
    EXPECT_LT(seconds, 5.0);
}

// Removing a/b/c/one empties c, then b, then a, and each is removed. The install folder stays,
// even when given with a trailing "/" and left empty.
TEST_F(StagedInstallTest, RetireRemovesEmptiedFoldersUpToTheInstallFolder) {
    WriteFile(install + "/a/b/c/one", "1");
    WriteFile(install + "/a/two", "2");
    WriteFile(install + "/only", "3");
    qel::FileList retire;
    retire.entries = {EntryFor("a/b/c/one", "1"), EntryFor("a/two", "2"), EntryFor("only", "3")};
    std::vector<std::string> removed = qel::RetireFiles(install + "/", retire, {}, {}, logFn);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(fs::is_directory(install));
    EXPECT_TRUE(Tree(install).empty());
}

// The first call removes c and then b. It stops at "a", which still holds "file".
TEST_F(StagedInstallTest, RemoveEmptyFoldersStopsAtTheFirstThatStays) {
    fs::create_directories(install + "/a/b/c");
    WriteFile(install + "/a/file", "f");
    fs::create_directories(dir / "outside/empty");
    qel::RemoveEmptyFolders(install, install + "/a/b/c");
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"a/", "a/file"}));
    // The root itself is never removed, and a folder outside the root is left alone.
    qel::RemoveEmptyFolders(install, install);
    qel::RemoveEmptyFolders(install, dir / "outside/empty");
    EXPECT_TRUE(fs::is_directory(install));
    EXPECT_TRUE(fs::is_directory(dir / "outside/empty"));
}

// Only "<listed path>.old" files are removed. The "c.old" folder, "unlisted.old" and the emptied
// "dir/" all stay, and the missing entry causes no error.
TEST_F(StagedInstallTest, RemoveOldCopiesOfListedFiles) {
    WriteFile(install + "/a.old", "old a");
    WriteFile(install + "/dir/b.old", "old b");
    WriteFile(install + "/unlisted.old", "kept");
    fs::create_directories(install + "/c.old");
    qel::FileList list;
    list.entries = {EntryFor("a", "a"), EntryFor("dir/b", "b"), EntryFor("c", "c"), EntryFor("missing", "m")};
    qel::RemoveOldCopies(install, list);
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"c.old/", "dir/", "unlisted.old"}));
}

} // namespace

namespace {

// A path whose kind changes between versions installs: a file where the
// update has a folder is moved aside, a folder where it has a file is swapped
// like a file, and the ".old" of either goes at the end whatever its kind.
TEST_F(StagedInstallTest, PathsThatChangeKindInstall) {
    // "docs" is a file now and a folder in the update. "manual" is a folder with nested contents
    // now and a file in the update.
    WriteFile(install + "/docs", "docs as one file");
    WriteFile(install + "/manual/page.txt", "a page");
    WriteFile(install + "/manual/more/deep.txt", "deeper");
    WriteFile(staged + "/docs/readme.txt", "docs as a folder");
    WriteFile(staged + "/manual", "one manual");
    qel::InstallResult r = qel::InstallFiles(staged, install, {"docs/readme.txt", "manual"}, logFn);
    EXPECT_EQ(r.code, 0) << r.path;
    // Neither "docs.old" nor "manual.old" remains, even though the second was a whole folder.
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"docs/", "docs/readme.txt", "manual"}));
    EXPECT_EQ(ReadFile(install + "/docs/readme.txt"), "docs as a folder");
    EXPECT_EQ(ReadFile(install + "/manual"), "one manual");
}

// A failure after a file was moved out of a folder's way puts it back.
TEST_F(StagedInstallTest, AFileMovedOutOfTheWayComesBackOnUndo) {
    // "docs" has to move aside for the update's "docs/" folder. The failure on "a" must bring it
    // back as the same file and leave no "docs/" folder.
    WriteFile(install + "/docs", "docs as one file");
    WriteFile(install + "/a", "old a");
    WriteFile(staged + "/docs/readme.txt", "docs as a folder");
    WriteFile(staged + "/a", "new a");
    WriteFile(install + "/a.old/inside", "x"); // "a" cannot be moved aside
    qel::InstallResult r = qel::InstallFiles(staged, install, {"docs/readme.txt", "a"}, logFn);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(Tree(install), (std::vector<std::string>{"a", "a.old/", "a.old/inside", "docs"}));
    EXPECT_EQ(ReadFile(install + "/docs"), "docs as one file");
}

// A folder of the install that is a link leading out of it: nothing below it
// is installed, retired or cleaned; the rest installs.
TEST_F(StagedInstallTest, NothingIsDoneBelowALinkLeadingOut) {
    // "data" leads outside the install folder, while "linked-inside" leads to "inner" within it.
    const std::string outside = dir / "outside";
    WriteFile(outside + "/x.bin", "outside x");
    WriteFile(outside + "/gone.bin", "retired");
    WriteFile(outside + "/x.bin.old", "outside old");
    fs::create_directory_symlink(outside, install + "/data");
    WriteFile(install + "/inner/y.bin", "inner y");
    fs::create_directory_symlink(install + "/inner", install + "/linked-inside");
    WriteFile(staged + "/game", "new game");
    WriteFile(staged + "/data/x.bin", "new x");
    WriteFile(staged + "/linked-inside/y.bin", "new y");
    qel::InstallResult r = qel::InstallFiles(staged, install, {"game", "data/x.bin", "linked-inside/y.bin"}, logFn);
    EXPECT_EQ(r.code, 0) << r.path;
    EXPECT_EQ(ReadFile(install + "/game"), "new game");
    EXPECT_EQ(ReadFile(install + "/inner/y.bin"), "new y"); // a link that stays inside is followed
    // A skipped file is logged but does not fail the install, which still returns code 0.
    EXPECT_TRUE(Logged("install: skipped data/x.bin: its folder lies outside the install folder"));

    qel::FileList retire, none;
    retire.entries = {EntryFor("data/gone.bin", "retired")};
    // The retire entry matches the bytes outside, yet nothing is removed through the link.
    EXPECT_TRUE(qel::RetireFiles(install, retire, none, qel::ProtectedSet(), logFn).empty());
    qel::FileList listed;
    listed.entries = {EntryFor("data/x.bin", "outside x")};
    qel::RemoveOldCopies(install, listed);
    // The outside folder keeps every file, including the ".old" that RemoveOldCopies would remove
    // inside the install folder.
    EXPECT_EQ(Tree(outside), (std::vector<std::string>{"gone.bin", "x.bin", "x.bin.old"}));
    EXPECT_EQ(ReadFile(outside + "/x.bin"), "outside x");
}

} // namespace
