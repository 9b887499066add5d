/*
 * Keeps two sorts of record tables: lap times for each class and track, inside that track's store,
 * and the best season earnings, in a store with its own file. Queries read the columns afresh from
 * the store, and an insertion reads, places the row, trims the table and saves at once. A table's
 * columns run in parallel; if their lengths differ, the reader sets the file aside and starts that
 * table empty, so even a query can write to disk. `hiscores_load` must come first for the
 * earnings, which without their store read as empty and take no rows.
 */
#include "career/hiscores.h"

#include <algorithm>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "career/results_text.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "race/race_results.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The program's: the season earnings table and its file, loaded once.
struct MoneyTable {
  // Null before `hiscores_load` and after the free; the earnings functions take that as having no
  // table.
  Store* store = nullptr;
  std::string path;
} money_table;
// Shared by all functions here that return text, so the next such call replaces it. A caller that
// wants a record's name and skin together must copy the first before asking for the second.
std::string text;  // the text handed out last

// Row r is made of times[r], names[r] and skins[r]. Times ascend, the fastest first, which the
// search in `hiscores_insert_lap_record` relies on.
struct LapRows {
  std::vector<int> times;
  std::vector<std::string> names, skins;
};

// A missing key gives an empty vector and a null element an empty string, so columns keep their
// length and can be compared.
std::vector<std::string> strings_of(Store* store, const char* key) {
  int n = 0;
  const char* const* v = store_get_string_array(store, key, &n, nullptr);
  std::vector<std::string> out;
  for (int i = 0; v && i < n; ++i) out.emplace_back(v[i] ? v[i] : "");
  return out;
}

std::vector<int> ints_of(Store* store, const char* key) {
  int n = 0;
  const int* v = store_get_int_array(store, key, &n, nullptr);
  return v ? std::vector<int>(v, v + n) : std::vector<int>();
}

void put_strings(Store* store, const char* key, const std::vector<std::string>& v) {
  // Holds pointers into `v`, which stays alive and unchanged until the store call is done.
  std::vector<const char*> p;
  for (const std::string& s : v) p.push_back(s.c_str());
  store_set_string_array(store, key, p.data(), int(p.size()));
}

Store* track_store(int track) {
  return track >= 0 && track < tracklist_count ? tracklist_stores[size_t(track)] : nullptr;
}

// Declared ahead because `read_laps` repairs a damaged table through it.
void write_laps(const char* class_name, int track, const LapRows& rows);

LapRows read_laps(const char* class_name, int track) {
  LapRows rows;
  Store* store = track_store(track);
  if (!store || !class_name) return rows;
  store_push_section(store, format_temp("high scores %s", class_name));
  rows.times = ints_of(store, "times");
  rows.names = strings_of(store, "names");
  rows.skins = strings_of(store, "skins");
  store_pop_section(store);
  // Three times and names with two skins count as damage. A table never written has three empty
  // columns, which agree, and so passes as simply empty.
  if (rows.names.size() != rows.times.size() || rows.skins.size() != rows.times.size()) {
    // The track's store also holds what the game ships: it is copied
    // aside, and only the damaged records start again.
    own_file_set_aside(store->db->file_name,
                       format_temp("the lap records of %s are damaged", class_name), true);
    write_laps(class_name, track, LapRows{});
    return LapRows{};
  }
  // Surplus rows are dropped from the copy only; the store keeps them until the next write.
  const size_t n = std::min<size_t>(rows.times.size(), kHiscoreRows);
  rows.times.resize(n);
  rows.names.resize(n);
  rows.skins.resize(n);
  return rows;
}

// Replaces all three columns and saves the whole track store. It checks neither the store nor the
// class name for null, so callers must do that first.
void write_laps(const char* class_name, int track, const LapRows& rows) {
  Store* store = track_store(track);
  store_push_section(store, format_temp("high scores %s", class_name));
  store_set_int_array(store, "times", rows.times.data(), int(rows.times.size()));
  put_strings(store, "names", rows.names);
  put_strings(store, "skins", rows.skins);
  store_pop_section(store);
  own_store_save(store);
}

