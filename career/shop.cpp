/*
 * Builds a sorted list of every shop car of every skin and answers questions about its entries by
 * index. An entry joins a skin, a car number within that skin and a car of the catalogue; its own
 * settings come from the skin's store, its upgrade values from the car's store, and its handling
 * values from parameter files read once at start. shop_init needs the skin and car lists loaded
 * and must run before the queries, since they index its arrays without a range check. Missing or
 * malformed data is mostly fatal, with a message naming the skin or car.
 */
#include "career/shop.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "ai/ai.h"
#include "career/career_hooks.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

ShopCatalogue shop_catalogue;

namespace {

constexpr float kRadiansToDegrees = 57.295776f;
// A radius of 0.5 car units gives a circumference of about 26.89 set-up units.
constexpr float kRadiusToCircumference =
    8.558713f * 6.2831855f;  // car units to set-up units, times 2 pi
constexpr const char* kWheelNames[4] = {"front left", "front right", "rear left", "rear right"};
// Nine digits reach at most 999999999, which fits a 32-bit int, so shop_find_car can add up the
// number without overflow.
constexpr int kMaxShopNumberDigits = 9;

// The parameters of one car as the shop reads them, from the shared file
// overlaid by the car's own; "wheel radii" from the car's own file alone.
struct CarParams {
  // Several entries can share a car; this flag makes the files be read once for each.
  bool read = false;
  float steering_far_angle = -1.0f;  // radians, -1 when absent
  // Front left, front right, rear left, rear right; a value stays as it is here when its key is
  // absent.
  float brakes[4] = {0.2f, 0.0f, 0.8f, 0.8f};
  bool has_rev_ratio = false;
  // Four gear ratios followed by the final drive; the length is checked only when the ratios are
  // asked for.
  std::vector<float> rev_ratio;
  float max_travel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float acceleration_factor = 0.0f;
  // Index 0 is the front radius and index 1 the rear one.
  std::vector<float> wheel_radii;
  bool has_wheel_radii = false;
};

// Runs parallel to the catalogue's skin_index and car_number, so whatever reorders one must
// reorder all three.
std::vector<int> entry_car;         // per entry: index into the car catalogue
std::vector<CarParams> car_params;  // per car of the car catalogue

Store* skin_store(int entry) {
  return skinlist_stores[size_t(shop_catalogue.skin_index[size_t(entry)])];
}
const char* skin_name(int entry) {
  return skinlist_names[size_t(shop_catalogue.skin_index[size_t(entry)])].c_str();
}
int number_of(int entry) { return shop_catalogue.car_number[size_t(entry)]; }
int car_of(int entry) { return entry_car[size_t(entry)]; }
Store* car_store(int entry) { return carlist_stores[size_t(car_of(entry))]; }
const char* car_name(int entry) { return carlist_names[size_t(car_of(entry))].c_str(); }
// The reference points into car_params and is good until shop_init or shop_free rebuilds or clears
// that vector.
const CarParams& params_of(int entry) { return car_params[size_t(car_of(entry))]; }

// A section pushed for the life of the object, so the store is left as found.
class Section {
 public:
  Section(Store* store, const char* name) : store_(store) { store_push_section(store_, name); }
  ~Section() { store_pop_section(store_); }
  // A copy would pop the same section a second time when it is destroyed.
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

