/*
 * Turns menu clicks into lobby messages and lobby state into menu text. Host commands edit the
 * shared lobby settings, and host_changed then sends them on. The car steps search the available
 * list and end in netui_take_car, which refills the garage. The row text feeders copy a client
 * slot under the list's lock and build their text after releasing it. The text feeders share one
 * buffer, so a returned pointer holds only until the next of them runs.
 */
#include "Multiplayer/netcmds.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "GameStructure/sif_quickrace.h"
#include "GameStructure/sif_yard.h"
#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/netcmds_shell.h"
#include "NetClient/interface.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

using namespace netproto;

namespace {

constexpr int kMaxLaps = 100;
// Shell strings of the settings' texts.
constexpr int kModeSeries = 589, kModeLastCar = 163, kModeSingle = 619;
constexpr int kDamageLow = 43, kDamageFull = 617, kDamageOff = 438;
constexpr int kEveryClass = 443;

// Feeders' texts live until the next call of a feeder.
std::string feeder_text;
// Copying into the shared buffer lets the caller's temporary string die while the returned pointer
// lives on. Whoever needs two feeder texts at once must copy the first before asking for the
// second.
const char* keep(const std::string& text) {
  feeder_text = text;
  return feeder_text.c_str();
}

void comms_int(const char* key, int v) {
  store_push_section(main_store, "comms settings");
  store_set_int(main_store, key, v);
  store_pop_section(main_store);
}

// The slot of lobby row `row`, or -1 when the row is empty.
int row_slot(int row) {
  if (row < 0 || row >= kClientSlots) return -1;
  // The mapped slot is checked for range and use too, so a row that maps to a free slot counts as
  // empty. Callers hold clientlist_lock around this, since both tables are read here.
  const int slot = rowmap[row];
  return slot >= 0 && slot < kClientSlots && client_slots[slot].in_use ? slot : -1;
}

// Under the list's lock: the row's slot copied.
bool row_copy(int row, ClientSlot* out) {
  LockHold hold(clientlist_lock);
  const int slot = row_slot(row);
  if (slot < 0) return false;
  *out = client_slots[slot];
  // These two pointers lead to text outside the copy, which may change once the lock is released.
  // They are cleared, and the text itself goes into the copy's own arrays while the lock is still
  // held, a null pointer becoming "".
  out->skin_to_show = nullptr;
  out->car_to_use = nullptr;
  std::snprintf(out->skin_name, sizeof out->skin_name, "%s",
                client_slots[slot].skin_to_show ? client_slots[slot].skin_to_show : "");
  std::snprintf(out->car_name, sizeof out->car_name, "%s",
                client_slots[slot].car_to_use ? client_slots[slot].car_to_use : "");
  return true;
}

void host_changed() { netui_send_game_settings(); }

// Series mode's first event of the selected series.
void select_series_start() {
  LobbySettings& g = netui_settings();
  // Event 0 of 1 is set first, so these values stand when the series has no display name and the
  // selection below is skipped.
  g.event_index = 0;
  g.event_count = 1;
  const char* name = netui_series_display_name(g.series_index);
  if (!name) return;
  netui_select_series_first_event(name);
}

void set_mode(GameMode mode) {
  LobbySettings& g = netui_settings();
  // Without any series the request falls back to a single race, so select_series_start runs only
  // when the list has an entry. The host controls are updated last because they read the mode set
  // here.
  if (mode == GameMode::kSeries && netui_series_count() <= 0) mode = GameMode::kSingleRace;
  g.mode = mode;
  if (mode == GameMode::kSeries) select_series_start();
  qsshell_net_update_host_controls();
}

int car_of_entry(int entry) {
  return carlist_find_car_or_first(skinlist_get_car(shop_car_skin(entry)));
}

bool class_allows(int car) {
  const int c = netui_settings().vehicle_class;
  // Filter value 3 lets every vehicle type through; any other value must equal the car's own type.
  return c == 3 || c == carlist_get_vehicle_type(car);
}

enum CarStep { kStepClass, kStepModel, kStepSkin };

// Tests one list entry against the current one. A class step wants another class index; a model
// step wants another car name within the same class index; both respect the lobby's vehicle class.
// A skin step wants the very same car, so it moves among that car's skins and needs no class test.
bool passes(CarStep kind, int candidate_entry, int current_entry) {
  const int a = car_of_entry(candidate_entry), b = car_of_entry(current_entry);
  switch (kind) {
    case kStepClass:
      return carlist_get_class_index(a) != carlist_get_class_index(b) && class_allows(a);
    case kStepModel:
      return strcasecmp(carlist_names[size_t(a)].c_str(), carlist_names[size_t(b)].c_str()) != 0 &&
             carlist_get_class_index(a) == carlist_get_class_index(b) && class_allows(a);
    case kStepSkin: return a == b;
  }
  return false;
}

// Finds the garage car's place in the available list. With no garage car, or one that is not in
// the list, the answer is 0 and a step starts from the first entry.
int current_position() {
  const int count = avail_car_count();
  if (const GarageCar* g = garage_current_car())
    for (int i = 0; i < count; ++i)
      if (avail_car_entry(i) == g->shop_entry) return i;
  return 0;
}

void step_car(CarStep kind, int direction) {
  const int count = avail_car_count();
  if (count <= 0 || carlist_names.empty()) return;
  const int index = current_position();
  const int current = avail_car_entry(index);
  // The nearest fitting entry in the given direction wins. k ends at count - 1, so the walk visits
  // each other entry once and does not come back to the current one.
  for (int k = 1; k < count; ++k) {
    // A remainder of a negative number is negative in C++, hence the second addition. With 5 cars,
    // index 1, direction -1 and k 3, -2 % 5 is -2, and (-2 + 5) % 5 gives position 3.
    const int position = ((index + direction * k) % count + count) % count;
    if (!passes(kind, avail_car_entry(position), current)) continue;
    netui_take_car(position);
    return;
  }
}

void step_class_filter(int direction) {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  // The values 0 to 3 form a ring, and adding 4 keeps the sum from going negative: back from 0
  // gives (0 - 1 + 4) % 4 = 3, every class, and forward from 3 gives 8 % 4 = 0.
  g.vehicle_class = (g.vehicle_class + direction + 4) % 4;
  comms_int("game vehicle class", g.vehicle_class);
  host_changed();
}

}  // namespace

