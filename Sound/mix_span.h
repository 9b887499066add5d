// Shared by the mixer back ends: pending voice changes, the walk of one
// voice through its sample, and the accumulation buffer with the voice loop
// of a pass.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Sound/sound_types.h"

namespace sound_mix {

// The most a step may be (65536 samples per output frame): a huge pitch
// cannot overflow the fixed point.
constexpr double kMaxStep = 281474976710656.0;  // 2^48

// rate x 2^32 / output rate, truncated: exact for whole rates, so a sample
// at the output rate steps by exactly one sample.
inline uint64_t step_for(float rate, int output_rate) {
  const double step = double(rate) * 4294967296.0 / double(output_rate);
  if (!(step > 0)) return 0;
  return uint64_t(std::min(step, kMaxStep));
}

// Takes the voice's pending changes (clearing them first, so that a change
// the main thread makes meanwhile is seen by the next pass) and applies
// restart, pitch and volume; returns true when the pan must be recomputed.
inline bool apply_changes(SoundVoice& v, int output_rate) {
  const uint32_t pending =
      kVoiceVolumeChanged | kVoicePanChanged | kVoicePitchChanged | kVoiceRestart;
  uint32_t f = v.flags.fetch_and(~pending, std::memory_order_acq_rel) & pending;
  if (f & kVoiceRestart) {
    v.position = 0;
    f |= kVoiceVolumeChanged | kVoicePanChanged | kVoicePitchChanged;
  }
  if (f & kVoicePitchChanged) {
    v.rate = v.sample->base_rate * v.pitch.load(std::memory_order_relaxed);
    v.step = step_for(v.rate, output_rate);
  }
  if (f & kVoiceVolumeChanged) {
    v.effective_volume = v.sample->volume * v.volume.load(std::memory_order_relaxed);
    f |= kVoicePanChanged;
  }
  return f & kVoicePanChanged;
}

inline void stop(SoundVoice& v) { v.flags.fetch_and(~kVoicePlaying, std::memory_order_acq_rel); }

// Walks `frames` frames of voice `v` through its sample, calling
// kernel(first output frame, frame count, position, step) for each run of
// frames that reads inside the sample.
template <class Kernel>
void render_voice(SoundVoice& v, int frames, Kernel&& kernel) {
  const SoundSample* s = v.sample;
  if (!s || !s->data || s->length <= 0 || frames <= 0) {
    stop(v);
    return;
  }
  const uint64_t end_fixed = uint64_t(s->length) << 32;
  const uint64_t step = v.step;
  uint64_t pos = v.position;
  const bool looping =
      (s->flags & kSampleLooping) && s->loop_start >= 0 && s->loop_start < s->length;
  if (looping) {
    const uint64_t loop_begin = uint64_t(s->loop_start) << 32;
    const uint64_t loop_length = end_fixed - loop_begin;
    if (pos >= end_fixed) pos = loop_begin + (pos - loop_begin) % loop_length;
    int out = 0;
    int n = frames;
    while (n > 0) {
      const unsigned __int128 end = (unsigned __int128)pos + (unsigned __int128)step * unsigned(n);
      uint64_t f;
      uint64_t next;
      if (end >= end_fixed) {
        f = (end_fixed - pos - 1) / step + 1;  // step > 0 here, and f <= n
        next = pos + f * step;
        next = loop_begin + (next - loop_begin) % loop_length;
      } else {
        f = uint64_t(n);
        next = uint64_t(end);
      }
      kernel(out, int(f), pos, step);
      out += int(f);
      n -= int(f);
      pos = next;
    }
    v.position = pos;
    return;
  }
  if (pos >= end_fixed) {
    stop(v);
    return;
  }
  const unsigned __int128 end = (unsigned __int128)pos + (unsigned __int128)step * unsigned(frames);
  if (end >= end_fixed) {
    const uint64_t f = (end_fixed - pos - 1) / step + 1;
    kernel(0, int(f), pos, step);
    v.position = end_fixed;
    stop(v);
    return;
  }
  kernel(0, frames, pos, step);
  v.position = uint64_t(end);
}

// The bytes the kernels read: one per sample, the high byte of a 16-bit one.
inline const uint8_t* kernel_data(const SoundSample* s, int* stride) {
  if (s->flags & kSample16Bit) {
    *stride = 2;
    return s->data + 1;
  }
  *stride = 1;
  return s->data;
}

// The state both back ends keep and the loop of a pass. `Acc` is the
// accumulator type (two per frame of the ring: left, right). Init, shutdown
// and the rate on the main thread while no pass runs; the pass and the
// converters on the update thread.
template <class Acc>
struct MixerCore {
  std::vector<Acc> accumulator;
  int capacity = 0;  // frames
  int read = 0;      // the converters' read position, frames
  int rate = 22050;  // output rate

  void init(int frames, int output_rate) {
    capacity = std::max(frames, 0);
    accumulator.assign(size_t(capacity) * 2, Acc(0));
    read = 0;
    set_rate(output_rate);
  }
  void shutdown() {
    accumulator.clear();
    accumulator.shrink_to_fit();
    capacity = 0;
    read = 0;
  }
  void set_rate(int output_rate) { rate = std::max(output_rate, 1); }

  // The frames a converter may take from the read position (at most what the
  // last pass mixed and no part-frame): where they begin, and the read
  // position moved past them, so a second call continues the first.
  const Acc* take(int* frames) {
    *frames = std::clamp(*frames, 0, capacity - read);
    const Acc* from = accumulator.data() + 2 * ptrdiff_t(read);
    read += *frames;
    return from;
  }

  // One pass over the 32 voices: each playing voice takes its pending
  // changes (sides(v) recomputes its side volumes when its pan or volume
  // changed), the first `frames` frames are cleared, and every playing voice
  // is rendered through kernel(v, accumulator at the run's first frame, run
  // length, position, step). Returns the first voice rendered whose
  // synchronised word is set (null when none).
  template <class Sides, class Kernel>
  SoundVoice* pass(SoundVoice* voices, int frames, Sides&& sides, Kernel&& kernel) {
    frames = std::clamp(frames, 0, capacity);
    for (int n = 0; n < kSoundVoices; ++n) {
      SoundVoice& v = voices[n];
      if (!(v.flags.load(std::memory_order_acquire) & kVoicePlaying) || !v.sample) continue;
      if (apply_changes(v, rate)) sides(v);
    }
    std::fill(accumulator.begin(), accumulator.begin() + ptrdiff_t(frames) * 2, Acc(0));
    SoundVoice* first_synchronised = nullptr;
    for (int n = 0; n < kSoundVoices; ++n) {
      SoundVoice& v = voices[n];
      if (!(v.flags.load(std::memory_order_acquire) & kVoicePlaying) || !v.sample) continue;
      if (v.synchronised && !first_synchronised) first_synchronised = &v;
      render_voice(v, frames, [&](int out, int count, uint64_t pos, uint64_t step) {
        kernel(v, accumulator.data() + 2 * ptrdiff_t(out), count, pos, step);
      });
    }
    read = 0;
    return first_synchronised;
  }
};

}  // namespace sound_mix
