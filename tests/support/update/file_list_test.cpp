/*
 * Tests the update file list code through its public calls. ParseFileList turns text into a
 * version and entries of digest, size and path, and ReadFileList feeds it the bytes of a file on
 * disk. IsSafeRelativePath judges each path, and Find and IndexFileList look paths up without
 * regard to letter case. ProtectedSet and MakeProtectedSet turn kept paths into folded prefixes,
 * and FindPathClash looks for names that collide. Error strings are compared word for word, so
 * their exact text is part of what callers rely on, and the last test runs the reader in a forked
 * child so a blocking or endless read fails instead of hanging.
 */
#include "support/update/file_list.h"

#include "support/platform.h"

#include "tests/harness/named_pipe.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sixty-four lowercase hex letters, the only length a digest field may have (the 63 and 65 letter
// cases fail), already in the lowercase form entries are stored in.
const std::string kDigest(64, 'a');
// Uppercase hex: the first test expects it folded to lowercase in the parsed entry, so digests are
// stored lowercase whatever case the list used.
const std::string kDigestUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// Builds one list line with single spaces between the three fields; the path is the last field, so
// it may itself hold spaces, as "data/two words.pak" shows.
std::string Entry(const std::string& size, const std::string& path) { return kDigest + " " + size + " " + path; }

TEST(FileList, ParsesVersionAndEntries) {
    // Lines starting with '#' and blank lines are skipped, and the path listed twice yields two
    // entries: parsing does not reject the duplicate, while FindPathClash reports it (see
    // PathClashes).
    std::string text = "# made by the release script\n"
                       "version 1.2.0\n"
                       "\n" +
                       kDigestUpper + " 12 bin/game\n" + Entry("0", "data/two words.pak") + "\n" +
                       Entry("999999999999999", "bin/game") + "\n";
    std::string error;
    std::optional<qel::FileList> list = qel::ParseFileList(text, &error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->version, "1.2.0");
    ASSERT_EQ(list->entries.size(), 3u); // the duplicate is kept
    EXPECT_EQ(list->entries[0].sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(list->entries[0].size, 12u);
    EXPECT_EQ(list->entries[0].path, "bin/game");
    EXPECT_EQ(list->entries[1].path, "data/two words.pak");
    EXPECT_EQ(list->entries[1].size, 0u);
    // Fifteen digits still parse as a size; the sixteen-digit 1234567890123456 is refused as not a
    // size in the bad-lines test.
    EXPECT_EQ(list->entries[2].size, 999999999999999u);
}

TEST(FileList, WindowsLineEndsAndMarkParseAlike) {
    std::string plain = "version 2\n" + Entry("5", "a.txt") + "\n" + Entry("6", "b/c.txt");
    // The plain text has no final newline, while the other opens with a three-byte mark and ends
    // every line with CR LF; both must give the same version and entries, so neither the mark nor
    // the CR may end up in a field such as the path.
    std::string windows = "\xEF\xBB\xBFversion 2\r\n" + Entry("5", "a.txt") + "\r\n" + Entry("6", "b/c.txt") + "\r\n";
    std::optional<qel::FileList> a = qel::ParseFileList(plain, nullptr);
    std::optional<qel::FileList> b = qel::ParseFileList(windows, nullptr);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->version, b->version);
    ASSERT_EQ(a->entries.size(), 2u);
    ASSERT_EQ(b->entries.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(a->entries[i].path, b->entries[i].path);
        EXPECT_EQ(a->entries[i].size, b->entries[i].size);
    }
}

