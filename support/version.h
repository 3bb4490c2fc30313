// Version strings: parse, the one order between versions, the pre-release test,
// and a glob match where only "*" is special.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct Version {
    // Dot-separated numeric components; never empty after a parse, trailing zeros
    // removed down to one component.
    std::vector<int64_t> numbers;
    // Pre-release identifiers, each all digits or all lower-case letters.
    std::vector<std::string> preRelease;
};

// A leading "v"/"V" and a "+build" part are ignored; the pre-release part follows
// the first "-" and is split at separators and at digit/letter changes.
Version ParseVersion(std::string_view text);
// -1 when a is older than b, 0 when equal in the order, 1 when a is newer.
int CompareVersions(std::string_view a, std::string_view b);
bool IsPrerelease(std::string_view text);
// Only "*" is special (any run of bytes, empty included); case matters. An empty
// pattern matches nothing.
bool GlobMatch(std::string_view text, std::string_view pattern);

} // namespace qel
