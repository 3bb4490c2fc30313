/*
 * Tests for TomlSettings, which reads a game's TOML settings file line by line and writes changes
 * back. Each test builds a file in a temp dir, uses Set, Clear, Get, Load and Save, then compares
 * the saved bytes exactly. Where the result should be valid TOML, Python's tomllib also checks the
 * file through CheckWithTomllib. Other tests cover the line rules Get uses, typed helpers and
 * failed saves. A failed save must keep the old file and the pending changes, and must leave no
 * ".new" file. Pipes, devices and unreadable links are also covered.
 */
#include "launcher/app/toml_settings.h"

#include "support/platform.h"
#include "tests/harness/named_pipe.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

namespace {

// Python's own TOML reader on the file, compared with the expected values
// given as JSON. Returns "" when they match, else what went wrong.
std::string CheckWithTomllib(const testkit::TempDir& dir, const std::string& tomlPath, const std::string& json) {
    // The expected values go to a JSON file beside the TOML file, and the Python script compares
    // the two.
    std::string jsonPath = dir / "expected.json";
    WriteFile(jsonPath, json);
    std::string script = std::string(MIRVEL_SOURCE_DIR) + "/tests/launcher/app/toml_check.py";
    // Each argument is shell-quoted, since the temp paths go through popen's shell. 2>&1 merges
    // the script's errors into the text returned on failure.
    std::string command = "/usr/bin/python3 " + qel::ShellQuote(script) + " " + qel::ShellQuote(tomlPath) + " " +
                          qel::ShellQuote(jsonPath) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "python could not be started";
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) output.append(buf, n);
    int status = pclose(p);
    // Exit status 0 means tomllib found exactly the expected values. If the script failed without
    // printing anything, a fixed message still makes the test fail.
    if (status == 0) return "";
    return output.empty() ? "python failed" : output;
}

// One scripted step for RunOps. key and value are used only by Set.
struct Op {
    enum Kind { Set, Clear, Save } kind;
    const char* key = "";
    const char* value = "";
};

Op S(const char* k, const char* v) { return Op{Op::Set, k, v}; }
const Op kClear{Op::Clear};
const Op kSave{Op::Save};

// A literal with its NUL bytes.
template <size_t N> std::string Bytes(const char (&text)[N]) { return std::string(text, N - 1); }

const char* const kHeader = "# Set from The Mirvel Collection launcher\n";

// One save scenario. A file with content `before` is written only when fileExists is true. The ops
// run in order, and the final save must produce `after` byte for byte.
struct SaveCase {
    const char* name;
    bool fileExists;
    std::string before;
    std::vector<Op> ops; // a final Save always follows
    std::string after;
    const char* json; // what a TOML reader must find; nullptr when the file is not valid TOML
};

