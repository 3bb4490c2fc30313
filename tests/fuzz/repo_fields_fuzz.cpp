// fuzz-sources: launcher/online/repo_fields.cpp
// Repository answers come from the network: reading their fields must take any bytes.
#include "launcher/online/repo_fields.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    for (const char* key : {"description", "pushed_at", "stargazers_count", "full_name"}) {
        std::string value = mirvel::JsonField(text, key);
        mirvel::PushedDateText(value);
        int stars = mirvel::StarCount(value);
        if (stars < -1) __builtin_trap(); // never below "missing"
    }
    std::string ext = mirvel::PictureExtension(text);
    if (ext.find('/') != std::string::npos) __builtin_trap(); // must stay a file name
    return 0;
}
