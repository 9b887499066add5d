/*
 * Works out which tracks and cars the clients with lists have in common, and brings clients and
 * lobby into line with the result. server_info_update drives it: it intersects the lists, stores
 * them in g_common, compares the given client's checksums with the host's, and sends the outcome
 * to everyone. It then replaces a track choice, vehicle class or car that no longer fits. The
 * order matters, since the checks and the car choice read g_common, and the class must be settled
 * before a car is picked for it. A rejected client loses its lists and so stops counting in the
 * intersection.
 */
#include "Server/server_info.h"

#include "NetClient/nettext.h"
#include "NetClient/usermsg.h"
#include "Server/clientlist.h"
#include "Server/console.h"
#include "Server/lobby.h"
#include "Server/send.h"
#include "Server/transport.h"
#include "core/etrace.h"

namespace server {
namespace {

using namespace netproto;

// The tracks and cars every client with lists has, kept for the session.
struct CommonLists {
  std::vector<std::string> tracks;
  std::vector<std::string> cars;
};
// Filled by server_info_update and emptied by server_info_init. Indices handed out by the find
// functions refer to these lists, so they hold only until the next update.
CommonLists g_common;

// Returns the first match, ignoring case, or -1 when the name is absent.
int index_of(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (text_equal_nocase(list[i], name)) return int(i);
  return -1;
}

// Looks at one kind of list at a time, so a client with tracks but no cars counts for the tracks
// only.
bool has_lists(const ServerClient& c, bool tracks) {
  return c.in_use && !(tracks ? c.track_names.empty() : c.car_names.empty());
}

// The names of the first client with a list that every later client with a
// list also has, in the reference's order.
std::vector<std::string> common(bool tracks) {
  int reference = -1;
  for (int i = 0; i < kSlotCount && reference < 0; ++i)
    if (has_lists(clientlist_client(i), tracks)) reference = i;
  std::vector<std::string> out;
  if (reference < 0) return out;
  const auto& names =
      tracks ? clientlist_client(reference).track_names : clientlist_client(reference).car_names;
  for (const std::string& name : names) {
    bool everyone = true;
    // Slots before the reference have no list of this kind, so the comparison can start after it.
    for (int i = reference + 1; i < kSlotCount && everyone; ++i) {
      const ServerClient& c = clientlist_client(i);
      if (!has_lists(c, tracks)) continue;
      everyone = index_of(tracks ? c.track_names : c.car_names, name) >= 0;
    }
    // A name the reference lists twice, even in different case, goes in once.
    if (everyone && index_of(out, name) < 0) out.push_back(name);
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    // The extra 1 is the comma. With 1895 characters already in place, a name of 4 still fits
    // (1900), while one of 5 ends the line with ",...".
    if (out.size() + n.size() + 1 > 1900) {
      out += ",...";
      break;
    }
    if (!out.empty()) out += ",";
    out += printable(n);
  }
  return out;
}

std::string name_of(int slot) { return printable(clientlist_client(slot).player_name); }

void unready(int slot) {
  // The host's ready flag is left as it is. For the others a message goes out only when the flag
  // really changes.
  if (slot == clientlist_host()) return;
  ServerClient& c = clientlist_client_mutable(slot);
  if (!c.ready) return;
  c.ready = 0;
  send_all(UmSetReady{0, slot});
}

// Clears the skin along with the car change and withdraws ready, so clients receive any UmSetReady
// before the UmSetCar. The prefix only opens the log line.
void give_car(int slot, const std::string& car, const char* prefix) {
  ServerClient& c = clientlist_client_mutable(slot);
  c.skin.clear();
  c.car = car;
  unready(slot);
  UmSetCar m;
  m.slot = slot;
  m.car = car;
  send_all(m);
  shell_log_line(std::string(prefix) + " is now using skin '', car '" + printable(car) + "'");
}

// Checks a client's checksums against the host's; false when it was rejected.
bool check_against_host(int slot) {
  // Needs g_common to be up to date already, this client's lists included. With no host, or for
  // the host itself, there is nothing to compare and the check passes.
  const int host = clientlist_host();
  if (host < 0 || host == slot) return true;
  const ServerClient& h = clientlist_client(host);
  const ServerClient& c = clientlist_client(slot);
  for (const std::string& car : g_common.cars) {
    // Each client orders its lists its own way, so the name is looked up in both, and each index
    // then selects the checksum in that client's parallel array.
    const int hi = index_of(h.car_names, car), ci = index_of(c.car_names, car);
    // A name the lists do not hold cannot pass the check.
    if (hi < 0 || ci < 0 || size_t(hi) >= h.car_checksums.size() ||
        size_t(ci) >= c.car_checksums.size() ||
        h.car_checksums[size_t(hi)] != c.car_checksums[size_t(ci)]) {
      server_info_reject_client(slot, RejectKind::Car, car);
      return false;
    }
  }
  for (const std::string& track : g_common.tracks) {
    const int hi = index_of(h.track_names, track), ci = index_of(c.track_names, track);
    if (hi < 0 || ci < 0 || size_t(hi) >= h.track_checksums.size() ||
        size_t(ci) >= c.track_checksums.size() ||
        h.track_checksums[size_t(hi)] != c.track_checksums[size_t(ci)]) {
      server_info_reject_client(slot, RejectKind::Track, track);
      return false;
    }
  }
  if (h.default_track_checksum != c.default_track_checksum) {
    server_info_reject_client(slot, RejectKind::Extra, "");
    return false;
  }
  // A different program checksum does not reject the client; everyone is only told. Zero means the
  // check is off, and if both are unequal with one zero, the line names the one that has it off.
  if (h.program_checksum != c.program_checksum) {
    UmSystemText t;
    if (h.program_checksum != 0 && c.program_checksum != 0)
      t.line = name_of(slot) + " has a different game EXE to " + name_of(host);
    else
      t.line = (c.program_checksum == 0 ? name_of(slot) : name_of(host)) +
               " has their game EXE check turned off";
    send_all(t);
  }
  shell_log_line("client '" + name_of(slot) + "' passed checksum tests");
  return true;
}

}  // namespace

void server_info_init() { g_common = CommonLists{}; }
void server_info_free() { server_info_init(); }

// The caller gets a reference to the live list, whose contents the next update replaces.
const std::vector<std::string>& server_info_common_tracks() { return g_common.tracks; }
const std::vector<std::string>& server_info_common_cars() { return g_common.cars; }
int server_info_find_track(const std::string& name) { return index_of(g_common.tracks, name); }
int server_info_find_car(const std::string& name) { return index_of(g_common.cars, name); }

// The host's data decides a car's type. The result is -1 without a host, for a car the host does
// not list, or when its type array is too short.
int server_info_type_of(const std::string& car) {
  const int host = clientlist_host();
  if (host < 0) return -1;
  const ServerClient& h = clientlist_client(host);
  const int i = index_of(h.car_names, car);
  if (i < 0 || size_t(i) >= h.vehicle_types.size()) return -1;
  return h.vehicle_types[size_t(i)];
}

// Folds an unknown type or an index out of range into class 0, unlike server_info_type_of, which
// keeps -1 apart.
int server_info_car_class(int index) {
  if (index < 0 || size_t(index) >= g_common.cars.size()) return 0;
  const int t = server_info_type_of(g_common.cars[size_t(index)]);
  return t < 0 ? 0 : t;
}

// Falls back to index 0 for class 3 and when no car matches, so callers must make sure the common
// car list is not empty before indexing with it.
int server_info_first_car_of_class() {
  const int klass = lobby_state().settings.vehicle_class;
  if (klass >= 3) return 0;
  for (size_t i = 0; i < g_common.cars.size(); ++i)
    if (server_info_car_class(int(i)) == klass) return int(i);
  return 0;
}

void server_info_reject_client(int slot, RejectKind kind, const std::string& detail, int reason) {
  if (!slot_is_valid(slot) || !clientlist_client(slot).in_use) return;
  const std::string who = name_of(slot);
  std::string text;
  switch (kind) {
    case RejectKind::NoMatch:
      shell_log_line("client '" + who + "' rejected, no match: " + detail);
      break;
    case RejectKind::Car:
      shell_log_line("client '" + who + "' rejected due to checksum test failure on car '" +
                     printable(detail) + "'");
      text = who + " failed checksum on car " + printable(detail);
      break;
    case RejectKind::Track:
      shell_log_line("client '" + who + "' rejected due to checksum test failure on track '" +
                     printable(detail) + "'");
      text = who + " failed checksum on track " + printable(detail);
      break;
    case RejectKind::Extra:
      shell_log_line("client '" + who + "' rejected due to extra checksum test failure");
      text = who + " failed default track checksum";
      break;
  }
  // Emptying the lists is what takes the client out of common(); its slot stays in use here.
  ServerClient& c = clientlist_client_mutable(slot);
  c.track_names.clear();
  c.car_names.clear();
  c.vehicle_types.clear();
  c.car_checksums.clear();
  c.track_checksums.clear();
  c.default_track_checksum = 0;
  c.program_checksum = 0;
  Bytes b = um_encode(UmRejected{reason});
  if (!b.empty()) SendToClient(slot, b);
  // NoMatch leaves the text empty, so that rejection is logged and sent to the client but not
  // announced to all.
  if (!text.empty()) send_all(UmSystemText{text_bounded(text, kChatTextMax)});
}

void server_info_check_vehicle_class() {
  if (g_common.cars.empty()) return;
  GameSettings& s = lobby_state().settings;
  int klass = s.vehicle_class;
  if (klass < 0 || klass > 3) {
    etrace_queue_line("Warning: invalid vehicle class setting (%d)\n", klass);
    klass = 3;
  }
  // At most one pass round the four classes: class 3 always passes.
  for (int step = 0; step < 4 && klass < 3; ++step) {
    bool some = false;
    for (size_t i = 0; i < g_common.cars.size() && !some; ++i)
      some = server_info_car_class(int(i)) == klass;
    if (some) break;
    // The search only moves upward: with class 1 set and only class 0 cars, it tries 1, then 2,
    // and stops at 3.
    klass = (klass + 1) % 4;
  }
  if (klass != s.vehicle_class) {
    s.vehicle_class = klass;
    send_all(lobby_game_settings_message());
  }
}

// Applies to classes 0 to 2 only; class 3 leaves every car as chosen.
void server_info_force_cars() {
  const int klass = lobby_state().settings.vehicle_class;
  if (klass < 0 || klass > 2 || g_common.cars.empty()) return;
  const std::string car = g_common.cars[size_t(server_info_first_car_of_class())];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ServerClient& c = clientlist_client(slot);
    // A car outside the common list is not handled here; server_info_update replaces those before
    // it calls this.
    if (!c.in_use || server_info_find_car(c.car) < 0) continue;
    if (server_info_type_of(c.car) == klass) continue;
    give_car(slot, car, ("clientlist: " + name_of(slot)).c_str());
  }
}

