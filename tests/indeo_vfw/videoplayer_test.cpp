// The movie player on the recording device with a hand-driven clock: frame
// placement and pixels, pacing and dropped frames, the soundtrack on the fake
// sound device, keys and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/sound.h"
#include "indeo_vfw/videoplayer.h"
#include "platform/audio.h"
#include "platform/movie_writer.h"
#include "platform/window.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

namespace {

// The clock: `g_clock` ms, moved on by `g_step` at every reading.
uint32_t g_clock = 0;
int g_seen = 0;                    // frames the frame function saw
plat::Window* g_window = nullptr;  // the test's game window
uint32_t g_step = 0;
uint32_t fake_now() {
  const uint32_t t = g_clock;
  g_clock += g_step;
  return t;
}

// Frame n of a test movie: a red bar whose left edge moves 8 pixels a frame
// over blue, a green top quarter, a white pixel in the top-left corner.
void picture(int n, uint8_t* rgb, int pitch, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb + y * pitch + x * 3;
      const bool bar = x >= (n * 8) % w && x < (n * 8) % w + 16;
      if (x == 0 && y == 0) {
        p[0] = p[1] = p[2] = 255;
      } else if (y < h / 4) {
        p[0] = 0, p[1] = 200, p[2] = 0;
      } else if (bar) {
        p[0] = 220, p[1] = 0, p[2] = 0;
      } else {
        p[0] = 0, p[1] = 0, p[2] = 200;
      }
    }
}

struct Shot {
  std::vector<uint8_t> argb;  // the back buffer as A8R8G8B8, top-down
  uint32_t width = 0, height = 0;
};

class MoviePlayer : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    g_clock = 0;
    g_step = 0;
    video_set_clock(fake_now);
    video_billboard_no_skip = 0;
    sound_disabled = 1;  // the soundtrack tests switch it on
    s_this = this;
    g_seen = 0;
    g_window = window;
  }
  void TearDown() override {
    video_set_clock(nullptr);
    video_billboard_no_skip = 0;
    sound_test_reset();
    plat::audio_set_backend(nullptr);
    plat::audio_fake_reset();
    s_this = nullptr;
    DriverTest::TearDown();
  }
  std::string movie(plat::MovieCodec codec, int w, int h, int frames, bool sound = false) {
    plat::MovieWriteSpec s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.fps = 15;
    s.frames = frames;
    s.picture = [w, h](int n, uint8_t* rgb, int pitch) { picture(n, rgb, pitch, w, h); };
    if (sound) {
      // The first half second at +8000, then -8000: where the device plays
      // it shows whether the soundtrack keeps step with the pictures.
      s.audio_channels = 1;
      s.audio_rate = 22050;
      const int total = 22050 * frames / 15;
      for (int i = 0; i < total; ++i) s.audio.push_back(int16_t(i < 11025 ? 8000 : -8000));
    }
    const std::string path = dir_.file("m" + std::to_string(count_++) + ".avi");
    EXPECT_TRUE(plat::movie_write(path.c_str(), s));
    return path;
  }
  void mode(int w, int h, int depth) {
    seed.set_int("display", "width", w);
    seed.set_int("display", "height", h);
    seed.set_int("display", "colour depth", depth);
    read_options();
    start(1);
  }
  static Shot shot() {
    Shot s;
    gfx::Surface* back = nullptr;
    EXPECT_EQ(D3D8_GetDevice()->get_back_buffer(0, 0, &back), gfx::OK);
    gfx::SurfaceDesc d{};
    back->get_desc(&d);
    gfx::LockedRect lr{};
    EXPECT_EQ(back->lock_rect(&lr, nullptr, gfx::LOCK_READONLY), gfx::OK);
    s.width = d.width;
    s.height = d.height;
    s.argb.resize(size_t(d.width) * d.height * 4);
    for (uint32_t y = 0; y < d.height; ++y)
      for (uint32_t x = 0; x < d.width; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(lr.bits) + y * lr.pitch;
        uint32_t argb;
        if (d.format == gfx::FMT_R5G6B5) {
          const uint16_t v = uint16_t(p[2 * x] | p[2 * x + 1] << 8);
          argb = 0xFF000000u | ((v >> 11) * 255 / 31) << 16 | (((v >> 5) & 63) * 255 / 63) << 8 |
                 (v & 31) * 255 / 31;
        } else {
          std::memcpy(&argb, p + 4 * x, 4);
        }
        std::memcpy(&s.argb[(size_t(y) * d.width + x) * 4], &argb, 4);
      }
    back->unlock_rect();
    back->release();
    return s;
  }
  static uint32_t pixel(const Shot& s, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &s.argb[(size_t(y) * s.width + x) * 4], 4);
    return v & 0xFFFFFF;
  }
  static bool near(uint32_t rgb, uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > 24) return false;
    return true;
  }
  int clears() {
    int n = 0;
    for (const std::string& line : rec().log) n += line.rfind("Clear(", 0) == 0;
    return n;
  }
  // A frame function that keeps the picture of frame `keep`.
  static void keep_frame() {
    if (g_seen++ == s_this->keep_) s_this->kept_ = shot();
    g_clock += 67;
  }

  static MoviePlayer* s_this;
  int keep_ = 0;
  Shot kept_;
  TempDir dir_;
  int count_ = 0;
};
MoviePlayer* MoviePlayer::s_this = nullptr;

