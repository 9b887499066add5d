// Saved games: the file's reader and writer, the staging of a load and the
// safe replacement of a slot's file.
#include "career/saved_game.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "FilePacker/misc.h"
#include "career/career_session.h"
#include "career/career_state.h"
#include "career/garage.h"
#include "career/garage_parts.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/bytes.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The fewest bytes a record can take: a garage car is its name's zero and
// 110 four-byte values; a series name is its zero; a highlight its zero.
constexpr size_t kCarMinBytes = 1 + 110 * 4;
constexpr int kUpgradeLevelMax = 64;  // far above any car model's parts

// All error returns point into this one string, so a returned text is valid only until the next
// error replaces it.
std::string message;  // the last error text handed out

const char* fail(const char* text) {
  message = text;
  return message.c_str();
}

// Formats into the shared message, cutting at 639 characters. The arguments reach snprintf
// unchecked, so strings must be passed with c_str() and match the format.
template <typename... A>
const char* failf(const char* format, A... args) {
  char buffer[640];
  std::snprintf(buffer, sizeof buffer, format, args...);
  message = buffer;
  return message.c_str();
}

constexpr const char* kDamaged = "The saved game is damaged.";

int write_replace(const std::string& target, const void* data, size_t size) {
  return misc_host_write_replace(target, data, size);
}
// The step that replaces the file, called through a pointer so a test can make it fail. It returns
// 0 for success.
SaveWriter writer = write_replace;

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Corner weights each limited to [0.2, 0.4] and scaled until they sum to 1
// (a few passes settle every input; the last pass leaves them limited).
void settle_weights(GarageCar& g) {
  // Shares of 0.5, 0.3, 0.2 and 0.2 are limited to 0.4, 0.3, 0.2 and 0.2, which sum to 1.1.
  // Divided by that they become about 0.364, 0.273, 0.182 and 0.182; the next pass lifts the last
  // two back to 0.2, and the sum moves closer to 1 each time. The early return comes straight
  // after limiting, so the shares are within their range there too.
  for (int pass = 0; pass < 8; ++pass) {
    float sum = 0.0f;
    for (WheelSetup& w : g.wheels) {
      w.weight_share = garage_limit_setup(SetupValue::kWeightShare, w.weight_share);
      sum += w.weight_share;
    }
    if (std::fabs(sum - 1.0f) < 0.0001f) return;
    for (WheelSetup& w : g.wheels) w.weight_share /= sum;
  }
  for (WheelSetup& w : g.wheels)
    w.weight_share = garage_limit_setup(SetupValue::kWeightShare, w.weight_share);
}

bool level_ok(int32_t level) { return in_range(level, 0, kUpgradeLevelMax); }

