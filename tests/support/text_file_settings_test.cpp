/*
 * Tests qel::TextFileSettings, which reads key = value lines from a text file into values and
 * keeps the raw lines so Save can rewrite the file with its layout intact. A changed key is edited
 * on its first line, revived from its first commented line, or appended under a header. Save
 * writes through a .tmp file that must never be left behind. A failed write or an unreadable
 * source leaves the existing file untouched. The last tests cover pipes, devices and files that
 * open but cannot be read.
 */
#include "support/text_file_settings.h"

#include "tests/harness/named_pipe.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

namespace {

// One table row: the file before (or no file), an edit to apply, and the exact bytes expected
// after Save.
struct SaveCase {
    const char* name;
    const char* before; // nullptr: no file
    std::function<void(qel::TextFileSettings&)> change;
    const char* after;
};

TEST(TextFileSettings, SaveKeepsLayoutAndEditsInPlace) {
    // A BOM and CR are dropped on save. A key holds no blank, and # starts a comment only after a
    // blank, so x#y is a value. Set edits only the first matching line and drops its inline
    // comment. A new key revives the first line with a single # before an entry; otherwise it is
    // appended in key order under one header, after a blank line unless the file already ends with
    // one.
    const SaveCase cases[] = {
        {"bom and crlf are dropped", "\xEF\xBB\xBF# c\r\nfullscreen = on\r\n",
         [](auto& s) { s.Set("fullscreen", "off"); }, "# c\nfullscreen = off\n"},
        {"unchanged file is rewritten byte for byte", "# head\n\n  a=1 # note\nweird line\nb = x#y\n", [](auto&) {},
         "# head\n\n  a=1 # note\nweird line\nb = x#y\n"},
        {"duplicate key: only the first line changes", "a = 1\na = 2\n", [](auto& s) { s.Set("a", "3"); },
         "a = 3\na = 2\n"},
        {"inline comment is lost when the value changes", "ui_sounds = on # loud\n",
         [](auto& s) { s.Set("ui_sounds", "off"); }, "ui_sounds = off\n"},
        {"commented entry revives in place", "x = 1\n# ui_sounds = off\ny = 2\n",
         [](auto& s) { s.Set("ui_sounds", "on"); }, "x = 1\nui_sounds = on\ny = 2\n"},
        {"only the first commented entry revives", "#a=1\n# a = 2\n", [](auto& s) { s.Set("a", "5"); },
         "a = 5\n# a = 2\n"},
        {"double hash with blank is not an entry", "## a = 1\n", [](auto& s) { s.Set("a", "5"); },
         "## a = 1\n\n# Set from the launcher\na = 5\n"},
        {"missing file gets exactly two lines", nullptr, [](auto& s) { s.Set("k", "v"); },
         "# Set from the launcher\nk = v\n"},
        {"empty file gets exactly two lines", "", [](auto& s) { s.Set("k", "v"); }, "# Set from the launcher\nk = v\n"},
        {"text last line gets a blank line first", "a = 1", [](auto& s) { s.Set("k", "v"); },
         "a = 1\n\n# Set from the launcher\nk = v\n"},
        {"blank last line gets none", "a = 1\n\n", [](auto& s) { s.Set("k", "v"); },
         "a = 1\n\n# Set from the launcher\nk = v\n"},
        {"new keys in key order", "",
         [](auto& s) {
             s.Set("b", "2");
             s.Set("a", "1");
         },
         "# Set from the launcher\na = 1\nb = 2\n"},
        {"clear comments every entry of the old keys", "a = 1\n  b = 2\na = 3\nc\n", [](auto& s) { s.Clear(); },
         "# a = 1\n# b = 2\n# a = 3\nc\n"},
        {"key with a blank inside is left alone", "my key = 1\n", [](auto& s) { s.Set("my", "2"); },
         "my key = 1\n\n# Set from the launcher\nmy = 2\n"},
    };
    // Each row starts from a fresh folder, so no file or .tmp from an earlier row can leak in.
    for (const SaveCase& c : cases) {
        TempDir dir;
        std::string path = dir / "mirvel.txt";
        if (c.before) WriteFile(path, c.before);
        qel::TextFileSettings s(path);
        c.change(s);
        EXPECT_TRUE(s.Save()) << c.name;
        EXPECT_EQ(ReadFile(path), c.after) << c.name;
        EXPECT_FALSE(testkit::Exists(path + ".tmp")) << c.name;
    }
}

TEST(TextFileSettings, LoadReadsEntries) {
    TempDir dir;
    std::string path = dir / "mirvel.txt";
    // Later duplicates win on load (a reads 2), while Save edits the first. Blanks and tabs around
    // key and value are trimmed, the last line needs no newline, and an empty value reads as the
    // fallback.
    WriteFile(path, "a = 1\na = 2\nb = on # c\nc = x#y\n# d = 1\n e\t=\t  spaced  \nf =\nno equals\n= nokey\nlast = z");
    qel::TextFileSettings s(path);
    EXPECT_EQ(s.Get("a", ""), "2");
    EXPECT_EQ(s.Get("b", ""), "on");
    EXPECT_EQ(s.Get("c", ""), "x#y");
    EXPECT_EQ(s.Get("d", "fb"), "fb");
    EXPECT_EQ(s.Get("e", ""), "spaced");
    EXPECT_EQ(s.Get("f", "fb"), "fb");
    EXPECT_EQ(s.Get("last", ""), "z");
    EXPECT_EQ(s.values.size(), 6u);
}

TEST(TextFileSettings, ClearThenSetRevivesCommentedLine) {
    TempDir dir;
    std::string path = dir / "mirvel.txt";
    WriteFile(path, "a = 1\nb = 2\n");
    qel::TextFileSettings s(path);
    // Clear comments out both lines; setting a afterwards revives its commented line instead of
    // appending a new one.
    s.Clear();
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(path), "# a = 1\n# b = 2\n");
    s.Set("a", "7");
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(path), "a = 7\n# b = 2\n");
    // The next save starts from the edited lines: nothing is appended twice.
    s.Set("z", "1");
    ASSERT_TRUE(s.Save());
    // A second Save with no change must write the same bytes again.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(path), "a = 7\n# b = 2\n\n# Set from the launcher\nz = 1\n");
}

