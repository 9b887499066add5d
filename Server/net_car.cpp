/*
 * Keeps the latest state of each car and builds from it one frame per destination, with less
 * detail the slower that destination's connection is. net_car_receive_state fills a slot,
 * net_car_build_frame reads the other racers' slots, and net_car_manage_levels picks the target
 * levels and asks clients to move towards them. Client status and round trip are read here only
 * from the atomics that net_car_publish_slot writes, so the race thread needs no lock for them.
 * g_steps.lock may be taken while g_cars.lock is held, so the reverse order must not be
 * introduced.
 */
#include "Server/net_car.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "NetClient/usermsg.h"
#include "Server/clientlist.h"
#include "Server/transport.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace server {
namespace {

using namespace netproto;

// `frame` is -1 until a state arrives, which keeps the car out of every frame. `current_level` is
// the level the client last sent at; `target_level` is the one it is steered to and the one its
// own frames are built at.
struct CarSlot {
  int frame = -1;
  int lag_class = 0;
  int format = 0;
  NetCarState state{};
  bool no_position = false;
  int current_level = 5;
  int target_level = 5;
  // Far enough below the first tick that the first level request is not held back by the gap
  // between requests.
  int last_set_tick = -1000;
};

// One session's cars, cleared at its start with one assignment. The race
// thread keeps them; the main thread sets a level (a watcher that joins a
// running race, the forced level) and reads them, so every use holds `lock`.
struct CarsSession {
  std::array<CarSlot, kSlotCount> slots;
  int forced = 0;
  uint32_t dropped = 0;
};
struct Cars {
  std::mutex lock;
  CarsSession session;
};
Cars g_cars;

// The send step of each level, from the lobby's settings at each race start.
struct SendSteps {
  std::mutex lock;
  std::array<float, kNetCarLevels> ticks = {1, 2, 4, 8, 16, 19};
};
SendSteps g_steps;

// The limits run from the longest trip to the shortest, in seconds. A half trip of 0.2 gives level
// 4 with the limits of net_car_manage_levels (over 0.1) but level 3 with those of
// net_car_level_from_rtt (over 0.15). The result is 1 to 5; a higher level comes only from the
// forced one.
int level_from_half_rtt(float h, const float (&limits)[4]) {
  if (h > limits[0]) return 5;
  if (h > limits[1]) return 4;
  if (h > limits[2]) return 3;
  if (h > limits[3]) return 2;
  return 1;
}

// What the race thread may know of each client, published by the main
// thread whenever it changes: in use, status, round trip.
struct SlotView {
  std::atomic<bool> in_use{false};
  std::atomic<ClientStatus> status{ClientStatus::kChatting};
  std::atomic<int> rtt_ms{0};
};
std::array<SlotView, kSlotCount> g_view;

bool racing(int slot) {
  return g_view[size_t(slot)].in_use && g_view[size_t(slot)].status == ClientStatus::kRacing;
}

}  // namespace

void net_car_init() {
  std::lock_guard<std::mutex> hold(g_cars.lock);
  g_cars.session = CarsSession{};
}

void net_car_free() { net_car_init(); }

void net_car_force_level(int level) {
  std::lock_guard<std::mutex> hold(g_cars.lock);
  g_cars.session.forced = std::clamp(level, 0, kNetCarLevels);
}

void net_car_set_send_step(int level, float ticks) {
  // The send schedule adds the step to a due time, and a NaN there would compare false with every
  // tick.
  if (level < 1 || level > kNetCarLevels || !std::isfinite(ticks)) return;
  std::lock_guard<std::mutex> hold(g_steps.lock);
  g_steps.ticks[size_t(level - 1)] = ticks;
}

float net_car_send_step(int level) {
  if (level < 1 || level > kNetCarLevels) return 8;
  std::lock_guard<std::mutex> hold(g_steps.lock);
  return g_steps.ticks[size_t(level - 1)];
}

