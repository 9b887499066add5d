/*
 * Keeps one record for each client slot of the session, together with the slot that holds the host
 * role, and tells the clients about each change. A request comes in with its slot, is checked
 * against the table, adjusted where a rule demands it, stored, and then sent out through the
 * hooks. All functions work on the one static table, so the hooks have to be set before the first
 * client is added. Joining and leaving also drive the election of the host, the client count and
 * the grid ranks.
 */
#include "Server/clientlist.h"

#include "NetClient/nettext.h"
#include "Server/console.h"
#include "Server/send.h"

namespace server {
namespace {

using namespace netproto;

// The two send hooks are handed to send_all and send_one as they stand. Each of the others is
// tested before its call, so an unset entry is skipped or replaced by a default: no track, an
// empty common list, class 3, type -1.
ClientListHooks g_hooks;

// The session's clients and host, cleared at its start with one
// assignment; the race thread's car-state fields are guarded by `race_lock`.
struct Table {
  std::array<ServerClient, kSlotCount> clients;
  // -1 means that nobody is host; clientlist_add_client elects one as soon as it finds a negative
  // value here.
  int host = -1;
};
// The mutex stays outside Table because a mutex cannot be assigned, and clientlist_clear resets
// the table by assigning a fresh one.
struct Clients {
  std::mutex race_lock;
  Table table;
};
Clients g_list;

void log(const std::string& line) {
  if (g_hooks.log) g_hooks.log(line);
}

bool valid(int slot) { return slot_is_valid(slot); }

// `how` only chooses the wording of the log line: "slot" names the client by number, since a
// newcomer has no name yet. The host's ready flag is set and announced here because
// clientlist_set_ready turns the host away.
void make_host(int slot, const char* how) {
  g_list.table.host = slot;
  send_all(g_hooks.send_to_all, UmHostId{slot});
  if (std::string(how) == "slot")
    log("the game host is now client " + std::to_string(slot));
  else
    log("the game host is now " + printable(g_list.table.clients[size_t(slot)].player_name));
  g_list.table.clients[size_t(slot)].ready = 1;
  send_all(g_hooks.send_to_all, UmSetReady{1, slot});
}

}  // namespace

void clientlist_set_hooks(const ClientListHooks& hooks) { g_hooks = hooks; }

// Puts each record back to its defaults and the host back to -1 under the race lock. No message
// goes out and the hooks stay set.
void clientlist_clear() {
  std::lock_guard<std::mutex> hold(g_list.race_lock);
  g_list.table = Table{};
}

void clientlist_free_all() { clientlist_clear(); }

int clientlist_host() { return g_list.table.host; }
// Changes the index alone: unlike make_host it sends no message and leaves the ready flag as it
// is. An empty or invalid slot leaves the present host in place.
void clientlist_set_host(int slot) {
  if (valid(slot) && g_list.table.clients[size_t(slot)].in_use) g_list.table.host = slot;
}
// The slot is used as an index without a check, so the caller must pass a valid one. The reference
// is to the live record, which falls back to defaults when the client leaves.
const ServerClient& clientlist_client(int slot) { return g_list.table.clients[size_t(slot)]; }
ServerClient& clientlist_client_mutable(int slot) { return g_list.table.clients[size_t(slot)]; }
std::mutex& clientlist_race_lock() { return g_list.race_lock; }

int clientlist_count() {
  int n = 0;
  for (const ServerClient& c : g_list.table.clients) n += c.in_use ? 1 : 0;
  return n;
}

// Both messages are indexed by slot, and a free slot is sent as 0 in all three arrays, so a
// receiver can replace its whole picture at once.
void clientlist_send_slots_and_points() {
  UmSlotList slots;
  UmPoints points;
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = g_list.table.clients[size_t(i)];
    slots.in_use[size_t(i)] = c.in_use ? 1 : 0;
    points.points[size_t(i)] = c.in_use ? c.points : 0;
    points.grid[size_t(i)] = c.in_use ? c.grid_rank : 0;
  }
  send_all(g_hooks.send_to_all, slots);
  send_all(g_hooks.send_to_all, points);
}

