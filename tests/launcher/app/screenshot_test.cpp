#include "launcher/app/screenshot.h"

#include "tests/harness/launcher_run.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Screenshot, BmpHeaderRowsAndPadding) {
    testkit::TempDir dir;
    const int w = 1441, h = 3;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)(y * 50);
            p[2] = 200;
            p[3] = 17;
        }
    ASSERT_TRUE(mirvel::WriteBmp(dir / "s.bmp", w, h, rgba.data()));
    std::string b = testkit::ReadFile(dir / "s.bmp");
    const uint32_t row = 4324; // 3 x 1441 = 4323, rounded up to a multiple of 4
    ASSERT_EQ(b.size(), 54 + row * h);
    const unsigned char header[54] = {'B',  'M',  0xE2, 0x32, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,    0,
                                      0xA1, 0x05, 0,    0,    3, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0xAC, 0x32,
                                      0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,    0};
    EXPECT_EQ(std::string(b.data(), 54), std::string((const char*)header, 54));
    // First stored row is the first row read (the bottom of the frame); BGR order; zero padding.
    EXPECT_EQ((uint8_t)b[54 + 0], 200);
    EXPECT_EQ((uint8_t)b[54 + 1], 0);
    EXPECT_EQ((uint8_t)b[54 + 2], 0);
    EXPECT_EQ((uint8_t)b[54 + row - 1], 0);
    EXPECT_EQ((uint8_t)b[54 + row + 1], 50);
    testkit::Bmp bmp = testkit::ReadBmp(dir / "s.bmp");
    ASSERT_TRUE(bmp.ok) << bmp.error;
    EXPECT_EQ(bmp.At(5, 2)[0], 5); // top row of the picture is the last row given
    EXPECT_EQ(bmp.At(5, 2)[1], 0);
    EXPECT_EQ(bmp.At(5, 0)[1], 100);
}

TEST(Screenshot, UnwritablePathFails) {
    testkit::TempDir dir;
    uint8_t px[4] = {};
    EXPECT_FALSE(mirvel::WriteBmp(dir / "missing/s.bmp", 1, 1, px));
}

} // namespace
