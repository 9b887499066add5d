/*
 * Binds the transport, client list, lobby, race session and server-list queries into one running
 * server session. Starting resets the modules, gives them hooks that call into each other, opens
 * the sockets and books a repeating timer; stopping cancels the timer before closing the rest.
 * Between the two, work arrives as transport events, hook calls and timer ticks, which share
 * `g_session`. That object only borrows the caller's loop and settings, so both must outlive the
 * session.
 */
#include "Server/wiring.h"

#include <cstdio>

#include "NetClient/nettext.h"
#include "Server/clientlist.h"
#include "Server/gamespy.h"
#include "Server/lobby.h"
#include "Server/race_session.h"
#include "Server/server_info.h"
#include "Server/transport.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "platform/time.h"

namespace server {
namespace {

using namespace netproto;

constexpr uint32_t kPingTimerMs = 5000;
constexpr int kPlayerLimit = 10;
// Slots 0 to 9 stay open, which matches the player limit of 10; change the two constants together.
constexpr int kFirstClosedSlot = 10;

// One server session, from `session_start` to `session_stop`.
struct Session {
  // Doubles as the running mark: `session_stop` does nothing while it is null and clears it at the
  // end.
  plat::NetLoop* loop = nullptr;
  ServerSettings* settings = nullptr;
  // The id of the pending tick only; each tick books the next and stores a new id here.
  int ping_timer = 0;
  bool quit = false;
};
Session g_session;

// Reads the count from the client list itself, so the `set_client_count` hook can ignore its
// argument.
void update_lan_info() {
  LanInfoBlock info;
  info.name = text_bounded(g_session.settings->name, 20);
  info.comment = text_bounded(g_session.settings->comment, 20);
  info.clients = clientlist_count();
  SetLANInfo(info);
}

// Slot numbers are reused, so the lobby forgets the slot before its new client is listed.
void on_connected(int slot) {
  lobby_chat_forget(slot);
  clientlist_add_client(slot);
  shell_log_line("client " + std::to_string(slot) + " has connected");
}

// The departing client's name is copied and announced while its entry still exists. Removal comes
// before the count is tested, so a count of zero means that the last client has just left.
void on_disconnected(int slot) {
  const ServerClient& c = clientlist_client(slot);
  if (c.in_use) {
    const std::string name = printable(c.player_name);
    lobby_tell_chatting(name + " has left", slot);
    shell_log_line(name + " has left");
    shell_log_line(name + " has disconnected");
    clientlist_remove_client(slot);
    if (ntd_race_running()) ntd_on_client_left(slot);
    // An empty game's next players find the server's own settings, not
    // what the last host set (after the race above has had its results).
    if (clientlist_count() == 0) {
      lobby_tick(true);
      lobby_reset();
      SetReleaseRate(0);
      SetLagSimParams(0, 0, 0, 0);
    }
  }
  // Sits outside the `in_use` test, so losing slot 0 ends a client-spawned server even if that
  // slot had no list entry. It only raises a flag; the caller has to poll it and stop the session.
  if (g_session.settings->client_spawned && slot == 0) g_session.quit = true;
}

void on_network_error(int) {
  shell_log_line("network error: " + GetLastNetError().text);
  shell_log_line("the server may be unstable, and should be restarted");
}

// Scans slots 0 to 9, the ones `session_start` leaves open, so raising `kFirstClosedSlot` means
// raising this bound as well.
void update_rules() {
  RulesState r;
  for (int i = 0; i < 10; ++i)
    r.anyone_connected = r.anyone_connected || clientlist_client(i).in_use;
  const GameSettings& gs = lobby_state().settings;
  r.comment = g_session.settings->comment;
  r.mode = gs.mode;
  r.laps = gs.laps;
  r.wetness = gs.wetness;
  r.damage = gs.damage;
  r.tyre_wear = gs.tyre_wear != 0;
  r.results_log = g_session.settings->results_log;
  SetRulesString(server_info_build_rules(r));
}

// Builds the ping list from all slots but sends it only to clients who are chatting, by UDP, where
// a lost list is replaced by the next tick's.
void ping_timer() {
  UmPingList list;
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    // The message carries 16-bit values, so a round trip of 70000 is sent as 65535 and a negative
    // one as 0.
    list.ping_ms[size_t(i)] = c.in_use ? uint16_t(std::clamp(c.round_trip_ms, 0, 65535)) : 0;
    if (g_session.settings->gamespy) {
      if (c.in_use) {
        // The string is stored by slot, but the number inside it counts only occupied slots: with
        // slots 0 and 3 in use, slot 3 is written as `name_1`, leaving no gaps.
        SetPlayerString(i, "\\name_" + std::to_string(n) + "\\" +
                               gamespy_value(printable(c.player_name)) + "\\ping_" +
                               std::to_string(n) + "\\" + std::to_string(c.round_trip_ms) +
                               "\\points_" + std::to_string(n) + "\\" + std::to_string(c.points));
        ++n;
      } else {
        // Overwrites what an earlier client left in this slot, so it is no longer reported.
        SetPlayerString(i, "");
      }
    }
  }
  if (g_session.settings->gamespy) update_rules();
  lobby_tick();
  Bytes b = um_encode(list);
  for (int i = 0; i < kSlotCount; ++i)
    if (clientlist_client(i).in_use && clientlist_client(i).status == ClientStatus::kChatting)
      SendToClientUDP(i, b);
  // Counted from the end of this tick's work, so ticks drift slightly beyond 5 s. Storing the new
  // id is what lets `session_stop` cancel it.
  g_session.ping_timer = g_session.loop->add_timer(plat::tick_count() + kPingTimerMs, ping_timer);
}

}  // namespace

