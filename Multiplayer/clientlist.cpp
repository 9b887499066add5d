/*
 * Turns the server's messages into the shared slot table, with each handler writing its fields
 * under the list's lock. A slot list opens and closes slots, and the other messages then fill in
 * name, car, status, ping and scores. Handlers also act on the race, parking the car of a player
 * who leaves, and a refused local car is answered with a replacement choice sent back to the
 * server. Sorting reads the table and derives the lobby rows from it.
 */
#include "Multiplayer/clientlist.h"

#include <cstring>

#include "Multiplayer/avail.h"
#include "NetClient/interface.h"
#include "NetClient/nettext.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/hook_record.h"
#include "presentation/font.h"
#include "race/car_params.h"
#include "race/lap_tracking.h"

// skin_to_show and car_to_use may point into the record's own buffers, so a slot copied by
// assignment would still point at the text of the original.
ClientSlot client_slots[kClientSlots];
int clientlist_host_slot = -1;
int clientlist_ready_asked = -1;
int rowmap[kClientSlots];
int clientlist_local_row = -1;
Lock clientlist_lock;

namespace {

// Control source 0 (none) and motion mode 3 (driven from outside): a car
// whose player has gone stays where it is.
constexpr int kControlSourceNone = 0;
constexpr int kMotionFromOutside = 3;

int yes() { return 1; }
int no() { return 0; }
int transport_slot() { return GetClientID(); }
void no_car(int) {}
// With this filter avail_first_car_of_class gives position 0, the first available car.
int every_class() { return 3; }

const ClientListNeighbours kDefaults = {
    .shell_loaded = yes,
    .local_slot = transport_slot,
    .race_loading = no,
    .local_racing = no,
    .last_car_running = no,
    .take_fallback_car = no_car,
    .vehicle_class = every_class,
};
ClientListNeighbours g_hooks = kDefaults;

// The caller holds the lock. The two pointers are null in fresh static storage, so they get a
// target here; the text buffers keep their content until a slot is opened again.
void reset_slots() {
  for (ClientSlot& s : client_slots) {
    s.in_use = 0;
    s.ping = 0;
    s.points = 0;
    s.skin_to_show = s.skin_name;
    s.car_to_use = s.car_name;
  }
  clientlist_host_slot = -1;
  clientlist_ready_asked = -1;
}

void park_car(int slot) { car_set_control_source(slot, kControlSourceNone, kMotionFromOutside); }

}  // namespace

void clientlist_set_neighbours(const ClientListNeighbours* hooks) {
  hook_record_install("ClientListNeighbours", &g_hooks, hooks, kDefaults);
}

void clientlist_open() {
  LockHold hold(clientlist_lock);
  reset_slots();
  // The empty mark is one past the last slot, so test a row for it before using the value as an
  // index.
  for (int& r : rowmap) r = kEmptyRow;
  clientlist_local_row = -1;
}

void clientlist_close() {
  {
    // The inner block ends the hold before the mutex is destroyed, which must not happen while it
    // is held.
    LockHold hold(clientlist_lock);
    reset_slots();
  }
  destroy_mutex(&clientlist_lock);
}

// Acts only on changes: a slot that was in use and is still listed keeps its name, car and points,
// so a repeated list does no harm to them.
void clientlist_apply_slot_list(const netproto::UmSlotList& m) {
  LockHold hold(clientlist_lock);
  for (int i = 0; i < kClientSlots; ++i) {
    ClientSlot& s = client_slots[i];
    const bool listed = m.in_use[size_t(i)] != 0;
    if (listed && !s.in_use) {
      s.in_use = 1;
      s.player_name[0] = '\0';
      s.car_number = 0;
      s.ready = 0;
      s.points = 0;
      s.grid_position = 1;
      s.skin_name[0] = '\0';
      s.skin_to_show = s.skin_name;
      s.car_name[0] = '\0';
      s.car_to_use = s.car_name;
      s.status = netproto::ClientStatus::kChatting;
    } else if (!listed && s.in_use) {
      s.in_use = 0;
      // While a race loads, clearing the slot is not enough: its car is also parked and made
      // inactive for lap tracking.
      if (g_hooks.race_loading()) {
        park_car(i);
        LT_SetCarActive(i, 0);
      }
    }
  }
}

