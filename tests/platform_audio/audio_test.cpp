// The buffer sound device: cursor, notifications, wrapped locks, lost
// rings, two rings mixed at their own rates, and the SDL output headless.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio.h"
#include "platform/event.h"
#include "platform/time.h"

namespace {

using namespace plat;

// Tests the buffer sound device against a fake output whose clock moves only when a test advances
// it by a number of frames, so cursor positions and mixed bytes can be checked exactly. The
// fixture opens a device, fixes the output at stereo, 22050 Hz, 8 bits through the primary buffer,
// and lends one event to the notification test. Tests then make rings, lock and fill them, play
// and advance. The last test leaves the fixture aside and opens the SDL output instead. Polling an
// event uses a deadline of now, so a check never waits.
bool signalled(Event* e) { return event_wait_until(e, counter_now()) == WaitResult::Signalled; }

class AudioFake : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_fake_reset();
    audio_set_backend(audio_fake_backend());
    ASSERT_EQ(audio_create(&device_), kAudioOk);
    AudioBufferDesc primary{};
    primary.flags = kAudioPrimary;
    ASSERT_EQ(audio_create_buffer(device_, primary, &primary_), kAudioOk);
    // The primary buffer carries the output's format; the tests' frame counts and expected bytes
    // rest on it.
    ASSERT_EQ(audio_set_format(primary_, audio_pcm_format(2, 22050, 8)), kAudioOk);
    event_ = event_create();
  }
  void TearDown() override {
    audio_release(device_);
    // Destroyed after the device, because a ring's notifications may still point at this event.
    event_destroy(event_);
    audio_set_backend(nullptr);
    audio_fake_reset();
  }
  // Makes a ring on the fixture's device; one made without notify carries no notification flag.
  AudioBuffer* ring(uint32_t bytes, AudioFormat format, bool notify = false) {
    AudioBufferDesc d{};
    d.flags = notify ? kAudioNotify : 0;
    d.bytes = bytes;
    d.format = format;
    AudioBuffer* b = nullptr;
    EXPECT_EQ(audio_create_buffer(device_, d, &b), kAudioOk);
    return b;
  }
  void fill(AudioBuffer* b, uint32_t offset, const std::vector<uint8_t>& bytes) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(audio_lock(b, offset, uint32_t(bytes.size()), &p1, &n1, &p2, &n2), kAudioOk);
    // A span that runs past the ring's end comes back in two parts: byte i goes to the first while
    // i < n1, and to the second at i - n1 after that.
    for (size_t i = 0; i < bytes.size(); ++i)
      (i < n1 ? static_cast<uint8_t*>(p1)[i] : static_cast<uint8_t*>(p2)[i - n1]) = bytes[i];
    ASSERT_EQ(audio_unlock(b, p1, n1, p2, n2), kAudioOk);
  }

  AudioDevice* device_ = nullptr;
  AudioBuffer* primary_ = nullptr;
  Event* event_ = nullptr;
};

TEST_F(AudioFake, NotificationsFireWhenTheCursorReachesTheirOffsets) {
  AudioBuffer* b = ring(64, audio_pcm_format(2, 22050, 8), true);
  // All three notes share one event, so each check tells them apart by when it is made.
  const AudioNotify notes[3] = {{0, event_}, {32, event_}, {kAudioNotifyStop, event_}};
  ASSERT_EQ(audio_set_notifications(b, notes, 3), kAudioOk);
  ASSERT_EQ(audio_play(b, true), kAudioOk);
  EXPECT_FALSE(signalled(event_)) << "playing from 0 has not reached 0 again";
  // A stereo 8-bit frame is 2 bytes: 15 frames put the cursor at byte 30, and one more at 32.
  audio_fake_advance(15);
  EXPECT_FALSE(signalled(event_));
  audio_fake_advance(1);
  EXPECT_TRUE(signalled(event_)) << "byte 32";
  uint32_t play = 0, write = 0;
  audio_get_position(b, &play, &write);
  EXPECT_EQ(play, 32u);
  // 16 more frames are 32 bytes, which brings the cursor to 64, the ring's end, and so to 0.
  audio_fake_advance(16);
  EXPECT_TRUE(signalled(event_)) << "byte 0 after the wrap";
  audio_get_position(b, &play, &write);
  EXPECT_EQ(play, 0u);
  ASSERT_EQ(audio_stop(b), kAudioOk);
  EXPECT_TRUE(signalled(event_)) << "the stop position";
  audio_fake_advance(16);
  audio_get_position(b, &play, &write);
  EXPECT_EQ(play, 0u) << "a stopped ring's cursor stays";
}