TEST(TextFileSettings, FailedSaveKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    std::string path = dir / "mirvel.txt";
    WriteFile(path, "fullscreen = on\n");
    qel::TextFileSettings s(path);
    s.Set("fullscreen", "off");
    {
        // A full disk: the write fails at flush or close.
        testkit::FileSizeLimit full(0);
        // With the limit in force the .tmp write cannot complete, so Save returns false before any
        // rename.
        EXPECT_FALSE(s.Save());
    }
    EXPECT_EQ(ReadFile(path), "fullscreen = on\n");
    EXPECT_FALSE(testkit::Exists(path + ".tmp"));
}

TEST(TextFileSettings, SaveIntoMissingFolderFails) {
    TempDir dir;
    qel::TextFileSettings s(dir / "no/such/mirvel.txt");
    s.Set("a", "1");
    // The temporary file cannot be created without its parent folder, so Save returns false.
    EXPECT_FALSE(s.Save());
}

TEST(TextFileSettings, BinaryAndHugeFilesLoadWithoutHarm) {
    TempDir dir;
    std::string path = dir / "mirvel.txt";
    std::string junk;
    // 300,000 bytes of mixed binary values followed by one valid entry, so loading must get past
    // the junk and still find fullscreen.
    for (int i = 0; i < 300000; i++) junk.push_back((char)((unsigned)i * 7919u % 256u));
    junk += "\nfullscreen = off\n";
    WriteFile(path, junk);
    qel::TextFileSettings s(path);
    // off reads as false, and the absent ui_sounds key gives its fallback.
    EXPECT_FALSE(s.GetBool("fullscreen", true));
    EXPECT_TRUE(s.GetBool("ui_sounds", true));
}

TEST(TextFileSettings, ParseSettingLineCommentedMode) {
    std::string k, v;
    // In commented mode one leading # after blanks is stripped and the rest is parsed, and a plain
    // line parses too. Without that mode a commented line is refused, and ## never counts as an
    // entry.
    EXPECT_TRUE(qel::ParseSettingLine("  #ui_sounds=off", true, &k, &v));
    EXPECT_EQ(k, "ui_sounds");
    EXPECT_EQ(v, "off");
    EXPECT_TRUE(qel::ParseSettingLine("a = b", true, &k, &v));
    EXPECT_FALSE(qel::ParseSettingLine("#a = b", false, &k, &v));
    EXPECT_FALSE(qel::ParseSettingLine("## a = b", true, &k, &v));
    // Trim strips blanks, tabs, CR and LF from both ends and keeps the inner blank.
    EXPECT_EQ(qel::Trim(" \t\r\nx y\n "), "x y");
}

} // namespace

namespace {

// A file that opens but cannot be read (reading /proc/self/mem at 0 gives EIO)
// must not be saved over with what little was read.
TEST(TextFileSettings, UnreadableFileIsNeverSavedOver) {
    TempDir dir;
    std::string path = dir / "mirvel.txt";
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    qel::TextFileSettings s(path);
    // Loading marks the file unreadable and keeps no lines, and Save then refuses, so the partial
    // read can never replace the file.
    EXPECT_TRUE(s.unreadable);
    EXPECT_TRUE(s.lines.empty());
    s.Set("fullscreen", "off");
    EXPECT_FALSE(s.Save());
    // The link itself still stands, so no rename went over it.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_FALSE(testkit::Exists(path + ".tmp"));
}

} // namespace

namespace {

// A pipe or a link to a device in place of the file reads as no file, at
// once: defaults, and a save puts a regular file there.
TEST(TextFileSettings, PipeOrDeviceReadsAsNoFileAndIsReplacedOnSave) {
    TempDir dir;
    testkit::NamedPipe pipe(dir / "pipe.txt");
    ASSERT_TRUE(pipe.ok());
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.txt").c_str()), 0);
    // Both paths must load at once as empty, not unreadable, so a save is allowed and puts a
    // regular file in their place.
    for (std::string path : {pipe.path(), std::string(dir / "zero.txt")}) {
        auto t0 = std::chrono::steady_clock::now();
        qel::TextFileSettings s(path);
        // A blocking open or read on the pipe would exceed this five-second bound.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << path << " blocked";
        EXPECT_FALSE(s.unreadable) << path;
        EXPECT_TRUE(s.lines.empty()) << path;
        EXPECT_TRUE(s.GetBool("fullscreen", true)) << path;
        s.SetBool("fullscreen", false);
        EXPECT_TRUE(s.Save()) << path;
        // symlink_status checks the path itself, so this shows the link or pipe was replaced and
        // not written through.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
        EXPECT_EQ(ReadFile(path), "# Set from the launcher\nfullscreen = off\n") << path;
    }
}

} // namespace