UmGameSettings netcmds_game_settings_message() {
  const LobbySettings& g = netui_settings();
  UmGameSettings m;
  m.mode = g.mode;
  m.laps = g.laps;
  m.damage = g.damage;
  m.wetness = g.wetness;
  m.tyre_wear = g.tyre_wear;
  m.vehicle_class = g.vehicle_class;
  // The message holds the event numbers in signed bytes. Clamping before the cast sends 200 as 127
  // instead of letting it wrap to a negative number.
  m.event_index = int8_t(std::clamp(g.event_index, 0, 127));
  m.event_count = int8_t(std::clamp(g.event_count, 0, 127));
  const char* series =
      g.mode == GameMode::kSeries ? netui_series_display_name(g.series_index) : nullptr;
  m.series_name = series ? series : "";
  return m;
}

void netui_toggle_ready() {
  int ready = 0;
  {
    LockHold hold(clientlist_lock);
    const int own = netui_local_slot();
    if (own < 0 || own >= kClientSlots) return;
    // A flag asked for and not yet passed on is the one this click turns:
    // each click asks for the other flag than the click before.
    ready = clientlist_ready_asked >= 0 ? clientlist_ready_asked : client_slots[own].ready;
    // With the ready flag 0 and nothing asked, the first click stores and sends 1. A second click
    // before that is passed on starts from the stored 1 and sends 0.
    ready = ready ? 0 : 1;
    clientlist_ready_asked = ready;
  }
  // The lock is released before sending, so the client list is not held during the network call.
  SendMessageTCP(um_encode(UmSetReady{ready, 0}));
}

void netui_increase_laps() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  // At the limit the count stays at 100, yet the value is still stored and sent.
  if (g.laps < kMaxLaps) ++g.laps;
  comms_int("game laps", g.laps);
  host_changed();
}

void netui_decrease_laps() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  if (g.laps > 1) --g.laps;
  comms_int("game laps", g.laps);
  host_changed();
}

void netui_damage_prev() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  // The damage levels form a ring of 0 off, 1 low and 2 full, so stepping back from 0 leads to 2.
  g.damage = g.damage == 0 ? 2 : g.damage - 1;
  comms_int("game damage", g.damage);
  host_changed();
}

