// The 32-bit integer back end: a table of volume x sample products instead
// of multiplications, 64-bit accumulators (32 voices at full volume cannot
// wrap), and the output shifts that bring one full-volume voice panned to
// one side to the full range of that side.
#include <algorithm>
#include <cmath>

#include "Sound/mix_span.h"
#include "Sound/mixers.h"

Lock sound_voice_lock;

namespace {

// table[v][i] = v x b x 65536, b the byte i read as signed 8-bit.
alignas(1024) int32_t g_table[65][256];
sound_mix::MixerCore<int64_t> g_core;

void build_table() {
  for (int v = 0; v <= 64; ++v)
    for (int i = 0; i < 256; ++i) g_table[v][i] = v * int32_t(int8_t(uint8_t(i))) * 65536;
}

// Four frames a pass, then the rest.
void mix_run(int64_t* acc, const uint8_t* data, int stride, const int32_t* left,
             const int32_t* right, int frames, uint64_t pos, uint64_t step) {
  auto one = [&](int i) {
    const uint8_t b = data[(pos >> 32) * uint64_t(stride)];
    acc[2 * i] += left[b];
    acc[2 * i + 1] += right[b];
    pos += step;
  };
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    one(i);
    one(i + 1);
    one(i + 2);
    one(i + 3);
  }
  for (; i < frames; ++i) one(i);
}

int32_t side_volume(float factor) {
  const float v = std::trunc(factor * 32.0f);
  return int32_t(std::clamp(v, 0.0f, 64.0f));
}

template <class T>
T clip(int64_t v, int64_t lo, int64_t hi) {
  return T(std::clamp(v, lo, hi));
}

}  // namespace

void IntMixer_Init(int frames, int rate) {
  build_table();
  g_core.init(frames, rate);
}

void IntMixer_Shutdown() { g_core.shutdown(); }

void IntMixer_SetRate(int rate) { g_core.set_rate(rate); }

void IntMixer_Mix(SoundVoice* voices, int frames) {
  LockHold hold(sound_voice_lock);
  SoundVoice* first_synchronised = g_core.pass(
      voices, frames,
      [](SoundVoice& v) {
        const float pan = v.pan.load(std::memory_order_relaxed);
        v.left_int = side_volume((1.0f - pan) * v.effective_volume);
        v.right_int = side_volume((1.0f + pan) * v.effective_volume);
      },
      [](const SoundVoice& v, int64_t* acc, int count, uint64_t pos, uint64_t step) {
        int stride;
        const uint8_t* data = sound_mix::kernel_data(v.sample, &stride);
        mix_run(acc, data, stride, g_table[v.left_int], g_table[v.right_int], count, pos, step);
      });
  if (!first_synchronised) return;
  // The later halves of synchronised pairs take the first one's walk.
  for (int n = int(first_synchronised - voices) + 1; n < kSoundVoices; ++n) {
    SoundVoice& v = voices[n];
    if (!(v.flags.load(std::memory_order_acquire) & kVoicePlaying) || !v.synchronised) continue;
    v.position = first_synchronised->position;
    v.step = first_synchronised->step;
    v.rate = first_synchronised->rate;
    v.pitch.store(first_synchronised->pitch.load(std::memory_order_relaxed),
                  std::memory_order_relaxed);
  }
}

void IntMixer_Out8Mono(void* destination, int frames) {
  const int64_t* acc = g_core.take(&frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int i = 0; i < frames; ++i)
    out[i] = clip<uint8_t>(((acc[2 * i] + acc[2 * i + 1]) >> 23) + 128, 0, 255);
}

void IntMixer_Out8Stereo(void* destination, int frames) {
  const int64_t* acc = g_core.take(&frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int i = 0; i < 2 * frames; ++i) out[i] = clip<uint8_t>((acc[i] >> 22) + 128, 0, 255);
}

void IntMixer_Out16Mono(void* destination, int frames) {
  const int64_t* acc = g_core.take(&frames);
  int16_t* out = static_cast<int16_t*>(destination);
  for (int i = 0; i < frames; ++i)
    out[i] = clip<int16_t>((acc[2 * i] + acc[2 * i + 1]) >> 15, -32768, 32767);
}

void IntMixer_Out16Stereo(void* destination, int frames) {
  const int64_t* acc = g_core.take(&frames);
  int16_t* out = static_cast<int16_t*>(destination);
  for (int i = 0; i < 2 * frames; ++i) out[i] = clip<int16_t>(acc[i] >> 14, -32768, 32767);
}
