// The floating-point back end: the same walk through the samples as the
// integer one, with float side volumes 0..1 and float accumulators.
#include <algorithm>
#include <cmath>

#include "Sound/mix_span.h"
#include "Sound/mixers.h"

namespace {

sound_mix::MixerCore<float> g_core;
constexpr float kMaster = 1.0f;

// pos is 32.32 fixed point: the top half picks the sample and the fraction is dropped, so nothing
// is interpolated. With step 1.5 x 2^32 the samples read are 0, 1, 3, 4. No bounds are tested
// here; render_voice passes only runs that stay inside the sample.
void mix_run(float* acc, const uint8_t* data, int stride, float left, float right, int frames,
             uint64_t pos, uint64_t step) {
  for (int i = 0; i < frames; ++i) {
    const float s = float(int8_t(data[(pos >> 32) * uint64_t(stride)]));
    acc[2 * i] += s * left;
    acc[2 * i + 1] += s * right;
    pos += step;
  }
}

// The clamp comes before the cast because converting a float outside int64's range is undefined.
int64_t trunc64(float v) { return int64_t(std::clamp(std::trunc(v), -1e9f, 1e9f)); }

template <class T>
T clip(int64_t v, int64_t lo, int64_t hi) {
  return T(std::clamp(v, lo, hi));
}

}  // namespace

void FloatMixer_Init(int frames, int rate) { g_core.init(frames, rate); }

void FloatMixer_Shutdown() { g_core.shutdown(); }

void FloatMixer_SetRate(int rate) { g_core.set_rate(rate); }

void FloatMixer_Mix(SoundVoice* voices, int frames) {
  LockHold hold(sound_voice_lock);
  // This back end has no synchronised-pair step.
  g_core.pass(
      voices, frames,
      [](SoundVoice& v) {
        // Runs only when pan or volume changed, so the sides stay in the voice between passes. At
        // effective volume 1, pan 0 gives 0.5 and 0.5, and pan -1 gives 1 and 0.
        const float pan = v.pan.load(std::memory_order_relaxed);
        v.left_float = std::clamp(kMaster * (1.0f - pan) * v.effective_volume * 0.5f, 0.0f, 1.0f);
        v.right_float = std::clamp(kMaster * (1.0f + pan) * v.effective_volume * 0.5f, 0.0f, 1.0f);
      },
      [](const SoundVoice& v, float* acc, int count, uint64_t pos, uint64_t step) {
        int stride;
        const uint8_t* data = sound_mix::kernel_data(v.sample, &stride);
        mix_run(acc, data, stride, v.left_float, v.right_float, count, pos, step);
      });
}

void FloatMixer_Out8Mono(void* destination, int frames) {
  // take may lower frames to what is left of the buffer, so the loop must use the updated count.
  const float* acc = g_core.take(&frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  // A centred full-volume sample of 100 adds 50 to each side; the sum 100 is halved to 50 and
  // written as 178.
  for (int i = 0; i < frames; ++i)
    out[i] = clip<uint8_t>(128 + trunc64(acc[2 * i] + acc[2 * i + 1]) / 2, 0, 255);
}

void FloatMixer_Out8Stereo(void* destination, int frames) {
  const float* acc = g_core.take(&frames);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int i = 0; i < 2 * frames; ++i) out[i] = clip<uint8_t>(trunc64(acc[i]) + 128, 0, 255);
}

void FloatMixer_Out16Mono(void* destination, int frames) {
  const float* acc = g_core.take(&frames);
  int16_t* out = static_cast<int16_t*>(destination);
  for (int i = 0; i < frames; ++i)
    out[i] = clip<int16_t>(trunc64((acc[2 * i] + acc[2 * i + 1]) * 64.0f), -32768, 32767);
}

void FloatMixer_Out16Stereo(void* destination, int frames) {
  const float* acc = g_core.take(&frames);
  int16_t* out = static_cast<int16_t*>(destination);
  // The accumulator is already interleaved left, right, so one loop serves both sides.
  for (int i = 0; i < 2 * frames; ++i)
    out[i] = clip<int16_t>(trunc64(acc[i] * 128.0f), -32768, 32767);
}
