// Loading samples, allocating voices and the stack of saved voice tables.
#include <fstream>
#include <string>
#include <vector>

#include "Sound/sound_internal.h"
#include "core/etrace.h"
#include "tests/Sound/sound_fixture.h"

namespace {

// One row of the load table. When loads is false the test expects a null handle and ignores the
// fields after it.
struct LoadCase {
  const char* name;
  ItsSample sample;
  bool loads;
  uint32_t flags;
  int length;
  int loop_start;
  float volume;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// The sample is taken by value, so kEight stays as it is for the other rows. A volume of 32 loads
// as 0.5.
ItsSample with_volume(ItsSample s, int v) {
  s.global_volume = v;
  return s;
}
// Changes the length the file claims and leaves the data alone, so a row can claim 1000000 samples
// over eight.
ItsSample with_length(ItsSample s, uint32_t n) {
  s.length_override = n;
  return s;
}
ItsSample sixteen(std::vector<int16_t> v) {
  ItsSample s;
  s.data16 = std::move(v);
  return s;
}

class LoadSample : public SoundTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSample, HeaderChecks) {
  const LoadCase& c = GetParam();
  SoundSample* s = load(c.sample);
  if (!c.loads) {
    EXPECT_EQ(s, nullptr);
    return;
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, c.flags);
  EXPECT_EQ(s->length, c.length);
  EXPECT_EQ(s->loop_start, c.loop_start);
  EXPECT_FLOAT_EQ(s->volume, c.volume);
  EXPECT_FLOAT_EQ(s->base_rate, 22050.0f);
}

const ItsSample kEight = sample8({1, 2, 3, 4, 5, 6, 7, 8});

// For a looping sample the loaded length is the loop end: a loop from 2 to 6 over eight values
// gives length 6 and loop_start 2. A loop that ends past the data (50 over 8) or is empty (4 to 4)
// loses the looping flag, and the sample plays whole from 0. Length counts samples, not bytes, so
// three 16-bit values give 3.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadSample,
    ::testing::Values(
        LoadCase{"plain", kEight, true, 0, 8, 0, 1.0f},
        LoadCase{"half_volume", with_volume(kEight, 32), true, 0, 8, 0, 0.5f},
        LoadCase{"looping_to_loop_end", sample8({1, 2, 3, 4, 5, 6, 7, 8}, true, 2, 6), true,
                 kSampleLooping, 6, 2, 1.0f},
        LoadCase{"loop_past_the_data_plays_once", sample8({1, 2, 3, 4, 5, 6, 7, 8}, true, 2, 50),
                 true, 0, 8, 0, 1.0f},
        LoadCase{"empty_loop_plays_once", sample8({1, 2, 3, 4, 5, 6, 7, 8}, true, 4, 4), true, 0, 8,
                 0, 1.0f},
        LoadCase{"length_past_the_data_is_cut", with_length(kEight, 1000000), true, 0, 8, 0, 1.0f},
        LoadCase{"sixteen_bit", sixteen({100, -100, 200}), true, kSample16Bit, 3, 0, 1.0f}),
    [](const auto& test) { return std::string(test.param.name); });

// Three ways to fail: a wrong first byte, a right signature with nothing after it, and no file.
// They give a null handle, not a fatal error.
TEST_F(SoundTest, FilesThatAreNotSamplesGiveNoHandle) {
  std::vector<uint8_t> bytes = its_write(kEight);
  bytes[0] = 'X';
  const std::string bad_magic = dir_.file("magic.its");
  std::ofstream(bad_magic, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 88);
  const std::string short_header = dir_.file("short.its");
  std::ofstream(short_header, std::ios::binary).write("IMPS", 4);
  EXPECT_EQ(Sound_LoadSample(bad_magic.c_str()), nullptr);
  EXPECT_EQ(Sound_LoadSample(short_header.c_str()), nullptr);
  EXPECT_EQ(Sound_LoadSample(dir_.file("missing.its").c_str()), nullptr);
}

// A zero rate is treated more harshly than a bad header: the load ends in a fatal error that
// quotes the path.
TEST_F(SoundTest, ZeroRateIsFatal) {
  ItsSample s = kEight;
  s.rate = 0;
  const std::string path = write_sample("zero.its", s);
  EXPECT_FATAL(Sound_LoadSample(path.c_str()),
               "Sample " + path + " is invalid - frequency is zero.");
}

// The same path is loaded again and again, and the table still fills up, so a repeated load takes
// an entry of its own.
TEST_F(SoundTest, HundredAndFirstSampleGivesNoHandle) {
  const std::string path = write_sample("a.its", kEight);
  for (int i = 0; i < kSoundSamples; ++i) ASSERT_NE(Sound_LoadSample(path.c_str()), nullptr) << i;
  EXPECT_EQ(Sound_LoadSample(path.c_str()), nullptr);
}

