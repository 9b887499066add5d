// The mixer back ends against hand-worked blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Sound/mixers.h"
#include "Sound/sound.h"
#include "Sound/sound_internal.h"

namespace {

struct Tone {
  std::vector<int8_t> data;
  bool looping = false;
  int loop_start = 0;
};

// The sample points into data without copying it, so the vector must outlive every voice that
// plays the sample and must not be resized meanwhile.
SoundSample make_sample(std::vector<int8_t>& data, bool looping, int loop_start) {
  SoundSample s{};
  s.flags = looping ? kSampleLooping : 0;
  // Equal to the rate the mixers are started with here, so pitch 1 advances exactly one sample per
  // output frame.
  s.base_rate = 22050;
  s.volume = 1.0f;
  s.loop_start = loop_start;
  // One byte per sample, so this is also the end of the loop when the sample loops.
  s.length = int32_t(data.size());
  s.data = reinterpret_cast<uint8_t*>(data.data());
  return s;
}

// One voice mixed for as many frames as left has entries, with the bytes expected on each side.
struct MixCase {
  const char* name;
  std::vector<int8_t> data;
  bool looping;
  // The loop runs from here to the end of the data: 10, 20, 30, 40 with a start of 2 plays 10, 20,
  // 30, 40, 30, 40 and so on.
  int loop_start;
  // Volume is clipped to 1, so 7 sounds like 1. Pan runs from -1 for left to 1 for right. Pitch 2
  // takes every second sample, 0.5 repeats each one without blending, and a negative pitch holds
  // the first sample.
  float volume, pan, pitch;
  std::vector<int> left, right;  // expected 8-bit stereo output
  // A sample without a loop ends in the pass that reaches its end, even when that is the last
  // frame mixed or the volume is 0. A held or looping voice plays on.
  bool still_playing;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

// Expected bytes for a side that stays constant, mostly 128 for silence.
std::vector<int> flat(int value, size_t n) { return std::vector<int>(n, value); }

class MixBlock : public ::testing::TestWithParam<MixCase> {
 protected:
  void SetUp() override { sound_test_reset(); }
  void TearDown() override { sound_test_reset(); }

