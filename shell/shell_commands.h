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
  int (*quit_allowed)() = nullptr;
  int (*billboards_enabled)() = nullptr;
  // Posts the quit message with a code; the main loop then shuts down.
  void (*post_quit)(int code) = nullptr;
  // The clipboard's text in Windows-1252 ("" when empty).
  std::string (*clipboard_text)() = nullptr;
  // F12 in the menus: a screenshot of the screen.
  void (*screenshot)() = nullptr;
  // The race session: starts a session of an event type and calls
  // `on_finish` once when the player leaves it.
  void (*race_event_start)(int event_type, void (*on_finish)()) = nullptr;
  // The replay viewer, with its return function.
  void (*replay_viewer_start)(void (*on_return)(), int flag) = nullptr;
  // The lobby: the host's start request, a running race, watching it.
  void (*net_request_game_start)() = nullptr;
  int (*net_race_in_progress)() = nullptr;
  void (*net_watch_race)() = nullptr;
  // Results pages and lap records after a race, by the launch that ran.
  void (*show_practice_best_lap)() = nullptr;
  void (*check_practice_record)() = nullptr;
  void (*show_qualifying_laps)() = nullptr;
  void (*check_qualifying_record)() = nullptr;
  void (*show_player_heat_results)() = nullptr;
  void (*check_heat_record)() = nullptr;
  void (*prepare_main_results)() = nullptr;
  void (*check_main_record)() = nullptr;
  void (*check_non_event_practice_record)() = nullptr;
  void (*prepare_quick_race_results)() = nullptr;
  void (*check_quick_race_record)() = nullptr;
  // The back command: the career ends when the player backs out to the
  // game menu; backing into the season menu composes the current garage
  // car's textures again.
  void (*retire)() = nullptr;
  void (*refresh_garage_car)() = nullptr;
};
void qsshell_set_command_neighbours(const ShellCommandNeighbours& neighbours);
const ShellCommandNeighbours& qsshell_command_neighbours();

// For tests: forgets the state of the message boxes, the input hook, the
// race launch and the language texts.
void shell_commands_test_reset();
