// fuzz-sources: support/sha256.cpp
// The checksum-list reader on arbitrary lists and names: never a crash, and a
// result is always 64 lower-case hex digits taken from a line naming the file.
// The same bytes also go through both compressions and through pieces.
#include "support/sha256.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t nameLength = data[0] % 80;
    if (nameLength > size - 1) nameLength = size - 1;
    std::string_view name((const char*)data + 1, nameLength);
    std::string_view sums((const char*)data + 1 + nameLength, size - 1 - nameLength);

    std::string digest = qel::FindSumsLine(sums, name);
    if (!digest.empty()) {
        if (digest.size() != 64) std::abort();
        for (char c : digest)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (sums.find(name) == std::string_view::npos) std::abort();
    }

    qel::Sha256UseShaExtensions(false);
    std::string portable = qel::Sha256OfBytes((const char*)data, size);
    qel::Sha256UseShaExtensions(true);
    std::string fast = qel::Sha256OfBytes((const char*)data, size);
    if (portable != fast) std::abort();
    qel::Sha256 pieces;
    size_t step = 1 + data[0] % 97;
    for (size_t at = 0; at < size; at += step) pieces.Update(data + at, at + step < size ? step : size - at);
    if (pieces.FinishHex() != portable) std::abort();
    return 0;
}