struct MoneyRows {
  std::vector<std::string> names;
  std::vector<int> years, money;
};

void save_money();

// An empty best-money table on the file's name.
void fresh_money_store() {
  // Needs `money_table.path` to be set already. The old store is freed here, so pointers got from
  // it earlier are dead afterwards.
  if (money_table.store) store_free(money_table.store);
  money_table.store = store_create();
  if (!money_table.store) ETRACE_FATAL("Insufficient memory");
  store_set_filename(money_table.store, money_table.path.c_str());
  store_set_section(money_table.store, "");
}

MoneyRows read_money() {
  MoneyRows rows;
  if (!money_table.store) return rows;
  store_push_section(money_table.store, "season earnings");
  rows.names = strings_of(money_table.store, "names");
  rows.years = ints_of(money_table.store, "years");
  rows.money = ints_of(money_table.store, "money");
  store_pop_section(money_table.store);
  if (rows.years.size() != rows.names.size() || rows.money.size() != rows.names.size()) {
    // The file is set aside before the empty table is saved under its name. Here the whole store
    // is replaced, where a damaged lap table costs a track's store only that one section.
    own_file_set_aside(money_table.path, "the columns of the season earnings differ in length");
    fresh_money_store();
    save_money();
    return MoneyRows{};
  }
  const size_t n = std::min<size_t>(rows.names.size(), kHiscoreRows);
  rows.names.resize(n);
  rows.years.resize(n);
  rows.money.resize(n);
  return rows;
}

// The best-money store to its file, its folder made when missing.
void save_money() {
  misc_make_path(money_table.path.c_str());
  own_store_save(money_table.store);
}

// Keeps at most 255 bytes, and turns a null into an empty string.
std::string cut(const char* s) { return std::string(s ? s : "").substr(0, 255); }

void free_money_store() {
  if (money_table.store) store_free(money_table.store);
  // Cleared so that a second free does nothing and later calls see that there is no table.
  money_table.store = nullptr;
}

}  // namespace

void hiscores_load() {
  // "misc" is joined on directly, so `data_dir` has to end with its separator.
  money_table.path = std::string(data_dir) + "misc\\hiscores.str";
  fresh_money_store();
  own_store_load(money_table.store);
  store_set_section(money_table.store, "");
  read_money();  // a damaged table is set aside now, at start-up
  // And so are damaged lap records, of every class and vehicle type.
  std::vector<std::string> classes;
  for (int c = 0; c < carlist_get_class_count(); ++c) classes.push_back(carlist_get_class_name(c));
  // Vehicle type names serve as class names too, so a track can have a table for each type beside
  // those for the classes.
  for (int type = 0; type < 3; ++type) classes.push_back(carlist_get_vehicle_type_name(type));
  for (int t = 0; t < tracklist_count; ++t)
    for (const std::string& c : classes) read_laps(c.c_str(), t);
}

void hiscores_save_and_free() {
  // Makes a call without a load harmless. Lap records need no saving here, as `write_laps` stores
  // them at once.
  if (!money_table.store) return;
  save_money();
  free_money_store();
}

const char* hiscores_record_time_text(const char* class_name, int track, int r) {
  const LapRows rows = read_laps(class_name, track);
  // Rows count from 0, and one outside the table gives an empty text. Copying into `text` lets the
  // result outlive `rows`.
  text = r >= 0 && size_t(r) < rows.times.size() ? results_format_time(rows.times[size_t(r)]) : "";
  return text.c_str();
}

const char* hiscores_record_name(const char* class_name, int track, int r) {
  const LapRows rows = read_laps(class_name, track);
  text = r >= 0 && size_t(r) < rows.names.size() ? rows.names[size_t(r)] : "";
  return text.c_str();
}

const char* hiscores_record_skin(const char* class_name, int track, int r) {
  const LapRows rows = read_laps(class_name, track);
  text = r >= 0 && size_t(r) < rows.skins.size() ? rows.skins[size_t(r)] : "";
  return text.c_str();
}

