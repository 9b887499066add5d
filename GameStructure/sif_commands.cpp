/*
 * Ties the command names that menus use to the functions that carry them out. A constant table
 * pairs a name with a function, and the installer walks it into the shell's named-function table
 * before the garage, option, movie, career, saved game and lap record installers add their own
 * names. After that, control reaches these functions by name through the shell.
 */
#include "GameStructure/sif_commands.h"

#include "GameStructure/sif.h"
#include "GameStructure/sif_career.h"
#include "GameStructure/sif_career_entry.h"
#include "GameStructure/sif_game_options.h"
#include "GameStructure/sif_garage_commands.h"
#include "GameStructure/sif_lap_records.h"
#include "GameStructure/sif_movies.h"
#include "GameStructure/sif_quickrace.h"
#include "GameStructure/sif_quickrace_track.h"
#include "GameStructure/sif_saved_games.h"
#include "GameStructure/sif_season.h"
#include "GameStructure/sif_yard.h"
#include "shell/named_functions.h"

namespace {

// A command takes no argument and returns nothing, so whatever it works on has to come from shared
// career or page state.
struct Command {
  const char* name;
  void (*function)();
};

// The string is the lookup key and must match what a menu asks for, even where the function is
// called something else: "sif_begin_career" runs sif_enter_career, which may put a question first.
constexpr Command kCommands[] = {
    {"sif_begin_career", sif_enter_career},
    {"sif_prepare_for_garage_car", sif_prepare_for_garage_car},
    {"sif_prepare_for_yard_car", sif_prepare_for_yard_car},
    {"sif_next_yard_car", sif_next_yard_car},
    {"sif_prev_yard_car", sif_prev_yard_car},
    {"sif_next_yard_model", sif_next_yard_model},
    {"sif_prev_yard_model", sif_prev_yard_model},
    {"sif_next_yard_skin", sif_next_yard_skin},
    {"sif_prev_yard_skin", sif_prev_yard_skin},
    {"sif_enter_quickrace_yard", sif_enter_quickrace_yard},
    {"sif_car_selection_init", sif_car_selection_init},
    {"sif_car_selection_net_init", sif_car_selection_net_init},
    {"sif_prepare_selected_car", sif_prepare_selected_car},
    {"sif_car_selection_next_model", sif_car_selection_next_model},
    {"sif_car_selection_prev_model", sif_car_selection_prev_model},
    {"sif_car_selection_next_skin", sif_car_selection_next_skin},
    {"sif_car_selection_prev_skin", sif_car_selection_prev_skin},
    {"sif_change_car_selection_mode", sif_change_car_selection_mode},
    {"sif_prepare_quick_race_car", sif_prepare_quick_race_car},
    {"sif_reset_quick_race_car_selection_mode", sif_reset_quick_race_car_selection_mode},
    {"sif_prepare_net_enter_name", sif_prepare_net_enter_name},
    {"sif_confirm_net_enter_name", sif_confirm_net_enter_name},
    {"sif_check_car_selection_mode_cancel", sif_check_car_selection_mode_cancel},
    {"sif_save_quick_race_car", sif_save_quick_race_car},
    {"sif_car_selection_next_class", sif_car_selection_next_class},
    {"sif_car_selection_prev_class", sif_car_selection_prev_class},
    {"sif_enter_non_event_practice", sif_enter_non_event_practice},
    {"sif_quick_race_results_up", sif_quick_race_results_up},
    {"sif_quick_race_results_down", sif_quick_race_results_down},
    {"sif_prepare_quick_race_lap_times", sif_prepare_quick_race_lap_times},
    {"sif_quick_race_lap_times_up", sif_quick_race_lap_times_up},
    {"sif_quick_race_lap_times_down", sif_quick_race_lap_times_down},
    {"sif_quick_race_wetness", sif_quick_race_wetness},
    {"sif_prepare_quick_race_track", sif_prepare_quick_race_track},
    {"sif_prev_quick_race_track", sif_prev_quick_race_track},
    {"sif_next_quick_race_track", sif_next_quick_race_track},
    // Entries the menus bind to the command that does nothing.
    {"sif_load_garage_confirm", null_function},
    {"sif_check_money_cheat", null_function},
    {"sif_prepare_replay_menu", null_function},
    {"sif_prepare_options_menu", null_function},
    {"sif_version_info", null_function},
    {"replay_disable_save", null_function},
    {"netui_vehicle_class_next", null_function},
    {"netui_vehicle_class_prev", null_function},
    {"sif_set_result", null_function},
    {"sif_set_result_race", null_function},
};

}  // namespace

// The table's rows go in first, in the order written. A command added to the table needs no change
// here, while a new module with its own installer needs a call in this list.
void sif_install_commands() {
  for (const Command& c : kCommands) named_functions_install_command(c.name, c.function);
  sif_garage_install_commands();
  sif_install_game_option_commands();
  sif_install_movie_commands();
  sif_install_career_commands();
  sif_install_saved_game_commands();
  sif_install_lap_record_commands();
}
