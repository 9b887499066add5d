#include "shell/named_functions.h"

#include <strings.h>

#include <vector>

#include "core/etrace.h"
#include "shell/credits.h"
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

template <typename Entry>
auto find(const Entry* table, int count, const char* name) -> const Entry* {
  for (int i = 0; i < count; ++i)
    if (table[i].name[0] && strcasecmp(table[i].name, name) == 0) return &table[i];
  return nullptr;
}

}  // namespace

const ShellCommand kShellCommands[kShellCommandCount] = {
    {"if_connect_server", if_connect_server},  // 0
    {"send_chat_line", send_chat_line},
    {"choose_net_game", choose_net_game},
    {"spawn_and_join", spawn_and_join},
    {"netui_net_disconnect", netui_net_disconnect},
    {"netui_server_disconnect", netui_server_disconnect},
    {"netui_toggle_ready", netui_toggle_ready},
    {"chatroom_ready_start", chatroom_ready_start},
    {"quit_game", quit_game},
    {"sif_begin_career", sif_begin_career},
    {"sif_next_garage_car", sif_next_garage_car},  // 10
    {"sif_prev_garage_car", sif_prev_garage_car},
    {"sif_retire", sif_retire},
    {"sif_enter_raceshop", sif_enter_raceshop},
    {"buy_new_car", buy_new_car},
    {"sif_next_yard_car", sif_next_yard_car},
    {"sif_prev_yard_car", sif_prev_yard_car},
    {"query_car_purchase", query_car_purchase},
    {"sif_purchase_car", sif_purchase_car},
    {"sif_prepare_series_list", sif_prepare_series_list},
    {"sif_series_list_down", sif_series_list_down},  // 20
    {"sif_series_list_up", sif_series_list_up},
    {"sif_prepare_race_schedule", sif_prepare_race_schedule},
    {"sif_race_schedule_down", sif_race_schedule_down},
    {"sif_race_schedule_up", sif_race_schedule_up},
    {"sif_prepare_points_standings", sif_prepare_points_standings},
    {"sif_points_standings_down", sif_points_standings_down},
    {"sif_points_standings_up", sif_points_standings_up},
    {"sif_prepare_game_options", sif_prepare_game_options},
    {"sif_prev_career_opponents", sif_prev_career_opponents},
    {"sif_next_career_opponents", sif_next_career_opponents},  // 30
    {"sif_enter_event", sif_enter_event},
    {"sif_prepare_practice", sif_prepare_practice},
    {"sif_prepare_practice_lap_times", sif_prepare_practice_lap_times},
    {"sif_practice_lap_times_up", sif_practice_lap_times_up},
    {"sif_practice_lap_times_down", sif_practice_lap_times_down},
    {"sif_skip_practice", sif_skip_practice},
    {"sif_prepare_qualifying", sif_prepare_qualifying},
    {"sif_prepare_qualifying_order", sif_prepare_qualifying_order},
    {"sif_qualifying_order_up", sif_qualifying_order_up},
    {"sif_qualifying_order_down", sif_qualifying_order_down},  // 40
    {"sif_prepare_overall_qualifying_results", sif_prepare_overall_qualifying_results},
    {"sif_overall_qualifying_results_up", sif_overall_qualifying_results_up},
    {"sif_overall_qualifying_results_down", sif_overall_qualifying_results_down},
    {"sif_skip_qualifying", sif_skip_qualifying},
    {"pop_page", pop_page},
    {"tune_gearratio_first_up", tune_gearratio_first_up},
    {"tune_gearratio_first_down", tune_gearratio_first_down},
    {"tune_gearratio_second_up", tune_gearratio_second_up},
    {"tune_gearratio_second_down", tune_gearratio_second_down},
    {"tune_gearratio_third_up", tune_gearratio_third_up},  // 50
    {"tune_gearratio_third_down", tune_gearratio_third_down},
    {"tune_gearratio_fourth_up", tune_gearratio_fourth_up},
    {"tune_gearratio_fourth_down", tune_gearratio_fourth_down},
    {"export_input_keys", export_input_keys},
    {"default_keyboard_actions", default_keyboard_actions},
    {"default_mouse_actions", default_mouse_actions},
    {"default_joystick_actions", default_joystick_actions},
    {"input_poll_accelerate", input_poll_accelerate},
    {"input_poll_brake", input_poll_brake},
    {"input_poll_turnleft", input_poll_turnleft},  // 60
    {"input_poll_turnright", input_poll_turnright},
    {"input_poll_gearup", input_poll_gearup},
    {"input_poll_geardown", input_poll_geardown},
    {"input_poll_cameraview", input_poll_cameraview},
    {"input_poll_halflock", input_poll_halflock},
    {"input_poll_removetearoff", input_poll_removetearoff},
    {"reset_video_options", reset_video_options},
    {"apply_video_options", apply_video_options},
    {"sif_begin_heats", sif_begin_heats},
    {"sif_non_player_heat_continue", sif_non_player_heat_continue},  // 70
    {"sif_heat_results_up", sif_heat_results_up},
    {"sif_heat_results_down", sif_heat_results_down},
    {"sif_heat_results_continue", sif_heat_results_continue},
    {"sif_prepare_heat_grid", sif_prepare_heat_grid},
    {"sif_prepare_heat_lap_times", sif_prepare_heat_lap_times},
    {"sif_heat_lap_times_up", sif_heat_lap_times_up},
    {"sif_heat_lap_times_down", sif_heat_lap_times_down},
    {"sif_heat_skip_to_race", sif_heat_skip_to_race},
    {"sif_non_player_main_continue", sif_non_player_main_continue},
    {"sif_prepare_main_results", sif_prepare_main_results},  // 80
    {"sif_main_results_up", sif_main_results_up},
    {"sif_main_results_down", sif_main_results_down},
    {"sif_main_results_continue", sif_main_results_continue},
    {"sif_prepare_main_grid", sif_prepare_main_grid},
    {"sif_prepare_main_lap_times", sif_prepare_main_lap_times},
    {"sif_main_lap_times_up", sif_main_lap_times_up},
    {"sif_main_lap_times_down", sif_main_lap_times_down},
    {"sif_main_skip_to_race", sif_main_skip_to_race},
    {"sif_event_over_continue", sif_event_over_continue},
    {"sif_series_over_continue", sif_series_over_continue},  // 90
    {"sif_overall_qualifying_results_continue", sif_overall_qualifying_results_continue},
    {"sif_qualifying_prize_money_ok", sif_qualifying_prize_money_ok},
    {"sif_heat_prize_money_ok", sif_heat_prize_money_ok},
    {"sif_main_prize_money_ok", sif_main_prize_money_ok},
    {"sif_appearance_money_ok", sif_appearance_money_ok},
    {"sif_series_prize_money_ok", sif_series_prize_money_ok},
    {"sif_skip_remainder", sif_skip_remainder},
    {"sif_skip_remainder_prompt_yes", sif_skip_remainder_prompt_yes},
    {"net_change_car", net_change_car},
    {"net_next_track", net_next_track},  // 100
    {"net_prev_track", net_prev_track},
    {"net_disconnect_question", net_disconnect_question},
    {"net_kick_slot", net_kick_slot},
    {"sif_skip_event_prompt_yes", sif_skip_event_prompt_yes},
    {"sif_prepare_tuning_wheels", sif_prepare_tuning_wheels},
    {"sif_read_tuning_wheels", sif_read_tuning_wheels},
    {"sif_reset_tuning_wheels", sif_reset_tuning_wheels},
    {"sif_prepare_tuning_suspension", sif_prepare_tuning_suspension},
    {"LoadGameConfirm", LoadGameConfirm},
    {"SaveGameConfirm", SaveGameConfirm},  // 110
    {"sif_set_tyre_compound", sif_set_tyre_compound},
    {"sif_prepare_repairs", sif_prepare_repairs},
    {"sif_replace_tire_0", sif_replace_tire_0},
    {"sif_replace_tire_1", sif_replace_tire_1},
    {"sif_replace_tire_2", sif_replace_tire_2},
    {"sif_replace_tire_3", sif_replace_tire_3},
    {"sif_repair_engine", sif_repair_engine},
    {"netui_increase_laps", netui_increase_laps},
    {"netui_decrease_laps", netui_decrease_laps},
    {"netui_next_gamemode", netui_next_gamemode},  // 120
    {"netui_prev_gamemode", netui_prev_gamemode},
    {"netui_next_series", netui_next_series},
    {"netui_prev_series", netui_prev_series},
    {"net_refresh_serverlist", net_refresh_serverlist},
    {"sif_prepare_parts", sif_prepare_parts},
    {"sif_tire_upgrade_up", sif_tire_upgrade_up},
    {"sif_tire_upgrade_down", sif_tire_upgrade_down},
    {"sif_purchase_tire_upgrade", sif_purchase_tire_upgrade},
    {"sif_purchase_upgrade_verified", sif_purchase_upgrade_verified},
    {"sif_prepare_tuning_chassis", sif_prepare_tuning_chassis},  // 130
    {"sif_read_tuning_chassis", sif_read_tuning_chassis},
    {"sif_reset_tuning_chassis", sif_reset_tuning_chassis},
    {"sif_adjust_weight_0", sif_adjust_weight_0},
    {"sif_adjust_weight_1", sif_adjust_weight_1},
    {"sif_adjust_weight_2", sif_adjust_weight_2},
    {"sif_adjust_weight_3", sif_adjust_weight_3},
    {"retire_prompt", retire_prompt},
    {"msg_box_ok", msg_box_ok},
    {"msg_box_destroy", msg_box_destroy},
    {"sif_engine_upgrade_up", sif_engine_upgrade_up},  // 140
    {"sif_engine_upgrade_down", sif_engine_upgrade_down},
    {"sif_purchase_engine_upgrade", sif_purchase_engine_upgrade},
    {"sif_exhaust_upgrade_up", sif_exhaust_upgrade_up},
    {"sif_exhaust_upgrade_down", sif_exhaust_upgrade_down},
    {"sif_purchase_exhaust_upgrade", sif_purchase_exhaust_upgrade},
    {"sif_carburetor_upgrade_up", sif_carburetor_upgrade_up},
    {"sif_carburetor_upgrade_down", sif_carburetor_upgrade_down},
    {"sif_purchase_carburetor_upgrade", sif_purchase_carburetor_upgrade},
    {"sif_final_drive_down", sif_final_drive_down},
    {"sif_final_drive_up", sif_final_drive_up},  // 150
    {"sif_gearbox_upgrade_up", sif_gearbox_upgrade_up},
    {"sif_gearbox_upgrade_down", sif_gearbox_upgrade_down},
    {"sif_purchase_gearbox_upgrade", sif_purchase_gearbox_upgrade},
    {"sif_repair_chassis", sif_repair_chassis},
    {"sif_read_tuning_suspension", sif_read_tuning_suspension},
    {"sif_reset_tuning_suspension", sif_reset_tuning_suspension},
    {"sif_enter_non_event_practice", sif_enter_non_event_practice},
    {"sif_enter_quickrace_yard", sif_enter_quickrace_yard},
    {"sif_quick_race_results_up", sif_quick_race_results_up},
    {"sif_quick_race_results_down", sif_quick_race_results_down},  // 160
    {"sif_prepare_quick_race_lap_times", sif_prepare_quick_race_lap_times},
    {"sif_quick_race_lap_times_up", sif_quick_race_lap_times_up},
    {"sif_quick_race_lap_times_down", sif_quick_race_lap_times_down},
    {"sif_prepare_begin_career", sif_prepare_begin_career},
    {"sif_prev_career_difficulty", sif_prev_career_difficulty},
    {"sif_next_career_difficulty", sif_next_career_difficulty},
    {"sif_prev_career_race_length", sif_prev_career_race_length},
    {"sif_next_career_race_length", sif_next_career_race_length},
    {"sif_prepare_sponsors", sif_prepare_sponsors},
    {"sif_next_sponsor", sif_next_sponsor},  // 170
    {"sif_prev_sponsor", sif_prev_sponsor},
    {"sif_accept_offer", sif_accept_offer},
    {"goto_sponsorship_page", goto_sponsorship_page},
    {"skip_event_prompt", skip_event_prompt},
    {"sif_quick_race_wetness", sif_quick_race_wetness},
    {"goto_parts_page", goto_parts_page},
    {"sif_simulation_level", sif_simulation_level},
    {"goto_practice_page", goto_practice_page},
    {"change_transmission", change_transmission},
    {"calibrate_joystick", calibrate_joystick},  // 180
    {"goto_input_options_page", goto_input_options_page},
    {"input_options_back", input_options_back},
    {"input_toggle_force_feedback", input_toggle_force_feedback},
    {"sif_prepare_for_garage_car", sif_prepare_for_garage_car},
    {"sif_next_yard_model", sif_next_yard_model},
    {"sif_prev_yard_model", sif_prev_yard_model},
    {"sif_next_yard_skin", sif_next_yard_skin},
    {"sif_prev_yard_skin", sif_prev_yard_skin},
    {"netui_next_car_model", netui_next_car_model},
    {"netui_prev_car_model", netui_prev_car_model},  // 190
    {"netui_next_car_skin", netui_next_car_skin},
    {"netui_prev_car_skin", netui_prev_car_skin},
    {"sif_performance_upgrade_up", sif_performance_upgrade_up},
    {"sif_performance_upgrade_down", sif_performance_upgrade_down},
    {"sif_purchase_performance_upgrade", sif_purchase_performance_upgrade},
    {"sif_brakes_upgrade_up", sif_brakes_upgrade_up},
    {"sif_brakes_upgrade_down", sif_brakes_upgrade_down},
    {"sif_purchase_brakes_upgrade", sif_purchase_brakes_upgrade},
    {"sif_prepare_career_highlights", sif_prepare_career_highlights},
    {"sif_career_highlights_up", sif_career_highlights_up},  // 200
    {"sif_career_highlights_down", sif_career_highlights_down},
    {"sif_prepare_save_game", sif_prepare_save_game},
    {"sif_prepare_lap_records", sif_prepare_lap_records},
    {"sif_next_lap_records_track", sif_next_lap_records_track},
    {"sif_prev_lap_records_track", sif_prev_lap_records_track},
    {"sif_next_lap_record_class", sif_next_lap_record_class},
    {"sif_prev_lap_record_class", sif_prev_lap_record_class},
    {"sif_not_implemented", sif_not_implemented},
    {"sif_prepare_for_yard_car", sif_prepare_for_yard_car},
    {"sif_insert_yard_car_into_garage", sif_insert_yard_car_into_garage},  // 210
    {"sif_tire_width_upgrade_up", sif_tire_width_upgrade_up},
    {"sif_tire_width_upgrade_down", sif_tire_width_upgrade_down},
    {"sif_purchase_tire_width_upgrade", sif_purchase_tire_width_upgrade},
    {"goto_sell_car_page", goto_sell_car_page},
    {"sif_next_sell_car", sif_next_sell_car},
    {"sif_prev_sell_car", sif_prev_sell_car},
    {"sif_confirm_car_sale", sif_confirm_car_sale},
    {"netui_join_IP", netui_join_IP},
    {"server_address_from_clipboard", server_address_from_clipboard},
    {"set_skidmark_level_0", set_skidmark_level_0},  // 220
    {"set_skidmark_level_1", set_skidmark_level_1},
    {"set_skidmark_level_2", set_skidmark_level_2},
    {"set_skidmark_level_3", set_skidmark_level_3},
    {"set_skidmark_level_4", set_skidmark_level_4},
    {"update_apply_button", update_apply_button},
    {"update_particle_slider", update_particle_slider},
    {"toggle_sound_on_off", toggle_sound_on_off},
    {"setup_sound_options", setup_sound_options},
    {"update_sound_options", update_sound_options},
    {"sif_prepare_season_earnings", sif_prepare_season_earnings},  // 230
    {"sif_car_selection_init", sif_car_selection_init},
    {"sif_car_selection_net_init", sif_car_selection_net_init},
    {"sif_prepare_selected_car", sif_prepare_selected_car},
    {"sif_car_selection_next_model", sif_car_selection_next_model},
    {"sif_car_selection_prev_model", sif_car_selection_prev_model},
    {"sif_car_selection_next_skin", sif_car_selection_next_skin},
    {"sif_car_selection_prev_skin", sif_car_selection_prev_skin},
    {"sif_change_car_selection_mode", sif_change_car_selection_mode},
    {"sif_load_garage_confirm", sif_load_garage_confirm},
    {"sif_prepare_load_setup", sif_prepare_load_setup},  // 240
    {"sif_prepare_save_setup", sif_prepare_save_setup},
    {"SaveSetupConfirm", SaveSetupConfirm},
    {"LoadSetupConfirm", LoadSetupConfirm},
    {"sif_prev_load_setup_page", sif_prev_load_setup_page},
    {"sif_next_load_setup_page", sif_next_load_setup_page},
    {"sif_prev_save_setup_page", sif_prev_save_setup_page},
    {"sif_next_save_setup_page", sif_next_save_setup_page},
    {"sif_new_setup_folder", sif_new_setup_folder},
    {"sif_open_setup_folder", sif_open_setup_folder},
    {"sif_delete_setup", sif_delete_setup},  // 250
    {"sif_goto_game_page", sif_goto_game_page},
    {"", reserved_command},  // 252
    {"RVA_Hack_doautosave", RVA_Hack_doautosave},
    {"RVA_Hack_startcredits", RVA_Hack_startcredits},
    {"RVA_Hack_stopcredits", RVA_Hack_stopcredits},
    {"toggle_tyrewear_option", toggle_tyrewear_option},
    {"toggle_flags_option", toggle_flags_option},
    {"change_damage_prev", change_damage_prev},
    {"change_damage_next", change_damage_next},
    {"sif_update_enter_series", sif_update_enter_series},  // 260
    {"sif_goto_next_event", sif_goto_next_event},
    {"sif_enter_event_select_series", sif_enter_event_select_series},
    {"sif_save_quick_race_car", sif_save_quick_race_car},
    {"toggle_autoreverse", toggle_autoreverse},
    {"toggle_jitter_option", toggle_jitter_option},
    {"netui_damage_prev", netui_damage_prev},
    {"netui_damage_next", netui_damage_next},
    {"netui_track_wetness", netui_track_wetness},
    {"netui_toggle_tyrewear", netui_toggle_tyrewear},
    {"toggle_crowd_sounds_on_off", toggle_crowd_sounds_on_off},  // 270
    {"sif_goto_qualifying", sif_goto_qualifying},
    {"sif_goto_heat_grid", sif_goto_heat_grid},
    {"sif_goto_main_grid", sif_goto_main_grid},
    {"sif_goto_practice", sif_goto_practice},
    {"toggle_specular", toggle_specular},
    {"toggle_announcers_on_off", toggle_announcers_on_off},
    {"toggle_int_sounds_on_off", toggle_int_sounds_on_off},
    {"msg_box_yes", msg_box_yes},
    {"msg_box_no", msg_box_no},
    {"sif_exit_career_prompt", sif_exit_career_prompt},  // 280
    {"sif_set_starting_level_novice", sif_set_starting_level_novice},
    {"sif_set_starting_level_amateur", sif_set_starting_level_amateur},
    {"sif_set_starting_level_professional", sif_set_starting_level_professional},
    {"sif_set_starting_level_options", sif_set_starting_level_options},
    {"toggle_watertruck_movie", toggle_watertruck_movie},
    {"toggle_race_info", toggle_race_info},
    {"sif_change_event_format", sif_change_event_format},
    {"sif_set_event_repair_message", sif_set_event_repair_message},
    {"sif_set_non_event_repair_message", sif_set_non_event_repair_message},
    {"sif_prev_handling_difficulty", sif_prev_handling_difficulty},  // 290
    {"sif_next_handling_difficulty", sif_next_handling_difficulty},
    {"setup_language_page", setup_language_page},
    {"set_language_english", set_language_english},
    {"set_language_french", set_language_french},
    {"set_language_german", set_language_german},
    {"set_language_italian", set_language_italian},
    {"set_language_spanish", set_language_spanish},
    {"new_language_reload", new_language_reload},
    {"sif_update_stagger_rr", sif_update_stagger_rr},
    {"sif_update_stagger_lr", sif_update_stagger_lr},  // 300
    {"sif_update_compression_string", sif_update_compression_string},
    {"sif_update_rebound_string", sif_update_rebound_string},
    {"sif_prepare_tuning_performance", sif_prepare_tuning_performance},
    {"sif_read_tuning_performance", sif_read_tuning_performance},
    {"sif_reset_tuning_performance", sif_reset_tuning_performance},
    {"sif_prepare_quick_race_track", sif_prepare_quick_race_track},
    {"sif_prev_quick_race_track", sif_prev_quick_race_track},
    {"sif_next_quick_race_track", sif_next_quick_race_track},
    {"prepare_view_replay", prepare_view_replay},
    {"prepare_direct_replay", prepare_direct_replay},  // 310
    {"replay_list_down", replay_list_down},
    {"replay_list_up", replay_list_up},
    {"view_replay", view_replay},
    {"update_recording_length", update_recording_length},
    {"prepare_replay_options", prepare_replay_options},
    {"toggle_replays_on_off", toggle_replays_on_off},
    {"toggle_record_entire_race", toggle_record_entire_race},
    {"prepare_postrace_replays", prepare_postrace_replays},
    {"save_postrace_replay", save_postrace_replay},
    {"discard_saved_race", discard_saved_race},  // 320
    {"sif_goto_hot_laps", sif_goto_hot_laps},
    {"sif_reset_lap_records", sif_reset_lap_records},
    {"sif_prepare_quick_race_car", sif_prepare_quick_race_car},
    {"update_recording_length", update_recording_length},
    {"sif_update_lookup_shock_type_string", sif_update_lookup_shock_type_string},
    {"input_poll_lookleft", input_poll_lookleft},
    {"input_poll_lookright", input_poll_lookright},
    {"sif_repair_rear_end", sif_repair_rear_end},
    {"sif_weight_reduction_upgrade_up", sif_weight_reduction_upgrade_up},
    {"sif_weight_reduction_upgrade_down", sif_weight_reduction_upgrade_down},  // 330
    {"sif_purchase_weight_reduction_upgrade", sif_purchase_weight_reduction_upgrade},
    {"RVA_Hack_startsponsorcredits", RVA_Hack_startsponsorcredits},
    {"sif_check_money_cheat", sif_check_money_cheat},
    {"sif_prepare_replay_menu", sif_prepare_replay_menu},
    {"sif_prepare_options_menu", sif_prepare_options_menu},
    {"sif_version_info", sif_version_info},
    {"sif_next_lap_record_class", sif_next_lap_record_class},
    {"sif_prev_lap_record_class", sif_prev_lap_record_class},
    {"sif_reset_quick_race_car_selection_mode", sif_reset_quick_race_car_selection_mode},
    {"sif_prepare_net_enter_name", sif_prepare_net_enter_name},  // 340
    {"sif_confirm_net_enter_name", sif_confirm_net_enter_name},
    {"replay_disable_save", replay_disable_save},
    {"sif_check_car_selection_mode_cancel", sif_check_car_selection_mode_cancel},
    {"confirm_replay_delete", confirm_replay_delete},
    {"update_replay_export_quality", update_replay_export_quality},
    {"export_fps_left", export_fps_left},
    {"export_fps_right", export_fps_right},
    {"ifClearInput", ifClearInput},
    {"NextColourDepth", NextColourDepth},
    {"PreviousColourDepth", PreviousColourDepth},  // 350
    {"UpdateVideoOptions", UpdateVideoOptions},
    {"toggle_tearoffs", toggle_tearoffs},
    {"sif_prepare_view_movies", sif_prepare_view_movies},
    {"sif_movies_page_up", sif_movies_page_up},
    {"sif_movies_page_down", sif_movies_page_down},
    {"sif_view_movie", sif_view_movie},
    {"toggle_alpha", toggle_alpha},
    {"toggle_environment_mapping", toggle_environment_mapping},
    {"update_gamma", update_gamma},
    {"set_shadow_level", set_shadow_level},  // 360
    {"toggle_high_res_textures", toggle_high_res_textures},
    {"toggle_32bit_textures", toggle_32bit_textures},
    {"netui_scroll_chat_up", netui_scroll_chat_up},
    {"netui_scroll_chat_down", netui_scroll_chat_down},
    {"sif_check_edit_box_focus", sif_check_edit_box_focus},
    {"save_replay", save_replay},
    {"ifStartWinningAnimation", ifStartWinningAnimation},
    {"netui_vehicle_class_next", netui_vehicle_class_next},
    {"netui_vehicle_class_prev", netui_vehicle_class_prev},
    {"sif_car_selection_next_class", sif_car_selection_next_class},  // 370
    {"sif_car_selection_prev_class", sif_car_selection_prev_class},
    {"sif_next_yard_class", sif_next_yard_class},
    {"sif_prev_yard_class", sif_prev_yard_class},
    {"SetHighLightingDetail", SetHighLightingDetail},
    {"SetLowLightingDetail", SetLowLightingDetail},
    {"NextFiltering", NextFiltering},
    {"PreviousFiltering", PreviousFiltering},
    {"NextMultisampling", NextMultisampling},
    {"PreviousMultisampling", PreviousMultisampling},
    {"sif_set_result", sif_set_result},  // 380
    {"sif_set_result_race", sif_set_result_race},
    {"server_browser_init", server_browser_init},
    {"server_browser_shutdown", server_browser_shutdown},
    {"server_browser_refresh_list", server_browser_refresh_list},
    {"server_browser_sort_list_by_column", server_browser_sort_list_by_column},
    {"server_browser_scroll_down", server_browser_scroll_down},
    {"server_browser_scroll_up", server_browser_scroll_up},
    {"server_browser_set_next_location", server_browser_set_next_location},
    {"server_browser_set_prev_location", server_browser_set_prev_location},
    {"server_browser_toggle_filter_by_location", server_browser_toggle_filter_by_location},  // 390
    {"server_browser_view_server", server_browser_view_server},
    {"server_details_connect", server_details_connect},
    {"net_init_reg_with_gamespy", net_init_reg_with_gamespy},
    {"net_toggle_reg_with_gamespy", net_toggle_reg_with_gamespy},
    {"sif_goto_career_race_menu", sif_goto_career_race_menu},
    {"toggle_ui_music", toggle_ui_music},
    {"server_browser_cancel_or_shutdown", server_browser_cancel_or_shutdown},
    {"net_results_up", net_results_up},
    {"net_results_down", net_results_down},
    {"toggle_car_tags", toggle_car_tags},  // 400
    {"toggle_wait_for_refresh", toggle_wait_for_refresh},
};
const int kShellCommandEntries = kShellCommandCount;

