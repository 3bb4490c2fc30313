// fuzz-sources: launcher/online/vdf.cpp support/platform.cpp
// The binary VDF reader on arbitrary bytes: never a crash or a deep recursion,
// and a parse that ends at the buffer's end writes the same bytes back.
#include "launcher/online/vdf.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<mirvel::VdfNode> root;
    size_t pos = 0;
    bool ok = mirvel::ParseVdfMap(bytes, pos, root);
    if (pos > bytes.size()) std::abort();
    if (ok && pos == bytes.size()) {
        std::vector<uint8_t> out;
        mirvel::WriteVdfMap(root, out);
        if (out != bytes) std::abort();
        // Setting a string keeps the file readable.
        mirvel::SetVdfString(root, "icon", "/grid/1_icon.png");
        out.clear();
        mirvel::WriteVdfMap(root, out);
        std::vector<mirvel::VdfNode> again;
        size_t at = 0;
        if (!mirvel::ParseVdfMap(out, at, again) || at != out.size()) std::abort();
    }
    return 0;
}
