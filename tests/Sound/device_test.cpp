// The streaming ring and update thread on the fake device: sizes, the
// exact output format, continuous output, failures, recording, lost rings
// and the stop.
#include <string>
#include <vector>

#include "Sound/sound_internal.h"
#include "platform/audio.h"
#include "tests/Sound/sound_fixture.h"

namespace {

struct RingCase {
  const char* name;
  int rate;
  // Bit 0 selects stereo and bit 1 selects 16-bit samples, so 0 is 8-bit mono and 3 is 16-bit
  // stereo.
  int format;
  uint32_t block_frames;
  // Size of the whole two-block ring: 2 x 2048 frames at 2 bytes a frame are 8192.
  uint32_t buffer_bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }
class RingSize : public SoundTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingSize, BlockIsThePowerOfTwoAboveFiftyMilliseconds) {
  const RingCase& c = GetParam();
  start(c.rate, c.format);
  EXPECT_EQ(sound_ring().block_frames, c.block_frames);
  EXPECT_EQ(sound_ring().buffer_frames, 2 * c.block_frames);
  EXPECT_EQ(sound_ring().buffer_bytes, c.buffer_bytes);
  // The device must have been opened with the format that was asked for, not just the ring sized
  // for it.
  const plat::AudioFormat f = plat::audio_fake_format();
  EXPECT_EQ(f.rate, uint32_t(c.rate));
  EXPECT_EQ(f.channels, (c.format & 1) + 1);
  EXPECT_EQ(f.bits, (c.format & 2) ? 16 : 8);
}

INSTANTIATE_TEST_SUITE_P(Table, RingSize,
                         ::testing::Values(RingCase{"r22050_8bit_stereo", 22050, 1, 2048, 8192},
                                           RingCase{"r11025_8bit_mono", 11025, 0, 1024, 2048},
                                           RingCase{"r44100_16bit_stereo", 44100, 3, 4096, 32768},
                                           RingCase{"r8000_raised_to_512", 8000, 2, 512, 2048}),
                         [](const auto& test) { return std::string(test.param.name); });

