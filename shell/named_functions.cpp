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

ShellCommandLinks g_links;

// A command, feeder or handler whose subsystem is not built yet.
void not_built(const char* name) { debug_print("menu function %s is not built yet\n", name); }

// Commands of modules built above the shell, installed by name.
struct InstalledCommand {
  const char* name;
  ShellCommandFn function;
};
std::vector<InstalledCommand> g_installed;
struct InstalledFeeder {
  const char* name;
  ShellFeederFn function;
};
std::vector<InstalledFeeder> g_installed_feeders;
struct InstalledToggle {
  const char* name;
  ShellToggleFeederFn function;
};
std::vector<InstalledToggle> g_installed_toggles;

const char* run_installed_feeder(const char* name, int argument) {
  for (const InstalledFeeder& f : g_installed_feeders)
    if (strcasecmp(f.name, name) == 0) return f.function(argument);
  not_built(name);
  return nullptr;
}

int run_installed_toggle(const char* name, int argument) {
  for (const InstalledToggle& f : g_installed_toggles)
    if (strcasecmp(f.name, name) == 0) return f.function(argument);
  not_built(name);
  return -1;
}

void run_installed(const char* name) {
  for (const InstalledCommand& c : g_installed)
    if (strcasecmp(c.name, name) == 0) {
      c.function();
      return;
    }
  not_built(name);
}

void reserved_command() {}
void pop_page() {
  if (g_links.pop_page) g_links.pop_page();
}
void ifClearInput() {
  if (g_links.clear_input) g_links.clear_input();
}