 private:
  Store* store_;
};

class ShopSection : public Section {
 public:
  // The section belongs to the skin's store, which all shop cars of that skin share, so a section
  // left open would mislead later reads of the others.
  explicit ShopSection(int entry)
      : Section(skin_store(entry), format_temp("shop car %d", number_of(entry))) {}
};

void check_wheel(int wheel) {
  if (wheel < 0 || wheel > 3) ETRACE_FATAL("invalid wheel %d", wheel);
}

// The key is copied first: the section name is formatted in the same
// per-thread buffer.
float shop_float(int entry, const std::string& key, float def) {
  ShopSection s(entry);
  // The value is read before the section object is destroyed, so the pop comes after the read.
  return store_get_float(skin_store(entry), key.c_str(), def);
}
int shop_int(int entry, const std::string& key, int def) {
  ShopSection s(entry);
  return store_get_int(skin_store(entry), key.c_str(), def);
}

// The four spring or damper values: the first key's values as fractions
// when any is a percentage (above 1, or from `percent_from` on), the second
// key's as stored.
void percent_array(int entry, const char* first, const char* second, bool at_one, const char* what,
                   float out[4]) {
  ShopSection s(entry);
  Store* store = skin_store(entry);
  int count = 0;
  const float* v = store_get_float_array(store, first, &count, nullptr);
  // Noted before the fallback overwrites v, because only the first key's values may be scaled.
  const bool from_first = v != nullptr;
  if (!v) v = store_get_float_array(store, second, &count, nullptr);
  if (!v)
    ETRACE_FATAL("Skin %s shop car %d is missing its %s values.", skin_name(entry),
                 number_of(entry), what);
  if (count != 4)
    ETRACE_FATAL("Skin %s shop car %d has an invalid number of %s values.", skin_name(entry),
                 number_of(entry), what);
  bool percent = false;
  for (int k = 0; k < 4; ++k) {
    out[k] = v[k];
    // One percentage makes all four values percentages: 75, 80, 60, 60 become 0.75, 0.8, 0.6, 0.6.
    // The value 1 is the border case: with at_one it counts as one percent, without it as a full
    // fraction.
    if (from_first && (at_one ? v[k] >= 1.0f : v[k] > 1.0f)) percent = true;
  }
  if (percent)
    for (int k = 0; k < 4; ++k) out[k] *= 0.01f;
}

// The car's upgrade array `array` at the shop car's level `level_key`;
// `what` names the array in the messages. An array of a part's upgrades
// holds one value per level from level 1 on (level L at index L - 1; the
// standard part, level 0, is `level0` and reads nothing); an array with
// `level0_reads` (the engine capacities) holds level 0 too, at index 0.
template <typename T>
T upgrade_value(int entry, const char* level_key, const std::string& array, const std::string& what,
                const std::string& level_note, bool level0_reads, T level0) {
  // An absent level key means level 0, the standard part.
  const int level = shop_int(entry, level_key, 0);
  if (level == 0 && !level0_reads) return level0;
  // Level 3 reads index 2 of a part's array, but index 3 of an array that also holds level 0.
  const int index = level0_reads ? level : level - 1;
  Store* store = car_store(entry);
  Section s(store, "upgrades");
  int count = 0;
  const T* v = nullptr;
  // Chosen at compile time, so that each type uses its matching getter; every T other than int
  // takes the float path.
  if constexpr (std::is_same_v<T, int>)
    v = store_get_int_array(store, array.c_str(), &count, nullptr);
  else
    v = store_get_float_array(store, array.c_str(), &count, nullptr);
  if (!v) ETRACE_FATAL("car %s is missing %s%s", car_name(entry), what.c_str(), level_note.c_str());
  // Also catches negative levels: level -1 gives index -2 in a part's array.
  if (index < 0 || index >= count)
    ETRACE_FATAL("car %s has %d %s%s, want level %d", car_name(entry), count, what.c_str(),
                 level_note.c_str(), level);
  return v[index];
}

// The standard part counts as factor 1, so a car may lack the array as long as its shop cars stay
// at level 0.
float factor(int entry, const char* level_key, const char* array) {
  return upgrade_value<float>(entry, level_key, array, array, "", false, 1.0f);
}

// On success the store stays with the caller. On failure the message is copied first, since the
// store that supplies it is freed before the fatal call.
void read_params_file(Store* store, const std::string& path) {
  if (store_load_file(store, path.c_str()) != 0) {
    const std::string why = store_fault_text(store);
    store_free(store);
    ETRACE_FATAL("Error reading store file %s\n%s", path.c_str(), why.c_str());
  }
}

void read_car_params(int car) {
  CarParams& p = car_params[size_t(car)];
  if (p.read) return;
  // Both paths are kept as strings because format_temp reuses one buffer for each thread.
  const std::string shared = format_temp("%sglobal_cars\\params.str", data_dir);
  const std::string own = format_temp("%scars\\%s\\data\\default\\params.str", data_dir,
                                      carlist_names[size_t(car)].c_str());

  Store* store = store_create();
  // A first store holds only the car's own file, so that radii from the shared file can't stand in
  // for missing ones.
  read_params_file(store, own);
  store_push_section(store, "");
  int count = 0;
  // At least two radii are required because front and rear are read later without another check; a
  // shorter array is treated as absent.
  if (const float* radii = store_get_float_array(store, "wheel radii", &count, nullptr);
      radii && count >= 2) {
    // Copied out because the store, which holds the array, is freed below.
    p.wheel_radii.assign(radii, radii + count);
    p.has_wheel_radii = true;
  }
  store_pop_section(store);
  store_free(store);

  store = store_create();
  read_params_file(store, shared);
  // Loaded second so that the car's values lie over the shared ones; swapping the two loads would
  // let the shared file win.
  read_params_file(store, own);
  store_push_section(store, "");
  p.steering_far_angle = store_get_float(store, "steeringfarangleradians", -1.0f);
  const char* brake_keys[4] = {"brake front left", "brake front right", "brake rear left",
                               "brake rear right"};
  const char* travel_keys[4] = {"max travel fl", "max travel fr", "max travel rl", "max travel rr"};
  for (int k = 0; k < 4; ++k) {
    // The default passed in is the field's own initial value, so an absent key changes nothing.
    p.brakes[k] = store_get_float(store, brake_keys[k], p.brakes[k]);
    p.max_travel[k] = store_get_float(store, travel_keys[k], 1.0f);
  }
  if (const float* rev = store_get_float_array(store, "rev ratio", &count, nullptr)) {
    p.rev_ratio.assign(rev, rev + count);
    p.has_rev_ratio = true;
  }
  p.acceleration_factor = store_get_float(store, "acceleration factor", 0.0f);
  store_pop_section(store);
  store_free(store);
  // Set last, after every value has been copied.
  p.read = true;
}

// The sort key: vehicle type, then class name, then display name, the texts
// without regard to case.
bool sorts_before(int a, int b) {
  const int ca = car_of(a), cb = car_of(b);
  const int ta = carlist_get_vehicle_type(ca), tb = carlist_get_vehicle_type(cb);
  // The type decides alone when it differs; the names are compared only within one type.
  if (ta != tb) return ta < tb;
  const int classes = strcasecmp(carlist_get_class_name(carlist_get_class_index(ca)),
                                 carlist_get_class_name(carlist_get_class_index(cb)));
  if (classes != 0) return classes < 0;
  return strcasecmp(carlist_get_display_name(ca), carlist_get_display_name(cb)) < 0;
}

// Availability is a set of letters: r for the race shop, q for quick race, m for multiplayer.
// Their order and other letters do not matter.
bool has_letter(const char* avail, char letter) { return std::strchr(avail, letter) != nullptr; }

}  // namespace

