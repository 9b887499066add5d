// The multiplayer client's entries that the program's start-up uses when
// its command line starts a network game ("-connect", "-host"), in the
// least form until the client's transport and lobby exist: client
// networking keeps the menus' callbacks, a connection cannot be made yet
// and says so through the error callback, and the dedicated server program
// can be started. Main thread only.
#pragma once
#include <string>
#include <vector>

// The error callback: a printf-style message for the player.
using NetErrorBox = void (*)(const char* format, ...);

// Starts client networking with the menus' exit function, the return after
// a network race and the error box.
void netui_net_connect(void (*exit_callback)(), void (*race_return)(), NetErrorBox error_box);
// Connects to the server at `address` and `port`; a connection that fails
// reports "Unable to connect to server" and shuts client networking down.
// 1 when connected.
int netui_connect_to_server(const char* address, int port);
// 1 while client networking runs (from `netui_net_connect` to its end).
int netui_is_running();
// Ends client networking; the callbacks are forgotten.
void netui_net_shutdown();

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
