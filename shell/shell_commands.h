// What the shell's own commands reach outside the menus: the program's quit,
// the start-up flags, the clipboard, the race session, the replay viewer,
// the network lobby and the career and quick-race pages that fill the
// results after a race. The program wires the record once; every slot may
// be null, and a null slot does nothing (a null flag reads 0, a null
// clipboard is empty).
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct ShellCommandNeighbours {
  // Start-up flags: the quit question may be asked (the program has
  // finished starting), the quit billboards are wanted ("-nocredits" absent).
  int (*quit_allowed)();
  int (*billboards_enabled)();
  // Posts the quit message with a code; the main loop then shuts down.
  void (*post_quit)(int code);
  // The clipboard's text in Windows-1252 ("" when empty).
  std::string (*clipboard_text)();
  // F12 in the menus: a screenshot of the screen.
  void (*screenshot)();
  // The race session: starts a session of an event type and calls
  // `on_finish` once when the player leaves it.
  void (*race_event_start)(int event_type, void (*on_finish)());
  // The replay viewer, with its return function.
  void (*replay_viewer_start)(void (*on_return)(), int flag);
  // The lobby: the host's start request, a running race, watching it.
  void (*net_request_game_start)();
  int (*net_race_in_progress)();
  void (*net_watch_race)();
  // Results pages and lap records after a race, by the launch that ran.
  void (*show_practice_best_lap)();
  void (*check_practice_record)();
  void (*show_qualifying_laps)();
  void (*check_qualifying_record)();
  void (*show_player_heat_results)();
  void (*check_heat_record)();
  void (*prepare_main_results)();
  void (*check_main_record)();
  void (*check_non_event_practice_record)();
  void (*prepare_quick_race_results)();
  void (*check_quick_race_record)();
  // The back command: the career ends when the player backs out to the
  // game menu; backing into the season menu composes the current garage
  // car's textures again.
  void (*retire)();
  void (*refresh_garage_car)();
};
void qsshell_set_command_neighbours(const ShellCommandNeighbours& neighbours);
const ShellCommandNeighbours& qsshell_command_neighbours();

// For tests: forgets the state of the message boxes, the input hook, the
// race launch and the language texts.
void shell_commands_test_reset();