// Each reading moves the clock one frame time on: every frame is on time.
constexpr uint32_t kFrameMs = 67;

}  // namespace

TEST_F(MoviePlayer, HalfWidthMovieIsDoubledWithoutMarginOrClearing) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 320, 240, 6);
  g_step = kFrameMs;
  Video_Startup(window);
  EXPECT_EQ(Video_PlayFile(path.c_str(), 0, nullptr), 1);
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 6);
  EXPECT_EQ(clears(), 0);
  // The last frame (5): the bar starts at 40, doubled to 80 .. 111.
  const Shot s = shot();
  EXPECT_TRUE(near(pixel(s, 0, 0), 0xFFFFFF));
  EXPECT_TRUE(near(pixel(s, 1, 1), 0xFFFFFF));  // one movie pixel is 2 x 2
  EXPECT_TRUE(near(pixel(s, 2, 2), 0x00C800));
  EXPECT_TRUE(near(pixel(s, 100, 300), 0xDC0000));
  EXPECT_TRUE(near(pixel(s, 79, 300), 0x0000C8));
  EXPECT_TRUE(near(pixel(s, 639, 479), 0x0000C8));
}

TEST_F(MoviePlayer, FullWidthMovieIsCentredAndTheScreenClearedEachFrame) {
  mode(800, 600, 32);
  const std::string path = movie(plat::MovieCodec::Mpeg4, 640, 480, 4);
  g_step = kFrameMs;
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, nullptr);
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 4);
  EXPECT_EQ(clears(), 4);
  const Shot s = shot();
  EXPECT_EQ(pixel(s, 79, 300), 0u);  // the margins are the black clear colour
  EXPECT_EQ(pixel(s, 400, 59), 0u);
  EXPECT_EQ(pixel(s, 720, 540), 0u);
  EXPECT_TRUE(near(pixel(s, 81, 300), 0x0000C8));
  EXPECT_TRUE(near(pixel(s, 400, 62), 0x00C800));
  EXPECT_TRUE(near(pixel(s, 80 + 24 + 8, 300), 0xDC0000));  // frame 3's bar at 24 .. 39
  EXPECT_TRUE(near(pixel(s, 719, 539), 0x0000C8));
  if (const char* dump = std::getenv("RVA2_MOVIE_FRAME_PPM")) {
    std::ofstream out(dump, std::ios::binary);
    out << "P6\n" << s.width << " " << s.height << "\n255\n";
    for (size_t i = 0; i < s.argb.size(); i += 4)
      out << s.argb[i + 2] << s.argb[i + 1] << s.argb[i];
  }
}