// One garage-car record in file order, limited to the set-up ranges.
bool read_car(ByteReader& r, SavedCar& out) {
  // The reads must follow write_car field for field, since the file carries no tags. The skin, car
  // and shop entry are not in the record; loadsave_load_game fills them in from the shop name.
  out.shop_name = r.read_cstring(kSaveTextMax);
  GarageCar& g = out.values;
  g = GarageCar{};
  g.cost = r.read_le_s32();
  g.upgraded = r.read_le_s32();
  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = g.wheels[k];
    w.toe = garage_limit_setup(SetupValue::kToe, r.read_le_f32_finite(), k);
    w.offset = garage_limit_setup(SetupValue::kOffset, r.read_le_f32_finite(), k);
    w.tire_size = garage_limit_setup(SetupValue::kTireSize, r.read_le_f32_finite(), k);
    // Not limited yet, because the four shares depend on each other; settle_weights handles them
    // once all wheels are read.
    w.weight_share = r.read_le_f32_finite();
    w.travel = garage_limit_setup(SetupValue::kTravel, r.read_le_f32_finite(), k);
    w.torsion = garage_limit_setup(SetupValue::kTorsion, r.read_le_f32_finite(), k);
    w.compression = garage_limit_setup(SetupValue::kCompression, r.read_le_f32_finite(), k);
    w.rebound = garage_limit_setup(SetupValue::kRebound, r.read_le_f32_finite(), k);
    w.pressure = garage_limit_setup(SetupValue::kPressure, r.read_le_f32_finite(), k);
    w.compound = r.read_le_s32();
    w.brake_share = garage_limit_setup(SetupValue::kBrakeShare, r.read_le_f32_finite(), k);
  }
  g.steering_lock = garage_limit_setup(SetupValue::kSteeringLock, r.read_le_f32_finite());
  for (CompoundState& c : g.compounds) {
    c.available = r.read_le_s32();
    for (float& v : c.condition) v = r.read_le_f32_finite();
  }
  g.tire_width_level = r.read_le_s32();
  g.tire_width_factor = r.read_le_f32_finite();
  g.engine_level = r.read_le_s32();
  g.engine_factor = r.read_le_f32_finite();
  g.engine_damage_resistance = r.read_le_f32_finite();
  g.engine_condition = r.read_le_f32_finite();
  g.engine_capacity = r.read_le_s32();
  g.exhaust_level = r.read_le_s32();
  g.exhaust_factor = r.read_le_f32_finite();
  g.carburetor_level = r.read_le_s32();
  g.carburetor_factor = r.read_le_f32_finite();
  g.brakes_level = r.read_le_s32();
  g.brake_factor = r.read_le_f32_finite();
  for (float& ratio : g.gear_ratio)
    ratio = garage_limit_setup(SetupValue::kGearRatio, r.read_le_f32_finite());
  g.final_drive = garage_limit_setup(SetupValue::kFinalDrive, r.read_le_f32_finite());
  g.gearbox_level = r.read_le_s32();
  g.gearbox_factor = r.read_le_f32_finite();
  g.gearbox_damage_resistance = r.read_le_f32_finite();
  g.gearbox_condition = r.read_le_f32_finite();
  g.gearbox_tunables = r.read_le_s32();
  g.weight_reduction_level = r.read_le_s32();
  g.weight_reduction_factor = r.read_le_f32_finite();
  g.race_wear_condition = r.read_le_f32_finite();
  for (float& c : g.chassis_condition) c = r.read_le_f32_finite();
  g.acceleration_factor = r.read_le_f32_finite();
  g.performance_level = r.read_le_s32();
  g.performance_factor = r.read_le_f32_finite();
  g.suspension_level = r.read_le_s32();
  // One test covers the whole record and must come before the checks below, which use values just
  // read as array indexes.
  if (!r.ok()) return false;

  // The fitted tyre on every wheel is an available compound.
  for (const WheelSetup& w : g.wheels)
    if (!in_range(w.compound, 0, kGarageCompounds - 1) || !g.compounds[w.compound].available)
      return false;
  // A coarse bound only, as the car model is not known while parsing. loadsave_load_game applies
  // garage_car_levels_ok once the shop entry is found.
  for (int32_t level :
       {g.tire_width_level, g.engine_level, g.exhaust_level, g.carburetor_level, g.brakes_level,
        g.gearbox_level, g.weight_reduction_level, g.performance_level, g.suspension_level})
    if (!level_ok(level)) return false;
  if (g.gearbox_tunables < 0 || g.engine_capacity < 0 || g.cost < 0) return false;
  settle_weights(g);
  // Repair limits are not stored in the file, so a loaded car starts with all three at 1.
  g.engine_repair_limit = g.chassis_repair_limit = g.gearbox_repair_limit = 1.0f;
  return true;
}

