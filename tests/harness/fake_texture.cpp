/*
 * Makes textures without uploading pixels, giving each the next id of one atomic counter shared by
 * the process.
 */
#include "tests/harness/fake_texture.h"

#include <atomic>
#include <cstdint>

namespace testkit {

mirvel::Texture FakeUpload(int width, int height, const void*) {
    static std::atomic<uintptr_t> next{100};
    mirvel::Texture t;
    t.id = (ImTextureID)next++;
    t.width = width;
    t.height = height;
    return t;
}

} // namespace testkit
