#include "support/json.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace qel {

// A value at depth 65 or deeper fails, which bounds recursion on deeply nested input.
static const int kMaxDepth = 64;

static bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static void SkipSpace(JsonCursor& c) {
    while (c.offset < c.text.size() && IsJsonSpace(c.text[c.offset])) c.offset++;
}

static bool AtEnd(const JsonCursor& c) { return c.offset >= c.text.size(); }

// Numbers are read in the "C" locale whatever the program's locale is.
static double ReadNumberC(const char* s, char** end) {
    // The locale is made once, on the first call. If newlocale fails, plain strtod runs instead,
    // under the program's current locale.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (cLocale) return strtod_l(s, end, cLocale);
    return std::strtod(s, end);
}

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 takes the second branch: 0xC0|3
// gives 0xC3 and 0x80|0x29 gives 0xA9.
static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

bool JsonMatchLiteral(JsonCursor& cursor, size_t length, const char* literal) {
    // The size check comes first so memcmp never reads past the text; only a prefix has to match,
    // so "trueX" passes here and fails later.
    if (cursor.text.size() - cursor.offset < length) return false;
    if (std::memcmp(cursor.text.data() + cursor.offset, literal, length) != 0) return false;
    cursor.offset += length;
    return true;
}

bool ParseJsonHex4(JsonCursor& cursor, uint32_t& out) {
    // On a failure the offset stays where it was. For example, "00e9" gives 0xE9 and moves the
    // cursor by 4.
    if (cursor.text.size() - cursor.offset < 4) return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        char c = cursor.text[cursor.offset + i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (uint32_t)(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    cursor.offset += 4;
    out = value;
    return true;
}

bool ParseJsonString(JsonCursor& cursor, std::string& out) {
    if (AtEnd(cursor) || cursor.text[cursor.offset] != '"') return false;
    cursor.offset++;
    while (!AtEnd(cursor)) {
        // Bytes other than a quote or a backslash, control characters included, are copied
        // unchanged.
        char c = cursor.text[cursor.offset++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (AtEnd(cursor)) return false;
        char e = cursor.text[cursor.offset++];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            uint32_t cp = 0;
            if (!ParseJsonHex4(cursor, cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF && cursor.text.size() - cursor.offset >= 2 &&
                cursor.text[cursor.offset] == '\\' && cursor.text[cursor.offset + 1] == 'u') {
                cursor.offset += 2;
                uint32_t low = 0;
                if (!ParseJsonHex4(cursor, low)) return false;
                // The low half is not range-checked; lone halves are encoded as they stand.
                cp = cp * 1024 + low - 56613888;
            }
            AppendUtf8(out, cp);
            break;
        }
        default:
            out += e;
            break; // \" \\ \/ and unknown escapes stand for themselves
        }
    }
    // The text ended before the closing quote.
    return false;
}

bool ParseJsonValue(JsonCursor& cursor, JsonValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace(cursor);
    if (AtEnd(cursor)) return false;
    char c = cursor.text[cursor.offset];

    if (c == '"') {
        out.type = JsonValue::String;
        return ParseJsonString(cursor, out.text);
    }

    if (c == '[') {
        out.type = JsonValue::Array;
        cursor.offset++;
        SkipSpace(cursor);
        // An empty array returns here. Without this check, "[]" would send ']' to ParseJsonValue,
        // which fails on it; a trailing comma, as in "[1,]", fails in the same way.
        if (!AtEnd(cursor) && cursor.text[cursor.offset] == ']') {
            cursor.offset++;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!ParseJsonValue(cursor, item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            SkipSpace(cursor);
            if (AtEnd(cursor)) return false;
            // The separator is consumed before it is tested, so ']' closes the array. Any other
            // byte fails, with the cursor one byte past it.
            char sep = cursor.text[cursor.offset++];
            if (sep == ',') continue;
            return sep == ']';
        }
    }

    if (c == '{') {
        out.type = JsonValue::Object;
        cursor.offset++;
        SkipSpace(cursor);
        if (!AtEnd(cursor) && cursor.text[cursor.offset] == '}') {
            cursor.offset++;
            return true;
        }
        for (;;) {
            JsonMember member;
            SkipSpace(cursor);
            // Keys must be quoted strings; a bare word fails here.
            if (!ParseJsonString(cursor, member.key)) return false;
            SkipSpace(cursor);
            if (AtEnd(cursor) || cursor.text[cursor.offset] != ':') return false;
            cursor.offset++;
            if (!ParseJsonValue(cursor, member.value, depth + 1)) return false;
            out.members.push_back(std::move(member));
            SkipSpace(cursor);
            if (AtEnd(cursor)) return false;
            char sep = cursor.text[cursor.offset++];
            if (sep == ',') continue;
            return sep == '}';
        }
    }

    if (JsonMatchLiteral(cursor, 4, "true")) {
        out.type = JsonValue::Bool;
        out.boolean = true;
        return true;
    }
    if (JsonMatchLiteral(cursor, 5, "false")) {
        out.type = JsonValue::Bool;
        out.boolean = false;
        return true;
    }
    // null leaves out as it was passed in, which is Null in its default state.
    if (JsonMatchLiteral(cursor, 4, "null")) return true;

    // strtod's syntax, over a NUL-terminated copy of at most 32 bytes.
    char buffer[33];
    // A number longer than 32 bytes is read only up to its 32nd byte, and the rest stays at the
    // cursor for the caller to reject.
    size_t n = cursor.text.size() - cursor.offset;
    if (n > 32) n = 32;
    std::memcpy(buffer, cursor.text.data() + cursor.offset, n);
    buffer[n] = 0;
    char* end = buffer;
    double value = ReadNumberC(buffer, &end);
    // strtod consumed nothing, so no value starts here.
    if (end == buffer) return false;
    out.type = JsonValue::Number;
    out.number = value;
    cursor.offset += (size_t)(end - buffer);
    return true;
}

std::string JsonStringMember(const std::vector<JsonMember>& members, std::string_view key) {
    for (const JsonMember& m : members) {
        // Only the first member with the key decides. A later duplicate is never looked at, even
        // when the first one is not a String.
        if (m.key != key) continue;
        if (m.value.type == JsonValue::String) return m.value.text;
        return "";
    }
    return "";
}

bool ParseJsonDocument(std::string_view text, JsonValue& out) {
    JsonCursor cursor{text, 0};
    if (!ParseJsonValue(cursor, out, 0)) return false;
    SkipSpace(cursor);
    // Anything other than whitespace after the value fails the whole document.
    return AtEnd(cursor);
}

} // namespace qel
