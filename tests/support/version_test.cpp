/*
 * Tests the qel version helpers, each as a table of inputs and expected results. ParseVersion
 * splits text into a number list and a pre-release list, CompareVersions returns -1, 0 or 1,
 * IsPrerelease reports a pre-release part, and GlobMatch matches '*' patterns. Each row streams
 * its input into the failure message, so a failing row names itself.
 */
#include "support/version.h"

#include <gtest/gtest.h>

namespace {

// The rows pin the parse rules. A leading v or V is ignored. Numbers end at '-' or '+', and
// trailing zero parts are removed down to one, so "0.0" gives {0}. Letter and digit runs in the
// pre-release become separate lower-case identifiers, and digits stay text ("007"). Everything
// after '+' is dropped. A '-' with no identifiers after it yields {"0"}. For example,
// "2.0-Beta.10+build.7" gives {2} and {"beta", "10"}.
TEST(Version, ParseSplitsNumbersAndPreRelease) {
    const struct {
        const char* text;
        std::vector<int64_t> numbers;
        std::vector<std::string> pre;
    } cases[] = {
        {"V1.2.3", {1, 2, 3}, {}},
        {"1.0.8-rc1", {1, 0, 8}, {"rc", "1"}},
        {"2.0-Beta.10+build.7", {2}, {"beta", "10"}},
        {"1.0-", {1}, {"0"}},
        {"1.2.0.0", {1, 2}, {}},
        {"0.0", {0}, {}},
        {"", {0}, {}},
        {"v", {0}, {}},
        {"+1.2", {0}, {}},
        {"1.", {1}, {}}, // 1 and 0, the trailing zero removed
        {"1..3", {1, 0, 3}, {}},
        {"x.7", {0, 7}, {}},
        {"1.2beta", {1, 2}, {}},                        // strtoll stops at the letter
        {" 4.5", {4, 5}, {}},                           // leading blanks skipped
        {"99999999999999999999.1", {INT64_MAX, 1}, {}}, // saturates
        {"1.0.0-..--", {1}, {"0"}},
        {"1-RC1beta22", {1}, {"rc", "1", "beta", "22"}},
        {"1-rc.-1", {1}, {"rc", "1"}},
        {"1-a_b c\xC3\xA9"
         "d",
         {1},
         {"a", "b", "c", "d"}}, // bytes from 0x80 up separate
        {"1.0.0-rc-1", {1}, {"rc", "1"}},
        {"1.0.0-007", {1}, {"007"}},
        {"1+meta-data", {1}, {}},
    };
    for (const auto& c : cases) {
        qel::Version v = qel::ParseVersion(c.text);
        EXPECT_EQ(v.numbers, c.numbers) << c.text;
        EXPECT_EQ(v.preRelease, c.pre) << c.text;
    }
}

// Numbers compare part by part as integers, with missing parts read as zero, so "1.0" equals "v1".
// A pre-release sorts below the same version without one. Numeric identifiers sort below
// alphanumeric ones and compare by value, so "rc.01" equals "rc.1". Build data is ignored. Values
// past INT64_MAX saturate, so twenty nines equal 9223372036854775807 in both lists.
TEST(Version, CompareGivesTheOneOrder) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.0.9", "1.0.10", -1},
        {"1.10", "1.9", 1},
        {"1.0.8", "v1.0.8", 0},
        {"2.0.0-beta.1", "2.0.0", -1},
        {"2.0.0", "2.0.0-beta.1", 1},
        {"2.0.0-1", "2.0.0-a", -1},
        {"2.0.0-a", "2.0.0-1", 1},
        {"1.0.0-rc.2", "1.0.0-rc.10", -1},
        {"", "0", 0},
        {"v", "0.0.0", 0},
        {"1.0", "1.0.0", 0},
        {"1.0", "v1", 0},
        {"1.0.0-rc.1", "1.0.0-RC1", 0},
        {"1.0.0-rc.1", "1.0.0-rc-1", 0},
        {"1.0.0+build5", "1.0.0", 0},
        {"1.0.0-rc.01", "1.0.0-rc.1", 0},
        {"1.0.0-", "1.0.0-0", 0},
        {"1.0.0-", "1.0.0", -1},
        {"1.2.3.4", "1.2.3", 1},
        {"1.2.3", "1.2.3.0.0.1", -1},
        {"99999999999999999999", "9223372036854775807", 0},
        {"1-99999999999999999999", "1-9223372036854775807", 0},
        {"1.0.0-alphb", "1.0.0-alpha", 1},
        {"1.0.0-alpha", "1.0.0-alphabet", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Every ordered pair is compared, each entry with itself included, so both directions and equality
// are checked. The expected sign comes from the two positions alone.
TEST(Version, PreReleaseChainIsStrictlyIncreasing) {
    const char* chain[] = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0"};
    const int n = (int)(sizeof(chain) / sizeof(chain[0]));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            EXPECT_EQ(qel::CompareVersions(chain[i], chain[j]), i < j ? -1 : (i > j ? 1 : 0))
                << chain[i] << " vs " << chain[j];
}

// A '-' marks a pre-release even with nothing after it ("-", "1.2.3-"). A '-' that follows '+'
// does not.
TEST(Version, IsPrerelease) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"1.2.3-", true},    {"1.2.3+meta-data", false}, {"1.2.3", false},
                 {"v2.0-beta", true}, {"1.0.0-rc.1", true},       {"", false},
                 {"-", true},         {"1.0-...", true}};
    for (const auto& c : cases) EXPECT_EQ(qel::IsPrerelease(c.text), c.expected) << c.text;
}

// '*' matches any run, the empty run included, and every other byte must match exactly and
// case-sensitively over the whole text. An empty pattern matches nothing, not even empty text,
// while "*" and "**" match it.
TEST(Version, GlobMatch) {
    const struct {
        const char* text;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"MirvelCollection-1.0.9-linux-x86_64.AppImage", "MirvelCollection-*-linux-x86_64.AppImage", true},
        {"MirvelCollection-1.0.9-linux-aarch64.AppImage", "MirvelCollection-*-linux-x86_64.AppImage", false},
        {"mirvelcollection-1.0.9-linux-x86_64.AppImage", "MirvelCollection-*-linux-x86_64.AppImage", false},
        {"abc", "", false},
        {"", "", false},
        {"", "*", true},
        {"", "**", true},
        {"", "a*", false},
        {"aXbXc", "a*c", true},
        {"abc", "a*b", false},
        {"abcbd", "a*b*d", true},
        {"aaab", "*ab", true},
        {"ab", "ab", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"abc", "*", true},
        {"a*c", "a*c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel::GlobMatch(c.text, c.pattern), c.expected) << "'" << c.text << "' ~ '" << c.pattern << "'";
}

} // namespace
