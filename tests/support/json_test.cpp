/*
 * Tests the JSON reader through whole documents and through its low-level readers. A document
 * becomes a JsonValue tree whose type field tells which of items, members, text, number or boolean
 * holds the value, and JsonStringMember looks up a string member by key. The cases cover the
 * nesting depth limit, duplicate-key lookup, escape decoding and number reading independent of the
 * C locale. They also cover which documents are accepted or rejected, and where a JsonCursor
 * offset stands after each reader.
 */
#include "support/json.h"

#include "support/platform.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Returns only whether the whole text parses; the filled value is thrown away.
bool Parses(const std::string& text) {
    qel::JsonValue v;
    return qel::ParseJsonDocument(text, v);
}

// Records a non-fatal failure that prints the text when it does not parse, then returns whatever
// value the parser left.
qel::JsonValue Parse(const std::string& text) {
    qel::JsonValue v;
    EXPECT_TRUE(qel::ParseJsonDocument(text, v)) << text;
    return v;
}

// Wraps inner in depth pairs of brackets, e.g. Nested(2, "1") gives "[[1]]".
std::string Nested(int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Members keep their source order, so indexes 1 to 5 line up with draft, prerelease, id, body and
// assets. The trailing {} still reports Object, with no members.
TEST(Json, ReadsAReleasesAnswer) {
    qel::JsonValue v = Parse(R"( [
        {"tag_name": "packages-v1.2.0", "draft": false, "prerelease": true, "id": 123456789,
         "body": null, "assets": [{"name": "SHA256SUMS.txt", "size": 200}, {"name": "a\"b"}]},
        {}
    ] )");
    ASSERT_EQ(v.type, qel::JsonValue::Array);
    ASSERT_EQ(v.items.size(), 2u);
    const qel::JsonValue& r = v.items[0];
    ASSERT_EQ(r.type, qel::JsonValue::Object);
    ASSERT_EQ(r.members.size(), 6u);
    EXPECT_EQ(qel::JsonStringMember(r.members, "tag_name"), "packages-v1.2.0");
    EXPECT_EQ(r.members[1].key, "draft");
    EXPECT_EQ(r.members[1].value.type, qel::JsonValue::Bool);
    EXPECT_FALSE(r.members[1].value.boolean);
    EXPECT_TRUE(r.members[2].value.boolean);
    EXPECT_EQ(r.members[3].value.type, qel::JsonValue::Number);
    // 123456789 is exactly representable in a double, so exact equality holds.
    EXPECT_EQ(r.members[3].value.number, 123456789.0);
    EXPECT_EQ(r.members[4].value.type, qel::JsonValue::Null);
    const qel::JsonValue& assets = r.members[5].value;
    ASSERT_EQ(assets.items.size(), 2u);
    EXPECT_EQ(qel::JsonStringMember(assets.items[0].members, "name"), "SHA256SUMS.txt");
    // The escaped quote is decoded, so the stored name is the three bytes a, quote, b.
    EXPECT_EQ(qel::JsonStringMember(assets.items[1].members, "name"), "a\"b");
    EXPECT_EQ(v.items[1].type, qel::JsonValue::Object);
    EXPECT_TRUE(v.items[1].members.empty());
}

// The top value is level 0 and each container adds one. Nested(65, "") is the top array plus 64
// nested ones and passes, while a 66th bracket goes over.
TEST(Json, DepthLimitIsSixtyFourLevelsBelowTheTop) {
    EXPECT_TRUE(Parses(Nested(65, "")));
    EXPECT_FALSE(Parses(Nested(66, "")));
    // A scalar inside the innermost array is one more level, so 65 brackets around 1 fail while 64
    // pass.
    EXPECT_FALSE(Parses(Nested(65, "1")));
    EXPECT_TRUE(Parses(Nested(64, "1")));
    std::string objects;
    // Builds 64 nested objects under key k. An empty object as the last value is the 65th
    // container and still passes; a number inside it goes one level too deep.
    for (int i = 0; i < 64; i++) objects += "{\"k\":";
    EXPECT_TRUE(Parses(objects + "{}" + std::string(64, '}')));
    EXPECT_FALSE(Parses(objects + "{\"k\":0}" + std::string(64, '}')));
    // Far deeper than allowed fails quickly, without running out of stack.
    EXPECT_FALSE(Parses(Nested(100000, "")));
    // Open brackets with no closers must also fail, again without exhausting the stack.
    EXPECT_FALSE(Parses(std::string(100000, '[')));
}

