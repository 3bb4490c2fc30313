/*
 * Keeps a settings file both as its raw lines and as a key-to-value map parsed from them, so a
 * save rewrites only the lines that changed and leaves comments, order and blank lines as they
 * were. Load fills both from disk, while Get, Set and Clear work on the map alone. Save merges the
 * map back into the lines in three passes: live entries first, then commented-out entries, then
 * new keys appended under a header. It then writes the joined text. Clear records the removed keys
 * so Save can comment their lines out instead of deleting them.
 */
#include "support/text_file_settings.h"

#include "support/platform.h"

#include <cstdio>
#include <set>

namespace qel {

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) b++;
    while (e > b && IsBlank(text[e - 1])) e--;
    return std::string(text.substr(b, e - b));
}

bool ParseSettingLine(std::string_view line, bool commented, std::string* key, std::string* value) {
    std::string t = Trim(line);
    // Only one '#' is stripped: "  # vsync = on" becomes "vsync = on", but "## x = 1" still starts
    // with '#' and is rejected below.
    if (commented && !t.empty() && t[0] == '#') t = Trim(std::string_view(t).substr(1));
    if (t.empty() || t[0] == '#') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    std::string k = Trim(std::string_view(t).substr(0, eq));
    // A key with a space or tab inside, such as "full screen = on", makes the line not an entry.
    if (k.empty() || k.find_first_of(" \t") != std::string::npos) return false;
    std::string v = Trim(std::string_view(t).substr(eq + 1));
    // An inline comment needs a space before '#': "name = a #b" gives "a", while "color = #ff0000"
    // keeps "#ff0000".
    size_t hash = v.find(" #");
    if (hash != std::string::npos) v = Trim(std::string_view(v).substr(0, hash));
    *key = std::move(k);
    *value = std::move(v);
    return true;
}

TextFileSettings::TextFileSettings(std::string p) : path(std::move(p)) {
    trueWord = "on";
    falseWord = "off";
    Load();
}

void TextFileSettings::Load() {
    values.clear();
    clearedKeys.clear();
    lines.clear();
    // Only ReadError marks the file unreadable; any other result keeps whatever lines were read,
    // possibly none.
    unreadable = ReadTextLines(path, true, &lines) == ReadResult::ReadError;
    if (unreadable) return;
    std::string k, v;
    for (const std::string& line : lines)
        if (ParseSettingLine(line, false, &k, &v)) values[k] = v;
}

bool TextFileSettings::Reload() {
    Load();
    return true;
}

std::string TextFileSettings::Get(std::string_view key, std::string_view fallback) {
    auto it = values.find(key);
    // An empty stored value counts as unset and yields the fallback.
    if (it != values.end() && !it->second.empty()) return it->second;
    return std::string(fallback);
}

void TextFileSettings::Set(std::string_view key, std::string value) { values[std::string(key)] = std::move(value); }

void TextFileSettings::Clear() {
    // Repeated clears can record a key more than once; Save turns the list into a set.
    for (const auto& kv : values) clearedKeys.push_back(kv.first);
    values.clear();
}

bool TextFileSettings::Save() {
    // A file that could not be read is not replaced by the in-memory values alone.
    if (unreadable) return false;
    std::set<std::string, std::less<>> written;
    std::set<std::string, std::less<>> cleared(clearedKeys.begin(), clearedKeys.end());
    std::string k, v;

    for (std::string& line : lines) {
        if (!ParseSettingLine(line, false, &k, &v)) continue;
        // Only the first live line for a key is rewritten; later lines with the same key are left
        // as they are.
        if (written.count(k)) continue;
        auto it = values.find(k);
        if (it != values.end()) {
            // An unchanged value keeps the line exactly as typed, spacing included.
            if (v != it->second) line = k + " = " + it->second;
            written.insert(k);
        } else if (cleared.count(k)) {
            // A cleared key that was not set again is commented out, so "fov = 90" becomes "# fov
            // = 90".
            line = "# " + Trim(line);
        }
    }
    // For a key that has a value but no live line, this pass revives a commented-out entry in its
    // old place: "# vsync = on" becomes "vsync = on".
    for (std::string& line : lines) {
        std::string t = Trim(line);
        if (t.empty() || t[0] != '#') continue;
        if (!ParseSettingLine(line, true, &k, &v)) continue;
        if (written.count(k)) continue;
        auto it = values.find(k);
        if (it == values.end()) continue;
        line = k + " = " + it->second;
        written.insert(k);
    }
    // The remaining keys are appended in the map's sorted order, after one blank line and one
    // header per save.
    bool headed = false;
    for (const auto& kv : values) {
        if (written.count(kv.first)) continue;
        if (!headed) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
            lines.push_back("# Set from the launcher");
            headed = true;
        }
        lines.push_back(kv.first + " = " + kv.second);
    }
    // The cleared keys are used up; their commented lines now live in lines for later saves.
    clearedKeys.clear();

    std::string text;
    for (const std::string& line : lines) {
        text.append(line.c_str()); // a line is written up to its first NUL byte
        text.push_back('\n');
    }
    return ReplaceFileContents(path, path + ".tmp", text);
}

} // namespace qel