const ShellFeeder kShellFeeders[kShellFeederCount] = {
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
    {"get_damage_option", get_damage_option},
    {"netui_damage_option", netui_damage_option},
    {"sif_get_event_format", sif_get_event_format},
    {"netui_vehicle_class_option", netui_vehicle_class_option},
    {"version_string", version_string},
    {"server_browser_get_session_name", server_browser_get_session_name},
    {"server_browser_get_comment", server_browser_get_comment},
    {"server_browser_get_ping", server_browser_get_ping},
    {"server_browser_get_num_players", server_browser_get_num_players},
    {"server_browser_get_max_players", server_browser_get_max_players},
    {"server_browser_get_location", server_browser_get_location},
    {"server_browser_get_status", server_browser_get_status},
    {"server_details_get_session_name", server_details_get_session_name},
    {"server_details_get_comment", server_details_get_comment},
    {"server_details_get_ip_address", server_details_get_ip_address},
    {"server_details_get_player_name", server_details_get_player_name},
    {"server_details_get_player_ping", server_details_get_player_ping},
    {"server_details_get_location", server_details_get_location},
    {"server_details_get_number_players", server_details_get_number_players},
};

const ShellToggleFeeder kShellToggleFeeders[kShellToggleFeederCount] = {
    {"netui_slot_isready", netui_slot_isready},
    {"netui_slot_ishost", netui_slot_ishost},
    {"get_video_option", get_video_option},
    {"sif_tyre_compound_toggle", sif_tyre_compound_toggle},
    {"input_get_force_feedback", input_get_force_feedback},
    {"get_skidmark_level", get_skidmark_level},
    {"get_sound_option", get_sound_option},
    {"get_tyrewear_option", get_tyrewear_option},
    {"get_flags_option", get_flags_option},
    {"get_autoreverse_option", get_autoreverse_option},
    {"get_jitter_option", get_jitter_option},
    {"netui_tyrewear_option", netui_tyrewear_option},
    {"sif_get_starting_level", sif_get_starting_level},
    {"get_watertruck_option", get_watertruck_option},
    {"get_race_info_option", get_race_info_option},
    {"record_entire_race", record_entire_race},
    {"replays_on_off", replays_on_off},
    {"get_tearoffs_option", get_tearoffs_option},
    {"get_shadow_level", get_shadow_level},
    {"get_lighting_detail_level", get_lighting_detail_level},
    {"netui_can_scroll", netui_can_scroll},
    {"server_browser_get_filter_by_location", server_browser_get_filter_by_location},
    {"net_get_reg_with_gamespy", net_get_reg_with_gamespy},
    {"get_car_tags_option", get_car_tags_option},
};

const ShellFocusHandler kShellFocusHandlers[kShellFocusHandlerCount] = {
    {"save_slot_focus", save_slot_focus},
};

int named_command_index(const char* name) {
  const ShellCommand* c = find(kShellCommands, kShellCommandCount, name);
  return c ? int(c - kShellCommands) : -1;
}

ShellCommandFn named_command(const char* name) {
  const ShellCommand* c = find(kShellCommands, kShellCommandCount, name);
  return c ? c->function : nullptr;
}

ShellFeederFn named_feeder(const char* name) {
  const ShellFeeder* f = find(kShellFeeders, kShellFeederCount, name);
  return f ? f->function : nullptr;
}

ShellToggleFeederFn named_toggle_feeder(const char* name) {
  const ShellToggleFeeder* f = find(kShellToggleFeeders, kShellToggleFeederCount, name);
  return f ? f->function : nullptr;
}

ShellFocusHandlerFn named_focus_handler(const char* name) {
  const ShellFocusHandler* f = find(kShellFocusHandlers, kShellFocusHandlerCount, name);
  return f ? f->function : nullptr;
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