// Writes the record in the exact order read_car expects. A field added, dropped or moved in one
// must change in the other, or every value after it is misread.
void write_car(ByteWriter& w, const SavedCar& car) {
  const GarageCar& g = car.values;
  w.write_cstring(car.shop_name);
  w.write_le_s32(g.cost);
  w.write_le_s32(g.upgraded);
  for (const WheelSetup& s : g.wheels) {
    // The order inside the braces is the file order. The compound follows separately because it is
    // an integer, and the brake share comes after it.
    for (float v : {s.toe, s.offset, s.tire_size, s.weight_share, s.travel, s.torsion,
                    s.compression, s.rebound, s.pressure})
      w.write_le_f32(v);
    w.write_le_s32(s.compound);
    w.write_le_f32(s.brake_share);
  }
  w.write_le_f32(g.steering_lock);
  for (const CompoundState& c : g.compounds) {
    w.write_le_s32(c.available);
    for (float v : c.condition) w.write_le_f32(v);
  }
  w.write_le_s32(g.tire_width_level);
  w.write_le_f32(g.tire_width_factor);
  w.write_le_s32(g.engine_level);
  w.write_le_f32(g.engine_factor);
  w.write_le_f32(g.engine_damage_resistance);
  w.write_le_f32(g.engine_condition);
  w.write_le_s32(g.engine_capacity);
  w.write_le_s32(g.exhaust_level);
  w.write_le_f32(g.exhaust_factor);
  w.write_le_s32(g.carburetor_level);
  w.write_le_f32(g.carburetor_factor);
  w.write_le_s32(g.brakes_level);
  w.write_le_f32(g.brake_factor);
  for (float v : g.gear_ratio) w.write_le_f32(v);
  w.write_le_f32(g.final_drive);
  w.write_le_s32(g.gearbox_level);
  w.write_le_f32(g.gearbox_factor);
  w.write_le_f32(g.gearbox_damage_resistance);
  w.write_le_f32(g.gearbox_condition);
  w.write_le_s32(g.gearbox_tunables);
  w.write_le_s32(g.weight_reduction_level);
  w.write_le_f32(g.weight_reduction_factor);
  w.write_le_f32(g.race_wear_condition);
  for (float v : g.chassis_condition) w.write_le_f32(v);
  w.write_le_f32(g.acceleration_factor);
  w.write_le_s32(g.performance_level);
  w.write_le_f32(g.performance_factor);
  w.write_le_s32(g.suspension_level);
}

// The driver count of a series of the current list.
int list_driver_count(const char* name, int opponent_level) {
  // -1 tells the parser that the series does not exist, which is different from a series with 0
  // drivers.
  return series_find(name) < 0 ? -1 : series_drivers_at_level(opponent_level);
}

// Falls back to the default when there is no main store, so a capture also works without one.
float game_float(const char* section, const char* key, float def) {
  if (!main_store) return def;
  store_push_section(main_store, section);
  const float v = store_get_float(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

// The whole file, or false (with the message set) when it is missing, too
// large or cannot be read.
bool read_slot(int slot, std::vector<uint8_t>* bytes) {
  const std::string host = path_to_host(loadsave_slot_path(slot));
  uint64_t size = 0;
  if (!misc_host_is_file(host) || !misc_host_size(host, &size)) {
    failf("There is no saved game in slot %d.", slot);
    return false;
  }
  // A link in the saved games folder is not followed out of it.
  if (!misc_host_inside(misc_host_folder_of(host), host)) {
    failf("The saved game in slot %d cannot be read.", slot);
    return false;
  }
  // Tested before the buffer is sized, so an oversized file costs no memory.
  if (size > kSaveFileMax) {
    fail(kDamaged);
    return false;
  }
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) {
    failf("The saved game in slot %d cannot be read.", slot);
    return false;
  }
  bytes->resize(size_t(size));
  // An empty file skips the read and still counts as whole; the parser then refuses it for having
  // no version.
  const size_t got = size ? std::fread(bytes->data(), 1, bytes->size(), f) : 0;
  // A file that grew or shrank while read is not trusted either.
  const bool whole = got == bytes->size() && std::fgetc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  if (!whole) {
    failf("The saved game in slot %d cannot be read.", slot);
    return false;
  }
  return true;
}

}  // namespace

std::string loadsave_slot_path(int slot) {
  return std::string(data_dir) + format_temp("saved games\\save%d.sav", slot);
}

