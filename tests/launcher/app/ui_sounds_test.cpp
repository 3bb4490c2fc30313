/*
 * Tests for the interface sounds. BuildUiSoundBank's samples are compared against ToneSample, an
 * independent double-precision model of the tone recipe. MixUiSounds is driven directly on the
 * shared voice array to check summing, clamping and freeing of finished voices. With a dummy SDL
 * audio device, which is locked so the callback stays out, the tests check how PlayUiSound picks a
 * voice, the on/off switch, and the silent path when no device is open.
 */
#include "launcher/app/ui_sounds.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// An independent reading of the tone recipe, in double precision.
double ToneSample(double f0, double f1, int n, double k, double g, int i) {
    double phase = 0;
    // The phase grows by one step per sample, including sample i itself, as the frequency sweeps
    // linearly from f0 toward f1 over n samples at 48 kHz.
    for (int j = 0; j <= i; j++) phase += 2 * M_PI * (f0 + (f1 - f0) * j / n) / 48000.0;
    double t = i / 48000.0;
    // Exponential decay with rate k, times a linear 4 ms attack. At i = 0 the envelope is 0, so
    // every tone starts at exactly 0.
    double env = std::exp(-k * t) * std::min(t / 0.004, 1.0);
    // The fundamental plus a second harmonic at a quarter of its amplitude, scaled by the gain g.
    return g * env * (std::sin(phase) + 0.25 * std::sin(2 * phase));
}

TEST(UiSounds, BankLengthsAndRecipes) {
    std::vector<float> bank[mirvel::kUiSoundCount];
    mirvel::BuildUiSoundBank(bank);
    // Lengths in samples at 48 kHz. For example, Move's 2160 samples last 45 ms.
    const size_t lengths[8] = {2160, 9360, 5760, 2400, 8640, 47040, 20160, 76800};
    for (int s = 0; s < 8; s++) EXPECT_EQ(bank[s].size(), lengths[s]) << s;
    // Move: one falling layer.
    for (int i : {0, 1, 100, 191, 192, 1000, 2159})
        EXPECT_NEAR(bank[mirvel::Move][i], ToneSample(1350, 1100, 2160, 70, 0.10, i), 2e-4) << i;
    // Accept: the second note starts 2640 samples in and adds to the first.
    for (int i : {2000, 2640, 3000, 5000}) {
        // For i from 2640 up to 4320 both notes sound and are summed. By i = 5000 only the 990 Hz
        // note remains.
        double expect = (i < 4320 ? ToneSample(660, 660, 4320, 30, 0.13, i) : 0) +
                        (i >= 2640 ? ToneSample(990, 990, 6720, 24, 0.13, i - 2640) : 0);
        EXPECT_NEAR(bank[mirvel::Accept][i], expect, 2e-4) << i;
    }
    // GameStarted: the octave layer enters after 120 ms.
    for (int i : {5000, 5760, 9000})
        EXPECT_NEAR(bank[mirvel::GameStarted][i],
                    ToneSample(420, 1250, 13440, 9, 0.12, i) +
                        (i >= 5760 ? ToneSample(840, 1680, 14400, 9, 0.06, i - 5760) : 0),
                    3e-4)
            << i;
    // The bell is normalised to a peak of 0.7.
    float peak = 0;
    for (float v : bank[mirvel::Achievement]) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.7f, 1e-6);
    EXPECT_EQ(bank[mirvel::Achievement][0], 0.0f);
}

