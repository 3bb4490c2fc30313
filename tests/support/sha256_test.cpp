/*
 * Checks SHA-256 against published vectors and the sha256sum tool, once with the portable
 * compression and once with the CPU's SHA extensions, then checks the lookup of a file's digest in
 * a checksum list. Digests are compared as lowercase hex from the one-shot helpers and from an
 * incremental Sha256 fed by Update and closed by FinishHex. The one-shot helpers take bytes, a C
 * path or a string path. The compression choice is process-wide state, set in SetUp and reset in
 * TearDown.
 */
#include "support/sha256.h"

#include "support/platform.h"
#include "tests/harness/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns what it printed.
std::string Output(const std::string& command) {
    // Collects the command's whole standard output in 4 KiB reads; gives empty if the process
    // cannot start, and ignores its exit status.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The digest coreutils gives for a file.
std::string Sha256sum(const std::string& path) { return Output("sha256sum " + qel::ShellQuote(path)).substr(0, 64); }

// The same n and seed always give the same bytes, each taken from the low byte of an mt19937
// output.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = (char)(rng() & 0xFF);
    return s;
}

// Each test runs once per compression: portable, and the SHA extensions when the CPU has them.
class Sha256Test : public ::testing::TestWithParam<bool> {
protected:
    // Skips the extension run on CPUs without them, then selects the compression and asserts the
    // switch took effect, so a silent fallback cannot pass as a test of the extensions.
    void SetUp() override {
        if (GetParam() && !qel::Sha256HasShaExtensions()) GTEST_SKIP() << "no SHA extensions on this CPU";
        qel::Sha256UseShaExtensions(GetParam());
        ASSERT_EQ(qel::Sha256UsingShaExtensions(), GetParam());
    }
    // Leaves the extensions requested after every test, whatever this run's parameter was.
    void TearDown() override { qel::Sha256UseShaExtensions(true); }
};

INSTANTIATE_TEST_SUITE_P(Compression, Sha256Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs in test output.
                             return info.param ? "ShaExtensions" : "Portable";
                         });

TEST_P(Sha256Test, PublishedVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel::Sha256OfBytes(c.message.data(), c.message.size()), c.digest) << c.message.size();
}

// Prefix lengths 0 to 200 of one random buffer cross the 55/56 padding edge and several 64-byte
// block ends. Both the bytes and the file routine must match sha256sum.
TEST_P(Sha256Test, EveryLengthUpTo200MatchesSha256sum) {
    testkit::TempDir dir;
    std::string data = RandomBytes(200, 7);
    for (size_t n = 0; n <= 200; n++) {
        std::string path = dir / ("m" + std::to_string(n));
        testkit::WriteFile(path, data.substr(0, n));
        std::string expected = Sha256sum(path);
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_EQ(qel::Sha256OfBytes(data.data(), n), expected) << n;
        EXPECT_EQ(qel::Sha256OfFile(path.c_str()), expected) << n;
    }
}

TEST_P(Sha256Test, LargeFilesMatchSha256sum) {
    testkit::TempDir dir;
    // Around the 1 MiB read buffer, and a size with a ragged last block.
    const size_t sizes[] = {(1u << 20) - 1, 1u << 20, (1u << 20) + 1, (3u << 20) + 77, (5u << 20) + 64};
    uint32_t seed = 1;
    for (size_t size : sizes) {
        std::string path = dir / ("big" + std::to_string(size));
        std::string data = RandomBytes(size, seed++);
        testkit::WriteFile(path, data);
        std::string expected = Sha256sum(path);
        EXPECT_EQ(qel::Sha256OfPath(path), expected) << size;
        EXPECT_EQ(qel::Sha256OfBytes(data.data(), data.size()), expected) << size;
    }
}

// Feeding the data in pieces around the 64-byte block and the 56-byte padding edge, plus a final
// empty Update, must give the one-shot digest. This requires the buffered partial block to carry
// over correctly between calls.
TEST_P(Sha256Test, PieceSizesDoNotChangeTheDigest) {
    std::string data = RandomBytes(5000, 99);
    std::string whole = qel::Sha256OfBytes(data.data(), data.size());
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 1000u, 4999u}) {
        qel::Sha256 s;
        for (size_t at = 0; at < data.size(); at += piece)
            s.Update(data.data() + at, std::min(piece, data.size() - at));
        s.Update(data.data(), 0);
        EXPECT_EQ(s.FinishHex(), whole) << piece;
    }
}

TEST_P(Sha256Test, FreshStateAndPaddingEdges) {
    // A fresh object holds the standard initial hash words and zero counters.
    qel::Sha256 s;
    EXPECT_EQ(s.h[0], 0x6a09e667u);
    EXPECT_EQ(s.h[7], 0x5be0cd19u);
    EXPECT_EQ(s.blockLength, 0u);
    EXPECT_EQ(s.totalLength, 0u);
    // 55 bytes still fit the length field in one block; from 56 on a second block is needed.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const auto& c : cases) {
        std::string a(c.length, 'a');
        EXPECT_EQ(qel::Sha256OfBytes(a.data(), a.size()), c.digest) << c.length;
    }
}

