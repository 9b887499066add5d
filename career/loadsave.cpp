#include "career/loadsave.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "career/career_hooks.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kGame = "RVA2";
constexpr int kNameLength = 64;          // with the terminating zero
constexpr int kSetupFileMax = 64 << 10;  // bytes
constexpr int kTextParent = 65, kTextNoDate = 66;
// Month names of file dates, January .. December.
constexpr int kFileMonthTexts[12] = {609, 608, 612, 605, 613, 611, 610, 606, 616, 615, 614, 607};

constexpr const char* kWheelSections[4] = {"left front tire", "right front tire", "left rear tire",
                                           "right rear tire"};

// The format of a set-up store, walked by both the writer and the reader:
// the keys of each wheel's section, then the car's own keys, in the order
// they stand in the file. A key missing from a file takes `def`. Each row
// carries its value's range in the garage; the reader holds only the
// compound to it (a file's other values are limited when the garage takes
// them, garage_load_setup).

constexpr SetupRange range(float low, float high, float step = 0.0f) {
  return {{low, low, low, low}, {high, high, high, high}, step};
}

// A key of a wheel's section: one field of that wheel's set-up, a float or
// (compound) an integer, whose default may differ by wheel. A whole value
// outside its range reads as the default.
struct WheelKey {
  const char* key;
  float WheelSetup::*number;   // a float field, or nullptr
  int32_t WheelSetup::*whole;  // else this integer field
  SetupValue value;
  SetupRange range;
  float def[4];  // front left, front right, rear left, rear right
};

