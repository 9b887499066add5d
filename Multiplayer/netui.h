// The multiplayer client's entries that the program's start-up uses when
// its command line starts a network game ("-connect", "-host"): starting
// client networking (transport, client list, availability lists, the timer
// thread, a 30-second time-out), connecting to a server, the frame that
// delivers the transport's posts each frame, and starting the dedicated
// server program. Until the lobby exists, the frame also sends the hello
// when the server has identified the client, keeps the client list and the
// availability lists from the server's messages, and shows a network error
// through the error callback and ends networking. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "NetClient/usermsg.h"

// The error callback: a printf-style message for the player.
using NetErrorBox = void (*)(const char* format, ...);

// What client networking needs of the program. Defaults: nothing is pushed
// on the callback stack (tests pump by hand), no bind address.
struct NetuiNeighbours {
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  // The "-ip" address ("" = none).
  const char* (*bind_address)();
};
void netui_set_neighbours(const NetuiNeighbours* hooks);

// Where the LAN search goes, read from the game store's "comms settings" at
// each start of client networking: "lan search address" (dotted decimal;
// default 255.255.255.255, the local network's broadcast) and "lan search
// port" (1..65535, default 32230). A value that is not one takes its default.
struct NetuiLanSearch {
  std::string address;
  uint16_t port;
};
NetuiLanSearch netui_lan_search_settings();

// Starts client networking with the menus' exit function, the return after
// a network race and the error box; "error initialising networking on
// client" through the box when the transport cannot start.
void netui_net_connect(void (*exit_callback)(), void (*race_return)(), NetErrorBox error_box);
// Connects to the server at `address` and `port`; a connection that cannot
// begin reports "Unable to connect to server" and shuts client networking
// down. 1 when the connect is under way.
int netui_connect_to_server(const char* address, int port);
// 1 while client networking runs (from `netui_net_connect` to its end).
int netui_is_running();
// Calls the menus' exit function given to `netui_net_connect` (the lobby
// calls it as the network race starts: the race takes the screen).
void netui_call_exit_callback();
// Ends client networking; the callbacks are forgotten.
void netui_net_shutdown();
// The frame of client networking: delivers the transport's posts and shows
// a pending network error (not while errors are held).
void netui_net_frame();
// While held (a network race from its set-up to its end), a network error
// stays pending and networking keeps running: the race ends on it, and the
// race's way back shows it once the menus exist again.
void netui_hold_errors(int hold);
int netui_errors_held();

// What each message type's handler is given, in the lobby and the race
// alike.
struct NetuiMessage {
  int source;  // the source slot as the transport gives it (16 = the server)
  const netproto::UserMessage& message;
  netproto::ByteSpan bytes;  // the message from its type byte
  // A step before the handler has taken the message (the lobby logs only a
  // message that nothing took).
  bool taken = false;
};
// The step every client handler starts with: the server's refusals (network
// errors) and the client list's updates (slots, statuses, names, host,
// ready, cars, points), taken alike in the lobby and the race. True when the
// message was one of them.
bool netui_receive(const NetuiMessage& x);

// The client list's, availability lists' and network errors' part of a
// user-message handler between races: `netui_receive`, then the
// availability lists, the results and the finishes. True when the message
// was one of theirs.
bool netui_apply_list_message(int source, const netproto::UserMessage& message);

// Starts the dedicated server program "server" of the game's folder with
// "-clientspawn -port <port> -name <name> -comment <comment>" and, with
// `gamespy`, "-gamespy -location <location>"; a port whose low 16 bits are
// 0 is 32240. 1 when it started, 0 when the program is missing or does not
// start.
int netui_spawn_server(int port, const char* server_name, const char* comment, int gamespy,
                       int location);
// The arguments `netui_spawn_server` passes (for tests).
std::vector<std::string> netui_server_arguments(int port, const char* server_name,
                                                const char* comment, int gamespy, int location);
