/*
 * Takes the client from the connect through the lobby to the start of a race and back again. Two
 * frame functions and one message handler meet in a single state record: most messages only change
 * values or raise flags there, and the lobby frame acts on them at its next run, refreshing rows
 * and shell stores or starting the race. A connect clears the record, the wait frame polls until
 * the client has joined and then puts the lobby frame in its place, and leaving the server stops
 * clock synchronisation and takes the frames off. The list of LAN servers is kept apart from that
 * record, so a connect does not empty it.
 */
#include "Multiplayer/lobby.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FilePacker/pack_int.h"
#include "GameStructure/sif_quickrace.h"
#include "GameStructure/sif_yard.h"
#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/clock_sync.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/net_car_state.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/net_results.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netcmds_shell.h"
#include "Multiplayer/neterror.h"
#include "Multiplayer/netui.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "core/path.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/net_commands.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

using namespace netproto;

namespace {

constexpr int kDefaultServerPort = 32240;
constexpr int kMaxPlayerNumber = 99;
// Shell strings: the event number ("%d of %d") and the mismatch box's button.
constexpr int kEventNumberString = 67;
constexpr int kMismatchButtonString = 441;

// A series race ends at the flag like a single race.
RaceKind race_kind_of(GameMode mode) {
  return mode == GameMode::kLastCarRunning ? RaceKind::kLastCarRunning : RaceKind::kRaceToFlag;
}

void no_push(void (*)(), void (*)(), void (*)()) {}
void no_remove(void (*)()) {}
const char* no_string(int) { return ""; }
int transport_slot() { return GetClientID(); }

const LobbyNeighbours kDefaults = {
    .callback_push = no_push,
    .callback_remove = no_remove,
    .start_network_race = nullptr,
    .load_string = no_string,
    .local_slot = transport_slot,
};
LobbyNeighbours g_hooks = kDefaults;

// An `event_count` of 0 means that no series or host has given one yet. next_series_event sets the
// count before it divides by it.
LobbySettings default_settings() {
  return LobbySettings{.mode = GameMode::kSingleRace,
                       .laps = 10,
                       .damage = 0,
                       .wetness = 0.5f,
                       .tyre_wear = 0,
                       .vehicle_class = 3,
                       .event_index = 0,
                       .event_count = 0,
                       .series_index = 0,
                       .series_name = ""};
}

struct LobbyState {
  LobbySettings settings = default_settings();
  // Gates the chat lines of players and of the server slot. Notices such as "Race Over" and system
  // texts are added whatever its value.
  bool chat_on = false;
  // Pairs rs_start with rs_stop: the stop is called only while this is set, and sync replies are
  // passed on only then.
  bool clock_sync = false;  // clock synchronisation runs
  bool waiting = false;     // the connect-wait frame is on the stack
  bool in_lobby = false;    // the lobby frame is on the stack
  // Set after each handled message; while it is false the lobby frame stops after its cheap
  // checks.
  bool settings_changed = false;
  // Looked at only once `settings_changed` is set too, so raising this flag alone does not refresh
  // the track list.
  bool common_lists = false;
  bool load_race = false;  // UM_LOAD_RACE arrived
  int compression_level = 1;
  // `settings.series_index` counts in this list, not in the full table that series_get_record
  // uses.
  std::vector<std::string> series_names;  // network series (display = store name)
  std::string address;
};
// One lobby, from the connect to the next: cleared at each connect.
LobbyState s;

// The LAN servers found: the browser's, kept across a failed connect.
struct LanSearch {
  std::vector<LanServerEntry> servers;
  void (*refresh)() = nullptr;
  // True while more replies are wanted: set by a query, cleared when the list is full.
  bool open = false;
};
LanSearch g_lan;

// Null while the shell has no pages. Callers test the result and then leave out their shell
// writes, while the main store is still updated.
Store* shell_store() { return qsshell_page_count() > 0 ? qsshell_store() : nullptr; }

int clamp_number(int n) { return std::clamp(n, 0, kMaxPlayerNumber); }

template <typename M>
void send(const M& m) {
  SendMessageTCP(um_encode(m));
}

// Returns a copy, so the text does not depend on the store's pointer once the section is popped or
// the key is written again.
std::string comms_string(const char* key) {
  store_push_section(main_store, "comms settings");
  const char* v = store_get_string(main_store, key, "");
  std::string out = v ? v : "";
  store_pop_section(main_store);
  return out;
}

void send_track_choice(const std::string& folder) {
  UmTrackChoice m;
  m.folder = folder;
  m.has_display = true;
  // An empty folder is not looked up, and neither it nor an unknown track stops the message: the
  // folder goes out as given, with an empty display name.
  const int index = folder.empty() ? -1 : tracklist_find_track(folder.c_str());
  m.display = index >= 0 ? tracklist_get_display_name(index) : "";
  send(m);
}

// The network series: those whose every event's track is in the common list.
void build_series_list() {
  s.series_names.clear();
  for (int i = 0; i < series_count(); ++i) {
    const Series* record = series_get_record(i);
    // A series without events would pass the track test below, having no track to fail it, so it
    // is left out here.
    if (!record || record->events.empty()) continue;
    bool all = true;
    for (const SeriesEvent& e : record->events)
      if (avail_find_track(e.track) < 0) all = false;
    if (all) s.series_names.push_back(series_name(i));
  }
  // The new list can be shorter than the old one: index 2 with two series left goes back to 0.
  // With an empty list the index is 0 as well, which selected_series refuses.
  if (s.settings.series_index >= int(s.series_names.size())) s.settings.series_index = 0;
}

// Goes from the network list back to the full table by name, ignoring case, because the two have
// different indices. When two series share a name, the first in the table is taken.
const Series* selected_series() {
  if (s.settings.series_index < 0 || s.settings.series_index >= int(s.series_names.size()))
    return nullptr;
  const std::string& name = s.series_names[size_t(s.settings.series_index)];
  for (int i = 0; i < series_count(); ++i)
    if (strcasecmp(series_name(i), name.c_str()) == 0) return series_get_record(i);
  return nullptr;
}

// Host, series mode, UM_SESSION_OVER: on to the next event.
void next_series_event() {
  const Series* series = selected_series();
  if (!series || series->events.empty()) return;
  s.settings.event_count = int(series->events.size());
  // Wraps round after the last event: with 3 events, index 2 gives (2 + 1) % 3 = 0. The test for
  // an empty series above keeps the divisor from being 0.
  s.settings.event_index = (s.settings.event_index + 1) % s.settings.event_count;
  send_track_choice(series->events[size_t(s.settings.event_index)].track);
  netui_send_game_settings();
}

// Brings the host's numbers into the ranges the rest of the lobby expects, so 250 laps become 100
// and damage -1 becomes 0. The series arrives by name, and the local `series_index` is left alone.
void take_game_settings(const UmGameSettings& m) {
  LobbySettings& g = s.settings;
  g.mode = m.mode;
  g.laps = std::clamp(m.laps, 1, 100);
  g.damage = std::clamp(m.damage, 0, 2);
  g.wetness = std::clamp(m.wetness, 0.0f, 1.0f);
  g.tyre_wear = m.tyre_wear ? 1 : 0;
  g.vehicle_class = std::clamp(m.vehicle_class, 0, 3);
  // The next event names one of the series' events: a count of at least 1.
  g.event_count = std::max<int>(1, m.event_count);
  // Needs the count set just above: its lower limit of 1 keeps the upper bound here at 0 or more,
  // as std::clamp requires. Index 5 with a count of 3 becomes 2.
  g.event_index = std::clamp<int>(m.event_index, 0, g.event_count - 1);
  g.series_name = m.series_name;
  // Saved so that the next join can start from these values; netui_send_join_messages reads laps,
  // damage, wetness and tyre wear back.
  store_push_section(main_store, "comms settings");
  store_set_int(main_store, "game damage", g.damage);
  store_set_float(main_store, "game wetness", g.wetness);
  store_set_int(main_store, "game tyre wear", g.tyre_wear);
  store_set_int(main_store, "game laps", g.laps);
  store_set_int(main_store, "game vehicle class", g.vehicle_class);
  store_pop_section(main_store);
}

void show_chat(int sender, const std::string& line) {
  if (!s.chat_on) return;
  std::string text;
  if (sender == kServerSlot) {
    text = "[Server] " + line;
  } else {
    std::string name;
    {
      // The name is copied under the lock and the line is added after its release, so the chat
      // list's own lock is not taken while this one is held. A sender outside the slots gives an
      // empty name, "<> ".
      LockHold hold(clientlist_lock);
      if (sender >= 0 && sender < kClientSlots) name = client_slots[sender].player_name;
    }
    text = "<" + name + "> " + line;
  }
  netui_add_chat_line(text.c_str());
}

// Callers set `settings_changed` afterwards, so the next lobby frame sorts the rows again.
void lobby_rows_reset() {
  LockHold hold(clientlist_lock);
  for (int& r : rowmap) r = kEmptyRow;
  clientlist_local_row = -1;
}

// The two flags record what was pushed, so a second call removes nothing. A frame may call this on
// itself, as both lobby frames do when networking has ended.
void remove_lobby_frames() {
  if (s.waiting) g_hooks.callback_remove(netui_connect_wait_frame);
  if (s.in_lobby) {
    g_hooks.callback_remove(netui_lobby_frame);
    g_hooks.callback_remove(qsshell_net_update_kick_buttons);
  }
  s.waiting = false;
  s.in_lobby = false;
}

std::string race_recording_path() {
  return std::string(data_dir ? data_dir : "") + "replays\\race.tmp";
}

// Done on leaving a server, so that update_replay_button finds no recording of an earlier lobby at
// the next join.
void delete_race_recording() { fpi_remove(race_recording_path().c_str()); }

// The lobby's replay button is lit while the last race's recording exists.
void update_replay_button() {
  if (qsshell_page_count() == 0 || !qsshell_page_has_button("NetChatroom", "pbReplay")) return;
  // Opening the file for reading serves as the test that it exists; nothing is read from it.
  FILE* f = fpi_fopen(race_recording_path().c_str(), "rb");
  if (f) fpi_fclose(f);
  qsshell_set_button_enabled("NetChatroom", "pbReplay", f ? 1 : 0);
}

// The data checks failed, or the car the server accepted cannot be set up:
// the player leaves the server with the "Checksum mismatch" box.
void checksum_mismatch() {
  // Has to go out before netui_server_disconnect below ends the connection.
  send(UmCheckFailed{0});
  if (qsshell_page_count() > 0 && qsshell_page_on_stack("NetChatroom")) {
    // Pages lying over the chat room are popped first, then the chat room itself, which leaves the
    // page that led to it. The count is tested before the name because popping can empty the
    // stack.
    while (qsshell_page_count() > 0 && std::strcmp(qsshell_current_page_name(), "NetChatroom") != 0)
      qsshell_pop_page();
    if (qsshell_page_count() > 0) qsshell_pop_page();
  }
  netui_server_disconnect();
  if (qsshell_page_count() > 0)
    qsshell_message_box("Checksum mismatch", g_hooks.load_string(kMismatchButtonString), nullptr);
}

// The garage car's skin becomes the one the server accepted for the local
// slot; false when the shop has no multiplayer car of that skin.
bool take_accepted_skin() {
  std::string accepted;
  {
    // Held only while the skin is copied; the garage and shop calls below work on the copy.
    LockHold hold(clientlist_lock);
    const int own = g_hooks.local_slot();
    if (own < 0 || own >= kClientSlots) return false;
    accepted = client_slots[own].skin_to_show ? client_slots[own].skin_to_show : "";
  }
  const GarageCar* car = garage_current_car();
  if (!car) return false;
  if (strcasecmp(shop_car_skin(car->shop_entry), accepted.c_str()) == 0) return true;
  for (int n = 0; n < 1000; ++n) {
    char name[300];
    // Tries the shop names "skin\0", "skin\1" and so on. The search gives up at the first number
    // the shop does not have, so a skin's cars must be numbered from 0 without gaps to be found.
    std::snprintf(name, sizeof name, "%s\\%d", accepted.c_str(), n);
    const int entry = shop_find_car(name);
    if (entry < 0) return false;
    if (std::strchr(shop_car_avail(entry), 'm')) {
      // Cleared before adding, so the accepted car is the only one put in the garage.
      garage_clear();
      garage_add_car(entry);
      return true;
    }
  }
  return false;
}

// Runs inside the lobby frame. Clock synchronisation is not stopped and the settings stay in the
// record, so both carry on until netui_return_from_race.
void race_start() {
  // Cleared before the checks, so that a return below does not try the start again at each
  // following frame.
  s.load_race = false;
  const RaceKind kind = race_kind_of(s.settings.mode);
  // The order matters: the garage car is exchanged only after both checksum tests have passed.
  if (!carlist_verify_checksums() || !tracklist_verify_checksums() || !take_accepted_skin()) {
    checksum_mismatch();
    return;
  }
  if (!g_hooks.start_network_race) return;  // the network race is not part of this program yet
  remove_lobby_frames();
  send(UmSetReady{0, 0});
  netui_call_exit_callback();
  g_hooks.start_network_race(kind, s.settings.laps, netui_return_from_race);
}

}  // namespace

