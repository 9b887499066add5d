// The lobby's wiring: its neighbours, and its commands and feeders
// installed by name into the menu shell's tables.
#include "Multiplayer/avail.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/net_results.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netcmds_shell.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "core/hook_record.h"
#include "platform/time.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/language_texts.h"
#include "shell/named_functions.h"
#include "shell/shell.h"

namespace {

// The result is 32 bits wide and wraps after 4294967296 ms, about 49.7 days. Elapsed time should
// come from unsigned subtraction: from 4294967290 to 4 gives 10 ms, where a plain comparison would
// put the later time first.
uint32_t lobby_time_ms() { return plat::tick_count(); }

// The lobby's way back from the race, kept from the start to the race's end.
void (*g_race_return)() = nullptr;
// Has the int-returning form that nre_start_race is given, and calls the lobby's stored void
// function. The pointer is kept after the call until the next start replaces it; a null one is
// skipped, and the result is 0 either way.
int race_returned() {
  if (g_race_return) g_race_return();
  return 0;
}
// Stores the return function before starting the race, so that race_returned finds it even if the
// race were to end during the start. There is one pointer for the whole program, so a second start
// replaces the first one's way back.
void start_network_race(netproto::RaceKind kind, int laps, void (*on_finish)()) {
  g_race_return = on_finish;
  nre_start_race(kind, laps, race_returned);
}

template <typename F>
void row_command(const char* name, F f) {
  named_functions_install_command(name, f);
}

}  // namespace

void wiring_net_watch_race() { netui_watch_race(); }

// Loaded means that the shell holds at least one page; the count is reduced to 1 or 0.
int wiring_net_shell_loaded() { return qsshell_page_count() > 0 ? 1 : 0; }

// Reads the settings at each call, so a class changed in the lobby shows at once.
int wiring_net_vehicle_class() { return netui_settings().vehicle_class; }

// Turns a car's entry number into its position in the availability list, since netui_take_car
// takes the position. If the list held entries 7, 12 and 30, entry 12 would take position 1. An
// entry that is not listed, or an empty list, leaves the present choice alone.
void wiring_net_take_fallback_car(int entry) {
  for (int p = 0; p < avail_car_count(); ++p)
    if (avail_car_entry(p) == entry) {
      // The first match wins, and the return keeps a repeated entry from taking a second car.
      netui_take_car(p);
      return;
    }
}

void wiring_lobby() {
  // The lobby's start goes through the local start_network_race, which keeps the way back, and not
  // straight to nre_start_race.
  lobby_set_neighbours(record_ptr(LobbyNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .start_network_race = start_network_race,
      .load_string = qsshell_text,
      .local_slot = GetClientID,
  }));
  netcmds_shell_set_neighbours(record_ptr(NetShellNeighbours{
      .spawn_server = netui_spawn_server,
      .time_ms = lobby_time_ms,
  }));

  struct Command {
    const char* name;
    ShellCommandFn function;
  };
  // The menus find a command by the string, not by the function. The two agree in every row but
  // one: "netui_net_disconnect" runs net_leave_network. Renaming a function is therefore harmless,
  // while changing a string cuts off the pages that use it.
  static constexpr Command kCommands[] = {
      {"if_connect_server", if_connect_server},
      {"send_chat_line", send_chat_line},
      {"choose_net_game", choose_net_game},
      {"spawn_and_join", spawn_and_join},
      {"netui_net_disconnect", net_leave_network},
      {"netui_server_disconnect", netui_server_disconnect},
      {"netui_toggle_ready", netui_toggle_ready},
      {"chatroom_ready_start", chatroom_ready_start},
      {"net_change_car", net_change_car},
      {"net_next_track", net_next_track},
      {"net_prev_track", net_prev_track},
      {"net_disconnect_question", net_disconnect_question},
      {"net_kick_slot", net_kick_slot},
      {"netui_increase_laps", netui_increase_laps},
      {"netui_decrease_laps", netui_decrease_laps},
      {"netui_next_gamemode", netui_next_gamemode},
      {"netui_prev_gamemode", netui_prev_gamemode},
      {"netui_next_series", netui_next_series},
      {"netui_prev_series", netui_prev_series},
      {"net_refresh_serverlist", net_refresh_serverlist},
      {"netui_next_car_model", netui_next_car_model},
      {"netui_prev_car_model", netui_prev_car_model},
      {"netui_next_car_skin", netui_next_car_skin},
      {"netui_prev_car_skin", netui_prev_car_skin},
      {"netui_join_IP", netui_join_IP},
      {"server_address_from_clipboard", server_address_from_clipboard},
      {"netui_damage_prev", netui_damage_prev},
      {"netui_damage_next", netui_damage_next},
      {"netui_track_wetness", netui_track_wetness},
      {"netui_toggle_tyrewear", netui_toggle_tyrewear},
      {"netui_scroll_chat_up", netui_scroll_chat_up},
      {"netui_scroll_chat_down", netui_scroll_chat_down},
      {"netui_vehicle_class_next", netui_vehicle_class_next},
      {"netui_vehicle_class_prev", netui_vehicle_class_prev},
      {"net_init_reg_with_gamespy", net_init_reg_with_gamespy},
      {"net_toggle_reg_with_gamespy", net_toggle_reg_with_gamespy},
      {"net_results_up", net_results_up},
      {"net_results_down", net_results_down},
  };
  for (const Command& c : kCommands) row_command(c.name, c.function);

  struct Feeder {
    const char* name;
    ShellFeederFn function;
  };
  // Slot, server list and option texts share one table because their functions have the same type;
  // on/off values belong in the toggle table below.
  static constexpr Feeder kFeeders[] = {
      {"retrieve_chat_line", retrieve_chat_line},
      {"retrieve_ready_start", retrieve_ready_start},
      {"netui_slot_playername", netui_slot_playername},
      {"netui_player_skinname", netui_player_skinname},
      {"netui_serverlist_servername", netui_serverlist_servername},
      {"netui_serverlist_connections", netui_serverlist_connections},
      {"netui_serverlist_comment", netui_serverlist_comment},
      {"netui_slot_ping", netui_slot_ping},
      {"netui_slot_points", netui_slot_points},
      {"netui_slot_carnumber", netui_slot_carnumber},
      {"netui_slot_skinname", netui_slot_skinname},
      {"netui_lap_count", netui_lap_count},
      {"net_track_choice", net_track_choice},
      {"netui_game_mode", netui_game_mode},
      {"netui_series_name", netui_series_name},
      {"netui_damage_option", netui_damage_option},
      {"netui_vehicle_class_option", netui_vehicle_class_option},
  };
  for (const Feeder& f : kFeeders) named_functions_install_feeder(f.name, f.function);

  struct Toggle {
    const char* name;
    ShellToggleFeederFn function;
  };
  // Here too one name differs from its function: "netui_can_scroll" is served by
  // netui_can_scroll_feeder.
  static constexpr Toggle kToggles[] = {
      {"netui_slot_isready", netui_slot_isready},
      {"netui_slot_ishost", netui_slot_ishost},
      {"netui_tyrewear_option", netui_tyrewear_option},
      {"netui_can_scroll", netui_can_scroll_feeder},
      {"net_get_reg_with_gamespy", net_get_reg_with_gamespy},
  };
  for (const Toggle& t : kToggles) named_functions_install_toggle(t.name, t.function);
  // The browser's hooks and names go in with the lobby's, so a caller of wiring_lobby does not
  // call this one as well.
  wiring_server_browser();
}