TEST_F(MoviePlayer, FramesWaitForTheirTime) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 320, 240, 10);
  keep_ = 3;
  g_step = 1;  // the clock creeps: the loop polls until each frame is due
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, keep_frame);
  Video_Shutdown();
  // The frame function moves the clock 67 ms per frame: none is late.
  EXPECT_EQ(video_last_stats().shown, 10);
  EXPECT_EQ(video_last_stats().dropped, 0);
  EXPECT_TRUE(near(pixel(kept_, 2 * 24 + 4, 300), 0xDC0000));  // frame 3's bar
  EXPECT_EQ(clears(), 10);  // a frame function clears every frame
}

TEST_F(MoviePlayer, LateFramesAreDroppedAtMostFifteenInARow) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Mpeg4, 64, 48, 60);
  g_step = 10000;  // every reading is far behind: the whole movie is late
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, nullptr);
  Video_Shutdown();
  const VideoStats st = video_last_stats();
  EXPECT_EQ(st.max_dropped_in_row, 15);
  EXPECT_EQ(st.shown + st.dropped, 60);
  // Frame 0 is never dropped; then fifteen dropped, one shown (16, 32, 48),
  // and the last eleven dropped.
  EXPECT_EQ(st.shown, 4);
}

TEST_F(MoviePlayer, SlightlyLateFramesAreShown) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 30);
  g_step = 2 * kFrameMs;  // twice as slow: behind by a growing amount
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, nullptr);
  Video_Shutdown();
  const VideoStats st = video_last_stats();
  EXPECT_GT(st.dropped, 0);
  EXPECT_GE(st.shown, 5);  // frames 0 .. 5 are not yet five behind
  EXPECT_EQ(st.shown + st.dropped, 30);
}

TEST_F(MoviePlayer, AKeyEndsTheMovieAndTheFollowingOnesOfTheBracket) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 20);
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, [] {
    g_clock += 67;
    if (g_seen++ == 2) plat::msg_post(g_window, plat::MSG_KEYDOWN, 'A', 0);
  });
  EXPECT_EQ(video_last_stats().shown, 3);
  EXPECT_EQ(video_interrupted(), 1);
  Video_PlayFile(path.c_str(), 0, nullptr);
  EXPECT_EQ(video_last_stats().shown, 0);
  Video_Shutdown();
  plat::Message left;
  EXPECT_FALSE(plat::msg_take(&left));  // the key was taken, not left for the game
  // The game's procedure is back.
  EXPECT_EQ(plat::msg_dispatch(plat::Message{window, plat::MSG_KEYDOWN, 'A', 0}), 77);
}

TEST_F(MoviePlayer, WhileBillboardsCannotBeSkippedOnlyKeypadStarStops) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 20);
  video_billboard_no_skip = 1;
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, [] {
    g_clock += 67;
    const int n = g_seen++;
    if (n == 1) plat::msg_post(g_window, plat::MSG_KEYDOWN, plat::VK_ESCAPE, 0);
    if (n == 4) plat::msg_post(g_window, plat::MSG_KEYDOWN, plat::VK_MULTIPLY, 0);
  });
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 5);
  EXPECT_EQ(video_interrupted(), 1);
}

TEST_F(MoviePlayer, LosingTheForegroundEndsTheMovieAndReachesTheGame) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 20);
  activations.clear();
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, [] {
    g_clock += 67;
    if (g_seen++ == 0) plat::msg_post(g_window, plat::MSG_ACTIVATEAPP, 0, 0);
  });
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 1);
  EXPECT_EQ(activations, std::vector<uintptr_t>{0});
}

TEST_F(MoviePlayer, AQuitDuringTheMovieEndsItAndStaysForTheMessageLoop) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 20);
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, [] {
    g_clock += 67;
    if (g_seen++ == 1) plat::msg_post_quit(3);
  });
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 2);
  plat::Message m;
  ASSERT_TRUE(plat::msg_take(&m));
  EXPECT_EQ(m.id, plat::MSG_QUIT);
  EXPECT_EQ(m.wparam, 3u);
}