void lobby_set_neighbours(const LobbyNeighbours* hooks) {
  hook_record_install("LobbyNeighbours", &g_hooks, hooks, kDefaults);
}

// Refers to the live record: the reference stays valid across a connect, but the values go back to
// their defaults.
LobbySettings& netui_settings() { return s.settings; }

void netui_lists_changed() { s.common_lists = true; }

void netui_apply_game_settings(const UmGameSettings& m) {
  // The flag is raised here as well as in netui_handle_message, so a call from elsewhere is also
  // shown at the next frame.
  take_game_settings(m);
  s.settings_changed = true;
}

void netui_use_lobby_handler() {
  SetReleaseRate(0);
  SetMessageHandler(netui_handle_message);
  build_series_list();
}

namespace {

// The lobby's handlers, one per message type, after the list step. A type
// without one is dropped unless the list step took it.
template <typename M>
void on_message(const NetuiMessage& x, const M&) {
  // Overload choice prefers the plain functions below to this template for their own message type.
  // A new type is handled by adding such an overload ahead of netui_handle_message.
  if (!x.taken) debug_print("lobby: message %u dropped\n", unsigned(um_type_of(x.message)));
}

void on_message(const NetuiMessage&, const UmSlotList&) {
  // The list step has run by now, so the host test sees whatever the new slot list changed.
  if (netui_is_host()) netui_send_game_settings();
}

// The list step comes first, so the series are tested against the new common tracks.
void on_message(const NetuiMessage&, const UmAvailabilityCommon&) { build_series_list(); }

void on_message(const NetuiMessage&, const UmTrackChoice& m) {
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, "track choice", m.folder.c_str());
  store_pop_section(main_store);
  if (Store* shell = shell_store()) {
    store_push_section(shell, "group index");
    // A track this game does not have shows as the first one in the menu, while "track choice"
    // above keeps the folder as it was sent.
    store_set_int(shell, "quick race track", tracklist_find_track_or_first(m.folder.c_str()));
    store_pop_section(shell);
  }
}

