/*
 * Exercises the binary VDF reader and writer, the helpers used when adding a shortcut entry, and
 * the text editor for localconfig.vdf. Binary input is built byte by byte with Bytes. Parse reads
 * it and also requires the whole buffer to be used. Write turns it back into bytes, so round trips
 * can be compared byte for byte. Some tests hand the written output to Python's vdf module or
 * check hashes against Python's zlib through testkit::RunPython, so those need a Python with these
 * modules. The localconfig tests compare whole edited texts with strings built by AppLines and
 * AppsLines, then scan and edit each result again to show the edit is stable.
 */
#include "launcher/online/vdf.h"

#include "tests/harness/steam_fixture.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using mirvel::VdfNode;

namespace {

// Binary VDF bytes, written by hand the way Steam lays them out.
struct Bytes {
    // Accumulated output; every builder method appends here and returns *this so calls can be
    // chained.
    std::vector<uint8_t> b;
    // Appends each int cut to one byte; used for type tags, raw payloads and broken input that no
    // named helper would produce.
    Bytes& raw(std::initializer_list<int> v) {
        for (int x : v) b.push_back((uint8_t)x);
        return *this;
    }
    // Appends the string's bytes followed by a 0 terminator, so keys and string values come out
    // NUL-terminated; a string with an embedded 0 would end early when parsed back.
    Bytes& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    // Tag 0 opens a nested map named key; its children follow until end() writes tag 8.
    Bytes& map(const std::string& key) { return raw({0}).text(key); }
    Bytes& str(const std::string& key, const std::string& v) { return raw({1}).text(key).text(v); }
    // Writes tag 2, the key, then the value least significant byte first: -12345 is 0xFFFFCFC7 as
    // uint32_t, so the four bytes are C7 CF FF FF.
    Bytes& i32(const std::string& key, int32_t v) {
        raw({2}).text(key);
        for (int k = 0; k < 4; k++) b.push_back((uint8_t)((uint32_t)v >> (8 * k)));
        return *this;
    }
    // Tag 8 closes the innermost open map, the root map included.
    Bytes& end() { return raw({8}); }
};

// Succeeds only when ParseVdfMap accepts the bytes and stopped exactly at their end, so anything
// after the root's end tag counts as a failure here.
bool Parse(const std::vector<uint8_t>& bytes, std::vector<VdfNode>& root) {
    size_t pos = 0;
    return mirvel::ParseVdfMap(bytes, pos, root) && pos == bytes.size();
}

// Writes a root child list into a fresh buffer; the round-trip test compares the result with bytes
// that end in the root's closing tag, so the writer must add it.
std::vector<uint8_t> Write(const std::vector<VdfNode>& root) {
    std::vector<uint8_t> out;
    mirvel::WriteVdfMap(root, out);
    return out;
}

// Two other tools' entries with every kind of value, a non-UTF-8 string included.
std::vector<uint8_t> OtherToolsFile() {
    // Layout: a root map holding one map named shortcuts, which holds entries 0 and 1; the final
    // end().end() closes shortcuts and then the root.
    Bytes f;
    f.map("shortcuts");
    f.map("0").i32("appid", -12345).str("AppName", "Tool \xff\xfe one").str("Exe", "\"/opt/tool\"");
    // Tag 3 with a four-byte payload must come back as a VdfRaw4 node; tag 7 on entry 1 carries
    // eight bytes.
    f.raw({3}).text("flags").raw({1, 2, 3, 4});
    // The first end closes tags, the second closes entry 0.
    f.map("tags").str("0", "favorite").end().end();
    f.map("1").str("appname", "Two").raw({7}).text("stamp").raw({9, 8, 7, 6, 5, 4, 3, 2}).end();
    f.end().end();
    return f.b;
}

TEST(Vdf, ParsesAndWritesTheSameBytes) {
    std::vector<uint8_t> file = OtherToolsFile();
    std::vector<VdfNode> root;
    // The root holds only shortcuts; entry 0's children keep file order: 0 appid, 1 AppName, 2
    // Exe, 3 flags.
    ASSERT_TRUE(Parse(file, root));
    ASSERT_EQ(root.size(), 1u);
    const VdfNode& first = root[0].children[0];
    EXPECT_EQ(first.children[0].i, -12345);
    EXPECT_EQ(first.children[1].str, "Tool \xff\xfe one");
    EXPECT_EQ(first.children[3].type, mirvel::VdfRaw4);
    EXPECT_EQ(first.children[3].raw, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(root[0].children[1].children[1].raw.size(), 8u);
    // Byte-for-byte equality shows the writer keeps node order, both raw payloads and the
    // non-UTF-8 bytes unchanged.
    EXPECT_EQ(Write(root), file);
}

TEST(Vdf, DamagedBuffersFail) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"map never ends", Bytes().map("shortcuts").b},
        {"key without its 0", Bytes().raw({1, 'a', 'b'}).b},
        {"string without its 0", Bytes().raw({1}).text("k").raw({'v'}).b},
        {"short int32", Bytes().raw({2}).text("k").raw({1, 2, 3}).b},
        {"short raw4", Bytes().raw({3}).text("k").raw({1, 2}).b},
        {"short raw8", Bytes().raw({7}).text("k").raw({1, 2, 3, 4, 5, 6, 7}).b},
        {"type 4", Bytes().raw({4}).text("k").raw({0, 0, 0, 0}).end().b},
        {"type 5", Bytes().raw({5}).text("k").end().b},
        {"type 6", Bytes().raw({6}).text("k").end().b},
        {"type 0x0A", Bytes().raw({0x0A}).text("k").raw({0, 0, 0, 0, 0, 0, 0, 0}).end().b},
    };
    // Each case calls ParseVdfMap directly rather than Parse, so the parser itself must report the
    // damage and the end-of-buffer check cannot hide it; tags 4, 5, 6 and 0x0A must be refused
    // even when a plausible payload and end tag follow.
    for (const auto& c : cases) {
        std::vector<VdfNode> root;
        size_t pos = 0;
        EXPECT_FALSE(mirvel::ParseVdfMap(c.bytes, pos, root)) << c.name;
    }
    std::vector<VdfNode> root;
    // A lone end tag is a valid, empty root.
    EXPECT_TRUE(Parse({8}, root));
    EXPECT_TRUE(root.empty());
    // A trailing byte parses but leaves pos short of the end: callers call that damaged.
    std::vector<uint8_t> trailing = Bytes().end().raw({0}).b;
    size_t pos = 0;
    // ParseVdfMap stops after the root's end tag at pos 1 and leaves the extra byte for the caller
    // to judge.
    EXPECT_TRUE(mirvel::ParseVdfMap(trailing, pos, root));
    EXPECT_EQ(pos, 1u);
}