  // Mixes the case through one back end; the left and right bytes.
  void mix(bool integer, std::vector<int>* left, std::vector<int>* right, bool* playing) {
    // Copied because GetParam returns a const reference while make_sample needs a vector it can
    // point into for writing.
    MixCase c = GetParam();
    SoundSample s = make_sample(c.data, c.looping, c.loop_start);
    const int frames = int(c.left.size());
    // The back end is started before the voice is, and must be the same one that mixes, converts
    // and shuts down below.
    integer ? IntMixer_Init(64, 22050) : FloatMixer_Init(64, 22050);
    SoundVoice* v = Sound_PlaySample(&s, c.volume, c.pan, c.pitch);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> out(size_t(frames) * 2);
    if (integer) {
      // Mixing fills an internal accumulation; the converter then turns it into output bytes, so
      // the two calls go in this order.
      IntMixer_Mix(sound_voices, frames);
      IntMixer_Out8Stereo(out.data(), frames);
    } else {
      FloatMixer_Mix(sound_voices, frames);
      FloatMixer_Out8Stereo(out.data(), frames);
    }
    for (int i = 0; i < frames; ++i) {
      left->push_back(out[2 * size_t(i)]);
      right->push_back(out[2 * size_t(i) + 1]);
    }
    *playing = Sound_VoicePlaying(v);
    // Stops the voice while the local sample it plays still exists.
    Sound_StopAllVoices();
    integer ? IntMixer_Shutdown() : FloatMixer_Shutdown();
  }
};

// Integer arithmetic has one right answer, so the bytes must match exactly.
TEST_P(MixBlock, IntegerMixerGivesTheWorkedBytes) {
  std::vector<int> left, right;
  bool playing = false;
  mix(true, &left, &right, &playing);
  EXPECT_EQ(left, GetParam().left);
  EXPECT_EQ(right, GetParam().right);
  EXPECT_EQ(playing, GetParam().still_playing);
}

TEST_P(MixBlock, FloatMixerAgreesWithinOneStep) {
  std::vector<int> left, right;
  bool playing = false;
  mix(false, &left, &right, &playing);
  // Guards the indexing below: if mix gives up because no voice started, left is empty.
  ASSERT_EQ(left.size(), GetParam().left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    // One step of tolerance leaves room for floating-point rounding.
    EXPECT_LE(std::abs(left[i] - GetParam().left[i]), 1) << "frame " << i;
    EXPECT_LE(std::abs(right[i] - GetParam().right[i]), 1) << "frame " << i;
  }
  EXPECT_EQ(playing, GetParam().still_playing);
}

// Centred full volume gives 32 on each side: a byte b becomes b / 2 + 128.
// Fully to one side gives 64 there: b + 128.
INSTANTIATE_TEST_SUITE_P(
    Table, MixBlock,
    ::testing::Values(
        MixCase{"centre_full",
                {100, -100, 64, -64},
                false,
                0,
                1,
                0,
                1,
                {178, 78, 160, 96},
                {178, 78, 160, 96},
                false},
        MixCase{"left_full",
                {100, -100, 64, -64},
                false,
                0,
                1,
                -1,
                1,
                {228, 28, 192, 64},
                flat(128, 4),
                false},
        MixCase{"right_half_volume",
                {100, -100, 64, -64},
                false,
                0,
                0.5f,
                1,
                1,
                flat(128, 4),
                {178, 78, 160, 96},
                false},
        MixCase{"volume_clipped_above_one",
                {100, -100},
                false,
                0,
                7,
                -1,
                1,
                {228, 28},
                flat(128, 2),
                false},
        MixCase{"double_pitch",
                {10, 20, 30, 40, 50, 60, 70, 80},
                false,
                0,
                1,
                -1,
                2,
                {138, 158, 178, 198},
                flat(128, 4),
                false},
        MixCase{"half_pitch",
                {10, 20},
                false,
                0,
                1,
                -1,
                0.5f,
                {138, 138, 148, 148},
                flat(128, 4),
                false},
        MixCase{"negative_pitch_holds",
                {10, 20},
                false,
                0,
                1,
                -1,
                -3,
                {138, 138, 138},
                flat(128, 3),
                true},
        MixCase{"loop_tail",
                {10, 20, 30, 40},
                true,
                2,
                1,
                -1,
                1,
                {138, 148, 158, 168, 158, 168, 158, 168},
                flat(128, 8),
                true},
        MixCase{"one_sample_loop",
                {10, 20, 30},
                true,
                2,
                1,
                -1,
                1,
                {138, 148, 158, 158, 158, 158},
                flat(128, 6),
                true},
        MixCase{"fast_loop_wraps_inside",
                {10, 20, 30},
                true,
                2,
                1,
                -1,
                3,
                {138, 158, 158, 158},
                flat(128, 4),
                true},
        MixCase{"ends_inside_pass",
                {10, 20, 30},
                false,
                0,
                1,
                -1,
                1,
                {138, 148, 158, 128, 128, 128},
                flat(128, 6),
                false},
        MixCase{"silent", {100, 100}, false, 0, 0, 0, 1, flat(128, 2), flat(128, 2), false}),
    [](const auto& test) { return std::string(test.param.name); });

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { sound_test_reset(); }
  // The voices are stopped first, then both back ends are shut down, whichever one the test had
  // started.
  void TearDown() override {
    Sound_StopAllVoices();
    IntMixer_Shutdown();
    FloatMixer_Shutdown();
    sound_test_reset();
  }
};

// 32 voices at full volume on one side: 16 of +127 and 16 of -128 sum to
// -16 x 64 x 65536, past what 32 bits hold on the way.
TEST_F(MixerTest, ThirtyTwoVoicesSumWithoutWrapping) {
  // Full-scale bytes at both ends: one voice of 127 adds 127 x 64 x 65536 = 532676608, so the
  // fifth already takes the sum beyond a signed 32-bit value.
  std::vector<int8_t> high(8, 127), low(8, -128);
  SoundSample a = make_sample(high, true, 0), b = make_sample(low, true, 0);
  IntMixer_Init(64, 22050);
  // The 16 high voices start before the 16 low ones, so the running sum climbs to its peak before
  // it comes down again.
  for (int n = 0; n < 32; ++n) ASSERT_NE(Sound_PlaySample(n < 16 ? &a : &b, 1, -1, 1), nullptr);
  EXPECT_EQ(Sound_PlaySample(&a, 0.1f, 0, 1), nullptr) << "32 looping voices leave none to steal";
  uint8_t out[8];
  IntMixer_Mix(sound_voices, 4);
  IntMixer_Out8Stereo(out, 4);
  // 16 x 127 - 16 x 128 = -16, and the silent level of 128 is added on output.
  EXPECT_EQ(out[0], 128 - 16);
  EXPECT_EQ(out[1], 128);
  // The upper slots hold the low voices, because slots were handed out in the order of the starts.
  // Only the high ones remain.
  for (int n = 16; n < 32; ++n) Sound_StopVoice(&sound_voices[n]);
  IntMixer_Mix(sound_voices, 4);
  IntMixer_Out8Stereo(out, 4);
  // The sum is now 16 x 127 = 2032, far above the largest byte, and must clip instead of wrapping.
  EXPECT_EQ(out[0], 255) << "16 voices of +127 clip at the top";
}

struct FormatCase {
  const char* name;
  // Index of the converter in the mixer's table: bit 0 is stereo, bit 1 is 16-bit.
  int format;
  bool integer;
  std::vector<int> first_frame;  // bytes for 8-bit, samples for 16-bit
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
class OutputFormat : public MixerTest, public ::testing::WithParamInterface<FormatCase> {};

// One voice fully left with the byte 100: L = 100 x 64 x 65536 (integer) or
// 100 (floating point), R = 0.
TEST_P(OutputFormat, ConvertsTheAccumulation) {
  const FormatCase& c = GetParam();
  std::vector<int8_t> data(8, 100);
  SoundSample s = make_sample(data, true, 0);
  // Entry 0 of the table is the integer mixer and entry 1 the floating-point one. Going through
  // the table also checks that each converter sits at its format's index.
  const MixerRoutines& m = sound_mixer_table.entries[c.integer ? 0 : 1];
  m.init(64, 22050);
  ASSERT_NE(Sound_PlaySample(&s, 1, -1, 1), nullptr);
  m.mix(sound_voices, 2);
  uint8_t out[16] = {};
  m.out[c.format](out, 2);
  std::vector<int> got;
  // One value for mono, two for stereo; the loop below joins two little-endian bytes into a signed
  // value when the format is 16-bit.
  const int per_frame = (c.format & 1) + 1;
  for (int i = 0; i < per_frame; ++i)
    got.push_back((c.format & 2) ? int(int16_t(out[2 * i] | (out[2 * i + 1] << 8))) : int(out[i]));
  EXPECT_EQ(got, c.first_frame);
  m.shutdown();
}

// Mono averages the sides, so (100 + 0) / 2 + 128 = 178. The 16-bit scales differ between the back
// ends: integer stereo gives 100 x 256 = 25600, floating point gives 100 x 128 = 12800, and mono
// is half of each.
INSTANTIATE_TEST_SUITE_P(Table, OutputFormat,
                         ::testing::Values(FormatCase{"int_8_mono", 0, true, {178}},
                                           FormatCase{"int_8_stereo", 1, true, {228, 128}},
                                           FormatCase{"int_16_mono", 2, true, {12800}},
                                           FormatCase{"int_16_stereo", 3, true, {25600, 0}},
                                           FormatCase{"float_8_mono", 0, false, {178}},
                                           FormatCase{"float_8_stereo", 1, false, {228, 128}},
                                           FormatCase{"float_16_mono", 2, false, {6400}},
                                           FormatCase{"float_16_stereo", 3, false, {12800, 0}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The converters continue each other across the two parts of a wrapped span.
TEST_F(MixerTest, SecondConverterCallContinuesTheFirst) {
  std::vector<int8_t> ramp = {10, 20, 30, 40};
  SoundSample s = make_sample(ramp, false, 0);
  IntMixer_Init(64, 22050);
  ASSERT_NE(Sound_PlaySample(&s, 1, -1, 1), nullptr);
  IntMixer_Mix(sound_voices, 4);
  uint8_t a[4], b[4];
  // Two calls of two frames share one mixed span of four. The converter must remember how far it
  // has read, so b starts at the third sample, 30 + 128 = 158, and not at the first again.
  IntMixer_Out8Stereo(a, 2);
  IntMixer_Out8Stereo(b, 2);
  EXPECT_EQ(a[0], 138);
  EXPECT_EQ(a[2], 148);
  EXPECT_EQ(b[0], 158);
  EXPECT_EQ(b[2], 168);
}

// The halves of a stereo pair started one pass apart play in step from the
// next pass on.
TEST_F(MixerTest, SynchronisedPairKeepsStep) {
  std::vector<int8_t> data(100, 1);
  SoundSample s = make_sample(data, true, 0);
  // Set before either voice starts, since the mixer matches the positions of voices that play this
  // sample.
  s.flags |= kSampleSynchronised;
  IntMixer_Init(64, 22050);
  SoundVoice* first = Sound_PlaySample(&s, 1, -1, 1);
  // Puts the first voice 10 samples ahead before its partner exists.
  IntMixer_Mix(sound_voices, 10);
  SoundVoice* second = Sound_PlaySample(&s, 1, 1, 1);
  IntMixer_Mix(sound_voices, 10);
  // The position is fixed point with 32 fraction bits, so the shift leaves whole samples: two
  // passes of 10 make 20.
  EXPECT_EQ(first->position >> 32, 20u);
  // The second voice was mixed for 10 frames but stands at 20 as well: it took over the position
  // of the first.
  EXPECT_EQ(second->position, first->position);
  // A further pass shows that the two stay together once matched.
  IntMixer_Mix(sound_voices, 7);
  EXPECT_EQ(second->position, first->position);
}

// Changes made between passes reach the next pass.
TEST_F(MixerTest, VoiceChangesApplyAtTheNextPass) {
  std::vector<int8_t> data(16, 100);
  SoundSample s = make_sample(data, true, 0);
  IntMixer_Init(64, 22050);
  SoundVoice* v = Sound_PlaySample(&s, 1, -1, 1);
  uint8_t out[4];
  IntMixer_Mix(sound_voices, 2);
  IntMixer_Out8Stereo(out, 2);
  EXPECT_EQ(out[0], 228);
  // Moves the voice from fully left to fully right without restarting it.
  Sound_SetVoice(v, 1, 1, 1);
  IntMixer_Mix(sound_voices, 2);
  IntMixer_Out8Stereo(out, 2);
  // The left side is back at silence, which also shows that a new pass does not add to the sums of
  // the previous one.
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 228);
  Sound_SetVoiceVolume(v, 0.5f);
  Sound_SetVoicePitch(v, 2);
  // The new values are checked after this pass, because the setters take effect when mixing next
  // runs.
  IntMixer_Mix(sound_voices, 2);
  // The step uses the same 32-bit fraction as the position. Sample and mixer rates are equal, so
  // pitch 2 is exactly two samples per frame.
  EXPECT_EQ(v->step, uint64_t(2) << 32);
  // Full volume on one side is 64, so half volume gives 32.
  EXPECT_EQ(v->right_int, 32);
}

}  // namespace
