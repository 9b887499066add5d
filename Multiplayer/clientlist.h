// The client list: the game's picture of everyone connected to the server,
// 16 ClientSlot records indexed by the slot the server assigns, filled from
// the server's user messages (already checked by the transport, so every
// slot number is 0..15). The lobby rows, the race set-up, the in-race
// handling of players who leave and the results pages read it.
//
// Every writer takes the list's lock (`clientlist_lock`), and so does the
// network race's set-up while it reads the slots; the message handlers run
// on the main thread (ClientPump), so readers on the main thread see whole
// updates. `clientlist_open` must run before any apply.
#pragma once
#include <cstdint>

#include "NetClient/usermsg.h"
#include "core/lock.h"

struct ClientSlot {
  int32_t in_use;
  char player_name[24];      // at most 20 characters
  int32_t car_number;        // 0..99
  int32_t ready;             // 0 or 1
  char skin_name[260];       // the skin the server accepted ("" = refused)
  const char* skin_to_show;  // skin_name, or a skin found for the car
  char car_name[260];        // as the server sent it
  const char* car_to_use;    // car_name, or car_fallback
  char car_fallback[260];    // a copy of the first common car, when used
  netproto::ClientStatus status;
  int32_t ping;         // milliseconds
  int32_t out_of_race;  // last car running: this car's wreck arrived
  float race_time;      // seconds, from UM_RESULTS
  float best_lap;       // seconds, negative = none
  int32_t laps;
  uint8_t result_role;      // 0 finished, 1 not finished, 2 watcher or free
  uint8_t result_position;  // 1 = first
  int32_t points;
  int32_t grid_position;  // 1 for a new slot
};

inline constexpr int kClientSlots = 16;
inline constexpr int kEmptyRow = 16;

extern ClientSlot client_slots[kClientSlots];
// The slot of the last UM_HOST_ID, -1 when none.
extern int clientlist_host_slot;
// The ready flag this game last asked the server for, until the server
// passes on a flag of the own slot; -1 when none waits. A second click
// before the answer turns the flag asked for, not the one still shown.
// Under the lock.
extern int clientlist_ready_asked;
// Lobby rows: row r shows the slot rowmap[r]; 16 = an empty row.
extern int rowmap[kClientSlots];
// The local client's row after the last sort (-1 when it has none).
extern int clientlist_local_row;
extern Lock clientlist_lock;

// What the list needs of the rest of the game. Defaults: the shell counts
// as loaded, the local slot is the transport's client id, no race is
// loading, nobody races, and a refused car changes nothing further.
struct ClientListNeighbours {
  int (*shell_loaded)();
  int (*local_slot)();
  // 1 between a network race's set-up and its start.
  int (*race_loading)();
  // 1 while the local client races; 1 when the race is last car running.
  int (*local_racing)();
  int (*last_car_running)();
  // Takes shop entry `entry` as the player's car after the server refused
  // the old one (stores the choice, rebuilds the garage, refreshes the page).
  void (*take_fallback_car)(int entry);
  // The class filter of the game settings (3 = every class).
  int (*vehicle_class)();
};
void clientlist_set_neighbours(const ClientListNeighbours* hooks);

// Every slot: not in use, ping 0, points 0; host slot -1.
void clientlist_open();
void clientlist_close();

// Slots that appear start empty; slots that leave are parked while a race loads.
void clientlist_apply_slot_list(const netproto::UmSlotList& m);
// A slot's skin and car, with the local fallbacks (see the Part's rules).
void clientlist_apply_car(const netproto::UmSetCar& m);
// A slot's status; a player who leaves a race has the car parked.
void clientlist_apply_status(const netproto::UmSetStatus& m);
// The fields the handlers write from their messages, under the lock.
void clientlist_apply_player_name(const netproto::UmSetPlayerName& m);
void clientlist_apply_host(const netproto::UmHostId& m);
void clientlist_apply_ready(const netproto::UmSetReady& m);
// Ping of every other slot in use; the own one is `own_ping_ms`.
void clientlist_apply_pings(const netproto::UmPingList& m, int own_ping_ms);
void clientlist_apply_points(const netproto::UmPoints& m);
void clientlist_apply_results(const netproto::UmResults& m);
// Last car running: the sender's car is out of the race.
void clientlist_apply_finished(int source_slot);

// Re-fills `rowmap` by points, highest first, ties lower slot first.
void netui_sort_rows();
