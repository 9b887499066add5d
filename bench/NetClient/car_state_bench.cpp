// The car-state stream's packing cost per physics frame: at a level, the 16
// cars' own records encoded as their car-state messages and parsed (what
// the server receives), and for each of the 16 clients a frame of the other
// 15 cars encoded and parsed (what every client receives). The counter
// budget_percent is that work's share of a 17.5 ms frame (57 per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "NetClient/car_state_codec.h"

namespace {

constexpr int kCars = 16;
constexpr double kFrameSeconds = 0.0175;

NetCarState state_of(int car, int frame) {
  const float a = 0.01f * float(frame) + float(car);
  NetCarState s{};
  s.x = 500.0f * std::cos(a);
  s.y = 2.0f + 0.1f * float(car);
  s.z = 300.0f * std::sin(a);
  s.qw = std::cos(a / 2);
  s.qy = std::sin(a / 2);
  s.steering = 0.3f * std::sin(a);
  s.throttle = 0.8f;
  s.lap_fraction = std::fmod(0.001f * float(frame) + 0.05f * float(car), 1.0f);
  s.lateral = 10.0f * std::sin(a);
  s.heading = std::fmod(a, 3.0f);
  return s;
}

void BM_EncodeDecodeCarStates16(benchmark::State& state) {
  const int level = int(state.range(0));
  const int format = netcar_level_format(level);
  int frame = 0;
  size_t bytes = 0;
  ByteWriter out;
  NetCarFrame parsed;
  NetCarRecord others[kNetCarMaxRecords];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ++frame;
    for (int car = 0; car < kCars; ++car) {
      const NetCarRecord r{
          .delta = 0, .lag_class = 0, .slot = car, .format = format, .state = state_of(car, frame)};
      out.buffer().clear();
      netcar_write_state_message(out, level, nullptr, uint32_t(frame), r);
      int got_level;
      bool timed;
      NetCarTimedPrefix prefix;
      if (!netcar_parse_state_message(out.buffer().data(), out.size(), &got_level, &timed, &prefix,
                                      &parsed))
        state.SkipWithError("a message did not parse");
      bytes += out.size();
    }
    for (int dest = 0; dest < kCars; ++dest) {
      int n = 0;
      for (int car = 0; car < kCars; ++car)
        if (car != dest)
          others[n++] = NetCarRecord{.delta = 1,
                                     .lag_class = 0,
                                     .slot = car,
                                     .format = format,
                                     .state = state_of(car, frame)};
      out.buffer().clear();
      netcar_write_frame(out, uint32_t(frame), others, n);
      if (!netcar_parse_frame(out.buffer().data(), out.size(), &parsed))
        state.SkipWithError("a frame did not parse");
      bytes += out.size();
    }
    benchmark::DoNotOptimize(parsed.records[0].state.x);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double per_frame = elapsed.count() / double(state.iterations());
  state.counters["budget_percent"] = 100.0 * per_frame / kFrameSeconds;
  state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_EncodeDecodeCarStates16)->DenseRange(1, kNetCarLevels);

}  // namespace
