/*
 * Runs a real ImGui context with no window for tests. The constructor sets up fonts, sound capture
 * and the dash toolkit, and the input methods queue events into ImGui's IO. Frame runs one frame,
 * plays the renderer by marking every texture request done, then calls Inspect. Inspect rebuilds
 * texts, glyph boxes, shapes and images from the last frame's draw data: it matches glyph quads'
 * uvs against every baked glyph in the atlas and puts blanks back from pen positions. The Find and
 * filter methods read only those lists, so they always reflect the latest Frame; the sound helpers
 * drain the voices of a paused dummy audio device.
 */
#include "tests/harness/ui_harness.h"

#include "launcher/app/ui_sounds.h"
#include "launcher/dash/frame.h"

#include <imgui_internal.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace testkit {

// Font textures get ids from here up, far from the small ids tests give pictures.
static const ImTextureID kFontTextureBase = 0xF0000;

// Picks the byte count by range: one byte below 0x80, two below 0x800, three below 0x10000, else
// four. For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
static void AppendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// Strict comparisons, so a box that only touches an edge of the clip rectangle (x1, y1, x2, y2
// held in x, y, z, w) is not visible.
bool DrawnText::Visible() const { return max.x > clip.x && min.x < clip.z && max.y > clip.y && min.y < clip.w; }

// ---- Context ----------------------------------------------------------------

qel::FontSet LoadTestFonts() {
    // Fallbacks: a missing regular file abandons Noto and returns the system set. A missing bold
    // reuses regular, and a missing semibold reuses bold, which may already be regular.
    const float size = 18.0f;
    const char* noto = "/usr/share/fonts/truetype/noto/";
    std::string regular = std::string(noto) + "NotoSans-Regular.ttf";
    std::string semibold = std::string(noto) + "NotoSans-SemiBold.ttf";
    std::string bold = std::string(noto) + "NotoSans-Bold.ttf";
    qel::FontSet set;
    set.size = size;
    set.regular = qel::LoadFirstFont(regular.c_str(), nullptr, nullptr, size);
    if (!set.regular) return qel::LoadSystemFonts(size);
    set.bold = qel::LoadFirstFont(bold.c_str(), nullptr, nullptr, size);
    if (!set.bold) set.bold = set.regular;
    set.semibold = qel::LoadFirstFont(semibold.c_str(), nullptr, nullptr, size);
    if (!set.semibold) set.semibold = set.bold;
    // Only the Noto path sets the default font here, so ImGui text drawn outside the dash also
    // uses the regular test face.
    ImGui::GetIO().FontDefault = set.regular;
    return set;
}

ImGuiHarness::ImGuiHarness(ImVec2 displaySize) {
    OpenUiSoundsForTests();
    mirvel::SetUiSoundsEnabled(true);
    // Drains voices left by an earlier test, so the new test sees only the sounds it plays itself.
    TakeUiSounds();

    IMGUI_CHECKVERSION();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file, so window state never carries over between tests and no files are
    // written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Without HasGamepad ImGui drops gamepad keys every frame.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad | ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = displaySize;
    // Starting value only; Frame overwrites DeltaTime with its own dt before each NewFrame.
    io.DeltaTime = 1.0f / 60.0f;
    // A big first atlas, so that it does not grow (and move glyphs) mid-frame.
    io.Fonts->TexMinWidth = 2048;
    io.Fonts->TexMinHeight = 2048;
    fonts = LoadTestFonts();
    mirvel::dash::ResetToolkit();
    SDL_ShowCursor(SDL_ENABLE); // as a program starts; the toolkit only records changes
}

// Mirrors the constructor: toolkit state is reset while the context still exists, leftover voices
// are dropped, and sounds are switched back on in case a test turned them off.
ImGuiHarness::~ImGuiHarness() {
    mirvel::dash::ResetToolkit();
    ImGui::DestroyContext(context);
    TakeUiSounds();
    mirvel::SetUiSoundsEnabled(true);
}

