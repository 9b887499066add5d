// The lobby's record of each client slot: the player's name and car number
// (kept unique), ready flag, availability lists, chosen skin and car, status,
// and the race fields the race session fills. Also the host role's automatic
// election. Slot number = record index = the transport's slot.
//
// Main thread only; the race thread later reads the records and writes the
// car-state fields under `clientlist_race_lock`.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NetClient/usermsg.h"

namespace server {

using netproto::ClientStatus;

struct ServerClient {
  bool in_use = false;
  bool name_set = false;
  std::string player_name;  // at most 20 characters
  int32_t car_number = 0;   // 0..99
  int32_t ready = 0;        // always 1 for the host
  // Availability lists (checked by the data checks).
  std::vector<std::string> track_names;
  std::vector<std::string> car_names;
  std::vector<uint32_t> car_checksums;
  std::vector<uint32_t> track_checksums;
  uint32_t default_track_checksum = 0;
  uint32_t program_checksum = 0;
  std::vector<uint8_t> vehicle_types;
  std::string skin, car, skin_display, car_display;
  int32_t loaded = 0;
  int32_t car_state_received = 0;
  int32_t round_trip_ms = 0;
  ClientStatus status = ClientStatus::kChatting;
  // 1 a racer of the current session, 0 a racer that has finished it, 2 not
  // in it (a watcher, or a client that came after its start).
  int32_t racing_role = 2;
  int32_t watch_next_race = 0;
  float lap_distance = 0;
  int32_t finished = 0;
  int32_t race_done = 0;
  float race_time = 0;
  float best_lap = 0;
  int32_t laps = 0;
  uint8_t finishing_position = 255;
  int32_t points = 0;
  uint8_t grid_rank = 0;
  float position[3] = {0, 0, 0};
  float orientation[4] = {1, 0, 0, 0};
  uint8_t no_position = 0;
  bool has_tune_info = false;
  std::vector<uint8_t> tune_info;
};

// What the client table needs of its neighbours: sending, the data checks
// and the race session's grid. The server's start-up fills every entry.
struct ClientListHooks {
  std::function<void(int slot, netproto::ByteSpan message)> send_to_client;
  std::function<void(netproto::ByteSpan message)> send_to_all;
  std::function<void(const std::string& line)> log;
  std::function<void()> recompute_grid_ranks;
  std::function<void(int slot)> info_update;          // checks one client's lists
  std::function<void()> recompute_common_lists;       // after a client left
  std::function<void(int clients)> set_client_count;  // the LAN info block
  std::function<void()> on_game_empty;                // bans, limits, clock: the last client left
  std::function<netproto::UmGameSettings()> game_settings;
  std::function<std::string()> track_choice;
  // The common car list and the single vehicle class (3 = every class);
  // an empty list means none is known yet.
  std::function<std::vector<std::string>()> common_cars;
  std::function<int()> vehicle_class;
  std::function<int(const std::string& car)> vehicle_type_of;  // from the host's list, -1 unknown
  // False for a client that may not take the host role now (one sending
  // past its budget); none means anyone may.
  std::function<bool(int slot)> may_be_host;
};

void clientlist_set_hooks(const ClientListHooks& hooks);
void clientlist_clear();
void clientlist_free_all();
void clientlist_add_client(int slot);
void clientlist_remove_client(int slot);
void clientlist_send_slots_and_points();
void clientlist_set_player_name(int slot, netproto::UmSetPlayerName message);
void clientlist_set_ready(int slot, netproto::UmSetReady message);
void clientlist_set_availability(int slot, const netproto::UmAvailabilityLocal& message);
void clientlist_set_car(int slot, netproto::UmSetCar message);
void clientlist_set_status(int slot, netproto::UmSetStatus message);

int clientlist_host();
void clientlist_set_host(int slot);
const ServerClient& clientlist_client(int slot);
ServerClient& clientlist_client_mutable(int slot);
int clientlist_count();
// The lock that guards the car-state fields between the race thread and the main thread.
std::mutex& clientlist_race_lock();

// The names' uniqueness step (for tests): the next name after a collision.
std::string clientlist_next_name(const std::string& name);

}  // namespace server
