/*
 * Builds the car catalogue from the car folders and answers lookups on it. Initialising runs in a
 * fixed order: folder names first, then one store per name with duplicates dropped, then the
 * classes read from the stores that stayed. Names, stores and class records are parallel tables
 * sharing one index, so whatever removes a car has to change them together. The checksum table is
 * filled on request from the list as it stands then. The name, file and fault helpers with the
 * `catalogue_` prefix also live here.
 */
#include "catalogue/carlist.h"

#include <cstdio>

#include "FilePacker/pack_int.h"
#include "catalogue/catalogue_dir.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "core/crc32.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/store.h"
#include "store/thread_context.h"

int carlist_count = 0;
std::vector<std::string> carlist_names;
std::vector<Store*> carlist_stores;
std::vector<CarClassInfo> carlist_class_info;
std::vector<std::string> carlist_classes;
std::vector<uint32_t> carlist_checksums;
bool carlist_have_checksums = false;

namespace {

// In the order of `VehicleType`, whose values index this table.
constexpr const char* kVehicleTypeNames[] = {"Pro Stock", "Late Model", "Concept Modified"};
constexpr const char* kUnknownClass = "Unknown class";

void find_folders() {
  const auto listing = catalogue_list_dir(format_temp("%scars\\", data_dir));
  if (listing.empty()) ETRACE_FATAL("couldn't find any cars!!");
  for (const auto& entry : listing) {
    if (!entry.is_folder)
      ETRACE_FATAL("file %s in cars directory is not a directory", entry.name.c_str());
    carlist_names.push_back(catalogue_lower(entry.name));
  }
}

// Leaves the store on its root section. A class that is none of the three type names counts as
// `kConceptModified`, so two custom classes have equal types here.
int type_of_store(Store* store) {
  store_set_section(store, "");
  return carlist_vehicle_type_from_name(store_get_string(store, "class", ""));
}

// Loads each folder's store and keeps the first car, in listing order, of those sharing both
// English name and vehicle type. The same name under another type is a different car and stays. A
// file that does not load stops the program instead of being left out.
void load_and_drop_duplicates() {
  std::vector<std::string> kept_names;
  for (const std::string& name : carlist_names) {
    Store* store = store_create();
    if (!store) ETRACE_FATAL("Insufficient memory");
    const std::string path = format_temp("%scars\\%s\\car.str", data_dir, name.c_str());
    if (store_load_file(store, path.c_str()) != 0)
      ETRACE_FATAL("registry restore error resing file '%s':\n%s", path.c_str(),
                   catalogue_load_fault(store).c_str());
    const std::string english = catalogue_english_name(store, name.c_str());
    const int type = type_of_store(store);
    bool duplicate = false;
    // `carlist_stores` holds just the kept cars at this point, so its index k pairs with
    // `kept_names` and not with `carlist_names`, which still has the dropped ones.
    for (size_t k = 0; k < carlist_stores.size() && !duplicate; ++k)
      duplicate =
          catalogue_same_name(english.c_str(),
                              catalogue_english_name(carlist_stores[k], kept_names[k].c_str())) &&
          type == type_of_store(carlist_stores[k]);
    if (duplicate) {
      store_free(store);
      continue;
    }
    kept_names.push_back(name);
    carlist_stores.push_back(store);
  }
  // Replaced after the loop because the loop walks `carlist_names` itself; from here names and
  // stores have equal length again.
  carlist_names = std::move(kept_names);
  carlist_count = static_cast<int>(carlist_names.size());
}

void find_classes() {
  // The tables are appended to, so a second run would add every car's record twice. `carlist_free`
  // empties the classes and thereby allows a new run.
  if (!carlist_classes.empty()) ETRACE_FATAL("FindClasses called twice.");
  carlist_classes.reserve(3);
  carlist_class_info.reserve(carlist_names.size());
  for (int i = 0; i < carlist_count; ++i) {
    Store* store = carlist_stores[i];
    store_set_section(store, "");
    const char* class_name = store_get_string(store, "class", nullptr);
    if (!class_name) ETRACE_FATAL("Missing class for car %s", carlist_names[i].c_str());
    // Classes are numbered as they first appear, without regard to case: cars of "Late Model",
    // "Pro Stock" and "late model" get 0, 1 and 0, and the first spelling is the one kept.
    int class_index = carlist_find_class(class_name);
    if (class_index < 0) {
      class_index = static_cast<int>(carlist_classes.size());
      carlist_classes.emplace_back(class_name);
    }
    carlist_class_info.push_back({class_index, carlist_vehicle_type_from_name(class_name)});
  }
}

// The shared block of every car checksum: global graphs, global params, car_misc.
std::vector<uint8_t> read_shared_block() {
  std::vector<uint8_t> block;
  // The order of the files is part of the checksum; two programs agree only if both append them in
  // the same order.
  for (const char* file :
       {"%sglobal_cars\\graphs.str", "%sglobal_cars\\params.str", "%smisc\\car_misc.str"})
    catalogue_append_named_file(block, format_temp(file, data_dir));
  return block;
}

// Reads the shared files once and starts each car's buffer with a copy of them, so a change in a
// shared file alters the input of every car's checksum. Entry i belongs to car i of the present
// list.
std::vector<uint32_t> compute_table() {
  const std::vector<uint8_t> shared = read_shared_block();
  std::vector<uint32_t> table(carlist_count);
  for (int i = 0; i < carlist_count; ++i) {
    std::vector<uint8_t> buffer = shared;
    const char* name = carlist_names[i].c_str();
    for (const char* file : {"%scars\\%s\\car.str", "%scars\\%s\\data\\default\\graphs.str",
                             "%scars\\%s\\data\\default\\params.str"})
      catalogue_append_named_file(buffer, format_temp(file, data_dir, name));
    table[i] = crc32(buffer.data(), static_cast<int64_t>(buffer.size()));
  }
  return table;
}

// Treats an empty array like a missing one, so callers may read element count - 1 once they have a
// non-null result.
const float* required_array(Store* store, const char* key, int* count) {
  *count = 0;
  const float* values = store_get_float_array(store, key, count, nullptr);
  return values && *count > 0 ? values : nullptr;
}

}  // namespace