// Takes effect at the next NewFrame, which reads DisplaySize.
void ImGuiHarness::SetDisplaySize(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }

// ---- Input -------------------------------------------------------------------

void ImGuiHarness::Press(ImGuiKey key) {
    // Down and up are queued in one call; ImGui's event queue spreads them over two frames instead
    // of losing the tap.
    ImGui::GetIO().AddKeyEvent(key, true);
    ImGui::GetIO().AddKeyEvent(key, false);
}

void ImGuiHarness::KeyDown(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, true); }
void ImGuiHarness::KeyUp(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, false); }

void ImGuiHarness::KeyAnalog(ImGuiKey key, bool down, float value) {
    // Passed straight through, so down and the analog value arrive together as one event.
    ImGui::GetIO().AddKeyAnalogEvent(key, down, value);
}

void ImGuiHarness::MouseMove(ImVec2 pos) { ImGui::GetIO().AddMousePosEvent(pos.x, pos.y); }

void ImGuiHarness::MouseButton(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }

// The move is queued first so the press and release happen at pos.
void ImGuiHarness::Click(ImVec2 pos, int button) {
    MouseMove(pos);
    MouseButton(button, true);
    MouseButton(button, false);
}

// Vertical only; the horizontal wheel is always zero.
void ImGuiHarness::Wheel(float dy) { ImGui::GetIO().AddMouseWheelEvent(0.0f, dy); }

// ---- Frames ------------------------------------------------------------------

void ImGuiHarness::Frame(const std::function<void()>& draw, float dt) {
    // Set before NewFrame, which reads it to advance Time().
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    // A null draw still produces a complete, empty frame.
    if (draw) draw();
    ImGui::Render();
    // Stand in for a renderer: accept every texture request.
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        // New textures get kFontTextureBase plus their UniqueID, which is how Inspect later tells
        // font draws from pictures.
        if (tex->Status == ImTextureStatus_WantCreate) {
            tex->SetTexID(kFontTextureBase + (ImTextureID)tex->UniqueID);
            tex->SetStatus(ImTextureStatus_OK);
        } else if (tex->Status == ImTextureStatus_WantUpdates) {
            tex->SetStatus(ImTextureStatus_OK);
        } else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0) {
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
        }
    }
    // Runs after the ids are set, because a command's GetTexID reads the id through its texture
    // reference.
    Inspect();
}

// page may be null; the dash frame still begins and ends.
void ImGuiHarness::DashFrame(const std::function<void()>& page, float dt) {
    Frame(
        [&] {
            mirvel::dash::BeginFrame(fonts);
            if (page) page();
            mirvel::dash::EndFrame();
        },
        dt);
}

void ImGuiHarness::DashFrames(int count, const std::function<void()>& page, float dt) {
    // A count of zero or less runs no frame.
    for (int i = 0; i < count; i++) DashFrame(page, dt);
}

double ImGuiHarness::Time() const { return ImGui::GetTime(); }

// ---- Inspection --------------------------------------------------------------

static uint64_t UvKey(ImVec2 uv) {
    // Packs the raw bit patterns of u and v into one key, so equal keys mean bit-identical floats.
    uint32_t a, b;
    std::memcpy(&a, &uv.x, 4);
    std::memcpy(&b, &uv.y, 4);
    return ((uint64_t)a << 32) | b;
}

// One entry of the glyph index. A top-left uv finds the candidates and uv1 (bottom-right) confirms
// one. The glyph pointer points into the baked font's own vector and is used only within one
// Inspect call.
struct GlyphUv {
    ImVec2 uv1;
    unsigned codepoint;
    const ImFontGlyph* glyph;
    float spaceAdvance; // of the blank at the glyph's baked size
    float size;         // the baked size (its line height)
};