void shop_init() {
  // Clears an earlier list first, because the arrays below are only appended to.
  shop_free();
  // Count and check every skin's shop cars.
  struct Found {
    int skin, number;
  };
  std::vector<Found> found;
  int race = 0, quick = 0, multi = 0;
  for (int skin = 0; skin < skinlist_count; ++skin) {
    Store* store = skinlist_stores[size_t(skin)];
    const char* name = skinlist_names[size_t(skin)].c_str();
    store_push_section(store, "shop");
    // The default 0 makes a missing key fail the check below, so every skin has a shop car 0.
    const int cars = store_get_int(store, "num cars", 0);
    store_pop_section(store);
    if (cars < 1) ETRACE_FATAL("skin %s must have at least 1 shop car", name);
    for (int n = 0; n < cars; ++n) {
      store_push_section(store, format_temp("shop car %d", n));
      // Copied into a string so that the letters can be tested after the section is closed.
      const std::string avail = store_get_string(store, "avail", "");
      store_pop_section(store);
      const bool r = has_letter(avail.c_str(), 'r'), q = has_letter(avail.c_str(), 'q'),
                 m = has_letter(avail.c_str(), 'm');
      if (!r && !q && !m) ETRACE_FATAL("skin %s shop car %d is not available in anything", name, n);
      // The flags add as 0 or 1, so a car marked rq counts for the race shop and for quick race.
      race += r;
      quick += q;
      multi += m;
      found.push_back({skin, n});
    }
  }
  if (found.empty()) ETRACE_FATAL("no shop cars!");
  // Each of the three shop lists needs at least one car, even though every car has already passed
  // its own check.
  if (race == 0) ETRACE_FATAL("no cars in the race shop!");
  if (quick == 0) ETRACE_FATAL("no cars available in quick race!");
  if (multi == 0) ETRACE_FATAL("no cars available in multiplayer!");

  ShopCatalogue& c = shop_catalogue;
  c.count = int(found.size());
  for (const Found& f : found) {
    c.skin_index.push_back(f.skin);
    c.car_number.push_back(f.number);
    // The skin names its car, and the car's catalogue index is looked up once here so that queries
    // need no search.
    entry_car.push_back(
        carlist_get_car_index(skinlist_get_car(skinlist_names[size_t(f.skin)].c_str())));
  }

  // Selection sort: the first remaining entry with the smallest key, so
  // equal keys keep their order.
  for (int i = 0; i + 1 < c.count; ++i) {
    int best = i;
    for (int j = i + 1; j < c.count; ++j)
      if (sorts_before(j, best)) best = j;
    if (best == i) continue;
    // Move `best` to place i, shifting the ones between up by one.
    for (std::vector<int>* v : {&c.skin_index, &c.car_number, &entry_car}) {
      const int moved = (*v)[size_t(best)];
      for (int k = best; k > i; --k) (*v)[size_t(k)] = (*v)[size_t(k - 1)];
      (*v)[size_t(i)] = moved;
    }
  }

  // These lists hold entry indexes, so they can only be filled once the sorting is done, and they
  // inherit its order.
  for (int e = 0; e < c.count; ++e) {
    const std::string avail = shop_car_avail(e);
    if (has_letter(avail.c_str(), 'r')) c.race_shop.push_back(e);
    if (has_letter(avail.c_str(), 'q')) c.quick_race.push_back(e);
    if (has_letter(avail.c_str(), 'm')) c.multiplayer.push_back(e);
  }

  // Sized for the whole car catalogue so that a car index works directly; cars without a shop
  // entry keep the defaults and are never read from disk.
  car_params.assign(size_t(carlist_count), CarParams{});
  for (int e = 0; e < c.count; ++e) read_car_params(car_of(e));
}