// Every duplicate is stored in order. JsonStringMember takes the first member whose key is exactly
// equal, so a case difference or a non-string value gives an empty result.
TEST(Json, DuplicateKeysAreKeptAndTheFirstWins) {
    qel::JsonValue v = Parse(R"({"a": "one", "b": 2, "a": "two"})");
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].key, "a");
    EXPECT_EQ(v.members[2].key, "a");
    EXPECT_EQ(v.members[2].value.text, "two");
    EXPECT_EQ(qel::JsonStringMember(v.members, "a"), "one");
    EXPECT_EQ(qel::JsonStringMember(v.members, "b"), "");
    EXPECT_EQ(qel::JsonStringMember(v.members, "missing"), "");
    EXPECT_EQ(qel::JsonStringMember(v.members, "A"), "");

    // The first "a" is a number, so the lookup returns empty even though a later "a" holds a
    // string; the search stops at the first key match.
    qel::JsonValue w = Parse(R"({"a": 1, "a": "later"})");
    EXPECT_EQ(qel::JsonStringMember(w.members, "a"), "");
}

TEST(Json, StringEscapes) {
    const struct {
        const char* json;
        std::string expected;
    } cases[] = {
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\uD800x")", std::string("\xED\xA0\x80") + "x"}, // lone high half, as it stands
        {R"("\uDC00")", "\xED\xB0\x80"},                     // lone low half
        {R"("\uD800\u0041")", "\xE2\x91\x81"},               // low half not range-checked: U+2441
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\u007F\u0080\u07FF\u0800\uFFFF")", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {R"("\b\f\n\r\t\"\\\/")", "\b\f\n\r\t\"\\/"},
        {R"("\q\'")", "q'"},
        {"\"tab\there\x01\xFF\"", "tab\there\x01\xFF"}, // raw control and high bytes copied
        {R"("")", ""},
    };
    for (const auto& c : cases) {
        qel::JsonValue v = Parse(c.json);
        EXPECT_EQ(v.type, qel::JsonValue::String) << c.json;
        EXPECT_EQ(v.text, c.expected) << c.json;
    }
}

// Strtod-like reading accepts a leading plus, hex, a leading dot, infinity spellings, nan and
// overflow to infinity. Each case is either a bare number or one wrapped in an array.
TEST(Json, NumbersAreReadByStrtod) {
    const struct {
        const char* json;
        double expected;
    } cases[] = {
        {"+1", 1.0},
        {"0x1A", 26.0},
        {"-0.5e2", -50.0},
        {".5", 0.5},
        {"1e999", INFINITY},
        {"-1e999", -INFINITY},
        {"INF", INFINITY},
        {"-Infinity", -INFINITY},
        {"1e-999", 0.0},
        {"[7]", 7.0},
        // Exactly 32 bytes is read whole.
        {"1234567890123456789012345678901", 1234567890123456789012345678901.0},
        {"12345678901234567890123456789012", 12345678901234567890123456789012.0},
    };
    for (const auto& c : cases) {
        qel::JsonValue v = Parse(c.json);
        // Unwraps bracketed cases such as "[7]" to their first element.
        const qel::JsonValue& n = v.type == qel::JsonValue::Array ? v.items.at(0) : v;
        EXPECT_EQ(n.type, qel::JsonValue::Number) << c.json;
        EXPECT_EQ(n.number, c.expected) << c.json;
    }
    qel::JsonValue nan = Parse("nan");
    EXPECT_EQ(nan.type, qel::JsonValue::Number);
    EXPECT_TRUE(std::isnan(nan.number));
    // Only the first 32 bytes of a longer number are read; the rest fails the document.
    EXPECT_FALSE(Parses("123456789012345678901234567890123"));
    EXPECT_FALSE(Parses("[123456789012345678901234567890123]"));
}

// Builds a decimal-comma locale in a temporary folder reached through LOCPATH and switches
// LC_NUMERIC to it. "[1.5, 2,5]" must then still read 1.5, then 2 and 5 as separate items, so the
// parser does not use the locale's decimal point.
TEST(Json, NumbersIgnoreTheProgramLocale) {
    // A locale with a decimal comma, built for this test.
    testkit::TempDir dir;
    std::string make = "localedef -i de_DE -f UTF-8 " + qel::ShellQuote(dir / "de_DE.UTF-8") + " >/dev/null 2>&1";
    // Skips rather than fails when localedef or its locale sources are unavailable.
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", dir.path().c_str(), 1);
    // The current name is copied before switching, since the pointer setlocale returns may be
    // overwritten by the next call.
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5); // the locale is in force
    qel::JsonValue v;
    bool ok = qel::ParseJsonDocument("[1.5, 2,5]", v);
    // Locale and LOCPATH are restored before any ASSERT can leave early, so later tests run in the
    // usual locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    ASSERT_TRUE(ok);
    ASSERT_EQ(v.items.size(), 3u);
    EXPECT_EQ(v.items[0].number, 1.5);
    EXPECT_EQ(v.items[1].number, 2.0);
}

