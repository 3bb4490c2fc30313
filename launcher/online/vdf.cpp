/*
 * Reads and writes Steam's binary key/value format as a tree of VdfNode. Edits the text format of
 * localconfig.vdf by scanning it into tokens and splicing new text in at token offsets, so all
 * other bytes stay. Also holds the CRC behind shortcut app ids and the helpers that read a Steam
 * file whole, back it up and replace it atomically. DisableSteamInput joins the text side: read,
 * edit, back up the original, then write.
 */
#include "launcher/online/vdf.h"

#include "support/platform.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace mirvel {

// ---- Binary VDF ---------------------------------------------------------------

// Runs to the next 0 byte; false when there is none.
static bool ReadZeroEnded(const std::vector<uint8_t>& bytes, size_t& pos, std::string& out) {
    // On success pos lands one past the 0 byte: for bytes 'a','b',0 at pos 0, out becomes "ab" and
    // pos 3. On failure pos and out are untouched.
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != 0) end++;
    if (end >= bytes.size()) return false;
    out.assign((const char*)bytes.data() + pos, end - pos);
    pos = end + 1;
    return true;
}

// Nesting is bounded so that a crafted file cannot exhaust the thread's stack.
static bool ParseMapAt(const std::vector<uint8_t>& bytes, size_t& pos, std::vector<VdfNode>& children, int depth) {
    // ParseVdfMap starts at depth 1, so maps up to 64 levels deep, counting the outermost, parse
    // and one more level fails.
    if (depth > kVdfMaxDepth) return false;
    for (;;) {
        if (pos >= bytes.size()) return false;
        // Each entry is a type byte, then, for every type but the end byte, a 0-ended key and a
        // payload whose form depends on the type.
        uint8_t type = bytes[pos++];
        if (type == VdfMapEnd) return true;
        VdfNode node;
        node.type = type;
        if (!ReadZeroEnded(bytes, pos, node.key)) return false;
        if (type == VdfMap) {
            if (!ParseMapAt(bytes, pos, node.children, depth + 1)) return false;
        } else if (type == VdfString) {
            if (!ReadZeroEnded(bytes, pos, node.str)) return false;
        } else if (type == VdfInt32) {
            if (bytes.size() - pos < 4) return false;
            // Little-endian: bytes 01 00 00 80 give 0x80000001, stored as -2147483647.
            uint32_t v = (uint32_t)bytes[pos] | (uint32_t)bytes[pos + 1] << 8 | (uint32_t)bytes[pos + 2] << 16 |
                         (uint32_t)bytes[pos + 3] << 24;
            node.i = (int32_t)v;
            pos += 4;
        } else if (type == VdfRaw4 || type == VdfRaw8) {
            size_t n = type == VdfRaw4 ? 4 : 8;
            if (bytes.size() - pos < n) return false;
            node.raw.assign(bytes.begin() + (ptrdiff_t)pos, bytes.begin() + (ptrdiff_t)(pos + n));
            pos += n;
        } else {
            // An unknown type byte fails the whole parse, since its payload length cannot be
            // known.
            return false;
        }
        children.push_back(std::move(node));
    }
}

bool ParseVdfMap(const std::vector<uint8_t>& bytes, size_t& pos, std::vector<VdfNode>& children) {
    return ParseMapAt(bytes, pos, children, 1);
}

void WriteVdfMap(const std::vector<VdfNode>& children, std::vector<uint8_t>& out) {
    // Mirrors ParseMapAt, so a parsed tree written back gives the same bytes; each nested map gets
    // its own end byte through the recursion.
    for (const VdfNode& n : children) {
        out.push_back(n.type);
        out.insert(out.end(), n.key.begin(), n.key.end());
        out.push_back(0);
        if (n.type == VdfMap) {
            WriteVdfMap(n.children, out);
        } else if (n.type == VdfString) {
            out.insert(out.end(), n.str.begin(), n.str.end());
            out.push_back(0);
        } else if (n.type == VdfInt32) {
            uint32_t v = (uint32_t)n.i;
            for (int b = 0; b < 4; b++) out.push_back((uint8_t)(v >> (8 * b)));
        } else {
            out.insert(out.end(), n.raw.begin(), n.raw.end());
        }
    }
    out.push_back(VdfMapEnd);
}

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Only A to Z are folded; all other bytes must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// With duplicate keys the first wins. The pointer points into children and stays valid only until
// that vector grows.
VdfNode* FindVdfChild(std::vector<VdfNode>& children, std::string_view key) {
    for (VdfNode& n : children)
        if (EqualsIgnoreCase(n.key, key)) return &n;
    return nullptr;
}

