// The workshop's parts page ("Parts"): one row per kind of part with the
// selected entry of that kind's list (garage_parts.h), its price, step
// buttons and a purchase button. A purchase asks first, then pays from the
// player's money and fits the part to the current garage car; the page is
// then prepared again, so the bought part is the row's installed entry.
//
// Shell store section "parts info": "<row> message" and "<row> cost" for
// the rows "tire", "tire width", "engine", "exhaust", "fuel injectors",
// "gearbox", "performance", "weight reduction", "brakes". Every row has its
// own buttons "pbPurchase<Row>", "pb<Row>Up", "pb<Row>Down" on "Parts"
// (the gearbox row too), and every row's selection is reset to 0 with each
// preparation and kept within its list. Main thread only.
#pragma once

void sif_prepare_parts();
void sif_purchase_upgrade_verified();

void sif_tire_upgrade_up();
void sif_tire_upgrade_down();
void sif_purchase_tire_upgrade();
void sif_tire_width_upgrade_up();
void sif_tire_width_upgrade_down();
void sif_purchase_tire_width_upgrade();
void sif_engine_upgrade_up();
void sif_engine_upgrade_down();
void sif_purchase_engine_upgrade();
void sif_exhaust_upgrade_up();
void sif_exhaust_upgrade_down();
void sif_purchase_exhaust_upgrade();
void sif_carburetor_upgrade_up();
void sif_carburetor_upgrade_down();
void sif_purchase_carburetor_upgrade();
void sif_gearbox_upgrade_up();
void sif_gearbox_upgrade_down();
void sif_purchase_gearbox_upgrade();
void sif_performance_upgrade_up();
void sif_performance_upgrade_down();
void sif_purchase_performance_upgrade();
void sif_weight_reduction_upgrade_up();
void sif_weight_reduction_upgrade_down();
void sif_purchase_weight_reduction_upgrade();
void sif_brakes_upgrade_up();
void sif_brakes_upgrade_down();
void sif_purchase_brakes_upgrade();

// The selection of a row by its UpgradeKind (0..8), -1 for another kind.
int sif_parts_selection(int kind);
// For tests: every selection 0, no pending offer.
void sif_parts_test_reset();