// One row a line or two, as the file holds them.
// clang-format off
constexpr WheelKey kWheelKeys[] = {
    {"toe in", &WheelSetup::toe, nullptr, SetupValue::kToe,
     range(-10.0f, 10.0f), {0.0f, 0.0f, 0.0f, 0.0f}},
    {"offset", &WheelSetup::offset, nullptr, SetupValue::kOffset,
     range(0.0f, 11.0f), {0.0f, 0.0f, 0.0f, 2.0f}},
    {"size", &WheelSetup::tire_size, nullptr, SetupValue::kTireSize,
     {{82.0f, 82.0f, 86.0f, 86.0f}, {87.0f, 87.0f, 108.0f, 108.0f}, 0.0f},
     {84.0f, 84.5f, 96.0f, 105.0f}},
    // The chassis page's corner weights; a file's four shares are scaled to
    // sum to 1 instead.
    {"weight distribution", &WheelSetup::weight_share, nullptr, SetupValue::kWeightShare,
     range(0.2f, 0.4f), {0.25f, 0.25f, 0.25f, 0.25f}},
    {"travel", &WheelSetup::travel, nullptr, SetupValue::kTravel,
     range(5.0f, 12.0f), {8.5f, 8.5f, 8.5f, 8.5f}},
    {"spring strength", &WheelSetup::torsion, nullptr, SetupValue::kTorsion,
     range(1.0f, 1.5f), {1.25f, 1.25f, 1.25f, 1.25f}},
    {"compression", &WheelSetup::compression, nullptr, SetupValue::kCompression,
     range(0.0f, 1.0f), {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rebound", &WheelSetup::rebound, nullptr, SetupValue::kRebound,
     range(0.0f, 1.0f), {0.5f, 0.5f, 0.5f, 0.5f}},
    {"pressure", &WheelSetup::pressure, nullptr, SetupValue::kPressure,
     {{7.0f, 7.0f, 1.0f, 1.0f}, {16.0f, 16.0f, 16.0f, 16.0f}, 0.0f},
     {11.5f, 11.5f, 8.5f, 8.5f}},
    {"compound", nullptr, &WheelSetup::compound, SetupValue::kCompound,
     range(0.0f, float(kGarageCompounds - 1), 1.0f), {2.0f, 2.0f, 2.0f, 2.0f}},
    {"brake strength", &WheelSetup::brake_share, nullptr, SetupValue::kBrakeShare,
     range(0.0f, 1.0f), {0.2f, 0.0f, 0.8f, 0.8f}},
};
// clang-format on

// A key of the car's own sections: a float of the set-up.
struct CarKey {
  const char* section;
  const char* key;
  float& (*field)(CarSetup&);
  SetupValue value;
  SetupRange range;
  float def;
};

// Gear ratios and the final drive move in steps of 0.05 on the performance
// page.
constexpr SetupRange kGearRange = range(0.1f, 4.0f, 0.05f);
constexpr CarKey kCarKeys[] = {
    {"gears", "ratio 0", [](CarSetup& s) -> float& { return s.gear_ratio[0]; },
     SetupValue::kGearRatio, kGearRange, 1.2f},
    {"gears", "ratio 1", [](CarSetup& s) -> float& { return s.gear_ratio[1]; },
     SetupValue::kGearRatio, kGearRange, 1.2f},
    {"gears", "ratio 2", [](CarSetup& s) -> float& { return s.gear_ratio[2]; },
     SetupValue::kGearRatio, kGearRange, 1.2f},
    {"gears", "ratio 3", [](CarSetup& s) -> float& { return s.gear_ratio[3]; },
     SetupValue::kGearRatio, kGearRange, 1.2f},
    {"gears", "final drive ratio", [](CarSetup& s) -> float& { return s.final_drive; },
     SetupValue::kFinalDrive, range(4.6f, 6.0f, 0.05f), 4.9f},
    {"other", "steering lock", [](CarSetup& s) -> float& { return s.steering_lock; },
     SetupValue::kSteeringLock, range(7.0f, 50.0f), 0.0f},
};

// Every field of the record has one key: as many keys as fields, no field
// named twice.
constexpr bool wheel_keys_cover_the_record() {
  constexpr size_t n = std::size(kWheelKeys);
  if (n * sizeof(float) != sizeof(WheelSetup)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!kWheelKeys[i].number == !kWheelKeys[i].whole) return false;
    for (size_t j = i + 1; j < n; ++j)
      if ((kWheelKeys[i].number && kWheelKeys[i].number == kWheelKeys[j].number) ||
          (kWheelKeys[i].whole && kWheelKeys[i].whole == kWheelKeys[j].whole))
        return false;
  }
  return true;
}
constexpr bool car_keys_cover_the_record() {
  constexpr size_t n = std::size(kCarKeys);
  if (sizeof(CarSetup) != sizeof(WheelSetup) * 4 + n * sizeof(float)) return false;
  CarSetup s;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (&kCarKeys[i].field(s) == &kCarKeys[j].field(s)) return false;
  return true;
}
static_assert(wheel_keys_cover_the_record(), "a wheel set-up field without its one key");
static_assert(car_keys_cover_the_record(), "a car set-up field without its one key");

constexpr bool same_range(const SetupRange& a, const SetupRange& b) {
  for (int k = 0; k < 4; ++k)
    if (a.low[k] != b.low[k] || a.high[k] != b.high[k]) return false;
  return a.step == b.step;
}
// The range of each value, from its rows: every value has a row, the rows
// of one value (the gear ratios) agree, and no range is empty.
struct RangeTable {
  SetupRange of[kSetupValues] = {};
  bool found[kSetupValues] = {};
  bool agree = true;
  constexpr void take(SetupValue value, const SetupRange& r) {
    const int i = int(value);
    if (found[i] && !same_range(of[i], r)) agree = false;
    for (int k = 0; k < 4; ++k)
      if (!(r.low[k] <= r.high[k])) agree = false;
    of[i] = r;
    found[i] = true;
  }
};
constexpr RangeTable range_table() {
  RangeTable t;
  for (const WheelKey& f : kWheelKeys) t.take(f.value, f.range);
  for (const CarKey& f : kCarKeys) t.take(f.value, f.range);
  return t;
}
constexpr RangeTable kRanges = range_table();
constexpr bool every_value_has_one_range() {
  for (bool f : kRanges.found)
    if (!f) return false;
  return kRanges.agree;
}
static_assert(every_value_has_one_range(), "a set-up value without its one range");