void on_message(const NetuiMessage&, const UmChat& m) { show_chat(m.sender, m.line); }

// Only noted here. race_start removes frames and may disconnect, which is left to the lobby frame
// and not done in the middle of message delivery.
void on_message(const NetuiMessage&, const UmLoadRace&) { s.load_race = true; }

void on_message(const NetuiMessage&, const UmResults&) { netui_add_chat_line("Race Over"); }

void on_message(const NetuiMessage&, const UmGetHostFailed&) {
  netui_add_chat_line("gethost: incorrect password");
}

void on_message(const NetuiMessage&, const UmSystemText& m) { netui_add_chat_line(m.line.c_str()); }

void on_message(const NetuiMessage&, const UmSetCompression& m) {
  s.compression_level = m.value;
  nc_set_compression(m.value);
}

void on_message(const NetuiMessage&, const UmSetTuning& m) { nc_set_send_step(m.index, m.value); }

void on_message(const NetuiMessage& x, const UmSyncReply&) {
  // The raw bytes are passed on because the clock code reads the message from its type byte, not
  // from the decoded form.
  if (s.clock_sync) rs_recv_sync_req_reply(x.bytes.data(), x.bytes.size());
}

void on_message(const NetuiMessage&, const UmGameSettings& m) { netui_apply_game_settings(m); }

