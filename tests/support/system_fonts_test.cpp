/*
 * Checks font loading against a fresh ImGui context in each test. AddFontFile must return null for
 * every unusable path. LoadFirstFont takes the first candidate that loads and returns null when
 * none does. LoadSystemFonts must fill a FontSet, install its regular font as the ImGui default
 * and leave an atlas that can build.
 */
#include "support/system_fonts.h"

#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Fonts : public ::testing::Test {
protected:
    // Each test gets its own ImGui context, so fonts added by one test never reach the atlas of
    // the next.
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST_F(Fonts, BrokenCandidatesAreSkipped) {
    testkit::TempDir dir;
    fs::create_directories(dir / "folder.ttf");
    testkit::WriteFile(dir / "tiny.ttf", "abc");
    testkit::WriteFile(dir / "garbage.ttf", std::string(4096, 'x'));
    // Right magic, nonsense tables: the parser must refuse it without an assert.
    testkit::WriteFile(dir / "bad-tables.ttf", std::string("\x00\x01\x00\x00", 4) + std::string(4092, '\xff'));
    const std::string broken[] = {dir / "missing.ttf", dir / "folder.ttf", dir / "tiny.ttf", dir / "garbage.ttf",
                                  dir / "bad-tables.ttf"};
    for (const std::string& p : broken) EXPECT_EQ(qel::AddFontFile(p.c_str(), 18.0f), nullptr) << p;
    // The first two candidates are shown above to fail, so a non-null result here means the third,
    // kDejaVu, was loaded.
    ImFont* f = qel::LoadFirstFont((dir / "folder.ttf").c_str(), (dir / "garbage.ttf").c_str(), kDejaVu, 18.0f);
    ASSERT_NE(f, nullptr);
    // A null first candidate must be tolerated, and with every candidate broken the result is
    // null.
    EXPECT_EQ(qel::LoadFirstFont(nullptr, (dir / "tiny.ttf").c_str(), (dir / "missing.ttf").c_str(), 18.0f), nullptr);
}

TEST_F(Fonts, SystemFontsFillEveryWeightAndBecomeTheDefault) {
    qel::FontSet set = qel::LoadSystemFonts(18.0f);
    ASSERT_NE(set.regular, nullptr);
    ASSERT_NE(set.bold, nullptr);
    // Semibold is expected to share the bold font rather than hold one of its own.
    EXPECT_EQ(set.semibold, set.bold);
    EXPECT_FLOAT_EQ(set.size, 18.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault, set.regular);
    // Only checked when the DejaVu file exists on this machine.
    if (fs::exists(kDejaVu)) {
        EXPECT_NE(set.regular, set.bold);
    }
    // The atlas can build with what was loaded.
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Building the RGBA texture rasterises every loaded font into the atlas, and a width above
    // zero shows the build went through.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    EXPECT_GT(w, 0);
}

} // namespace