// The set-up pages' browsing, the program's: the folder shown (below
// "setups", empty at the top) and its listing.
struct SetupBrowser {
  std::string current_folder;
  SetupFolderList setup_list;
} browser;

// The store's error as text.
std::string error_of(Store* store) { return store_fault_text(store); }

bool is_setup_file(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot + 1, "str") == 0;
}

// The listing's collector: fpi_enum_dir takes a plain callback.
struct Found {
  std::string name;
  bool folder;
};
std::vector<Found>* collecting = nullptr;
int collect(const char* name, int is_folder) {
  if (is_folder ? strcasecmp(name, "cvs") != 0 : is_setup_file(name))
    collecting->push_back({name, is_folder != 0});
  return 1;
}

// 1 when the file loads as a store whose root "game" is this game's. A
// set-up is a few hundred bytes: the own files' reader stops a longer one
// (a runaway file, a link to an endless device) at kSetupFileMax.
int setup_store_valid(const std::string& path) {
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Failed to create setup store.");
  int valid = 0;
  std::string why;
  if (own_store_read(store, path, &why, kSetupFileMax) == 0) {
    store_push_section(store, "");
    valid = strcasecmp(store_get_string(store, "game", ""), kGame) == 0 ? 1 : 0;
    store_pop_section(store);
  }
  store_free(store);
  return valid;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

int loadsave_save_setup(const CarSetup* setup, const char* path) {
  if (!setup) ETRACE_FATAL("Trying to save a NULL setup...?");
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Couldn't create setup store.");
  if (store_set_filename(store, path) != 0) {
    const std::string error = error_of(store);
    store_free(store);
    ETRACE_FATAL("Error creating setup \"%s\": %s", path, error.c_str());
  }
  store_set_section(store, "");
  store_set_string(store, "game", kGame);
  for (int k = 0; k < 4; ++k) {
    const WheelSetup& w = setup->wheels[k];
    store_set_section(store, kWheelSections[k]);
    for (const WheelKey& f : kWheelKeys) {
      if (f.number)
        store_set_float(store, f.key, w.*f.number);
      else
        store_set_int(store, f.key, w.*f.whole);
    }
  }
  CarSetup car = *setup;
  const char* section = "";
  for (const CarKey& f : kCarKeys) {
    if (std::strcmp(section, f.section) != 0) store_set_section(store, section = f.section);
    store_set_float(store, f.key, f.field(car));
  }
  store_set_section(store, "");
  const int result = own_store_save(store);
  store_free(store);
  return result;
}

namespace {

// The last set-up load's texts: its error, and what a set-up that loaded
// lacked.
struct LastLoad {
  std::string setup_error;
  std::string setup_notice;
} last_load;

// Reads the values of a set-up store, a key missing taking its default;
// false with `why` when a value is not a finite number.
class SetupReader {
 public:
  explicit SetupReader(Store* store) : store_(store) {}
  void section(const char* name) {
    store_set_section(store_, name);
    section_ = name;
  }
  float number(const char* key, float def) {
    float v = store_get_float(store_, key, def);
    if (store_get_error(store_) == STORE_ERR_NO_MATCH) return missing(key, def);
    if (store_get_error(store_) == STORE_ERR_TYPE_CONFLICT) {
      // A whole number stands for itself.
      const int whole = store_get_int(store_, key, 0);
      if (store_get_error(store_) == STORE_ERR_TYPE_CONFLICT) return refuse(key, def);
      v = float(whole);
    }
    return std::isfinite(v) ? v : refuse(key, def);
  }
  int whole(const char* key, int def) {
    const int v = store_get_int(store_, key, def);
    if (store_get_error(store_) == STORE_ERR_NO_MATCH) return int(missing(key, float(def)));
    return store_get_error(store_) == STORE_ERR_TYPE_CONFLICT ? int(refuse(key, float(def))) : v;
  }
  const std::string& why() const { return why_; }
  // The first value the file lacks ("" when it holds all), and how many.
  const std::string& first_missing() const { return first_missing_; }
  int missing_count() const { return missing_count_; }

 private:
  float missing(const char* key, float def) {
    if (missing_count_++ == 0)
      first_missing_ = "\"" + std::string(key) + "\" in [" + section_ + "]";
    return def;
  }
  float refuse(const char* key, float def) {
    if (why_.empty()) why_ = "\"" + std::string(key) + "\" in [" + section_ + "] is not a number";
    return def;
  }
  Store* store_;
  std::string section_, why_, first_missing_;
  int missing_count_ = 0;
};

const char* refuse_setup(const std::string& text) {
  last_load.setup_error = text;
  return last_load.setup_error.c_str();
}

}  // namespace

const char* loadsave_try_load_setup(const char* path, CarSetup* setup) {
  if (!setup) ETRACE_FATAL("Trying to load a NULL setup...?");
  last_load.setup_notice.clear();
  if (!path || !fpi_file_exists(path))
    return refuse_setup(std::string("The set-up ") + (path ? path : "") + " does not exist.");
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Couldn't create setup store.");
  std::string error;
  if (own_store_read(store, path, &error, kSetupFileMax) != 0) {
    store_free(store);
    return refuse_setup(std::string("The set-up ") + path + " is damaged: " + error + ".");
  }
  store_set_section(store, "");
  const std::string game = store_get_string(store, "game", kGame);
  if (strcasecmp(game.c_str(), kGame) != 0) {
    store_free(store);
    return refuse_setup(std::string("The set-up ") + path + " is for " + game.substr(0, 64) +
                        ", not " + kGame + ".");
  }
  // Into a copy: only a whole set-up replaces the caller's.
  CarSetup read;
  SetupReader in(store);
  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = read.wheels[k];
    in.section(kWheelSections[k]);
    for (const WheelKey& f : kWheelKeys) {
      if (f.number) {
        w.*f.number = in.number(f.key, f.def[k]);
        continue;
      }
      const int def = int(f.def[k]);
      const int v = in.whole(f.key, def);
      w.*f.whole = float(v) < f.range.low[k] || float(v) > f.range.high[k] ? def : v;
    }
  }
  for (const CarKey& f : kCarKeys) {
    in.section(f.section);
    f.field(read) = in.number(f.key, f.def);
  }
  store_free(store);
  if (!in.why().empty())
    return refuse_setup(std::string("The set-up ") + path + " is damaged: " + in.why() + ".");
  *setup = read;
  last_load.setup_error.clear();
  // A set-up cut short (a save that did not finish, a file cut by hand)
  // still loads, the missing values taking their defaults; it is told.
  if (in.missing_count() > 0)
    last_load.setup_notice =
        std::string("The set-up ") + path + " lacks " + std::to_string(in.missing_count()) +
        " of its " + std::to_string(loadsave_setup_keys().size() - 1) + " values (the first is " +
        in.first_missing() + "): they take their defaults.";
  return nullptr;
}

