// Movie files written by our own writer and read back: pictures, pacing
// arithmetic, soundtrack and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/movie.h"
#include "platform/movie_writer.h"
#include "tests/support/fatal.h"

namespace {

// Frame n: the left half red n x 40, the right half blue; the top rows green
// so a picture upside down shows.
void pattern(int n, uint8_t* rgb, int pitch, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb + y * pitch + x * 3;
      if (y < h / 4) {
        p[0] = 0, p[1] = 200, p[2] = 0;
      } else if (x < w / 2) {
        // The cast wraps from frame 7 on (280 becomes 24), so red checks must use frames 0 to 6 if
        // they expect n * 40.
        p[0] = uint8_t(n * 40), p[1] = 0, p[2] = 0;
      } else {
        p[0] = 0, p[1] = 0, p[2] = 220;
      }
    }
}

plat::MovieWriteSpec spec(plat::MovieCodec codec, int frames, int w = 64, int h = 48) {
  plat::MovieWriteSpec s;
  s.codec = codec;
  s.width = w;
  s.height = h;
  s.fps = 15;
  s.frames = frames;
  // The size is captured by value because the writer calls this after spec has returned.
  s.picture = [w, h](int n, uint8_t* rgb, int pitch) { pattern(n, rgb, pitch, w, h); };
  return s;
}

struct Pixel {
  int r, g, b;
};
// The buffer holds blue, green, red and an unused byte per pixel, so the order is reversed here to
// give r, g, b.
Pixel at(const std::vector<uint8_t>& bgrx, int pitch, int x, int y) {
  const uint8_t* p = bgrx.data() + y * pitch + x * 4;
  return {p[2], p[1], p[0]};
}

class MovieFile : public ::testing::Test {
 protected:
  std::string path(const char* name) { return dir_.file(name); }
  TempDir dir_;
};

}  // namespace

TEST_F(MovieFile, UncompressedFramesReadBackExactlyAndInAnyOrder) {
  ASSERT_TRUE(plat::movie_write(path("raw.avi").c_str(), spec(plat::MovieCodec::Uncompressed, 5)));
  plat::Movie* m = plat::movie_open(path("raw.avi").c_str());
  ASSERT_NE(m, nullptr);
  plat::MovieVideoInfo info;
  plat::movie_video_info(m, &info);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.start, 0);
  EXPECT_EQ(info.length, 5);
  EXPECT_EQ(double(info.rate) / info.scale, 15.0);
  plat::MovieAudioInfo audio;
  EXPECT_FALSE(plat::movie_audio_info(m, &audio));
  // The output is twice the movie's size in both directions, so the decoder must scale as well as
  // convert.
  ASSERT_TRUE(plat::movie_set_output(m, 128, 96, plat::MoviePixels::X8R8G8B8));
  // The 16 spare bytes per row expose a decoder that assumes tightly packed rows.
  const int pitch = 128 * 4 + 16;
  std::vector<uint8_t> out(size_t(pitch) * 96);
  for (int frame : {0, 3, 4, 1}) {  // 1 after 4: back to the start and forward
    ASSERT_TRUE(plat::movie_decode(m, frame, true, out.data(), pitch)) << frame;
    // The sample points lie well inside their colour areas: (10, 60) comes from source pixel (5,
    // 30) and (100, 60) from (50, 30), so blending at the edges cannot disturb the exact values.
    const Pixel top = at(out, pitch, 10, 2), left = at(out, pitch, 10, 60),
                right = at(out, pitch, 100, 60);
    EXPECT_EQ(top.g, 200) << frame;
    EXPECT_EQ(left.r, frame * 40) << frame;
    EXPECT_EQ(right.b, 220) << frame;
  }
  // Valid frames are 0 to 4; the length itself is already out of range.
  EXPECT_FALSE(plat::movie_decode(m, 5, true, out.data(), pitch));
  EXPECT_FALSE(plat::movie_decode(m, -1, true, out.data(), pitch));
  // A pitch shorter than a row is refused.
  EXPECT_FALSE(plat::movie_decode(m, 0, true, out.data(), 100));
  plat::movie_close(m);
}