// No case has entries. The later of two version lines wins, empty text gives an empty version, and
// everything after the single space following "version" is kept as is, so " spaced " keeps both of
// its spaces.
TEST(FileList, VersionLines) {
    struct Case {
        std::string text;
        std::string version;
    } cases[] = {
        {"", ""},
        {"version 1.0\nversion 2.0\n", "2.0"},
        {"version \n", ""},
        {"version  spaced \n", " spaced "},
        {"\xEF\xBB\xBFversion 3", "3"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<qel::FileList> list = qel::ParseFileList(c.text, &error);
        ASSERT_TRUE(list) << c.text << ": " << error;
        EXPECT_EQ(list->version, c.version) << c.text;
        EXPECT_TRUE(list->entries.empty());
    }
}

// Each error reads "line N: " plus the fault, where N counts every physical line from one, blanks
// and comments included. A bare "version" with no space is taken as an entry line and fails the
// structure check. The mark is accepted only at the very start; on the second line it becomes part
// of the digest field. Fields are split on exactly one space, so two spaces leave an empty size.
// The size is judged before the path, so a line with both a bad size and a bad path reports the
// size.
TEST(FileList, BadLinesNameTheLineAndTheFault) {
    const std::string structure = "not \"<sha256> <size> <path>\"";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"version", "line 1: " + structure},
        {kDigest, "line 1: " + structure},
        {kDigest + " ", "line 1: " + structure},
        {kDigest + " 12", "line 1: " + structure},
        {"\n# c\n\n" + kDigest + " 12", "line 4: " + structure},
        {std::string(63, 'a') + " 1 x", "line 1: not a sha256"},
        {std::string(65, 'a') + " 1 x", "line 1: not a sha256"},
        {std::string(63, 'a') + "g 1 x", "line 1: not a sha256"},
        {"version 1\n\xEF\xBB\xBF" + Entry("1", "x"), "line 2: not a sha256"},
        {Entry("", "x"), "line 1: not a size"},
        {kDigest + "  1 x", "line 1: not a size"},
        {Entry("1234567890123456", "x"), "line 1: not a size"},
        {Entry("-1", "x"), "line 1: not a size"},
        {Entry("1e3", "x"), "line 1: not a size"},
        {Entry("12", "/etc/passwd"), "line 1: unsafe path /etc/passwd"},
        {Entry("12", "a/../../x"), "line 1: unsafe path a/../../x"},
        {Entry("1", "ok") + "\n" + Entry("x", "/bad"), "line 2: not a size"}, // size before path
        {Entry("1", "mirvel.txt") + "\n" + Entry("1", "games/x") + "\nbroken", "line 3: " + structure},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(qel::ParseFileList(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Passing a null error pointer must give the same failure, so the result never depends on
        // whether error text was asked for.
        EXPECT_FALSE(qel::ParseFileList(c.text, nullptr)); // no error text wanted
    }
}

// The cases show the limits: relative paths of at most 1024 bytes, split by forward slashes into
// non-empty parts other than "." and "..". An absolute path, a drive form such as "c:/x", a
// backslash, tab, newline or embedded zero byte is refused, while non-ASCII bytes, spaces, a
// leading dot, a doubled dot inside a name and a 0x7F byte pass.
TEST(FileList, SafePathRule) {
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"a", true},
        {"dir/file.bin", true},
        {".hidden", true},
        {"file..txt", true},
        {"d\xC3\xA9j\xC3\xA0/vu.txt", true},
        {"a b/c d", true},
        {"x\x7F", true},
        {std::string(1024, 'a'), true},
        {"", false},
        {std::string(1025, 'a'), false},
        {"/abs", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/./b", false},
        {"..", false},
        {"a/../b", false},
        {"c:/x", false},
        {"a\\b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(qel::IsSafeRelativePath(c.path), c.safe) << c.path;
}

// Find compares whole paths without regard to letter case and returns the first match in list
// order, so of two entries that differ only in case the one with size 1 wins; a prefix of a listed
// path, or an empty path, gives null.
TEST(FileList, FindIgnoresLetterCaseAndTakesTheFirst) {
    qel::FileList list;
    list.entries = {{"Data/One.pak", 1, kDigest}, {"data/one.PAK", 2, kDigest}, {"other", 3, kDigest}};
    const qel::FileEntry* e = list.Find("DATA/ONE.pak");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 1u);
    EXPECT_EQ(list.Find("other")->size, 3u);
    EXPECT_EQ(list.Find("othe"), nullptr);
    EXPECT_EQ(list.Find("data/one.pa"), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
}

TEST(FileList, IndexAnswersAsFind) {
    qel::FileList list;
    list.entries = {
        {"Data/One.pak", 1, kDigest}, {"data/one.PAK", 2, kDigest}, {"other", 3, kDigest}, {"a/b", 4, kDigest}};
    qel::FileListIndex index = qel::IndexFileList(list);
    const char* wanted[] = {"DATA/ONE.pak", "data/one.pak", "other", "OTHER", "othe", "data/one.pa", "", "a/B", "a"};
    // Comparing pointers, not just sizes, requires the index to hand back the very entry Find
    // returns, with the same first-of-two rule and the same misses, so what it returns points into
    // the list itself.
    for (const char* path : wanted) EXPECT_EQ(index.Find(path), list.Find(path)) << path;
    // An empty list gives an index that finds nothing.
    EXPECT_EQ(qel::IndexFileList(qel::FileList()).Find("other"), nullptr);
}

TEST(FileList, ProtectedSetPrefixes) {
    qel::ProtectedSet set;
    set.Add("Games/");
    set.Add(".\\cache");
    set.Add("././mirvel.txt");
    set.Add("/");
    set.Add("");
    // Add folds letters to lowercase, turns backslashes into slashes, drops leading "./" parts and
    // trailing slashes, and ignores a path left empty, as "/" and "" are.
    EXPECT_EQ(set.prefixes, (std::vector<std::string>{"games", "cache", "mirvel.txt"}));
    struct Case {
        std::string path;
        bool protectedPath;
    } cases[] = {
        {"games", true},
        {"GAMES/x/y.bin", true},
        {"games/x", true},
        {"gamesave.bin", false},
        {"game", false},
        {"cache/a", true},
        {"Mirvel.txt", true},
        {"mirvel.txt.old", false},
        {"games\\x", false},
        {"bin/games", false},
        {"", false},
        {"games//x", true},
        {"cache/", true},
        {"/games", false},
        {"bin/cache/x", false},
    };
    // Contains matches whole leading path parts without regard to case: "gamesave.bin" and "game"
    // miss, a kept name deeper in the path misses, and a backslash in the query is not a
    // separator. Doubled or trailing slashes in the query still match.
    for (const Case& c : cases) EXPECT_EQ(set.Contains(c.path), c.protectedPath) << c.path;

    // A prefix of two parts covers only what lies below both.
    qel::ProtectedSet nested;
    // An empty set protects nothing.
    EXPECT_FALSE(nested.Contains("work"));
    nested.Add("Work/Queue/");
    const Case nestedCases[] = {{"work/queue", true},   {"WORK/QUEUE/a/b", true}, {"work", false},
                                {"work/queuex", false}, {"work/other", false},    {"queue", false}};
    for (const Case& c : nestedCases) EXPECT_EQ(nested.Contains(c.path), c.protectedPath) << c.path;
}

TEST(FileList, MakeProtectedSetKeepsWhatLiesInside) {
    testkit::TempDir dir;
    std::string install = dir / "install";
    std::filesystem::create_directories(install + "/data");
    std::filesystem::create_directory_symlink(install, dir / "link");
    // Relative entries are treated as Add treats them. Absolute ones are kept only when they
    // resolve to a place strictly inside the install folder, and are stored relative to it. The
    // folder itself (with or without a slash), its parent, an escape through "..", and a path
    // elsewhere are dropped. A path reached through a symlink resolves to its place inside, and a
    // path that does not exist yet is still kept.
    qel::ProtectedSet set = qel::MakeProtectedSet({"Games/", ".\\cache", "/elsewhere/state.txt", install, install + "/",
                                                   dir.path(), install + "/../outside", install + "/Work/Queue",
                                                   dir / "link" + "/data", install + "/not-yet/made.txt"},
                                                  install);
    EXPECT_EQ(set.prefixes, (std::vector<std::string>{"games", "cache", "work/queue", "data", "not-yet/made.txt"}));

    // The folder given through a link resolves the same way.
    qel::ProtectedSet viaLink = qel::MakeProtectedSet({install + "/data/x"}, dir / "link");
    EXPECT_EQ(viaLink.prefixes, (std::vector<std::string>{"data/x"}));
}

TEST(FileList, ReadFileList) {
    testkit::TempDir dir;
    std::string error;
    // A missing file and a folder both fail with the fixed text "cannot read".
    EXPECT_FALSE(qel::ReadFileList(dir / "missing.txt", &error));
    EXPECT_EQ(error, "cannot read");
    error.clear();
    EXPECT_FALSE(qel::ReadFileList(dir.path(), &error)); // a folder reads as nothing
    EXPECT_EQ(error, "cannot read");

    testkit::WriteFile(dir / "empty.txt", "");
    // An empty file is a valid list with no entries.
    std::optional<qel::FileList> empty = qel::ReadFileList(dir / "empty.txt", &error);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());

    testkit::WriteFile(dir / "bad.txt", "version 1\n" + Entry("1", "a") + "\n" + Entry("2", "b\\c") + "\n");
    EXPECT_FALSE(qel::ReadFileList(dir / "bad.txt", &error));
    // A parse error passes through with the parser's own line number and text; the backslash makes
    // the path unsafe.
    EXPECT_EQ(error, "line 3: unsafe path b\\c");

    testkit::WriteFile(dir / "good.txt", std::string("version 1\r\n") + Entry("7", "a") + "\r\n");
    std::optional<qel::FileList> good = qel::ReadFileList(dir / "good.txt", &error);
    ASSERT_TRUE(good);
    ASSERT_EQ(good->entries.size(), 1u);
    EXPECT_EQ(good->entries[0].size, 7u);
}

TEST(FileList, PathClashes) {
    struct Case {
        std::vector<std::string> paths;
        std::string clash;
    } cases[] = {
        {{}, ""},
        {{"a", "b", "dir/a", "a.txt", "new", "a.older", "x.new.txt"}, ""},
        {{"a", "b", "a"}, "a"},
        {{"Data/X.pak", "data/x.PAK"}, "data/x.PAK"},
        {{"game", "game.new"}, "game.new"},
        {{"game.old", "game"}, "game.old"},
        {{"dir/file", "DIR/FILE.UNDO"}, "DIR/FILE.UNDO"},
        {{"x.new", "x.new.old", "y"}, "x.new.old"},
        {{".new", "b"}, ""},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const std::string& p : c.paths) names += p + ",";
        EXPECT_EQ(qel::FindPathClash(c.paths), c.clash) << names;
        qel::FileList list;
        for (const std::string& p : c.paths) list.entries.push_back({p, 1, kDigest});
        EXPECT_EQ(qel::FindPathClash(list), c.clash) << names;
    }
}

} // namespace

