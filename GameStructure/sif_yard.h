// The car yard and the garage as the pages show them: the current yard (one
// of the shop's availability lists) with the car on show, the shop cars'
// and garage cars' sections of the shell store, and the yard's steps.
//
// Shell store: "shop car %s\%d" and "garage car %d" sections (mesh and skin
// files, make, skin, price, display names, class, performance figures);
// "group sections"/"caryard cars" and "garage cars"; "group index" of both.
// Main thread only.
#pragma once
#include <vector>

// The current yard: an entry list of the shop catalogue (null: none) and the
// position of the car on show. Choosing a yard keeps the position.
void sif_set_current_yard(const std::vector<int>* list);
const std::vector<int>* sif_current_yard();
int sif_yard_position();
void sif_set_yard_position(int position);
// The shop entry on show, -1 without a yard or cars.
int sif_yard_entry();
// The place of a shop entry in the yard, -1 when absent.
int sif_yard_find(int entry);

// Writes "group sections"/"caryard cars" for the current yard and its group
// index 0; fatal "Can't export yard list when no yard has been selected".
void sif_export_yard_list();
// Shows the yard car on show: its group index, the composed skins freed,
// the yard view marked.
void sif_prepare_for_yard_car();
void sif_next_yard_car();
void sif_prev_yard_car();
// Steps to the nearest yard car, onwards or back and cyclically, of another
// car model (model steps) or of the same model in another skin (skin steps),
// and shows it; nothing changes when the yard has no such car.
void sif_next_yard_model();
void sif_prev_yard_model();
void sif_next_yard_skin();
void sif_prev_yard_skin();
// Every shop entry's "shop car %s\%d" section, in catalogue order.
void sif_export_shop_cars();
// The garage cars' list, index and sections.
void sif_export_garage_cars();
// The shop-car name of an entry ("<skin>\<number>").
const char* sif_shop_car_name(int entry);

// After a language change: every shop car's and garage car's display
// texts, the garage cars' "car number" (text 96 as the format), the
// "enter shop" texts and the car options buttons.
void sif_update_shop_car_texts();
void sif_update_garage_texts();

// For tests: no yard.
void sif_yard_test_reset();