TEST_F(MovieFile, CompressedFramesComeCloseAndSixteenBitLayoutsPack) {
  ASSERT_TRUE(plat::movie_write(path("m4.avi").c_str(), spec(plat::MovieCodec::Mpeg4, 8)));
  plat::Movie* m = plat::movie_open(path("m4.avi").c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(plat::movie_set_output(m, 64, 48, plat::MoviePixels::R5G6B5));
  std::vector<uint8_t> out(64 * 2 * 48);
  // With the show flag false there is no output, so a null buffer and zero pitch are accepted.
  ASSERT_TRUE(plat::movie_decode(m, 0, false, nullptr, 0));  // decoded, not shown
  ASSERT_TRUE(plat::movie_decode(m, 6, true, out.data(), 128));
  // Joins two bytes, low byte first, into one 16-bit pixel; 128 is the row pitch of 64 pixels.
  auto px = [&](int x, int y) {
    return uint16_t(out[y * 128 + x * 2] | out[y * 128 + x * 2 + 1] << 8);
  };
  // Five bits hold 240 as about 30, which expands to 246; the tolerance covers this rounding and
  // the codec's loss together.
  EXPECT_NEAR((px(10, 30) >> 11) * 255 / 31, 240, 24);       // red 6 x 40
  EXPECT_NEAR((px(50, 30) & 31) * 255 / 31, 220, 24);        // blue
  EXPECT_NEAR(((px(10, 2) >> 5) & 63) * 255 / 63, 200, 24);  // green top
  // The layout may change while the movie is open; the buffer still fits because both layouts take
  // two bytes per pixel.
  ASSERT_TRUE(plat::movie_set_output(m, 64, 48, plat::MoviePixels::X1R5G5B5));
  ASSERT_TRUE(plat::movie_decode(m, 7, true, out.data(), 128));
  // This compares the raw five-bit red of the blue half, so the tolerance is 2 steps out of 31.
  EXPECT_NEAR(((px(50, 30) >> 10) & 31), 0, 2);
  EXPECT_NEAR((px(50, 30) & 31) * 255 / 31, 220, 24);
  plat::movie_close(m);
}

TEST_F(MovieFile, SoundtrackReadsBackSampleForSample) {
  plat::MovieWriteSpec s = spec(plat::MovieCodec::Mpeg4, 15);
  s.audio_channels = 2;
  s.audio_rate = 22050;
  // One second of sound to match 15 frames at 15 fps. The two channels repeat after 1000 and 700
  // samples and differ in sign, so swapped channels or a shifted start show up.
  for (int i = 0; i < 22050; ++i) {
    s.audio.push_back(int16_t(i % 1000));
    s.audio.push_back(int16_t(-(i % 700)));
  }
  ASSERT_TRUE(plat::movie_write(path("sound.avi").c_str(), s));
  plat::Movie* m = plat::movie_open(path("sound.avi").c_str());
  ASSERT_NE(m, nullptr);
  plat::MovieAudioInfo a;
  ASSERT_TRUE(plat::movie_audio_info(m, &a));
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.rate, 22050u);
  EXPECT_EQ(a.length, 22050);
  int16_t buffer[8];
  // Positions and counts are in samples per channel while the result is in bytes: 4 samples * 2
  // channels * 2 bytes = 16, exactly the buffer.
  ASSERT_EQ(plat::movie_read_audio(m, 1234, 4, buffer, sizeof buffer), 16);
  EXPECT_EQ(buffer[0], 234);
  EXPECT_EQ(buffer[1], -(1234 % 700));
  // At the end only what is left; outside the track nothing.
  EXPECT_EQ(plat::movie_read_audio(m, 22049, 4, buffer, sizeof buffer), 4);
  // A start equal to the length is the end of the track and gives 0 bytes; one further is an
  // error, -1.
  EXPECT_EQ(plat::movie_read_audio(m, 22050, 4, buffer, sizeof buffer), 0);
  EXPECT_EQ(plat::movie_read_audio(m, 22051, 4, buffer, sizeof buffer), -1);
  EXPECT_EQ(plat::movie_read_audio(m, -1, 4, buffer, sizeof buffer), -1);
  // The capacity bounds the copy.
  EXPECT_EQ(plat::movie_read_audio(m, 0, 4, buffer, 6), 4);
  plat::movie_close(m);
}