void loadsave_load_setup(const char* path, CarSetup* setup) {
  loadsave_try_load_setup(path, setup);
}

const char* loadsave_setup_error() { return last_load.setup_error.c_str(); }

const char* loadsave_setup_notice() { return last_load.setup_notice.c_str(); }

std::vector<std::string> loadsave_setup_keys() {
  std::vector<std::string> keys{"[] game"};
  for (const char* section : kWheelSections)
    for (const WheelKey& f : kWheelKeys) keys.push_back(format_temp("[%s] %s", section, f.key));
  for (const CarKey& f : kCarKeys) keys.push_back(format_temp("[%s] %s", f.section, f.key));
  return keys;
}

const SetupRange& loadsave_setup_range(SetupValue value) {
  const int i = int(value);
  return kRanges.of[i >= 0 && i < kSetupValues ? i : 0];
}

void loadsave_init() { browser.setup_list = SetupFolderList{}; }

void loadsave_release() { browser.setup_list = SetupFolderList{}; }

void loadsave_copy_name(char* buffer, const char* text, int n) {
  if (n <= 0) return;
  std::snprintf(buffer, size_t(n), "%s", text ? text : "");
}

int loadsave_list_setups(SetupFolderList* list, const char* folder_path, int at_top) {
  std::vector<Found> found;
  collecting = &found;
  fpi_enum_dir(folder_path, collect);
  collecting = nullptr;

  std::string folder = folder_path;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  list->entries.assign(found.size() + 1, SetupListEntry{});
  SetupListEntry& parent = list->entries[0];
  loadsave_copy_name(parent.name, career_text(kTextParent), kNameLength);
  parent.kind = kSetupParent;
  parent.valid = at_top ? 0 : 1;
  for (size_t i = 0; i < found.size(); ++i) {
    SetupListEntry& e = list->entries[i + 1];
    const Found& f = found[i];
    // A name longer than the entry holds could not be found again from
    // the entry: it is listed cut short and cannot be opened.
    if (f.folder) {
      loadsave_copy_name(e.name, upper(f.name).c_str(), kNameLength);
      e.kind = kSetupFolder;
      e.valid = f.name.size() < size_t(kNameLength) ? 1 : 0;
      continue;
    }
    const std::string path = folder + f.name;
    const std::string base = f.name.substr(0, f.name.rfind('.'));
    loadsave_copy_name(e.name, base.c_str(), kNameLength);
    e.kind = kSetupFile;
    int day = 0, month = 0, year = 0;
    if (misc_file_date(path.c_str(), &day, &month, &year) && month >= 0 && month < 12)
      std::snprintf(e.date, sizeof e.date, "%d %s %d", day, career_text(kFileMonthTexts[month]),
                    year);
    else
      loadsave_copy_name(e.date, career_text(kTextNoDate), int(sizeof e.date));
    e.valid = base.size() < size_t(kNameLength) ? setup_store_valid(path) : 0;
  }
  // Folders before files, then names in byte order; ".." stays first.
  std::stable_sort(list->entries.begin() + 1, list->entries.end(),
                   [](const SetupListEntry& a, const SetupListEntry& b) {
                     if (a.kind != b.kind) return a.kind == kSetupFolder;
                     return std::strcmp(a.name, b.name) < 0;
                   });
  list->count = int(list->entries.size());
  return list->count;
}