bool session_start(plat::NetLoop* loop, ServerSettings* settings, const SessionOptions& options,
                   std::string* error) {
  // Comes first because the hooks below read `g_session`. An earlier session must already be
  // stopped, as its timer id is lost here.
  g_session = Session{.loop = loop, .settings = settings};
  clientlist_clear();
  lobby_reset();
  server_info_init();
  LobbyState& lobby = lobby_state();
  lobby.limits_settable = settings->limits_settable;
  lobby.kickban_allowed = settings->kickban_allowed;
  lobby.host_password = settings->host_password;

  ClientListHooks hooks;
  hooks.send_to_client = [](int slot, ByteSpan m) { SendToClient(slot, m); };
  hooks.send_to_all = [](ByteSpan m) { SendToAll(m); };
  hooks.log = [](const std::string& line) { shell_log_line(line); };
  hooks.set_client_count = [](int) { update_lan_info(); };
  hooks.on_game_empty = [] {
    ClearBans();
    SetPlayerLimit(kPlayerLimit);
    lobby_state().grid_mode = netproto::GridOrder::kRandom;
    clock_resync();
    SetMapName("");
  };
  hooks.game_settings = [] { return lobby_game_settings_message(); };
  hooks.track_choice = [] { return lobby_state().track_folder; };
  hooks.info_update = server_info_update;
  hooks.recompute_common_lists = [] { server_info_update(-1); };
  hooks.common_cars = [] { return server_info_common_cars(); };
  hooks.vehicle_class = [] { return int(lobby_state().settings.vehicle_class); };
  hooks.vehicle_type_of = server_info_type_of;
  // A slot whose messages are being refused for exceeding its budget cannot be made host.
  hooks.may_be_host = [](int slot) { return !SlotOverBudget(slot); };
  clientlist_set_hooks(hooks);

  LobbyHooks lobby_hooks;
  lobby_hooks.game_time = [] { return float(clock_get_game_time()); };
  lobby_hooks.common_tracks = [] { return server_info_common_tracks(); };
  lobby_hooks.check_vehicle_class = server_info_check_vehicle_class;
  lobby_hooks.force_cars = server_info_force_cars;
  lobby_hooks.set_map_name = [](const std::string& map) { SetMapName(map); };
  lobby_hooks.start_request = race_start_request;
  lobby_hooks.results = ntd_results;
  lobby_hooks.recompute_grid_ranks = ntd_assign_grid;
  lobby_set_hooks(lobby_hooks);
  hooks.recompute_grid_ranks = ntd_assign_grid;
  // Handed over a second time so that the client list also gets `recompute_grid_ranks`, filled in
  // after the first call.
  clientlist_set_hooks(hooks);
  RaceSessionConfig race;
  race.loop = loop;
  race.results_path = options.results_path;
  // These three look the settings up at each call, so a change made during the session is seen by
  // the race code.
  race.results_log = [] { return g_session.settings->results_log; };
  race.server_name = [] { return g_session.settings->name; };
  race.server_comment = [] { return g_session.settings->comment; };
  ntd_configure(race);

  ServerConfig config;
  config.accept_port = settings->accept_port;
  config.udp_send_buffer = 256;
  config.local_address = settings->bind_address;
  config.lan_port = options.lan_port;
  config.lan_bind_ip = options.lan_bind_ip;
  config.handler = shell_message_handler;
  config.events.client_connected = on_connected;
  config.events.client_disconnected = on_disconnected;
  config.events.network_error = on_network_error;
  config.events.tell_operator = [](const std::string& line) { shell_log_line(line); };
  if (!InitServer(loop, config)) {
    *error =
        "Error initialising server: there may be a RVA2 server or other process already using "
        "this accept port.\nTry changing the accept port or closing the other process.";
    return false;
  }
  // The caller's loop serves the sockets, so these limits are in place before the first connection
  // is handled.
  SetClientTimeOut(options.client_time_out_ms);
  SetPlayerLimit(kPlayerLimit);
  for (int slot = kFirstClosedSlot; slot < kSlotCount; ++slot) SetSlotClosed(slot, true);
  update_lan_info();
  if (settings->gamespy) {
    GameSpySettings gs;
    gs.bind_address = settings->bind_address;
    gs.base_port = options.gamespy_base_port;
    gs.secret_key = settings->secret_key;
    gs.master_host = settings->master_host;
    gs.master_port = settings->master_port;
    GameSpyReport report;
    report.host_port = [] { return GetServerPort(); };
    // Counts authorised slots, so a connection that has not yet said hello is not reported as a
    // player.
    report.num_players = [] {
      int n = 0;
      for (int i = 0; i < kSlotCount; ++i) n += SlotAuthorised(i) ? 1 : 0;
      return n;
    };
    report.max_players = [] { return GetPlayerLimit(); };
    // A taken range only moves the search one port up.
    int result = 2;
    for (int step = 0; step < 100 && result == 2; ++step) {
      result = gamespy_query_init(loop, gs, report);
      if (gs.base_port != 0) ++gs.base_port;
    }
    // Reached with another error or after 100 taken ranges. The transport is already open by now,
    // so it has to be closed before returning.
    if (result != 0) {
      ShutdownServer();
      *error = "Error initialising server: no port for the server list's queries";
      return false;
    }
    SetGameVersion("1.00");
    SetGameType("racing");
    SetGameMode("openplaying");
    SetHostName(settings->name);
    SetLocation(settings->location);
    SetMapName("");
    // Publishes the rules at once; otherwise they would be missing until the first tick, 5 s
    // later.
    update_rules();
  }
  g_session.ping_timer = loop->add_timer(plat::tick_count() + kPingTimerMs, ping_timer);
  return true;
}