void on_message(const NetuiMessage&, const UmPingList& m) {
  // The own ping: the clock synchronisation's estimate, milliseconds.
  clientlist_apply_pings(m, int(std::lround(rs_ping_estimate() * 1000.0)));
}

void on_message(const NetuiMessage&, const UmSessionOver&) {
  // Only the host moves on; the others learn of the new event from the track choice and settings
  // it sends.
  if (netui_is_host() && s.settings.mode == GameMode::kSeries) next_series_event();
}

}  // namespace

bool netui_handle_message(int source, const UserMessage& message, ByteSpan bytes) {
  NetuiMessage x{source, message, bytes};
  // Must come before the visit: the handlers rely on the updated lists, and the fallback handler
  // reads `taken` to tell whether the message was dropped.
  x.taken = netui_apply_list_message(source, message);
  std::visit([&](const auto& m) { on_message(x, m); }, message);
  s.settings_changed = true;
  // The race takes the set-ups it finds queued.
  return !std::holds_alternative<UmTuneInfo>(message);
}

// Leave the old server before calling this: the reset below forgets the flags that tell which
// frames and whether clock synchronisation must be taken down.
int netui_lobby_connect(const char* address, int port) {
  if (!netui_is_running())
    debug_print("attempt to connect to server before netui_net_connect called\n");
  // A new lobby: nothing of the last one's game settings or flags; the
  // series list from the lists the game has now.
  s = LobbyState{};
  build_series_list();
  s.address = std::string(address ? address : "").substr(0, 255);
  netui_clear_chat();
  if (!netui_connect_to_server(address, port)) {
    // Releases the hold that netui_join_IP sets; on success the wait frame releases it.
    qsshell_set_input_hold(0);
    return 0;
  }
  s.waiting = true;
  g_hooks.callback_push(netui_connect_wait_frame, nullptr, nullptr);
  return 1;
}