TEST_F(AudioFake, LockOfAWrappingSpanComesInTwoParts) {
  AudioBuffer* b = ring(64, audio_pcm_format(2, 22050, 8));
  void *p1, *p2;
  uint32_t n1, n2;
  // 48 + 32 = 80 runs 16 bytes past the 64-byte ring, so the span splits into 16 at the end and 16
  // at the start.
  ASSERT_EQ(audio_lock(b, 48, 32, &p1, &n1, &p2, &n2), kAudioOk);
  EXPECT_EQ(n1, 16u);
  EXPECT_EQ(n2, 16u);
  EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 48);
  EXPECT_EQ(audio_unlock(b, p1, n1, p2, n2), kAudioOk);
  // An offset equal to the ring's size is already outside it, and a span may not be longer than
  // the ring.
  EXPECT_EQ(audio_lock(b, 64, 4, &p1, &n1, &p2, &n2), kAudioErrInvalidParam);
  EXPECT_EQ(audio_lock(b, 0, 65, &p1, &n1, &p2, &n2), kAudioErrInvalidParam);
}

TEST_F(AudioFake, LostRingRefusesLocksUntilRestored) {
  AudioBuffer* b = ring(64, audio_pcm_format(2, 22050, 8));
  audio_fake_lose_buffers();
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_EQ(audio_lock(b, 0, 4, &p1, &n1, &p2, &n2), kAudioErrBufferLost);
  EXPECT_EQ(audio_restore(b), kAudioOk);
  EXPECT_EQ(audio_lock(b, 0, 4, &p1, &n1, &p2, &n2), kAudioOk);
}

// An 8-bit stereo ring at the output rate and a 16-bit ring at half the
// rate add up; a ring that does not loop stops at its end.
TEST_F(AudioFake, PlayingRingsAreMixedAtTheirOwnRates) {
  AudioBuffer* game = ring(8, audio_pcm_format(2, 22050, 8));
  fill(game, 0, {138, 118, 148, 108, 158, 98, 168, 88});
  AudioBuffer* movie = ring(8, audio_pcm_format(2, 11025, 16));
  fill(movie, 0, {0, 1, 0, 0, 0, 2, 0, 0});  // left 256 then 512
  audio_play(game, true);
  audio_play(movie, false);
  audio_fake_advance(6);
  // 8-bit samples centre on 128 and a 16-bit sample counts 1/256 as much, so 256 adds 1 and 512
  // adds 2. Each movie frame lasts two output frames: 138 + 1, 148 + 1, 158 + 2, 168 + 2 on the
  // left. After four frames the movie has ended and the game ring starts over unchanged.
  const std::vector<uint8_t> want = {139, 118, 149, 108, 160, 98, 170, 88, 138, 118, 148, 108};
  EXPECT_EQ(audio_fake_output(), want);
}

TEST_F(AudioFake, FormatIsFixedOnceTheOutputIsOpen) {
  EXPECT_EQ(audio_set_format(primary_, audio_pcm_format(2, 22050, 8)), kAudioOk);
  EXPECT_EQ(audio_set_format(primary_, audio_pcm_format(2, 44100, 16)), kAudioErrBadFormat);
  AudioBufferDesc bad{};
  // Frames are 2 bytes here, so 7 bytes would end in half a frame.
  bad.bytes = 7;
  bad.format = audio_pcm_format(2, 22050, 8);
  AudioBuffer* b = nullptr;
  EXPECT_EQ(audio_create_buffer(device_, bad, &b), kAudioErrInvalidParam) << "not whole frames";
}

// The SDL output on its dummy driver opens in the exact format and closes.
TEST(AudioSdl, OpensHeadlessInTheExactFormat) {
  audio_set_backend(nullptr);
  AudioDevice* d = nullptr;
  ASSERT_EQ(audio_create(&d), kAudioOk);
  AudioBufferDesc primary{};
  primary.flags = kAudioPrimary;
  AudioBuffer* p = nullptr;
  ASSERT_EQ(audio_create_buffer(d, primary, &p), kAudioOk);
  EXPECT_EQ(audio_set_format(p, audio_pcm_format(2, 22050, 8)), kAudioOk);
  AudioBufferDesc desc{};
  desc.bytes = 8192;
  desc.format = audio_pcm_format(2, 22050, 8);
  AudioBuffer* b = nullptr;
  ASSERT_EQ(audio_create_buffer(d, desc, &b), kAudioOk);
  EXPECT_EQ(audio_play(b, true), kAudioOk);
  // The device is released while its ring is still playing.
  audio_release(d);
}

}  // namespace
