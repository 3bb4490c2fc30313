// Short synthesised interface sounds, mixed on SDL's audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirvel {

enum UiSound : int { Move = 0, Accept = 1, Back = 2, Blip = 3, Error = 4, Chime = 5, GameStarted = 6, Achievement = 7 };
constexpr int kUiSoundCount = 8;
constexpr int kUiVoiceCount = 8;
constexpr int kUiSampleRate = 48000;

struct UiVoice {
    const std::vector<float>* sound = nullptr; // null: free voice
    size_t position = 0;
    float gain = 0.0f;
};

void InitUiSounds();
void PlayUiSound(int sound, float gain = 1.0f);
void SetUiSoundsEnabled(bool on);
void CloseUiSounds();
void MixUiSounds(void* userData, uint8_t* stream, int length);

// Synthesis of the eight buffers, exposed for tests.
void BuildUiSoundBank(std::vector<float> bank[kUiSoundCount]);
// The bank, the voices and the device id, for tests that drive the mixer.
std::vector<float>* UiSoundBank();
UiVoice* UiVoices();
uint32_t UiSoundDevice();

} // namespace mirvel