// A looping ramp fully left: once the first mixed block comes round, the
// left channel rises by one every frame with no gap and no repeated block.
TEST_F(SoundTest, UpdateThreadWritesEachBlockOnce) {
  std::vector<int> ramp;
  // The loop holds every signed byte value once, from -128 to 127, so the output byte climbs from
  // 0 to 255 and then starts again.
  for (int i = 0; i < 256; ++i) ramp.push_back(i - 128);
  SoundSample* s = load(sample8(ramp, true, 0, 256));
  start();
  ASSERT_NE(Sound_PlaySample(s, 1, -1, 1), nullptr);
  const uint32_t block = sound_ring().block_frames;
  for (int i = 0; i < 8; ++i) advance_block(block);
  const std::vector<uint8_t> out = plat::audio_fake_output();
  // One byte for each side of each frame, so frame i has its left byte at 2 * i and its right byte
  // at 2 * i + 1.
  ASSERT_EQ(out.size(), 8u * block * 2);
  // The first two blocks are the silence the ring started with.
  for (uint32_t i = 0; i < 2 * block; ++i) ASSERT_EQ(out[2 * i], 128) << "frame " << i;
  int mismatches = 0;
  for (uint32_t i = 2 * block; i < 8 * block; ++i) {
    // The narrowing to 8 bits wraps at 256 just as the sample loops, so no explicit modulo is
    // needed. The right side stays at 128 because the voice is fully left.
    const uint8_t want = uint8_t(i - 2 * block);  // (i - 128) + 128
    if (out[2 * i] != want || out[2 * i + 1] != 128) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

// A missing driver counts as a normal outcome: the start returns 0, yet sound is flagged as
// unavailable and disabled.
TEST_F(SoundTest, NoDeviceLeavesSoundUnavailableAndSilent) {
  plat::audio_fake_fail(plat::AudioCall::Create, plat::kAudioErrNoDriver);
  EXPECT_EQ(InitialiseSound(nullptr, 22050, 1, 0), 0u);
  EXPECT_EQ(Sound_IsUnavailable(), 1);
  EXPECT_EQ(sound_disabled, 1);
  EXPECT_EQ(Sound_PlaySample(Sound_LoadSample("x"), 1, 0, 1), nullptr);
  EXPECT_EQ(InitialiseSound(nullptr, 22050, 1, 0), 0u);
  // Neither call may hang or crash although no mixer thread was started.
  Sound_WaitForMixer();
  Sound_Uninitialise();
}

// One device call to break, with the text the fatal message must carry for it.
struct FailureCase {
  const char* name;
  plat::AudioCall call;
  // How many calls of this kind succeed before one fails. The primary buffer is the first
  // CreateBuffer, so its case skips 0; the secondary is the next, so its case skips 1.
  int skip;
  const char* where;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class StartFailure : public SoundTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailure, IsFatalWhileResultsAreChecked) {
  const FailureCase& c = GetParam();
  // The failure is armed before the start, as InitialiseSound makes the device calls itself.
  plat::audio_fake_fail(c.call, plat::kAudioErrGeneric, c.skip);
  // The message names the failing step and prints the result in hexadecimal; 0x80004005 is the
  // standard E_FAIL code.
  EXPECT_FATAL(InitialiseSound(nullptr, 22050, 1, 0),
               std::string("HRESULT Error at ") + c.where + ": 0x80004005\n");
}

TEST_P(StartFailure, EndsTheStartWithItsResultWhenChecksAreOff) {
  const FailureCase& c = GetParam();
  // With checks off the same failures come back as the return value instead of ending the program.
  sound_check_results = 0;
  plat::audio_fake_fail(c.call, plat::kAudioErrGeneric, c.skip);
  EXPECT_EQ(InitialiseSound(nullptr, 22050, 1, 0), plat::kAudioErrGeneric);
  // Unlike a missing driver, a call that fails midway does not mark sound as unavailable.
  EXPECT_EQ(Sound_IsUnavailable(), 0);
  EXPECT_FALSE(plat::audio_fake_advance(16)) << "nothing is left playing";
}

using plat::AudioCall;
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailure,
    ::testing::Values(FailureCase{"cooperative_level", AudioCall::CooperativeLevel, 0,
                                  "DSoundEnumerateInitialise, SetCooperativeLevel"},
                      FailureCase{"primary", AudioCall::CreateBuffer, 0,
                                  "InitialiseSound, CreateSoundBuffer (Primary)"},
                      FailureCase{"caps", AudioCall::GetCaps, 0, "InitialiseSound, GetCaps (DSB)"},
                      FailureCase{"format", AudioCall::SetFormat, 0, "InitialiseSound, SetFormat"},
                      FailureCase{"secondary", AudioCall::CreateBuffer, 1,
                                  "InitialiseSound, CreateSoundBuffer (Secondary)"},
                      FailureCase{"notify", AudioCall::NotifyInterface, 0,
                                  "InitialiseSound, QueryInterface(DSB)"},
                      FailureCase{"positions", AudioCall::SetNotifications, 0,
                                  "InitialiseSound, SetNotificationPositions"},
                      FailureCase{"lock", AudioCall::Lock, 0, "InitialiseSound, Lock"},
                      FailureCase{"unlock", AudioCall::Unlock, 0, "InitialiseSound, Unlock"},
                      FailureCase{"play", AudioCall::Play, 0, "InitialiseSound, Play (DSB)"}),
    [](const auto& test) { return std::string(test.param.name); });

// A device that is listed but refuses to open: a silent game, not a fatal
// error, with nothing left of the device and later starts as quiet.
TEST_F(SoundTest, AnOutputThatCannotOpenLeavesSoundUnavailableAndSilent) {
  plat::audio_fake_refuse_open(true);
  EXPECT_EQ(InitialiseSound(nullptr, 22050, 1, 0), 0u);
  EXPECT_EQ(Sound_IsUnavailable(), 1);
  EXPECT_EQ(sound_disabled, 1);
  EXPECT_FALSE(plat::audio_fake_advance(16)) << "no output is open";
  EXPECT_EQ(Sound_PlaySample(Sound_LoadSample("x"), 1, 0, 1), nullptr);
  // The output could open from here on, yet the next start still returns 0 and sound stays
  // unavailable: the first refusal sticks until the stop.
  plat::audio_fake_refuse_open(false);
  EXPECT_EQ(InitialiseSound(nullptr, 22050, 1, 0), 0u);
  EXPECT_EQ(Sound_IsUnavailable(), 1);
  Sound_Uninitialise();
}

// A capture of N mixed blocks is N blocks of bytes and 10000 bytes of silence.
TEST_F(SoundTest, RecordingCapturesEveryBlockThenSilence) {
  SoundSample* s = load(sample8({50, 60, 70, 80}, true, 0, 4));
  start();
  ASSERT_NE(Sound_PlaySample(s, 1, -1, 1), nullptr);
  const std::string path = dir_.file("capture.raw");
  // Started before the first block is mixed, so the capture opens with the sample itself and not
  // with the silence the ring begins with.
  Sound_StartRecording(path.c_str());
  const uint32_t block = sound_ring().block_frames;
  for (int i = 0; i < 3; ++i) advance_block(block);
  Sound_StopRecording();
  // A fourth block goes by after the stop; the size below proves that it was not captured.
  advance_block(block);
  const std::string bytes = read_file_text(path);
  // Two bytes per stereo frame: with blocks of 2048 frames this is 12288 bytes of sound plus 10000
  // of silence.
  ASSERT_EQ(bytes.size(), 3u * block * 2 + 10000);
  EXPECT_EQ(uint8_t(bytes[0]), 50 + 128);
  // Byte 1 is the right side of frame 0, so the left side of the second frame sits at index 2.
  EXPECT_EQ(uint8_t(bytes[2]), 60 + 128);
  // Silence in unsigned 8-bit output is 128, not 0.
  EXPECT_EQ(bytes.substr(3u * block * 2), std::string(10000, char(128)));
}

TEST_F(SoundTest, LostRingIsRestoredAndMixingGoesOn) {
  start();
  const uint32_t block = sound_ring().block_frames;
  advance_block(block);
  // The loss falls between two blocks of a running ring, so the recovery has to happen while
  // mixing is under way.
  plat::audio_fake_lose_buffers();
  advance_block(block);
  advance_block(block);
}

TEST_F(SoundTest, RingThatCannotBeRestoredEndsMixingAndStopStillReturns) {
  start();
  // Armed before the buffers are lost, so that the thread's attempt to restore them meets the
  // failure.
  plat::audio_fake_fail(AudioCall::Restore, plat::kAudioErrGeneric);
  plat::audio_fake_lose_buffers();
  advance_block(sound_ring().block_frames);  // the thread's last pass ends it
  Sound_WaitForMixer();                      // returns at once: no thread
  Sound_Uninitialise();
  // The stop must close the output even though the mixer thread had already ended.
  EXPECT_FALSE(plat::audio_fake_advance(16));
}

TEST_F(SoundTest, StopJoinsTheThreadAndFreesTheSamples) {
  SoundSample* s = load(sample8({1, 2, 3}));
  start();
  advance_block(sound_ring().block_frames);
  Sound_Uninitialise();
  // The stop frees the sample data and clears the pointer, while the SoundSample record itself can
  // still be read here.
  EXPECT_EQ(s->data, nullptr);
  EXPECT_FALSE(plat::audio_fake_advance(16)) << "the output is closed";
  // The ring description is cleared too, so block_frames must be read again after the next start.
  EXPECT_EQ(sound_ring().block_frames, 0u);
  start();  // a new start after a stop works again
  advance_block(sound_ring().block_frames);
}

TEST_F(SoundTest, OutputFormatForTheExport) {
  start(22050, 1);
  int rate = 0, bytes = 0, stereo = 0;
  Sound_GetOutputFormat(&rate, &bytes, &stereo);
  EXPECT_EQ(rate, 22050);
  // Bytes per whole frame, not per sample: one byte for each of two channels.
  EXPECT_EQ(bytes, 2);
  EXPECT_EQ(stereo, 1);
}

}  // namespace