// The three containers index each other and are emptied together. The skin and car stores belong
// to their own lists and are left alone.
void shop_free() {
  shop_catalogue = ShopCatalogue{};
  entry_car.clear();
  car_params.clear();
}

const char* shop_car_skin(int entry) { return skin_name(entry); }

// Takes a name of the form skin, backslash, number, split at the first backslash: red\12 is car 12
// of skin red, without regard to case. Leading zeros are allowed, so red\012 finds the same car. A
// null name, a missing backslash or number, a character that is not a digit, more than nine digits
// or an unknown car all give -1.
int shop_find_car(const char* name) {
  if (!name) return -1;
  const char* slash = std::strchr(name, '\\');
  if (!slash) return -1;
  const char* digits = slash + 1;
  const size_t length = std::strlen(digits);
  if (length == 0 || length > size_t(kMaxShopNumberDigits)) return -1;
  int number = 0;
  for (const char* d = digits; *d; ++d) {
    if (*d < '0' || *d > '9') return -1;
    number = number * 10 + (*d - '0');
  }
  const std::string skin(name, size_t(slash - name));
  for (int e = 0; e < shop_catalogue.count; ++e)
    if (number_of(e) == number && strcasecmp(skin_name(e), skin.c_str()) == 0) return e;
  return -1;
}

// Falls back to entry 0, the first in sorted order, which exists after shop_init because an empty
// list is fatal there.
int shop_find_car_or_first(const char* name) {
  const int e = shop_find_car(name);
  return e < 0 ? 0 : e;
}

// For names that must exist; a null name also ends here, printed as (null).
int shop_get_car(const char* name) {
  const int e = shop_find_car(name);
  if (e < 0) ETRACE_FATAL("shop car '%s' does not exist", name ? name : "(null)");
  return e;
}

// Gives -1 when the shop car has no cost, which sets it apart from a cost of 0.
int shop_car_cost(int entry) { return shop_int(entry, "cost", -1); }

