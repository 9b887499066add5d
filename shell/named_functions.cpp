/*
 * Builds the tables that turn the function names used by the shell's menus into callable
 * functions, and lets code outside the shell supply many of those functions at run time. A lookup
 * turns a name into an index through `function_names_*` and reads the function at that index. For
 * an installable name, that function is a small forwarder which searches the installed list at the
 * moment it is called. Installs may therefore come after a lookup and still take effect. The
 * installed lists and the links are plain globals without locks, so installing and running must
 * not overlap on different threads.
 */
#include "shell/named_functions.h"

#include <strings.h>

#include <iterator>
#include <vector>

#include "core/etrace.h"
#include "shell/credits.h"
#include "shell/function_names.h"
#include "shell/game_options.h"
#include "shell/input_hook.h"
#include "shell/input_options.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/sound_options.h"
#include "shell/video_options.h"

int sound_options_enabled = 1;

namespace {

// Hooks behind `pop_page` and `ifClearInput`. Both test their pointer before calling it, so a hook
// that is null turns its command into a no-op.
ShellCommandLinks g_links;

// The table entries that run the function installed under their name, by
// kind: an entry without an install does nothing (tests that run the shell
// alone); the program's wiring installs one for each.
std::vector<const char*>& forwarded(ShellFunctionKind kind) {
  // A local static is built on the first call, so the lists exist before the macro-made constants
  // below start adding names during static initialisation. The kind's numeric value is the index,
  // so the kinds must stay within 0 to 3; a fifth kind needs a larger array.
  static std::vector<const char*> names[4];
  return names[int(kind)];
}
// Returns a value only so that it can initialise a namespace-scope constant, which makes the call
// run once at program start without anyone calling it. The pointer is kept as given; the macros
// pass string literals, which live as long as the program.
bool note_forwarded(ShellFunctionKind kind, const char* name) {
  forwarded(kind).push_back(name);
  return true;
}

// Commands of modules built above the shell, installed by name.
struct InstalledCommand {
  // Held as a pointer, not copied: the string handed to the install function must stay alive and
  // unchanged while the entry exists. A string literal meets this.
  const char* name;
  ShellCommandFn function;
};
// Holds at most one entry for a name, compared without regard to case, because the install
// function replaces a match instead of adding a second. The searches rely on this when they stop
// at the first match.
std::vector<InstalledCommand> g_installed;
struct InstalledFeeder {
  const char* name;
  ShellFeederFn function;
};
// Follows the same rule as `g_installed`: one entry for a name, ignoring case. It is a separate
// list, so a feeder and a command may share a name without clashing.
std::vector<InstalledFeeder> g_installed_feeders;
struct InstalledToggle {
  const char* name;
  ShellToggleFeederFn function;
};
// The third separate list, again with one entry for a name, so installing a toggle never replaces
// a command or a feeder.
std::vector<InstalledToggle> g_installed_toggles;

// Finds the feeder by name on each call and hands `argument` through unchanged. Null means that
// nothing is installed, but an installed feeder may return null as well, so the result alone does
// not tell the two apart; `named_functions_entry_built` does.
const char* run_installed_feeder(const char* name, int argument) {
  for (const InstalledFeeder& f : g_installed_feeders)
    if (strcasecmp(f.name, name) == 0) return f.function(argument);
  return nullptr;
}

// Works as the feeder search does, with -1 as the answer when no toggle of that name is installed.
// An installed function's own result is passed through as it is, whatever its value.
int run_installed_toggle(const char* name, int argument) {
  for (const InstalledToggle& f : g_installed_toggles)
    if (strcasecmp(f.name, name) == 0) return f.function(argument);
  return -1;
}

// Runs the command installed under `name`, and does nothing when there is none. A menu can
// therefore name a command whose module was not wired in, and pressing its button has no effect.
void run_installed(const char* name) {
  for (const InstalledCommand& c : g_installed)
    if (strcasecmp(c.name, name) == 0) {
      c.function();
      // Leaves right after the call, which also matters if the command itself installs another
      // one: that can make the vector grow and move its elements, and the loop must not go on with
      // the old positions.
      return;
    }
}

// Fills the reserved rows of the command table. Such a row keeps the commands after it at their
// index, and anyone who calls through it gets a function that does nothing instead of a null
// pointer.
void reserved_command() {}
// Commands that go through `g_links` instead of the installed list. They are not recorded as
// forwarded, which is why `named_functions_entry_built` has to check them by name.
void pop_page() {
  if (g_links.pop_page) g_links.pop_page();
}
void ifClearInput() {
  if (g_links.clear_input) g_links.clear_input();
}

// Makes a function with exactly the command's name, so the table row further down can refer to it,
// and records the name as forwarded. For example, `INSTALLED_COMMAND(save_replay)` defines
// `save_replay()`, which calls `run_installed("save_replay")`, and a constant
// `save_replay_forwarded` whose initialiser adds the name to the list. A name listed here must not
// also be a global function declared in an included header, since the table row would then be
// ambiguous. Remove the line here when the shell gets its own version. The macro carries its own
// final semicolon.
#define INSTALLED_COMMAND(name)         \
  void name() { run_installed(#name); } \
  [[maybe_unused]] const bool name##_forwarded = note_forwarded(ShellFunctionKind::kCommand, #name);
// The feeder form: the made function takes the argument and returns the installed feeder's text,
// or null without an install. The name goes into the feeder list, so it is checked only when that
// kind is asked for.
#define INSTALLED_FEEDER(name)                                                     \
  const char* name(int argument) { return run_installed_feeder(#name, argument); } \
  [[maybe_unused]] const bool name##_forwarded = note_forwarded(ShellFunctionKind::kFeeder, #name);
// The toggle form: it returns the installed function's number, or -1 without an install. The
// attribute on the constant keeps compilers from warning that nothing reads it; only the side
// effect of its initialiser is wanted.
#define INSTALLED_TOGGLE(name)                                             \
  int name(int argument) { return run_installed_toggle(#name, argument); } \
  [[maybe_unused]] const bool name##_forwarded =                           \
      note_forwarded(ShellFunctionKind::kToggleFeeder, #name);

// The order of these lines has no effect on the tables, whose order comes from
// `named_function_list.h`. To add an installable function, put its name both here and in that
// list: this line defines the function and the list gives it a row and an index. Listing a name
// twice here fails to compile, as the function would be defined twice.
INSTALLED_COMMAND(if_connect_server)
INSTALLED_COMMAND(send_chat_line)
INSTALLED_COMMAND(choose_net_game)
INSTALLED_COMMAND(spawn_and_join)
INSTALLED_COMMAND(netui_net_disconnect)
INSTALLED_COMMAND(netui_server_disconnect)
INSTALLED_COMMAND(netui_toggle_ready)
INSTALLED_COMMAND(chatroom_ready_start)
INSTALLED_COMMAND(sif_begin_career)
INSTALLED_COMMAND(sif_next_garage_car)
INSTALLED_COMMAND(sif_prev_garage_car)
INSTALLED_COMMAND(sif_retire)
INSTALLED_COMMAND(sif_enter_raceshop)
INSTALLED_COMMAND(buy_new_car)
INSTALLED_COMMAND(sif_next_yard_car)
INSTALLED_COMMAND(sif_prev_yard_car)
INSTALLED_COMMAND(query_car_purchase)
INSTALLED_COMMAND(sif_purchase_car)
INSTALLED_COMMAND(sif_prepare_series_list)
INSTALLED_COMMAND(sif_series_list_down)
INSTALLED_COMMAND(sif_series_list_up)
INSTALLED_COMMAND(sif_prepare_race_schedule)
INSTALLED_COMMAND(sif_race_schedule_down)
INSTALLED_COMMAND(sif_race_schedule_up)
INSTALLED_COMMAND(sif_prepare_points_standings)
INSTALLED_COMMAND(sif_points_standings_down)
INSTALLED_COMMAND(sif_points_standings_up)
INSTALLED_COMMAND(sif_prepare_game_options)
INSTALLED_COMMAND(sif_prev_career_opponents)
INSTALLED_COMMAND(sif_next_career_opponents)
INSTALLED_COMMAND(sif_enter_event)
INSTALLED_COMMAND(sif_prepare_practice)
INSTALLED_COMMAND(sif_prepare_practice_lap_times)
INSTALLED_COMMAND(sif_practice_lap_times_up)
INSTALLED_COMMAND(sif_practice_lap_times_down)
INSTALLED_COMMAND(sif_skip_practice)
INSTALLED_COMMAND(sif_prepare_qualifying)
INSTALLED_COMMAND(sif_prepare_qualifying_order)
INSTALLED_COMMAND(sif_qualifying_order_up)
INSTALLED_COMMAND(sif_qualifying_order_down)
INSTALLED_COMMAND(sif_prepare_overall_qualifying_results)
INSTALLED_COMMAND(sif_overall_qualifying_results_up)
INSTALLED_COMMAND(sif_overall_qualifying_results_down)
INSTALLED_COMMAND(sif_skip_qualifying)
INSTALLED_COMMAND(tune_gearratio_first_up)
INSTALLED_COMMAND(tune_gearratio_first_down)
INSTALLED_COMMAND(tune_gearratio_second_up)
INSTALLED_COMMAND(tune_gearratio_second_down)
INSTALLED_COMMAND(tune_gearratio_third_up)
INSTALLED_COMMAND(tune_gearratio_third_down)
INSTALLED_COMMAND(tune_gearratio_fourth_up)
INSTALLED_COMMAND(tune_gearratio_fourth_down)
INSTALLED_COMMAND(sif_begin_heats)
INSTALLED_COMMAND(sif_non_player_heat_continue)
INSTALLED_COMMAND(sif_heat_results_up)
INSTALLED_COMMAND(sif_heat_results_down)
INSTALLED_COMMAND(sif_heat_results_continue)
INSTALLED_COMMAND(sif_prepare_heat_grid)
INSTALLED_COMMAND(sif_prepare_heat_lap_times)
INSTALLED_COMMAND(sif_heat_lap_times_up)
INSTALLED_COMMAND(sif_heat_lap_times_down)
INSTALLED_COMMAND(sif_heat_skip_to_race)
INSTALLED_COMMAND(sif_non_player_main_continue)
INSTALLED_COMMAND(sif_prepare_main_results)
INSTALLED_COMMAND(sif_main_results_up)
INSTALLED_COMMAND(sif_main_results_down)
INSTALLED_COMMAND(sif_main_results_continue)
INSTALLED_COMMAND(sif_prepare_main_grid)
INSTALLED_COMMAND(sif_prepare_main_lap_times)
INSTALLED_COMMAND(sif_main_lap_times_up)
INSTALLED_COMMAND(sif_main_lap_times_down)
INSTALLED_COMMAND(sif_main_skip_to_race)
INSTALLED_COMMAND(sif_event_over_continue)
INSTALLED_COMMAND(sif_series_over_continue)
INSTALLED_COMMAND(sif_overall_qualifying_results_continue)
INSTALLED_COMMAND(sif_qualifying_prize_money_ok)
INSTALLED_COMMAND(sif_heat_prize_money_ok)
INSTALLED_COMMAND(sif_main_prize_money_ok)
INSTALLED_COMMAND(sif_appearance_money_ok)
INSTALLED_COMMAND(sif_series_prize_money_ok)
INSTALLED_COMMAND(sif_skip_remainder)
INSTALLED_COMMAND(sif_skip_remainder_prompt_yes)
INSTALLED_COMMAND(net_change_car)
INSTALLED_COMMAND(net_next_track)
INSTALLED_COMMAND(net_prev_track)
INSTALLED_COMMAND(net_disconnect_question)
INSTALLED_COMMAND(net_kick_slot)
INSTALLED_COMMAND(sif_skip_event_prompt_yes)
INSTALLED_COMMAND(sif_prepare_tuning_wheels)
INSTALLED_COMMAND(sif_read_tuning_wheels)
INSTALLED_COMMAND(sif_reset_tuning_wheels)
INSTALLED_COMMAND(sif_prepare_tuning_suspension)
INSTALLED_COMMAND(LoadGameConfirm)
INSTALLED_COMMAND(SaveGameConfirm)
INSTALLED_COMMAND(sif_set_tyre_compound)
INSTALLED_COMMAND(sif_prepare_repairs)
INSTALLED_COMMAND(sif_replace_tire_0)
INSTALLED_COMMAND(sif_replace_tire_1)
INSTALLED_COMMAND(sif_replace_tire_2)
INSTALLED_COMMAND(sif_replace_tire_3)
INSTALLED_COMMAND(sif_repair_engine)
INSTALLED_COMMAND(netui_increase_laps)
INSTALLED_COMMAND(netui_decrease_laps)
INSTALLED_COMMAND(netui_next_gamemode)
INSTALLED_COMMAND(netui_prev_gamemode)
INSTALLED_COMMAND(netui_next_series)
INSTALLED_COMMAND(netui_prev_series)
INSTALLED_COMMAND(net_refresh_serverlist)
INSTALLED_COMMAND(sif_prepare_parts)
INSTALLED_COMMAND(sif_tire_upgrade_up)
INSTALLED_COMMAND(sif_tire_upgrade_down)
INSTALLED_COMMAND(sif_purchase_tire_upgrade)
INSTALLED_COMMAND(sif_purchase_upgrade_verified)
INSTALLED_COMMAND(sif_prepare_tuning_chassis)
INSTALLED_COMMAND(sif_read_tuning_chassis)
INSTALLED_COMMAND(sif_reset_tuning_chassis)
INSTALLED_COMMAND(sif_adjust_weight_0)
INSTALLED_COMMAND(sif_adjust_weight_1)
INSTALLED_COMMAND(sif_adjust_weight_2)
INSTALLED_COMMAND(sif_adjust_weight_3)
INSTALLED_COMMAND(retire_prompt)
INSTALLED_COMMAND(sif_engine_upgrade_up)
INSTALLED_COMMAND(sif_engine_upgrade_down)
INSTALLED_COMMAND(sif_purchase_engine_upgrade)
INSTALLED_COMMAND(sif_exhaust_upgrade_up)
INSTALLED_COMMAND(sif_exhaust_upgrade_down)
INSTALLED_COMMAND(sif_purchase_exhaust_upgrade)
INSTALLED_COMMAND(sif_carburetor_upgrade_up)
INSTALLED_COMMAND(sif_carburetor_upgrade_down)
INSTALLED_COMMAND(sif_purchase_carburetor_upgrade)
INSTALLED_COMMAND(sif_final_drive_down)
INSTALLED_COMMAND(sif_final_drive_up)
INSTALLED_COMMAND(sif_gearbox_upgrade_up)
INSTALLED_COMMAND(sif_gearbox_upgrade_down)
INSTALLED_COMMAND(sif_purchase_gearbox_upgrade)
INSTALLED_COMMAND(sif_repair_chassis)
INSTALLED_COMMAND(sif_read_tuning_suspension)
INSTALLED_COMMAND(sif_reset_tuning_suspension)
INSTALLED_COMMAND(sif_enter_non_event_practice)
INSTALLED_COMMAND(sif_enter_quickrace_yard)
INSTALLED_COMMAND(sif_quick_race_results_up)
INSTALLED_COMMAND(sif_quick_race_results_down)
INSTALLED_COMMAND(sif_prepare_quick_race_lap_times)
INSTALLED_COMMAND(sif_quick_race_lap_times_up)
INSTALLED_COMMAND(sif_quick_race_lap_times_down)
INSTALLED_COMMAND(sif_prepare_begin_career)
INSTALLED_COMMAND(sif_prev_career_difficulty)
INSTALLED_COMMAND(sif_next_career_difficulty)
INSTALLED_COMMAND(sif_prev_career_race_length)
INSTALLED_COMMAND(sif_next_career_race_length)
INSTALLED_COMMAND(sif_prepare_sponsors)
INSTALLED_COMMAND(sif_next_sponsor)
INSTALLED_COMMAND(sif_prev_sponsor)
INSTALLED_COMMAND(sif_accept_offer)
INSTALLED_COMMAND(goto_sponsorship_page)
INSTALLED_COMMAND(skip_event_prompt)
INSTALLED_COMMAND(sif_quick_race_wetness)
INSTALLED_COMMAND(goto_parts_page)
INSTALLED_COMMAND(sif_simulation_level)
INSTALLED_COMMAND(goto_practice_page)
INSTALLED_COMMAND(sif_prepare_for_garage_car)
INSTALLED_COMMAND(sif_next_yard_model)
INSTALLED_COMMAND(sif_prev_yard_model)
INSTALLED_COMMAND(sif_next_yard_skin)
INSTALLED_COMMAND(sif_prev_yard_skin)
INSTALLED_COMMAND(netui_next_car_model)
INSTALLED_COMMAND(netui_prev_car_model)
INSTALLED_COMMAND(netui_next_car_skin)
INSTALLED_COMMAND(netui_prev_car_skin)
INSTALLED_COMMAND(sif_performance_upgrade_up)
INSTALLED_COMMAND(sif_performance_upgrade_down)
INSTALLED_COMMAND(sif_purchase_performance_upgrade)
INSTALLED_COMMAND(sif_brakes_upgrade_up)
INSTALLED_COMMAND(sif_brakes_upgrade_down)
INSTALLED_COMMAND(sif_purchase_brakes_upgrade)
INSTALLED_COMMAND(sif_prepare_career_highlights)
INSTALLED_COMMAND(sif_career_highlights_up)
INSTALLED_COMMAND(sif_career_highlights_down)
INSTALLED_COMMAND(sif_prepare_save_game)
INSTALLED_COMMAND(sif_prepare_lap_records)
INSTALLED_COMMAND(sif_next_lap_records_track)
INSTALLED_COMMAND(sif_prev_lap_records_track)
INSTALLED_COMMAND(sif_next_lap_record_class)
INSTALLED_COMMAND(sif_prev_lap_record_class)
INSTALLED_COMMAND(sif_not_implemented)
INSTALLED_COMMAND(sif_prepare_for_yard_car)
INSTALLED_COMMAND(sif_insert_yard_car_into_garage)
INSTALLED_COMMAND(sif_tire_width_upgrade_up)
INSTALLED_COMMAND(sif_tire_width_upgrade_down)
INSTALLED_COMMAND(sif_purchase_tire_width_upgrade)
INSTALLED_COMMAND(goto_sell_car_page)
INSTALLED_COMMAND(sif_next_sell_car)
INSTALLED_COMMAND(sif_prev_sell_car)
INSTALLED_COMMAND(sif_confirm_car_sale)
INSTALLED_COMMAND(netui_join_IP)
INSTALLED_COMMAND(server_address_from_clipboard)
INSTALLED_COMMAND(sif_prepare_season_earnings)
INSTALLED_COMMAND(sif_car_selection_init)
INSTALLED_COMMAND(sif_car_selection_net_init)
INSTALLED_COMMAND(sif_prepare_selected_car)
INSTALLED_COMMAND(sif_car_selection_next_model)
INSTALLED_COMMAND(sif_car_selection_prev_model)
INSTALLED_COMMAND(sif_car_selection_next_skin)
INSTALLED_COMMAND(sif_car_selection_prev_skin)
INSTALLED_COMMAND(sif_change_car_selection_mode)
INSTALLED_COMMAND(sif_load_garage_confirm)
INSTALLED_COMMAND(sif_prepare_load_setup)
INSTALLED_COMMAND(sif_prepare_save_setup)
INSTALLED_COMMAND(SaveSetupConfirm)
INSTALLED_COMMAND(LoadSetupConfirm)
INSTALLED_COMMAND(sif_prev_load_setup_page)
INSTALLED_COMMAND(sif_next_load_setup_page)
INSTALLED_COMMAND(sif_prev_save_setup_page)
INSTALLED_COMMAND(sif_next_save_setup_page)
INSTALLED_COMMAND(sif_new_setup_folder)
INSTALLED_COMMAND(sif_open_setup_folder)
INSTALLED_COMMAND(sif_delete_setup)
INSTALLED_COMMAND(sif_goto_game_page)
INSTALLED_COMMAND(sif_update_enter_series)
INSTALLED_COMMAND(sif_goto_next_event)
INSTALLED_COMMAND(sif_enter_event_select_series)
INSTALLED_COMMAND(sif_save_quick_race_car)
INSTALLED_COMMAND(netui_damage_prev)
INSTALLED_COMMAND(netui_damage_next)
INSTALLED_COMMAND(netui_track_wetness)
INSTALLED_COMMAND(netui_toggle_tyrewear)
INSTALLED_COMMAND(sif_goto_qualifying)
INSTALLED_COMMAND(sif_goto_heat_grid)
INSTALLED_COMMAND(sif_goto_main_grid)
INSTALLED_COMMAND(sif_goto_practice)
INSTALLED_COMMAND(sif_exit_career_prompt)
INSTALLED_COMMAND(sif_set_starting_level_novice)
INSTALLED_COMMAND(sif_set_starting_level_amateur)
INSTALLED_COMMAND(sif_set_starting_level_professional)
INSTALLED_COMMAND(sif_set_starting_level_options)
INSTALLED_COMMAND(sif_change_event_format)
INSTALLED_COMMAND(sif_set_event_repair_message)
INSTALLED_COMMAND(sif_set_non_event_repair_message)
INSTALLED_COMMAND(sif_prev_handling_difficulty)
INSTALLED_COMMAND(sif_next_handling_difficulty)
INSTALLED_COMMAND(sif_update_stagger_rr)
INSTALLED_COMMAND(sif_update_stagger_lr)
INSTALLED_COMMAND(sif_update_compression_string)
INSTALLED_COMMAND(sif_update_rebound_string)
INSTALLED_COMMAND(sif_prepare_tuning_performance)
INSTALLED_COMMAND(sif_read_tuning_performance)
INSTALLED_COMMAND(sif_reset_tuning_performance)
INSTALLED_COMMAND(sif_prepare_quick_race_track)
INSTALLED_COMMAND(sif_prev_quick_race_track)
INSTALLED_COMMAND(sif_next_quick_race_track)
INSTALLED_COMMAND(prepare_view_replay)
INSTALLED_COMMAND(prepare_direct_replay)
INSTALLED_COMMAND(replay_list_down)
INSTALLED_COMMAND(replay_list_up)
INSTALLED_COMMAND(view_replay)
INSTALLED_COMMAND(update_recording_length)
INSTALLED_COMMAND(prepare_replay_options)
INSTALLED_COMMAND(toggle_replays_on_off)
INSTALLED_COMMAND(toggle_record_entire_race)
INSTALLED_COMMAND(prepare_postrace_replays)
INSTALLED_COMMAND(save_postrace_replay)
INSTALLED_COMMAND(discard_saved_race)
INSTALLED_COMMAND(sif_goto_hot_laps)
INSTALLED_COMMAND(sif_reset_lap_records)
INSTALLED_COMMAND(sif_prepare_quick_race_car)
INSTALLED_COMMAND(sif_update_lookup_shock_type_string)
INSTALLED_COMMAND(sif_repair_rear_end)
INSTALLED_COMMAND(sif_weight_reduction_upgrade_up)
INSTALLED_COMMAND(sif_weight_reduction_upgrade_down)
INSTALLED_COMMAND(sif_purchase_weight_reduction_upgrade)
INSTALLED_COMMAND(sif_check_money_cheat)
INSTALLED_COMMAND(sif_prepare_replay_menu)
INSTALLED_COMMAND(sif_prepare_options_menu)
INSTALLED_COMMAND(sif_version_info)
INSTALLED_COMMAND(sif_reset_quick_race_car_selection_mode)
INSTALLED_COMMAND(sif_prepare_net_enter_name)
INSTALLED_COMMAND(sif_confirm_net_enter_name)
INSTALLED_COMMAND(replay_disable_save)
INSTALLED_COMMAND(sif_check_car_selection_mode_cancel)
INSTALLED_COMMAND(confirm_replay_delete)
INSTALLED_COMMAND(update_replay_export_quality)
INSTALLED_COMMAND(export_fps_left)
INSTALLED_COMMAND(export_fps_right)
INSTALLED_COMMAND(sif_prepare_view_movies)
INSTALLED_COMMAND(sif_movies_page_up)
INSTALLED_COMMAND(sif_movies_page_down)
INSTALLED_COMMAND(sif_view_movie)
INSTALLED_COMMAND(netui_scroll_chat_up)
INSTALLED_COMMAND(netui_scroll_chat_down)
INSTALLED_COMMAND(sif_check_edit_box_focus)
INSTALLED_COMMAND(save_replay)
INSTALLED_COMMAND(ifStartWinningAnimation)
INSTALLED_COMMAND(netui_vehicle_class_next)
INSTALLED_COMMAND(netui_vehicle_class_prev)
INSTALLED_COMMAND(sif_car_selection_next_class)
INSTALLED_COMMAND(sif_car_selection_prev_class)
INSTALLED_COMMAND(sif_next_yard_class)
INSTALLED_COMMAND(sif_prev_yard_class)
INSTALLED_COMMAND(sif_set_result)
INSTALLED_COMMAND(sif_set_result_race)
INSTALLED_COMMAND(server_browser_init)
INSTALLED_COMMAND(server_browser_shutdown)
INSTALLED_COMMAND(server_browser_refresh_list)
INSTALLED_COMMAND(server_browser_sort_list_by_column)
INSTALLED_COMMAND(server_browser_scroll_down)
INSTALLED_COMMAND(server_browser_scroll_up)
INSTALLED_COMMAND(server_browser_set_next_location)
INSTALLED_COMMAND(server_browser_set_prev_location)
INSTALLED_COMMAND(server_browser_toggle_filter_by_location)
INSTALLED_COMMAND(server_browser_view_server)
INSTALLED_COMMAND(server_details_connect)
INSTALLED_COMMAND(net_init_reg_with_gamespy)
INSTALLED_COMMAND(net_toggle_reg_with_gamespy)
INSTALLED_COMMAND(sif_goto_career_race_menu)
INSTALLED_COMMAND(server_browser_cancel_or_shutdown)
INSTALLED_COMMAND(net_results_up)
INSTALLED_COMMAND(net_results_down)
INSTALLED_FEEDER(retrieve_chat_line)
INSTALLED_FEEDER(retrieve_ready_start)
INSTALLED_FEEDER(netui_slot_playername)
INSTALLED_FEEDER(netui_player_skinname)
INSTALLED_FEEDER(netui_serverlist_servername)
INSTALLED_FEEDER(netui_serverlist_connections)
INSTALLED_FEEDER(netui_serverlist_comment)
INSTALLED_FEEDER(netui_slot_ping)
INSTALLED_FEEDER(netui_slot_points)
INSTALLED_FEEDER(netui_slot_carnumber)
INSTALLED_FEEDER(netui_slot_skinname)
INSTALLED_FEEDER(netui_lap_count)
INSTALLED_FEEDER(net_track_choice)
INSTALLED_FEEDER(netui_game_mode)
INSTALLED_FEEDER(netui_series_name)
INSTALLED_FEEDER(netui_damage_option)
INSTALLED_FEEDER(sif_get_event_format)
INSTALLED_FEEDER(netui_vehicle_class_option)
INSTALLED_FEEDER(server_browser_get_session_name)
INSTALLED_FEEDER(server_browser_get_comment)
INSTALLED_FEEDER(server_browser_get_ping)
INSTALLED_FEEDER(server_browser_get_num_players)
INSTALLED_FEEDER(server_browser_get_max_players)
INSTALLED_FEEDER(server_browser_get_location)
INSTALLED_FEEDER(server_browser_get_status)
INSTALLED_FEEDER(server_details_get_session_name)
INSTALLED_FEEDER(server_details_get_comment)
INSTALLED_FEEDER(server_details_get_ip_address)
INSTALLED_FEEDER(server_details_get_player_name)
INSTALLED_FEEDER(server_details_get_player_ping)
INSTALLED_FEEDER(server_details_get_location)
INSTALLED_FEEDER(server_details_get_number_players)
INSTALLED_TOGGLE(netui_slot_isready)
INSTALLED_TOGGLE(netui_slot_ishost)
INSTALLED_TOGGLE(sif_tyre_compound_toggle)
INSTALLED_TOGGLE(netui_tyrewear_option)
INSTALLED_TOGGLE(sif_get_starting_level)
INSTALLED_TOGGLE(record_entire_race)
INSTALLED_TOGGLE(replays_on_off)
INSTALLED_TOGGLE(netui_can_scroll)
INSTALLED_TOGGLE(server_browser_get_filter_by_location)
INSTALLED_TOGGLE(net_get_reg_with_gamespy)

}  // namespace

// Writes one table row from one name, so the text and the function cannot drift apart:
// `SHELL_COMMAND(quit_game)` becomes `{"quit_game", quit_game},`. The function may be one of the
// forwarders above or one declared in an included header; ordinary name lookup picks it.
#define SHELL_COMMAND(name) {#name, name},
#define SHELL_COMMAND_RESERVED() {"", reserved_command},
// The list header is included once for each of the four tables, with a different row macro defined
// before each include. A row's position is its command index, and `named_command` uses an index
// from `function_names_command_index` directly here, so both sides must keep the same order.
const ShellCommand kShellCommands[] = {
#include "shell/named_function_list.h"
};
// Stops the build when the list and the count disagree, so an index below the count is inside the
// table. It compares the number of rows only; two swapped rows would pass.
static_assert(std::size(kShellCommands) == kShellCommandCount);
const int kShellCommandEntries = kShellCommandCount;

#define SHELL_FEEDER(name) {#name, name},
// Row order must match the indices from `function_names_feeder_index`, as for the commands.
// Message box text feeder 19, `version_string`, is an example of an entry known by its number as
// well as its name.
const ShellFeeder kShellFeeders[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFeeders) == kShellFeederCount);

#define SHELL_TOGGLE_FEEDER(name) {#name, name},
// Indexed by `function_names_toggle_feeder_index`, with the same need for equal order.
const ShellToggleFeeder kShellToggleFeeders[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellToggleFeeders) == kShellToggleFeederCount);

#define SHELL_FOCUS_HANDLER(name) {#name, name},
// Every handler here has to be a function declared in an included header, since no macro above
// makes forwarders for this kind.
const ShellFocusHandler kShellFocusHandlers[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFocusHandlers) == kShellFocusHandlerCount);

// Gives the row number in `kShellCommands`. The lookup below treats a negative result as "no such
// command", so test for that before using the number as an index.
int named_command_index(const char* name) { return function_names_command_index(name); }

// Null means the name is not in the table. A result that is not null does not prove that the
// command does anything: for an installable name it is the forwarder, whether or not something is
// installed. Because the forwarder searches when it runs, the pointer may be fetched once and
// kept; later installs or replacements still reach it.
ShellCommandFn named_command(const char* name) {
  const int i = function_names_command_index(name);
  return i >= 0 ? kShellCommands[i].function : nullptr;
}

// Null for an unknown name. As with commands, an installable feeder gives its forwarder, which
// itself returns null when called before an install, so callers have two different nulls to
// handle: no function and no text.
ShellFeederFn named_feeder(const char* name) {
  const int i = function_names_feeder_index(name);
  return i >= 0 ? kShellFeeders[i].function : nullptr;
}

// Null for an unknown name; an installable toggle that has no install still gives a function, and
// that function answers -1.
ShellToggleFeederFn named_toggle_feeder(const char* name) {
  const int i = function_names_toggle_feeder_index(name);
  return i >= 0 ? kShellToggleFeeders[i].function : nullptr;
}

// Null for an unknown name. No forwarding is involved here, so the pointer is the handler itself.
ShellFocusHandlerFn named_focus_handler(const char* name) {
  const int i = function_names_focus_handler_index(name);
  return i >= 0 ? kShellFocusHandlers[i].function : nullptr;
}

// Copies the whole struct over the earlier one. A caller that wants to change one hook must fill
// in the other too, or that one is replaced by whatever its struct holds.
void named_functions_set_links(const ShellCommandLinks& links) { g_links = links; }

// Adds the command, or replaces the function when the name is already there in any letter case.
// Installing `Save_Replay` and then `save_replay` leaves one entry with the second function. The
// name is not checked against the table: one that has no forwarder is stored, but no table row
// ever runs it.
void named_functions_install_command(const char* name, ShellCommandFn function) {
  for (InstalledCommand& c : g_installed)
    if (strcasecmp(c.name, name) == 0) {
      // Only the function changes. The entry keeps the name pointer from the first install, so
      // that first string is the one that must stay alive.
      c.function = function;
      return;
    }
  g_installed.push_back({name, function});
}

// Same replace-or-add rule as for commands, on the feeder list. The newest function wins, and the
// next call of the forwarder uses it.
void named_functions_install_feeder(const char* name, ShellFeederFn function) {
  for (InstalledFeeder& f : g_installed_feeders)
    if (strcasecmp(f.name, name) == 0) {
      f.function = function;
      return;
    }
  g_installed_feeders.push_back({name, function});
}

// Same rule on the toggle list. Keeping one entry for a name is needed here too, since
// `run_installed_toggle` stops at the first match and would never reach a later duplicate.
void named_functions_install_toggle(const char* name, ShellToggleFeederFn function) {
  for (InstalledToggle& f : g_installed_toggles)
    if (strcasecmp(f.name, name) == 0) {
      f.function = function;
      return;
    }
  g_installed_toggles.push_back({name, function});
}

// Tells whether calling the entry reaches real code. Linked commands depend on their hook,
// forwarded names on an install, and the rest count as built. For `buy_new_car` as a command the
// answer is false until something is installed under that name, then true; for `quit_game` it is
// true from the start, because the name was never recorded as forwarded. Nothing is called, so
// asking has no side effects.
bool named_functions_entry_built(ShellFunctionKind kind, const char* name) {
  if (kind == ShellFunctionKind::kCommand) {
    // These two must be answered before the forwarded list is searched. They are not in it, so
    // they would otherwise be reported as built even with a null hook.
    if (strcasecmp(name, "pop_page") == 0) return g_links.pop_page != nullptr;
    if (strcasecmp(name, "ifClearInput") == 0) return g_links.clear_input != nullptr;
  }
  bool is_forwarded = false;
  for (const char* n : forwarded(kind))
    if (strcasecmp(n, name) == 0) is_forwarded = true;
  // Focus handlers leave here as well, since none is ever recorded as forwarded. So does a name
  // that is in no table at all: true is a useful answer only for a name that is known to be an
  // entry of this kind.
  if (!is_forwarded) return true;  // the shell's own
  switch (kind) {
    case ShellFunctionKind::kCommand:
      // An entry whose function is null counts as not built, the same as no entry.
      for (const InstalledCommand& c : g_installed)
        if (strcasecmp(c.name, name) == 0) return c.function != nullptr;
      // The name has a forwarder but nothing behind it, so calling it would do nothing.
      return false;
    case ShellFunctionKind::kFeeder:
      for (const InstalledFeeder& f : g_installed_feeders)
        if (strcasecmp(f.name, name) == 0) return f.function != nullptr;
      // Here a call would give null instead of a text.
      return false;
    case ShellFunctionKind::kToggleFeeder:
      for (const InstalledToggle& f : g_installed_toggles)
        if (strcasecmp(f.name, name) == 0) return f.function != nullptr;
      // Here a call would give -1.
      return false;
    case ShellFunctionKind::kFocusHandler: return false;
  }
  return false;
}

// Drops the installs so that one test does not see those of another. The forwarded names stay, and
// must: they are added only during static initialisation, so once cleared they would not come back
// and `named_functions_entry_built` would call every installable name built. The links stay set
// too; a test that needs them empty has to pass an empty struct to `named_functions_set_links`.
void named_functions_test_reset() {
  g_installed.clear();
  g_installed_feeders.clear();
  g_installed_toggles.clear();
}