void netui_join_IP() {
  set_comms_player_identity();
  Store* shell = qsshell_store();
  const char* text = nullptr;
  if (shell) {
    store_push_section(shell, "network game");
    text = store_get_string(shell, "server address", nullptr);
    store_pop_section(shell);
  }
  // The menus' data must give the address; an address the player emptied
  // is one that cannot be connected to, and the player is told so.
  if (!text) ETRACE_FATAL("server address missing");
  std::string host = text;
  int port = kDefaultServerPort;
  // The port is read before the string is cut at the colon: "host:4000" gives port 4000 and then
  // "host". Without a colon the default port stays.
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    host.resize(colon);
  }
  // Holds the shell's input until the attempt is decided: a failed connect, a network error and a
  // completed join each release it.
  qsshell_set_input_hold(1);
  netui_lobby_connect(host.c_str(), port);
}

void netui_connect_wait_frame() {
  if (!netui_is_running()) {  // the networking frame met an error and told the player
    qsshell_set_input_hold(0);
    remove_lobby_frames();
    return;
  }
  // Still joining: the frame stays on the stack and asks again at its next run.
  if (GetClientState() != CLIENT_JOINED) return;
  qsshell_set_input_hold(0);
  g_hooks.callback_remove(netui_connect_wait_frame);
  s.waiting = false;
  s.in_lobby = true;
  g_hooks.callback_push(netui_lobby_frame, nullptr, nullptr);
  g_hooks.callback_push(qsshell_net_update_kick_buttons, nullptr, nullptr);
  // Sent only once joined, because the messages use the local slot, which is the transport's
  // client id.
  netui_send_join_messages();
  update_replay_button();
  // Started before the flag is set, so the sync windows exist by the time replies are passed on.
  rs_start();
  s.clock_sync = true;
  s.chat_on = true;
  netui_update_game_info();
  lobby_rows_reset();
  // Makes the first lobby frame do a full refresh, which also fills the rows just emptied.
  s.settings_changed = true;
}

int netui_in_lobby() { return s.in_lobby ? 1 : 0; }

