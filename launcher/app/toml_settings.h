// A game's settings file: a flat TOML file of "key = value" lines. Saving
// rewrites only the lines of changed keys and keeps every other line as read.
#pragma once

#include "support/settings_store.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mirvel {

class TomlSettings : public qel::SettingsStore {
public:
    std::string path;
    std::vector<std::string> lines; // as last read, without line ends
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, bool, std::less<>> dirty; // keys Set since the last read
    std::vector<std::string> removed;               // keys dropped by Clear and not Set again
    bool unreadable = false; // the file is there but could not be read: never save over it

    explicit TomlSettings(std::string path);
    ~TomlSettings() override;

    // Forgets everything in memory, unsaved changes included, and reads the file again.
    void Load();
    std::string Get(std::string_view key, std::string_view fallback) override;
    void Set(std::string_view key, std::string value) override;
    // Writes path + ".new", checks it and renames it over the file; on any
    // failure the ".new" is removed, the file is left as it was and the
    // changes stay in memory.
    bool Save() override;
    void Clear() override;
    bool Reload() override;
};

} // namespace mirvel
