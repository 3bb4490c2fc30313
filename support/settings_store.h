// Settings stores: text values under text keys, with typed helpers on top.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qel {

class SettingsStore {
public:
    std::string trueWord;
    std::string falseWord;

    virtual ~SettingsStore() = default;
    // An empty stored value counts as "not set": the fallback comes back.
    virtual std::string Get(std::string_view key, std::string_view fallback) = 0;
    virtual void Set(std::string_view key, std::string value) = 0;
    virtual bool Save() = 0;
    virtual void Clear() {}
    // Reads the backing again, dropping unsaved changes. False when the store
    // has nothing to read from (its values then stay as they are).
    virtual bool Reload() { return false; }

    // Typed helpers read and write through Get and Set; none of them saves.
    bool GetBool(std::string_view key, bool fallback);
    int GetInt(std::string_view key, int fallback);
    float GetFloat(std::string_view key, float fallback);
    void SetBool(std::string_view key, bool value);
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, int decimals, float value);
};

class CallbackSettings : public SettingsStore {
public:
    std::function<std::string(std::string_view)> get;
    std::function<void(std::string_view, const std::string&)> set;
    std::function<bool()> save;
    std::function<void()> clear;

    CallbackSettings(std::string trueWord = "true", std::string falseWord = "false");
    std::string Get(std::string_view key, std::string_view fallback) override;
    void Set(std::string_view key, std::string value) override;
    bool Save() override;
    void Clear() override;
};

class MemorySettings : public SettingsStore {
public:
    std::map<std::string, std::string, std::less<>> values;

    MemorySettings(std::string trueWord = "true", std::string falseWord = "false");
    std::string Get(std::string_view key, std::string_view fallback) override;
    void Set(std::string_view key, std::string value) override;
    bool Save() override;
    void Clear() override;
};

} // namespace qel