namespace {

// Runs fn in a child with its address space capped and an alarm, so that a
// reader which waits or reads without end fails the test instead of taking
// the machine's memory or hanging the suite. The child's exit code, or 100 +
// the signal that ended it.
int InBoundedChild(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        // One GiB cap on the child's address space, so a reader that tries to take in all of
        // /dev/zero fails to allocate instead of growing without end.
        rlimit limit = {1ull << 30, 1ull << 30};
        setrlimit(RLIMIT_AS, &limit);
        // After ten seconds a read that never returns, as on a pipe nobody writes to, ends the
        // child by signal.
        alarm(10);
        // _exit skips the atexit handlers and stream flushing that the parent's test framework set
        // up, so only fn's result leaves the child.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // fn's results here are 0 to 3, and a signal gives at least 101, so the two ranges never
    // overlap.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Only a regular file of at most 64 MiB is a list; anything else reads as
// "cannot read" at once, whatever it would give.
TEST(FileList, ReadFileListTakesOnlyBoundedRegularFiles) {
    testkit::TempDir dir;
    const std::string good = std::string(64, 'a') + " 3 game\n";
    testkit::WriteFile(dir / "good.txt", good);
    testkit::NamedPipe pipe(dir / "pipe.txt", 60);
    ASSERT_TRUE(pipe.ok());
    // /dev/zero behind a .txt name: a reader that went by the name would read without end.
    fs::create_symlink("/dev/zero", dir / "zero.txt");
    // A link to a regular file is still read, so the link is followed and the kind of its target
    // is what counts.
    fs::create_symlink(dir / "good.txt", dir / "link.txt");
    fs::create_directories(dir / "folder.txt");
    // Sparse: a list one byte past the cap costs nothing on disk.
    testkit::WriteFile(dir / "huge.txt", good);
    // One byte over kMaxReadBytes makes the file too big to read, even though its first line is a
    // valid entry.
    fs::resize_file(dir / "huge.txt", qel::kMaxReadBytes + 1);
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"good.txt", true},  {"link.txt", true},    {"pipe.txt", false},
                 {"zero.txt", false}, {"folder.txt", false}, {"huge.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        int code = InBoundedChild([&] {
            std::string error;
            std::optional<qel::FileList> list = qel::ReadFileList(path, &error);
            // 1 is a correct read and 0 the expected refusal; 3 flags wrong content and 2 a wrong
            // error text, so neither can pass for the expected outcome.
            if (list) return list->entries.size() == 1 && list->entries[0].path == "game" ? 1 : 3;
            return error == "cannot read" ? 0 : 2;
        });
        EXPECT_EQ(code, c.read ? 1 : 0);
    }
}

} // namespace