TEST(UiSounds, MixerAddsClampsAndFreesVoices) {
    // loud has 10 samples at 0.9. quiet has 3 samples at -0.25, which becomes -0.5 at gain 2.
    std::vector<float> loud(10, 0.9f), quiet(3, -0.25f);
    mirvel::UiVoice* v = mirvel::UiVoices();
    for (int i = 0; i < mirvel::kUiVoiceCount; i++) v[i] = mirvel::UiVoice{};
    v[0] = {&loud, 0, 1.0f};
    // Voice 1 starts 4 samples into loud, so only 6 samples are left and it ends after frame 5.
    v[1] = {&loud, 4, 1.0f};
    v[2] = {&quiet, 0, 2.0f};
    // Output is interleaved stereo float: 8 frames fill 64 bytes, and frame f sits at out[2f] and
    // out[2f+1].
    float out[8 * 2];
    mirvel::MixUiSounds(nullptr, (uint8_t*)out, sizeof(out));
    EXPECT_FLOAT_EQ(out[0], 1.0f); // 0.9 + 0.9 - 0.5, clamped
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[6], 1.0f);  // frame 3: 0.9 + 0.9
    EXPECT_FLOAT_EQ(out[13], 0.9f); // frame 6: only voice 0 left
    EXPECT_FLOAT_EQ(out[14], 0.9f);
    EXPECT_EQ(v[2].sound, nullptr); // ended within the buffer
    EXPECT_EQ(v[1].sound, nullptr);
    // Voice 0 advanced by one sample per frame, 8 in all, and still has 2 samples left.
    EXPECT_EQ(v[0].position, 8u);
    // 4 bytes is less than one 8-byte stereo frame, so nothing is mixed and no voice advances.
    mirvel::MixUiSounds(nullptr, (uint8_t*)out, 4); // less than one frame
    EXPECT_EQ(v[0].position, 8u);
    // Clears voice 0 so that no voice still points at this test's local vector after it returns.
    v[0] = mirvel::UiVoice{};
}

class UiSoundsDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver lets a device open without real audio hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        mirvel::CloseUiSounds(); // a harness of an earlier test may hold it, paused
        mirvel::InitUiSounds();
        ASSERT_NE(mirvel::UiSoundDevice(), 0u) << SDL_GetError();
        SDL_LockAudioDevice(mirvel::UiSoundDevice()); // the callback stays out while we look
        for (int i = 0; i < mirvel::kUiVoiceCount; i++) mirvel::UiVoices()[i] = mirvel::UiVoice{};
    }
    void TearDown() override {
        SDL_UnlockAudioDevice(mirvel::UiSoundDevice());
        mirvel::CloseUiSounds();
        mirvel::SetUiSoundsEnabled(true);
    }
};

TEST_F(UiSoundsDevice, NinthSoundTakesTheVoiceFurthestIn) {
    mirvel::UiVoice* v = mirvel::UiVoices();
    // Eight Chimes fill the eight voices. The positions are then faked so that voices 5 and 6 tie
    // furthest in, at 900.
    for (int i = 0; i < 8; i++) mirvel::PlayUiSound(mirvel::Chime, 1.0f);
    for (int i = 0; i < 8; i++) v[i].position = (size_t)(i == 5 || i == 6 ? 900 : 10 * i);
    mirvel::PlayUiSound(mirvel::Move, 0.5f);
    // The new sound replaces the furthest-in voice, and on the tie the lower index 5 is taken.
    // Voice 6 keeps its Chime.
    EXPECT_EQ(v[5].sound, &mirvel::UiSoundBank()[mirvel::Move]);
    EXPECT_EQ(v[5].position, 0u);
    EXPECT_FLOAT_EQ(v[5].gain, 0.5f);
    EXPECT_EQ(v[6].sound, &mirvel::UiSoundBank()[mirvel::Chime]);
}

TEST_F(UiSoundsDevice, SwitchSilencesAllButTheBell) {
    mirvel::UiVoice* v = mirvel::UiVoices();
    // With sounds switched off, Accept is dropped but Achievement still plays, with its own gain.
    mirvel::SetUiSoundsEnabled(false);
    mirvel::PlayUiSound(mirvel::Accept, 1.0f);
    EXPECT_EQ(v[0].sound, nullptr);
    mirvel::PlayUiSound(mirvel::Achievement, 0.4f);
    EXPECT_EQ(v[0].sound, &mirvel::UiSoundBank()[mirvel::Achievement]);
    EXPECT_FLOAT_EQ(v[0].gain, 0.4f);
    mirvel::SetUiSoundsEnabled(true);
    mirvel::PlayUiSound(mirvel::Accept, 1.0f);
    EXPECT_EQ(v[1].sound, &mirvel::UiSoundBank()[mirvel::Accept]);
}

TEST(UiSounds, NoDeviceMeansSilence) {
    mirvel::CloseUiSounds();
    for (int i = 0; i < mirvel::kUiVoiceCount; i++) mirvel::UiVoices()[i] = mirvel::UiVoice{};
    // After CloseUiSounds there is no device, so PlayUiSound claims no voice.
    mirvel::PlayUiSound(mirvel::Accept, 1.0f);
    EXPECT_EQ(mirvel::UiVoices()[0].sound, nullptr);
}

} // namespace