void netui_send_join_messages() {
  store_push_section(main_store, "comms settings");
  const char* stored = store_get_string(main_store, "player name", "");
  const std::string name = stored ? stored : "";
  // Without a stored number the player gets the slot number, so slot 3 plays as number 3. The
  // result is kept within 0..99.
  const int number = clamp_number(store_get_int(main_store, "player number", g_hooks.local_slot()));
  LobbySettings& g = s.settings;
  g.laps = std::clamp(store_get_int(main_store, "game laps", 10), 1, 100);
  g.damage = std::clamp(store_get_int(main_store, "game damage", 0), 0, 2);
  g.wetness = std::clamp(store_get_float(main_store, "game wetness", 0.5f), 0.0f, 1.0f);
  g.tyre_wear = store_get_int(main_store, "game tyre wear", 0) ? 1 : 0;
  // Not read back from the store: each join begins with every class allowed, until game settings
  // say otherwise.
  g.vehicle_class = 3;
  store_pop_section(main_store);
  if (Store* shell = shell_store()) {
    store_push_section(shell, "player data");
    store_set_string(shell, "player name", name.c_str());
    store_pop_section(shell);
  }
  netui_send_player_name(name.c_str(), number);
  send(netcmds_game_settings_message());
  send(UmSetReady{0, 0});
  // Comes before the garage car is read, so that the skin sent belongs to the car this check
  // leaves in place.
  netui_revalidate_car_choice();
  if (const GarageCar* car = garage_current_car())
    netui_send_skin_choice(shop_car_skin(car->shop_entry));
  send_track_choice(comms_string("track choice"));
  avail_send_lists();
  send(UmSetStatus{g_hooks.local_slot(), int32_t(ClientStatus::kChatting)});
}

void netui_send_game_settings() { SendRelayedMessage(um_encode(netcmds_game_settings_message())); }

void netui_lobby_frame() {
  qsshell_net_update_lobby_buttons();
  if (!netui_is_running()) {  // the networking frame met an error and told the player
    // The connection is already gone, so this cleans up without DisconnectFromServer. The flag
    // keeps a later netui_server_disconnect from stopping the clock a second time.
    if (s.clock_sync) rs_stop();
    s.clock_sync = false;
    delete_race_recording();
    remove_lobby_frames();
    netui_clear_chat();
    return;
  }
  // Tested ahead of `settings_changed`, and the frame ends here because race_start may have
  // removed it or left the server.
  if (s.load_race) {
    race_start();
    return;
  }
  if (!s.settings_changed) return;
  netui_sort_rows();
  netui_update_game_info();
  if (s.common_lists) {
    netui_revalidate_car_choice();
    if (Store* shell = shell_store()) {
      std::vector<const char*> tracks;
      for (int i = 0; i < avail_common_track_count(); ++i) tracks.push_back(avail_common_track(i));
      store_push_section(shell, "group sections");
      store_set_string_array(shell, "net game track", tracks.data(), int(tracks.size()));
      store_pop_section(shell);
      store_push_section(shell, "group index");
      // An index into the common list written just above, so the array and the selected entry must
      // come from the same state of that list.
      store_set_int(shell, "net game track",
                    avail_track_index(comms_string("track choice").c_str()));
      store_pop_section(shell);
      net_track_to_quick_race_track();
    }
    s.common_lists = false;
  }
  s.settings_changed = false;
  if (shell_store()) qsshell_set_store_changed();
}

void netui_update_game_info() {
  Store* shell = shell_store();
  if (!shell) return;
  char number[128];
  const char* format = g_hooks.load_string(kEventNumberString);
  // The menus' text is a format of two whole numbers; any other text is not
  // used as a format.
  int conversions = 0;
  bool plain = format != nullptr;
  // Steps over each "%d" as a pair and stops at any other "%", even "%%". `plain` has to be tested
  // first: after a text ending in "%", the step of 2 leaves `p` beyond the terminator, where
  // strchr must not look.
  for (const char* p = format; plain && (p = std::strchr(p, '%')); p += 2)
    if (p[1] == 'd')
      ++conversions;
    else
      plain = false;
  if (!plain || conversions != 2) format = "%d of %d";
  // The index counts from 0 and the text from 1: index 2 of 5 events reads "3 of 5".
  std::snprintf(number, sizeof number, format, s.settings.event_index + 1, s.settings.event_count);
  store_push_section(shell, "net game info");
  // Whole percent, rounded by adding a half: 0.256 gives 25.6 + 0.5 = 26.1, stored as 26.
  store_set_int(shell, "track wetness", int(s.settings.wetness * 100.0f + 0.5f));
  store_set_string(shell, "track wetness string", water_wetness_text(s.settings.wetness));
  store_set_string(shell, "event number string", number);
  store_pop_section(shell);
}

