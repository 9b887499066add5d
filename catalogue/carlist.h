// The car catalogue: every car model under "%scars\" ("%s" = data_dir), one
// settings store per model ("car.str", memory-only, owned here), the car
// classes, the shop figures and one CRC-32 per model over its parameter files
// that the multiplayer client compares with the server.
//
// A car is named by its folder name, lower-cased; its index is its place in
// the tables below, valid for the whole run (all tables run 0 ..
// carlist_count - 1). Indices passed in are not range-checked. Broken or
// missing data is fatal (etrace_fatal). Main thread only.
//
// Duplicates are told by the models' "english" display names (not the
// current language's), so the catalogue, its indexes and its checksums are
// the same whatever menu language is chosen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Store;

enum VehicleType { kProStock = 0, kLateModel = 1, kConceptModified = 2 };

struct CarClassInfo {
  int class_index;   // into carlist_classes
  int vehicle_type;  // a VehicleType
};

extern int carlist_count;
extern std::vector<std::string> carlist_names;  // folder names, lower-cased
extern std::vector<Store*> carlist_stores;
extern std::vector<CarClassInfo> carlist_class_info;
extern std::vector<std::string> carlist_classes;  // in order of first appearance
extern std::vector<uint32_t> carlist_checksums;   // empty until computed
extern bool carlist_have_checksums;

// Builds the catalogue; start-up registers carlist_free afterwards.
void carlist_init();
void carlist_free();
int carlist_find_car(const char* name);           // -1 when absent
int carlist_find_car_or_first(const char* name);  // 0 when absent
int carlist_get_car_index(const char* name);      // fatal when absent
// Drops the models that no skin dresses (called by skinlist_init).
void carlist_remove_cars_without_skins();
const char* carlist_get_display_name(int index);  // the store's text
int carlist_get_class_index(int index);
int carlist_get_vehicle_type(int index);
int carlist_find_class(const char* name);             // -1 when absent or null
const char* carlist_get_class_name(int class_index);  // "Unknown class" out of range
int carlist_get_class_count();
const char* carlist_get_vehicle_type_name(int type);   // "Unknown class" out of range
int carlist_vehicle_type_from_name(const char* name);  // 2 for unknown or null
int carlist_find_first_car_of_class(const char* class_name);
int carlist_class_is_base_type(int index);
int carlist_get_max_horse_power(int index);
int carlist_get_top_speed(int index);
float carlist_get_zero_to_sixty(int index);
float carlist_get_max_upgrade_factor(int index);
void carlist_compute_checksums();
// 1 when a fresh computation equals the table computed before; the new
// table stays.
int carlist_verify_checksums();

// The display name of a catalogue store in the current language: section
// "display names", key language_get_name(), default its "english" value,
// which defaults to `folder`. Used by the skin and track catalogues too.
const char* catalogue_display_name(Store* store, const char* folder,
                                   const char* section = "display names");
// The "english" display name (the language-independent one).
const char* catalogue_english_name(Store* store, const char* folder);
// Reads a whole file through the pack layer into `out` behind what it holds;
// fatal `open_message` when it cannot be opened and `read_message` when it
// delivers fewer bytes than the layer reports.
void catalogue_append_file(std::vector<uint8_t>& out, const char* path, const char* open_message,
                           const char* read_message);
// As `catalogue_append_file`, fatal "Error opening file <path>" when the file
// cannot be opened.
void catalogue_append_named_file(std::vector<uint8_t>& out, const char* path);
// What went wrong with the last load of `store`: the store's own error text
// (of `store_get_error`, not of the load's result, which is the error
// handler's), with the line for a parse error, e.g. "parsing failure (line 3)".
std::string catalogue_load_fault(const Store* store);
