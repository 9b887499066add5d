// JXP's JPEG decoder against libjpeg-turbo on a 1024 x 1024 4:2:0 baseline
// picture (quality 90, the usual Huffman tables). JXP enlarges the chroma by
// repeating samples, which is libjpeg-turbo's fast upsampling; the table
// shows that like-for-like figure with SIMD on and off, and the default
// (smooth) upsampling with SIMD on for reference.
//
// libjpeg-turbo reads JSIMD_FORCENONE once, when it first picks its SIMD
// code. The SIMD-off figures come from a second copy of the library loaded
// into a namespace of its own (dlmopen) while JSIMD_FORCENONE=1 is set, and
// made to pick its code there; the variable is then cleared before the
// linked copy first runs. All rows run interleaved, repetition by
// repetition, in this one process, so load on the machine hits them alike.
// The JXP row also carries x_turbo_simd, its time over the like-for-like
// libjpeg-turbo row's, measured pair by pair inside that one row.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// The decoder entry points of one copy of libjpeg-turbo.
struct Turbo {
  tjhandle (*init)();
  int (*decompress)(tjhandle, const unsigned char*, unsigned long, unsigned char*, int, int, int,
                    int, int);
  int (*destroy)(tjhandle);
  char* (*error)(tjhandle);
};
const Turbo kLinked = {tjInitDecompress, tjDecompress2, tjDestroy, tjGetErrorStr2};
Turbo g_simd_off{};

void turbo_decode(benchmark::State& state, const Turbo& lib, int flags) {
  const std::vector<uint8_t>& jpeg = jpeg_input();
  std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
  tjhandle tj = lib.init();
  for (auto _ : state) {
    if (lib.decompress(tj, jpeg.data(), jpeg.size(), out.data(), kSize, 0, kSize, TJPF_BGR,
                       flags) != 0) {
      state.SkipWithError(lib.error(tj));
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  lib.destroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 3);
}

void BM_TurboSimdFast(benchmark::State& s) { turbo_decode(s, kLinked, TJFLAG_FASTUPSAMPLE); }
void BM_TurboSimdOffFast(benchmark::State& s) { turbo_decode(s, g_simd_off, TJFLAG_FASTUPSAMPLE); }
void BM_TurboSimdSmooth(benchmark::State& s) { turbo_decode(s, kLinked, 0); }

// JXP's time, and next to it the ratio x_turbo_simd: JXP's time over
// libjpeg-turbo's (SIMD on, fast upsampling) on the same stream, both decoded
// in every iteration, the order alternating, so that both meet the same load.
// The ratio is the median of the iterations' ratios. The picture is kept from
// one run to the next, as libjpeg-turbo's output buffer is.
void BM_Jxp(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<uint8_t>& jpeg = jpeg_input();
  JXP_set_parameter("JXP_output_type", 1);
  static JxpPicture picture;
  std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
  tjhandle tj = tjInitDecompress();
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if (ours_first == (turn == 0)) {
        if (!JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size())) {
          state.SkipWithError(JXP_error_text(JXP_get_error()));
          break;
        }
        benchmark::DoNotOptimize(picture.pixels.data());
        ours = std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), kSize, 0, kSize, TJPF_BGR,
                          TJFLAG_FASTUPSAMPLE) != 0) {
          state.SkipWithError(tjGetErrorStr2(tj));
          break;
        }
        benchmark::DoNotOptimize(out.data());
        theirs = std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    if (ours <= 0 || theirs <= 0) break;
    ours_first = !ours_first;
    state.SetIterationTime(ours);
    ratios.push_back(ours / theirs);
  }
  tjDestroy(tj);
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["x_turbo_simd"] = ratios[ratios.size() / 2];
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 3);
}

// Loads the SIMD-off copy and makes it choose its code while
// JSIMD_FORCENONE=1; false when the library cannot be loaded so.
bool load_simd_off_copy() {
  setenv("JSIMD_FORCENONE", "1", 1);
  void* lib = dlmopen(LM_ID_NEWLM, "libturbojpeg.so.0", RTLD_NOW | RTLD_LOCAL);
  bool ok = lib != nullptr;
  if (ok) {
    g_simd_off.init = reinterpret_cast<tjhandle (*)()>(dlsym(lib, "tjInitDecompress"));
    g_simd_off.decompress =
        reinterpret_cast<decltype(Turbo::decompress)>(dlsym(lib, "tjDecompress2"));
    g_simd_off.destroy = reinterpret_cast<int (*)(tjhandle)>(dlsym(lib, "tjDestroy"));
    g_simd_off.error = reinterpret_cast<char* (*)(tjhandle)>(dlsym(lib, "tjGetErrorStr2"));
    ok = g_simd_off.init && g_simd_off.decompress && g_simd_off.destroy && g_simd_off.error;
  }
  if (ok) {
    // A first use picks the copy's code: a small picture compressed and
    // decoded by it. The linked copy picks its own only after the variable
    // is gone.
    auto init_compress = reinterpret_cast<tjhandle (*)()>(dlsym(lib, "tjInitCompress"));
    auto compress = reinterpret_cast<int (*)(tjhandle, const unsigned char*, int, int, int, int,
                                             unsigned char**, unsigned long*, int, int, int)>(
        dlsym(lib, "tjCompress2"));
    auto release = reinterpret_cast<void (*)(unsigned char*)>(dlsym(lib, "tjFree"));
    ok = init_compress && compress && release;
    if (ok) {
      std::vector<uint8_t> px(16 * 16 * 3, 128), back(px.size());
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjhandle c = init_compress();
      ok = compress(c, px.data(), 16, 0, 16, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
      g_simd_off.destroy(c);
      tjhandle d = g_simd_off.init();
      ok = ok && g_simd_off.decompress(d, jpeg, size, back.data(), 16, 0, 16, TJPF_BGR, 0) == 0;
      g_simd_off.destroy(d);
      release(jpeg);
    }
  }
  unsetenv("JSIMD_FORCENONE");
  return ok;
}

// Repeated runs, reported with their minimum: the figure least disturbed by
// other work on the machine.
benchmark::internal::Benchmark* add(const char* name, void (*bench)(benchmark::State&)) {
  return benchmark::RegisterBenchmark(name, bench)->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool simd_off = load_simd_off_copy();
  if (!simd_off) std::fprintf(stderr, "no second libjpeg-turbo copy: SIMD-off rows left out\n");
  for (int r = 0; r < 5; ++r) {
    add("decode_1024_420/jxp", BM_Jxp)->UseManualTime();
    add("decode_1024_420/libjpeg_turbo_simd_on_fast_upsampling", BM_TurboSimdFast);
    if (simd_off)
      add("decode_1024_420/libjpeg_turbo_simd_off_fast_upsampling", BM_TurboSimdOffFast);
    add("decode_1024_420/libjpeg_turbo_simd_on_smooth_upsampling", BM_TurboSimdSmooth);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