// Sets the store back to its root section, not to the section it was on before; a caller working
// in another section must select it again.
const char* catalogue_english_name(Store* store, const char* folder) {
  store_set_section(store, "display names");
  const char* english = store_get_string(store, "english", folder);
  store_set_section(store, "");
  return english;
}

const char* catalogue_display_name(Store* store, const char* folder, const char* section) {
  store_set_section(store, section);
  // Read first because it is the fallback for the current language: a store without that
  // language's text gives the English one, and without either the folder name.
  const char* english = store_get_string(store, "english", folder);
  const char* name = store_get_string(store, language_get_name(), english);
  store_set_section(store, "");
  return name;
}

void catalogue_append_file(std::vector<uint8_t>& out, const char* path, const char* open_message,
                           const char* read_message) {
  const std::string name = path;  // format_temp's buffer is reused by the pack layer
  FILE* file = fpi_fopen(name.c_str(), "rb");
  if (!file) ETRACE_FATAL("%s", open_message);
  const int size = fpi_file_size(name.c_str());
  const size_t start = out.size();
  // A size of 0 or less adds nothing and then passes the length check below, so an empty file is
  // accepted.
  out.resize(start + static_cast<size_t>(size > 0 ? size : 0));
  const size_t got =
      size > 0 ? std::fread(out.data() + start, 1, static_cast<size_t>(size), file) : 0;
  // Closed before the length check, so the file is not left open on the way to the fatal message.
  fpi_fclose(file);
  if (got != out.size() - start) ETRACE_FATAL("%s", read_message);
}

void catalogue_append_named_file(std::vector<uint8_t>& out, const char* path) {
  // Copied because callers pass `format_temp`'s buffer, and the name is needed both for opening
  // and for the message.
  const std::string name = path;
  catalogue_append_file(out, name.c_str(), ("Error opening file " + name).c_str(), "Read failed.");
}

