// A stand-in for the launcher's texture upload: no OpenGL, a new id for every
// picture, so a test can tell which picture went to which slot.
#pragma once

#include "launcher/app/texture.h"

namespace testkit {

// Ids count up from 100 over the whole test program, never 0.
mirvel::Texture FakeUpload(int width, int height, const void* rgba);

} // namespace testkit