TEST_F(MovieFile, FrameTimesAtTheMoviesRate) {
  ASSERT_TRUE(plat::movie_write(path("t.avi").c_str(), spec(plat::MovieCodec::Uncompressed, 2)));
  plat::Movie* m = plat::movie_open(path("t.avi").c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(plat::movie_frame_time(m, 0), 0u);
  // Frame 15 lies beyond this two-frame movie: the conversion is plain arithmetic and does not
  // clamp to the length.
  EXPECT_EQ(plat::movie_frame_time(m, 15), 1000u);
  // 1000 / 15 is 66.67 and is cut to 66. The reverse also rounds down, 66 * 15 / 1000 = 0.99, so
  // frame 1's own time maps back to frame 0 and 67 is the first to give 1.
  EXPECT_EQ(plat::movie_frame_time(m, 1), 66u);
  EXPECT_EQ(plat::movie_frame_at(m, 66), 0);
  EXPECT_EQ(plat::movie_frame_at(m, 67), 1);
  EXPECT_EQ(plat::movie_frame_at(m, 1000), 15);
  plat::movie_close(m);
}

TEST_F(MovieFile, MissingDamagedAndTruncatedFilesDoNotOpenOrStopDecoding) {
  EXPECT_EQ(plat::movie_open(path("none.avi").c_str()), nullptr);
  EXPECT_EQ(plat::movie_open(nullptr), nullptr);
  std::ofstream(path("junk.avi"), std::ios::binary) << "RIFF\x10\0\0\0AVI junk that is not a movie";
  EXPECT_EQ(plat::movie_open(path("junk.avi").c_str()), nullptr);
  // A movie cut off part-way opens (its header is whole) but its missing
  // frames fail to decode, without reading past what is there.
  ASSERT_TRUE(
      plat::movie_write(path("whole.avi").c_str(), spec(plat::MovieCodec::Uncompressed, 10)));
  std::ifstream in(path("whole.avi"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is opened as a movie.
  std::ofstream(path("cut.avi"), std::ios::binary)
      .write(bytes.data(), std::streamsize(bytes.size() / 2));
  plat::Movie* m = plat::movie_open(path("cut.avi").c_str());
  // Refusing the cut file is accepted too; if it opens, frame 0 is in the half that was kept and
  // frame 9 in the half that is gone.
  if (m) {
    ASSERT_TRUE(plat::movie_set_output(m, 64, 48, plat::MoviePixels::X8R8G8B8));
    std::vector<uint8_t> out(64 * 4 * 48);
    EXPECT_TRUE(plat::movie_decode(m, 0, true, out.data(), 256));
    EXPECT_FALSE(plat::movie_decode(m, 9, true, out.data(), 256));
    plat::movie_close(m);
  }
}

namespace {

// A detailed picture that moves: a fine checker over a gradient, shifted by
// the frame number, so the quantiser decides how much of it survives.
void detail(int n, uint8_t* rgb, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb + (y * w + x) * 3;
      // Blocks of 2 x 2 pixels alternate, and the pattern moves one pixel left per frame. The 60
      // cannot overflow a byte: the gradients stay below 128 and the texture below 97.
      const int check = ((x + n) / 2 + y / 2) % 2 ? 60 : 0;
      p[0] = uint8_t(x * 255 / w / 2 + check);
      p[1] = uint8_t(y * 255 / h / 2 + check);
      p[2] = uint8_t(((x * 7 + y * 13 + n * 5) % 97) + check);
    }
}

// Zeros stand for failure: bytes stays 0 if the stream cannot be opened or closed, psnr if not all
// frames were decoded and compared.
struct StreamedMovie {
  uintmax_t bytes = 0;
  double psnr = 0;  // of every frame's pixels against the pictures written, in dB
};

// Writes the moving pictures, closes the stream to finish the file, then decodes it and generates
// each picture again for comparison, so the originals need not be kept.
StreamedMovie stream_at_quality(const std::string& path, int quality) {
  constexpr int kW = 160, kH = 120, kFrames = 20;
  StreamedMovie out;
  plat::MovieStream* s = plat::movie_video_open(path.c_str(), kW, kH, 57, 4, quality);
  if (!s) return out;
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int n = 0; n < kFrames; ++n) {
    detail(n, rgb.data(), kW, kH);
    if (!plat::movie_video_write(s, rgb.data())) break;
  }
  if (!plat::movie_stream_close(s)) return out;
  std::error_code ec;
  out.bytes = std::filesystem::file_size(path, ec);
  plat::Movie* m = plat::movie_open(path.c_str());
  if (!m || !plat::movie_set_output(m, kW, kH, plat::MoviePixels::X8R8G8B8)) return out;
  std::vector<uint8_t> got(kW * kH * 4);
  double squares = 0;
  long samples = 0;
  for (int n = 0; n < kFrames; ++n) {
    if (!plat::movie_decode(m, n, true, got.data(), kW * 4)) break;
    detail(n, rgb.data(), kW, kH);
    for (int i = 0; i < kW * kH; ++i)
      for (int c = 0; c < 3; ++c) {
        // The decoded pixel is stored blue first and the original red first, so channel c sits at
        // 2 - c: red, c = 0, is byte 2.
        const double d = double(got[i * 4 + 2 - c]) - double(rgb[i * 3 + c]);
        squares += d * d;
        ++samples;
      }
  }
  plat::movie_close(m);
  // A decode that stopped early leaves too few samples, and no figure is given for a partial
  // movie. The floor of 1e-9 avoids dividing by zero on a perfect match; a mean squared error of
  // 100 gives about 28.1 dB.
  if (samples == long(kFrames) * kW * kH * 3)
    out.psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(squares / double(samples), 1e-9));
  return out;
}

}  // namespace

// The streamed video's quality sets its quantiser: the lowest gives a much
// smaller file, the highest pictures closer to the ones written.
TEST_F(MovieFile, StreamedVideoQualityChangesSizeAndFidelity) {
  const StreamedMovie low = stream_at_quality(path("low.avi"), 0);
  const StreamedMovie high = stream_at_quality(path("high.avi"), 100);
  ASSERT_GT(low.bytes, 0u);
  ASSERT_GT(high.bytes, 0u);
  EXPECT_LT(low.bytes * 2, high.bytes) << low.bytes << " against " << high.bytes;
  // A gain of 3 dB means about half the mean squared error.
  EXPECT_GT(high.psnr, low.psnr + 3.0) << high.psnr << " dB against " << low.psnr << " dB";
}