// Where the pen stood for a glyph quad, as ImFont::RenderText placed it.
struct Pen {
    float start = 0, end = 0; // x before and after the glyph's advance
    float baseline = 0;       // y of the line's top
    float space = 0;          // advance of one blank, pixels
    float lineHeight = 0;
};

// Inverts RenderText's placement. The scale is the quad's width over the glyph's width, or its
// height over the glyph's height when the glyph has no width, and 1 when it has neither. Example:
// a glyph with X0 1, X1 9 and AdvanceX 10, drawn from x 101 to 117, has scale 2. The pen therefore
// started at 99 and ends at 119. Blank width and line height scale too, so text drawn at a size
// other than the baked one still lines up.
static Pen PenOf(const GlyphUv& g, ImVec2 min, ImVec2 max) {
    const ImFontGlyph& f = *g.glyph;
    float scale = 1.0f;
    if (f.X1 > f.X0)
        scale = (max.x - min.x) / (f.X1 - f.X0);
    else if (f.Y1 > f.Y0)
        scale = (max.y - min.y) / (f.Y1 - f.Y0);
    Pen p;
    p.start = min.x - f.X0 * scale;
    p.end = p.start + f.AdvanceX * scale;
    p.baseline = min.y - f.Y0 * scale;
    p.space = g.spaceAdvance * scale;
    p.lineHeight = g.size * scale;
    return p;
}

// The blanks between two glyphs of one run: 0 or more when the pen moved on
// by whole blanks on the same line, 1 for a line break, -1 when the second
// glyph cannot belong to the same text.
static int BlanksBetween(const Pen& a, const Pen& b) {
    // Pen positions are floats, so gaps match whole blanks only to within this tolerance.
    const float eps = 0.05f;
    // Baselines less than half a pixel apart count as one line.
    if (std::fabs(b.baseline - a.baseline) < 0.5f) {
        float gap = b.start - a.end;
        if (std::fabs(gap) < eps) return 0;
        // With no known blank width, or a pen that moved backwards, the gap cannot be blanks.
        if (a.space <= 0.0f || gap < 0.0f) return -1;
        // With a blank 5 px wide, a gap of 10.02 rounds to 2 and misses by only 0.02, giving two
        // blanks. A gap of 7.5 also rounds to 2 but misses by 2.5, so the glyph starts a new text.
        float n = std::round(gap / a.space);
        if (n >= 1.0f && std::fabs(gap - n * a.space) < eps) return (int)n;
        return -1;
    }
    // The next line of a wrapped or multi-line text: its break reads as one blank.
    if (b.baseline > a.baseline && b.baseline - a.baseline < 2.5f * a.lineHeight) return 1;
    return -1;
}