// Works in two steps. Under the lock it stores the names and settles which car and skin to show;
// after the lock is released it announces a replacement, if one was needed. A local car missing
// from the catalogue takes the same path as a refused one, because its skin is emptied on the way.
void clientlist_apply_car(const netproto::UmSetCar& m) {
  const int slot = m.slot;
  const bool local = slot == g_hooks.local_slot();
  // The refused local car needs the menus; before they exist nothing changes.
  if (local && m.skin.empty() && !g_hooks.shell_loaded()) return;
  int fallback_entry = -1;
  {
    LockHold hold(clientlist_lock);
    ClientSlot& s = client_slots[slot];
    netproto::text_copy(s.car_name, m.car);
    std::string skin = m.skin;
    if (carlist_find_car(s.car_name) < 0) {
      // A copy: the common lists may be replaced while the slot lives.
      netproto::text_copy(s.car_fallback, avail_common_car_count() > 0 ? avail_common_car(0) : "");
      s.car_to_use = s.car_fallback;
      // The skin belongs to the car that is not here, so it is dropped and one is looked up for
      // the fallback car instead.
      skin.clear();
    } else {
      s.car_to_use = s.car_name;
    }
    netproto::text_copy(s.skin_name, skin);
    if (skinlist_find_skin(s.skin_name) >= 0) {
      s.skin_to_show = s.skin_name;
    } else if (carlist_find_car(s.car_to_use) >= 0) {
      // Only a car of the local catalogue is looked up: every one has a skin.
      s.skin_to_show = skinlist_find_skin_for_car(s.car_to_use);
    } else {
      // Neither skin nor car is known locally; the pointer stays valid, but the text may be empty
      // or a name the catalogue lacks.
      s.skin_to_show = s.skin_name;
    }
    if (local && s.skin_name[0] == '\0') {
      // The server refused the local car: the first available car of the
      // class filter takes its place.
      const int position = avail_first_car_of_class(g_hooks.vehicle_class());
      // Position 0 can also mean that nothing was found. With no available cars the test is 0 < 0,
      // so the entry stays -1 and no choice is sent.
      if (position < avail_car_count()) {
        fallback_entry = avail_car_entry(position);
        netproto::text_copy(s.skin_name, shop_car_skin(fallback_entry));
        s.skin_to_show = s.skin_name;
      }
    }
  }
  // From here on the lock is free, so the callback and the send do not run while the slots are
  // held.
  if (fallback_entry < 0) return;
  g_hooks.take_fallback_car(fallback_entry);
  const char* skin = shop_car_skin(fallback_entry);
  const char* car = skinlist_get_car(skin);
  const int skin_index = skinlist_find_skin(skin);
  const int car_index = carlist_find_car(car);
  netproto::UmSetCar choice;
  choice.slot = slot;
  choice.skin = skin;
  // The car lookup can give null, which a std::string must not be assigned from.
  choice.car = car ? car : "";
  choice.has_display = true;
  choice.skin_display = skin_index >= 0 ? skinlist_get_display_name(skin_index) : "";
  choice.car_display = car_index >= 0 ? carlist_get_display_name(car_index) : "";
  SendMessageTCP(netproto::um_encode(choice));
}

void clientlist_apply_status(const netproto::UmSetStatus& m) {
  LockHold hold(clientlist_lock);
  ClientSlot& s = client_slots[m.slot];
  using netproto::ClientStatus;
  // The decoder holds the number to the enum's values.
  const auto status = ClientStatus(m.status);
  // Compares the old status with the new one, so the store at the end must stay last. Going from
  // racing to chatting or watching parks the car; other changes only store the status.
  if (g_hooks.local_racing() && s.status == ClientStatus::kRacing &&
      (status == ClientStatus::kChatting || status == ClientStatus::kWatching)) {
    // That player left the race.
    park_car(m.slot);
    // In a last car running race the car is parked but stays active for lap tracking.
    if (!g_hooks.last_car_running()) LT_SetCarActive(m.slot, 0);
  }
  s.status = status;
}

