/*
 * Puts the sound library on a fake output device for the length of a test and feeds it sample
 * files written to a scratch folder. A test writes and loads samples, may open the mixer with
 * start(), and then moves time on with advance_block(), which waits for the update thread.
 */
#include "tests/Sound/sound_fixture.h"

#include <fstream>

#include "Sound/sound_internal.h"
#include "platform/audio.h"

void SoundTest::SetUp() {
  sound_test_reset();
  plat::audio_fake_reset();
  plat::audio_set_backend(plat::audio_fake_backend());
}

void SoundTest::TearDown() {
  sound_test_reset();
  plat::audio_fake_reset();
  plat::audio_set_backend(nullptr);
}

std::string SoundTest::write_sample(const std::string& name, const ItsSample& sample) {
  const std::vector<uint8_t> bytes = its_write(sample);
  const std::string path = dir_.file(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

SoundSample* SoundTest::load(const ItsSample& sample, const std::string& name) {
  return Sound_LoadSample(write_sample(name, sample).c_str());
}

void SoundTest::start(int rate, int format, int mixer) {
  ASSERT_EQ(InitialiseSound(nullptr, rate, format, mixer), 0u);
}

// The pass count is read before the device moves, so a pass that finishes between the advance and
// the wait still counts.
void SoundTest::advance_block(uint32_t frames) {
  const uint64_t before = sound_pass_count();
  ASSERT_TRUE(plat::audio_fake_advance(frames));
  ASSERT_TRUE(sound_wait_passes(before + 1, 5000)) << "the update thread made no pass";
}

ItsSample sample8(std::vector<int> values, bool looping, uint32_t loop_begin, uint32_t loop_end) {
  ItsSample s;
  for (int v : values) s.data8.push_back(int8_t(v));
  s.looping = looping;
  s.loop_begin = loop_begin;
  s.loop_end = loop_end;
  return s;
}