// Reads the bytes into a local SavedGame and hands it over only when everything passed, so on an
// error *out is unchanged. Returns null for success, else the message. The career itself is not
// touched; the driver counts come from the `drivers` callback.
const char* loadsave_parse_game(const uint8_t* data, size_t size, SaveDriverCount drivers,
                                SavedGame* out) {
  if (size > kSaveFileMax) return fail(kDamaged);
  ByteReader r(data, size);
  SavedGame g;
  g.version = r.read_le_s32();
  // Checked before the version is compared, so a file too short to hold one is called damaged, not
  // of an unknown version.
  if (!r.ok()) return fail(kDamaged);
  if (g.version != kSaveVersion && g.version != kSaveOldVersion)
    return failf("Unrecognised version %d", g.version);
  g.description = r.read_cstring(kSaveTextMax);
  g.saved_day = r.read_le_s32();
  g.saved_month = r.read_le_s32();
  g.saved_year = r.read_le_s32();
  g.player_name = r.read_cstring(kSaveNameMax);
  g.car_number = r.read_le_s32();
  g.money = r.read_le_s32();
  g.season_earnings = r.read_le_s32();
  g.simulation_level = r.read_le_f32_finite();
  g.year = r.read_le_s32();
  g.day = r.read_le_s32();
  const int32_t cars_stored = r.read_le_s32();
  g.current_car = r.read_le_s32();
  // The negative test must come before the cast, which would turn -1 into a huge count. The count
  // is checked against the smallest possible record before the vector is resized, so a damaged
  // number cannot ask for a vast garage.
  if (!r.ok() || cars_stored < 0 ||
      !r.check_count(uint64_t(cars_stored), kCarMinBytes, kSaveGarageMax))
    return fail(kDamaged);
  // The current car must fit the garage: with three cars 0, 1 and 2 are accepted, and with none
  // only -1.
  if (!in_range(g.car_number, 0, 99) || g.money < 0 || !in_range(g.day, 0, 365) ||
      (cars_stored == 0 ? g.current_car != -1 : !in_range(g.current_car, 0, cars_stored - 1)))
    return fail(kDamaged);
  // An odd simulation level is brought into range, while the fields above are refused, since any
  // level from 0 to 1 is usable.
  g.simulation_level = garage_limit(g.simulation_level, 0.0f, 1.0f);
  g.cars.resize(size_t(cars_stored));
  for (SavedCar& car : g.cars)
    if (!read_car(r, car)) return fail(kDamaged);

  g.opponent_level = r.read_le_s32();
  g.career_difficulty = r.read_le_s32();
  g.series_race_length = r.read_le_s32();
  g.entered_series = r.read_le_s32();
  const int32_t series_count = r.read_le_s32();
  if (!r.ok() || series_count < 0 || !r.check_count(uint64_t(series_count), 1, kSaveSeriesMax))
    return fail(kDamaged);
  // -1 means no series is entered. With no series stored it is the only value accepted.
  if (!in_range(g.opponent_level, 0, 2) || !in_range(g.career_difficulty, 0, 2) ||
      !in_range(g.series_race_length, 0, 3) || !in_range(g.entered_series, -1, series_count - 1))
    return fail(kDamaged);
  // All names come first in the file and the series' data follows in a second run, so this takes
  // two loops.
  g.series.resize(size_t(series_count));
  for (SavedSeries& s : g.series) {
    s.name = r.read_cstring(kSaveTextMax);
    if (!r.ok()) return fail(kDamaged);
  }
  // Names differing only in case count as the same. Two entries for one series would both be
  // applied to the same record on load, the later overwriting the earlier.
  for (size_t i = 0; i < g.series.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(g.series[i].name.c_str(), g.series[j].name.c_str()) == 0)
        return fail(kDamaged);
  for (SavedSeries& s : g.series) {
    // The file does not store the number of drivers; it follows from the series name and opponent
    // level, which is why both are read earlier. A different count would shift every later field.
    const int n = drivers(s.name.c_str(), g.opponent_level);
    if (n < 0) return failf("Series '%s'\ndoes not exist", s.name.c_str());
    s.next_event = r.read_le_s32();
    // 12 bytes are the three four-byte values of a driver.
    if (n > kSaveDriversMax || !r.check_count(uint64_t(n), 12)) return fail(kDamaged);
    s.drivers.resize(size_t(n));
    for (SavedDriver& d : s.drivers) {
      d.points = r.read_le_s32();
      d.qualifying_time = r.read_le_s32();
      d.number = r.read_le_s32();
      if (!in_range(d.number, 0, 99)) return fail(kDamaged);
    }
    s.player_points = r.read_le_s32();
    s.player_qualifying_time = r.read_le_s32();
    s.events_entered = r.read_le_s32();
    const int32_t events = r.read_le_s32();
    // next_event may equal the number of events, which stands for a series with none left: five
    // events allow 0 to 5.
    if (!r.ok() || events < 0 || !r.check_count(uint64_t(events), 4, kSaveEventsMax) ||
        s.events_entered < 0 || !in_range(s.next_event, 0, events))
      return fail(kDamaged);
    s.event_days.resize(size_t(events));
    for (int32_t& day : s.event_days) {
      day = r.read_le_s32();
      if (!in_range(day, 0, 365)) return fail(kDamaged);
    }
  }
  // The old version has a single sponsor block. The other two keep the state SavedGame gives them,
  // and an empty name loads as no sponsor.
  const int sponsor_blocks = g.version == kSaveOldVersion ? 1 : 3;
  for (int c = 0; c < sponsor_blocks; ++c) {
    SavedSponsor& s = g.sponsors[c];
    s.appeal = r.read_le_f32_finite();
    s.name = r.read_cstring(kSaveTextMax);
    s.commitment = r.read_le_s32();
    if (!r.ok() || s.commitment < 0) return fail(kDamaged);
  }
  const int32_t highlights = r.read_le_s32();
  if (!r.ok() || highlights < 0 || !r.check_count(uint64_t(highlights), 1, kSaveHighlightsMax))
    return fail(kDamaged);
  g.highlights.resize(size_t(highlights));
  for (std::string& line : g.highlights) line = r.read_cstring(kSaveTextMax);
  // Bytes after the last highlight mean the file is not what it claims.
  if (!r.ok() || !r.at_end()) return fail(kDamaged);
  *out = std::move(g);
  return nullptr;
}