TEST(Vdf, DeepNestingIsDamagedNotAStackOverflow) {
    // Builds depth nested maps named m and then depth+1 end tags, the extra one closing the root.
    auto nested = [](int depth) {
        Bytes f;
        for (int i = 0; i < depth; i++) f.map("m");
        for (int i = 0; i <= depth; i++) f.end();
        return f.b;
    };
    std::vector<VdfNode> root;
    EXPECT_TRUE(Parse(nested(mirvel::kVdfMaxDepth - 1), root)); // the root counts as one
    root.clear();
    // One level more than the accepted case must be refused.
    EXPECT_FALSE(Parse(nested(mirvel::kVdfMaxDepth), root));
    root.clear();
    // A very deep input must also be refused by the depth limit, not by running out of stack.
    EXPECT_FALSE(Parse(nested(200000), root));
}

TEST(Vdf, PythonVdfReadsWhatWeWrite) {
    testkit::TempDir tmp;
    std::vector<VdfNode> root;
    ASSERT_TRUE(Parse(OtherToolsFile(), root));
    // Entry 1 has no such key, so the written file must carry an added node that Python can read
    // back.
    mirvel::SetVdfString(root[0].children[1].children, "LaunchOptions", "-fast 'x'");
    std::vector<uint8_t> out = Write(root);
    testkit::WriteFile(tmp / "s.vdf", std::string(out.begin(), out.end()));
    int code = 0;
    // The script prints appid as a signed number and checks that the two invalid bytes read as
    // U+FFFD replacements; it also prints the added option and a nested tag value, and any
    // exception gives a non-zero exit code.
    std::string printed = testkit::RunPython(R"(
import sys, vdf
d = vdf.binary_loads(open(sys.argv[1], 'rb').read())
s = d['shortcuts']
print(s['0']['appid'], s['0']['AppName'] == 'Tool \ufffd\ufffd one', s['1']['LaunchOptions'], s['0']['tags']['0'])
)",
                                             {tmp / "s.vdf"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(printed, "-12345 True -fast 'x' favorite\n");
}

TEST(Vdf, SetVdfStringMatchesKeysIgnoringCase) {
    // c[0] has a different key, c[1] is a map keyed Icon and c[2] a string keyed icon; ICON must
    // hit only the first case-insensitive match, c[1], even though it is a map.
    std::vector<VdfNode> c(3);
    c[0].type = mirvel::VdfInt32;
    c[0].key = "AppId";
    c[1].type = mirvel::VdfMap;
    c[1].key = "Icon";
    c[1].children.resize(2);
    c[2].type = mirvel::VdfString;
    c[2].key = "icon";
    mirvel::SetVdfString(c, "ICON", "/grid/1_icon.png");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1].type, mirvel::VdfString); // the map became a string, key kept
    EXPECT_EQ(c[1].key, "Icon");
    EXPECT_EQ(c[1].str, "/grid/1_icon.png");
    // Later matches are left alone, so one call never updates two nodes.
    EXPECT_EQ(c[2].str, "");
    // A key not present is appended as a new string node.
    mirvel::SetVdfString(c, "StartDir", "\"/opt\"");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].key, "StartDir");
    EXPECT_EQ(c[3].type, mirvel::VdfString);
    // ic is a prefix of icon but not equal to it, so it is appended rather than matched, giving
    // five nodes.
    mirvel::SetVdfString(c, "ic", "x"); // same length needed
    EXPECT_EQ(c.size(), 5u);
}

