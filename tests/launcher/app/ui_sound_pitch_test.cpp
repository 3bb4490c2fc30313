// The pitch of the interface sounds as the player hears them: the sound a
// press plays, taken from the mixer's output.
#include "launcher/app/app.h"
#include "launcher/app/ui_sounds.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/ui_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using mirvel::App;

namespace {

// The voice playing this sound: its left channel from the mixer, from its
// first sample to its last.
std::vector<float> MixedVoice(int sound) {
    const std::vector<float>* buffer = &mirvel::UiSoundBank()[sound];
    std::vector<float> left;
    SDL_LockAudioDevice(mirvel::UiSoundDevice());
    mirvel::UiVoice* voices = mirvel::UiVoices();
    int playing = -1;
    for (int i = 0; i < mirvel::kUiVoiceCount; i++) {
        if (voices[i].sound == buffer && voices[i].position == 0)
            playing = i;
        else
            voices[i] = mirvel::UiVoice{}; // only this one is heard
    }
    if (playing >= 0) {
        float out[256 * 2];
        while (voices[playing].sound) {
            mirvel::MixUiSounds(nullptr, (uint8_t*)out, (int)sizeof(out));
            for (int f = 0; f < 256; f++) left.push_back(out[f * 2]);
        }
    }
    SDL_UnlockAudioDevice(mirvel::UiSoundDevice());
    left.resize(buffer->size() < left.size() ? buffer->size() : left.size());
    return left;
}

// Frequency over samples [from, to) from the first and last rising zero
// crossing (interpolated between samples); 0 with fewer than two crossings.
double Frequency(const std::vector<float>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < to && i < s.size(); i++) {
        if (!(s[i - 1] < 0.0f && s[i] >= 0.0f)) continue;
        double at = (double)(i - 1) + (double)s[i - 1] / (double)(s[i - 1] - s[i]);
        if (first < 0) first = at;
        last = at;
        count++;
    }
    if (count < 2) return 0.0;
    return (count - 1) * 48000.0 / (last - first);
}

TEST(UiSoundPitch, BackFallsAsTheMovesDo) {
    testkit::DataHome();
    testkit::ImGuiHarness h; // opens the sounds, paused
    mirvel::AppOptions o;
    o.view = "home";
    o.offline = true;
    App app(o, nullptr, nullptr);
    app.Init();
    const struct {
        const char* name;
        int view; // where the press is made
        ImGuiKey key;
        int sound;
        size_t early, late; // first samples of two 20 ms windows
        double earlyHz, lateHz;
    } cases[] = {
        // 760 -> 470 Hz over 5760 samples: the windows' middles at 672 and 5088.
        {"Back", App::GamePage, ImGuiKey_Escape, mirvel::Back, 192, 4608, 726.2, 503.8},
        // 1350 -> 1100 Hz over 2160 samples: middles at 672 and 1776 (10 ms windows).
        {"Move", App::Home, ImGuiKey_RightArrow, mirvel::Move, 432, 1536, 1272.2, 1144.4},
    };
    for (const auto& c : cases) {
        if (c.view == App::GamePage)
            app.OpenGamePage(0);
        else
            app.GoHome(0);
        for (int i = 0; i < 30; i++) h.Frame([&] { app.Frame(); });
        testkit::TakeUiSounds();
        h.Press(c.key);
        for (int i = 0; i < 2; i++) h.Frame([&] { app.Frame(); });
        std::vector<float> heard = MixedVoice(c.sound);
        ASSERT_EQ(heard.size(), mirvel::UiSoundBank()[c.sound].size()) << c.name << " was not played";
        size_t window = c.sound == mirvel::Back ? 960 : 480;
        EXPECT_NEAR(Frequency(heard, c.early, c.early + window), c.earlyHz, 15.0) << c.name;
        EXPECT_NEAR(Frequency(heard, c.late, c.late + window), c.lateHz, 15.0) << c.name;
    }
}

} // namespace
