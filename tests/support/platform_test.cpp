/*
 * Exercises the platform helpers against real processes and files in temporary folders: shell
 * quoting, running a command for its first line and status, file picking and folder opening
 * through desktop helper programs, and file size, rename, remove, read and replace. Helper
 * programs are replaced by small shell scripts put first on PATH, which record their arguments in
 * files the tests read back. PATH changes last for the whole process, so each test adds its own
 * script folder in front.
 */
#include "support/platform.h"

#include "tests/harness/named_pipe.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

namespace {

// Writes an executable shell script so a PATH lookup runs it in place of a real program.
void Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// Puts folder first on PATH for the rest of this test process.
void PrependPath(const std::string& folder) {
    std::string path = folder + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
}

// Each text reaches printf through ShellQuote. Any substitution would run touch and leave a file
// in dir, and any word splitting would change the printed line. For "x\ny" only the first line "x"
// comes back, without the bar.
TEST(Platform, ShellQuoteKeepsEveryTextOneWord) {
    TempDir dir;
    const char* texts[] = {"it's", "", "a b", "$(touch pwned)", "`touch pwned`", "-n", "x\ny", "'''", "\\$HOME"};
    for (const char* t : texts) {
        bool ok = false;
        // Running in dir makes any injected touch land where the last check looks.
        std::string cmd = "cd " + qel::ShellQuote(dir.path()) + " && printf '%s|' " + qel::ShellQuote(t);
        std::string line = qel::RunForLine(cmd, &ok);
        EXPECT_TRUE(ok) << t;
        std::string first = std::string(t).substr(0, std::string(t).find('\n'));
        if (std::string(t).find('\n') == std::string::npos)
            EXPECT_EQ(line, std::string(t) + "|");
        else
            EXPECT_EQ(line, first);
    }
    // A single quote is closed, escaped and reopened; the empty string becomes an empty quoted
    // word.
    EXPECT_EQ(qel::ShellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(qel::ShellQuote(""), "''");
    EXPECT_FALSE(testkit::Exists(dir / "pwned"));
}

// Exit statuses 0 and 1 count as success, and status 2, 127 from a missing program or death by a
// signal count as failure. Output is returned only on status 0, as its first line with the
// carriage return removed.
TEST(Platform, RunForLineStatuses) {
    const struct {
        const char* command;
        const char* line;
        bool ok;
    } cases[] = {
        {"printf 'hello\\r\\nmore\\n'", "hello", true},
        {"echo cancelled; exit 1", "", true},
        {"echo broken; exit 2", "", false},
        {"no-such-program-here 2>/dev/null", "", false},
        {"true", "", true},
        {"kill -9 $$", "", false},
    };
    for (const auto& c : cases) {
        // ok starts opposite the expected value, so the check proves RunForLine wrote it.
        bool ok = !c.ok;
        EXPECT_EQ(qel::RunForLine(c.command, &ok), c.line) << c.command;
        EXPECT_EQ(ok, c.ok) << c.command;
    }
    bool ok = false;
    // One write of the whole line, so the command never meets a closed pipe.
    std::string longLine = qel::RunForLine("printf '%s\\n' \"$(printf '%5000s' '' | tr ' ' a)\"", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(longLine.size(), 4095u);
}

// The script logs one argument per line and prints a path. PickFile must pass the title as one
// argument with its quote intact, join each filter's label and pattern with " | ", and add an
// all-files filter last.
TEST(Platform, PickFileAsksZenityWithFilters) {
    TempDir dir;
    Script(dir / "bin/zenity", "printf '%s\\n' \"$@\" > '" + (dir / "args") + "'; echo /discs/a.iso");
    PrependPath(dir / "bin");
    std::string picked = qel::PickFile("Choose the Ostravo' disc", {{"Xbox 360 disc images", "*.iso"}});
    EXPECT_EQ(picked, "/discs/a.iso");
    EXPECT_EQ(ReadFile(dir / "args"), "--file-selection\n--title=Choose the Ostravo' disc\n"
                                      "--file-filter=Xbox 360 disc images | *.iso\n--file-filter=All files | *\n");
}

// Status 1 means the dialog was cancelled: PickFile returns empty and never tries kdialog, which
// would have left a marker file.
TEST(Platform, PickFileCancelDoesNotFallBack) {
    TempDir dir;
    Script(dir / "bin/zenity", "exit 1");
    Script(dir / "bin/kdialog", "touch '" + (dir / "kdialog-ran") + "'; echo /x.iso");
    PrependPath(dir / "bin");
    EXPECT_EQ(qel::PickFile("t", {{"Images", "*.iso;*.ISO"}}), "");
    EXPECT_FALSE(testkit::Exists(dir / "kdialog-ran"));
}

// Status 127 makes PickFile try kdialog, with start folder "." and the semicolon-separated
// patterns joined by spaces into one argument.
TEST(Platform, PickFileFallsBackToKdialog) {
    TempDir dir;
    // zenity missing: the shell answers 127.
    Script(dir / "bin/zenity", "exit 127");
    Script(dir / "bin/kdialog", "printf '%s\\n' \"$@\" > '" + (dir / "args") + "'; echo /y.iso");
    PrependPath(dir / "bin");
    EXPECT_EQ(qel::PickFile("Pick", {{"Images", "*.iso;*.ISO"}}), "/y.iso");
    EXPECT_EQ(ReadFile(dir / "args"), "--title\nPick\n--getopenfilename\n.\n*.iso *.ISO\n");
}

// The script may finish after OpenFolder returns. It writes to a temporary name and renames it, so
// the wait only sees complete content. The argument must be the file's parent folder, whose name
// contains a space.
TEST(Platform, OpenFolderOpensTheParentOfAFile) {
    TempDir dir;
    Script(dir / "bin/xdg-open", "printf '%s\\n' \"$@\" > '" + (dir / "args.part") + "'; mv '" + (dir / "args.part") +
                                     "' '" + (dir / "args") + "'");
    PrependPath(dir / "bin");
    WriteFile(dir / "saves/slot 1.sav", "x");
    qel::OpenFolder(dir / "saves/slot 1.sav");
    testkit::WaitFor([&] { return testkit::Exists(dir / "args"); }, testkit::kEventWaitSeconds, 10);
    EXPECT_EQ(ReadFile(dir / "args"), (dir / "saves") + "\n");
}

// A bare file name has no parent part, and OpenFolder passes "." for it. The working folder is
// changed only around the call.
TEST(Platform, OpenFolderOfAFileInTheCurrentFolderOpensThatFolder) {
    TempDir dir;
    Script(dir / "bin/xdg-open", "printf '%s\\n' \"$@\" > '" + (dir / "args.part") + "'; mv '" + (dir / "args.part") +
                                     "' '" + (dir / "args") + "'");
    PrependPath(dir / "bin");
    WriteFile(dir / "disc.iso", "x");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    qel::OpenFolder("disc.iso");
    // Restoring the working folder before waiting keeps later tests in the original folder.
    ASSERT_EQ(chdir(old), 0);
    testkit::WaitFor([&] { return testkit::Exists(dir / "args"); }, testkit::kEventWaitSeconds, 10);
    // An empty argument would open nothing.
    EXPECT_EQ(ReadFile(dir / "args"), ".\n");
}

// FileSize gives -1 for a missing file, and rename and remove report false once the source is
// gone. AbsolutePath folds doubled slashes, "." and ".." in a path that does not exist. No Shift
// key counts as held during a test run.
TEST(Platform, FileHelpers) {
    TempDir dir;
    WriteFile(dir / "a", "12345");
    EXPECT_EQ(qel::FileSize(dir / "a"), 5);
    EXPECT_EQ(qel::FileSize(dir / "none"), -1);
    EXPECT_TRUE(qel::RenameFile(dir / "a", dir / "b"));
    EXPECT_FALSE(qel::RenameFile(dir / "a", dir / "c"));
    EXPECT_TRUE(qel::RemoveFile(dir / "b"));
    EXPECT_FALSE(qel::RemoveFile(dir / "b"));
    EXPECT_EQ(qel::AbsolutePath("/x//y/./z/../w"), "/x/y/w");
    EXPECT_FALSE(qel::IsShiftHeld());
}

// Links to regular files are followed. A file larger than maxBytes is a read error, not a short
// read. A missing file, a dangling link and a path under a file are Missing, while a folder, a
// device or a FIFO cannot be opened. out is emptied on every failure. Each call must finish within
// two seconds, so the pipe must not block waiting for a writer, and the device must not be read up
// to the cap.
TEST(Platform, ReadRegularFileReadsOnlyWholeRegularFilesUpToTheCap) {
    TempDir dir;
    WriteFile(dir / "ten.txt", "0123456789");
    ASSERT_EQ(symlink((dir / "ten.txt").c_str(), (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir / "none.txt").c_str(), (dir / "dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.txt").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    testkit::NamedPipe pipe(dir / "pipe.txt");
    ASSERT_TRUE(pipe.ok());
    struct Case {
        std::string path;
        int64_t maxBytes;
        qel::ReadResult result;
        std::string bytes;
    };
    const Case cases[] = {
        {dir / "ten.txt", 10, qel::ReadResult::Ok, "0123456789"},
        {dir / "link.txt", 64, qel::ReadResult::Ok, "0123456789"},
        {dir / "ten.txt", 9, qel::ReadResult::ReadError, ""},
        {dir / "none.txt", 64, qel::ReadResult::Missing, ""},
        {dir / "dangling.txt", 64, qel::ReadResult::Missing, ""},
        {dir / "ten.txt/x", 64, qel::ReadResult::Missing, ""},
        {dir / "folder", 64, qel::ReadResult::CannotOpen, ""},
        {dir / "zero.txt", qel::kMaxReadBytes, qel::ReadResult::CannotOpen, ""},
        {pipe.path(), qel::kMaxReadBytes, qel::ReadResult::CannotOpen, ""},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        std::string out = "stale";
        EXPECT_EQ(qel::ReadRegularFile(c.path, c.maxBytes, &out), c.result) << c.path;
        EXPECT_EQ(out, c.bytes) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    }
}

TEST(Platform, ReplaceFileContentsChecksTheWrite) {
    TempDir dir;
    std::string path = dir / "f.txt";
    WriteFile(path, "old");
    {
        // FileSizeLimit(0) makes writes fail while it is in scope. ReplaceFileContents must report
        // that, keep the original and remove its temporary file, then succeed once the limit is
        // gone.
        testkit::FileSizeLimit full(0);
        EXPECT_FALSE(qel::ReplaceFileContents(path, path + ".tmp", "new"));
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_FALSE(testkit::Exists(path + ".tmp"));
    EXPECT_TRUE(qel::ReplaceFileContents(path, path + ".tmp", "new"));
    EXPECT_EQ(ReadFile(path), "new");
}

// A longer stale file, a link to another file, or a dangling link at the temporary name is
// replaced, not written through. The target ends as a regular file with the new text and the
// temporary name is gone. The linked file keeps its text, and nothing appears at the dangling
// link's target.
TEST(Platform, ReplaceFileContentsNeverWritesThroughWhatIsAtTheTemporaryName) {
    TempDir dir;
    std::string path = dir / "f.txt";
    WriteFile(dir / "victim.txt", "the user's own");
    const std::string planted[] = {"stale", "link", "dangling"};
    for (const std::string& kind : planted) {
        std::string temp = path + "." + kind;
        int made = 0;
        if (kind == "stale") WriteFile(temp, "left from a crash, longer than the new text");
        if (kind == "link") made = symlink((dir / "victim.txt").c_str(), temp.c_str());
        if (kind == "dangling") made = symlink((dir / "made-through-the-link").c_str(), temp.c_str());
        ASSERT_EQ(made, 0) << kind;
        EXPECT_TRUE(qel::ReplaceFileContents(path, temp, "new " + kind)) << kind;
        EXPECT_EQ(ReadFile(path), "new " + kind);
        EXPECT_FALSE(testkit::Exists(temp)) << kind;
    }
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "the user's own");
    EXPECT_FALSE(testkit::Exists(dir / "made-through-the-link"));
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // A folder at the name cannot be cleared: the write fails, nothing changes.
    WriteFile(path + ".busy/inside", "x");
    EXPECT_FALSE(qel::ReplaceFileContents(path, path + ".busy", "newer"));
    EXPECT_EQ(ReadFile(path), "new dangling");
    EXPECT_EQ(ReadFile(path + ".busy/inside"), "x");
}

} // namespace
