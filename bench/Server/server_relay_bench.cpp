// BM_ServerRelay16: the server on its own thread with as many clients on
// loopback as it admits (the player limit of 10; slots 10..15 start closed),
// each sending one relayed car position by datagram every physics frame
// (57 a second). Reported: the server thread's CPU time as a share of one
// core, and the 99th percentile from a message's send to its arrival at
// each other client. Relays are paid from each sender's send budget (what
// one client's messages may make the server send): nine copies 57 times a
// second pass its rate once its burst is spent, so `received` falls short
// of `expected` towards the end of the three seconds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "NetClient/car_state_codec.h"
#include "Server/clientlist.h"
#include "bench/Server/server_bench_fixture.h"
#include "core/clock.h"

namespace {

using namespace netproto;
using bench_server::now_us;
using bench_server::thread_cpu_seconds;

void BM_ServerRelay16(benchmark::State& state) {
  constexpr double kFrameSeconds = 1.0 / 57.0;
  constexpr int kFrames = 171;  // three seconds
  server::shell_set_log_output([](const std::string&) {});
  std::atomic<double> server_cpu{0};
  double start = 0;  // the server thread's own
  bool measuring = false;
  bench_server::ThreadedServer server(
      20,
      [&] {
        if (!measuring && server::clientlist_count() == server::GetPlayerLimit()) {
          measuring = true;
          start = thread_cpu_seconds();
        }
      },
      [&] { server_cpu = measuring ? thread_cpu_seconds() - start : 0.0; });
  if (server.port() == 0) return state.SkipWithError("the server did not start");

  plat::NetLoop idle;
  std::vector<std::unique_ptr<ServerClientStub>> clients;
  if (!bench_server::join_clients(&idle, server.port(), 10, &clients)) {
    state.SkipWithError("a client could not join");
    return;
  }
  const int n = int(clients.size());
  std::vector<int> slot_of(clients.size());
  for (int i = 0; i < n; ++i) slot_of[size_t(i)] = clients[size_t(i)]->id->slot;
  // Send times by sender slot and frame.
  std::vector<std::vector<uint64_t>> sent(kSlotCount, std::vector<uint64_t>(kFrames, 0));
  std::vector<uint32_t> latencies;
  double wall = 0;

  for (auto _ : state) {
    latencies.clear();
    const uint64_t begin = now_us();
    for (int frame = 0; frame < kFrames; ++frame) {
      for (int i = 0; i < n; ++i) {
        const uint64_t t = now_us();
        sent[size_t(slot_of[size_t(i)])][size_t(frame)] = t;
        clients[size_t(i)]->send_datagram(
            datagram_encode_relay(uint8_t(1 + frame % 250), slot_of[size_t(i)],
                                  um_encode(UmCarPosition{float(frame), float(i), 0})));
      }
      const uint64_t next = begin + uint64_t(double(frame + 1) * kFrameSeconds * 1e6);
      bench_server::receive_until(clients, next, [&](ByteSpan datagram) {
        const uint64_t arrived = now_us();
        auto m = frame_parse(datagram, Carrier::Udp);
        if (!m || m->type != MSGTYPE_USER_RELAY) return;
        auto pos = um_parse<UmCarPosition>(m->user);
        if (!pos || !slot_is_valid(m->source)) return;
        const int f = int(pos->x);
        if (f < 0 || f >= kFrames) return;
        latencies.push_back(uint32_t(arrived - sent[size_t(m->source)][size_t(f)]));
      });
    }
    wall += double(now_us() - begin) * 1e-6;
  }
  server.stop();
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  state.counters["clients"] = n;
  state.counters["received"] = double(latencies.size());
  state.counters["expected"] = double(kFrames * n * (n - 1));
  state.counters["p99_us"] = p99;
  state.counters["p50_us"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  // The server thread ran a little longer than the measured frames (joins
  // and the stop); the share is of the clients' sending time.
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * server_cpu / wall : 0;
  server::shell_set_log_output(nullptr);
}
BENCHMARK(BM_ServerRelay16)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Busy loops on every core for as long as the object lives (at most the
// benchmark's few seconds): the scheduler then delays the race thread's
// wake-ups as a loaded machine does.
class BusyCores {
 public:
  explicit BusyCores(bool on) {
    if (!on) return;
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// BM_ServerRace16: a server race at the player limit a host can set (10
// clients; the server's other slots stay closed), each sending its
// scripted car state at 57 Hz by datagram; argument 1 runs it beside busy
// loops on every core. For every client and every tick of the measured
// seconds, the time from the tick at which its frame was due to the first
// frame that arrives after it: a tick the server missed shows as a whole
// tick and more. Reported: the 50th and 99th percentiles of that time, the
// share of (client, tick) pairs in which a frame arrived, the frames per
// client per tick, and the server's CPU (its main loop and race threads:
// the process's CPU less the clients' thread and the busy loops) as a
// share of one core.
void BM_ServerRace16(benchmark::State& state) {
  constexpr int kFrames = 171;  // three seconds
  constexpr int kClients = 10;
  constexpr double kTick = 1.0 / 57.0;
  server::shell_set_log_output([](const std::string&) {});
  clock_init();
  bench_server::ThreadedServer server(5);
  if (server.port() == 0) {
    clock_shutdown();
    return state.SkipWithError("the server did not start");
  }

  plat::NetLoop idle;
  std::vector<std::unique_ptr<ServerClientStub>> clients;
  const bool joined = bench_server::join_clients(
      &idle, server.port(), kClients, &clients, [](int i, ServerClientStub& c) {
        c.send_user(UmSetPlayerName{"Bench" + std::to_string(i), i, 0});
        UmAvailabilityLocal a;
        a.tracks = {"oval"};
        a.track_checksums = {1};
        a.cars = {"stocker"};
        a.vehicle_types = {0};
        a.car_checksums = {2};
        c.send_user(a);
        UmSetCar car;
        car.car = "stocker";
        c.send_user(car);
        if (i > 0) c.send_user(UmSetReady{1, 0});
      });
  if (!joined) {
    state.SkipWithError("a client could not join");
    server.stop();
    clock_shutdown();
    return;
  }
  for (auto& c : clients) c->settle(20);
  clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
  for (auto& c : clients) c->wait([&] { return c->has(UM_LOAD_RACE); });
  for (auto& c : clients) c->send_user(UmLoaded{});
  float start = 0;
  for (auto& c : clients) {
    c->wait([&] { return c->has(UM_START_SIM); });
    if (auto s = c->last<UmStartSim>()) start = s->start_time;
  }
  // Each client's frame arrivals, in seconds of the race clock.
  std::vector<std::vector<double>> arrivals(clients.size());
  bench_server::stamp_arrivals(clients);
  double wall = 0, cpu = 0, first = 0, last = 0;
  for (auto _ : state) {
    BusyCores busy(state.range(0) != 0);
    const double cpu0 = process_cpu_seconds() - thread_cpu_seconds();
    // The race clock and now_us time at one instant: the arrivals' stamps
    // become seconds of the race.
    const uint64_t begin = now_us();
    first = clock_get_game_time() - double(start);
    for (int frame = 0; frame < kFrames; ++frame) {
      for (auto& c : clients) {
        NetCarRecord r{};
        r.slot = c->id->slot;
        r.state.x = float(frame);
        r.state.z = float(r.slot * 20);
        r.state.qw = 1;
        ByteWriter w;
        netcar_write_state_message(w, 1, nullptr, uint32_t(frame + 1), r);
        c->send_datagram(datagram_encode_user(uint8_t(1 + frame % 250), w.buffer()));
      }
      const uint64_t next = begin + uint64_t(double(frame + 1) * 1e6 / 57.0);
      bench_server::receive_stamped_until(
          clients, next, [&](size_t client, uint64_t arrived, ByteSpan datagram) {
            const double since = first + double(int64_t(arrived - begin)) * 1e-6;
            auto m = frame_parse(datagram, Carrier::Udp);
            if (!m || m->user.empty() || m->user[0] != UM_CAR_FRAME) return;
            arrivals[client].push_back(since);
          });
    }
    last = clock_get_game_time() - double(start);
    wall += double(now_us() - begin) * 1e-6;
    // The busy loops' CPU is the process's too: only the quiet run reports it.
    cpu += process_cpu_seconds() - thread_cpu_seconds() - cpu0;
  }
  server.stop();
  clock_shutdown();
  // The measured ticks: from a few after the first sends to a few before the
  // last, so that every tick had its car states and its frames' time to arrive.
  const int tick_first = int(std::ceil(first / kTick)) + 3;
  const int tick_last = int(std::floor(last / kTick)) - 3;
  std::vector<uint32_t> latencies;
  long pairs = 0, served = 0, frames = 0;
  for (std::vector<double>& a : arrivals) {
    std::sort(a.begin(), a.end());
    for (int tick = tick_first; tick < tick_last; ++tick) {
      const double due = tick * kTick;
      auto it = std::lower_bound(a.begin(), a.end(), due);
      auto end = std::lower_bound(a.begin(), a.end(), due + kTick);
      ++pairs;
      served += it != end ? 1 : 0;
      frames += long(end - it);
      if (it != a.end()) latencies.push_back(uint32_t((*it - due) * 1e6));
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["clients"] = double(clients.size());
  state.counters["ticks"] = double(std::max(0, tick_last - tick_first));
  state.counters["ticks_served_percent"] = pairs > 0 ? 100.0 * double(served) / double(pairs) : 0;
  state.counters["frames_per_tick"] = pairs > 0 ? double(frames) / double(pairs) : 0;
  state.counters["p99_us"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  state.counters["p50_us"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  state.counters["cpu_percent"] = wall > 0 && state.range(0) == 0 ? 100.0 * cpu / wall : 0;
  server::shell_set_log_output(nullptr);
}
BENCHMARK(BM_ServerRace16)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