void clientlist_apply_player_name(const netproto::UmSetPlayerName& m) {
  LockHold hold(clientlist_lock);
  ClientSlot& s = client_slots[m.slot];
  // A peer's name is shown on pages, tags and results: kept drawable.
  netproto::text_copy(s.player_name, qsshell_displayable_text(netproto::text_bounded(m.name, 20)));
  s.car_number = m.car_number;
}

void clientlist_apply_host(const netproto::UmHostId& m) {
  LockHold hold(clientlist_lock);
  clientlist_host_slot = m.value;
}

void clientlist_apply_ready(const netproto::UmSetReady& m) {
  LockHold hold(clientlist_lock);
  client_slots[m.slot].ready = m.ready;
  // The server has passed on a flag of the own slot: the one shown is its
  // answer (a request it dropped waits no longer).
  if (m.slot == g_hooks.local_slot()) clientlist_ready_asked = -1;
}

void clientlist_apply_pings(const netproto::UmPingList& m, int own_ping_ms) {
  LockHold hold(clientlist_lock);
  const int own = g_hooks.local_slot();
  for (int i = 0; i < kClientSlots; ++i) {
    if (!client_slots[i].in_use) continue;
    // The own slot takes the caller's figure and ignores the server's entry; slots not in use keep
    // their old ping.
    client_slots[i].ping = i == own ? own_ping_ms : int32_t(m.ping_ms[size_t(i)]);
  }
}

// Copies all 16 entries, used or not; netui_sort_rows skips slots that are not in use.
void clientlist_apply_points(const netproto::UmPoints& m) {
  LockHold hold(clientlist_lock);
  for (int i = 0; i < kClientSlots; ++i) {
    client_slots[i].points = m.points[size_t(i)];
    client_slots[i].grid_position = m.grid[size_t(i)];
  }
}

void clientlist_apply_results(const netproto::UmResults& m) {
  LockHold hold(clientlist_lock);
  for (int i = 0; i < kClientSlots; ++i) {
    ClientSlot& s = client_slots[i];
    const size_t k = size_t(i);
    s.race_time = m.race_time[k];
    s.best_lap = m.best_lap[k];
    s.laps = m.laps[k];
    s.result_role = m.role[k];
    s.result_position = m.position[k];
    // Points and grid places are the same fields clientlist_apply_points writes, so whichever
    // message comes last decides them.
    s.points = m.points[k];
    s.grid_position = m.grid[k];
  }
}

void clientlist_apply_finished(int source_slot) {
  // The slot is range-checked here because it arrives as a plain number beside the message types
  // the other handlers take.
  if (source_slot < 0 || source_slot >= kClientSlots || !g_hooks.last_car_running()) return;
  LockHold hold(clientlist_lock);
  client_slots[source_slot].out_of_race = 1;
}

// Picks the best remaining slot for each row in turn. Points of 5, 9 and 5 in slots 0, 1 and 2
// give rows 1, 0, 2.
void netui_sort_rows() {
  LockHold hold(clientlist_lock);
  for (int& r : rowmap) r = kEmptyRow;
  bool placed[kClientSlots] = {};
  const int own = g_hooks.local_slot();
  clientlist_local_row = -1;
  // Lies above every 32-bit points value, so the first pass excludes nobody.
  long long ceiling = (1LL << 62);
  for (int row = 0; row < kClientSlots; ++row) {
    int best = -1;
    for (int i = 0; i < kClientSlots; ++i) {
      if (!client_slots[i].in_use || placed[i] || client_slots[i].points > ceiling) continue;
      // The strict comparison keeps the lower slot on a tie.
      if (best < 0 || client_slots[i].points > client_slots[best].points) best = i;
    }
    // The rows not reached keep the empty mark set at the top.
    if (best < 0) break;
    placed[best] = true;
    rowmap[row] = best;
    ceiling = client_slots[best].points;
    if (best == own) clientlist_local_row = row;
  }
}