std::string catalogue_load_fault(const Store* store) { return store_fault_text(store); }

void carlist_init() {
  find_folders();
  load_and_drop_duplicates();
  find_classes();
}

void carlist_free() {
  carlist_classes.clear();
  carlist_class_info.clear();
  // The list owns the stores; they are freed before the pointers to them are dropped.
  for (Store* store : carlist_stores) store_free(store);
  carlist_stores.clear();
  carlist_names.clear();
  carlist_count = 0;
  carlist_checksums.clear();
  carlist_have_checksums = false;
}

int carlist_find_car(const char* name) {
  for (int i = 0; i < carlist_count; ++i)
    if (catalogue_same_name(carlist_names[i].c_str(), name)) return i;
  return -1;
}

// Index 0 is also the answer for the first car itself, so a caller that must tell a missing car
// apart needs `carlist_find_car`.
int carlist_find_car_or_first(const char* name) {
  const int index = carlist_find_car(name);
  return index < 0 ? 0 : index;
}

int carlist_get_car_index(const char* name) {
  const int index = carlist_find_car(name);
  // A null name matches no car and arrives here too, hence the replacement text for the message.
  if (index < 0) ETRACE_FATAL("car '%s' does not exist", name ? name : "");
  return index;
}

// Marks the cars that the skin list refers to, then closes the gaps in the three parallel tables.
// The skin names must be in place before the call, and car indices taken earlier may point at
// another car afterwards. The class list is left whole, so a class can end up without cars.
// Checksums are not compacted either and have to be computed after this.
void carlist_remove_cars_without_skins() {
  std::vector<bool> used(carlist_count, false);
  for (int s = 0; s < skinlist_count; ++s) {
    const int car = carlist_find_car(skinlist_get_car(skinlist_names[s].c_str()));
    if (car >= 0) used[car] = true;
  }
  int kept = 0;
  for (int i = 0; i < carlist_count; ++i) {
    if (used[i]) {
      // `kept` never runs ahead of i, so an entry is read before its place is written over. With
      // cars 0 and 2 in use, car 2 moves to place 1 and `kept` ends at 2.
      carlist_names[kept] = carlist_names[i];
      carlist_stores[kept] = carlist_stores[i];
      carlist_class_info[kept] = carlist_class_info[i];
      ++kept;
    } else {
      store_free(carlist_stores[i]);
    }
  }
  carlist_names.resize(kept);
  carlist_stores.resize(kept);
  carlist_class_info.resize(kept);
  carlist_count = kept;
  if (kept == 0) ETRACE_FATAL("couldn't find any cars with skins!");
}

const char* carlist_get_display_name(int index) {
  return catalogue_display_name(carlist_stores[index], carlist_names[index].c_str());
}

int carlist_get_class_index(int index) { return carlist_class_info[index].class_index; }
int carlist_get_vehicle_type(int index) { return carlist_class_info[index].vehicle_type; }

int carlist_find_class(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < carlist_classes.size(); ++i)
    if (catalogue_same_name(carlist_classes[i].c_str(), name)) return static_cast<int>(i);
  return -1;
}

const char* carlist_get_class_name(int class_index) {
  if (class_index < 0 || class_index >= carlist_get_class_count()) return kUnknownClass;
  // The text belongs to the class table and is gone after `carlist_free`.
  return carlist_classes[class_index].c_str();
}

int carlist_get_class_count() { return static_cast<int>(carlist_classes.size()); }

const char* carlist_get_vehicle_type_name(int type) {
  return type >= 0 && type < 3 ? kVehicleTypeNames[type] : kUnknownClass;
}

// The fallback means that a result of 2 does not prove the name is "Concept Modified";
// `carlist_class_is_base_type` tells the two apart.
int carlist_vehicle_type_from_name(const char* name) {
  for (int type = 0; type < 3; ++type)
    if (catalogue_same_name(kVehicleTypeNames[type], name)) return type;
  return kConceptModified;
}

