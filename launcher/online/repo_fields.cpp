/*
 * Pulls a few fields from a GitHub repository answer by plain text search, without a full JSON
 * parser, and formats them for display. JsonField finds the first quoted key and reads either a
 * string value, with simple escape handling, or a bare value ending at a newline, comma or closing
 * brace. PushedDateText and StarCount turn those results into a short date and a clamped number.
 * PictureExtension picks a safe cache-file suffix from a picture address.
 */
#include "launcher/online/repo_fields.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace mirvel {

static void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += (char)code;
    } else if (code < 0x800) {
        out += (char)(0xC0 | (code >> 6));
        out += (char)(0x80 | (code & 0x3F));
    } else {
        out += (char)(0xE0 | ((code >> 12) & 0x0F));
        out += (char)(0x80 | ((code >> 6) & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    }
}

std::string JsonField(const std::string& text, const std::string& key) {
    // Matches the first quoted key anywhere in the text, including inside nested objects.
    size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    // Skips the key and its two quotes before looking for the colon.
    size_t colon = text.find(':', at + key.size() + 2);
    if (colon == std::string::npos) return "";
    size_t i = colon + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
    if (i >= text.size()) return "";
    std::string out;
    if (text[i] == '"') {
        for (i++; i < text.size() && text[i] != '"'; i++) {
            char c = text[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i + 1 >= text.size()) {
                out += c; // a backslash that ends the text stays
                break;
            }
            char e = text[++i];
            if (e == 'u' && i + 4 < text.size()) {
                std::string hex = text.substr(i + 1, 4);
                AppendUtf8(out, std::strtoul(hex.c_str(), nullptr, 16));
                i += 4;
            } else if (e == 'n' || e == 't') {
                out += ' ';
            } else {
                out += e;
            }
        }
        return out;
    }
    // Example: "stargazers_count": 42, gives 42, and a bare null gives an empty string.
    size_t end = text.find_first_of("\n,}", i);
    out = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    return out == "null" ? std::string() : out;
}

std::string PushedDateText(const std::string& pushedAt) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year = 0, month = 0, day = 0;
    // sscanf stops after the third number, so the time part is ignored. The month is checked
    // because it indexes kMonths, and %d prints the day without a leading zero.
    if (std::sscanf(pushedAt.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return "";
    if (month < 1 || month > 12) return "";
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%d %s %d", day, kMonths[month - 1], year);
    return buffer;
}

int StarCount(const std::string& text) {
    if (text.empty()) return -1;
    // strtoll stops at the first non-digit and saturates on overflow, and the clamps then fit the
    // value into an int. Text with no leading digits gives 0, not -1.
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n < 0) return 0;
    if (n > INT_MAX) return INT_MAX;
    return (int)n;
}

std::string PictureExtension(const std::string& url) {
    // Only the last path piece counts: the host's dots must not reach a file name.
    size_t slash = url.rfind('/');
    size_t dot = url.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ".img";
    std::string ext = url.substr(dot);
    for (char c : ext)
        if (!(c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return ".img";
    return ext;
}

} // namespace mirvel