void SetVdfString(std::vector<VdfNode>& children, std::string_view key, std::string_view value) {
    VdfNode* n = FindVdfChild(children, key);
    if (!n) {
        children.emplace_back();
        n = &children.back();
        n->key = std::string(key);
    }
    // A child of another type becomes a string; its old children, int or raw stay in the node but
    // are not written.
    n->type = VdfString;
    n->str = std::string(value);
}

// ---- Ids, paths and files -------------------------------------------------------

// Built at compile time: nothing here is torn down at exit while a detached
// Steam thread may still be using it.
struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[n] = c;
        }
    }
};
static constexpr CrcTable kCrcTable;

static uint32_t CrcUpdate(uint32_t crc, std::string_view bytes) {
    // One table lookup per byte. The start value and final inversion are left to callers, so runs
    // can be chained.
    for (unsigned char b : bytes) crc = kCrcTable.v[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t Crc32(std::string_view bytes) { return CrcUpdate(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu; }

uint32_t ShortcutAppId(std::string_view exe, std::string_view name) {
    // Running exe and then name through one CRC gives the CRC of their concatenation without
    // building the joined string.
    uint32_t crc = CrcUpdate(CrcUpdate(0xFFFFFFFFu, exe), name) ^ 0xFFFFFFFFu;
    return crc | 0x80000000u;
}

std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string NormalPath(const fs::path& path, std::error_code& ec) {
    // On error absolute returns an empty path, so the result is empty and ec says why; otherwise .
    // and .. fold without disk access, e.g. /a/./b/../c becomes /a/c.
    return fs::absolute(path, ec).lexically_normal().string();
}

bool WriteFileAtomic(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::string target = path.string();
    return qel::ReplaceFileContents(target, target + ".mirvel-new",
                                    std::string_view((const char*)bytes.data(), bytes.size()));
}

qel::ReadResult ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::string data;
    qel::ReadResult result = qel::ReadRegularFile(path.string(), qel::kMaxReadBytes, &data);
    if (result == qel::ReadResult::Ok) bytes.assign(data.begin(), data.end());
    return result;
}

bool WriteBackup(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return WriteFileAtomic(path.string() + ".mirvel-backup", bytes);
}

// ---- Text VDF -------------------------------------------------------------------

bool ScanVdfText(std::string_view text, std::vector<VdfToken>& tokens) {
    // Strings and braces become tokens, with whitespace and // comments skipped; each "{" gets the
    // index of its "}".
    tokens.clear();
    // One allocation up front: a large file has hundreds of thousands of tokens.
    size_t quotes = 0, braces = 0;
    for (char c : text) {
        quotes += c == '"';
        braces += c == '{' || c == '}';
    }
    // Each string has two quotes, so this is the token count; escaped quotes inside strings only
    // make the reserve larger.
    tokens.reserve(quotes / 2 + braces);
    std::vector<size_t> open; // indexes of unpaired "{"
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            i++;
        } else if (c == '/') {
            if (i + 1 >= n || text[i + 1] != '/') return false;
            while (i < n && text[i] != '\n') i++;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            // A backslash skips the byte after it, so \" does not end the string; j may step past
            // n, which also counts as unclosed.
            if (j >= n) return false;
            VdfToken t;
            t.kind = 0;
            t.start = i;
            t.end = j + 1;
            t.text = text.substr(i + 1, j - i - 1);
            tokens.push_back(t);
            i = j + 1;
        } else if (c == '{' || c == '}') {
            VdfToken t;
            t.kind = c == '{' ? 1 : 2;
            t.start = i;
            t.end = i + 1;
            if (c == '{') {
                // The "{" is recorded by the index it is about to get, and its "}" fills that
                // token's match. A "}" token's own match stays 0.
                open.push_back(tokens.size());
            } else {
                if (open.empty()) return false;
                tokens[open.back()].match = tokens.size();
                open.pop_back();
            }
            tokens.push_back(t);
            i++;
        } else {
            return false;
        }
    }
    return open.empty();
}

