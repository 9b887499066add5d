// The floating-point back end: the same walk through the samples as the
// integer one, with float side volumes 0..1 and float accumulators.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Sound/mix_span.h"
#include "Sound/mixers.h"

namespace {

std::vector<float> g_accumulator;
int g_capacity = 0;
int g_read = 0;
int g_rate = 22050;
constexpr float kMaster = 1.0f;

void mix_run(float* acc, const uint8_t* data, int stride, float left, float right, int frames,
             uint64_t pos, uint64_t step) {
  for (int i = 0; i < frames; ++i) {
    const float s = float(int8_t(data[(pos >> 32) * uint64_t(stride)]));
    acc[2 * i] += s * left;
    acc[2 * i + 1] += s * right;
    pos += step;
  }
}

int take(int frames) { return std::clamp(frames, 0, g_capacity - g_read); }

int64_t trunc64(float v) { return int64_t(std::clamp(std::trunc(v), -1e9f, 1e9f)); }

template <class T>
T clip(int64_t v, int64_t lo, int64_t hi) {
  return T(std::clamp(v, lo, hi));
}

}  // namespace

void FloatMixer_Init(int frames, int rate) {
  g_capacity = std::max(frames, 0);
  g_accumulator.assign(size_t(g_capacity) * 2, 0.0f);
  g_read = 0;
  FloatMixer_SetRate(rate);
}

void FloatMixer_Shutdown() {
  g_accumulator.clear();
  g_accumulator.shrink_to_fit();
  g_capacity = 0;
  g_read = 0;
}

void FloatMixer_SetRate(int rate) {
  g_rate = std::max(rate, 1);
}

void FloatMixer_Mix(SoundVoice* voices, int frames) {
  LockHold hold(sound_voice_lock);
  frames = std::clamp(frames, 0, g_capacity);
  for (int n = 0; n < kSoundVoices; ++n) {
    SoundVoice& v = voices[n];
    if (!(v.flags.load(std::memory_order_acquire) & kVoicePlaying) || !v.sample) continue;
    if (sound_mix::apply_changes(v, g_rate)) {
      const float pan = v.pan.load(std::memory_order_relaxed);
      v.left_float = std::clamp(kMaster * (1.0f - pan) * v.effective_volume * 0.5f, 0.0f, 1.0f);
      v.right_float = std::clamp(kMaster * (1.0f + pan) * v.effective_volume * 0.5f, 0.0f, 1.0f);
    }
  }
  std::fill(g_accumulator.begin(), g_accumulator.begin() + ptrdiff_t(frames) * 2, 0.0f);
  for (int n = 0; n < kSoundVoices; ++n) {
    SoundVoice& v = voices[n];
    if (!(v.flags.load(std::memory_order_acquire) & kVoicePlaying) || !v.sample) continue;
    int stride;
    const uint8_t* data = sound_mix::kernel_data(v.sample, &stride);
    const float left = v.left_float, right = v.right_float;
    sound_mix::render_voice(v, frames, [&](int out, int count, uint64_t pos, uint64_t step) {
      mix_run(g_accumulator.data() + 2 * out, data, stride, left, right, count, pos, step);
    });
  }
  g_read = 0;
}

void FloatMixer_Out8Mono(void* destination, int frames) {
  frames = take(frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  const float* acc = g_accumulator.data() + 2 * g_read;
  for (int i = 0; i < frames; ++i)
    out[i] = clip<uint8_t>(128 + trunc64(acc[2 * i] + acc[2 * i + 1]) / 2, 0, 255);
  g_read += frames;
}

void FloatMixer_Out8Stereo(void* destination, int frames) {
  frames = take(frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  const float* acc = g_accumulator.data() + 2 * g_read;
  for (int i = 0; i < 2 * frames; ++i) out[i] = clip<uint8_t>(trunc64(acc[i]) + 128, 0, 255);
  g_read += frames;
}

void FloatMixer_Out16Mono(void* destination, int frames) {
  frames = take(frames);
  int16_t* out = static_cast<int16_t*>(destination);
  const float* acc = g_accumulator.data() + 2 * g_read;
  for (int i = 0; i < frames; ++i)
    out[i] = clip<int16_t>(trunc64((acc[2 * i] + acc[2 * i + 1]) * 64.0f), -32768, 32767);
  g_read += frames;
}

void FloatMixer_Out16Stereo(void* destination, int frames) {
  frames = take(frames);
  int16_t* out = static_cast<int16_t*>(destination);
  const float* acc = g_accumulator.data() + 2 * g_read;
  for (int i = 0; i < 2 * frames; ++i) out[i] = clip<int16_t>(trunc64(acc[i] * 128.0f), -32768, 32767);
  g_read += frames;
}