float shop_car_toe(int entry, int wheel) {
  check_wheel(wheel);
  // The formatted key becomes a string of its own when passed on, before shop_float formats the
  // section name in the same buffer.
  return shop_float(entry, format_temp("%s toe", kWheelNames[wheel]), 0.0f);
}

float shop_car_offset(int entry, int wheel) {
  check_wheel(wheel);
  return shop_float(entry, format_temp("%s offset", kWheelNames[wheel]), 0.0f);
}

// The array must hold exactly five values; out is written only after both checks pass.
void shop_car_compounds_available(int entry, int out[5]) {
  ShopSection s(entry);
  int count = 0;
  const int* v = store_get_int_array(skin_store(entry), "compound available", &count, nullptr);
  if (!v)
    ETRACE_FATAL("skin %s shop car %d is missing its compound available array", skin_name(entry),
                 number_of(entry));
  if (count != 5)
    ETRACE_FATAL("skin %s shop car %d has an invalid number of compounds available (%d)",
                 skin_name(entry), number_of(entry), count);
  for (int k = 0; k < 5; ++k) out[k] = v[k];
}

void shop_car_tire_conditions(int entry, int wheel, float out[5]) {
  // Checked before the wheel's name is looked up, as the index goes straight into a table of four.
  check_wheel(wheel);
  ShopSection s(entry);
  int count = 0;
  const float* v = store_get_float_array(
      skin_store(entry), format_temp("%s condition", kWheelNames[wheel]), &count, nullptr);
  if (!v)
    ETRACE_FATAL("skin %s shop car %d is missing it's condition array for wheel %d",
                 skin_name(entry), number_of(entry), wheel);
  if (count != 5)
    ETRACE_FATAL("skin %s shop car %d has an invalid number of conditions for wheel %d (%d)",
                 skin_name(entry), number_of(entry), wheel, count);
  for (int k = 0; k < 5; ++k) out[k] = v[k];
}

void shop_car_tire_pressures(int entry, float out[4]) {
  ShopSection s(entry);
  int count = 0;
  const float* v = store_get_float_array(skin_store(entry), "tire pressures", &count, nullptr);
  if (!v)
    ETRACE_FATAL("skin %s shop car %d is missing its tire pressures", skin_name(entry),
                 number_of(entry));
  if (count != 4)
    ETRACE_FATAL("skin %s shop car %d has an invalid number of tire pressure values",
                 skin_name(entry), number_of(entry));
  for (int k = 0; k < 4; ++k) out[k] = v[k];
}

void shop_car_torsions(int entry, float out[4]) {
  // For springs a value of exactly 1 stays a full fraction; the two damper queries below read it
  // as one percent.
  percent_array(entry, "spring strengths", "torsion", false, "torsion", out);
}
void shop_car_compressions(int entry, float out[4]) {
  percent_array(entry, "bump dampenings", "compression", true, "compression", out);
}
void shop_car_rebounds(int entry, float out[4]) {
  percent_array(entry, "rebound dampenings", "rebound", true, "rebound", out);
}

// This and the other level queries return the stored number unchecked; its range is tested only
// when an upgrade array is read with it.
int shop_car_tire_width_level(int entry) { return shop_int(entry, "tire width level", 0); }
int shop_car_engine_level(int entry) { return shop_int(entry, "engine level", 0); }
int shop_car_exhaust_level(int entry) { return shop_int(entry, "exhaust level", 0); }
int shop_car_carburetor_level(int entry) { return shop_int(entry, "carburetor level", 0); }
int shop_car_gearbox_level(int entry) { return shop_int(entry, "gearbox level", 0); }
int shop_car_performance_level(int entry) { return shop_int(entry, "performance level", 0); }
int shop_car_weight_reduction_level(int entry) {
  return shop_int(entry, "weight reduction level", 0);
}
int shop_car_brakes_level(int entry) { return shop_int(entry, "brakes level", 0); }
float shop_car_engine_condition(int entry) { return shop_float(entry, "engine condition", 1.0f); }
float shop_car_gearbox_condition(int entry) { return shop_float(entry, "gearbox condition", 1.0f); }
float shop_car_chassis_condition(int entry) { return shop_float(entry, "chassis condition", 1.0f); }