void netui_damage_next() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  g.damage = g.damage >= 2 ? 0 : g.damage + 1;
  comms_int("game damage", g.damage);
  host_changed();
}

void netui_track_wetness() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  // With no shell pages there is no slider to read. The wetness then becomes 50 percent, and no
  // text is written back for the menu.
  Store* shell = qsshell_page_count() > 0 ? qsshell_store() : nullptr;
  int percent = 50;
  if (shell) {
    store_push_section(shell, "net game info");
    // The slider works in whole percent. A stored 130 counts as 100, so the wetness sent stays
    // between 0.0 and 1.0.
    percent = std::clamp(store_get_int(shell, "track wetness", 50), 0, 100);
    store_pop_section(shell);
  }
  g.wetness = float(percent) * 0.01f;
  store_push_section(main_store, "comms settings");
  store_set_float(main_store, "game wetness", g.wetness);
  store_pop_section(main_store);
  if (shell) {
    store_push_section(shell, "net game info");
    store_set_string(shell, "track wetness string", water_wetness_text(g.wetness));
    store_pop_section(shell);
  }
  host_changed();
}

void netui_toggle_tyrewear() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  g.tyre_wear = g.tyre_wear ? 0 : 1;
  comms_int("game tyre wear", g.tyre_wear);
  host_changed();
}

void netui_next_gamemode() {
  if (!netui_is_host()) return;
  const GameMode now = netui_settings().mode;
  const GameMode mode = now == GameMode::kSingleRace ? GameMode::kSeries
                        : now == GameMode::kSeries   ? GameMode::kLastCarRunning
                                                     : GameMode::kSingleRace;
  if (mode == GameMode::kSeries && netui_series_count() <= 0) {
    netui_settings().mode = GameMode::kSingleRace;
    qsshell_net_update_host_controls();
    return;
  }
  set_mode(mode);
  host_changed();
}

void netui_prev_gamemode() {
  if (!netui_is_host()) return;
  const GameMode mode =
      netui_settings().mode == GameMode::kSeries ? GameMode::kSingleRace : GameMode::kSeries;
  if (mode == GameMode::kSeries && netui_series_count() <= 0) {
    netui_settings().mode = GameMode::kSingleRace;
    qsshell_net_update_host_controls();
    return;
  }
  set_mode(mode);
  host_changed();
}

void netui_next_series() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  // The series do not wrap round: at the last one, as at the first in netui_prev_series, the
  // command ends without sending anything.
  if (g.series_index + 1 >= netui_series_count()) return;
  ++g.series_index;
  select_series_start();
  host_changed();
}

void netui_prev_series() {
  if (!netui_is_host()) return;
  LobbySettings& g = netui_settings();
  if (g.series_index <= 0) return;
  --g.series_index;
  select_series_start();
  host_changed();
}

void netui_vehicle_class_next() { step_class_filter(1); }
void netui_vehicle_class_prev() { step_class_filter(-1); }

void netui_kick_slot(int row) {
  if (!netui_is_host()) return;
  int slot;
  {
    LockHold hold(clientlist_lock);
    slot = row_slot(row);
  }
  // The row was turned into a slot number under the lock, because the server knows clients by
  // slot. A row that is empty by now sends nothing.
  if (slot >= 0) SendMessageTCP(um_encode(UmKick{uint8_t(slot)}));
}

void netui_send_track_choice(const char* folder) {
  UmTrackChoice m;
  m.folder = folder ? folder : "";
  m.has_display = true;
  // An empty folder is not looked up. It goes out with an empty display name, as does a folder the
  // local track list lacks.
  const int index = m.folder.empty() ? -1 : tracklist_find_track(m.folder.c_str());
  m.display = index >= 0 ? tracklist_get_display_name(index) : "";
  SendMessageTCP(um_encode(m));
}

void netui_send_skin_choice(const char* skin) {
  if (!skin) return;
  UmSetCar m;
  m.skin = skin;
  const char* car = skinlist_get_car(skin);
  m.car = car ? car : "";
  m.has_display = true;
  const int skin_index = skinlist_find_skin(skin);
  // A skin missing from the local catalogue is shown to the others under its raw name, and the car
  // below is treated the same way.
  m.skin_display = skin_index >= 0 ? skinlist_get_display_name(skin_index) : skin;
  const int car_index = carlist_find_car(m.car.c_str());
  m.car_display = car_index >= 0 ? carlist_get_display_name(car_index) : m.car;
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, "skin choice", skin);
  store_pop_section(main_store);
  SendMessageTCP(um_encode(m));
}

