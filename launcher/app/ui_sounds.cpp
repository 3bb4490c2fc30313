/*
 * Synthesises the interface sounds into mono float buffers at 48000 samples a second, then plays
 * them through an SDL stereo float device. PlayUiSound on the caller's thread and MixUiSounds on
 * SDL's audio thread share the voice table, guarded by the device lock. The bank is built before
 * the device opens and is only read after that. InitUiSounds must run first; while gDevice is 0,
 * every play request is dropped.
 */
#include "launcher/app/ui_sounds.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace mirvel {

static std::vector<float> gBank[kUiSoundCount];
static UiVoice gVoices[kUiVoiceCount];
static SDL_AudioDeviceID gDevice = 0;
static std::atomic<bool> gEnabled{true};

std::vector<float>* UiSoundBank() { return gBank; }
UiVoice* UiVoices() { return gVoices; }
uint32_t UiSoundDevice() { return gDevice; }

// ---- Synthesis ---------------------------------------------------------------

struct ToneLayer {
    // f0 and f1 are start and end frequencies in Hz, n the length in samples, k the decay rate per
    // second, g the gain and offset the first sample written.
    float f0, f1;
    int n;
    float k, g;
    int offset;
};

static void AddTone(std::vector<float>& buf, const ToneLayer& l) {
    const float twoPi = 6.28318530717958647692f;
    float phase = 0.0f;
    for (int i = 0; i < l.n; i++) {
        float t = (float)i / 48000.0f;
        // Accumulating phase lets the pitch glide linearly from f0 to f1 without jumps; Move
        // sweeps 1350 to 1100 Hz over 2160 samples, 45 ms.
        phase += twoPi * (l.f0 + (l.f1 - l.f0) * (float)i / (float)l.n) / 48000.0f;
        // Exponential decay times a linear 4 ms (192-sample) attack, so each tone starts from
        // silence.
        float env = std::exp(-l.k * t) * std::min(t / 0.004f, 1.0f);
        // Layers add into the buffer, so offset + n must not exceed its length; Accept's second
        // layer ends at 2640 + 6720 = 9360, exactly its size.
        buf[(size_t)(l.offset + i)] += l.g * env * (std::sin(phase) + 0.25f * std::sin(2.0f * phase));
    }
}

static std::vector<float> Tone(int length, std::initializer_list<ToneLayer> layers) {
    std::vector<float> buf((size_t)length, 0.0f);
    for (const ToneLayer& l : layers) AddTone(buf, l);
    return buf;
}

static std::vector<float> Bell() {
    const int length = 76800;
    // Summed in double and normalised at the end, so overlapping strikes may exceed 1 before
    // scaling.
    std::vector<double> s((size_t)length, 0.0);
    struct Strike {
        int offset;
        double f, tau, g;
    };
    const Strike strikes[4] = {
        {0, 392.00, 0.30, 0.22}, {960, 783.99, 0.40, 0.55}, {6240, 1174.66, 0.55, 0.60}, {6240, 1567.98, 0.30, 0.18}};
    const double twoPi = 6.28318530717958647692;
    for (const Strike& st : strikes) {
        for (int i = st.offset; i < length; i++) {
            double t = (double)(i - st.offset) / 48000.0;
            s[(size_t)i] += st.g * std::exp(-t / st.tau) * std::min(t / 0.006, 1.0) *
                            (std::sin(twoPi * st.f * t) + 0.45 * std::exp(-t / 0.15) * std::sin(twoPi * 2 * st.f * t) +
                             0.18 * std::exp(-t / 0.08) * std::sin(twoPi * 3.01 * st.f * t));
        }
    }
    // One echo 170 ms later; walking downwards keeps it from feeding back.
    for (int j = length - 1; j >= 8160; j--) s[(size_t)j] += 0.28 * s[(size_t)(j - 8160)];
    // Starting above zero keeps a silent buffer from dividing by zero; the loudest sample ends up
    // at 0.7.
    double peak = 0.000001;
    for (double v : s) peak = std::max(peak, std::fabs(v));
    std::vector<float> out((size_t)length);
    for (int i = 0; i < length; i++) out[(size_t)i] = (float)(s[(size_t)i] * (0.7 / peak));
    return out;
}