TEST(Vdf, ShortcutAppIdIsZlibsCrcWithTheTopBit) {
    // Pairs of executable and name; the last pair is a single non-UTF-8 byte with an empty name.
    const std::string inputs[][2] = {
        {"\"/x/My Games/Mirvel's Launcher/MirvelCollection-1.0.8-linux-x86_64.AppImage\"", "The Mirvel Collection"},
        {"\"/usr/bin/tool\"", "Tool"},
        {"", "My Games"},
        {"\xff", ""},
    };
    std::vector<std::string> args;
    for (const auto& in : inputs) {
        args.push_back(in[0]);
        args.push_back(in[1]);
    }
    int code = 0;
    // os.fsencode gives back each argument's raw bytes, so Python hashes the same bytes as the C++
    // call, then sets the top bit.
    std::string printed = testkit::RunPython(R"(
import os, sys, zlib
a = [os.fsencode(x) for x in sys.argv[1:]]
for i in range(0, len(a), 2):
    print(zlib.crc32(a[i] + a[i + 1]) | 0x80000000)
)",
                                             args, &code);
    ASSERT_EQ(code, 0);
    std::string want;
    for (size_t i = 0; i < args.size(); i += 2)
        want += std::to_string(mirvel::ShortcutAppId(args[i], args[i + 1])) + "\n";
    EXPECT_EQ(printed, want);
    // The CRC-32 of no bytes is 0, so the result is the top bit alone.
    EXPECT_EQ(mirvel::ShortcutAppId("", ""), 0x80000000u);
    // The decimal text has no minus sign, so the value stays unsigned even with the top bit set.
    EXPECT_EQ(std::to_string(mirvel::ShortcutAppId("\"/usr/bin/tool\"", "Tool")).find('-'), std::string::npos);
}