void netui_send_player_name(const char* name, int number) {
  UmSetPlayerName m;
  // The name is cut to 20 bytes and the number held to two digits, so 120 is sent as 99.
  m.name = std::string(name ? name : "").substr(0, 20);
  m.car_number = std::clamp(number, 0, 99);
  SendMessageTCP(um_encode(m));
}

void netui_next_car_class() { step_car(kStepClass, 1); }
void netui_prev_car_class() { step_car(kStepClass, -1); }
void netui_next_car_model() { step_car(kStepModel, 1); }
void netui_prev_car_model() { step_car(kStepModel, -1); }
void netui_next_car_skin() { step_car(kStepSkin, 1); }
void netui_prev_car_skin() { step_car(kStepSkin, -1); }

void netui_take_car(int position) {
  if (position < 0 || position >= avail_car_count()) return;
  const int entry = avail_car_entry(position);
  // The garage is emptied first so that the new car replaces the old one instead of joining it.
  garage_clear();
  garage_add_car(entry);
  store_push_section(main_store, "");
  // The choice must be in the store before sif_restore_quick_race_car runs, so that the restore
  // does not work from the previous car.
  store_set_string(main_store, "quick race shop car", sif_shop_car_name(entry));
  store_pop_section(main_store);
  sif_restore_quick_race_car();
}

void netui_revalidate_car_choice() {
  if (avail_car_count() <= 0) return;
  store_push_section(main_store, "");
  const char* stored = store_get_string(main_store, "quick race shop car", "");
  // The name is copied because netui_take_car writes this same key. An empty available list has
  // already returned above, leaving the stored choice as it was.
  const std::string name = stored ? stored : "";
  store_pop_section(main_store);
  netui_take_car(avail_find_car_choice(name.c_str()));
}

const char* netui_slot_playername(int row) {
  ClientSlot c;
  if (!row_copy(row, &c)) return nullptr;
  std::string name = c.player_name;
  // A name of 19 bytes or more becomes 16 plus three dots, 19 in all, while 18 bytes stay whole.
  // The car number is added after the cut and so is always shown.
  if (name.size() >= 19) name = name.substr(0, 16) + "...";
  return keep(name + " (" + std::to_string(c.car_number) + ")");
}

const char* netui_slot_skinname(int row) {
  ClientSlot c;
  if (!row_copy(row, &c)) return nullptr;
  const int skin = skinlist_find_skin(c.skin_name);
  const int car = carlist_find_car(c.car_name);
  std::string skin_text = skin >= 0 ? skinlist_get_display_name(skin) : c.skin_name;
  const std::string car_text = car >= 0 ? carlist_get_display_name(car) : c.car_name;
  // The whole text should fit 26 bytes, 3 of them for the space and brackets. With an 8 byte car
  // name the skin keeps 20 - 8 = 12 bytes, and 12 + 3 dots + 3 + 8 makes 26. A car name of 20
  // bytes or more leaves just the dots for the skin and is itself not cut.
  if (skin_text.size() + car_text.size() + 3 > 26) {
    const size_t room = car_text.size() < 20 ? 20 - car_text.size() : 0;
    skin_text = skin_text.substr(0, room) + "...";
  }
  return keep(skin_text + " (" + car_text + ")");
}

const char* netui_slot_ping(int row) {
  ClientSlot c;
  if (!row_copy(row, &c)) return nullptr;
  if (c.ping < 0) return keep("???");
  if (c.ping > 9999) return keep("9999");
  return keep(std::to_string(c.ping));
}

const char* netui_slot_points(int row) {
  ClientSlot c;
  return row_copy(row, &c) ? keep(std::to_string(c.points)) : nullptr;
}

const char* netui_slot_carnumber(int row) {
  ClientSlot c;
  return row_copy(row, &c) ? keep(std::to_string(c.car_number)) : nullptr;
}

int netui_slot_inuse(int row) {
  LockHold hold(clientlist_lock);
  return row_slot(row) >= 0 ? 1 : 0;
}