// Produces the bytes of a save, or an empty vector when a text does not fit. The current version
// with three sponsor blocks is written whatever g.version says, so an old save becomes a new one
// when stored again.
std::vector<uint8_t> loadsave_encode_game(const SavedGame& g) {
  // Applies the reader's own length limits. A zero inside a text is refused as well, because the
  // reader would stop there and take the remainder for the next fields.
  auto fits = [](const std::string& s, size_t max) {
    return s.size() <= max && s.find('\0') == std::string::npos;
  };
  bool ok = fits(g.description, kSaveTextMax) && fits(g.player_name, kSaveNameMax);
  for (const SavedCar& c : g.cars) ok = ok && fits(c.shop_name, kSaveTextMax);
  for (const SavedSeries& s : g.series) ok = ok && fits(s.name, kSaveTextMax);
  for (const SavedSponsor& s : g.sponsors) ok = ok && fits(s.name, kSaveTextMax);
  for (const std::string& h : g.highlights) ok = ok && fits(h, kSaveTextMax);
  if (!ok) return {};

  ByteWriter w;
  w.write_le_s32(kSaveVersion);
  w.write_cstring(g.description);
  w.write_le_s32(g.saved_day);
  w.write_le_s32(g.saved_month);
  w.write_le_s32(g.saved_year);
  w.write_cstring(g.player_name);
  w.write_le_s32(g.car_number);
  w.write_le_s32(g.money);
  w.write_le_s32(g.season_earnings);
  w.write_le_f32(g.simulation_level);
  w.write_le_s32(g.year);
  w.write_le_s32(g.day);
  w.write_le_s32(int32_t(g.cars.size()));
  w.write_le_s32(g.current_car);
  for (const SavedCar& c : g.cars) write_car(w, c);
  w.write_le_s32(g.opponent_level);
  w.write_le_s32(g.career_difficulty);
  w.write_le_s32(g.series_race_length);
  w.write_le_s32(g.entered_series);
  w.write_le_s32(int32_t(g.series.size()));
  for (const SavedSeries& s : g.series) w.write_cstring(s.name);
  // The number of drivers is not written, only their values, so s.drivers must have the size the
  // parser's callback will return. The number of events is written.
  for (const SavedSeries& s : g.series) {
    w.write_le_s32(s.next_event);
    for (const SavedDriver& d : s.drivers) {
      w.write_le_s32(d.points);
      w.write_le_s32(d.qualifying_time);
      w.write_le_s32(d.number);
    }
    w.write_le_s32(s.player_points);
    w.write_le_s32(s.player_qualifying_time);
    w.write_le_s32(s.events_entered);
    w.write_le_s32(int32_t(s.event_days.size()));
    for (int32_t day : s.event_days) w.write_le_s32(day);
  }
  for (const SavedSponsor& s : g.sponsors) {
    w.write_le_f32(s.appeal);
    w.write_cstring(s.name);
    w.write_le_s32(s.commitment);
  }
  w.write_le_s32(int32_t(g.highlights.size()));
  for (const std::string& h : g.highlights) w.write_cstring(h);
  return std::move(w.buffer());
}

