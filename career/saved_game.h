// Saved games: the whole career in a numbered slot, the file
// "%ssaved games\save%d.sav" (data folder, slot number), and read back.
//
// The file is binary, little-endian, without padding; texts end with their
// zero byte. Version 15 is written; 14 (sponsor data of vehicle class 0
// only) is still read. In order: version, description, the saved date (day
// and month from 0, year), player name, car number, money, season earnings,
// simulation level (f32), career year and day, garage count, current car,
// the garage cars, opponent level, career difficulty, series race length,
// entered series (-1 none), series count, the series names, one block per
// series (next event; per computer driver points, qualifying time, number;
// the player's points, qualifying time and events entered; the event count
// and each event's day), three sponsor blocks (appeal f32, sponsor name ""
// for none, commitment), the highlight count and texts.
//
// Nothing the player owns is put at risk by a save or a load:
// - a save is built in memory, read back by the same reader as a load would
//   (so every file written loads again), written to a temporary file in the
//   slot's folder, flushed to the disk and renamed over the slot; a failure
//   is a message for the page and leaves the old save as it was;
// - a load reads the whole file into a staging copy and checks every count,
//   length, index and float before it changes anything; only a file that
//   passes replaces the career, the game store options, the series'
//   standings and the garage. A missing, short or damaged file is a message.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "race/garage_car.h"

constexpr int kSaveVersion = 15;
constexpr int kSaveOldVersion = 14;
constexpr size_t kSaveTextMax = 255;  // description, shop-car, series, sponsor names, highlights
constexpr size_t kSaveNameMax = 31;   // the player's name
constexpr size_t kSaveFileMax = 1 << 22;  // bytes; a larger file is not a saved game
constexpr int kSaveGarageMax = 256;
constexpr int kSaveSeriesMax = 64;
constexpr int kSaveDriversMax = 64;
constexpr int kSaveEventsMax = 366;
constexpr int kSaveHighlightsMax = 4096;

struct SavedDriver {
  int32_t points = 0;
  int32_t qualifying_time = 0;  // hundredths
  int32_t number = 0;           // car number 0..99
};

struct SavedSeries {
  std::string name;
  int32_t next_event = 0;
  std::vector<SavedDriver> drivers;
  int32_t player_points = 0;
  int32_t player_qualifying_time = 0;
  int32_t events_entered = 0;
  std::vector<int32_t> event_days;  // day of the year, 0-based
};

struct SavedSponsor {
  float appeal = 0.0f;
  std::string name;  // "" none
  int32_t commitment = 0;
};

struct SavedCar {
  std::string shop_name;  // "<skin>\<number>"
  GarageCar values{};     // car, skin and shop_entry are not read from the file
};

struct SavedGame {
  int32_t version = kSaveVersion;
  std::string description;
  int32_t saved_day = 0, saved_month = 0, saved_year = 0;
  std::string player_name;
  int32_t car_number = 0;
  int32_t money = 0;
  int32_t season_earnings = 0;
  float simulation_level = 0.8f;
  int32_t year = 0;
  int32_t day = 0;
  int32_t current_car = -1;
  std::vector<SavedCar> cars;
  int32_t opponent_level = 0;
  int32_t career_difficulty = 0;
  int32_t series_race_length = 0;
  int32_t entered_series = -1;
  std::vector<SavedSeries> series;
  SavedSponsor sponsors[3];
  std::vector<std::string> highlights;
};

// How many computer drivers the block of the named series holds at an
// opponent level, or -1 when there is no such series.
using SaveDriverCount = int (*)(const char* series_name, int opponent_level);

// Reads a whole file into `out`: null when every count, length, index and
// float is sound (the set-up values then limited to their ranges), else the
// message for the page. Looks nothing up but the driver counts.
const char* loadsave_parse_game(const uint8_t* data, size_t size, SaveDriverCount drivers,
                                SavedGame* out);
// The file of a game (version 15); an empty buffer when a text is too long
// for its field.
std::vector<uint8_t> loadsave_encode_game(const SavedGame& game);

// The career, the garage and the series as a saved game with `description`.
SavedGame loadsave_capture_game(const char* description);

// Writes the career to `slot`: null when written, else the page's message
// (the slot's old file is then untouched).
const char* loadsave_save_game(const char* description, int slot);
// The slot's description for the slot list: false when there is no file;
// "<unknown>" for a file of another version or one that cannot be read.
bool loadsave_read_description(int slot, std::string* description);
// Loads `slot`: null when the career was replaced, else the page's message
// (nothing changed). The messages stay valid until the next call.
const char* loadsave_load_game(int slot);

// "%ssaved games\save%d.sav".
std::string loadsave_slot_path(int slot);

// For tests: the writer of the temporary file and rename (the FilePacker
// host helper's return codes; null restores it).
using SaveWriter = int (*)(const std::string& target, const void* data, size_t size);
void loadsave_test_set_writer(SaveWriter writer);
