// A headless Dear ImGui for tests of the dash and its pages: a real ImGui
// context with real fonts and no window, driven frame by frame with injected
// keys, gamepad keys, mouse and time, and a way to look at what was drawn.
//
//   testkit::ImGuiHarness h;                  // 1280 x 720, Noto Sans (DejaVu if missing)
//   h.Press(ImGuiKey_DownArrow);              // a tap: down next frame, up the frame after
//   h.DashFrame([&] { rows-or-page code });   // BeginFrame(fonts), page, EndFrame
//   EXPECT_TRUE(h.HasText("The setting could not be saved."));
//   EXPECT_EQ(testkit::TakeUiSoundIds(), std::vector<int>{mirvel::UiSound::Move});
//
// Input goes through ImGui's event queue, which keeps its input trickling: a
// key pressed and released before the same frame is down in that frame and
// up in the next one; a click is a press in the first frame and a release in
// the next; a wheel turn queued after a mouse move (or a move after a button
// change) waits for the next frame. Time advances by `dt` per frame (default
// 1/60 s).
//
// Inspection works on the draw data of the last frame. Text is recovered from
// the glyph quads byte for byte: blanks draw nothing, so they are put back
// from where the pen moved between two glyphs (whole blanks on one line); a
// line break of a wrapped or multi-line text reads as one blank. Glyphs of
// one colour that do not follow on like that start a new text.
// Shapes are runs of untextured vertices of one colour (anti-aliasing fringes
// included); images are draw commands with a texture other than the fonts'.
//
// The interface sounds are opened (when not open already) on SDL's dummy audio
// driver with the device paused, so the mixer never consumes a voice: every
// sound a test plays stays in UiVoices() until TakeUiSounds() collects it.
//
// The harness resets the dash toolkit's module state when it is made and
// when it goes, so tests do not see each other's toasts, dialogs or input
// mode, and shows SDL's mouse cursor as a starting program has it.
#pragma once

#include "support/system_fonts.h"

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace testkit {

struct DrawnText {
    std::string text; // glyphs in drawing order, with their blanks
    ImVec2 min;       // bounding box of the glyphs, pixels
    ImVec2 max;
    ImU32 colour = 0;
    ImVec4 clip;             // clip rectangle of its draw command (x1, y1, x2, y2)
    bool foreground = false; // on the foreground list (toasts, pop-up, dialog)
    bool Visible() const;    // the box overlaps the clip rectangle
};

struct DrawnShape {
    ImU32 colour = 0;
    ImVec2 min; // bounding box of the vertices with this colour, pixels
    ImVec2 max;
    int vertices = 0;
    ImVec4 clip;
    bool foreground = false;
};

struct DrawnImage {
    ImTextureID texture = 0;
    ImVec2 min, max;     // pixels
    ImVec2 uvMin, uvMax; // uv range used
    ImU32 colour = 0;    // tint of its first vertex
    bool foreground = false;
};

class ImGuiHarness {
public:
    explicit ImGuiHarness(ImVec2 displaySize = ImVec2(1280, 720));
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext* context = nullptr;
    qel::FontSet fonts; // regular, semibold (bold when there is no semibold file), bold; 18 px

    void SetDisplaySize(ImVec2 size);

    // ---- Input for the next frame --------------------------------------------
    void Press(ImGuiKey key); // tap: down, then up one frame later
    void KeyDown(ImGuiKey key);
    void KeyUp(ImGuiKey key);
    void KeyAnalog(ImGuiKey key, bool down, float value); // sticks as the SDL backend reports them
    void MouseMove(ImVec2 pos);
    void MouseButton(int button, bool down);
    void Click(ImVec2 pos, int button = 0); // move there, press, release a frame later
    void Wheel(float dy);                   // notches, positive scrolls up

    // ---- Frames ----------------------------------------------------------------
    // One ImGui frame: NewFrame, draw, Render, then the textures are "uploaded".
    void Frame(const std::function<void()>& draw, float dt = 1.0f / 60.0f);
    // One dash frame: BeginFrame(fonts), page, EndFrame.
    void DashFrame(const std::function<void()>& page = nullptr, float dt = 1.0f / 60.0f);
    void DashFrames(int count, const std::function<void()>& page = nullptr, float dt = 1.0f / 60.0f);
    double Time() const;

    // ---- What the last frame drew ------------------------------------------------
    const std::vector<DrawnText>& Texts() const { return texts_; }
    // The first text that contains the needle exactly (blanks included); the
    // returned box covers the matched glyphs only. Null when none.
    const DrawnText* FindText(const std::string& needle) const;
    bool HasText(const std::string& needle) const { return FindText(needle) != nullptr; }
    // Every match, in drawing order (a text drawn with a shadow matches twice).
    std::vector<DrawnText> FindAll(const std::string& needle) const;
    int CountText(const std::string& needle) const { return (int)FindAll(needle).size(); }
    const std::vector<DrawnShape>& AllShapes() const { return shapes_; }
    // Shapes drawn in exactly this colour (alpha included).
    std::vector<DrawnShape> Shapes(ImU32 colour) const;
    std::vector<DrawnImage> Images(ImTextureID texture) const;

private:
    void Inspect();
    DrawnText MatchAt(size_t text, size_t at, const std::string& want) const;
    struct GlyphBox {
        size_t offset; // of the glyph's first byte in its text
        ImVec2 min, max;
    };
    std::vector<DrawnText> texts_;
    std::vector<std::vector<GlyphBox>> glyphBoxes_; // per text
    mutable DrawnText match_;
    std::vector<DrawnShape> shapes_;
    std::vector<DrawnImage> images_;
    std::vector<ImTextureID> fontTextures_;
};

// Noto Sans from the system's Noto folder (regular, bold, and semibold or
// bold), else DejaVu Sans; needs a live ImGui context.
qel::FontSet LoadTestFonts();

// ---- Interface sounds ---------------------------------------------------------------
struct PlayedSound {
    int sound = -1; // mirvel::UiSound
    float gain = 0.0f;
};
// Opens the sounds on the dummy driver and pauses the device (when not open).
void OpenUiSoundsForTests();
// The sounds started since the last call, oldest first (at most eight), and
// frees their voices.
std::vector<PlayedSound> TakeUiSounds();
std::vector<int> TakeUiSoundIds();

} // namespace testkit
