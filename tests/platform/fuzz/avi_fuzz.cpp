// Fuzz target of the movie reader (AVI files through the movie interface):
// every input is one file, opened, its first frames decoded into a small
// picture and its soundtrack read from the start.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/movie.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

constexpr int kWide = 64, kHigh = 48;  // the output picture, pixels
constexpr int32_t kFrames = 3;         // decoded per input

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".avi");
  plat::Movie* movie = plat::movie_open(path.c_str());
  if (!movie) return 0;
  plat::MovieVideoInfo video;
  plat::movie_video_info(movie, &video);
  std::vector<uint8_t> picture(size_t(kWide) * kHigh * 4);
  if (plat::movie_set_output(movie, kWide, kHigh, plat::MoviePixels::X8R8G8B8)) {
    for (int32_t f = video.start; f < video.start + video.length && f < video.start + kFrames; ++f)
      if (!plat::movie_decode(movie, f, true, picture.data(), kWide * 4)) break;
    (void)plat::movie_frame_at(movie, plat::movie_frame_time(movie, video.length - 1));
  }
  plat::MovieAudioInfo audio;
  if (plat::movie_audio_info(movie, &audio)) {
    int16_t samples[2048];
    (void)plat::movie_read_audio(movie, 0, 512, samples, int32_t(sizeof samples));
  }
  plat::movie_close(movie);
  return 0;
}