const char* shop_car_avail(int entry) {
  ShopSection s(entry);
  return store_get_string(skin_store(entry), "avail", "");
}

// The same level for every shop car; no store is read.
int shop_car_suspension_level(int) { return 2; }
// A constant that takes no entry, unlike the engine's resistance, which depends on the engine
// level.
float shop_car_gearbox_damage_resistance() { return 1.0f; }

float shop_car_tire_width_factor(int entry) {
  return factor(entry, "tire width level", "tire width factors");
}
float shop_car_engine_factor(int entry) { return factor(entry, "engine level", "engine factors"); }
float shop_car_engine_damage_resistance(int entry) {
  return factor(entry, "engine level", "engine damage resistances");
}
float shop_car_exhaust_factor(int entry) {
  return factor(entry, "exhaust level", "exhaust factors");
}
float shop_car_carburetor_factor(int entry) {
  return factor(entry, "carburetor level", "carburetor factors");
}
float shop_car_gearbox_factor(int entry) {
  return factor(entry, "gearbox level", "gearbox factors");
}
// The standard gearbox gives 0 here, not the 1 used for factors, as this is a count and not a
// multiplier.
int shop_car_gearbox_tunables(int entry) {
  return upgrade_value<int>(entry, "gearbox level", "gearbox tunables", "gearbox tunables", "",
                            false, 0);
}
// The engine level picks the array and the performance level picks the value in it: engine level 2
// with performance level 1 reads index 0 of "cylinder heads 2 factors". Performance level 0 gives
// 1 whatever the engine.
float shop_car_cylinder_heads_factor(int entry) {
  const int engine_level = shop_int(entry, "engine level", 0);
  const std::string array = "cylinder heads " + std::to_string(engine_level) + " factors";
  return upgrade_value<float>(entry, "performance level", array,
                              "cylinder heads " + std::to_string(engine_level), " factors", false,
                              1.0f);
}
// Works as for the cylinder heads, with the weight reduction level as the index: each engine level
// has its own array.
float shop_car_weight_reduction_factor(int entry) {
  const int engine_level = shop_int(entry, "engine level", 0);
  const std::string array = "weight reduction " + std::to_string(engine_level) + " factors";
  return upgrade_value<float>(entry, "weight reduction level", array,
                              "weight reduction " + std::to_string(engine_level), " factors", false,
                              1.0f);
}
float shop_car_brake_factor(int entry) { return factor(entry, "brakes level", "brake factors"); }
// The one query whose array includes level 0, so the standard engine's capacity also comes from
// the car's store and a missing array is fatal even there.
int shop_car_engine_capacity(int entry) {
  return upgrade_value<int>(entry, "engine level", "engine capacities", "engine capacities", "",
                            true, 0);
}

float shop_car_max_tire_width_factor(int entry) {
  Store* store = car_store(entry);
  Section s(store, "upgrades");
  int count = 0;
  const float* v = store_get_float_array(store, "tire width factors", &count, nullptr);
  if (!v || count < 1) ETRACE_FATAL("car %s is missing tyre width factors", car_name(entry));
  // Takes the value of the highest level without comparing, so it is the largest only while the
  // array rises with the level.
  return v[count - 1];
}

float shop_car_chassis_damage_resistance(int entry) {
  Store* store = car_store(entry);
  // The empty name stands for the root section, outside "upgrades", so the value belongs to the
  // car and not to a part.
  Section s(store, "");
  return store_get_float(store, "chassis damage resistance", 1.0f);
}

// The result is in degrees. The shop car's own value wins, and 0 counts as a value; a negative or
// absent one falls back to the car's parameter, turned from radians, so 0.5 gives about 28.6. Only
// when both are missing is it fatal.
float shop_car_steering_lock(int entry) {
  const float lock = shop_float(entry, "steering lock", -1.0f);
  if (lock >= 0.0f) return lock;
  const float radians = params_of(entry).steering_far_angle;
  if (radians >= 0.0f) return radians * kRadiansToDegrees;
  ETRACE_FATAL("car %s is missing it's steering lock", car_name(entry));
}

