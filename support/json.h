// A small recursive-descent JSON reader: text in, a tree of JsonValue out. It
// reads; it never writes JSON. Numbers are read by strtod (so "+1", "0x1A",
// "inf" and "nan" are numbers), and at most 64 levels of nesting are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct JsonMember;

struct JsonValue {
    enum Type : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    Type type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                // String, UTF-8 with escapes resolved
    std::vector<JsonValue> items;    // Array, in document order
    std::vector<JsonMember> members; // Object, in document order; duplicate keys all kept
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// The text being read (not owned: it must outlive the parse) and the offset the
// reader has reached.
struct JsonCursor {
    std::string_view text;
    size_t offset = 0;
};

// Parses one value at the cursor into out (passed in default state). On success
// the cursor stands just behind the value. On failure out and the cursor are
// left somewhere in between: discard both. The top value has depth 0.
bool ParseJsonValue(JsonCursor& cursor, JsonValue& out, int depth);
// A quoted string starting exactly at the cursor; appends the resolved bytes.
bool ParseJsonString(JsonCursor& cursor, std::string& out);
// Exactly four hex digits of a \u escape.
bool ParseJsonHex4(JsonCursor& cursor, uint32_t& out);
// Advances past literal when the next length bytes equal it.
bool JsonMatchLiteral(JsonCursor& cursor, size_t length, const char* literal);
// The text of the first member named key when that member is a String, else "".
std::string JsonStringMember(const std::vector<JsonMember>& members, std::string_view key);

// A whole document: one value followed by nothing but whitespace.
bool ParseJsonDocument(std::string_view text, JsonValue& out);

} // namespace qel