// Gives -1 for an empty row and 2 for a client racing or watching, whatever its ready flag says;
// otherwise the flag as 0 or 1.
int netui_slot_isready(int row) {
  ClientSlot c;
  if (!row_copy(row, &c)) return -1;
  if (c.status == ClientStatus::kRacing || c.status == ClientStatus::kWatching) return 2;
  return c.ready ? 1 : 0;
}

int netui_slot_ishost(int row) {
  int slot;
  {
    LockHold hold(clientlist_lock);
    slot = row_slot(row);
  }
  if (slot < 0) return -1;
  // On the host's own machine each occupied row gives 2, so 1 marks the host's row only as the
  // other clients see it.
  if (netui_is_host()) return 2;
  return slot == clientlist_host_slot ? 1 : 0;
}

int netui_can_kick(int row) {
  int slot;
  {
    LockHold hold(clientlist_lock);
    slot = row_slot(row);
  }
  // The host's own slot is excluded, so the host cannot kick itself.
  return netui_is_host() && slot >= 0 && slot != clientlist_host_slot ? 1 : 0;
}

GameMode netui_get_game_mode() { return netui_settings().mode; }
int netui_get_local_row() { return clientlist_local_row; }

int netui_race_in_progress() {
  LockHold hold(clientlist_lock);
  for (const ClientSlot& c : client_slots)
    if (c.in_use && c.status == ClientStatus::kRacing) return 1;
  // Clients that merely watch do not count as a race in progress.
  return 0;
}

const char* netui_game_mode(int) {
  LobbySettings& g = netui_settings();
  if (g.mode == GameMode::kSeries) return keep(netui_shell_string(kModeSeries));
  if (g.mode == GameMode::kLastCarRunning) return keep(netui_shell_string(kModeLastCar));
  return keep(netui_shell_string(kModeSingle));
}

const char* netui_series_name(int) {
  const LobbySettings& g = netui_settings();
  std::string name;
  // The host looks the name up in its own series list; a client shows the name that came with the
  // settings and needs no such list. Names over 20 bytes are cut to 17 plus dots.
  if (netui_is_host()) {
    if (netui_series_count() <= 0) return keep("None available");
    const char* n = netui_series_display_name(g.series_index);
    if (!n) return nullptr;
    name = n;
  } else {
    name = g.series_name;
  }
  if (name.size() > 20) name = name.substr(0, 17) + "...";
  return keep(name);
}

const char* netui_lap_count(int) { return keep(std::to_string(netui_settings().laps)); }

const char* netui_damage_option(int) {
  const int d = netui_settings().damage;
  return keep(netui_shell_string(d == 1 ? kDamageLow : d == 2 ? kDamageFull : kDamageOff));
}

int netui_tyrewear_option(int) { return netui_settings().tyre_wear ? 1 : 0; }

const char* netui_vehicle_class_option(int) {
  const int c = netui_settings().vehicle_class;
  if (c == 3) return keep(netui_shell_string(kEveryClass));
  if (c >= 0 && c <= 2) return keep(carlist_get_vehicle_type_name(c));
  return keep("Invalid");
}

const char* netui_player_skinname(int) {
  store_push_section(main_store, "comms settings");
  const char* skin = store_get_string(main_store, "skin choice", "");
  const std::string name = skin ? skin : "";
  store_pop_section(main_store);
  // With an empty catalogue there is no first skin to fall back on, so this must be checked before
  // the lookup.
  if (skinlist_count <= 0) return nullptr;
  return keep(skinlist_get_display_name(skinlist_find_skin_or_first(name.c_str())));
}

const char* netui_serverlist_servername(int index) {
  const LanServerEntry* e = netui_lan_server(index);
  return e ? keep(e->server_name) : nullptr;
}
const char* netui_serverlist_hostname(int index) {
  const LanServerEntry* e = netui_lan_server(index);
  return e ? keep(e->host_name) : nullptr;
}
const char* netui_serverlist_connections(int index) {
  const LanServerEntry* e = netui_lan_server(index);
  return e ? keep(e->clients) : nullptr;
}
const char* netui_serverlist_comment(int index) {
  const LanServerEntry* e = netui_lan_server(index);
  return e ? keep(e->comment) : nullptr;
}

const char* retrieve_chat_line(int row) { return keep(netui_chat_row(row)); }
int netui_can_scroll_feeder(int direction) { return netui_can_scroll(direction); }
