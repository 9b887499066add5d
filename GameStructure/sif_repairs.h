// The workshop's repair page ("Repair"): the condition of the current garage
// car's fitted tyres, engine, rear end (gearbox) and chassis, what a repair
// of each costs, and the commands that replace a tyre or repair a part for
// the player's money. Tyres are replaced whole; the engine, gearbox and
// chassis are repaired up to their repair limits (kept within 0..1), and
// only when below them. Prices come from the car model's "repairs" section
// ("tyre replacement", "engine repair" by engine level, "gearbox repair",
// "chassis repair"); a repair is charged in whole tenths, rounded up.
//
// Also the menu script's text-only repair purchase (`tunecar_purchase_repair`),
// which works on the shell store's money and cost texts alone.
//
// Shell store section "tuning car": "<part> performance" and "<part> cost"
// keys. Broken repair prices are fatal with messages naming the car. Main
// thread only.
#pragma once

void sif_prepare_repairs();
void sif_replace_tire_0();
void sif_replace_tire_1();
void sif_replace_tire_2();
void sif_replace_tire_3();
void sif_repair_engine();
void sif_repair_rear_end();
void sif_repair_chassis();

// The script operation: pays the cost text at `cost_key` of the "tuning
// car" group's section from the money text, when it is enough.
void tunecar_purchase_repair(const char* repair_key, const char* cost_key);

// The amount of a repair of condition c up to limit m, in whole tenths
// (0 when c is at or above m); the limit is taken within 0..1.
float sif_repair_amount(float condition, float limit);
// "%.1f%%" of a condition; only a perfect part shows 100.0%.
const char* sif_condition_text(float condition);
// The value of a money text: its decimal digits up to the first ".",
// other characters skipped; saturates at the largest int.
int sif_money_from_text(const char* text);
