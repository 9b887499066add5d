/*
 * Makes the garage, parts, repair, tuning and set-up functions reachable by name from the menus. A
 * constant table pairs each command name with the function that carries it out, and a single
 * install call walks that table and registers the pairs with the menu shell. No command runs while
 * this happens: the shell calls a function later, when a menu uses its name. The tyre compound
 * toggle is registered by a call of its own, beside the table. The code keeps no state that
 * changes.
 */
#include "GameStructure/sif_garage_commands.h"

#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_parts.h"
#include "GameStructure/sif_repairs.h"
#include "GameStructure/sif_setups.h"
#include "GameStructure/sif_tuning.h"
#include "shell/named_functions.h"

namespace {

// One row of the table. The name is matched as text and the function is bound by the compiler, so
// renaming a function leaves the menus working, while changing the string cuts off the menus that
// still use the old one.
struct Command {
  // Points to a string literal in every row, so it stays valid for the whole run, however long the
  // shell holds on to it.
  const char* name;
  // Takes no arguments and returns nothing, so a command finds its input in shared state such as
  // the stores. Functions like sif_pay(int), or sif_prepare_purchase_verify with its int result,
  // do not fit this type and would need a wrapper to be listed.
  void (*function)();
};

// A new command needs its declaration in one of the included headers and a row here; the install
// loop picks it up without a count to update. The compiler checks only the function's type: a
// misspelt name, a name listed twice or an "_up" name beside a "_down" function still builds. The
// functions run by a question's OK, retire_confirmed and sif_sell_car_confirmed, have no row, so
// this table gives the menus no way round the question.
constexpr Command kCommands[] = {
    {"sif_next_garage_car", sif_next_garage_car},
    {"sif_prev_garage_car", sif_prev_garage_car},
    {"sif_retire", sif_retire},
    {"sif_enter_raceshop", sif_enter_raceshop},
    {"sif_next_yard_class", sif_next_yard_class},
    {"sif_prev_yard_class", sif_prev_yard_class},
    {"sif_insert_yard_car_into_garage", sif_insert_yard_car_into_garage},
    {"query_car_purchase", query_car_purchase},
    {"sif_purchase_car", sif_purchase_car},
    {"buy_new_car", buy_new_car},
    {"sif_next_sell_car", sif_next_sell_car},
    {"sif_prev_sell_car", sif_prev_sell_car},
    {"sif_confirm_car_sale", sif_confirm_car_sale},
    {"sif_not_implemented", sif_not_implemented},
    {"goto_parts_page", goto_parts_page},
    {"goto_sell_car_page", goto_sell_car_page},
    {"goto_sponsorship_page", goto_sponsorship_page},
    {"goto_practice_page", goto_practice_page},
    {"retire_prompt", retire_prompt},
    // The parts page.
    {"sif_prepare_parts", sif_prepare_parts},
    {"sif_purchase_upgrade_verified", sif_purchase_upgrade_verified},
    {"sif_tire_upgrade_up", sif_tire_upgrade_up},
    {"sif_tire_upgrade_down", sif_tire_upgrade_down},
    {"sif_purchase_tire_upgrade", sif_purchase_tire_upgrade},
    {"sif_tire_width_upgrade_up", sif_tire_width_upgrade_up},
    {"sif_tire_width_upgrade_down", sif_tire_width_upgrade_down},
    {"sif_purchase_tire_width_upgrade", sif_purchase_tire_width_upgrade},
    {"sif_engine_upgrade_up", sif_engine_upgrade_up},
    {"sif_engine_upgrade_down", sif_engine_upgrade_down},
    {"sif_purchase_engine_upgrade", sif_purchase_engine_upgrade},
    {"sif_exhaust_upgrade_up", sif_exhaust_upgrade_up},
    {"sif_exhaust_upgrade_down", sif_exhaust_upgrade_down},
    {"sif_purchase_exhaust_upgrade", sif_purchase_exhaust_upgrade},
    {"sif_carburetor_upgrade_up", sif_carburetor_upgrade_up},
    {"sif_carburetor_upgrade_down", sif_carburetor_upgrade_down},
    {"sif_purchase_carburetor_upgrade", sif_purchase_carburetor_upgrade},
    {"sif_gearbox_upgrade_up", sif_gearbox_upgrade_up},
    {"sif_gearbox_upgrade_down", sif_gearbox_upgrade_down},
    {"sif_purchase_gearbox_upgrade", sif_purchase_gearbox_upgrade},
    {"sif_performance_upgrade_up", sif_performance_upgrade_up},
    {"sif_performance_upgrade_down", sif_performance_upgrade_down},
    {"sif_purchase_performance_upgrade", sif_purchase_performance_upgrade},
    {"sif_weight_reduction_upgrade_up", sif_weight_reduction_upgrade_up},
    {"sif_weight_reduction_upgrade_down", sif_weight_reduction_upgrade_down},
    {"sif_purchase_weight_reduction_upgrade", sif_purchase_weight_reduction_upgrade},
    {"sif_brakes_upgrade_up", sif_brakes_upgrade_up},
    {"sif_brakes_upgrade_down", sif_brakes_upgrade_down},
    {"sif_purchase_brakes_upgrade", sif_purchase_brakes_upgrade},
    // The repair page.
    {"sif_prepare_repairs", sif_prepare_repairs},
    {"sif_replace_tire_0", sif_replace_tire_0},
    {"sif_replace_tire_1", sif_replace_tire_1},
    {"sif_replace_tire_2", sif_replace_tire_2},
    {"sif_replace_tire_3", sif_replace_tire_3},
    {"sif_repair_engine", sif_repair_engine},
    {"sif_repair_rear_end", sif_repair_rear_end},
    {"sif_repair_chassis", sif_repair_chassis},
    // The tuning pages.
    {"sif_prepare_tuning_wheels", sif_prepare_tuning_wheels},
    {"sif_read_tuning_wheels", sif_read_tuning_wheels},
    {"sif_reset_tuning_wheels", sif_reset_tuning_wheels},
    {"sif_set_tyre_compound", sif_set_tyre_compound},
    {"sif_update_stagger_rr", sif_update_stagger_rr},
    {"sif_update_stagger_lr", sif_update_stagger_lr},
    {"sif_prepare_tuning_suspension", sif_prepare_tuning_suspension},
    {"sif_read_tuning_suspension", sif_read_tuning_suspension},
    {"sif_reset_tuning_suspension", sif_reset_tuning_suspension},
    {"sif_update_compression_string", sif_update_compression_string},
    {"sif_update_rebound_string", sif_update_rebound_string},
    {"sif_update_lookup_shock_type_string", sif_update_lookup_shock_type_string},
    {"sif_prepare_tuning_chassis", sif_prepare_tuning_chassis},
    {"sif_read_tuning_chassis", sif_read_tuning_chassis},
    {"sif_reset_tuning_chassis", sif_reset_tuning_chassis},
    {"sif_adjust_weight_0", sif_adjust_weight_0},
    {"sif_adjust_weight_1", sif_adjust_weight_1},
    {"sif_adjust_weight_2", sif_adjust_weight_2},
    {"sif_adjust_weight_3", sif_adjust_weight_3},
    {"sif_prepare_tuning_performance", sif_prepare_tuning_performance},
    {"sif_read_tuning_performance", sif_read_tuning_performance},
    {"sif_reset_tuning_performance", sif_reset_tuning_performance},
    {"tune_gearratio_first_up", tune_gearratio_first_up},
    {"tune_gearratio_first_down", tune_gearratio_first_down},
    {"tune_gearratio_second_up", tune_gearratio_second_up},
    {"tune_gearratio_second_down", tune_gearratio_second_down},
    {"tune_gearratio_third_up", tune_gearratio_third_up},
    {"tune_gearratio_third_down", tune_gearratio_third_down},
    {"tune_gearratio_fourth_up", tune_gearratio_fourth_up},
    {"tune_gearratio_fourth_down", tune_gearratio_fourth_down},
    {"sif_final_drive_down", sif_final_drive_down},
    {"sif_final_drive_up", sif_final_drive_up},
    // The set-up pages.
    {"sif_prepare_load_setup", sif_prepare_load_setup},
    {"sif_prepare_save_setup", sif_prepare_save_setup},
    {"sif_prev_load_setup_page", sif_prev_load_setup_page},
    {"sif_next_load_setup_page", sif_next_load_setup_page},
    {"sif_prev_save_setup_page", sif_prev_save_setup_page},
    {"sif_next_save_setup_page", sif_next_save_setup_page},
    {"sif_new_setup_folder", sif_new_setup_folder},
    {"sif_open_setup_folder", sif_open_setup_folder},
    {"sif_delete_setup", sif_delete_setup},
    {"SaveSetupConfirm", SaveSetupConfirm},
    {"LoadSetupConfirm", LoadSetupConfirm},
};

}  // namespace

// Needs the shell's named-function tables to be ready to take entries; it reports no result to its
// caller.
void sif_garage_install_commands() {
  // Registers in table order, one call per row.
  for (const Command& c : kCommands) named_functions_install_command(c.name, c.function);
  // Toggles have their own install function in the shell, so this one cannot simply become another
  // row of kCommands.
  named_functions_install_toggle("sif_tyre_compound_toggle", sif_tyre_compound_toggle);
}