// Whitespace around and between tokens, nested containers, an empty key and negative zero are all
// accepted.
TEST(Json, DocumentsThatParse) {
    const char* good[] = {
        "0",
        "true",
        "false",
        "null",
        "\"s\"",
        "[]",
        "{}",
        " \t\r\n[ 1 , 2 ]\t\r\n ",
        "{ \"a\" : [ ] }",
        "[true,false,null]",
        "[1,[2,[3]]]",
        "{\"\":0}",
        "-0",
    };
    for (const char* text : good) EXPECT_TRUE(Parses(text)) << text;
}

TEST(Json, DocumentsThatFail) {
    const char* bad[] = {
        "",
        " \n\t",
        "-",
        "tru",
        "nul",
        "fals",
        "[tru",
        "[truex]",
        "[nullx]",
        "1 2",
        "{} {}",
        "\"a\" \"b\"",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{a:1}",
        "{\"a\" 1}",
        "{\"a\":}",
        "{1:2}",
        "[1 2]",
        "[1;2]",
        "]",
        "}",
        "\"unterminated",
        "\"ends in backslash\\",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\uD800\\u12\"",
        "\"\\uD800\\uXYZW\"",
        "[",
        "{",
        "[1",
        "{\"a\"",
        "{\"a\":",
        "{\"a\":1",
        "[\"a\",",
        "\v",
        "[1]x",
        "{\"a\":1}}",
        "[1]]",
        "\xEF\xBB\xBF{}",
        "'a'",
    };
    for (const char* text : bad) EXPECT_FALSE(Parses(text)) << "'" << text << "'";
}

// Every proper prefix of a document mixing strings, escapes, numbers, literals and nested
// containers must fail. n stops one short of the full length, so no partial input passes as
// complete.
TEST(Json, EveryTruncationOfAValidDocumentFails) {
    const std::string doc = R"({"name":"v1.0","list":[1,-2.5e3,true,false,null,"\u00e9\uD83D\uDE00"],"o":{}})";
    ASSERT_TRUE(Parses(doc));
    for (size_t n = 0; n < doc.size(); n++) {
        std::string cut = doc.substr(0, n);
        EXPECT_FALSE(Parses(cut)) << cut;
    }
}

// JsonMatchLiteral leaves the offset where it was whenever it fails.
TEST(Json, LowLevelReaders) {
    qel::JsonCursor c{"truex", 0};
    // Asks for five bytes "truey" against "truex"; the mismatch keeps offset 0.
    EXPECT_FALSE(qel::JsonMatchLiteral(c, 5, "truey"));
    EXPECT_EQ(c.offset, 0u);
    EXPECT_TRUE(qel::JsonMatchLiteral(c, 4, "true"));
    EXPECT_EQ(c.offset, 4u);
    EXPECT_FALSE(qel::JsonMatchLiteral(c, 4, "xxxx")); // not enough bytes left
    EXPECT_EQ(c.offset, 4u);

    // Reads exactly four hex digits into unit and stops before the Z; three digits are too few.
    qel::JsonCursor h{"00e9Z", 0};
    uint32_t unit = 0;
    EXPECT_TRUE(qel::ParseJsonHex4(h, unit));
    EXPECT_EQ(unit, 0xE9u);
    EXPECT_EQ(h.offset, 4u);
    qel::JsonCursor shortHex{"abc", 0};
    EXPECT_FALSE(qel::ParseJsonHex4(shortHex, unit));

    // No whitespace is skipped before a string; the cursor ends behind it.
    qel::JsonCursor s{" \"a\"", 0};
    // Output is appended rather than replaced, as "keep:a" shows.
    std::string out = "keep:";
    EXPECT_FALSE(qel::ParseJsonString(s, out));
    s.offset = 1;
    EXPECT_TRUE(qel::ParseJsonString(s, out));
    EXPECT_EQ(out, "keep:a");
    // Offset 4 is just past the closing quote of the string that starts at offset 1.
    EXPECT_EQ(s.offset, 4u);

    // A value stops where it ends: the cursor stands just behind it.
    qel::JsonCursor v{"  [1, 2]  tail", 0};
    qel::JsonValue value;
    EXPECT_TRUE(qel::ParseJsonValue(v, value, 0));
    // Leading blanks are skipped, and offset 8 is right after the closing bracket, before the
    // trailing blanks and tail.
    EXPECT_EQ(v.offset, 8u);
    // The depth argument is the starting level: [] read at 64 passes and at 65 fails, matching the
    // document limit where the 65th bracket is level 64.
    qel::JsonCursor deep{"[]", 0};
    qel::JsonValue d;
    EXPECT_TRUE(qel::ParseJsonValue(deep, d, 64));
    deep.offset = 0;
    qel::JsonValue d2;
    EXPECT_FALSE(qel::ParseJsonValue(deep, d2, 65));
}

} // namespace