void shop_car_wheel_circumferences(int entry, float* front, float* rear) {
  const CarParams& p = params_of(entry);
  // This flag also guarantees the two elements read below.
  if (!p.has_wheel_radii) ETRACE_FATAL("couldn't find wheel radii for car %s", car_name(entry));
  *front = p.wheel_radii[0] * kRadiusToCircumference;
  *rear = p.wheel_radii[1] * kRadiusToCircumference;
}

void shop_car_brake_strengths(int entry, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = params_of(entry).brakes[k];
}

void shop_car_max_travels(int entry, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = params_of(entry).max_travel[k];
}

float shop_car_acceleration_factor(int entry) { return params_of(entry).acceleration_factor; }

void shop_car_gear_ratios(int entry, float gears[4], float* final_drive) {
  const CarParams& p = params_of(entry);
  if (!p.has_rev_ratio) ETRACE_FATAL("Car %s is missing its rev ratio array", car_name(entry));
  // Exactly five are needed because the last one is taken as the final drive, not as a gear.
  if (p.rev_ratio.size() != 5)
    ETRACE_FATAL("Car %s should have 5 rev ratio values (found %d)", car_name(entry),
                 int(p.rev_ratio.size()));
  for (int k = 0; k < 4; ++k) gears[k] = p.rev_ratio[size_t(k)];
  *final_drive = p.rev_ratio[4];
}

void shop_car_ai_pace_factor(int entry, float* out) {
  const int type = carlist_get_vehicle_type(car_of(entry));
  // Any type other than these two gets 1, which makes both corrections by d below vanish.
  const float d = type == kProStock ? 1.91892f : type == kLateModel ? 1.14516f : 1.0f;
  store_push_section(main_store, "drive options");
  const float s = store_get_float(main_store, "simulation level", 0.8f);
  store_pop_section(main_store);
  // Runs before the three difficulty values are copied on the next line, so that they come from
  // this load.
  ai_load_difficulty();
  const float r = ai_race_difficulty, a_diff = ai_arcade_difficulty, m = ai_arcade_mod;
  // Zero up to a simulation level of 0.8, then rising to 1 at level 1; the next line's a rises
  // from 0 and reaches 1 at level 0.8.
  const float c = std::max(0.0f, 5.0f * (s - 0.8f));
  const float a = std::min(1.0f, 1.25f * s);
  const float g = a_diff * (1.0f + 0.32857f * (1.0f - d));
  // The share of the way from g to 1. Level 0 gives 0, level 0.8 gives m and level 1 gives 1. With
  // d at 1 the result therefore goes from r times a_diff at level 0 to r at level 1; at level 1 a
  // late model gets about 0.968 r and a pro stock about 0.795 r.
  const float h = (1.0f - m) * c + m * a;
  *out = r * (g + h * (1.0f - g) - 0.2236f * (d - 1.0f));
}

// Writes one section for each skin and returns the next unused number: with first 10 and three
// skins it fills sections 10 to 12 and returns 13.
int shop_export_dummy_meshes(int first, Store* store) {
  int number = first;
  for (int e = 0; e < shop_catalogue.count; ++e) {
    // Every skin has exactly one shop car 0, so this takes each skin once, in the order of the
    // sorted list.
    if (number_of(e) != 0) continue;
    Store* car = car_store(e);
    // Kept outside the block so that the car's section is closed before the output section is
    // opened.
    std::string model;
    {
      Section root(car, "");
      const char* file = store_get_string(car, "qs2 filename", nullptr);
      if (!file) ETRACE_FATAL("registry error:\nmissing 'qs2 filename'");
      model = file;
    }
    Section s(store, format_temp("dummy mesh %d", number));
    store_set_string(store, "car make", car_name(e));
    store_set_string(store, "mesh file", format_temp("cars\\%s\\%s", car_name(e), model.c_str()));
    store_set_string(store, "skin file", "car0.tex");
    // The skin a mesh view of these sections paints the car with.
    store_set_string(store, "car skin", shop_car_skin(e));
    ++number;
  }
  // Entry 0 is looked up without a check, so an empty catalogue must skip this call.
  if (shop_catalogue.count > 0)
    career_neighbours().compose_textures(shop_car_skin(0), 0, -1, nullptr);
  return number;
}
