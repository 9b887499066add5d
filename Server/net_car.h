// The server's car-state relay: the latest state of each car, one frame per
// destination with the detail its compression level allows, the send step
// of each level, and each client's own sending level steered one step at a
// time with UM_SET_COMPRESSION.
//
// The race thread receives and sends; the main thread clears the cars at a
// race's start, sets levels (the race start, a watcher that joins a running
// race, the forced level) and reads them. The cars are guarded by one lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "NetClient/car_state_codec.h"
#include "NetClient/usermsg.h"

namespace server {

// A state older than this many frames than the newest in a frame cannot be
// told by its 8-bit frame delta and is left out.
inline constexpr int kMaxFrameDelta = 255;

struct NetCarOut {
  size_t length = 0;  // bytes of the UM_CAR_FRAME message, type byte included
  int cars = 0;
  float step = 8;  // ticks until this destination is served again
};

void net_car_init();
void net_car_free();
void net_car_level_from_rtt(int slot, float rtt_seconds);
// Stores one received car state (the records after the message's type byte
// and any timed prefix) from `slot` at `level`.
void net_car_receive_state(const uint8_t* block, size_t size, int slot, int tick, int level);
void net_car_manage_levels(int tick);
// Builds the destination's UM_CAR_FRAME message into `out`.
NetCarOut net_car_build_frame(int destination, int counter, std::vector<uint8_t>* out);

// The main thread tells the race thread what it may know of a client.
void net_car_publish_slot(int slot, bool in_use, netproto::ClientStatus status, int rtt_ms);
// In use and not chatting: its schedule entry is served.
bool net_car_slot_served(int slot);
void net_car_force_level(int level);  // 0 = none; clamped to 0..6
void net_car_set_send_step(int level, float ticks);
float net_car_send_step(int level);
int net_car_target_level(int slot);
int net_car_current_level(int slot);
// The stored frame of a slot, -1 when none (tests).
int net_car_frame_of(int slot);
uint32_t net_car_dropped();

}  // namespace server
