/*
 * Tests the settings store through MemorySettings, which keeps text values in a public map, and
 * CallbackSettings, which forwards to optional function members. Typed getters parse the stored
 * text and fall back when it is empty or unreadable. Typed setters format text, writing booleans
 * with the true and false words given to the constructor.
 */
#include "support/settings_store.h"

#include <gtest/gtest.h>

namespace {

// One GetBool scenario: the store's own true and false words, the stored text, the fallback passed
// in and the expected answer.
struct BoolCase {
    const char* trueWord;
    const char* falseWord;
    const char* stored;
    bool fallback;
    bool expected;
};

// Besides the store's own words, fixed lowercase words such as yes, on, 1, no and 0 are accepted.
// Matching is case-sensitive, so "YES" yields the fallback, and empty text counts as unset.
TEST(SettingsStore, GetBoolAcceptsOwnAndFixedWords) {
    const BoolCase cases[] = {
        {"on", "off", "yes", false, true},    {"on", "off", "YES", false, false},  {"on", "off", "YES", true, true},
        {"on", "off", "off", true, false},    {"on", "off", "", true, true},       {"on", "off", "", false, false},
        {"true", "false", "on", false, true}, {"true", "false", "0", true, false}, {"true", "false", "no", true, false},
        {"da", "nyet", "da", false, true},    {"da", "nyet", "nyet", true, false}, {"on", "off", "1", false, true},
    };
    for (const BoolCase& c : cases) {
        qel::MemorySettings s(c.trueWord, c.falseWord);
        s.Set("k", c.stored);
        EXPECT_EQ(s.GetBool("k", c.fallback), c.expected) << c.trueWord << " / " << c.stored;
    }
}

// Leading blanks and trailing text are allowed. Text with no leading number, or empty text, gives
// the fallback 99. "4294967297" is 2^32 + 1 and yields 1, its low 32 bits.
TEST(SettingsStore, GetIntReadsLikeStrtol) {
    const struct {
        const char* stored;
        int expected;
    } cases[] = {{"  42px", 42}, {"px42", 99}, {"-7", -7}, {"", 99}, {"+3", 3}, {"4294967297", 1}};
    for (const auto& c : cases) {
        qel::MemorySettings s;
        s.Set("k", c.stored);
        EXPECT_EQ(s.GetInt("k", 99), c.expected) << c.stored;
    }
}

TEST(SettingsStore, GetFloatReadsLikeStrtof) {
    qel::MemorySettings s;
    s.Set("a", " 1.25x");
    s.Set("b", "x1");
    EXPECT_FLOAT_EQ(s.GetFloat("a", 9.0f), 1.25f);
    EXPECT_FLOAT_EQ(s.GetFloat("b", 9.0f), 9.0f);
    EXPECT_FLOAT_EQ(s.GetFloat("missing", 9.0f), 9.0f);
}

// SetFloat's middle argument is the decimal count: 0.5 with 2 gives "0.50", and 2.5 with 0 gives
// "2".
TEST(SettingsStore, TypedSettersWriteExpectedText) {
    qel::MemorySettings s("on", "off");
    s.SetFloat("f2", 2, 0.5f);
    s.SetFloat("f0", 0, 2.5f);
    s.SetInt("i", -15);
    s.SetBool("t", true);
    s.SetBool("f", false);
    EXPECT_EQ(s.values["f2"], "0.50");
    EXPECT_EQ(s.values["f0"], "2");
    EXPECT_EQ(s.values["i"], "-15");
    EXPECT_EQ(s.values["t"], "on");
    EXPECT_EQ(s.values["f"], "off");
}

// Storing an empty value makes Get fall back, and Clear empties the map.
TEST(SettingsStore, EmptyValueMeansNotSet) {
    qel::MemorySettings s;
    s.Set("k", "v");
    s.Set("k", "");
    EXPECT_EQ(s.Get("k", "fb"), "fb");
    s.Clear();
    EXPECT_TRUE(s.values.empty());
}

// With no functions set, Get falls back, Save reports true, and Set and Clear do nothing. With
// functions set, an empty answer from get counts as unset, SetBool sends the false word, and Save
// returns the function's result.
TEST(SettingsStore, CallbackStoreForwardsAndDefaults) {
    qel::CallbackSettings empty;
    EXPECT_EQ(empty.Get("k", "fb"), "fb");
    EXPECT_TRUE(empty.Save());
    empty.Set("k", "v"); // no function: nothing happens
    empty.Clear();

    std::string lastKey, lastValue;
    int clears = 0;
    qel::CallbackSettings s("on", "off");
    s.get = [](std::string_view k) { return k == "a" ? std::string("on") : std::string(); };
    s.set = [&](std::string_view k, const std::string& v) {
        lastKey = k;
        lastValue = v;
    };
    s.save = [] { return false; };
    s.clear = [&] { clears++; };
    EXPECT_EQ(s.Get("a", "fb"), "on");
    EXPECT_EQ(s.Get("b", "fb"), "fb");
    s.SetBool("x", false);
    EXPECT_EQ(lastKey, "x");
    EXPECT_EQ(lastValue, "off");
    EXPECT_FALSE(s.Save());
    s.Clear();
    EXPECT_EQ(clears, 1);
}

} // namespace