// Walks the key/value pairs of tokens [begin, end) and gives the key index of
// the first key named `name` whose value is a block (wantBlock) or a string.
// -1 when there is none; -2 when the tokens are not key/value pairs.
static long FindPair(const std::vector<VdfToken>& t, size_t begin, size_t end, std::string_view name, bool wantBlock) {
    size_t i = begin;
    while (i < end) {
        if (t[i].kind != 0 || i + 1 >= end) return -2;
        const VdfToken& value = t[i + 1];
        // A key followed directly by "}" is not a pair.
        if (value.kind == 2) return -2;
        bool isBlock = value.kind == 1;
        if (isBlock == wantBlock && EqualsIgnoreCase(t[i].text, name)) return (long)i;
        // Blocks are skipped whole via match: for "a" { "b" "c" } "d" "e" from index 0, the "{" at
        // 1 matches 4, so the walk goes on at 5 with "d".
        i = isBlock ? value.match + 1 : i + 2;
    }
    return -1;
}

// Where lines go before the closing brace t[close]: the start of its line when
// that line starts after the block's last token; else right before the brace,
// with a line ending first so the inserted lines still stand on their own.
static size_t InsertPoint(std::string_view text, const std::vector<VdfToken>& t, size_t close, bool* needBreak) {
    size_t brace = t[close].start;
    size_t prevEnd = t[close - 1].end;
    size_t lineStart = text.rfind('\n', brace == 0 ? 0 : brace - 1);
    *needBreak = false;
    // In "\t\t\"k\"\t\"v\"\n\t}" the brace's line starts after "v", so lines go in before its tab.
    // In "\"v\" }" on one line they go right before the brace.
    if (brace > 0 && lineStart != std::string_view::npos && lineStart + 1 > prevEnd) return lineStart + 1;
    *needBreak = true;
    return brace;
}

bool EditLocalConfig(std::string_view text, uint32_t appId, std::string& out) {
    std::vector<VdfToken> t;
    if (!ScanVdfText(text, t)) return false;
    const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string id = std::to_string(appId);
    const std::string setting = "\"UseSteamControllerConfig\"\t\t\"0\"";

    // The store must be a top-level block; without it, or when the text is not pairs, out is
    // untouched and false is returned.
    long store = FindPair(t, 0, t.size(), "UserLocalConfigStore", true);
    if (store < 0) return false;
    size_t storeOpen = (size_t)store + 1;
    size_t storeClose = t[storeOpen].match;

    std::string lines;
    size_t close = 0;
    long apps = FindPair(t, storeOpen + 1, storeClose, "apps", true);
    if (apps == -2) return false;
    // Three cases insert text: no apps block, apps without this id, or the id's block without the
    // setting. The tab depth of each insert follows that nesting.
    if (apps == -1) {
        lines = "\t\"apps\"" + eol + "\t{" + eol + "\t\t\"" + id + "\"" + eol + "\t\t{" + eol + "\t\t\t" + setting +
                eol + "\t\t}" + eol + "\t}" + eol;
        close = storeClose;
    } else {
        size_t appsOpen = (size_t)apps + 1;
        size_t appsClose = t[appsOpen].match;
        long app = FindPair(t, appsOpen + 1, appsClose, id, true);
        if (app == -2) return false;
        if (app == -1) {
            lines = "\t\t\"" + id + "\"" + eol + "\t\t{" + eol + "\t\t\t" + setting + eol + "\t\t}" + eol;
            close = appsClose;
        } else {
            size_t appOpen = (size_t)app + 1;
            size_t appClose = t[appOpen].match;
            long key = FindPair(t, appOpen + 1, appClose, "UseSteamControllerConfig", false);
            if (key == -2) return false;
            // The value token is replaced quotes included: "1" between start and end becomes "0",
            // and every other byte is copied unchanged.
            if (key >= 0) {
                const VdfToken& value = t[(size_t)key + 1];
                if (value.text == "0") return false;
                out.assign(text.substr(0, value.start));
                out += "\"0\"";
                out.append(text.substr(value.end));
                return true;
            }
            lines = "\t\t\t" + setting + eol;
            close = appClose;
        }
    }
    bool needBreak = false;
    size_t at = InsertPoint(text, t, close, &needBreak);
    out.assign(text.substr(0, at));
    if (needBreak) out += eol;
    out += lines;
    out.append(text.substr(at));
    return true;
}

void DisableSteamInput(const fs::path& configDir, uint32_t appId) {
    fs::path file = configDir / "localconfig.vdf";
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(file, bytes) != qel::ReadResult::Ok) return;
    std::string edited;
    if (!EditLocalConfig(std::string_view((const char*)bytes.data(), bytes.size()), appId, edited)) return;
    // The backup holds the bytes as read and is written only once an edit is known to be needed.
    WriteBackup(file, bytes);
    WriteFileAtomic(file, std::vector<uint8_t>(edited.begin(), edited.end()));
}

} // namespace mirvel