// The expected bytes show the write rules. Changed keys are rewritten in place, and their trailing
// comment is dropped. New keys are appended in sorted order after a blank line and kHeader, and an
// empty or missing file starts with that "\n". CR LF becomes LF, and a final LF is always added.
// Unrecognised lines are kept byte for byte.
std::vector<SaveCase> SaveCases() {
    // kHeader as a std::string, so the cases can join it with +.
    std::string h = kHeader;
    return {
        {"comment after an untouched value is kept",
         true,
         "a = 1  # note\n",
         {S("b", "2")},
         "a = 1  # note\n\n" + h + "b = 2\n",
         R"({"a": 1, "b": 2})"},
        {"setting a value drops its comment", true, "a = 1  # note\n", {S("a", "2")}, "a = 2\n", R"({"a": 2})"},
        {"new keys go under one header in key order",
         true,
         "x = 1\n",
         {S("zeta", "1"), S("alpha", "hi")},
         "x = 1\n\n" + h + "alpha = \"hi\"\nzeta = 1\n",
         R"({"x": 1, "alpha": "hi", "zeta": 1})"},
        {"each save that appends adds its own header",
         true,
         "",
         {S("a", "1"), kSave, S("b", "2")},
         "\n" + h + "a = 1\n\n" + h + "b = 2\n",
         R"({"a": 1, "b": 2})"},
        {"a missing file is made",
         false,
         "",
         {S("fullscreen", "true")},
         "\n" + h + "fullscreen = true\n",
         R"({"fullscreen": true})"},
        {"unknown lines, tables and arrays of tables are kept",
         true,
         "# top\ntitle = 'lit'\n\n[display]\nwidth = 1280 # px\n[[arr]]\nn = [1, 2]\n  # indented\n",
         {S("width", "1920")},
         "# top\ntitle = 'lit'\n\n[display]\nwidth = 1920\n[[arr]]\nn = [1, 2]\n  # indented\n",
         R"({"title": "lit", "display": {"width": 1920}, "arr": [{"n": [1, 2]}]})"},
        {"clear drops every entry and keeps the rest",
         true,
         "# c\na = 1\n\n[t]\nb = \"x\"\n",
         {kClear},
         "# c\n\n[t]\n",
         R"({"t": {}})"},
        {"clear then set keeps the line of the key set again",
         true,
         "a = 1\nb = 2\n",
         {kClear, S("a", "5")},
         "a = 5\n",
         R"({"a": 5})"},
        {"set after clear puts back a key the file never had",
         true,
         "a = 1\n",
         {kClear, S("z", "x")},
         "\n" + h + "z = \"x\"\n",
         R"({"z": "x"})"},
        {"CR LF becomes LF",
         true,
         "a = 1\r\nb = \"x\"\r\n# c\r\n",
         {S("a", "2")},
         "a = 2\nb = \"x\"\n# c\n",
         R"({"a": 2, "b": "x"})"},
        {"an untouched file only gains its final LF",
         true,
         "a = \"q\\\"x\"  # c\r\n\r\nb = 2",
         {},
         "a = \"q\\\"x\"  # c\n\nb = 2\n",
         R"({"a": "q\"x", "b": 2})"},
        {"quotes and backslashes are escaped",
         true,
         "path = \"old\"\n",
         {S("path", "C:\\Games\\\"x\"")},
         "path = \"C:\\\\Games\\\\\\\"x\\\"\"\n",
         R"({"path": "C:\\Games\\\"x\""})"},
        {"values that are numbers or words are bare",
         true,
         "",
         {S("n1", "1.0"), S("n2", "-3"), S("n3", "+12"), S("b1", "true"), S("b2", "false"), S("s1", "1e3"),
          S("s2", "0x10"), S("s3", ""), S("s4", "True"), S("s5", "inf"), S("s6", "-"), S("s7", "1.2.3"),
          S("s8", "1 2")},
         "\n" + h +
             "b1 = true\nb2 = false\nn1 = 1.0\nn2 = -3\nn3 = +12\ns1 = \"1e3\"\ns2 = \"0x10\"\ns3 = \"\"\n"
             "s4 = \"True\"\ns5 = \"inf\"\ns6 = \"-\"\ns7 = \"1.2.3\"\ns8 = \"1 2\"\n",
         R"({"b1": true, "b2": false, "n1": 1.0, "n2": -3, "n3": 12, "s1": "1e3", "s2": "0x10", "s3": "",
             "s4": "True", "s5": "inf", "s6": "-", "s7": "1.2.3", "s8": "1 2"})"},
        // TOML wants digits on both sides of the point and no leading zero;
        // anything else is kept as text so the file stays readable.
        {"numbers TOML would refuse are written as text",
         true,
         "",
         {S("a", ".5"), S("b", "5."), S("c", "-.5"), S("d", "007"), S("e", "0"), S("f", "-0.25"), S("g", "00.5")},
         "\n" + h + "a = \".5\"\nb = \"5.\"\nc = \"-.5\"\nd = \"007\"\ne = 0\nf = -0.25\ng = \"00.5\"\n",
         R"({"a": ".5", "b": "5.", "c": "-.5", "d": "007", "e": 0, "f": -0.25, "g": "00.5"})"},
        {"every line of a repeated key gets the new value",
         true,
         "k = 1\n# between\nk = 2\n",
         {S("k", "3")},
         "k = 3\n# between\nk = 3\n",
         nullptr},
        {"keys below a table header are top-level keys",
         true,
         "[t]\nk = 1\n",
         {S("k", "2"), S("j", "x")},
         "[t]\nk = 2\n\n" + h + "j = \"x\"\n",
         R"({"t": {"k": 2, "j": "x"}})"},
        {"a byte-order mark belongs to the first line",
         true,
         "\xEF\xBB\xBF"
         "a = 1\nb = 2\n",
         {S("b", "3"), S("a", "9")},
         "\xEF\xBB\xBF"
         "a = 1\nb = 3\n\n" +
             h + "a = 9\n",
         nullptr},
        {"binary junk is kept byte for byte",
         true,
         Bytes("\x00\x01\xff\xfe\r\r\n=\x80\n[\x00]\nk\x00y = v"),
         {S("z", "1")},
         Bytes("\x00\x01\xff\xfe\r\n=\x80\n[\x00]\nk\x00y = v\n\n") + h + "z = 1\n",
         nullptr},
    };
}

