// CRC-32 throughput over 1 MiB, beside zlib's crc32 on the same buffer.
// zlib's CRC is the reflected one, so only the speeds compare.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "core/crc32.h"

namespace {

constexpr size_t kSize = 1 << 20;

const std::vector<uint8_t>& buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    uint32_t x = 1;
    for (auto& b : d) {
      x = x * 1664525u + 1013904223u;
      b = uint8_t(x >> 24);
    }
    return d;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  crc32_init();
  const auto& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(data.data(), int64_t(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_Crc32);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace
