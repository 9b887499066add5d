// The menus' side of a network game: the named commands and feeders of the
// pages "NetEnterName", "NetGameList", "NetHost", "NetJoin", "NetChatroom"
// and "NetGameSetup", which start hosting or joining, keep the LAN list and
// the lobby's buttons up to date, send chat lines and start or watch the
// race. They live with the multiplayer client because they call it (the
// menu shell is built below it); the program installs them into the shell's
// tables by name. Main thread only; every function does nothing to the
// pages while the menus are not running.
#pragma once
#include <cstdint>

// What the commands need of the program. Defaults: starting the server
// program fails, and the time is 0.
struct NetShellNeighbours {
  // Starts the dedicated server (Multiplayer/netui.h `netui_spawn_server`).
  int (*spawn_server)(int port, const char* name, const char* comment, int gamespy, int location);
  uint32_t (*time_ms)();
};
void netcmds_shell_set_neighbours(const NetShellNeighbours* hooks);

// Commands.
void choose_net_game();
void net_refresh_serverlist();
void if_connect_server();
void spawn_and_join();
void server_address_from_clipboard();
void net_init_reg_with_gamespy();
void net_toggle_reg_with_gamespy();
int net_get_reg_with_gamespy(int);
void net_disconnect_question();
void net_kick_slot();
void send_chat_line();
void chatroom_ready_start();
void net_next_track();
void net_prev_track();
void net_change_car();
void net_leave_network();
// Feeders.
const char* retrieve_ready_start(int);
const char* net_track_choice(int);

// The lobby's button states, after each change and every lobby frame.
void qsshell_net_update_lobby_buttons();
void qsshell_net_update_host_controls();
// On the callback stack with the lobby: the chat box keeps the input, and
// the kick buttons follow the rows.
void qsshell_net_update_kick_buttons();
// Looks the lobby's buttons up on "NetChatroom" and "NetGameSetup" once, at
// shell start; each is on one of the two pages. A missing page is fatal
// ("Page %s does not exist"), and so is a button on neither ("Button %s on
// page %s does not exist").
void qsshell_net_cache_lobby_buttons();
// The shell's "quick race track" becomes the track of "net game track".
void net_track_to_quick_race_track();

// The port and address the host's own server uses: "comms settings"/"server
// port" (default 32240) and "host address" (default the machine's address).
int netcmds_server_port();

void netcmds_shell_test_reset();
