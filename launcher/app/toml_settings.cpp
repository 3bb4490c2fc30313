/*
 * Reads a flat TOML file into a key-to-value map while keeping every line, so saving can rewrite
 * changed keys in place. Load fills lines and values. Set records changes in values and dirty, and
 * Clear moves every key to removed. Save replays the kept lines, dropping removed keys and
 * reformatting dirty ones, then appends dirty keys the file never had. A successful Save ends with
 * Load, which empties dirty and removed.
 */
#include "launcher/app/toml_settings.h"

#include "support/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace mirvel {

namespace {

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b])) b++;
    while (e > b && std::isspace((unsigned char)text[e - 1])) e--;
    return std::string(text.substr(b, e - b));
}

// Comments and table headers are not entries; keys below a header are read as
// if they stood at the top.
bool ParseTomlLine(std::string_view line, std::string* key, std::string* value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    std::string k = Trim(std::string_view(t).substr(0, eq));
    if (k.empty()) return false;
    std::string rest = Trim(std::string_view(t).substr(eq + 1));
    std::string v;
    // A quoted value ends at its first unescaped quote, and anything after it, a comment included,
    // is ignored: name = "a\"b" # x gives a"b.
    if (!rest.empty() && rest[0] == '"') {
        // Only backslash escapes are known: the next character is taken as it is.
        for (size_t i = 1; i < rest.size(); i++) {
            char c = rest[i];
            if (c == '"') break;
            if (c == '\\' && i + 1 < rest.size()) {
                v += rest[i + 1];
                i++;
                continue;
            }
            v += c;
        }
    } else {
        // Only a '#' preceded by a space starts a comment in a bare value, so "a#b" stays whole
        // while "5 # max" gives 5.
        size_t hash = rest.find(" #");
        v = hash == std::string::npos ? rest : Trim(std::string_view(rest).substr(0, hash));
    }
    *key = std::move(k);
    *value = std::move(v);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A sign, then digits, or digits with a point and more digits (".5"), or
// digits and a final point ("5.").
bool IsPlainNumber(std::string_view v) {
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) i++;
    size_t intStart = i;
    while (i < v.size() && IsDigit(v[i])) i++;
    size_t intDigits = i - intStart;
    // TOML refuses leading zeros and a point without digits on both sides.
    if (intDigits == 0 || (intDigits > 1 && v[intStart] == '0')) return false;
    if (i == v.size()) return true;
    if (v[i] != '.') return false;
    i++;
    size_t fracStart = i;
    while (i < v.size() && IsDigit(v[i])) i++;
    return i == v.size() && i > fracStart;
}

std::string FormatTomlValue(std::string_view v) {
    if (v == "true" || v == "false") return std::string(v);
    // Booleans and plain numbers are written bare, so 007 or 1e3 are saved as quoted strings; the
    // escaping matches what ParseTomlLine undoes.
    if (IsPlainNumber(v)) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

TomlSettings::TomlSettings(std::string p) : path(std::move(p)) {
    trueWord = "true";
    falseWord = "false";
    Load();
}

TomlSettings::~TomlSettings() = default;

void TomlSettings::Load() {
    lines.clear();
    values.clear();
    dirty.clear();
    removed.clear();
    // Only a read error marks the file unreadable; any other result goes on with whatever lines
    // were read.
    unreadable = qel::ReadTextLines(path, false, &lines) == qel::ReadResult::ReadError;
    if (unreadable) return;
    std::string k, v;
    for (const std::string& line : lines)
        if (ParseTomlLine(line, &k, &v)) values[k] = v;
}

bool TomlSettings::Reload() {
    Load();
    return true;
}

std::string TomlSettings::Get(std::string_view key, std::string_view fallback) {
    auto it = values.find(key);
    // A key set to an empty value reads as missing and yields the fallback.
    if (it != values.end() && !it->second.empty()) return it->second;
    return std::string(fallback);
}

void TomlSettings::Set(std::string_view key, std::string value) {
    std::string k(key);
    values[k] = std::move(value);
    dirty[k] = true;
    // Taking the key out of removed keeps Save from dropping its line after a Clear.
    removed.erase(std::remove(removed.begin(), removed.end(), k), removed.end());
}

void TomlSettings::Clear() {
    // Lines cannot be removed from values alone, so the keys are queued and their lines are
    // dropped at the next Save.
    for (const auto& kv : values) removed.push_back(kv.first);
    values.clear();
    dirty.clear();
}

bool TomlSettings::Save() {
    if (unreadable) return false;
    std::set<std::string, std::less<>> gone(removed.begin(), removed.end());
    std::set<std::string, std::less<>> written;
    std::vector<std::string> out;
    out.reserve(lines.size() + 4);
    std::string k, v;
    for (const std::string& line : lines) {
        if (!ParseTomlLine(line, &k, &v)) {
            out.push_back(line);
            continue;
        }
        if (gone.count(k)) continue;
        auto it = values.find(k);
        // Untouched keys keep their original line, spacing and comment; a dirty key listed several
        // times has each of its lines rewritten.
        if (it != values.end() && dirty.count(k))
            out.push_back(k + " = " + FormatTomlValue(it->second));
        else
            out.push_back(line);
        written.insert(k);
    }
    bool headed = false;
    for (const auto& kv : values) {
        // New dirty keys are appended once each, in key order, below a single header line.
        if (written.count(kv.first) || !dirty.count(kv.first)) continue;
        if (!headed) {
            out.push_back("");
            out.push_back("# Set from The Mirvel Collection launcher");
            headed = true;
        }
        out.push_back(kv.first + " = " + FormatTomlValue(kv.second));
    }

    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);

    std::string text;
    for (const std::string& line : out) {
        text += line;
        text += '\n';
    }
    if (!qel::ReplaceFileContents(path, path + ".new", text)) return false;
    Load();
    return true;
}

} // namespace mirvel