// Takes a snapshot of the running career without changing it. Cars, series and sponsors are
// recorded by name, because their list positions may differ when the game is loaded.
SavedGame loadsave_capture_game(const char* description) {
  SavedGame g;
  g.description = description ? description : "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Day and month are both counted from 0 and the year is in full: 1 March 2024 is stored as 0, 2,
  // 2024.
  g.saved_day = local.tm_mday - 1;
  g.saved_month = local.tm_mon;
  g.saved_year = local.tm_year + 1900;
  g.player_name = career.player_name;
  g.car_number = career.car_number;
  g.money = career.money;
  g.season_earnings = career.season_earnings;
  g.simulation_level = game_float("drive options", "simulation level", 0.8f);
  g.year = career.year;
  g.day = career.day;
  g.current_car = garage_current_index();
  for (int i = 0; i < garage_count(); ++i) {
    const GarageCar* car = garage_car(i);
    SavedCar saved;
    // Skin and car number joined by a backslash form the key that shop_find_car looks up on load.
    saved.shop_name = format_temp("%s\\%d", car->skin ? car->skin : "",
                                  shop_catalogue.car_number[size_t(car->shop_entry)]);
    // A full copy, pointers and shop entry included; write_car leaves those out of the file.
    saved.values = *car;
    g.cars.push_back(std::move(saved));
  }
  g.opponent_level = career.opponent_level;
  g.career_difficulty = career.career_difficulty;
  g.series_race_length = career.series_race_length;
  g.entered_series = career.entered_series;
  for (int i = 0; i < series_count(); ++i) {
    const char* name = series_name(i);
    // The one empty slot of a career without series is not a series.
    if (!name || !*name) continue;
    const Series* rec = series_get_record(i);
    SavedSeries s;
    s.name = name;
    s.next_event = rec->next_event;
    for (const SeriesDriver& d : rec->drivers)
      s.drivers.push_back({d.points, d.qualifying_time, d.car_number});
    s.player_points = rec->player.points;
    s.player_qualifying_time = rec->player.qualifying_time;
    s.events_entered = rec->events_entered;
    for (const SeriesEvent& e : rec->events) s.event_days.push_back(e.day);
    g.series.push_back(std::move(s));
  }
  for (int c = 0; c < 3; ++c) {
    // An unfilled sponsor place is stored with an empty name. Its appeal and commitment are kept
    // all the same.
    const char* name = career.sponsor[c] >= 0 ? sponsor_name(career.sponsor[c]) : nullptr;
    g.sponsors[c] = {career.appeal[c], name ? name : "", career.commitment[c]};
  }
  g.highlights = career.highlights;
  return g;
}