// Runs the steps in order. A failing intermediate Save is recorded but does not stop the later
// steps, so the final comparison still runs.
std::vector<std::string> RunOps(mirvel::TomlSettings& s, const std::vector<Op>& ops) {
    std::vector<std::string> failures;
    for (const Op& op : ops) {
        if (op.kind == Op::Set)
            s.Set(op.key, op.value);
        else if (op.kind == Op::Clear)
            s.Clear();
        else if (!s.Save())
            failures.push_back("a save on the way failed");
    }
    return failures;
}

TEST(TomlSettings, SaveWritesExactBytesThatTomlReadersAccept) {
    for (const SaveCase& c : SaveCases()) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        // The "sub" folder does not exist yet, so every save here must also create the parent
        // directory.
        std::string path = dir / "sub/game.toml";
        if (c.fileExists) WriteFile(path, c.before);
        mirvel::TomlSettings s(path);
        EXPECT_TRUE(RunOps(s, c.ops).empty());
        ASSERT_TRUE(s.Save());
        EXPECT_EQ(ReadFile(path), c.after);
        // Save must not leave its ".new" file behind on success.
        EXPECT_FALSE(testkit::Exists(path + ".new"));
        // A successful save empties both pending sets, dirty and removed.
        EXPECT_TRUE(s.dirty.empty());
        EXPECT_TRUE(s.removed.empty());
        // Cases whose output is not valid TOML (repeated keys, BOM quirks, binary junk) skip the
        // tomllib check.
        if (c.json) {
            EXPECT_EQ(CheckWithTomllib(dir, path, c.json), "");
        }
    }
}

TEST(TomlSettings, GetReadsValuesByTheLineRules) {
    const std::string file = "q1 = \"a\\\"b\"\n"
                             "q2 = \"a\\\\b\"\n"
                             "q3 = \"a\\nb\"\n"
                             "q4 = \"x\" # comment \"y\"\n"
                             "q5 = \"open\n"
                             "q6 = \"end\\\n"
                             "h1 = a#b\n"
                             "h2 = a #b\n"
                             "h3 = 1.5  # c\n"
                             "lit = 'x y'\n"
                             "arr = [1, 2]\n"
                             "  spaced   =   v  \n"
                             "e = \"\"\n"
                             "e2 =\n"
                             "[table]\n"
                             "under = t\n"
                             "  # c = 3\n"
                             " = 4\n"
                             "noeq\n"
                             "dup = 1\n"
                             "dup = 2\n"
                             "eq = a=b\n";
    const struct {
        const char* key;
        const char* want;
    } cases[] = {
        {"q1", "a\"b"},      {"q2", "a\\b"},    {"q3", "anb"},     {"q4", "x"},          {"q5", "open"},
        {"q6", "end\\"},     {"h1", "a#b"},     {"h2", "a"},       {"h3", "1.5"},        {"lit", "'x y'"},
        {"arr", "[1, 2]"},   {"spaced", "v"},   {"e", "FALLBACK"}, {"e2", "FALLBACK"},   {"under", "t"},
        {"# c", "FALLBACK"}, {"c", "FALLBACK"}, {"", "FALLBACK"},  {"noeq", "FALLBACK"}, {"dup", "2"},
        {"eq", "a=b"},
    };
    // An empty value ("" or nothing after '=') gives the fallback. Commented, keyless and '='-less
    // lines define no key. Keys under [table] still read as top-level keys, and for dup the later
    // line wins.
    testkit::TempDir dir;
    WriteFile(dir / "g.toml", file);
    mirvel::TomlSettings s(dir / "g.toml");
    for (const auto& c : cases) EXPECT_EQ(s.Get(c.key, "FALLBACK"), c.want) << c.key;
    // "e" is still stored in values, even though Get falls back for its empty value.
    EXPECT_EQ(s.values.count("e"), 1u);
    // All 22 input lines are kept, including comments, headers and malformed lines, so that Save
    // can write them back.
    EXPECT_EQ(s.lines.size(), 22u);
}

