/*
 * Tests for the image and texture helpers. DecodeImage must turn grey, RGBA and JPEG input into
 * top-to-bottom RGBA rows, and must refuse other formats, damaged data and oversized headers
 * without touching its outputs. ReadImageSize must read the size from the header even when
 * DecodeImage would refuse that size. UploadTexture and DeleteTexture are driven through fake
 * function pointers installed in mirvel::textureGl, which count each generate, delete and upload
 * call so the tests can check which GL work happened.
 */
#include "launcher/app/texture.h"

#include <gtest/gtest.h>

#include "tests/harness/png.h"

#include <string>
#include <vector>

namespace {

using testkit::EncodePng;

// One grey channel is copied into R, G and B, and alpha is forced to 255. For example, grey[1] =
// 128 becomes rgba[4..7] = 128, 128, 128, 255.
TEST(DecodeImage, GreyPngBecomesOpaqueRgba) {
    std::vector<uint8_t> grey = {0, 128, 255, 7};
    std::string png = EncodePng(2, 2, 1, grey);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(mirvel::DecodeImage(png, &w, &h, &rgba));
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    ASSERT_EQ(rgba.size(), 16u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rgba[i * 4 + 0], grey[i]);
        EXPECT_EQ(rgba[i * 4 + 1], grey[i]);
        EXPECT_EQ(rgba[i * 4 + 2], grey[i]);
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
}

TEST(DecodeImage, JpegDecodes) {
    // An 8 x 8 picture, every byte 200. JPEG is lossy, so the first sample is only held to within
    // 3 of 200.
    std::vector<uint8_t> rgb(8 * 8 * 3, 200);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(mirvel::DecodeImage(testkit::EncodeJpeg(8, 8, rgb), &w, &h, &rgba));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(rgba.size(), 8u * 8 * 4);
    EXPECT_NEAR(rgba[0], 200, 3);
    EXPECT_EQ(rgba[3], 255);
}

TEST(DecodeImage, RgbaKeepsOrientation) {
    // Three RGBA pixels in a 1 x 3 column. Byte-for-byte equality shows the rows come out top
    // first, with no vertical flip.
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::string png = EncodePng(1, 3, 4, px);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(mirvel::DecodeImage(png, &w, &h, &rgba));
    EXPECT_EQ(rgba, px);
}

TEST(DecodeImage, RefusesOtherFormatsDamageAndHugeSizes) {
    std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    // The explicit length 16 keeps the NUL bytes inside the literal. The 14 zero bytes after it
    // stand in for a body.
    std::string webp = std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16) + std::string(14, '\0');
    std::string png = EncodePng(4, 4, 3, std::vector<uint8_t>(48, 9));
    std::string cut = png.substr(0, png.size() / 2);
    // A valid header that claims 100000 x 100000 pixels.
    std::string huge = EncodePng(1, 1, 3, {1, 2, 3});
    // PNG stores the IHDR width and height as big-endian 32-bit values at bytes 16–19 and 20–23,
    // after the signature and the chunk length and type. Only those bytes change here.
    huge[16] = 0;
    huge[17] = 1;
    huge[18] = (char)0x86;
    huge[19] = (char)0xA0;
    huge[20] = 0;
    huge[21] = 1;
    huge[22] = (char)0x86;
    huge[23] = (char)0xA0;
    const std::string inputs[] = {"", gif, webp, cut, huge, "not a picture at all"};
    for (const std::string& in : inputs) {
        // The outputs are seeded with -1 and {42}, so a refusal that writes into rgba shows up in
        // the check below.
        int w = -1, h = -1;
        std::vector<uint8_t> rgba = {42};
        EXPECT_FALSE(mirvel::DecodeImage(in, &w, &h, &rgba)) << in.size();
        EXPECT_EQ(rgba, std::vector<uint8_t>{42});
    }
}

// Counters written by the fake GL functions. SetFakeGl resets them before each texture test.
struct GlLog {
    int generated = 0;
    int deleted = 0;
    int uploads = 0;
};
GlLog gLog;

void SetFakeGl() {
    gLog = GlLog{};
    // Names start at 11 because of ++generated + 10, so the first texture a test makes is id 11. A
    // name of 0 would read as "no texture".
    mirvel::textureGl.genTextures = [](int n, unsigned* names) {
        for (int i = 0; i < n; i++) names[i] = (unsigned)(++gLog.generated + 10);
    };
    mirvel::textureGl.deleteTextures = [](int n, const unsigned*) { gLog.deleted += n; };
    mirvel::textureGl.bindTexture = [](unsigned, unsigned) {};
    mirvel::textureGl.texParameteri = [](unsigned, unsigned, int) {};
    mirvel::textureGl.pixelStorei = [](unsigned, int) {};
    mirvel::textureGl.texImage2D = [](unsigned, int, int, int, int, int, unsigned, unsigned, const void*) {
        gLog.uploads++;
    };
}

// Zero width or null pixels give id 0 without calling genTextures. A valid 2 x 5 upload then gets
// the first fake name and exactly one texImage2D.
TEST(Texture, EmptyUploadsMakeNoTexture) {
    SetFakeGl();
    uint8_t px[40] = {};
    EXPECT_EQ(mirvel::UploadTexture(0, 10, px).id, 0u);
    EXPECT_EQ(mirvel::UploadTexture(10, 1, nullptr).id, 0u);
    EXPECT_EQ(gLog.generated, 0);
    mirvel::Texture t = mirvel::UploadTexture(2, 5, px);
    EXPECT_EQ(t.id, 11u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 5);
    EXPECT_EQ(gLog.uploads, 1);
}

TEST(Texture, DeletingTwiceDeletesOnce) {
    SetFakeGl();
    uint8_t px[4] = {};
    mirvel::Texture t = mirvel::UploadTexture(1, 1, px);
    // DeleteTexture resets t to id 0 and width 0. The second call therefore finds nothing to
    // delete, and deleteTextures runs only once.
    mirvel::DeleteTexture(t);
    mirvel::DeleteTexture(t);
    EXPECT_EQ(gLog.deleted, 1);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 0);
}

} // namespace

namespace {

// A picture may have at most 16,777,216 pixels (64 MiB of RGBA) besides its
// side limit; the size is checked from the header before decoding.
TEST(DecodeImage, RefusesMoreThanSixteenMegapixels) {
    const struct {
        int w, h;
        bool ok;
    } cases[] = {{4096, 4096, true}, {4097, 4096, false}, {8192, 2048, true}, {8192, 2049, false}, {8192, 8192, false}};
    for (const auto& c : cases) {
        std::string png = EncodePng(c.w, c.h, 1, std::vector<uint8_t>((size_t)c.w * c.h, 7));
        int w = 0, h = 0;
        // The size reads back even for refused pictures, so the limit is applied only in
        // DecodeImage.
        EXPECT_TRUE(mirvel::ReadImageSize(png, &w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        std::vector<uint8_t> rgba;
        EXPECT_EQ(mirvel::DecodeImage(png, &w, &h, &rgba), c.ok) << c.w << " x " << c.h;
        // A refused picture leaves rgba empty. An accepted one holds 4 bytes per pixel.
        EXPECT_EQ(rgba.size(), c.ok ? (size_t)c.w * c.h * 4 : 0u) << c.w << " x " << c.h;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(mirvel::ReadImageSize("not a picture", &w, &h));
}

} // namespace