// Missing files and folders give an empty string rather than a digest, while an empty regular file
// gives the digest of no bytes.
TEST_P(Sha256Test, UnreadableFilesGiveNoDigest) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "empty", "");
    fs::create_directories(dir / "folder");
    EXPECT_EQ(qel::Sha256OfFile((dir / "missing").c_str()), "");
    EXPECT_EQ(qel::Sha256OfPath(dir / "missing"), "");
    // A folder opens but every read fails.
    EXPECT_EQ(qel::Sha256OfFile((dir / "folder").c_str()), "");
    EXPECT_EQ(qel::Sha256OfPath(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

//-----------------------------------------------------------------------------
// Checksum lists
//-----------------------------------------------------------------------------

const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kHexUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// A matching line is 64 hex digits, a space, an optional second space or star, then exactly the
// name, with at most one carriage return before the newline. The digest comes back in lowercase.
// Tabs, extra or trailing blanks, a ./ prefix, a case change in the name, a leading # or a short
// or non-hex digest all give empty.
TEST(FindSumsLine, LineForms) {
    const std::string name = "MirvelCollection-1.0.9-linux-x86_64.AppImage";
    std::string hex63 = kHex.substr(0, 63);
    std::string nonHex = kHex;
    // Position 10 becomes 'g', so the digest is no longer all hex.
    nonHex[10] = 'g';
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {kHex + "  " + name + "\n", kHex},
        {kHex + " *" + name + "\n", kHex},
        {kHex + " " + name, kHex},
        {kHexUpper + "  " + name + "\n", kHex},
        {kHex + "  " + name + "\r\n", kHex},
        {kHex + "\t" + name + "\n", ""},
        {kHex + "\t " + name + "\n", ""},
        {hex63 + "  " + name + "\n", ""},
        {nonHex + "  " + name + "\n", ""},
        {kHex + "  mirvelcollection-1.0.9-linux-x86_64.appimage\n", ""},
        {kHex + "  " + name + " \n", ""},
        {kHex + "  " + name + "\r\r\n", ""},
        {kHex + "   " + name + "\n", ""}, // a third blank belongs to the name
        {kHex + "  ./" + name + "\n", ""},
        {kHex + "\n", ""},
        {kHex + " \n", ""},
        {"", ""},
        {"\n\n\r\n", ""},
        {"# " + kHex + "  " + name + "\n", ""},
        // The first matching line wins; others are passed over.
        {"junk\n" + std::string(64, 'f') + "  other\n\n" + kHexUpper + "  " + name + "\n" + std::string(64, 'e') +
             "  " + name + "\n",
         kHex},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::FindSumsLine(c.text, name), c.expected) << c.text;
    // An empty name matches a line that names nothing after its separator.
    EXPECT_EQ(qel::FindSumsLine(kHex + "  \n", ""), kHex);
    EXPECT_EQ(qel::FindSumsLine(kHex + "  " + name, ""), "");
}

// Lists written by sha256sum in default, binary and text mode must give each file's digest,
// including names with a space, a star or high bytes. Either half of the spaced name matches
// nothing, and the list with every newline turned into CRLF still finds its entry.
TEST(FindSumsLine, ReadsListsWrittenBySha256sum) {
    testkit::TempDir dir;
    const char* names[] = {"SHA256SUMS.txt.in", "MirvelCollection-2.0.0-linux-x86_64.AppImage", "with space.bin",
                           "star*name", "e\xCC\x81.txt"};
    std::vector<std::string> digests;
    uint32_t seed = 5;
    for (const char* name : names) {
        std::string data = RandomBytes(1000 + seed, seed);
        seed++;
        testkit::WriteFile(dir / name, data);
        digests.push_back(qel::Sha256OfBytes(data.data(), data.size()));
    }
    std::string quoted;
    // Each name is quoted so the shell hands it to sha256sum as one argument.
    for (const char* name : names) quoted += " " + qel::ShellQuote(name);
    for (const char* flags : {"", "-b", "-t"}) {
        std::string list = Output("cd " + qel::ShellQuote(dir.path()) + " && sha256sum " + flags + quoted);
        ASSERT_FALSE(list.empty());
        for (size_t i = 0; i < digests.size(); i++)
            EXPECT_EQ(qel::FindSumsLine(list, names[i]), digests[i]) << flags << " " << names[i];
        EXPECT_EQ(qel::FindSumsLine(list, "with"), "");
        EXPECT_EQ(qel::FindSumsLine(list, "space.bin"), "");
        // The same list with Windows line ends.
        std::string crlf;
        for (char c : list) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(qel::FindSumsLine(crlf, names[2]), digests[2]) << flags;
    }
}

} // namespace
