// Small helpers shared by the updater's tests (header only: the test
// binaries build only *_test.cpp files): environment overrides and a
// scripted fetch that records what was asked.
#pragma once

#include "support/platform.h"
#include "support/update/updater_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace updatetest {

// Sets (or, with null, unsets) an environment variable for the object's lifetime.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string saved;
    ScopedEnv(const char* variable, const char* value) : name(variable) {
        const char* old = getenv(variable);
        had = old != nullptr;
        if (old) saved = old;
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// The folder of this test program, which APPDIR must hold for APPIMAGE to count.
inline std::string OwnProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// Answers URLs from a table (a missing one fails like a network error) and
// keeps the asked URLs and the log lines.
struct FakeFetch {
    std::map<std::string, std::string> answers;
    std::vector<std::string> asked;
    std::vector<std::string> log;
    std::function<void(qel::Task*)> onFetch;

    // fetchFn and logFn point at this object: it must outlive the copies.
    void Attach(qel::UpdaterConfig& config) {
        config.fetchFn = [this](const std::string& url, std::string& body, qel::Task* task) {
            asked.push_back(url);
            if (onFetch) onFetch(task);
            auto it = answers.find(url);
            if (it == answers.end())
                return std::string("The download failed. Check your internet connection and try again.");
            body = it->second;
            return std::string();
        };
        config.logFn = [this](const std::string& line) { log.push_back(line); };
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    int TimesAsked(const std::string& url) const { return (int)std::count(asked.begin(), asked.end(), url); }
};

// One member of a zip made at test time. A link member holds its target in bytes.
struct ZipMember {
    std::string name;
    std::string bytes;
    bool link = false;
};

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes a zip with exactly these member names (Debian's python3 zipfile
// writes "../x", absolute names and links as given), stored or, with deflate,
// compressed. False on failure.
inline bool MakeZip(const std::string& path, const std::vector<ZipMember>& members, bool deflate = false) {
    std::string script = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const ZipMember& m : members) {
        script += "i = zipfile.ZipInfo(bytes.fromhex('" + Hex(m.name) + "').decode('utf-8', 'surrogateescape'))\n";
        script += m.link ? "i.external_attr = 0o120777 << 16\n" : "i.external_attr = 0o100644 << 16\n";
        if (deflate) script += "i.compress_type = zipfile.ZIP_DEFLATED\n";
        script += "z.writestr(i, bytes.fromhex('" + Hex(m.bytes) + "'))\n";
    }
    script += "z.close()\n";
    std::string command = "/usr/bin/python3 - " + qel::ShellQuote(path);
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe) return false;
    fwrite(script.data(), 1, script.size(), pipe);
    return pclose(pipe) == 0;
}

} // namespace updatetest