// Captures, encodes, test-loads and only then writes, so a career that could not be loaded again
// never replaces an existing save. Returns null for success.
const char* loadsave_save_game(const char* description, int slot) {
  const SavedGame g = loadsave_capture_game(description);
  const std::vector<uint8_t> bytes = loadsave_encode_game(g);
  // What is written must load again: read it back as a load would.
  SavedGame check;
  // The trial parse applies the same checks as a load, for instance that the money is not negative
  // and the car number is within 0 to 99.
  if (bytes.empty() ||
      loadsave_parse_game(bytes.data(), bytes.size(), list_driver_count, &check) != nullptr)
    return failf("The career cannot be saved:\n%s",
                 bytes.empty() ? "a name is too long" : kDamaged);
  const std::string path = loadsave_slot_path(slot);
  if (!misc_make_path(path.c_str()))
    return failf("The saved games folder cannot be made: %s.\nThe old save is kept.",
                 misc_write_failure_words(errno));
  // Cleared so that a writer failing without setting errno is not reported with the cause of some
  // earlier failure.
  errno = 0;
  const int rc = writer(path_to_host(path), bytes.data(), bytes.size());
  if (rc != 0)
    return failf("The game could not be saved: %s.\nThe old save is kept.",
                 misc_write_failure_words(errno));
  return nullptr;
}

// False means only that the slot has no file. One that exists but cannot be read or recognised
// gives true with "<unknown>", so the slot still shows as occupied.
bool loadsave_read_description(int slot, std::string* description) {
  const std::string host = path_to_host(loadsave_slot_path(slot));
  if (!misc_host_is_file(host)) return false;
  *description = "<unknown>";
  if (!misc_host_inside(misc_host_folder_of(host), host)) return true;
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return true;
  // Room for the version, the longest description and its ending zero; the rest of the save is not
  // needed for a slot list.
  uint8_t head[4 + kSaveTextMax + 1];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  ByteReader r(head, got);
  const int32_t version = r.read_le_s32();
  if (!r.ok() || (version != kSaveVersion && version != kSaveOldVersion)) return true;
  std::string text = r.read_cstring(kSaveTextMax);
  // A description without an ending zero within the limit leaves the placeholder in place.
  if (r.ok()) *description = text;
  return true;
}