int hiscores_insert_lap_record(const char* class_name, int track, const char* name,
                               const char* skin, int time) {
  if (time == kNoLapTime || !track_store(track) || !class_name) return -1;
  LapRows rows = read_laps(class_name, track);
  // Finds the first slower time, so an equal time goes below the older one. With 6000, 6100, 6100
  // and 6200, a new 6100 lands at index 3.
  const auto at = std::upper_bound(rows.times.begin(), rows.times.end(), time);
  const size_t i = size_t(at - rows.times.begin());
  // Too slow for a full table; nothing is written.
  if (i >= kHiscoreRows) return -1;
  // All three columns take the new row at the same index, or names and skins would drift away from
  // their times.
  rows.times.insert(rows.times.begin() + std::ptrdiff_t(i), time);
  rows.names.insert(rows.names.begin() + std::ptrdiff_t(i), cut(name));
  rows.skins.insert(rows.skins.begin() + std::ptrdiff_t(i), cut(skin));
  const size_t n = std::min<size_t>(rows.times.size(), kHiscoreRows);
  rows.times.resize(n);
  rows.names.resize(n);
  rows.skins.resize(n);
  write_laps(class_name, track, rows);
  return int(i);
}

int hiscores_track_record(const char* class_name, int track) {
  const LapRows rows = read_laps(class_name, track);
  return rows.times.empty() ? kNoLapTime : rows.times.front();
}

void hiscores_clear_lap_records(const char* class_name, int track) {
  if (!track_store(track) || !class_name) return;
  write_laps(class_name, track, LapRows{});
}

int hiscores_has_lap_records(const char* class_name, int track) {
  return read_laps(class_name, track).times.empty() ? 0 : 1;
}

const char* hiscores_money_name(int r) {
  const MoneyRows rows = read_money();
  text = r >= 0 && size_t(r) < rows.names.size() ? rows.names[size_t(r)] : "";
  return text.c_str();
}

int hiscores_money_year(int r) {
  const MoneyRows rows = read_money();
  return r >= 0 && size_t(r) < rows.years.size() ? rows.years[size_t(r)] : -1;
}

int hiscores_money_amount(int r) {
  const MoneyRows rows = read_money();
  return r >= 0 && size_t(r) < rows.money.size() ? rows.money[size_t(r)] : -1;
}

int hiscores_insert_season_earnings(const char* name, int year, int money) {
  if (money <= 0 || !money_table.store) return -1;
  MoneyRows rows = read_money();
  // Before the first row with less money: after equal amounts.
  size_t i = 0;
  while (i < rows.money.size() && rows.money[i] >= money) ++i;
  // Amounts descend, so with 900, 500, 500 and 100 a new 500 gets index 3. An index past the last
  // row means no place, and the store stays as it was.
  if (i >= kHiscoreRows) return -1;
  rows.names.insert(rows.names.begin() + std::ptrdiff_t(i), cut(name));
  rows.years.insert(rows.years.begin() + std::ptrdiff_t(i), year);
  rows.money.insert(rows.money.begin() + std::ptrdiff_t(i), money);
  const size_t n = std::min<size_t>(rows.names.size(), kHiscoreRows);
  rows.names.resize(n);
  rows.years.resize(n);
  rows.money.resize(n);
  // `read_money` may have replaced a damaged store, so the pointer is taken from `money_table`
  // again and not kept from before that call.
  store_push_section(money_table.store, "season earnings");
  put_strings(money_table.store, "names", rows.names);
  store_set_int_array(money_table.store, "years", rows.years.data(), int(rows.years.size()));
  store_set_int_array(money_table.store, "money", rows.money.data(), int(rows.money.size()));
  store_pop_section(money_table.store);
  save_money();
  return int(i);
}

// Drops the earnings without saving them, unlike `hiscores_save_and_free`.
void hiscores_test_reset() { free_money_store(); }
