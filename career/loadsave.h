// Set-up files: a car's set-up (`CarSetup`: the four wheel set-ups,
// steering lock, gear ratios and final drive) kept as a small settings store
// "<name>.str" under "%ssetups\" (data folder), in sub-folders the player
// may make. This module owns the store's format, the listing of one folder
// and the current folder (a path below "setups", "" at the top).
//
// Store format: root "game" = "RVA2"; sections "left front tire", "right
// front tire", "left rear tire", "right rear tire" with "toe in", "offset",
// "size", "weight distribution", "travel", "spring strength", "compression",
// "rebound", "pressure", "compound" (int), "brake strength"; section "gears"
// with "ratio 0" .. "ratio 3" and "final drive ratio"; section "other" with
// "steering lock". One table of keys in loadsave.cpp (key, field, default,
// the value's range in the garage) is walked by both the writer and the
// reader, so a key is spelled once; the garage and its tuning pages take
// their limits from it (`loadsave_setup_range`). A
// store is written through the pack layer, which writes a temporary file
// beside the old one and renames it over, so a failed save leaves the old
// set-up whole.
//
// Set-up names typed by the player go through `loadsave_setup_name_ok`
// before they reach a path. A broken set-up store is refused with its
// reason and changes nothing. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "race/garage_car.h"

struct CarSetup {
  WheelSetup wheels[4] = {};   // front left, front right, rear left, rear right
  float steering_lock = 0.0f;  // degrees
  float gear_ratio[4] = {};
  float final_drive = 0.0f;
};

// The values of a set-up, one name for the value of every wheel (and for
// the four gear ratios).
enum class SetupValue {
  kToe,
  kOffset,
  kTireSize,
  kWeightShare,
  kTravel,
  kTorsion,
  kCompression,
  kRebound,
  kPressure,
  kCompound,
  kBrakeShare,
  kGearRatio,
  kFinalDrive,
  kSteeringLock,
};
inline constexpr int kSetupValues = int(SetupValue::kSteeringLock) + 1;

// The range the garage keeps a set-up value in: `low` to `high` for each
// wheel (front left, front right, rear left, rear right; the car's own
// values have the same bounds in all four), moved by `step` where the
// tuning pages step it (0: a slider moves it freely). Set-up units: toe and
// steering lock in degrees, tyre size as the shop gives it, pressure in
// psi, shares of 1, the compound's number.
struct SetupRange {
  float low[4];
  float high[4];
  float step;
};
// The range of `value` (the row of the set-up table that holds it).
const SetupRange& loadsave_setup_range(SetupValue value);

enum SetupEntryKind { kSetupFile = 0, kSetupFolder = 1, kSetupParent = 2 };

struct SetupListEntry {
  char name[64] = "";  // a file's name without ".str"; a folder's in upper case
  char date[32] = "";  // "%d %s %d" of a file's modification date
  int kind = kSetupFile;
  // 1: a set-up store of this game, a folder or a ".." below the top; 0
  // also for a name too long for `name`, which could not be found again.
  int valid = 0;
};

struct SetupFolderList {
  std::vector<SetupListEntry> entries;
  int count = 0;
};

// Writes `setup` to the store file `path` (fatal "Trying to save a NULL
// setup...?", "Couldn't create setup store.", "Error creating setup
// \"%s\": %s"). 0 on success, else the store's error code (the old file,
// if any, is left as it was, and the player is told the cause in words).
int loadsave_save_setup(const CarSetup* setup, const char* path);
// Reads the store file `path` into `setup` with the format's defaults, in
// stages: the whole file is read and checked into a copy first, and only a
// whole set-up replaces `setup`. A missing file, one that does not load as
// a store, one of another game, or a value that is not a finite number
// (whole numbers stand for themselves) changes nothing and gives the reason
// as a text (kept until the next load); nullptr when loaded. Fatal only
// "Trying to load a NULL setup...?" and "Couldn't create setup store.".
const char* loadsave_try_load_setup(const char* path, CarSetup* setup);
// The same, the reason then kept for loadsave_setup_error ("" when loaded).
void loadsave_load_setup(const char* path, CarSetup* setup);
const char* loadsave_setup_error();
// After a load that succeeded: what the set-up lacked, in words for the
// player ("" when it held every value).
const char* loadsave_setup_notice();
// The keys of a set-up store as "[section] key", in the order the writer
// writes them: the root's "game" first.
std::vector<std::string> loadsave_setup_keys();

// Empties the folder list; the release frees its entries.
void loadsave_init();
void loadsave_release();
// Lists `folder_path` (a game path ending in a separator, or not) into
// `list`: entry 0 is "..", valid unless `at_top`; then the folders (not
// "cvs") and ".str" files, folders first, names in byte order. Returns the
// entry count.
int loadsave_list_setups(SetupFolderList* list, const char* folder_path, int at_top);
// Copies at most n - 1 characters of `text` and a terminating zero.
void loadsave_copy_name(char* buffer, const char* text, int n);

// 1 when a typed name may name a set-up file in the current folder: 1 to
// 63 characters, no separator, ':', "..", control character or leading dot.
int loadsave_setup_name_ok(const char* name);
// Why loadsave_setup_name_ok refuses a typed name, in words for a box; ""
// for a name it takes and for an empty one.
std::string loadsave_setup_name_fault(const char* name);

// The current folder below "setups" ("" the top) and the list of it. These
// keep the set-up pages' `sif_` names: the pages' commands and the garage
// know them by those.
const std::string& sif_setup_folder();
void sif_set_setup_folder(const std::string& folder);
SetupFolderList& sif_setup_list();
// Lists the current folder into the set-up list.
void sif_list_setup_folder();
// "%ssetups\" and the current folder with a "\" when below the top, then
// `name` and ".str".
std::string sif_setup_path(const char* name);

// For tests: the top folder and an empty list.
void loadsave_test_reset();