int net_car_target_level(int slot) {
  if (!slot_is_valid(slot)) return 0;
  std::lock_guard<std::mutex> hold(g_cars.lock);
  return g_cars.session.slots[size_t(slot)].target_level;
}
int net_car_current_level(int slot) {
  if (!slot_is_valid(slot)) return 0;
  std::lock_guard<std::mutex> hold(g_cars.lock);
  return g_cars.session.slots[size_t(slot)].current_level;
}
int net_car_frame_of(int slot) {
  if (!slot_is_valid(slot)) return -1;
  std::lock_guard<std::mutex> hold(g_cars.lock);
  return g_cars.session.slots[size_t(slot)].frame;
}
uint32_t net_car_dropped() {
  std::lock_guard<std::mutex> hold(g_cars.lock);
  return g_cars.session.dropped;
}

void net_car_level_from_rtt(int slot, float rtt) {
  if (!slot_is_valid(slot)) return;
  static const float kLimits[4] = {0.6f, 0.3f, 0.15f, 0.08f};
  std::lock_guard<std::mutex> hold(g_cars.lock);
  g_cars.session.slots[size_t(slot)].target_level = level_from_half_rtt(rtt / 2, kLimits);
}

void net_car_receive_state(const uint8_t* block, size_t size, int slot, int tick, int level) {
  (void)tick;
  if (!slot_is_valid(slot) || level < 1 || level > kNetCarLevels) return;
  NetCarFrame frame;
  if (!netcar_parse_frame(block, size, &frame) || frame.count != 1) {
    {
      std::lock_guard<std::mutex> hold(g_cars.lock);
      ++g_cars.session.dropped;
    }
    // A peer's broken state: traced at the peers' rate.
    if (peer_trace_admit())
      etrace_queue_line("BAD info - DUMPING hdr (server side): n_cars=%d; max_frame=%d.\n",
                        frame.count, int(frame.frame));
    return;
  }
  const NetCarRecord& r = frame.records[0];
  const bool no_position = r.format == 3;
  {
    std::lock_guard<std::mutex> hold(g_cars.lock);
    CarSlot& c = g_cars.session.slots[size_t(slot)];
    // The message type told this level, so it is what the client really uses.
    // net_car_manage_levels steps from it and not from what was last asked, so a lost request is
    // simply made again.
    c.current_level = level;
    // Only the sender's own car.
    if (r.slot != slot) {
      ++g_cars.session.dropped;
      return;
    }
    // The delta counts back from the frame's number: frame 1000 with delta 3 is a state of frame
    // 997.
    c.frame = int(frame.frame) - r.delta;
    c.lag_class = r.lag_class;
    c.format = r.format;
    c.state = r.state;
    c.no_position = no_position;
  }
  // The cars' lock is released by now, so the two locks are not held together here. A state
  // without position leaves the last known position in place for the watchers' snapshots.
  std::lock_guard<std::mutex> hold(clientlist_race_lock());
  ServerClient& client = clientlist_client_mutable(slot);
  client.car_state_received = 1;
  client.no_position = no_position ? 1 : 0;
  if (!no_position) {
    client.position[0] = r.state.x;
    client.position[1] = r.state.y;
    client.position[2] = r.state.z;
    client.orientation[0] = r.state.qw;
    client.orientation[1] = r.state.qx;
    client.orientation[2] = r.state.qy;
    client.orientation[3] = r.state.qz;
  }
}

void net_car_publish_slot(int slot, bool in_use, ClientStatus status, int rtt_ms) {
  if (!slot_is_valid(slot)) return;
  g_view[size_t(slot)].in_use = in_use;
  g_view[size_t(slot)].status = status;
  g_view[size_t(slot)].rtt_ms = rtt_ms;
}

bool net_car_slot_served(int slot) {
  // Watchers pass as well as racers, since both are sent car frames.
  return slot_is_valid(slot) && g_view[size_t(slot)].in_use &&
         g_view[size_t(slot)].status != ClientStatus::kChatting;
}

