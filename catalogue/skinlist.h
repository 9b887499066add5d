// The skin catalogue: every paint scheme under "%sskins\" ("%s" = data_dir),
// one settings store per skin ("skin.str", bound to that file and loaded,
// owned here). Each skin names in its root key "car" the car model it
// dresses. Skins of unknown cars and skins whose "english" display name
// repeats an earlier one are dropped; the rest are sorted by display name.
//
// Indices 0 .. skinlist_count - 1 are valid for the whole run and are not
// range-checked. Failures are fatal (etrace_fatal). Main thread only.
#pragma once
#include <string>
#include <vector>

struct Store;

extern int skinlist_count;
extern std::vector<std::string> skinlist_names;  // folder names, lower-cased
extern std::vector<Store*> skinlist_stores;

// Builds the catalogue (after carlist_init; trims the car catalogue to the
// cars that have a skin). Start-up registers skinlist_free afterwards.
void skinlist_init();
void skinlist_free();
int skinlist_find_skin(const char* name);           // -1 when absent
int skinlist_find_skin_or_first(const char* name);  // 0 when absent
int skinlist_get_skin_index(const char* name);      // fatal when absent
// The skin's root "car" (the store's text); fatal for an unknown skin or one
// without "car".
const char* skinlist_get_car(const char* skin_name);
// The first skin, in catalogue order, of that car; fatal when there is none.
const char* skinlist_find_skin_for_car(const char* car_name);
const char* skinlist_get_display_name(int index);