// Runs in two halves. The first reads the file and resolves every name, and may return an error
// with the career and garage still as they were. The second replaces them and has no error exits,
// so any new check belongs in the first half.
const char* loadsave_load_game(int slot) {
  std::vector<uint8_t> bytes;
  if (!read_slot(slot, &bytes)) return message.c_str();
  // Outside a career (the main menu) the series and sponsor lists are
  // empty; the career's own lists are what a saved game names.
  if (series_count() == 0 || (series_count() == 1 && !*series_name(0))) series_load_career();
  if (sponsor_count() == 0) sponsor_load_list();
  SavedGame g;
  // Needs the series list loaded above, because list_driver_count looks the names up in it.
  if (const char* error = loadsave_parse_game(bytes.data(), bytes.size(), list_driver_count, &g))
    return error;

  // Everything named must exist now, still before anything changes.
  for (SavedCar& car : g.cars) {
    const int entry = shop_find_car(car.shop_name.c_str());
    if (entry < 0) return failf("Shop car '%s'\ndoes not exist", car.shop_name.c_str());
    GarageCar& v = car.values;
    const int skin = skinlist_get_skin_index(shop_car_skin(entry));
    // The skin and car names point into the catalogue's own strings, not into the save, so they
    // outlive `g`.
    v.skin = skinlist_names[size_t(skin)].c_str();
    v.car = carlist_names[size_t(carlist_get_car_index(skinlist_get_car(v.skin)))].c_str();
    v.shop_entry = entry;
    // The shop's present value takes the place of the one read from the file.
    v.acceleration_factor = shop_car_acceleration_factor(entry);
    if (!garage_car_levels_ok(v)) return fail(kDamaged);
  }
  for (const SavedSeries& s : g.series) {
    // The index needs no test here: the parser has already refused a series that is not in the
    // list. The event counts must agree because the saved days are applied by position.
    const int index = series_find(s.name.c_str());
    if (series_num_events(index) != int(s.event_days.size()))
      return failf("Load failed:\nSeries '%s'\nhas changed", s.name.c_str());
  }
  // Kept aside until the career has been replaced, so an unknown third sponsor cannot leave the
  // first two changed.
  int sponsors[3] = {-1, -1, -1};
  for (int c = 0; c < 3; ++c) {
    const std::string& name = g.sponsors[c].name;
    if (name.empty()) continue;
    sponsors[c] = sponsor_find(name.c_str());
    if (sponsors[c] < 0) return failf("Sponsor '%s'\ndoes not exist", name.c_str());
  }

  // The file passed: it replaces the career. The loaded career starts from
  // a clean record and no event in progress: nothing of the last career's
  // event, repair limits or session tables is left.
  CareerState loaded;
  std::snprintf(loaded.player_name, sizeof loaded.player_name, "%s", g.player_name.c_str());
  loaded.car_number = g.car_number;
  loaded.money = g.money;
  loaded.season_earnings = g.season_earnings;
  loaded.year = g.year;
  loaded.day = g.day;
  // These settings live in the game store, not only in the career record; results_load_ai_stats,
  // for one, reads the simulation level there.
  if (main_store) {
    store_push_section(main_store, "drive options");
    store_set_float(main_store, "simulation level", g.simulation_level);
    store_pop_section(main_store);
    store_push_section(main_store, "game logic options");
    store_set_int(main_store, "career opponents", g.opponent_level);
    store_set_int(main_store, "career difficulty", g.career_difficulty);
    store_pop_section(main_store);
  }
  loaded.opponent_level = g.opponent_level;
  loaded.career_difficulty = g.career_difficulty;
  loaded.series_race_length = g.series_race_length;
  // The series' schedules and drivers below read the loaded record.
  career = std::move(loaded);
  career_session_clear();

  garage_clear();
  // Cars are added in file order, so the saved current index is still right, and it is set only
  // once they are all in place.
  for (const SavedCar& car : g.cars) garage_append_blank_car() = car.values;
  garage_set_current(g.current_car);

  // The pointers refer to strings inside g.series, which must not change while this list is in
  // use.
  std::vector<const char*> names;
  for (const SavedSeries& s : g.series) names.push_back(s.name.c_str());
  // The order matters: the list is cut down to the saved series, then given fresh schedules and
  // drivers, and only then do the saved values go on top. Rebuilding afterwards would replace
  // them.
  series_keep_only(names.data(), int(names.size()));
  series_build_schedules();
  series_setup_drivers();
  for (const SavedSeries& s : g.series) {
    // Looked up again by name, as an index found before series_keep_only may no longer be right.
    Series* rec = series_get_record(series_find(s.name.c_str()));
    rec->next_event = s.next_event;
    // The smaller size bounds the copy, so neither the rebuilt list nor the saved one is read past
    // its end.
    const size_t n = std::min(rec->drivers.size(), s.drivers.size());
    for (size_t k = 0; k < n; ++k) {
      rec->drivers[k].points = s.drivers[k].points;
      rec->drivers[k].qualifying_time = s.drivers[k].qualifying_time;
      rec->drivers[k].car_number = s.drivers[k].number;
    }
    rec->player.points = s.player_points;
    rec->player.qualifying_time = s.player_qualifying_time;
    rec->events_entered = s.events_entered;
    const size_t e = std::min(rec->events.size(), s.event_days.size());
    for (size_t k = 0; k < e; ++k) rec->events[k].day = s.event_days[k];
  }
  // The entered series by name: the kept list may order them otherwise.
  career.entered_series =
      g.entered_series < 0 ? -1 : series_find(g.series[size_t(g.entered_series)].name.c_str());
  // Comes after the points are restored, so the standings reflect the saved season and not the
  // freshly built one.
  series_sort_standings();

  for (int c = 0; c < 3; ++c) {
    career.sponsor[c] = sponsors[c];
    career.appeal[c] = g.sponsors[c].appeal;
    career.commitment[c] = g.sponsors[c].commitment;
  }
  career.highlights = g.highlights;
  return nullptr;
}

// Null puts the normal writer back.
void loadsave_test_set_writer(SaveWriter w) { writer = w ? w : write_replace; }
