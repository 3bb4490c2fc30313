// Settings over a hand-editable "key = value" text file that keeps the file's
// comments and layout when it saves.
#pragma once

#include "support/settings_store.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

std::string Trim(std::string_view text);

// Parses one line by the entry rules. In commented mode one leading "#"
// (after trimming) is removed first when present.
bool ParseSettingLine(std::string_view line, bool commented, std::string* key, std::string* value);

class TextFileSettings : public SettingsStore {
public:
    std::string path;
    std::vector<std::string> lines;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> clearedKeys;
    bool unreadable = false; // the file is there but could not be read: never save over it

    explicit TextFileSettings(std::string path);
    std::string Get(std::string_view key, std::string_view fallback) override;
    void Set(std::string_view key, std::string value) override;
    bool Save() override;
    void Clear() override;
    bool Reload() override;

private:
    void Load();
};

} // namespace qel