void ImGuiHarness::Inspect() {
    // Every output list is rebuilt, so nothing from an earlier frame mixes in.
    texts_.clear();
    glyphBoxes_.clear();
    shapes_.clear();
    images_.clear();

    // Every glyph baked so far, by the uv of its top-left corner.
    std::unordered_multimap<uint64_t, GlyphUv> glyphs;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Indexes glyphs of every live baked size; a baked font marked for destruction is skipped.
    for (int i = 0; i < atlas->Builder->BakedPool.Size; i++) {
        ImFontBaked& baked = atlas->Builder->BakedPool[i];
        if (baked.WantDestroy) continue;
        // Each baked size records its own blank advance. It stays 0 when that size has no blank
        // glyph, and BlanksBetween then rejects any nonzero gap.
        float space = 0.0f;
        for (const ImFontGlyph& g : baked.Glyphs)
            if (g.Codepoint == ' ') space = g.AdvanceX;
        // Invisible glyphs such as the blank draw no quad, so only visible ones are indexed.
        for (const ImFontGlyph& g : baked.Glyphs)
            if (g.Visible)
                glyphs.emplace(UvKey(ImVec2(g.U0, g.V0)),
                               GlyphUv{ImVec2(g.U1, g.V1), g.Codepoint, &g, space, baked.Size});
    }
    // Any id at or above the base counts as a font texture, so picture ids used in tests must stay
    // below it.
    auto isFontTexture = [](ImTextureID id) { return id >= kFontTextureBase; };

    ImDrawData* data = ImGui::GetDrawData();
    ImDrawList* foreground = ImGui::GetForegroundDrawList();
    for (ImDrawList* list : data->CmdLists) {
        // Compared by pointer, to flag what the foreground list drew.
        bool fg = list == foreground;
        const ImVector<ImDrawVert>& vtx = list->VtxBuffer;
        // The command each vertex belongs to.
        std::vector<int> owner(vtx.Size, -1);
        for (int c = 0; c < list->CmdBuffer.Size; c++) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) continue;
            for (unsigned e = 0; e < cmd.ElemCount; e++) {
                unsigned v = list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset;
                // Indices past the vertex buffer are ignored, and a vertex shared by two commands
                // stays with the first.
                if (v < (unsigned)vtx.Size && owner[v] < 0) owner[v] = c;
            }
        }
        auto cmdOf = [&](int v) -> const ImDrawCmd* { return owner[v] >= 0 ? &list->CmdBuffer[owner[v]] : nullptr; };

        // Images: vertices of commands with a picture texture.
        for (int c = 0; c < list->CmdBuffer.Size; c++) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback || cmd.ElemCount == 0 || isFontTexture(cmd.GetTexID())) continue;
            DrawnImage img;
            img.texture = cmd.GetTexID();
            img.foreground = fg;
            // Inverted bounds, so the first ImMin and ImMax take the first vertex's values.
            img.min = img.uvMin = ImVec2(FLT_MAX, FLT_MAX);
            img.max = img.uvMax = ImVec2(-FLT_MAX, -FLT_MAX);
            bool first = true;
            for (int v = 0; v < vtx.Size; v++) {
                if (owner[v] != c) continue;
                const ImDrawVert& d = vtx[v];
                if (first) img.colour = d.col;
                first = false;
                img.min = ImMin(img.min, d.pos);
                img.max = ImMax(img.max, d.pos);
                img.uvMin = ImMin(img.uvMin, d.uv);
                img.uvMax = ImMax(img.uvMax, d.uv);
            }
            if (!first) images_.push_back(img);
        }

        // State carried across vertices: the open text run, the vertex index where it last ended,
        // its last pen, and the open shape. A run continues only at exactly runEnd.
        DrawnText* run = nullptr;
        int runEnd = -1;
        Pen runPen;
        DrawnShape* shape = nullptr;
        int v = 0;
        while (v < vtx.Size) {
            const ImDrawCmd* cmd = cmdOf(v);
            bool fontCmd = cmd && isFontTexture(cmd->GetTexID());
            // A glyph quad: corners (u0, v0), (u1, v0), (u1, v1), (u0, v1).
            const GlyphUv* glyph = nullptr;
            // A glyph needs four vertices. The top-left uv finds candidates and the uv at v + 2
            // picks one; when several match, the last one wins.
            if (fontCmd && v + 3 < vtx.Size) {
                auto range = glyphs.equal_range(UvKey(vtx[v].uv));
                for (auto it = range.first; it != range.second; ++it)
                    if (vtx[v + 2].uv.x == it->second.uv1.x && vtx[v + 2].uv.y == it->second.uv1.y) glyph = &it->second;
            }
            if (glyph) {
                // A glyph closes any open shape, so geometry after it starts a new shape.
                shape = nullptr;
                ImU32 col = vtx[v].col;
                // Ordering the opposite corners gives a proper box even for flipped quads.
                ImVec2 qmin = ImMin(vtx[v].pos, vtx[v + 2].pos), qmax = ImMax(vtx[v].pos, vtx[v + 2].pos);
                Pen pen = PenOf(*glyph, qmin, qmax);
                // The glyph joins the run only if it is the very next quad, has the same colour
                // and its pen fits; otherwise blanks is -1 and a new text starts.
                int blanks = run && runEnd == v && run->colour == col ? BlanksBetween(runPen, pen) : -1;
                if (blanks < 0) {
                    // glyphBoxes_ grows with texts_, so index i of one always matches index i of
                    // the other.
                    texts_.push_back(DrawnText{});
                    glyphBoxes_.emplace_back();
                    run = &texts_.back();
                    run->colour = col;
                    run->foreground = fg;
                    run->clip = cmd->ClipRect;
                    run->min = ImVec2(FLT_MAX, FLT_MAX);
                    run->max = ImVec2(-FLT_MAX, -FLT_MAX);
                }
                // Blanks or a line break go in before the glyph; a new run adds none.
                run->text.append((size_t)std::max(blanks, 0), ' ');
                // The offset is taken before appending, so it is the glyph's first byte in the
                // text.
                GlyphBox box{run->text.size(), qmin, qmax};
                glyphBoxes_.back().push_back(box);
                AppendUtf8(run->text, glyph->codepoint);
                run->min = ImMin(run->min, box.min);
                run->max = ImMax(run->max, box.max);
                runPen = pen;
                v += 4;
                runEnd = v;
                continue;
            }
            // Any other vertex ends the text run, so glyphs on either side of a shape form
            // separate texts.
            run = nullptr;
            if (!fontCmd) { // pictures are reported by Images()
                shape = nullptr;
                v++;
                continue;
            }
            // Untextured geometry: runs of one colour, fringes (alpha 0) included.
            ImU32 col = vtx[v].col;
            // Alpha-0 vertices are anti-aliasing fringes.
            bool fringe = (col & IM_COL32_A_MASK) == 0;
            // Joins the open shape in three cases: an exact colour match, a fringe of the shape's
            // colour, or matching RGB while the shape so far holds only fringes. A shape started
            // by a fringe therefore takes its colour from its first solid vertex.
            bool joins =
                shape &&
                (col == shape->colour || (fringe && (col & ~IM_COL32_A_MASK) == (shape->colour & ~IM_COL32_A_MASK)) ||
                 (shape->vertices == 0 && (col & ~IM_COL32_A_MASK) == (shape->colour & ~IM_COL32_A_MASK)));
            if (!joins) {
                shapes_.push_back(DrawnShape{});
                shape = &shapes_.back();
                shape->colour = col;
                shape->foreground = fg;
                shape->clip = cmd->ClipRect;
                shape->min = ImVec2(FLT_MAX, FLT_MAX);
                shape->max = ImVec2(-FLT_MAX, -FLT_MAX);
            }
            // Fringes extend neither the vertex count nor the box.
            if (!fringe) {
                if (shape->vertices == 0) shape->colour = col;
                shape->vertices++;
                shape->min = ImMin(shape->min, vtx[v].pos);
                shape->max = ImMax(shape->max, vtx[v].pos);
            }
            v++;
        }
    }
    // Shapes made of fringe vertices only carry no colour of their own.
    shapes_.erase(std::remove_if(shapes_.begin(), shapes_.end(), [](const DrawnShape& s) { return s.vertices == 0; }),
                  shapes_.end());
}