void clientlist_add_client(int slot) {
  if (!valid(slot)) return;
  ServerClient& c = g_list.table.clients[size_t(slot)];
  if (c.in_use) {
    // The transport never reports a slot twice; should it, the newcomer
    // keeps the record rather than ending the server.
    log("client " + std::to_string(slot) + " connected twice; its record is renewed");
  }
  // The fresh record comes first, so nothing of the slot's previous client survives. The ranks are
  // recomputed before the broadcast below because it carries them.
  c = ServerClient{};
  c.in_use = true;
  if (g_hooks.recompute_grid_ranks) g_hooks.recompute_grid_ranks();
  if (g_hooks.set_client_count) g_hooks.set_client_count(clientlist_count());
  clientlist_send_slots_and_points();
  // Brings the newcomer up to date on everybody already here; these messages go to its slot alone.
  // With slots 0 and 2 in use and 5 joining, client 5 hears about 0 and 2.
  for (int other = 0; other < kSlotCount; ++other) {
    const ServerClient& o = g_list.table.clients[size_t(other)];
    if (other == slot || !o.in_use) continue;
    send_one(g_hooks.send_to_client, slot, UmSetStatus{other, int32_t(o.status)});
    send_one(g_hooks.send_to_client, slot, UmSetPlayerName{o.player_name, o.car_number, other});
    send_one(g_hooks.send_to_client, slot, UmSetReady{o.ready, other});
    UmSetCar car;
    car.slot = other;
    car.skin = o.skin;
    car.car = o.car;
    send_one(g_hooks.send_to_client, slot, car);
    if (g_hooks.game_settings) send_one(g_hooks.send_to_client, slot, g_hooks.game_settings());
  }
  // The newcomer is already marked in use, so this search finds at least one slot and takes the
  // lowest. When a host exists, the newcomer is only told who it is and which track is chosen.
  if (g_list.table.host < 0) {
    for (int i = 0; i < kSlotCount; ++i)
      if (g_list.table.clients[size_t(i)].in_use) {
        make_host(i, "slot");
        break;
      }
  } else {
    send_one(g_hooks.send_to_client, slot, UmHostId{g_list.table.host});
    UmTrackChoice track;
    track.folder = g_hooks.track_choice ? g_hooks.track_choice() : std::string();
    send_one(g_hooks.send_to_client, slot, track);
  }
}

void clientlist_remove_client(int slot) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use) {
    log("trying to remove a client which does not exist???");
    return;
  }
  {
    // The race thread reads these records, so the reset is done under its lock. The hooks and
    // messages that follow run after the lock is released.
    std::lock_guard<std::mutex> hold(g_list.race_lock);
    g_list.table.clients[size_t(slot)] = ServerClient{};
  }
  if (g_hooks.set_client_count) g_hooks.set_client_count(clientlist_count());
  if (g_hooks.recompute_grid_ranks) g_hooks.recompute_grid_ranks();
  clientlist_send_slots_and_points();
  if (g_list.table.host == slot) {
    // Cleared before the search, so that a value still negative afterwards means that no slot is
    // in use. If host 0 leaves, may_be_host refuses 1 and accepts 3, then 3 is chosen; if only 1
    // is left, the second loop takes it anyway.
    g_list.table.host = -1;
    // A client that is sending past its budget (a flooder) is passed over
    // while anyone else is left: flooding never wins the host role.
    int next = -1;
    for (int i = 0; i < kSlotCount && next < 0; ++i)
      if (g_list.table.clients[size_t(i)].in_use &&
          (!g_hooks.may_be_host || g_hooks.may_be_host(i)))
        next = i;
    for (int i = 0; i < kSlotCount && next < 0; ++i)
      if (g_list.table.clients[size_t(i)].in_use) next = i;
    if (next >= 0) make_host(next, "name");
    if (g_list.table.host < 0) {
      if (g_hooks.on_game_empty) g_hooks.on_game_empty();
      log("the game is now empty");
    }
  }
  // Comes after the record was reset, so the departed client's lists no longer count towards what
  // the others have in common.
  if (g_hooks.recompute_common_lists) g_hooks.recompute_common_lists();
}

