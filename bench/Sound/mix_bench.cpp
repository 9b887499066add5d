// Mixing one 2048-frame block of 32 playing voices with the integer back
// end and converting it to 8-bit stereo, as the update thread does each
// pass. `budget_percent` is that time as a share of the block's own
// duration (2048 / 22050 s, about 93 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Sound/mixers.h"
#include "Sound/sound.h"
#include "Sound/sound_internal.h"

namespace {

constexpr int kFrames = 2048;
constexpr int kRate = 22050;

void BM_MixBlock32Voices(benchmark::State& state) {
  sound_test_reset();
  std::vector<int8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = int8_t((i * 37) & 0xFF);
  SoundSample sample{};
  sample.flags = kSampleLooping;
  sample.base_rate = kRate;
  sample.volume = 1.0f;
  sample.loop_start = 100;
  sample.length = int32_t(data.size());
  sample.data = reinterpret_cast<uint8_t*>(data.data());
  IntMixer_Init(2 * kFrames, kRate);
  for (int n = 0; n < kSoundVoices; ++n)
    Sound_PlaySample(&sample, 0.3f + 0.02f * float(n), -1.0f + 0.06f * float(n),
                     0.5f + 0.05f * float(n));
  std::vector<uint8_t> out(kFrames * 2);
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    IntMixer_Mix(sound_voices, kFrames);
    IntMixer_Out8Stereo(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  const double block_seconds = double(kFrames) / kRate;
  state.counters["budget_percent"] = seconds / double(state.iterations()) / block_seconds * 100.0;
  Sound_StopAllVoices();
  IntMixer_Shutdown();
}
BENCHMARK(BM_MixBlock32Voices);

}  // namespace