void netui_request_game_start() {
  if (!netui_is_host()) return;
  send_track_choice(comms_string("track choice"));
  if (Store* shell = shell_store()) {
    store_push_section(shell, "net game info");
    // Takes the menu's percent back into the settings, so 37 becomes 0.37. This has to happen
    // before the settings are sent below.
    s.settings.wetness = std::clamp(store_get_int(shell, "track wetness", 50), 0, 100) * 0.01f;
    store_pop_section(shell);
  }
  netui_send_game_settings();
  // Goes last, after the track and settings the race is to use.
  send(UmStartRequest{race_kind_of(s.settings.mode)});
}

int netui_watch_race() {
  if (!netui_race_in_progress()) return 0;
  const UmSetStatus status{g_hooks.local_slot(), int32_t(ClientStatus::kWatching)};
  SendRelayedMessage(um_encode(status));
  // The local list takes the status at once, without waiting for a message from the server.
  clientlist_apply_status(status);
  return 1;
}

// Also works when networking has already ended: only the part inside the running test needs the
// connection, and the rest is guarded by flags or can be repeated.
void netui_server_disconnect() {
  if (s.clock_sync) rs_stop();
  s.clock_sync = false;
  if (netui_is_running()) {
    DisconnectFromServer(0);
    // The next server's lobby starts as a network start's does: no players
    // and no host of this one in the rows the join's wait already shows,
    // and the game's own lists until that server sends its common ones.
    clientlist_open();
    avail_init();
  }
  delete_race_recording();
  remove_lobby_frames();
  netui_clear_chat();
  s.chat_on = false;
  s.load_race = false;
}

void netui_net_disconnect() {
  // The server is left first, because netui_server_disconnect closes the connection only while
  // networking still runs.
  netui_server_disconnect();
  netui_net_shutdown();
}

void netui_return_from_race() {
  net_race_return();
  // The race ended on a network error (a lost server, a kick, a ban): the
  // menus exist again, so the error is shown now and networking ends.
  NetErrorRecord error;
  // On this path no lobby frame is pushed, and `in_lobby` stays false as race_start left it.
  if (neterror_get(&error) || !netui_is_running()) {
    if (s.clock_sync) rs_stop();
    s.clock_sync = false;
    s.chat_on = false;
    s.load_race = false;
    netui_clear_chat();
    // Run once by hand so that the error is reported before the shutdown below.
    netui_net_frame();
    netui_net_shutdown();
    return;
  }
  // The menus again at the lobby, over the pages that lead to it.
  if (Store* shell = shell_store()) {
    // Pushed in this order so that going back from the chat room leads to the game list and then
    // to the name page.
    for (const char* page : {"NetEnterName", "NetGameList", "NetChatroom"})
      qsshell_push_page(qsshell_find_page(page));
    store_push_section(shell, "network game");
    store_set_string(shell, "chat line", "");
    store_pop_section(shell);
  }
  lobby_rows_reset();
  if (Store* shell = shell_store()) {
    store_push_section(shell, "group index");
    store_set_int(shell, "quick race track",
                  tracklist_find_track_or_first(comms_string("track choice").c_str()));
    store_pop_section(shell);
  }
  update_replay_button();
  s.in_lobby = true;
  g_hooks.callback_push(netui_lobby_frame, nullptr, nullptr);
  g_hooks.callback_push(qsshell_net_update_kick_buttons, nullptr, nullptr);
  s.chat_on = true;
  s.settings_changed = true;
  // Set directly and not through netui_use_lobby_handler, so the series list is not rebuilt here.
  SetMessageHandler(netui_handle_message);
  qsshell_net_update_lobby_buttons();
  if (nre_results_received()) net_results_show();
  netui_update_game_info();
}

// Goes by `settings.series_index`, so the choice must be stored there before the call. Without a
// valid series the event count is 1 and no track is sent.
void netui_select_series_first_event(const char*) {
  const Series* series = selected_series();
  s.settings.event_index = 0;
  s.settings.event_count = series ? std::max<int>(1, int(series->events.size())) : 1;
  if (series && !series->events.empty()) send_track_choice(series->events[0].track);
}

