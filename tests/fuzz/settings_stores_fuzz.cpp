// fuzz-sources: support/text_file_settings.cpp support/settings_store.cpp support/platform.cpp
// fuzz-sources: launcher/app/toml_settings.cpp
// The two settings stores on arbitrary files: a few Set and Clear calls, a
// save, and a fresh store on what was written. What a store wrote reads back
// to the same values, saving it again changes nothing, and every line the
// store does not understand is kept byte for byte, in order.
#include "launcher/app/toml_settings.h"
#include "support/text_file_settings.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& Folder() {
    static std::string folder = [] {
        char name[] = "/tmp/settings_fuzz.XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> SplitLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return lines;
}

// Whether want appears in got in the same order (other lines may sit between).
bool IsSubsequence(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    size_t i = 0;
    for (const std::string& g : got)
        if (i < want.size() && g == want[i]) i++;
    return i == want.size();
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "settings fuzz: %s\n", what);
    std::abort();
}

// Keys and values the stores can hold without quoting: letters, digits and a
// few marks, never blank at either end.
std::string Word(FuzzedDataProvider& in, bool allowBlank) {
    static const char kChars[] = "abcXYZ019_.-+:/\"'\\[]";
    std::string w;
    size_t n = in.ConsumeIntegralInRange<size_t>(1, 8);
    for (size_t i = 0; i < n; i++) {
        if (allowBlank && i > 0 && i + 1 < n && in.ConsumeBool())
            w += ' ';
        else
            w += kChars[in.ConsumeIntegralInRange<size_t>(0, sizeof(kChars) - 2)];
    }
    return w;
}

template <typename Store> void Change(Store& store, FuzzedDataProvider& in, std::map<std::string, std::string>& set) {
    int n = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n; i++) {
        if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
            store.Clear();
            set.clear();
            continue;
        }
        std::string key = Word(in, false), value = Word(in, true);
        if (key[0] == '#' || key[0] == '[' || key[0] == '"') key = "k" + key;
        store.Set(key, value);
        set[key] = value;
    }
}

void FuzzTextFile(const std::string& file, FuzzedDataProvider& in) {
    std::string path = Folder() + "/mirvel.txt";
    WriteAll(path, file);
    std::map<std::string, std::string> set;
    std::vector<std::string> unknown;
    {
        qel::TextFileSettings store(path);
        std::string k, v;
        // Neither an entry nor a commented one; written up to a NUL byte.
        for (const std::string& line : store.lines)
            if (!qel::ParseSettingLine(line, true, &k, &v)) unknown.push_back(std::string(line.c_str()));
        Change(store, in, set);
        Check(store.Save(), "text file: save failed");
    }
    std::string written = ReadAll(path);
    Check(IsSubsequence(unknown, SplitLf(written)), "text file: a line it does not understand changed");
    qel::TextFileSettings again(path);
    for (const auto& kv : set)
        Check(again.Get(kv.first, "\x01") == kv.second, "text file: a set value reads back differently");
    std::map<std::string, std::string, std::less<>> values = again.values;
    Check(again.Save(), "text file: second save failed");
    // Each read drops one leading byte-order mark and no save writes one, so
    // a file that began with two marks still loses its second one now.
    if (written.compare(0, 3, "\xEF\xBB\xBF") == 0) return;
    qel::TextFileSettings third(path);
    Check(third.values == values, "text file: saving what it wrote changed the values");
}

void FuzzToml(const std::string& file, FuzzedDataProvider& in) {
    std::string path = Folder() + "/game.toml";
    WriteAll(path, file);
    std::map<std::string, std::string> set;
    mirvel::TomlSettings store(path);
    std::vector<std::string> unknown;
    for (const std::string& line : store.lines) {
        size_t b = 0;
        while (b < line.size() && std::isspace((unsigned char)line[b])) b++;
        // Blank lines, comments, table headers and lines without "=" are never entries.
        bool entry = b < line.size() && line[b] != '#' && line[b] != '[' && line.find('=') != std::string::npos;
        if (!entry) unknown.push_back(line);
    }
    Change(store, in, set);
    Check(store.Save(), "toml: save failed");
    std::string written = ReadAll(path);
    Check(IsSubsequence(unknown, SplitLf(written)), "toml: a line it does not understand changed");
    // Save reloads: the store now holds what it wrote.
    for (const auto& kv : set)
        Check(store.Get(kv.first, "\x01") == kv.second, "toml: a set value reads back differently");
    std::map<std::string, std::string, std::less<>> values = store.values;
    mirvel::TomlSettings again(path);
    Check(again.values == values, "toml: a fresh store reads other values");
    Check(again.Save(), "toml: second save failed");
    Check(again.values == values, "toml: saving what it wrote changed the values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    bool toml = in.ConsumeBool();
    size_t fileBytes = in.ConsumeIntegralInRange<size_t>(0, 4096);
    std::string file = in.ConsumeBytesAsString(fileBytes);
    if (toml)
        FuzzToml(file, in);
    else
        FuzzTextFile(file, in);
    return 0;
}