// Steps the character after a dash in second-to-last place, or adds "-2" when there is none. "Bob"
// becomes "Bob-2", and later "-9" goes to "-A", "-Z" to "-0" and "-0" to "-1", a ring of 36
// endings. Any other last character becomes 0.
std::string clientlist_next_name(const std::string& name) {
  std::string n = name;
  if (n.size() > 1 && n[n.size() - 2] == '-') {
    char& last = n.back();
    if ((last >= '0' && last <= '8') || (last >= 'A' && last <= 'Y'))
      ++last;
    else if (last == '9')
      last = 'A';
    else
      last = '0';
    return n;
  }
  // Up to 17 characters leave room for the suffix. From 18 on the name is brought to exactly 20
  // and its last two places are overwritten, so a name of 20 letters keeps its first 18.
  if (n.size() < 18) return n + "-2";
  n.resize(20, ' ');
  n[18] = '-';
  n[19] = '2';
  return n;
}

void clientlist_set_player_name(int slot, UmSetPlayerName m) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use) return;
  ServerClient& c = g_list.table.clients[size_t(slot)];
  std::string name = printable(m.name).substr(0, 20);
  int number = m.car_number;
  // Each pass changes the name or the number, and there are fewer clients
  // than names and numbers to step through, so this ends; the bound only
  // guards against a fault of ours.
  for (int guard = 0; guard < 4096; ++guard) {
    bool changed = false;
    // The search starts again at slot 0 after each change, because the new name may clash with a
    // slot already passed. With "Bob" and "Bob-2" taken, a third "Bob" ends as "Bob-3". The
    // client's own slot is skipped, so it may send its own name again.
    for (int i = 0; i < kSlotCount && !changed; ++i) {
      if (i == slot || !g_list.table.clients[size_t(i)].in_use ||
          !g_list.table.clients[size_t(i)].name_set)
        continue;
      if (text_equal_nocase(g_list.table.clients[size_t(i)].player_name, name)) {
        name = clientlist_next_name(name);
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (int guard = 0; guard < 100; ++guard) {
    bool changed = false;
    for (int i = 0; i < kSlotCount && !changed; ++i) {
      if (i == slot || !g_list.table.clients[size_t(i)].in_use ||
          !g_list.table.clients[size_t(i)].name_set)
        continue;
      if (g_list.table.clients[size_t(i)].car_number == number) {
        // Numbers run in a ring from 99 back to 0: with 98, 99 and 0 taken, a wish for 98 ends at
        // 1.
        number = number >= 99 ? 0 : number + 1;
        changed = true;
      }
    }
    if (!changed) break;
  }
  const std::string old = c.player_name;
  const bool first = !c.name_set;
  c.player_name = name;
  c.car_number = number;
  c.name_set = true;
  // The incoming message is reused as the broadcast with the final name, number and true slot
  // filled in, so the sender also learns what its wish was changed to.
  m.name = name;
  m.car_number = number;
  m.slot = slot;
  if (first)
    log("client " + std::to_string(slot) + " is now '" + name + "'");
  else
    log(printable(old) + " is now '" + name + "'");
  send_all(g_hooks.send_to_all, m);
}

// The host is refused because its flag has to stay at 1, as make_host set it.
void clientlist_set_ready(int slot, UmSetReady m) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use || slot == g_list.table.host)
    return;
  g_list.table.clients[size_t(slot)].ready = m.ready;
  m.slot = slot;
  send_all(g_hooks.send_to_all, m);
}