TEST_F(MoviePlayer, LoopingRestartsUntilAKey) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 4);
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 1, [] {
    g_clock += 67;
    if (g_seen++ == 9) plat::msg_post(g_window, plat::MSG_KEYDOWN, ' ', 0);
  });
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().shown, 10);
}

TEST_F(MoviePlayer, MissingDamagedAndCutFilesEndPlaybackCleanly) {
  mode(640, 480, 16);
  g_step = kFrameMs;
  Video_Startup(window);
  EXPECT_EQ(Video_PlayFile(dir_.file("none.avi").c_str(), 0, nullptr), 1);
  EXPECT_EQ(video_last_stats().shown, 0);
  std::ofstream(dir_.file("junk.avi"), std::ios::binary)
      << "RIFF\x20\0\0\0AVI LIST not a movie at all";
  EXPECT_EQ(Video_PlayFile(dir_.file("junk.avi").c_str(), 0, nullptr), 1);
  EXPECT_EQ(video_last_stats().shown, 0);
  // Cut in half: the frames that are there play, then the movie ends.
  const std::string whole = movie(plat::MovieCodec::Uncompressed, 64, 48, 20);
  std::ifstream in(whole, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir_.file("cut.avi"), std::ios::binary)
      .write(bytes.data(), std::streamsize(bytes.size() / 2));
  EXPECT_EQ(Video_PlayFile(dir_.file("cut.avi").c_str(), 0, nullptr), 1);
  EXPECT_LT(video_last_stats().shown, 20);
  Video_Shutdown();
}

TEST_F(MoviePlayer, SoundtrackPlaysInStepAndStopsBeforeTheEnd) {
  mode(640, 480, 16);
  plat::audio_fake_reset();
  plat::audio_set_backend(plat::audio_fake_backend());
  sound_test_reset();
  ASSERT_EQ(InitialiseSound(nullptr, 22050, 1, 0), 0u);
  const std::string path = movie(plat::MovieCodec::Mpeg4, 64, 48, 30, true);
  plat::audio_fake_clear_output();
  Video_Startup(window);
  // Each frame the device plays one frame time of sound (22050 / 15).
  Video_PlayFile(path.c_str(), 0, [] {
    g_clock += 67;
    plat::audio_fake_advance(1470);
  });
  Video_Shutdown();
  const VideoStats st = video_last_stats();
  EXPECT_EQ(st.soundtrack, 1);
  EXPECT_EQ(st.stopped_early, 1);
  EXPECT_EQ(st.shown, 30);
  // 8-bit stereo output: the soundtrack started one frame in (its ring plays
  // from the first frame's end), +8000 for half a second, then -8000.
  const std::vector<uint8_t> out = plat::audio_fake_output();
  ASSERT_GE(out.size(), size_t(2 * 22050));
  auto level = [&](double seconds) { return int(out[size_t(seconds * 22050) * 2]) - 128; };
  EXPECT_NEAR(level(0.3), 31, 3);
  EXPECT_NEAR(level(0.45), 31, 3);
  EXPECT_NEAR(level(0.7), -31, 3);
  EXPECT_NEAR(level(1.2), -31, 3);
  // Stopped five frames before the end: the tail is silence, not a replay
  // of the ring's start.
  EXPECT_NEAR(level(double(out.size()) / 2 / 22050 - 0.01), 0, 1);
}

TEST_F(MoviePlayer, NoSoundtrackWhileSoundIsDisabled) {
  mode(640, 480, 16);
  const std::string path = movie(plat::MovieCodec::Uncompressed, 64, 48, 5, true);
  g_step = kFrameMs;
  Video_Startup(window);
  Video_PlayFile(path.c_str(), 0, nullptr);
  Video_Shutdown();
  EXPECT_EQ(video_last_stats().soundtrack, 0);
  EXPECT_EQ(video_last_stats().shown, 5);
}