// The match in text i at byte `at`, its box narrowed to the matched glyphs.
DrawnText ImGuiHarness::MatchAt(size_t i, size_t at, const std::string& want) const {
    // Keeps colour, clip and flags, swaps in the needle, and narrows the box to glyphs whose first
    // byte lies in [at, at + size). An empty needle keeps the whole text's box. Example: matching
    // "all" at 5 in "Save all" takes the glyphs at offsets 5, 6 and 7; the blank at 4 has no box.
    DrawnText m = texts_[i];
    m.text = want;
    if (want.empty()) return m;
    m.min = ImVec2(FLT_MAX, FLT_MAX);
    m.max = ImVec2(-FLT_MAX, -FLT_MAX);
    for (const GlyphBox& g : glyphBoxes_[i])
        if (g.offset >= at && g.offset < at + want.size()) {
            m.min = ImMin(m.min, g.min);
            m.max = ImMax(m.max, g.max);
        }
    return m;
}

// Returns a pointer to match_, so the next FindText call overwrites what an earlier result points
// to. No texts means null.
const DrawnText* ImGuiHarness::FindText(const std::string& needle) const {
    const std::string& want = needle;
    for (size_t i = 0; i < texts_.size(); i++) {
        // Only the first occurrence in each text counts; an empty needle matches at 0 of the first
        // text.
        size_t at = texts_[i].text.find(want);
        if (at == std::string::npos) continue;
        match_ = MatchAt(i, at, want);
        return &match_;
    }
    return nullptr;
}

