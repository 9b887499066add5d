// The game program's entry, its window and message loop, and the two small
// stacks through which every game mode plugs into the loop and the window.
//
// The callback stack holds up to 10 {frame, deactivate, activate} entries;
// while the program is active the loop calls every entry's frame function,
// oldest first, re-reading the count before each call; an entry removed
// during a call (the caller's own or another) skips no other entry. The window-procedure
// stack holds up to 10 hooks that see every message the window procedure
// does not handle itself, oldest first, until one sets `handled`.
//
// A lost renderer device keeps the program inactive: an activation that
// arrives while `D3D8_IsDeviceAvailable` answers false runs no activate
// function and waits; a later activation, or the loop's next pass once the
// device can be reset, runs the activate functions (the renderer's Resume).
//
// Everything here runs on the main thread; the stacks have no lock.
//
// Prefix `shell_`, not the file's name: the program's loop, its stacks and
// its flags (`shell_active`, `shell_running`) are the shell every game mode
// runs inside, and the modes' own modules name them so.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

struct CallbackStackEntry {
  void (*frame)();
  void (*deactivate)();
  void (*activate)();
};

using WindowHook = intptr_t (*)(plat::Window* window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam, int* handled);

constexpr int kCallbackStackMax = 10;
constexpr int kWndProcStackMax = 10;
constexpr int kDefaultServerPort = 32240;

extern void* game_instance;
extern plat::Window* game_window;
extern int shell_active;
extern int shell_ignore_next_activation;
extern int shell_show_loading_pictures;
extern int shell_show_billboards_on_quit;
extern int shell_running;
extern int shell_network_mode;
extern char net_bind_address[17];

// The whole life of the program; returns the quit message's code, or 0 when
// start-up stops early.
int shell_start(const char* command_line, void* instance);
intptr_t shell_window_proc(plat::Window* window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam);

void shell_callback_push(void (*frame)(), void (*deactivate)(), void (*activate)());
void shell_callback_remove(void (*frame)());
int shell_callback_count();
const CallbackStackEntry& shell_callback_entry(int index);
void shell_wndproc_push(WindowHook hook);
void shell_wndproc_remove(WindowHook hook);
int shell_wndproc_count();

// The command text: the bytes of "clo.txt" in the working folder (when it
// exists), one blank, then the real command line; tabs, line feeds and
// carriage returns become blanks.
std::string shell_build_command_text(const char* command_line);

// The options that start a network game, read from the command text.
struct NetworkOptions {
  bool connect = false;  // "-connect": join a server
  char connect_address[22] = "";
  int connect_port = kDefaultServerPort;
  bool host = false;  // "-host" (without "-connect"): start a server and join it
  char host_address[50] = "127.0.0.1";
  int host_port = kDefaultServerPort;
  char name[21] = "";  // "-name"
  bool have_name = false;
  char bind_address[17] = "";           // "-ip"
  char server_name[21] = "New Server";  // "-hostname"
  bool gamespy = false;                 // "-gamespy"
  int location = 0;                     // "-location "
};
NetworkOptions shell_parse_network_options(const std::string& text);
// Network mode: a name given with "-name" goes into the game store as
// "player name" of section "comms settings", as written; nothing without one.
void shell_store_network_name(const NetworkOptions& options);
// "-nointro" anywhere in the first 255 characters, in any case.
bool shell_text_has_nointro(const std::string& text);

// A network game from the command line: the menus on the network game
// list, client networking with the menus' callbacks, the player's identity
// (and the "-name" given) in the game store, then the connection to the
// server of "-connect", or of "-host" once its server has been started.
void shell_start_network_game(const NetworkOptions& options);
// The pages over the main menu at a start that is not a network game: the
// intro page when the game store asks for it (and "-nointro" is absent),
// the language page on top for the European editions.
void shell_push_first_pages();
// Runs the message loop until the quit message; returns its code. The loop
// runs `main_shutdown` when the quit message arrives, empties both stacks,
// then closes the instance lock and destroys the game window. While the program is
// inactive or the callback stack is empty it waits for the next message;
// while an activation waits for a lost device it looks again every 100 ms.
int shell_message_loop();
// The program's one pump for modal loops (loading bar, splash pictures, the
// menus' start-up): dispatches the waiting window messages but leaves the
// quit message queued, so that the main loop ends the program through its
// normal shutdown. Returns 1 when the quit message is waiting.
int shell_pump_messages();
// Takes up an activation that came while the renderer's device was lost,
// when the device can now be reset (the loop calls it while inactive).
void shell_retry_activation();
// Test seam: the loop's wait (plat::msg_wait). nullptr restores it.
void shell_set_loop_wait(bool (*wait)(uint32_t ms));
// Test seam: resets both stacks and the module's flags.
void shell_test_reset();