void net_car_manage_levels(int tick) {
  std::lock_guard<std::mutex> hold(g_cars.lock);
  const int forced = g_cars.session.forced;
  static const float kLimits[4] = {0.3f, 0.1f, 0.075f, 0.05f};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!g_view[size_t(slot)].in_use) continue;
    CarSlot& car = g_cars.session.slots[size_t(slot)];
    // The round trip is in milliseconds, so 0.0005 turns it into half a trip in seconds: 400 ms
    // becomes 0.2.
    car.target_level =
        forced ? forced
               : level_from_half_rtt(float(g_view[size_t(slot)].rtt_ms) * 0.0005f, kLimits);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    CarSlot& car = g_cars.session.slots[size_t(slot)];
    // At least 20 ticks pass between two requests, which gives the client time to send at the new
    // level before it is steered again.
    if (!racing(slot) || tick - car.last_set_tick <= 19 || car.current_level == car.target_level)
      continue;
    // One step at a time: a client at 5 with target 2 is asked for 4 now, and for 3 only once its
    // states arrive at 4.
    const int next = car.current_level + (car.target_level > car.current_level ? 1 : -1);
    Bytes b = um_encode(UmSetCompression{int8_t(std::clamp(next, 1, kNetCarLevels))});
    if (!b.empty()) SendToClientUDP(slot, b);
    car.last_set_tick = tick;
    etrace_queue_line("clm: min_level=%d; base=%d; cscl[%d]=%d\n", car.target_level,
                      car.current_level, slot, next);
  }
}

NetCarOut net_car_build_frame(int destination, int counter, std::vector<uint8_t>* out) {
  NetCarOut result;
  out->clear();
  if (!slot_is_valid(destination)) return result;
  std::lock_guard<std::mutex> hold(g_cars.lock);
  const int forced = g_cars.session.forced;
  const int level = forced ? forced : g_cars.session.slots[size_t(destination)].target_level;
  const CarSlot& me = g_cars.session.slots[size_t(destination)];
  std::array<NetCarRecord, kNetCarMaxRecords> records{};
  std::array<int, kNetCarMaxRecords> frames{};
  int n = 0;
  int newest = -1;
  for (int slot = 0; slot < kSlotCount && n < kNetCarMaxRecords; ++slot) {
    if (slot == destination || !racing(slot)) continue;
    const CarSlot& car = g_cars.session.slots[size_t(slot)];
    if (car.frame < 0) continue;
    float d = 0;
    if (!car.no_position && !me.no_position && me.frame >= 0) {
      const float dx = car.state.x - me.state.x, dy = car.state.y - me.state.y,
                  dz = car.state.z - me.state.z;
      // The distance stays squared, so 10000 means 100 units and 20000 about 141. When either
      // position is missing it stays 0 and the car counts as near.
      d = dx * dx + dy * dy + dz * dz;
    }
    const bool near = d<10000, far = d> 20000;
    int format = 2;
    bool include = true;
    switch (level) {
      case 1: format = 0; break;
      case 2: format = near ? 0 : 1; break;
      case 3:
        // Near cars go at format 1 and those in between at 2; far ones go at 2 in every second
        // frame. `counter` is the destination's own frame count, so its far cars share the same
        // frames.
        if (!far)
          format = near ? 1 : 2;
        else
          include = counter % 2 == 0;
        break;
      case 4:
        // The flag bit of a record is 0 from every game.
        if (!far && near)
          format = 1;
        else
          include = counter % 2 == 0;
        break;
      default: format = 2; break;
    }
    if (!include) continue;
    // Never finer than it came; a car without position goes as it came.
    format = std::max(format, car.format);
    if (car.no_position) format = 3;
    records[size_t(n)] = NetCarRecord{0, car.lag_class, slot, format, car.state};
    frames[size_t(n)] = car.frame;
    newest = std::max(newest, car.frame);
    ++n;
  }
  // Set before the early returns, so a destination with no cars to see is still scheduled again.
  result.step = (level >= 1 && level <= kNetCarLevels) ? net_car_send_step(level) : 8;
  // Cars too stale for the 8-bit delta are left out.
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    // With the newest at 1000, a car at 800 goes with delta 200, while one at 700 would need 300
    // and is dropped. The kept records move down in place, which works because `kept` never passes
    // `i`.
    const int delta = newest - frames[size_t(i)];
    if (delta > kMaxFrameDelta) continue;
    records[size_t(kept)] = records[size_t(i)];
    records[size_t(kept)].delta = delta;
    ++kept;
  }
  result.cars = kept;
  // `out` is still empty here, and a car count of 0 tells the caller to send nothing.
  if (kept == 0) return result;
  ByteWriter w;
  w.write_u8(UM_CAR_FRAME);
  if (!netcar_write_frame(w, uint32_t(newest), records.data(), kept)) {
    result.cars = 0;
    return result;
  }
  *out = std::move(w.buffer());
  result.length = out->size();
  return result;
}

}  // namespace server
