// Small helpers shared by the updater's tests (header only: the test
// binaries build only *_test.cpp files): environment overrides and a
// scripted fetch that records what was asked.
#pragma once

#include "support/update/updater_config.h"

#include <algorithm>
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

} // namespace updatetest