void BuildUiSoundBank(std::vector<float> bank[kUiSoundCount]) {
    bank[Move] = Tone(2160, {{1350, 1100, 2160, 70, 0.10f, 0}});
    bank[Accept] = Tone(9360, {{660, 660, 4320, 30, 0.13f, 0}, {990, 990, 6720, 24, 0.13f, 2640}});
    bank[Back] = Tone(5760, {{760, 470, 5760, 26, 0.12f, 0}});
    bank[Blip] = Tone(2400, {{1050, 1050, 2400, 55, 0.11f, 0}});
    bank[Error] = Tone(8640, {{240, 200, 8640, 14, 0.16f, 0}, {360, 300, 8640, 14, 0.06f, 0}});
    bank[Chime] = Tone(47040, {{1046.5f, 1046.5f, 33600, 6, 0.10f, 0},
                               {1318.5f, 1318.5f, 33600, 6, 0.10f, 4320},
                               {1568, 1568, 38400, 5, 0.11f, 8640}});
    bank[GameStarted] = Tone(20160, {{420, 1250, 13440, 9, 0.12f, 0}, {840, 1680, 14400, 9, 0.06f, 5760}});
    bank[Achievement] = Bell();
}

// ---- Device and mixer -------------------------------------------------------

void InitUiSounds() {
    // If audio cannot start, gDevice stays 0 and every later sound is skipped.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    BuildUiSoundBank(gBank);
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kUiSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // 512 frames per callback; with two float channels that is 4096 bytes.
    want.samples = 512;
    want.callback = [](void* user, Uint8* stream, int len) { MixUiSounds(user, stream, len); };
    want.userdata = nullptr;
    SDL_AudioSpec have;
    // With no changes allowed, SDL converts to exactly this format, so the mixer can assume stereo
    // float at kUiSampleRate.
    gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gDevice != 0) SDL_PauseAudioDevice(gDevice, 0);
}

void PlayUiSound(int sound, float gain) {
    if (gDevice == 0 || sound < 0 || sound >= kUiSoundCount) return;
    // Achievement ignores the interface-sound switch and always plays.
    if (sound != Achievement && !gEnabled.load()) return;
    // The lock keeps the audio callback from mixing a voice while it is half assigned.
    SDL_LockAudioDevice(gDevice);
    int pick = -1;
    for (int i = 0; i < kUiVoiceCount && pick < 0; i++)
        if (!gVoices[i].sound) pick = i;
    if (pick < 0) {
        // All busy: take over the voice furthest into its sound.
        pick = 0;
        for (int i = 1; i < kUiVoiceCount; i++)
            if (gVoices[i].position > gVoices[pick].position) pick = i;
    }
    gVoices[pick].sound = &gBank[sound];
    gVoices[pick].position = 0;
    gVoices[pick].gain = gain;
    SDL_UnlockAudioDevice(gDevice);
}

void SetUiSoundsEnabled(bool on) { gEnabled.exchange(on); }

void CloseUiSounds() {
    if (gDevice != 0) SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
}

void MixUiSounds(void*, uint8_t* stream, int length) {
    float* out = (float*)stream;
    // Each stereo float frame is 8 bytes.
    int frames = length / 8;
    if (length > 0) std::memset(stream, 0, (size_t)length);
    for (UiVoice& v : gVoices) {
        if (!v.sound) continue;
        size_t left = v.sound->size() - std::min(v.position, v.sound->size());
        size_t count = std::min(left, (size_t)std::max(frames, 0));
        const float* src = v.sound->data() + v.position;
        for (size_t i = 0; i < count; i++) {
            float s = src[i] * v.gain;
            out[2 * i] += s;
            out[2 * i + 1] += s;
        }
        v.position += count;
        // Finished voices are reset to free, so PlayUiSound can reuse them.
        if (v.position >= v.sound->size()) v = UiVoice{};
    }
    // Voices sum without scaling, so the mix is clipped to [-1, 1].
    for (int i = 0; i < frames * 2; i++) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace mirvel
