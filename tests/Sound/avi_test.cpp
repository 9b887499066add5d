// The movie soundtrack ring beside the game's ring, and the mixer lines.
#include <cstring>
#include <vector>

#include "Sound/sound_internal.h"
#include "platform/audio.h"
#include "platform/mixer_line.h"
#include "tests/Sound/sound_fixture.h"

namespace {

// A PCM stream held in memory.
struct MemoryStream {
  // The callbacks read these fields when they are called, so a test can override them to describe
  // another kind of stream. Tag 1 is PCM in a wave format header.
  uint16_t tag = 1, channels = 2, bits = 16;
  uint32_t rate = 22050;
  std::vector<uint8_t> bytes;
  int reads = 0;

  // Bytes in one frame across its channels: 2 channels of 16 bits give 4, mono 8-bit gives 1.
  uint32_t block() const { return channels * bits / 8u; }
  // The callbacks capture nothing and reach the data through context, which points at this object.
  // The MemoryStream must therefore stay in place and outlive the use of the returned stream.
  SoundAviStream stream() {
    SoundAviStream s;
    s.context = this;
    // The length is given in whole frames, not bytes: 12000 bytes at 4 a frame are reported as
    // 3000.
    s.info = [](void* c, SoundAviStreamInfo* out) {
      auto* m = static_cast<MemoryStream*>(c);
      *out = SoundAviStreamInfo{int32_t(m->block()), 0, int32_t(m->bytes.size() / m->block())};
      return true;
    };
    // Lays the fields out at the offsets of an 18-byte WAVEFORMATEX. A smaller capacity gets -1
    // and nothing is written.
    s.format = [](void* c, uint8_t* out, int capacity) {
      auto* m = static_cast<MemoryStream*>(c);
      if (capacity < 18) return -1;
      const uint32_t per_second = m->rate * m->block();
      const uint16_t align = uint16_t(m->block());
      std::memcpy(out, &m->tag, 2);
      std::memcpy(out + 2, &m->channels, 2);
      std::memcpy(out + 4, &m->rate, 4);
      std::memcpy(out + 8, &per_second, 4);
      std::memcpy(out + 12, &align, 2);
      std::memcpy(out + 14, &m->bits, 2);
      // The extra-size field is 0, since no further format data follows the header.
      std::memset(out + 16, 0, 2);
      return 18;
    };
    s.read = [](void* c, int32_t start, int32_t samples, void* buffer, int32_t capacity) {
      auto* m = static_cast<MemoryStream*>(c);
      // Counted so that a test can prove the stream was left unread.
      ++m->reads;
      const size_t from = size_t(start) * m->block();
      // The smallest of the request, the rest of the stream and the buffer wins. With 3000 frames
      // of 4 bytes, asking for 1000 from frame 2900 yields 400 bytes, and a start at frame 3000
      // yields 0.
      const size_t n = std::min<size_t>(
          {size_t(samples) * m->block(), m->bytes.size() - from, size_t(capacity)});
      std::memcpy(buffer, m->bytes.data() + from, n);
      return int(n);
    };
    return s;
  }
};

// 16-bit stereo frames whose left high byte counts 1, 2, 3 ... and whose
// right is silent.
MemoryStream counting_stream(int frames) {
  MemoryStream m;
  for (int i = 0; i < frames; ++i) {
    // Frame 0 is 256, frame 99 is 25600 and frame 100 is 256 again. The low byte stays 0, so the
    // 8-bit output is exactly 128 plus the high byte.
    const int16_t left = int16_t(((i % 100) + 1) * 256);
    m.bytes.push_back(uint8_t(left));
    m.bytes.push_back(uint8_t(uint16_t(left) >> 8));
    m.bytes.push_back(0);
    m.bytes.push_back(0);
  }
  return m;
}

TEST_F(SoundTest, SoundtrackPlaysBesideTheGameRingThenFallsSilent) {
  start();
  MemoryStream m = counting_stream(3000);
  const SoundAviStream stream = m.stream();
  Sound_SetAVINoSoundtrack(0);
  Sound_AVIStartup(&stream);
  // The startup lowers the priority to idle; the shutdown at the end of the test has to put it
  // back to normal.
  EXPECT_EQ(Sound_GetThreadPriority(), kSoundPriorityIdle);
  Sound_AVIPlay();
  ASSERT_TRUE(plat::audio_fake_advance(3000));
  AVIBufferFill();
  // The ring holds 16384 frames: play past its end so the start comes round.
  for (int i = 0; i < 20; ++i) {
    // With the 3000 frames already played this makes 23000, which is 6616 past the ring's end.
    // Refilling after each 1000 gives the code its chance to overwrite the old soundtrack with
    // silence.
    ASSERT_TRUE(plat::audio_fake_advance(1000));
    AVIBufferFill();
  }
  const std::vector<uint8_t> out = plat::audio_fake_output();
  int wrong = 0;
  for (int i = 0; i < 23000; ++i) {
    // Frame 0 wants 129, frame 99 wants 228 and frame 100 wants 129 again; from frame 3000 on both
    // sides rest at 128.
    const int want = i < 3000 ? 128 + (i % 100) + 1 : 128;
    if (out[2 * size_t(i)] != want || out[2 * size_t(i) + 1] != 128) {
      // Reports the first five bad frames in detail and counts the rest, so a broken ring does not
      // flood the log.
      if (wrong < 5)
        ADD_FAILURE() << i << ": " << int(out[2 * size_t(i)]) << "," << int(out[2 * size_t(i) + 1])
                      << " want " << want;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "the soundtrack, then silence, never old audio again";
  AVIShutdown();
  EXPECT_EQ(Sound_GetThreadPriority(), kSoundPriorityNormal);
}

TEST_F(SoundTest, SoundtrackAtHalfTheRateIsStretched) {
  start();
  MemoryStream m;
  m.channels = 1;
  m.bits = 8;
  m.rate = 11025;
  // Unsigned 8-bit samples rest at 128, so this ramp starts at silence and rises by one per source
  // frame.
  for (int i = 0; i < 100; ++i) m.bytes.push_back(uint8_t(128 + i));
  const SoundAviStream stream = m.stream();
  Sound_AVIStartup(&stream);
  Sound_AVIPlay();
  // No AVIBufferFill call comes first: these eight frames must already be there after the startup
  // and play calls.
  ASSERT_TRUE(plat::audio_fake_advance(8));
  const std::vector<uint8_t> out = plat::audio_fake_output();
  // Each mono sample covers two output frames of two channels, hence four equal bytes.
  const std::vector<uint8_t> want = {128, 128, 128, 128, 129, 129, 129, 129,
                                     130, 130, 130, 130, 131, 131, 131, 131};
  EXPECT_EQ(out, want);
  AVIShutdown();
}

TEST_F(SoundTest, SoundtrackThatCannotBeConvertedMakesNoFurtherCalls) {
  start();
  // The sample loops, so the voice cannot end by itself before the check below.
  SoundSample* s = load(sample8({1, 2, 3, 4}, true, 0, 4));
  SoundVoice* v = Sound_PlaySample(s, 1, 0, 1);
  MemoryStream m = counting_stream(100);
  m.tag = 2;  // a compressed format
  const SoundAviStream stream = m.stream();
  Sound_AVIStartup(&stream);
  EXPECT_FALSE(Sound_VoicePlaying(v)) << "the soundtrack start stops every voice";
  Sound_AVIPlay();
  AVIBufferFill();
  AVIShutdown();
  EXPECT_EQ(m.reads, 0);
  ASSERT_TRUE(plat::audio_fake_advance(4));
  // Four stereo frames of 8 bits, silent because the voice was stopped and no soundtrack took its
  // place.
  EXPECT_EQ(plat::audio_fake_output(), std::vector<uint8_t>(8, 128));
}

class MixerLines : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    plat::mixer_line_set_backend(plat::mixer_line_fake_backend());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the fake is gone before the base fixture is torn
    // down.
    plat::mixer_line_set_backend(nullptr);
    SoundTest::TearDown();
  }
};

// Two cards: setting a line sets it on both; reading gives the later
// card's value; a card without the line is skipped.
TEST_F(MixerLines, SetOnEveryDeviceReadFromTheLast) {
  plat::MixerLineFakeDevice first, second, without_cd;
  first.controls[0] = 2;
  // Here -1 marks the CD line as missing on this card.
  without_cd.controls[0] = -1;
  plat::mixer_line_fake_set_devices({first, second, without_cd});
  Sound_SetCDVolume(40000);
  // The first card was given two controls for this line, and both must receive the value.
  EXPECT_EQ(plat::mixer_line_fake_volume(0, plat::MixerLine::CompactDisc, 0), 40000u);
  EXPECT_EQ(plat::mixer_line_fake_volume(0, plat::MixerLine::CompactDisc, 1), 40000u);
  EXPECT_EQ(plat::mixer_line_fake_volume(1, plat::MixerLine::CompactDisc, 0), 40000u);
  // The last card has no CD line, so the reading comes from the second card.
  EXPECT_EQ(Sound_GetCDVolume(), 40000u);
  plat::mixer_line_fake_set_devices({first, second});
  Sound_SetWaveVolume(100);
  EXPECT_EQ(Sound_GetWaveVolume(), 100u);
  // The wave volume was just set to 100; the speaker line is separate and still reads 0.
  EXPECT_EQ(Sound_GetSpeakerVolume(), 0u);
  plat::mixer_line_fake_set_devices({});
  EXPECT_EQ(Sound_GetSpeakerVolume(), 0u) << "no device: 0";
}

}  // namespace