TEST(Vdf, UnquoteRemovesOnePair) {
    // A pair is stripped only when the string starts and ends with a quote and has at least two
    // characters: a lone quote stays, and only the outer pair of ""x"" goes.
    const std::pair<std::string, std::string> cases[] = {
        {"\"/opt/a b\"", "/opt/a b"}, {"\"", "\""},           {"\"\"", ""}, {"\"abc", "\"abc"},
        {"abc\"", "abc\""},           {"\"\"x\"\"", "\"x\""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mirvel::Unquote(c.first), c.second) << c.first;
}

TEST(Vdf, NormalPathMakesSpellingsEqual) {
    std::error_code ec;
    // Dot segments, doubled slashes and .. are folded away without requiring the folders to exist.
    EXPECT_EQ(mirvel::NormalPath("/opt/./games//mirvel", ec), "/opt/games/mirvel");
    EXPECT_EQ(mirvel::NormalPath("/opt/x/../games/mirvel", ec), "/opt/games/mirvel");
    std::string cwd = fs::current_path().string();
    // A relative path is joined to the current working folder first.
    EXPECT_EQ(mirvel::NormalPath("a/./b", ec), cwd + "/a/b");
}

TEST(Vdf, WriteFileAtomicReplacesOrKeepsTheFile) {
    testkit::TempDir tmp;
    std::string target = tmp / "shortcuts.vdf";
    testkit::WriteFile(target, "old");
    // The new contents are staged under target plus .mirvel-new, and that name must be gone after
    // success.
    EXPECT_TRUE(mirvel::WriteFileAtomic(target, {'n', 'e', 'w'}));
    EXPECT_EQ(testkit::ReadFile(target), "new");
    EXPECT_FALSE(testkit::Exists(target + ".mirvel-new"));

    // A full disk shows at flush or close: the file stays, the new one goes.
    {
        // The limit is held only inside this block, so later writes in the test work again.
        testkit::FileSizeLimit full(0);
        EXPECT_FALSE(mirvel::WriteFileAtomic(target, std::vector<uint8_t>(100, 'x')));
    }
    EXPECT_EQ(testkit::ReadFile(target), "new");
    std::error_code ec;
    // symlink_status is used so that even a dangling link at the staging name would count as left
    // behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".mirvel-new", ec)));
}

// ---- localconfig.vdf ---------------------------------------------------------------

const uint32_t kAppId = 3416086938u; // above 2^31: must be written unsigned
// Key and value separated by two tabs, exactly as the edit must write them.
const char* kSetting = "\"UseSteamControllerConfig\"\t\t\"0\"";

// Expected app block: the app id and braces at two tabs, the setting at three; eol lets the same
// builder serve the CRLF case.
std::string AppLines(const std::string& eol) {
    return "\t\t\"3416086938\"" + eol + "\t\t{" + eol + "\t\t\t" + kSetting + eol + "\t\t}" + eol;
}
// Expected apps section when the editor has to create it, holding only the new app block.
std::string AppsLines(const std::string& eol) { return "\t\"apps\"" + eol + "\t{" + eol + AppLines(eol) + "\t}" + eol; }

TEST(LocalConfig, EditsTheAppBlockAndNothingElse) {
    const std::string head = "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n\t\t\"x\"\t\t\"1\"\n\t}\n";
    const std::string appsHead = head + "\t\"apps\"\n\t{\n\t\t\"12\"\n\t\t{\n\t\t\t\"a\"\t\t\"b\"\n\t\t}\n";
    const std::string crlfHead = "\"UserLocalConfigStore\"\r\n{\r\n\t\"x\"\t\t\"1\"\r\n";
    // Each case holds an input and either the full text expected after an edit or an empty out
    // when no edit should be made.
    const struct {
        const char* name;
        std::string in;
        std::string out; // "" when the file is left as it is
    } cases[] = {
        {"no apps", head + "}\n", head + AppsLines("\n") + "}\n"},
        {"no app block", appsHead + "\t}\n}\n", appsHead + AppLines("\n") + "\t}\n}\n"},
        {"app block without the key", appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"other\"\t\"1\"\n\t\t}\n\t}\n}\n",
         appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"other\"\t\"1\"\n\t\t\t" + kSetting + "\n\t\t}\n\t}\n}\n"},
        {"1 becomes 0 in place",
         appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"usesteamcontrollerconfig\"  \"1\" // mine\n\t\t}\n\t}\n}\n",
         appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"usesteamcontrollerconfig\"  \"0\" // mine\n\t\t}\n\t}\n}\n"},
        {"0 untouched", appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t" + kSetting + "\n\t\t}\n\t}\n}\n", ""},
        {"a block of that name is stepped over",
         appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"UseSteamControllerConfig\" { \"0\" \"0\" }\n\t\t}\n\t}\n}\n",
         appsHead + "\t\t\"3416086938\"\n\t\t{\n\t\t\t\"UseSteamControllerConfig\" { \"0\" \"0\" }\n\t\t\t" + kSetting +
             "\n\t\t}\n\t}\n}\n"},
        {"CRLF", crlfHead + "}\r\n", crlfHead + AppsLines("\r\n") + "}\r\n"},
        {"unquoted word", "#include \"other.vdf\"\n" + head + "}\n", ""},
        {"unquoted value", head + "\t\"y\" 1\n}\n", ""},
        {"lone slash", head + "/\n}\n", ""},
        {"unclosed string", head + "\t\"y\n}\n", ""},
        {"unclosed block", head, ""},
        {"stray brace", head + "}\n}\n", ""},
        {"nested store", "\"Outer\"\n{\n" + head + "}\n}\n", ""},
        {"no store", "\"Other\"\n{\n}\n", ""},
        {"comment with braces", head + "\t// } {\n}\n", head + "\t// } {\n" + AppsLines("\n") + "}\n"},
        {"escaped quote", head + "\t\"q\"\t\"a\\\"}\"\n}\n", head + "\t\"q\"\t\"a\\\"}\"\n" + AppsLines("\n") + "}\n"},
        // The brace's line starts inside the block's last token, or there is no line before it.
        {"one-line apps", "\"UserLocalConfigStore\"\n{\n\t\"apps\" { }\n}\n",
         "\"UserLocalConfigStore\"\n{\n\t\"apps\" { \n" + AppLines("\n") + "}\n}\n"},
        {"first line", "\"UserLocalConfigStore\" { }", "\"UserLocalConfigStore\" { \n" + AppsLines("\n") + "}"},
        {"string over lines", "\"UserLocalConfigStore\"\n{\n\t\"n\" \"a\nb\" }\n",
         "\"UserLocalConfigStore\"\n{\n\t\"n\" \"a\nb\" \n" + AppsLines("\n") + "}\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Must report no change for text already set to 0 and for text that does not scan as
        // expected: unquoted words or values, a lone slash, unclosed strings or blocks, a stray
        // brace, or a missing or nested store.
        bool changed = mirvel::EditLocalConfig(c.in, kAppId, out);
        EXPECT_EQ(changed, !c.out.empty()) << c.name;
        if (!changed) continue;
        EXPECT_EQ(out, c.out) << c.name;
        // The result scans, and a second edit changes nothing.
        std::vector<mirvel::VdfToken> tokens;
        // The output must scan again and a second edit must report no change, so repeated runs
        // leave the file alone.
        EXPECT_TRUE(mirvel::ScanVdfText(out, tokens)) << c.name;
        std::string again;
        EXPECT_FALSE(mirvel::EditLocalConfig(out, kAppId, again)) << c.name;
    }
}