TEST(TomlSettings, TypedHelpersUseTheTomlWords) {
    testkit::TempDir dir;
    std::string path = dir / "g.toml";
    mirvel::TomlSettings s(path);
    s.SetBool("vsync", true);
    s.SetBool("hdr", false);
    s.SetInt("fps", 120);
    // The middle argument sets the digits after the point: 2 with 1.5f is written as 1.50.
    s.SetFloat("scale", 2, 1.5f);
    ASSERT_TRUE(s.Save());
    // The four keys are appended in sorted order, and booleans use the bare TOML words true and
    // false.
    EXPECT_EQ(ReadFile(path), std::string("\n") + kHeader + "fps = 120\nhdr = false\nscale = 1.50\nvsync = true\n");
    EXPECT_EQ(CheckWithTomllib(dir, path, R"({"fps": 120, "hdr": false, "scale": 1.5, "vsync": true})"), "");
    mirvel::TomlSettings again(path);
    EXPECT_TRUE(again.GetBool("vsync", false));
    EXPECT_FALSE(again.GetBool("hdr", true));
    EXPECT_EQ(again.GetInt("fps", 0), 120);
}

TEST(TomlSettings, LoadDropsUnsavedChangesAndReadsWhatTheGameWrote) {
    testkit::TempDir dir;
    std::string path = dir / "g.toml";
    WriteFile(path, "a = 1\n");
    mirvel::TomlSettings s(path);
    s.Set("a", "2");
    s.Clear();
    WriteFile(path, "a = 7\nb = \"new\"\n");
    // Load rereads the disk, dropping both the pending Set and the Clear. The next Save then
    // writes the game's file back unchanged.
    s.Load();
    EXPECT_EQ(s.Get("a", ""), "7");
    EXPECT_EQ(s.Get("b", ""), "new");
    EXPECT_TRUE(s.dirty.empty());
    EXPECT_TRUE(s.removed.empty());
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(path), "a = 7\nb = \"new\"\n");
}

TEST(TomlSettings, SavedValuesReadBackTheSame) {
    testkit::TempDir dir;
    std::string path = dir / "g.toml";
    mirvel::TomlSettings s(path);
    // The set includes strings that need quoting or escaping: '#', quotes, backslashes, padding,
    // non-ASCII text, and number-like text such as "-0" and "007". Each must read back as the same
    // string after Save.
    const char* values[] = {"plain text", "say \"hi\"", "back\\slash\\", "",          "#hash", "a #b",
                            "'single'",   "[x]",        "  padded  ",    "é ünïcode", "-0",    "007"};
    for (size_t i = 0; i < std::size(values); i++) s.Set("k" + std::to_string(i), values[i]);
    ASSERT_TRUE(s.Save());
    for (size_t i = 0; i < std::size(values); i++) EXPECT_EQ(s.values["k" + std::to_string(i)], values[i]) << i;
}

// ---- Failures: the old file stays and no ".new" is left behind ---------------

