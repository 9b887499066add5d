// Decoding one 640 x 480 MPEG-4 frame into the 16-bit back-buffer layout and
// copying it row by row into a back buffer, as the movie player shows a
// frame. `budget_percent` is that time as a share of a 15 frames-per-second
// movie's frame time (66.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/movie.h"
#include "platform/movie_writer.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 30, kFps = 15;

void BM_DecodeAndCopy640x480Frame(benchmark::State& state) {
  // The process id in the name keeps two runs at the same time from writing to one file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("movie_bench_" + std::to_string(getpid()) + ".avi"))
                               .string();
  plat::MovieWriteSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.fps = kFps;
  spec.frames = kFrames;
  // Fills frame n, three bytes a pixel and rows pitch bytes apart. The sums wrap at 256 (x = 250,
  // n = 10 gives 290, stored as 34), and n shifts each channel so that successive frames differ.
  spec.picture = [](int n, uint8_t* rgb, int pitch) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = rgb + y * pitch + x * 3;
        p[0] = uint8_t(x + n * 4);
        p[1] = uint8_t(y * 2 - n);
        p[2] = uint8_t((x ^ y) + n);
      }
  };
  if (!plat::movie_write(path.c_str(), spec)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  plat::Movie* movie = plat::movie_open(path.c_str());
  if (!movie || !plat::movie_set_output(movie, kWidth, kHeight, plat::MoviePixels::R5G6B5)) {
    state.SkipWithError("cannot open the movie");
    plat::movie_close(movie);
    std::filesystem::remove(path);
    return;
  }
  // Rows of 1280 bytes lie 1344 apart in the back buffer, so one memcpy of the whole picture would
  // misplace every row after the first.
  const int row_bytes = kWidth * 2, pitch = row_bytes + 64;
  std::vector<uint8_t> picture(size_t(row_bytes) * kHeight), back(size_t(pitch) * kHeight);
  int frame = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    plat::movie_decode(movie, frame, true, picture.data(), row_bytes);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(back.data() + size_t(y) * pitch, picture.data() + size_t(y) * row_bytes,
                  row_bytes);
    // Nothing reads the back buffer, so this keeps the copy from being optimised away.
    benchmark::DoNotOptimize(back.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // After frame 29 comes frame 0 again; whatever the jump back costs is part of the mean.
    frame = (frame + 1) % kFrames;
  }
  // Mean seconds per iteration over 1/15 s: a mean of 2 ms gives 3 percent.
  state.counters["budget_percent"] = seconds / double(state.iterations()) / (1.0 / kFps) * 100.0;
  plat::movie_close(movie);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeAndCopy640x480Frame);

}  // namespace
