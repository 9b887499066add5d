// The four tuning pages of the current garage car: wheels ("TuneWheels":
// toe, spacing, tyre sizes, brake shares, pressures, steering lock,
// compounds), suspension ("TuneSuspension": travel, spring torsion,
// compression and rebound with their descriptive texts), chassis
// ("TuneChassis": corner weights) and performance ("TunePerformance": gear
// ratios and final drive). Each page is filled from the car into the shell
// store section "tuning car" when it opens (prepare), edited there by its
// sliders and buttons, written back into the car by its read command, and
// reset to the shop car's values by its reset command.
//
// The corner weights always come back as four shares within 20..40 percent
// that sum to 100; the adjustment loops are bounded and fall back to an
// even share when they do not settle. Gear steps keep each ratio 0.05
// below the one before it. A "wheel to set" outside 0..3 is fatal. Main
// thread only, inside menu commands.
#pragma once

void sif_prepare_tuning_wheels();
void sif_read_tuning_wheels();
void sif_reset_tuning_wheels();
void sif_set_tyre_compound();
// 1 when wheel n / 5 has compound n mod 5 fitted.
int sif_tyre_compound_toggle(int n);
void sif_update_stagger_rr();
void sif_update_stagger_lr();

void sif_prepare_tuning_suspension();
void sif_read_tuning_suspension();
void sif_reset_tuning_suspension();
void sif_update_compression_string();
void sif_update_rebound_string();
void sif_update_lookup_shock_type_string();
// Wheel 0..3, or -1 for all four.
void sif_update_shock_type_strings(int wheel);

void sif_prepare_tuning_chassis();
void sif_read_tuning_chassis();
void sif_reset_tuning_chassis();
void sif_adjust_weight_0();
void sif_adjust_weight_1();
void sif_adjust_weight_2();
void sif_adjust_weight_3();

void sif_prepare_tuning_performance();
void sif_read_tuning_performance();
void sif_reset_tuning_performance();
void tune_gearratio_first_up();
void tune_gearratio_first_down();
void tune_gearratio_second_up();
void tune_gearratio_second_down();
void tune_gearratio_third_up();
void tune_gearratio_third_down();
void tune_gearratio_fourth_up();
void tune_gearratio_fourth_down();
void sif_final_drive_down();
void sif_final_drive_up();

// One gear step in the "tuning car" group's section: the gear key's value
// plus `step`, kept within 0.1..4, at most the previous gear's value - 0.05
// (no bound for first gear, `previous_key` null) and at least the next
// gear's value + 0.05 (0.05 for fourth gear, `next_key` null).
void tunecar_step_gear_ratio(const char* previous_key, const char* key, const char* next_key,
                             float step);
// The chassis page's read of four percentages into four shares within
// 0.2..0.4 summing to 1; and the adjustment of corner k's neighbours so
// that the four percentages sum to 100.
void sif_weights_from_percent(const float percent[4], float share[4]);
void sif_adjust_weights(int corner, float percent[4]);
