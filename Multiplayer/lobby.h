// The lobby client: the game's side of a network game outside the race. It
// connects to a server (typed address, LAN list, or the server the game has
// just started), sends the join messages once the transport has joined,
// handles the user messages of the lobby, keeps the game settings the host
// decides, runs the lobby's frame and hands over to the network race when
// the server says "load".
//
// Threads: every function here runs on the main thread. The transport's
// network thread only checks and posts messages; `ClientPump` (called by the
// networking frame of Multiplayer/netui.h) delivers them to
// `netui_handle_message` on the main thread, so the lobby state, the stores
// and the shell are written from the main thread only. The chat list
// (Multiplayer/lobby_chat.h) has its own lock.
//
// Lifecycle: `netui_net_connect` (netui.h) -> `netui_use_lobby_handler` ->
// `netui_lobby_connect` (connect-wait frame on the callback stack) -> joined
// (lobby frame) -> `netui_server_disconnect` or `netui_net_disconnect`.
#pragma once
#include <cstdint>
#include <string>

#include "NetClient/interface.h"
#include "NetClient/usermsg.h"

// What the lobby needs of the program. Defaults: nothing is pushed on the
// callback stack (tests run the frames by hand) and no network race starts.
struct LobbyNeighbours {
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  // Starts the network race of `kind` over `laps` laps; `on_finish` brings
  // the players back to the lobby.
  void (*start_network_race)(netproto::RaceKind kind, int laps, void (*on_finish)());
  // The text of a shell string by number ("" when the menus have none).
  const char* (*load_string)(int number);
  // The local client's slot (the transport's client id).
  int (*local_slot)();
};
void lobby_set_neighbours(const LobbyNeighbours* hooks);

// The game settings the host decides (mirrored on every client).
struct LobbySettings {
  netproto::GameMode mode;
  int32_t laps;             // 1..100
  int32_t damage;           // 0..2
  float wetness;            // 0..1
  int32_t tyre_wear;        // 0/1
  int32_t vehicle_class;    // 0..2, 3 = every class
  int32_t event_index;      // series: the next event, 0-based
  int32_t event_count;      // series: events of the selected series
  int32_t series_index;     // the selected network series
  std::string series_name;  // from the last UM_GAME_SETTINGS (non-hosts)
};
LobbySettings& netui_settings();

// The availability lists' notice that the common lists changed: the lobby
// frame re-checks the car choice and the track list.
void netui_lists_changed();
// The host's UM_GAME_SETTINGS: into the lobby's settings and the game
// store's "comms settings" (damage, wetness, tyre wear, laps, class); the
// lobby shows them at its next frame.
void netui_apply_game_settings(const netproto::UmGameSettings& m);
// Makes `netui_handle_message` the transport's handler.
void netui_use_lobby_handler();
// The lobby's user-message handler (main thread, from ClientPump): the client
// list's and availability lists' messages first, then the lobby's own.
bool netui_handle_message(int source, const netproto::UserMessage& message,
                          netproto::ByteSpan bytes);

// Connects to `address`:`port` and waits for the join in the connect-wait
// frame. 1 when under way; 0 when the connect could not begin (networking
// is then shut down and the player told).
int netui_lobby_connect(const char* address, int port);
// The shell command: the typed "network game"/"server address" ("host" or
// "host:port", port 32240 when none; missing: fatal "server address missing").
void netui_join_IP();
// The frames on the callback stack.
void netui_connect_wait_frame();
void netui_lobby_frame();
// 1 while the lobby frame is on the callback stack.
int netui_in_lobby();

// The join messages, in their order.
void netui_send_join_messages();
// The host's settings, relayed to everyone.
void netui_send_game_settings();
// Host: track choice, settings and UM_START_REQUEST.
void netui_request_game_start();
// Joins a race in progress as a watcher; 0 when nobody is racing.
int netui_watch_race();
// Leaves the server; networking stays started.
void netui_server_disconnect();
// Leaves the server and ends networking.
void netui_net_disconnect();
// The network race's on-finish function: back to the lobby.
void netui_return_from_race();
// "net game info" in the shell store: wetness, its text, the event number.
void netui_update_game_info();

// Host: the selected series' first event (event count, index 0, its track).
void netui_select_series_first_event(const char* series_name);
// A shell string by number through the neighbours ("" when none).
const char* netui_shell_string(int number);
// The local client's slot.
int netui_local_slot();
// The local client is the host (1) or not (0).
int netui_is_host();
// The network series that every client can race (display names); -1 or 0: none.
int netui_series_count();
const char* netui_series_display_name(int index);

// --- LAN servers ----------------------------------------------------------
struct LanServerEntry {
  char server_name[128];  // cut at its first "."
  char host_name[128];
  char address[128];  // the reply's sender
  uint16_t port;
  char comment[128];
  char clients[4];  // "%d" for 0..999, else "???"
};
inline constexpr int kLanServerMax = 5;
// Empties the list and broadcasts the LAN query; `refresh` runs after each
// entry added.
void netui_query_lan_servers(void (*refresh)());
// The reply callback (main thread): sorted insert, at most 5, no duplicates.
bool netui_lan_reply(const char* address, const netproto::LanReply& reply);
int netui_lan_server_count();
const LanServerEntry* netui_lan_server(int index);  // null past the count
void netui_clear_lan_servers();
// Connects to LAN entry `index`; past the count nothing happens (0).
int netui_connect_lan_server(int index);

// For tests: back to the state at program start.
void lobby_test_reset();