TEST_F(SoundTest, PlayingNoSampleIsFatal) {
  EXPECT_FATAL(Sound_PlaySample(nullptr, 1, 0, 1), "Invalid Sound ID");
}

// Every voice busy: the quietest voice below full volume whose sample does
// not loop is taken, the lower index on a tie, never voice 0.
TEST_F(SoundTest, StealsTheQuietestVoiceThatDoesNotLoop) {
  SoundSample* once = load(kEight);
  SoundSample* loop = load(sample8({1, 2, 3, 4}, true, 0, 4), "loop.its");
  for (int n = 0; n < kSoundVoices; ++n) {
    // Voice 3 is the quietest at 0.01 but loops, and voice 0 comes next at 0.05 but is barred.
    // That leaves the tie at 0.2 between voices 5 and 9.
    const float volume = n == 0 ? 0.05f : n == 3 ? 0.01f : n == 5 || n == 9 ? 0.2f : 1.0f;
    ASSERT_NE(Sound_PlaySample(n == 3 ? loop : once, volume, 0, 1), nullptr);
  }
  // The new sound plays at full volume, so voice 5 is no longer a candidate and the next call
  // falls to voice 9.
  EXPECT_EQ(Sound_PlaySample(once, 1, 0, 1), &sound_voices[5]);
  EXPECT_EQ(Sound_PlaySample(once, 1, 0, 1), &sound_voices[9]);
  EXPECT_EQ(Sound_PlaySample(once, 1, 0, 1), nullptr) << "only voices at full volume are left";
}

// A push saves the voices and clears the live table; a pop brings back the table saved last. Since
// v and w are the same slot, the checks tell the tables apart by what is playing at each point.
TEST_F(SoundTest, PushTwicePopOnceLeavesTheFirstSavedTable) {
  SoundSample* s = load(kEight);
  SoundVoice* v = Sound_PlaySample(s, 0.5f, 0, 1);
  Sound_PushVoices();
  EXPECT_FALSE(Sound_VoicePlaying(v));
  SoundVoice* w = Sound_PlaySample(s, 0.5f, 0, 1);
  EXPECT_EQ(w, v) << "the cleared table hands out voice 0 again";
  Sound_PushVoices();
  Sound_PopVoices();
  EXPECT_TRUE(Sound_VoicePlaying(w)) << "the second saved table comes back first";
  // Silences the slot first, so that v can be playing after the next pop only because the first
  // table came back.
  Sound_StopAllVoices();
  Sound_PopVoices();
  EXPECT_TRUE(Sound_VoicePlaying(v));
  EXPECT_FLOAT_EQ(v->volume.load(), 0.5f);
  Sound_StopVoice(v);
  Sound_PopVoices();  // empty stack: nothing changes
  EXPECT_FALSE(Sound_VoicePlaying(v));
}

// The push has already cleared the live table and the drop discards the saved one, so the pop has
// nothing to bring back.
TEST_F(SoundTest, DroppedTableIsNotRestored) {
  SoundVoice* v = Sound_PlaySample(load(kEight), 1, 0, 1);
  Sound_PushVoices();
  Sound_DropPushedVoices();
  Sound_PopVoices();
  EXPECT_FALSE(Sound_VoicePlaying(v));
}

// A freed sample's voices stop in the saved tables too, so a pop cannot
// bring back a voice that would read freed data.
TEST_F(SoundTest, FreeingASampleStopsItsSavedVoices) {
  SoundSample* s = load(kEight);
  // The second sample shows that the free stops just the voices of the freed one: w returns with
  // the pop while v stays silent.
  SoundSample* other = load(kEight, "b.its");
  SoundVoice* v = Sound_PlaySample(s, 1, 0, 1);
  SoundVoice* w = Sound_PlaySample(other, 1, 0, 1);
  Sound_PushVoices();
  Sound_FreeSample(s);
  EXPECT_EQ(s->data, nullptr);
  Sound_PopVoices();
  EXPECT_FALSE(Sound_VoicePlaying(v));
  EXPECT_TRUE(Sound_VoicePlaying(w));
  // The pointer to a freed entry may still be passed in and gives no voice, whereas a null pointer
  // is fatal.
  EXPECT_EQ(Sound_PlaySample(s, 1, 0, 1), nullptr) << "a freed entry has no data";
}

// No file was written under this path, so a load that really read it would give null. With sound
// off the handle is non-null, playing it gives no voice, and freeing, pushing and popping still
// have to work.
TEST_F(SoundTest, DisabledSoundHandsOutADummySampleAndNoVoice) {
  sound_disabled = 1;
  SoundSample* s = Sound_LoadSample(dir_.file("none.its").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Sound_PlaySample(s, 1, 0, 1), nullptr);
  Sound_FreeSample(s);
  Sound_PushVoices();
  Sound_PopVoices();
}

}  // namespace