const char* netui_shell_string(int number) {
  const char* text = g_hooks.load_string(number);
  return text ? text : "";
}

int netui_local_slot() { return g_hooks.local_slot(); }

int netui_is_host() {
  const int own = g_hooks.local_slot();
  // The test for a negative slot matters when there is neither a local slot nor a host: two equal
  // negative values would otherwise make this client the host.
  return own >= 0 && own == clientlist_host_slot ? 1 : 0;
}

int netui_series_count() { return s.series_names.empty() ? -1 : int(s.series_names.size()); }
const char* netui_series_display_name(int index) {
  if (index < 0 || index >= int(s.series_names.size())) return nullptr;
  // Points into the list, so it is good only until the list is next rebuilt or cleared.
  return s.series_names[size_t(index)].c_str();
}

// --- LAN servers ------------------------------------------------------------

void netui_query_lan_servers(void (*refresh)()) {
  g_lan.servers.clear();
  g_lan.refresh = refresh;
  g_lan.open = true;
  // Sent after the list is emptied and opened, so that replies find it ready.
  QueryLANServers(netui_lan_reply);
}

// The return value tells the caller whether more replies are wanted. A duplicate returns true,
// since it takes no place in the list.
bool netui_lan_reply(const char* address, const LanReply& reply) {
  if (!g_lan.open || int(g_lan.servers.size()) >= kLanServerMax) return false;
  LanServerEntry e{};
  // "alpha.local" becomes "alpha". Without a dot, find gives npos and the whole name is kept.
  const std::string name = reply.info.name.substr(0, reply.info.name.find('.'));
  std::snprintf(e.server_name, sizeof e.server_name, "%s", name.c_str());
  std::snprintf(e.host_name, sizeof e.host_name, "%s", reply.host_name.c_str());
  std::snprintf(e.address, sizeof e.address, "%s", address ? address : "");
  e.port = reply.accept_port;
  std::snprintf(e.comment, sizeof e.comment, "%s", reply.info.comment.c_str());
  // The field has 4 bytes, three digits and the terminator, hence the limit of 999.
  if (reply.info.clients >= 0 && reply.info.clients <= 999)
    std::snprintf(e.clients, sizeof e.clients, "%d", int(reply.info.clients));
  else
    std::snprintf(e.clients, sizeof e.clients, "???");
  // Compares the texts as cut for storage. The address is not part of the test, so a server that
  // answers from two addresses is listed once, under the first.
  for (const LanServerEntry& old : g_lan.servers)
    if (old.port == e.port && std::strcmp(old.host_name, e.host_name) == 0 &&
        std::strcmp(old.server_name, e.server_name) == 0 &&
        std::strcmp(old.comment, e.comment) == 0)
      return true;
  // Finds the first name that sorts after the new one: "b" goes before "c" in "a", "c". Equal
  // names stay in order of arrival.
  auto at = std::find_if(
      g_lan.servers.begin(), g_lan.servers.end(),
      [&](const LanServerEntry& old) { return std::strcmp(old.server_name, e.server_name) > 0; });
  g_lan.servers.insert(at, e);
  if (g_lan.refresh) g_lan.refresh();
  // The fifth entry makes this 5 < 5, which is false: the caller is told to stop, and later
  // replies are refused until a new query.
  g_lan.open = int(g_lan.servers.size()) < kLanServerMax;
  return g_lan.open;
}

int netui_lan_server_count() { return int(g_lan.servers.size()); }
// The pointer is into the vector, so the next entry added or a clear can make it invalid.
const LanServerEntry* netui_lan_server(int index) {
  return index >= 0 && index < int(g_lan.servers.size()) ? &g_lan.servers[size_t(index)] : nullptr;
}
// Leaves `open` and `refresh` alone, so replies to a query still under way go on filling the list.
void netui_clear_lan_servers() { g_lan.servers.clear(); }

int netui_connect_lan_server(int index) {
  const LanServerEntry* e = netui_lan_server(index);
  if (!e) return 0;
  // Copied because the entry lives in the LAN list, while the connect should not depend on that
  // list staying unchanged.
  const std::string address = e->address;
  return netui_lobby_connect(address.c_str(), e->port);
}

void lobby_test_reset() {
  s = LobbyState();
  g_lan = LanSearch{};
  netui_clear_chat();
}