void clientlist_set_availability(int slot, const UmAvailabilityLocal& m) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use) return;
  ServerClient& c = g_list.table.clients[size_t(slot)];
  c.track_names = m.tracks;
  c.car_names = m.cars;
  c.vehicle_types = m.vehicle_types;
  c.car_checksums = m.car_checksums;
  c.track_checksums = m.track_checksums;
  c.default_track_checksum = m.track_data_checksum;
  c.program_checksum = m.program_checksum;
  if (g_hooks.info_update) g_hooks.info_update(slot);
}

// Accepts a car that is on the common list and of the session's class, otherwise puts the first
// fitting common car in its place. With cars A of type 0 and B of type 2 in class 2, a wish for A
// is answered with B and no skin.
void clientlist_set_car(int slot, UmSetCar m) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use) return;
  ServerClient& c = g_list.table.clients[size_t(slot)];
  if (m.has_display) {
    c.skin_display = m.skin_display;
    c.car_display = m.car_display;
  }
  const std::vector<std::string> common =
      g_hooks.common_cars ? g_hooks.common_cars() : std::vector<std::string>{};
  const int klass = g_hooks.vehicle_class ? g_hooks.vehicle_class() : 3;
  auto type_of = [&](const std::string& car) {
    return g_hooks.vehicle_type_of ? g_hooks.vehicle_type_of(car) : -1;
  };
  // An empty common list means that none is known yet, so any car passes, and the class test below
  // is skipped for the same reason.
  bool in_common = common.empty();
  for (const std::string& name : common) in_common = in_common || text_equal_nocase(name, m.car);
  const bool wrong_class = klass >= 0 && klass < 3 && !common.empty() && type_of(m.car) != klass;
  if (!in_common || wrong_class) {
    // Stays empty when no common car has the right class; the client then has no car, and that is
    // what is announced.
    std::string replacement;
    for (const std::string& name : common)
      if (klass >= 3 || type_of(name) == klass) {
        replacement = name;
        break;
      }
    c.skin.clear();
    c.car = replacement;
    UmSetCar answer;
    answer.slot = slot;
    answer.car = replacement;
    send_all(g_hooks.send_to_all, answer);
  } else {
    c.skin = m.skin;
    c.car = m.car;
    m.slot = slot;
    send_all(g_hooks.send_to_all, m);
  }
  log("clientlist: " + printable(c.player_name) + " is now using skin '" + printable(c.skin) +
      "', car '" + printable(c.car) + "'");
}

// A client may ask to watch or to chat. Racing is refused here, and a value that is neither racing
// nor watching is handled as chatting.
void clientlist_set_status(int slot, UmSetStatus m) {
  if (!valid(slot) || !g_list.table.clients[size_t(slot)].in_use) return;
  ServerClient& c = g_list.table.clients[size_t(slot)];
  if (m.status == int32_t(ClientStatus::kRacing)) {
    log("client " + std::to_string(slot) + " asked for racing status; refused");
    return;
  }
  if (m.status == int32_t(ClientStatus::kWatching)) {
    c.status = ClientStatus::kWatching;
    send_one(g_hooks.send_to_client, slot, UmLoadRace{});
    return;
  }
  // This line and the next read the old status, so they must run before it is overwritten. A
  // watcher that comes back without car and track lists is asked for them.
  if (c.status == ClientStatus::kWatching && c.car_names.empty() && c.track_names.empty())
    send_one(g_hooks.send_to_client, slot, UmRequestAvailability{});
  if (c.status == ClientStatus::kRacing && !c.finished) c.racing_role = 1;
  c.status = ClientStatus::kChatting;
  log(printable(c.player_name) + " is now chatting");
  m.slot = slot;
  send_all(g_hooks.send_to_all, m);
}

}  // namespace server
