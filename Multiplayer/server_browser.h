// The internet server browser pages: the list of the servers the master
// knows for this game, three rows at a time with name, comment, ping and
// players, sorted and filtered by location; a details page with one
// server's address, location and players, and its connect.
//
// The menus call the commands and feeders by name; the list, its update and
// the status queries are NetClient/serverlist.h's; the connect is the
// lobby's. Main thread only: the list advances in a frame function.
#pragma once

#include "NetClient/serverlist.h"

// What the browser needs of the shell and the game store; the program's
// wiring fills every slot.
struct ServerBrowserNeighbours {
  void (*set_button_enabled)(const char* page, const char* button, int enabled);
  void (*pop_page)();
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  // The language library's text of a number.
  const char* (*load_string)(int id);
  // The "multiplayer" section of the shell's settings store.
  int (*get_setting)(const char* name, int fallback);
  void (*set_setting)(const char* name, int value);
  // The master server's host and list port and the game's secret key
  // (settings; "" when none is set).
  const char* (*master_host)();
  int (*master_port)();
  const char* (*secret_key)();
  // The lobby's connect: the player's identity into the comms settings,
  // the shell's input hold, then the connection.
  void (*set_comms_player_identity)();
  void (*hold_input)();
  int (*connect)(const char* address, int port);
};
void server_browser_set_neighbours(const ServerBrowserNeighbours* hooks);

// Texts of the language library: the status line and the locations.
inline constexpr int kBrowserTextIdle = 271;
inline constexpr int kBrowserTextUpdating = 721;
inline constexpr int kBrowserTextLocation0 = 323;

// Commands.
void server_browser_init();
void server_browser_shutdown();
void server_browser_cancel_or_shutdown();
void server_browser_refresh_list();
void server_browser_scroll_down();
void server_browser_scroll_up();
void server_browser_sort_list_by_column();
void server_browser_view_server();
void server_details_connect();
void server_browser_set_next_location();
void server_browser_set_prev_location();
void server_browser_toggle_filter_by_location();

// Feeders (row or player number in, text out; "" for a row without a server).
const char* server_browser_get_session_name(int row);
const char* server_browser_get_comment(int row);
const char* server_browser_get_ping(int row);
const char* server_browser_get_num_players(int row);
const char* server_browser_get_max_players(int row);
const char* server_browser_get_status(int);
const char* server_browser_get_location(int);
const char* server_details_get_session_name(int);
const char* server_details_get_comment(int);
const char* server_details_get_ip_address(int);
const char* server_details_get_location(int);
const char* server_details_get_number_players(int);
const char* server_details_get_player_name(int player);
const char* server_details_get_player_ping(int player);
int server_browser_get_filter_by_location(int);

// The list's step, run every frame while an update runs.
void server_browser_frame();
// For tests: the list and whether an update runs.
netproto::ServerList* server_browser_list();
bool server_browser_updating();
int server_browser_rows();