// The timer goes first so that no tick runs on modules being closed. The state change is sent
// while the query side is still open, and the transport closes before the client list its events
// use is freed. A second call does nothing.
void session_stop() {
  if (!g_session.loop) return;
  g_session.loop->cancel_timer(g_session.ping_timer);
  ntd_shutdown();
  if (g_session.settings->gamespy) {
    SetGameMode("exiting");
    gamespy_send_statechanged();
    gamespy_query_shutdown();
  }
  ShutdownServer();
  clientlist_free_all();
  server_info_free();
  g_session.loop = nullptr;
}

bool session_quit_requested() { return g_session.quit; }

int session_clients_connected() { return clientlist_count(); }

std::string session_client_view() {
  std::string out;
  char line[600];
  for (int i = 0; i < kSlotCount; ++i) {
    const ServerClient& c = clientlist_client(i);
    if (!c.in_use) continue;
    // Indexed by `ClientStatus`, so the order must match the enum, and a new status needs an entry
    // here.
    static const char* const kStatus[] = {"Chatting", "Racing", "Watching"};
    // The widths are minimums: a long name pushes its row's columns right, and `snprintf` cuts a
    // row that would overflow the buffer.
    std::snprintf(line, sizeof line, "%s%-24s %2d  %-5s %-40s %-9s %dms\n",
                  i == clientlist_host() ? "*" : " ",
                  (printable(c.player_name) + " (" + std::to_string(c.car_number) + ")").c_str(), i,
                  c.ready ? "Yes" : "No",
                  (printable(c.skin_display) + " (" + printable(c.car_display) + ")").c_str(),
                  kStatus[int(c.status)], c.round_trip_ms);
    out += line;
  }
  if (out.empty()) return "no clients connected\n";
  return " Name (number)            ID  Ready Skin (Car)                               Status    "
         "Ping\n" +
         out;
}

// Goes by TCP, unlike the ping list, and only to chatting clients. The log gets the bounded text,
// the same as the clients see.
void session_send_chat(const std::string& text) {
  UmChat chat;
  chat.sender = kServerSlot;
  chat.line = text_bounded(text, 199);
  Bytes b = um_encode(chat);
  for (int i = 0; i < kSlotCount; ++i)
    if (clientlist_client(i).in_use && clientlist_client(i).status == ClientStatus::kChatting)
      SendToClient(i, b);
  shell_log_line("[Server] " + chat.line);
}

}  // namespace server