#define NOT_BUILT_COMMAND(name) \
  void name() { run_installed(#name); }
#define NOT_BUILT_FEEDER(name) \
  const char* name(int argument) { return run_installed_feeder(#name, argument); }
#define NOT_BUILT_TOGGLE(name) \
  int name(int argument) { return run_installed_toggle(#name, argument); }

NOT_BUILT_COMMAND(if_connect_server)
NOT_BUILT_COMMAND(send_chat_line)
NOT_BUILT_COMMAND(choose_net_game)
NOT_BUILT_COMMAND(spawn_and_join)
NOT_BUILT_COMMAND(netui_net_disconnect)
NOT_BUILT_COMMAND(netui_server_disconnect)
NOT_BUILT_COMMAND(netui_toggle_ready)
NOT_BUILT_COMMAND(chatroom_ready_start)
NOT_BUILT_COMMAND(sif_begin_career)
NOT_BUILT_COMMAND(sif_next_garage_car)
NOT_BUILT_COMMAND(sif_prev_garage_car)
NOT_BUILT_COMMAND(sif_retire)
NOT_BUILT_COMMAND(sif_enter_raceshop)
NOT_BUILT_COMMAND(buy_new_car)
NOT_BUILT_COMMAND(sif_next_yard_car)
NOT_BUILT_COMMAND(sif_prev_yard_car)
NOT_BUILT_COMMAND(query_car_purchase)
NOT_BUILT_COMMAND(sif_purchase_car)
NOT_BUILT_COMMAND(sif_prepare_series_list)
NOT_BUILT_COMMAND(sif_series_list_down)
NOT_BUILT_COMMAND(sif_series_list_up)
NOT_BUILT_COMMAND(sif_prepare_race_schedule)
NOT_BUILT_COMMAND(sif_race_schedule_down)
NOT_BUILT_COMMAND(sif_race_schedule_up)
NOT_BUILT_COMMAND(sif_prepare_points_standings)
NOT_BUILT_COMMAND(sif_points_standings_down)
NOT_BUILT_COMMAND(sif_points_standings_up)
NOT_BUILT_COMMAND(sif_prepare_game_options)
NOT_BUILT_COMMAND(sif_prev_career_opponents)
NOT_BUILT_COMMAND(sif_next_career_opponents)
NOT_BUILT_COMMAND(sif_enter_event)
NOT_BUILT_COMMAND(sif_prepare_practice)
NOT_BUILT_COMMAND(sif_prepare_practice_lap_times)
NOT_BUILT_COMMAND(sif_practice_lap_times_up)
NOT_BUILT_COMMAND(sif_practice_lap_times_down)
NOT_BUILT_COMMAND(sif_skip_practice)
NOT_BUILT_COMMAND(sif_prepare_qualifying)
NOT_BUILT_COMMAND(sif_prepare_qualifying_order)
NOT_BUILT_COMMAND(sif_qualifying_order_up)
NOT_BUILT_COMMAND(sif_qualifying_order_down)
NOT_BUILT_COMMAND(sif_prepare_overall_qualifying_results)
NOT_BUILT_COMMAND(sif_overall_qualifying_results_up)
NOT_BUILT_COMMAND(sif_overall_qualifying_results_down)
NOT_BUILT_COMMAND(sif_skip_qualifying)
NOT_BUILT_COMMAND(tune_gearratio_first_up)
NOT_BUILT_COMMAND(tune_gearratio_first_down)
NOT_BUILT_COMMAND(tune_gearratio_second_up)
NOT_BUILT_COMMAND(tune_gearratio_second_down)
NOT_BUILT_COMMAND(tune_gearratio_third_up)
NOT_BUILT_COMMAND(tune_gearratio_third_down)
NOT_BUILT_COMMAND(tune_gearratio_fourth_up)
NOT_BUILT_COMMAND(tune_gearratio_fourth_down)
NOT_BUILT_COMMAND(sif_begin_heats)
NOT_BUILT_COMMAND(sif_non_player_heat_continue)
NOT_BUILT_COMMAND(sif_heat_results_up)
NOT_BUILT_COMMAND(sif_heat_results_down)
NOT_BUILT_COMMAND(sif_heat_results_continue)
NOT_BUILT_COMMAND(sif_prepare_heat_grid)
NOT_BUILT_COMMAND(sif_prepare_heat_lap_times)
NOT_BUILT_COMMAND(sif_heat_lap_times_up)
NOT_BUILT_COMMAND(sif_heat_lap_times_down)
NOT_BUILT_COMMAND(sif_heat_skip_to_race)
NOT_BUILT_COMMAND(sif_non_player_main_continue)
NOT_BUILT_COMMAND(sif_prepare_main_results)
NOT_BUILT_COMMAND(sif_main_results_up)
NOT_BUILT_COMMAND(sif_main_results_down)
NOT_BUILT_COMMAND(sif_main_results_continue)
NOT_BUILT_COMMAND(sif_prepare_main_grid)
NOT_BUILT_COMMAND(sif_prepare_main_lap_times)
NOT_BUILT_COMMAND(sif_main_lap_times_up)
NOT_BUILT_COMMAND(sif_main_lap_times_down)
NOT_BUILT_COMMAND(sif_main_skip_to_race)
NOT_BUILT_COMMAND(sif_event_over_continue)
NOT_BUILT_COMMAND(sif_series_over_continue)
NOT_BUILT_COMMAND(sif_overall_qualifying_results_continue)
NOT_BUILT_COMMAND(sif_qualifying_prize_money_ok)
NOT_BUILT_COMMAND(sif_heat_prize_money_ok)
NOT_BUILT_COMMAND(sif_main_prize_money_ok)
NOT_BUILT_COMMAND(sif_appearance_money_ok)
NOT_BUILT_COMMAND(sif_series_prize_money_ok)
NOT_BUILT_COMMAND(sif_skip_remainder)
NOT_BUILT_COMMAND(sif_skip_remainder_prompt_yes)
NOT_BUILT_COMMAND(net_change_car)
NOT_BUILT_COMMAND(net_next_track)
NOT_BUILT_COMMAND(net_prev_track)
NOT_BUILT_COMMAND(net_disconnect_question)
NOT_BUILT_COMMAND(net_kick_slot)
NOT_BUILT_COMMAND(sif_skip_event_prompt_yes)
NOT_BUILT_COMMAND(sif_prepare_tuning_wheels)
NOT_BUILT_COMMAND(sif_read_tuning_wheels)
NOT_BUILT_COMMAND(sif_reset_tuning_wheels)
NOT_BUILT_COMMAND(sif_prepare_tuning_suspension)
NOT_BUILT_COMMAND(LoadGameConfirm)
NOT_BUILT_COMMAND(SaveGameConfirm)
NOT_BUILT_COMMAND(sif_set_tyre_compound)
NOT_BUILT_COMMAND(sif_prepare_repairs)
NOT_BUILT_COMMAND(sif_replace_tire_0)
NOT_BUILT_COMMAND(sif_replace_tire_1)
NOT_BUILT_COMMAND(sif_replace_tire_2)
NOT_BUILT_COMMAND(sif_replace_tire_3)
NOT_BUILT_COMMAND(sif_repair_engine)
NOT_BUILT_COMMAND(netui_increase_laps)
NOT_BUILT_COMMAND(netui_decrease_laps)
NOT_BUILT_COMMAND(netui_next_gamemode)
NOT_BUILT_COMMAND(netui_prev_gamemode)
NOT_BUILT_COMMAND(netui_next_series)
NOT_BUILT_COMMAND(netui_prev_series)
NOT_BUILT_COMMAND(net_refresh_serverlist)
NOT_BUILT_COMMAND(sif_prepare_parts)
NOT_BUILT_COMMAND(sif_tire_upgrade_up)
NOT_BUILT_COMMAND(sif_tire_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_tire_upgrade)
NOT_BUILT_COMMAND(sif_purchase_upgrade_verified)
NOT_BUILT_COMMAND(sif_prepare_tuning_chassis)
NOT_BUILT_COMMAND(sif_read_tuning_chassis)
NOT_BUILT_COMMAND(sif_reset_tuning_chassis)
NOT_BUILT_COMMAND(sif_adjust_weight_0)
NOT_BUILT_COMMAND(sif_adjust_weight_1)
NOT_BUILT_COMMAND(sif_adjust_weight_2)
NOT_BUILT_COMMAND(sif_adjust_weight_3)
NOT_BUILT_COMMAND(retire_prompt)
NOT_BUILT_COMMAND(sif_engine_upgrade_up)
NOT_BUILT_COMMAND(sif_engine_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_engine_upgrade)
NOT_BUILT_COMMAND(sif_exhaust_upgrade_up)
NOT_BUILT_COMMAND(sif_exhaust_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_exhaust_upgrade)
NOT_BUILT_COMMAND(sif_carburetor_upgrade_up)
NOT_BUILT_COMMAND(sif_carburetor_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_carburetor_upgrade)
NOT_BUILT_COMMAND(sif_final_drive_down)
NOT_BUILT_COMMAND(sif_final_drive_up)
NOT_BUILT_COMMAND(sif_gearbox_upgrade_up)
NOT_BUILT_COMMAND(sif_gearbox_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_gearbox_upgrade)
NOT_BUILT_COMMAND(sif_repair_chassis)
NOT_BUILT_COMMAND(sif_read_tuning_suspension)
NOT_BUILT_COMMAND(sif_reset_tuning_suspension)
NOT_BUILT_COMMAND(sif_enter_non_event_practice)
NOT_BUILT_COMMAND(sif_enter_quickrace_yard)
NOT_BUILT_COMMAND(sif_quick_race_results_up)
NOT_BUILT_COMMAND(sif_quick_race_results_down)
NOT_BUILT_COMMAND(sif_prepare_quick_race_lap_times)
NOT_BUILT_COMMAND(sif_quick_race_lap_times_up)
NOT_BUILT_COMMAND(sif_quick_race_lap_times_down)
NOT_BUILT_COMMAND(sif_prepare_begin_career)
NOT_BUILT_COMMAND(sif_prev_career_difficulty)
NOT_BUILT_COMMAND(sif_next_career_difficulty)
NOT_BUILT_COMMAND(sif_prev_career_race_length)
NOT_BUILT_COMMAND(sif_next_career_race_length)
NOT_BUILT_COMMAND(sif_prepare_sponsors)
NOT_BUILT_COMMAND(sif_next_sponsor)
NOT_BUILT_COMMAND(sif_prev_sponsor)
NOT_BUILT_COMMAND(sif_accept_offer)
NOT_BUILT_COMMAND(goto_sponsorship_page)
NOT_BUILT_COMMAND(skip_event_prompt)
NOT_BUILT_COMMAND(sif_quick_race_wetness)
NOT_BUILT_COMMAND(goto_parts_page)
NOT_BUILT_COMMAND(sif_simulation_level)
NOT_BUILT_COMMAND(goto_practice_page)
NOT_BUILT_COMMAND(sif_prepare_for_garage_car)
NOT_BUILT_COMMAND(sif_next_yard_model)
NOT_BUILT_COMMAND(sif_prev_yard_model)
NOT_BUILT_COMMAND(sif_next_yard_skin)
NOT_BUILT_COMMAND(sif_prev_yard_skin)
NOT_BUILT_COMMAND(netui_next_car_model)
NOT_BUILT_COMMAND(netui_prev_car_model)
NOT_BUILT_COMMAND(netui_next_car_skin)
NOT_BUILT_COMMAND(netui_prev_car_skin)
NOT_BUILT_COMMAND(sif_performance_upgrade_up)
NOT_BUILT_COMMAND(sif_performance_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_performance_upgrade)
NOT_BUILT_COMMAND(sif_brakes_upgrade_up)
NOT_BUILT_COMMAND(sif_brakes_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_brakes_upgrade)
NOT_BUILT_COMMAND(sif_prepare_career_highlights)
NOT_BUILT_COMMAND(sif_career_highlights_up)
NOT_BUILT_COMMAND(sif_career_highlights_down)
NOT_BUILT_COMMAND(sif_prepare_save_game)
NOT_BUILT_COMMAND(sif_prepare_lap_records)
NOT_BUILT_COMMAND(sif_next_lap_records_track)
NOT_BUILT_COMMAND(sif_prev_lap_records_track)
NOT_BUILT_COMMAND(sif_next_lap_record_class)
NOT_BUILT_COMMAND(sif_prev_lap_record_class)
NOT_BUILT_COMMAND(sif_not_implemented)
NOT_BUILT_COMMAND(sif_prepare_for_yard_car)
NOT_BUILT_COMMAND(sif_insert_yard_car_into_garage)
NOT_BUILT_COMMAND(sif_tire_width_upgrade_up)
NOT_BUILT_COMMAND(sif_tire_width_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_tire_width_upgrade)
NOT_BUILT_COMMAND(goto_sell_car_page)
NOT_BUILT_COMMAND(sif_next_sell_car)
NOT_BUILT_COMMAND(sif_prev_sell_car)
NOT_BUILT_COMMAND(sif_confirm_car_sale)
NOT_BUILT_COMMAND(netui_join_IP)
NOT_BUILT_COMMAND(server_address_from_clipboard)
NOT_BUILT_COMMAND(sif_prepare_season_earnings)
NOT_BUILT_COMMAND(sif_car_selection_init)
NOT_BUILT_COMMAND(sif_car_selection_net_init)
NOT_BUILT_COMMAND(sif_prepare_selected_car)
NOT_BUILT_COMMAND(sif_car_selection_next_model)
NOT_BUILT_COMMAND(sif_car_selection_prev_model)
NOT_BUILT_COMMAND(sif_car_selection_next_skin)
NOT_BUILT_COMMAND(sif_car_selection_prev_skin)
NOT_BUILT_COMMAND(sif_change_car_selection_mode)
NOT_BUILT_COMMAND(sif_load_garage_confirm)
NOT_BUILT_COMMAND(sif_prepare_load_setup)
NOT_BUILT_COMMAND(sif_prepare_save_setup)
NOT_BUILT_COMMAND(SaveSetupConfirm)
NOT_BUILT_COMMAND(LoadSetupConfirm)
NOT_BUILT_COMMAND(sif_prev_load_setup_page)
NOT_BUILT_COMMAND(sif_next_load_setup_page)
NOT_BUILT_COMMAND(sif_prev_save_setup_page)
NOT_BUILT_COMMAND(sif_next_save_setup_page)
NOT_BUILT_COMMAND(sif_new_setup_folder)
NOT_BUILT_COMMAND(sif_open_setup_folder)
NOT_BUILT_COMMAND(sif_delete_setup)
NOT_BUILT_COMMAND(sif_goto_game_page)
NOT_BUILT_COMMAND(sif_update_enter_series)
NOT_BUILT_COMMAND(sif_goto_next_event)
NOT_BUILT_COMMAND(sif_enter_event_select_series)
NOT_BUILT_COMMAND(sif_save_quick_race_car)
NOT_BUILT_COMMAND(netui_damage_prev)
NOT_BUILT_COMMAND(netui_damage_next)
NOT_BUILT_COMMAND(netui_track_wetness)
NOT_BUILT_COMMAND(netui_toggle_tyrewear)
NOT_BUILT_COMMAND(sif_goto_qualifying)
NOT_BUILT_COMMAND(sif_goto_heat_grid)
NOT_BUILT_COMMAND(sif_goto_main_grid)
NOT_BUILT_COMMAND(sif_goto_practice)
NOT_BUILT_COMMAND(sif_exit_career_prompt)
NOT_BUILT_COMMAND(sif_set_starting_level_novice)
NOT_BUILT_COMMAND(sif_set_starting_level_amateur)
NOT_BUILT_COMMAND(sif_set_starting_level_professional)
NOT_BUILT_COMMAND(sif_set_starting_level_options)
NOT_BUILT_COMMAND(sif_change_event_format)
NOT_BUILT_COMMAND(sif_set_event_repair_message)
NOT_BUILT_COMMAND(sif_set_non_event_repair_message)
NOT_BUILT_COMMAND(sif_prev_handling_difficulty)
NOT_BUILT_COMMAND(sif_next_handling_difficulty)
NOT_BUILT_COMMAND(sif_update_stagger_rr)
NOT_BUILT_COMMAND(sif_update_stagger_lr)
NOT_BUILT_COMMAND(sif_update_compression_string)
NOT_BUILT_COMMAND(sif_update_rebound_string)
NOT_BUILT_COMMAND(sif_prepare_tuning_performance)
NOT_BUILT_COMMAND(sif_read_tuning_performance)
NOT_BUILT_COMMAND(sif_reset_tuning_performance)
NOT_BUILT_COMMAND(sif_prepare_quick_race_track)
NOT_BUILT_COMMAND(sif_prev_quick_race_track)
NOT_BUILT_COMMAND(sif_next_quick_race_track)
NOT_BUILT_COMMAND(prepare_view_replay)
NOT_BUILT_COMMAND(prepare_direct_replay)
NOT_BUILT_COMMAND(replay_list_down)
NOT_BUILT_COMMAND(replay_list_up)
NOT_BUILT_COMMAND(view_replay)
NOT_BUILT_COMMAND(update_recording_length)
NOT_BUILT_COMMAND(prepare_replay_options)
NOT_BUILT_COMMAND(toggle_replays_on_off)
NOT_BUILT_COMMAND(toggle_record_entire_race)
NOT_BUILT_COMMAND(prepare_postrace_replays)
NOT_BUILT_COMMAND(save_postrace_replay)
NOT_BUILT_COMMAND(discard_saved_race)
NOT_BUILT_COMMAND(sif_goto_hot_laps)
NOT_BUILT_COMMAND(sif_reset_lap_records)
NOT_BUILT_COMMAND(sif_prepare_quick_race_car)
NOT_BUILT_COMMAND(sif_update_lookup_shock_type_string)
NOT_BUILT_COMMAND(sif_repair_rear_end)
NOT_BUILT_COMMAND(sif_weight_reduction_upgrade_up)
NOT_BUILT_COMMAND(sif_weight_reduction_upgrade_down)
NOT_BUILT_COMMAND(sif_purchase_weight_reduction_upgrade)
NOT_BUILT_COMMAND(sif_check_money_cheat)
NOT_BUILT_COMMAND(sif_prepare_replay_menu)
NOT_BUILT_COMMAND(sif_prepare_options_menu)
NOT_BUILT_COMMAND(sif_version_info)
NOT_BUILT_COMMAND(sif_reset_quick_race_car_selection_mode)
NOT_BUILT_COMMAND(sif_prepare_net_enter_name)
NOT_BUILT_COMMAND(sif_confirm_net_enter_name)
NOT_BUILT_COMMAND(replay_disable_save)
NOT_BUILT_COMMAND(sif_check_car_selection_mode_cancel)
NOT_BUILT_COMMAND(confirm_replay_delete)
NOT_BUILT_COMMAND(update_replay_export_quality)
NOT_BUILT_COMMAND(export_fps_left)
NOT_BUILT_COMMAND(export_fps_right)
NOT_BUILT_COMMAND(sif_prepare_view_movies)
NOT_BUILT_COMMAND(sif_movies_page_up)
NOT_BUILT_COMMAND(sif_movies_page_down)
NOT_BUILT_COMMAND(sif_view_movie)
NOT_BUILT_COMMAND(netui_scroll_chat_up)
NOT_BUILT_COMMAND(netui_scroll_chat_down)
NOT_BUILT_COMMAND(sif_check_edit_box_focus)
NOT_BUILT_COMMAND(save_replay)
NOT_BUILT_COMMAND(ifStartWinningAnimation)
NOT_BUILT_COMMAND(netui_vehicle_class_next)
NOT_BUILT_COMMAND(netui_vehicle_class_prev)
NOT_BUILT_COMMAND(sif_car_selection_next_class)
NOT_BUILT_COMMAND(sif_car_selection_prev_class)
NOT_BUILT_COMMAND(sif_next_yard_class)
NOT_BUILT_COMMAND(sif_prev_yard_class)
NOT_BUILT_COMMAND(sif_set_result)
NOT_BUILT_COMMAND(sif_set_result_race)
NOT_BUILT_COMMAND(server_browser_init)
NOT_BUILT_COMMAND(server_browser_shutdown)
NOT_BUILT_COMMAND(server_browser_refresh_list)
NOT_BUILT_COMMAND(server_browser_sort_list_by_column)
NOT_BUILT_COMMAND(server_browser_scroll_down)
NOT_BUILT_COMMAND(server_browser_scroll_up)
NOT_BUILT_COMMAND(server_browser_set_next_location)
NOT_BUILT_COMMAND(server_browser_set_prev_location)
NOT_BUILT_COMMAND(server_browser_toggle_filter_by_location)
NOT_BUILT_COMMAND(server_browser_view_server)
NOT_BUILT_COMMAND(server_details_connect)
NOT_BUILT_COMMAND(net_init_reg_with_gamespy)
NOT_BUILT_COMMAND(net_toggle_reg_with_gamespy)
NOT_BUILT_COMMAND(sif_goto_career_race_menu)
NOT_BUILT_COMMAND(server_browser_cancel_or_shutdown)
NOT_BUILT_COMMAND(net_results_up)
NOT_BUILT_COMMAND(net_results_down)
NOT_BUILT_FEEDER(retrieve_chat_line)
NOT_BUILT_FEEDER(retrieve_ready_start)
NOT_BUILT_FEEDER(netui_slot_playername)
NOT_BUILT_FEEDER(netui_player_skinname)
NOT_BUILT_FEEDER(netui_serverlist_servername)
NOT_BUILT_FEEDER(netui_serverlist_connections)
NOT_BUILT_FEEDER(netui_serverlist_comment)
NOT_BUILT_FEEDER(netui_slot_ping)
NOT_BUILT_FEEDER(netui_slot_points)
NOT_BUILT_FEEDER(netui_slot_carnumber)
NOT_BUILT_FEEDER(netui_slot_skinname)
NOT_BUILT_FEEDER(netui_lap_count)
NOT_BUILT_FEEDER(net_track_choice)
NOT_BUILT_FEEDER(netui_game_mode)
NOT_BUILT_FEEDER(netui_series_name)
NOT_BUILT_FEEDER(netui_damage_option)
NOT_BUILT_FEEDER(sif_get_event_format)
NOT_BUILT_FEEDER(netui_vehicle_class_option)
NOT_BUILT_FEEDER(server_browser_get_session_name)
NOT_BUILT_FEEDER(server_browser_get_comment)
NOT_BUILT_FEEDER(server_browser_get_ping)
NOT_BUILT_FEEDER(server_browser_get_num_players)
NOT_BUILT_FEEDER(server_browser_get_max_players)
NOT_BUILT_FEEDER(server_browser_get_location)
NOT_BUILT_FEEDER(server_browser_get_status)
NOT_BUILT_FEEDER(server_details_get_session_name)
NOT_BUILT_FEEDER(server_details_get_comment)
NOT_BUILT_FEEDER(server_details_get_ip_address)
NOT_BUILT_FEEDER(server_details_get_player_name)
NOT_BUILT_FEEDER(server_details_get_player_ping)
NOT_BUILT_FEEDER(server_details_get_location)
NOT_BUILT_FEEDER(server_details_get_number_players)
NOT_BUILT_TOGGLE(netui_slot_isready)
NOT_BUILT_TOGGLE(netui_slot_ishost)
NOT_BUILT_TOGGLE(sif_tyre_compound_toggle)
NOT_BUILT_TOGGLE(netui_tyrewear_option)
NOT_BUILT_TOGGLE(sif_get_starting_level)
NOT_BUILT_TOGGLE(record_entire_race)
NOT_BUILT_TOGGLE(replays_on_off)
NOT_BUILT_TOGGLE(netui_can_scroll)
NOT_BUILT_TOGGLE(server_browser_get_filter_by_location)
NOT_BUILT_TOGGLE(net_get_reg_with_gamespy)

}  // namespace

#define SHELL_COMMAND(name) {#name, name},
#define SHELL_COMMAND_RESERVED() {"", reserved_command},
const ShellCommand kShellCommands[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellCommands) == kShellCommandCount);
const int kShellCommandEntries = kShellCommandCount;

#define SHELL_FEEDER(name) {#name, name},
const ShellFeeder kShellFeeders[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFeeders) == kShellFeederCount);

#define SHELL_TOGGLE_FEEDER(name) {#name, name},
const ShellToggleFeeder kShellToggleFeeders[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellToggleFeeders) == kShellToggleFeederCount);

#define SHELL_FOCUS_HANDLER(name) {#name, name},
const ShellFocusHandler kShellFocusHandlers[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFocusHandlers) == kShellFocusHandlerCount);

int named_command_index(const char* name) { return function_names_command_index(name); }

ShellCommandFn named_command(const char* name) {
  const int i = function_names_command_index(name);
  return i >= 0 ? kShellCommands[i].function : nullptr;
}

ShellFeederFn named_feeder(const char* name) {
  const int i = function_names_feeder_index(name);
  return i >= 0 ? kShellFeeders[i].function : nullptr;
}

ShellToggleFeederFn named_toggle_feeder(const char* name) {
  const int i = function_names_toggle_feeder_index(name);
  return i >= 0 ? kShellToggleFeeders[i].function : nullptr;
}

ShellFocusHandlerFn named_focus_handler(const char* name) {
  const int i = function_names_focus_handler_index(name);
  return i >= 0 ? kShellFocusHandlers[i].function : nullptr;
}

void named_functions_set_links(const ShellCommandLinks& links) { g_links = links; }

void named_functions_install_command(const char* name, ShellCommandFn function) {
  for (InstalledCommand& c : g_installed)
    if (strcasecmp(c.name, name) == 0) {
      c.function = function;
      return;
    }
  g_installed.push_back({name, function});
}

void named_functions_install_feeder(const char* name, ShellFeederFn function) {
  for (InstalledFeeder& f : g_installed_feeders)
    if (strcasecmp(f.name, name) == 0) {
      f.function = function;
      return;
    }
  g_installed_feeders.push_back({name, function});
}

void named_functions_install_toggle(const char* name, ShellToggleFeederFn function) {
  for (InstalledToggle& f : g_installed_toggles)
    if (strcasecmp(f.name, name) == 0) {
      f.function = function;
      return;
    }
  g_installed_toggles.push_back({name, function});
}

void named_functions_test_reset() {
  g_installed.clear();
  g_installed_feeders.clear();
  g_installed_toggles.clear();
}