// At most one match per text, so a needle that appears twice in one text is counted once by
// CountText.
std::vector<DrawnText> ImGuiHarness::FindAll(const std::string& needle) const {
    const std::string& want = needle;
    std::vector<DrawnText> out;
    for (size_t i = 0; i < texts_.size(); i++) {
        size_t at = texts_[i].text.find(want);
        if (at != std::string::npos) out.push_back(MatchAt(i, at, want));
    }
    return out;
}

std::vector<DrawnShape> ImGuiHarness::Shapes(ImU32 colour) const {
    std::vector<DrawnShape> out;
    for (const DrawnShape& s : shapes_)
        if (s.colour == colour) out.push_back(s);
    return out;
}

// Exact id match; only commands whose id is below the font base ever become images.
std::vector<DrawnImage> ImGuiHarness::Images(ImTextureID texture) const {
    std::vector<DrawnImage> out;
    for (const DrawnImage& i : images_)
        if (i.texture == texture) out.push_back(i);
    return out;
}

// ---- Sounds --------------------------------------------------------------------

void OpenUiSoundsForTests() {
    // Tests of the sound device itself close it; the next harness opens it again.
    if (mirvel::UiSoundDevice() != 0) return;
    // Set before InitUiSounds so SDL opens the dummy driver, overriding any driver named in the
    // environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    mirvel::InitUiSounds();
    if (mirvel::UiSoundDevice() == 0) {
        // A non-fatal failure; the test goes on, and TakeUiSounds then returns nothing because the
        // device is 0.
        ADD_FAILURE() << "the interface sounds did not open on the dummy audio driver: " << SDL_GetError();
        return;
    }
    // Paused, the mixer never runs: voices stay until a test takes them.
    SDL_PauseAudioDevice(mirvel::UiSoundDevice(), 1);
}

// Holds the device lock so the audio callback cannot touch the voices while they are read and
// cleared.
std::vector<PlayedSound> TakeUiSounds() {
    std::vector<PlayedSound> out;
    uint32_t dev = mirvel::UiSoundDevice();
    if (dev == 0) return out;
    SDL_LockAudioDevice(dev);
    std::vector<float>* bank = mirvel::UiSoundBank();
    mirvel::UiVoice* voices = mirvel::UiVoices();
    for (int i = 0; i < mirvel::kUiVoiceCount; i++) {
        if (!voices[i].sound) continue;
        // The sound id is the voice's pointer offset into the sound bank.
        out.push_back(PlayedSound{(int)(voices[i].sound - bank), voices[i].gain});
        // Resetting the voice frees it, so the same sound is never reported twice.
        voices[i] = mirvel::UiVoice{};
    }
    SDL_UnlockAudioDevice(dev);
    return out;
}

std::vector<int> TakeUiSoundIds() {
    std::vector<int> ids;
    // Keeps the ids and drops the gains.
    for (const PlayedSound& s : TakeUiSounds()) ids.push_back(s.sound);
    return ids;
}

} // namespace testkit
