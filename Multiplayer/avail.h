// Availability lists: which tracks and cars the local installation holds,
// with a checksum for each and two overall checksums, sent to the server;
// the common lists the server returns (what every client shares); and the
// available car list derived from them: the multiplayer shop entries whose
// car is in the common car list, which the player may choose in the lobby.
//
// Before the server answers, the common lists are the local ones. Names
// compare without regard to case. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "NetClient/usermsg.h"

// What the lists need of the rest of the game. Defaults: program checksum 0
// (the program check off), and nothing happens when the lists change.
struct AvailNeighbours {
  uint32_t (*program_checksum)();
  // The common lists changed: the lobby re-checks its choices.
  void (*lists_changed)();
};
void avail_set_neighbours(const AvailNeighbours* hooks);

// Common lists = the local ones; available cars = every multiplayer shop entry.
void avail_init();
void avail_free();

// The local lists as the server expects them (from the catalogues, with
// their checksums; computed first when the catalogues have none yet).
netproto::UmAvailabilityLocal avail_local_lists();
// Sends them (SendMessageTCP).
void avail_send_lists();
// Replaces the common lists and rebuilds the available car list.
void avail_apply_common_lists(const netproto::UmAvailabilityCommon& m);

int avail_common_track_count();
const char* avail_common_track(int index);
int avail_common_car_count();
const char* avail_common_car(int index);
// The available car list: positions 0 .. count - 1 hold shop entries.
int avail_car_count();
int avail_car_entry(int position);

// Index in the common track list (case-blind), -1 when absent.
int avail_find_track(const char* name);
// As avail_find_track, 0 when absent.
int avail_track_index(const char* name);
// The position of shop car "<skin>\<number>" in the available car list; 0
// when the shop does not know it or it is not available.
int avail_find_car_choice(const char* shop_car_name);
// 0 for class 3 (every class); else the first available car whose vehicle
// type equals `vehicle_class`, 0 when none.
int avail_first_car_of_class(int vehicle_class);
