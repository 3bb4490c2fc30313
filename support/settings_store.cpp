/*
 * Typed reading and writing of settings kept as text, with two concrete stores under one
 * interface. GetBool, GetInt, GetFloat and their setters convert values and go through the virtual
 * Get and Set. CallbackSettings forwards each operation to optional functions, and MemorySettings
 * keeps values in a map. An empty value always reads as "not set".
 */
#include "support/settings_store.h"

#include <cstdio>
#include <cstdlib>

namespace qel {

bool SettingsStore::GetBool(std::string_view key, bool fallback) {
    std::string v = Get(key, "");
    // An empty v means "not set", so an empty trueWord must not turn it into true. The fixed words
    // that follow are accepted whatever the store's own words are. Example: with trueWord "Y",
    // both "Y" and "yes" read true, and "maybe" gives fallback.
    if (v == trueWord) return v.empty() ? fallback : true;
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == falseWord) return v.empty() ? fallback : false;
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
    return fallback;
}

int SettingsStore::GetInt(std::string_view key, int fallback) {
    std::string v = Get(key, "");
    if (v.empty()) return fallback;
    char* end = nullptr;
    // Leading digits are enough: "12px" gives 12, while "px" leaves end at the start and gives
    // fallback.
    long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str()) return fallback;
    return (int)n;
}

float SettingsStore::GetFloat(std::string_view key, float fallback) {
    std::string v = Get(key, "");
    if (v.empty()) return fallback;
    char* end = nullptr;
    float f = std::strtof(v.c_str(), &end);
    if (end == v.c_str()) return fallback;
    return f;
}

void SettingsStore::SetBool(std::string_view key, bool value) { Set(key, value ? trueWord : falseWord); }

void SettingsStore::SetInt(std::string_view key, int value) { Set(key, std::to_string(value)); }

void SettingsStore::SetFloat(std::string_view key, int decimals, float value) {
    char buf[48];
    // Example: decimals 2 and 0.5f write "0.50".
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, (double)value);
    Set(key, buf);
}

// ---- CallbackSettings --------------------------------------------------------

CallbackSettings::CallbackSettings(std::string t, std::string f) {
    trueWord = std::move(t);
    falseWord = std::move(f);
}

std::string CallbackSettings::Get(std::string_view key, std::string_view fallback) {
    if (get) {
        // An empty answer from the callback counts as unset, as does a missing get.
        std::string v = get(key);
        if (!v.empty()) return v;
    }
    return std::string(fallback);
}

void CallbackSettings::Set(std::string_view key, std::string value) {
    if (set) set(key, value);
}

// A store with no save callback reports success.
bool CallbackSettings::Save() { return save ? save() : true; }

void CallbackSettings::Clear() {
    if (clear) clear();
}

// ---- MemorySettings ----------------------------------------------------------

MemorySettings::MemorySettings(std::string t, std::string f) {
    trueWord = std::move(t);
    falseWord = std::move(f);
}

std::string MemorySettings::Get(std::string_view key, std::string_view fallback) {
    // The std::less<> comparator lets a string_view key be looked up without building a string.
    auto it = values.find(key);
    if (it != values.end() && !it->second.empty()) return it->second;
    return std::string(fallback);
}

// An empty value is stored, yet Get still treats it as unset.
void MemorySettings::Set(std::string_view key, std::string value) { values[std::string(key)] = std::move(value); }

bool MemorySettings::Save() { return true; }

void MemorySettings::Clear() { values.clear(); }

} // namespace qel