std::string loadsave_setup_name_fault(const char* name) {
  if (!name || !*name || loadsave_setup_name_ok(name)) return "";
  const std::string why = path_name_fault(name, size_t(kNameLength - 1));
  return why.empty() ? "The name cannot be used for a file." : why;
}

int loadsave_setup_name_ok(const char* name) {
  if (!name || !*name || name[0] == '.') return 0;
  const size_t length = std::strlen(name);
  if (length > size_t(kNameLength - 1)) return 0;
  if (std::strstr(name, "..")) return 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
    if (*c < 0x20 || *c == 0x7F || *c == '\\' || *c == '/' || *c == ':') return 0;
  return 1;
}

const std::string& sif_setup_folder() { return browser.current_folder; }
void sif_set_setup_folder(const std::string& folder) { browser.current_folder = folder; }
SetupFolderList& sif_setup_list() { return browser.setup_list; }

void sif_list_setup_folder() {
  std::string path = format_temp("%ssetups\\", data_dir);
  if (!browser.current_folder.empty()) path += browser.current_folder + "\\";
  loadsave_list_setups(&browser.setup_list, path.c_str(), browser.current_folder.empty() ? 1 : 0);
}

std::string sif_setup_path(const char* name) {
  std::string path = format_temp("%ssetups\\", data_dir);
  if (!browser.current_folder.empty()) path += browser.current_folder + "\\";
  return path + name + ".str";
}

void loadsave_test_reset() { browser = SetupBrowser{}; }
