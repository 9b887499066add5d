// The quick race's car choice (page "QuickRaceCar"), also used before a
// network game: the player picks a shop car offered for quick races by
// class, model and skin, and it is built as the garage's one and only car,
// with a full set-up the tuning pages can change. The choice is kept in the
// game store's root "quick race shop car" ("<skin>\<number>"). A second
// mode shows the saved garage cars instead.
//
// Selection modes (CarSelectionMode): shop cars in a local or a network
// game, or the saved garage cars. Shell store: "car
// selection info"/"selection mode" (text 579 shop cars, 578 saved cars),
// "quick race info" ("reset tuning", "multiplayer", "title"), the group
// indexes "caryard cars" and "garage cars". Main thread only.
#pragma once

// The cars the page offers. The menus' numbers are 0, 1 and 2 (and 3 as a
// second name of 2, never set here).
enum class CarSelectionMode { kShopCars, kNetworkShopCars, kSavedCars };

// The menu commands.
void sif_enter_quickrace_yard();
void sif_car_selection_init();
void sif_car_selection_net_init();
void sif_prepare_selected_car();
void sif_car_selection_next_model();
void sif_car_selection_prev_model();
void sif_car_selection_next_skin();
void sif_car_selection_prev_skin();
void sif_change_car_selection_mode();
void sif_prepare_quick_race_car();
void sif_reset_quick_race_car_selection_mode();
void sif_prepare_net_enter_name();
void sif_confirm_net_enter_name();
void sif_check_car_selection_mode_cancel();
void sif_car_selection_next_class();
void sif_car_selection_prev_class();

// In a shop-car mode: the current car becomes the game store's "quick race
// shop car" and its set-up is remembered for when it is chosen again.
void sif_save_quick_race_car();
// The remembered "quick race shop car" (the yard's first car when it is not
// in the yard) becomes the yard position and the quick-race car, shown,
// with its kept set-up given back; nothing without a current yard.
void sif_restore_quick_race_car();

CarSelectionMode sif_car_selection_mode();
// 1 when the mode was left with a remembered set-up.
int sif_setup_kept();

// For tests: mode 0, no kept set-up.
void sif_quickrace_test_reset();