TEST(TomlSettings, FailedWriteKeepsTheOldFileAndTheChanges) {
    testkit::TempDir dir;
    std::string path = dir / "g.toml";
    WriteFile(path, "a = 1\n# mine\n");
    mirvel::TomlSettings s(path);
    s.Set("a", "2");
    {
        // The disk is "full": the write fails only at flush or close.
        testkit::FileSizeLimit full(0);
        EXPECT_FALSE(s.Save());
    }
    // The original file, with its "# mine" comment, is unchanged, and the pending value is still
    // held in memory.
    EXPECT_EQ(ReadFile(path), "a = 1\n# mine\n");
    EXPECT_FALSE(testkit::Exists(path + ".new"));
    EXPECT_EQ(s.Get("a", ""), "2");
    // Once there is room again the change is written.
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(path), "a = 2\n# mine\n");
}

TEST(TomlSettings, FailedRenameLeavesNoNewFile) {
    testkit::TempDir dir;
    std::string path = dir / "g.toml";
    // The settings path is a folder holding another file, so the final replace cannot succeed. The
    // folder's content must survive the failed save.
    WriteFile(path + "/inside", "player's file");
    mirvel::TomlSettings s(path);
    s.Set("a", "1");
    EXPECT_FALSE(s.Save());
    EXPECT_FALSE(testkit::Exists(path + ".new"));
    EXPECT_EQ(ReadFile(path + "/inside"), "player's file");
}

TEST(TomlSettings, FolderThatCannotBeMadeFailsTheSave) {
    testkit::TempDir dir;
    // The parent "file" is a regular file, so the folder for g.toml cannot be created and Save
    // fails without touching it.
    WriteFile(dir / "file", "x");
    mirvel::TomlSettings s(dir / "file/g.toml");
    s.Set("a", "1");
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(ReadFile(dir / "file"), "x");
}

TEST(TomlSettings, UnreadableFileGivesNothing) {
    testkit::TempDir dir;
    // A folder in place of the file, and a missing file, both load as empty. Get then returns the
    // fallback.
    fs::create_directories(dir / "folder.toml");
    mirvel::TomlSettings s(dir / "folder.toml");
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.values.empty());
    mirvel::TomlSettings missing(dir / "missing.toml");
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_EQ(missing.Get("a", "f"), "f");
}

} // namespace

namespace {

// A settings file that opens but cannot be read (reading /proc/self/mem at 0
// gives EIO) is never replaced by what little was read.
TEST(TomlSettings, UnreadableFileIsNeverSavedOver) {
    testkit::TempDir dir;
    std::string path = dir / "game.toml";
    // The link points at /proc/self/mem, so opening succeeds but reading fails. The object records
    // unreadable, and Save refuses, leaving the link in place with no ".new" file.
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    mirvel::TomlSettings s(path);
    EXPECT_TRUE(s.unreadable);
    s.Set("fps", "60");
    EXPECT_FALSE(s.Save());
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_FALSE(testkit::Exists(path + ".new"));
}

} // namespace

namespace {

// A pipe or a link to a device in place of the file reads as no file, at
// once: defaults, and a save puts a regular file there.
TEST(TomlSettings, PipeOrDeviceReadsAsNoFileAndIsReplacedOnSave) {
    testkit::TempDir dir;
    testkit::NamedPipe pipe(dir / "pipe.toml");
    ASSERT_TRUE(pipe.ok());
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.toml").c_str()), 0);
    for (std::string path : {pipe.path(), std::string(dir / "zero.toml")}) {
        auto t0 = std::chrono::steady_clock::now();
        mirvel::TomlSettings s(path);
        // Reading must not block on the pipe or copy endless zeros from /dev/zero. The 5-second
        // bound catches a construction that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << path << " blocked";
        EXPECT_FALSE(s.unreadable) << path;
        EXPECT_TRUE(s.lines.empty()) << path;
        EXPECT_EQ(s.GetInt("fps", 30), 30) << path;
        s.SetInt("fps", 60);
        EXPECT_TRUE(s.Save()) << path;
        // symlink_status looks at the path itself rather than its target. It shows the pipe or
        // link was replaced by a regular file, not written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        EXPECT_EQ(ReadFile(path), "\n# Set from The Mirvel Collection launcher\nfps = 60\n") << path;
    }
}

} // namespace
