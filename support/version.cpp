/*
 * Parses version strings into numeric components and pre-release identifiers, then orders them.
 * Missing numbers count as zero, a release ranks above its own pre-releases, and identifiers are
 * compared pair by pair. CompareVersions parses both sides again on each call. GlobMatch is a
 * separate backtracking wildcard matcher.
 */
#include "support/version.h"

#include <cstdlib>

namespace qel {

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// strtoll's reading of a segment: blanks skipped, stops at the first non-digit,
// 0 when nothing is numeric, saturates beyond the 64-bit range.
static int64_t ReadNumber(std::string_view segment) {
    std::string copy(segment);
    return (int64_t)std::strtoll(copy.c_str(), nullptr, 10);
}

Version ParseVersion(std::string_view text) {
    Version v;
    // After these two steps, "v1.2.0-RC1+abc" becomes "1.2.0-RC1".
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    size_t plus = text.find('+');
    if (plus != std::string_view::npos) text = text.substr(0, plus);

    size_t dash = text.find('-');
    std::string_view numeric = dash == std::string_view::npos ? text : text.substr(0, dash);
    size_t start = 0;
    for (;;) {
        size_t dot = numeric.find('.', start);
        if (dot == std::string_view::npos) {
            // An empty or non-numeric segment reads as 0, so "1..2" gives {1,0,2}.
            v.numbers.push_back(ReadNumber(numeric.substr(start)));
            break;
        }
        // Trailing zeros are removed after the loop, so "1.2.0" and "1.2" both end as {1,2}, while
        // a lone "0" stays.
        v.numbers.push_back(ReadNumber(numeric.substr(start, dot - start)));
        start = dot + 1;
    }
    while (v.numbers.size() > 1 && v.numbers.back() == 0) v.numbers.pop_back();

    if (dash == std::string_view::npos) return v;
    std::string current;
    for (char c : text.substr(dash + 1)) {
        bool digit = IsDigit(c), letter = IsLetter(c);
        if (!digit && !letter) {
            if (!current.empty()) v.preRelease.push_back(std::move(current));
            current.clear();
            continue;
        }
        // A change between digit and letter starts a new identifier, so "RC10b" becomes "rc",
        // "10", "b".
        if (!current.empty() && IsDigit(current.back()) != digit) {
            v.preRelease.push_back(std::move(current));
            current.clear();
        }
        // letter already holds here, so c <= 'Z' selects only the upper-case letters to fold.
        current += (letter && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    if (!current.empty()) v.preRelease.push_back(std::move(current));
    // A dash with nothing usable after it, as in "1.0-" or "1.0-.", still marks a pre-release
    // through the identifier "0".
    if (v.preRelease.empty()) v.preRelease.push_back("0");
    return v;
}

static int Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareVersions(std::string_view a, std::string_view b) {
    Version va = ParseVersion(a), vb = ParseVersion(b);
    // Comparing 2.1 with 2.1.3 pads the shorter list with 0, and 0 < 3 gives -1.
    size_t count = va.numbers.size() > vb.numbers.size() ? va.numbers.size() : vb.numbers.size();
    for (size_t i = 0; i < count; i++) {
        int64_t x = i < va.numbers.size() ? va.numbers[i] : 0;
        int64_t y = i < vb.numbers.size() ? vb.numbers[i] : 0;
        if (x != y) return Sign(x, y);
    }
    if (va.preRelease.empty() && vb.preRelease.empty()) return 0;
    // "1.0" is newer than "1.0-beta".
    if (va.preRelease.empty()) return 1;
    if (vb.preRelease.empty()) return -1;

    size_t shared = va.preRelease.size() < vb.preRelease.size() ? va.preRelease.size() : vb.preRelease.size();
    for (size_t i = 0; i < shared; i++) {
        const std::string& x = va.preRelease[i];
        const std::string& y = vb.preRelease[i];
        bool xNumeric = IsDigit(x[0]), yNumeric = IsDigit(y[0]);
        if (xNumeric && yNumeric) {
            // Numbers compare by value, so "beta.10" beats "beta.9", and a numeric identifier
            // ranks below a letter one.
            int64_t nx = ReadNumber(x), ny = ReadNumber(y);
            if (nx != ny) return Sign(nx, ny);
        } else if (xNumeric != yNumeric) {
            return xNumeric ? -1 : 1;
        } else {
            // Letter identifiers are already lower-cased, so they compare bytewise: "alpha" <
            // "beta".
            int c = x.compare(y);
            if (c != 0) return c < 0 ? -1 : 1;
        }
    }
    // When all shared identifiers are equal, the longer list is newer, so "1.0-beta.1" beats
    // "1.0-beta".
    return Sign((int64_t)va.preRelease.size(), (int64_t)vb.preRelease.size());
}

bool IsPrerelease(std::string_view text) { return !ParseVersion(text).preRelease.empty(); }

bool GlobMatch(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return false;
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, mark = 0;
    // star holds the last '*' seen and mark the text position where its run ends. On a mismatch
    // that run grows by one byte and matching resumes just after the star.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            p++;
            t++;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more byte.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    // Trailing stars match an empty remainder, so "abc" matches "abc*".
    return p == pattern.size();
}

} // namespace qel