// With a slot in use, that client is also tested and may be rejected. With any other slot value
// the common lists are simply worked out again and sent.
void server_info_update(int slot) {
  const std::vector<std::string> tracks = common(true);
  const std::vector<std::string> cars = common(false);
  const bool given = slot_is_valid(slot) && clientlist_client(slot).in_use;
  if (given && (tracks.empty() || cars.empty())) {
    // No common track gives 1, no common car 2, neither 3. g_common has not been touched yet, so
    // the earlier lists stay in force after this return.
    const int reason = tracks.empty() && cars.empty() ? 3 : tracks.empty() ? 1 : 2;
    server_info_reject_client(slot, RejectKind::NoMatch,
                              std::string(tracks.empty() ? "no" : "ok") + " tracks, " +
                                  (cars.empty() ? "no" : "ok") + " cars",
                              reason);
    return;
  }
  g_common.tracks = tracks;
  g_common.cars = cars;
  if (given && slot != clientlist_host() && !check_against_host(slot)) {
    // Its lists are gone: the common lists are those of the others again.
    g_common.tracks = common(true);
    g_common.cars = common(false);
  }
  shell_log_line("available tracks = {" + joined(g_common.tracks) + "}");
  shell_log_line("available cars = {" + joined(g_common.cars) + "}");

  // The message carries as many names as one frame holds.
  UmAvailabilityCommon m;
  // One running total covers both lists, tracks first. It grows even for a name left out, so after
  // the first that does not fit no later name is added.
  size_t bytes = 0;
  for (const std::string& t : g_common.tracks)
    if ((bytes += t.size() + 1) <= kCommonListNameBytes) m.tracks.push_back(t);
  for (const std::string& c : g_common.cars)
    if ((bytes += c.size() + 1) <= kCommonListNameBytes) m.cars.push_back(c);
  send_all(m);

  LobbyState& lobby = lobby_state();
  // When the chosen track is no longer common, the first common one replaces it, and ready is
  // withdrawn before the new choice is sent.
  if (!g_common.tracks.empty() && server_info_find_track(lobby.track_folder) < 0) {
    lobby.track_folder = g_common.tracks.front();
    lobby.track_display = g_common.tracks.front();
    for (int i = 0; i < kSlotCount; ++i)
      if (clientlist_client(i).in_use) unready(i);
    UmTrackChoice t;
    t.folder = lobby.track_folder;
    send_all(t);
    shell_log_line("track choice is now '" + printable(lobby.track_folder) + "'");
  }
  if (!g_common.cars.empty()) {
    server_info_check_vehicle_class();
    const std::string first = g_common.cars[size_t(server_info_first_car_of_class())];
    for (int i = 0; i < kSlotCount; ++i) {
      const ServerClient& c = clientlist_client(i);
      if (c.in_use && server_info_find_car(c.car) < 0)
        give_car(i, first, ("client " + std::to_string(i)).c_str());
    }
  }
  // The loop above replaced only cars missing from the common list; this catches common cars of
  // the wrong class.
  server_info_force_cars();
}

}  // namespace server
