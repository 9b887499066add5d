/*
 * Holds the track and car names a network game may use, and the shop entries that follow from
 * them, in one shared record. The names start as copies of the local catalogues; the server's
 * answer later replaces both name lists, after which the entries are derived again and the lobby
 * is told. Lookups work on positions in these lists, so a position is good only until the lists
 * next change.
 */
#include "Multiplayer/avail.h"

#include "NetClient/interface.h"
#include "NetClient/nettext.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/hook_record.h"

namespace {

uint32_t no_program_check() { return 0; }
void nothing() {}

const AvailNeighbours kDefaults = {
    .program_checksum = no_program_check,
    .lists_changed = nothing,
};
AvailNeighbours g_hooks = kDefaults;

struct AvailabilityList {
  std::vector<std::string> tracks;
  std::vector<std::string> cars;
  std::vector<int> available;  // shop entries
};
AvailabilityList g_lists;

// A null name matches nothing, so a shop entry whose skin yields no car is left out.
bool in_list(const std::vector<std::string>& list, const char* name) {
  if (!name) return false;
  for (const std::string& s : list)
    if (netproto::text_equal_nocase(s, name)) return true;
  return false;
}

// Every shop entry in shop order whose skin's car all the players have;
// the shop's own availability letters play no part in a network game.
void rebuild_available() {
  // The loop only appends, so the old entries must go first. With shop cars A, B, A, C and common
  // cars A and C the list becomes 0, 2, 3: position 1 then holds entry 2.
  g_lists.available.clear();
  for (int entry = 0; entry < shop_catalogue.count; ++entry)
    if (in_list(g_lists.cars, skinlist_get_car(shop_car_skin(entry))))
      g_lists.available.push_back(entry);
}

}  // namespace

void avail_set_neighbours(const AvailNeighbours* hooks) {
  hook_record_install("AvailNeighbours", &g_hooks, hooks, kDefaults);
}

// Reads the catalogues and the shop, so they must be filled before this runs.
void avail_init() {
  g_lists.tracks.assign(tracklist_names.begin(), tracklist_names.end());
  g_lists.cars.assign(carlist_names.begin(), carlist_names.end());
  g_lists.available.clear();
  for (int entry = 0; entry < shop_catalogue.count; ++entry) g_lists.available.push_back(entry);
}

void avail_free() { g_lists = AvailabilityList(); }

netproto::UmAvailabilityLocal avail_local_lists() {
  // Must come before the checksums are read below, the overall track checksum included.
  if (!tracklist_have_checksums) tracklist_compute_checksums();
  if (!carlist_have_checksums) carlist_compute_checksums();
  netproto::UmAvailabilityLocal m;
  m.track_data_checksum = tracklist_extra_checksum;
  m.program_checksum = g_hooks.program_checksum();
  // Names and checksums travel as parallel lists: both pushes are needed for each index.
  for (int i = 0; i < tracklist_count; ++i) {
    m.tracks.push_back(netproto::text_bounded(tracklist_names[size_t(i)], netproto::kNameTextMax));
    m.track_checksums.push_back(tracklist_checksums[size_t(i)]);
  }
  for (int i = 0; i < carlist_count; ++i) {
    m.cars.push_back(netproto::text_bounded(carlist_names[size_t(i)], netproto::kNameTextMax));
    m.vehicle_types.push_back(uint8_t(carlist_get_vehicle_type(i)));
    m.car_checksums.push_back(carlist_checksums[size_t(i)]);
  }
  return m;
}

void avail_send_lists() { SendMessageTCP(netproto::um_encode(avail_local_lists())); }

void avail_apply_common_lists(const netproto::UmAvailabilityCommon& m) {
  // The parser bounded every name to 259 characters.
  g_lists.tracks = m.tracks;
  g_lists.cars = m.cars;
  // Needs the new car list in place, and the callback comes last so that it sees all three lists
  // updated.
  rebuild_available();
  g_hooks.lists_changed();
}

int avail_common_track_count() { return int(g_lists.tracks.size()); }
// The pointer leads into the stored string and dies when the lists are replaced or freed; copy the
// text to keep it.
const char* avail_common_track(int index) {
  return index >= 0 && index < avail_common_track_count() ? g_lists.tracks[size_t(index)].c_str()
                                                          : "";
}
int avail_common_car_count() { return int(g_lists.cars.size()); }
const char* avail_common_car(int index) {
  return index >= 0 && index < avail_common_car_count() ? g_lists.cars[size_t(index)].c_str() : "";
}
int avail_car_count() { return int(g_lists.available.size()); }
int avail_car_entry(int position) {
  return position >= 0 && position < avail_car_count() ? g_lists.available[size_t(position)] : -1;
}

int avail_find_track(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_lists.tracks.size(); ++i)
    if (netproto::text_equal_nocase(g_lists.tracks[i], name)) return int(i);
  return -1;
}

int avail_track_index(const char* name) {
  const int i = avail_find_track(name);
  return i < 0 ? 0 : i;
}

// Turns a shop entry into its position: with entries 0, 2, 3 available, entry 3 gives 2.
int avail_find_car_choice(const char* shop_car_name) {
  const int entry = shop_find_car(shop_car_name);
  if (entry < 0) return 0;
  for (size_t i = 0; i < g_lists.available.size(); ++i)
    if (g_lists.available[i] == entry) return int(i);
  return 0;
}

int avail_first_car_of_class(int vehicle_class) {
  // Also returned for an empty list, so compare the result with avail_car_count before using it.
  if (vehicle_class == 3) return 0;
  for (size_t i = 0; i < g_lists.available.size(); ++i) {
    const int car = carlist_find_car(skinlist_get_car(shop_car_skin(g_lists.available[i])));
    if (car >= 0 && carlist_get_vehicle_type(car) == vehicle_class) return int(i);
  }
  return 0;
}
