// fuzz-sources: support/json.cpp
// The JSON reader on arbitrary bytes: never a crash, never a tree deeper than
// the reader allows, and a string member lookup on every object it built.
#include "support/json.h"

#include <cstdlib>

static int Depth(const qel::JsonValue& v) {
    int deepest = 0;
    for (const qel::JsonValue& item : v.items) {
        int d = Depth(item) + 1;
        if (d > deepest) deepest = d;
    }
    for (const qel::JsonMember& m : v.members) {
        (void)qel::JsonStringMember(v.members, m.key);
        int d = Depth(m.value) + 1;
        if (d > deepest) deepest = d;
    }
    return deepest;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text((const char*)data, size);
    qel::JsonValue doc;
    bool ok = qel::ParseJsonDocument(text, doc);
    if (ok && Depth(doc) > 64) std::abort();

    // The value reader alone must stop inside the text.
    qel::JsonCursor cursor{text, 0};
    qel::JsonValue value;
    if (qel::ParseJsonValue(cursor, value, 0) && cursor.offset > size) std::abort();
    return 0;
}
