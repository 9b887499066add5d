// JXP's JPEG decoder against libjpeg-turbo on a 1024 x 1024 4:2:0 baseline
// picture (quality 90, the usual Huffman tables).
//
// libjpeg-turbo reads JSIMD_FORCENONE once, when it first picks its SIMD
// code, so the SIMD-off figures come from a child forked before anything
// touches the library: the child sets JSIMD_FORCENONE=1 and runs the
// libjpeg-turbo benchmark; then the parent runs JXP and libjpeg-turbo with
// SIMD on. Both tables print in the one run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fusepak/jxp.h"

namespace {

constexpr int kSize = 1024;

// A texture-like picture: smooth shading, stripes and fine noise.
std::vector<uint8_t> make_picture() {
  std::vector<uint8_t> px(size_t(kSize) * kSize * 3);
  uint32_t state = 12345;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      state = state * 214013u + 2531011u;
      const int noise = int((state >> 16) & 15) - 8;
      const double shade = 0.5 + 0.5 * std::sin(x * 0.02) * std::cos(y * 0.015);
      const bool stripe = (x / 24 + y / 40) % 4 == 0;
      uint8_t* p = &px[(size_t(y) * kSize + size_t(x)) * 3];
      p[0] = uint8_t(std::clamp(int(60 + 120 * shade) + noise, 0, 255));
      p[1] = uint8_t(std::clamp(int(40 + 160 * shade) + (stripe ? 50 : 0) + noise, 0, 255));
      p[2] = uint8_t(std::clamp(int(200 - 150 * shade) + noise, 0, 255));
    }
  }
  return px;
}

const std::vector<uint8_t>& jpeg_input() {
  static const std::vector<uint8_t> jpeg = [] {
    const std::vector<uint8_t> px = make_picture();
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, px.data(), kSize, 0, kSize, TJPF_BGR, &out, &size, TJSAMP_420, 90, 0) !=
        0) {
      std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
      std::exit(1);
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
  }();
  return jpeg;
}

void BM_Jxp(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = jpeg_input();
  JXP_set_parameter("JXP_output_type", 1);
  JxpPicture picture;
  for (auto _ : state) {
    if (!JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size())) {
      state.SkipWithError(JXP_error_text(JXP_get_error()));
      break;
    }
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 3);
}

void BM_LibjpegTurbo(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = jpeg_input();
  std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), kSize, 0, kSize, TJPF_BGR, 0) !=
        0) {
      state.SkipWithError(tjGetErrorStr2(tj));
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 3);
}

// Repeated runs, reported as their median and minimum: the minimum is the
// figure least disturbed by other work on the machine.
void add(const char* name, void (*bench)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, bench)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

int run(int argc, char** argv, bool simd) {
  benchmark::Initialize(&argc, argv);
  if (simd) {
    add("decode_1024_420/jxp", BM_Jxp);
    add("decode_1024_420/libjpeg_turbo_simd_on", BM_LibjpegTurbo);
  } else {
    add("decode_1024_420/libjpeg_turbo_simd_off", BM_LibjpegTurbo);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    setenv("JSIMD_FORCENONE", "1", 1);
    std::fflush(stdout);
    _exit(run(argc, argv, false));
  }
  if (child > 0) waitpid(child, nullptr, 0);
  return run(argc, argv, true);
}