TEST(LocalConfig, PythonVdfReadsTheEditedFile) {
    // An apps section already holding app 7 with an empty block.
    std::string in = "\"UserLocalConfigStore\"\n{\n\t\"apps\"\n\t{\n\t\t\"7\"\n\t\t{\n\t\t}\n\t}\n}\n";
    std::string out;
    ASSERT_TRUE(mirvel::EditLocalConfig(in, kAppId, out));
    testkit::TempDir tmp;
    testkit::WriteFile(tmp / "localconfig.vdf", out);
    int code = 0;
    std::string printed = testkit::RunPython(R"(
import sys, vdf
d = vdf.load(open(sys.argv[1]))
print(d['UserLocalConfigStore']['apps']['3416086938']['UseSteamControllerConfig'], len(d['UserLocalConfigStore']['apps']))
)",
                                             {tmp / "localconfig.vdf"}, &code);
    EXPECT_EQ(code, 0);
    // The count of 2 shows app 7 was kept beside the new app.
    EXPECT_EQ(printed, "0 2\n");
}

TEST(LocalConfig, DisableSteamInputBacksUpThenReplaces) {
    testkit::TempDir tmp;
    std::string file = tmp / "localconfig.vdf";
    std::string before = "\"UserLocalConfigStore\"\n{\n}\n";
    testkit::WriteFile(file, before);
    // Takes the folder, edits localconfig.vdf inside it, and first copies the original text to
    // .mirvel-backup.
    mirvel::DisableSteamInput(tmp.path(), kAppId);
    EXPECT_EQ(testkit::ReadFile(file), "\"UserLocalConfigStore\"\n{\n" + AppsLines("\n") + "}\n");
    EXPECT_EQ(testkit::ReadFile(file + ".mirvel-backup"), before);

    // Already "0": not rewritten, no fresh backup.
    std::string after = testkit::ReadFile(file);
    // The backup is overwritten with a marker so the next call can show it made no fresh one.
    testkit::WriteFile(file + ".mirvel-backup", "older");
    mirvel::DisableSteamInput(tmp.path(), kAppId);
    EXPECT_EQ(testkit::ReadFile(file), after);
    EXPECT_EQ(testkit::ReadFile(file + ".mirvel-backup"), "older");

    // A write that fails leaves the file as it was.
    testkit::WriteFile(file, before);
    {
        // With writes limited the edit fails; the original must stay and no staging file may
        // remain.
        testkit::FileSizeLimit full(0);
        mirvel::DisableSteamInput(tmp.path(), kAppId);
    }
    EXPECT_EQ(testkit::ReadFile(file), before);
    EXPECT_FALSE(testkit::Exists(file + ".mirvel-new"));

    // No file: nothing is made.
    testkit::TempDir empty;
    // In an empty folder the function must not create localconfig.vdf.
    mirvel::DisableSteamInput(empty.path(), kAppId);
    EXPECT_FALSE(testkit::Exists(empty / "localconfig.vdf"));
}

} // namespace