int carlist_find_first_car_of_class(const char* class_name) {
  const int class_index = carlist_find_class(class_name);
  if (class_index < 0) return -1;
  // Finds nothing for a known class whose cars were all dropped for want of skins; callers get -1
  // as for an unknown class.
  for (int i = 0; i < carlist_count; ++i)
    if (carlist_class_info[i].class_index == class_index) return i;
  return -1;
}

// Compares the class's own name with the name of its type. A custom class that merely fell back to
// Concept Modified gives 0, while "concept modified" in any capitals gives 1.
int carlist_class_is_base_type(int index) {
  const CarClassInfo& info = carlist_class_info[index];
  return catalogue_same_name(carlist_get_class_name(info.class_index),
                             carlist_get_vehicle_type_name(info.vehicle_type))
             ? 1
             : 0;
}

namespace {
// One value of a car's "ui parameters" section, read with `get`.
template <typename T>
T ui_parameter(int index, const char* key, T (*get)(Store*, const char*, T)) {
  Store* store = carlist_stores[index];
  store_set_section(store, "ui parameters");
  // A missing key reads as zero of the value's type, so incomplete shop figures are not fatal,
  // unlike missing upgrade factors.
  const T value = get(store, key, T{});
  store_set_section(store, "");
  return value;
}
}  // namespace

int carlist_get_max_horse_power(int index) {
  return ui_parameter<int>(index, "max horse power", store_get_int);
}

int carlist_get_top_speed(int index) {
  return ui_parameter<int>(index, "top speed", store_get_int);
}

float carlist_get_zero_to_sixty(int index) {
  return ui_parameter<float>(index, "zero to sixty", store_get_float);
}

// Multiplies the last factor of six upgrade arrays, taking the last entry as the full upgrade.
// Last entries of 1.2, 1.1, 1, 1, 1.05 and 1 give 1.386. A missing or empty array stops the
// program.
float carlist_get_max_upgrade_factor(int index) {
  Store* store = carlist_stores[index];
  const char* car = carlist_names[index].c_str();
  store_set_section(store, "upgrades");
  int count = 0;
  const float* engine = required_array(store, "engine factors", &count);
  if (!engine) ETRACE_FATAL("Car %s is missing engine factors.", car);
  // Saved because the next reads overwrite `count`, while the cylinder head and weight keys depend
  // on the number of engines.
  const int e = count;
  float factor = engine[count - 1];
  const float* values = required_array(store, "exhaust factors", &count);
  if (!values) ETRACE_FATAL("Car %s is missing exhaust factors.", car);
  factor *= values[count - 1];
  values = required_array(store, "carburetor factors", &count);
  if (!values) ETRACE_FATAL("Car %s is missing carburettor factors.", car);
  factor *= values[count - 1];
  values = required_array(store, "gearbox factors", &count);
  if (!values) ETRACE_FATAL("Car %s is missing gearbox factors.", car);
  factor *= values[count - 1];
  // These arrays exist per engine, numbered from 0: with three engine factors the last engine is 2
  // and the key is "cylinder heads 2 factors".
  const std::string heads = format_temp("cylinder heads %d factors", e - 1);
  values = required_array(store, heads.c_str(), &count);
  if (!values) ETRACE_FATAL("Car %s is missing cylinder heads %d factors", car, e - 1);
  factor *= values[count - 1];
  const std::string weight = format_temp("weight reduction %d factors", e - 1);
  values = required_array(store, weight.c_str(), &count);
  if (!values) ETRACE_FATAL("car %s is missing weight reduction %d factors", car, e - 1);
  factor *= values[count - 1];
  store_set_section(store, "");
  return factor;
}

void carlist_compute_checksums() {
  carlist_checksums = compute_table();
  carlist_have_checksums = true;
}

int carlist_verify_checksums() {
  if (!carlist_have_checksums)
    ETRACE_FATAL("Attempted to verify checksums before they were checked in the first place.");
  // Copied first, since computing replaces the table. The comparison covers the length as well, so
  // a car list that shrank in between also counts as a change.
  const std::vector<uint32_t> old = carlist_checksums;
  carlist_compute_checksums();
  return old == carlist_checksums ? 1 : 0;
}
