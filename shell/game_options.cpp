/*
 * Reads and changes the game options directly in a store, so a getter sees what the last change
 * wrote. A Switch ties a section and key to a default, and read, write and toggle handle any of
 * them through the store that game_store picks. Changes also mark the shell's store as changed.
 * The transmission is kept as text and takes its own path, because it also affects auto reverse, a
 * shown text and a button.
 */
#include "shell/game_options.h"

#include <cstring>
#include <string>

#include "shell/language_texts.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

struct Switch {
  const char* section;  // "" for the root section
  const char* key;
  int def;
};
constexpr Switch kTyreWear = {"", "tyre wear", 0};
constexpr Switch kFlags = {"", "black yellow flags", 0};
constexpr Switch kAutoReverse = {"", "auto reverse", 0};
constexpr Switch kJitter = {"", "cockpit jitter", 0};
constexpr Switch kRaceInfo = {"", "race info", 1};
constexpr Switch kTearoffs = {"game logic options", "tearoffs", 1};
constexpr Switch kCarTags = {"game logic options", "car tags", 1};
constexpr Switch kWatertruck = {"game logic options", "watertruck movie", 0};
// Holds a level from 0 to 2, an index into kDamageTexts, so it is stepped and not toggled.
constexpr Switch kDamage = {"", "car damage", 0};

// Texts of the automatic and the manual transmission.
constexpr int kAutomaticText = 47, kManualText = 350;

// Texts of the damage levels off, half and full.
constexpr int kDamageTexts[] = {438, 43, 617};
constexpr int kDamageLevels = int(sizeof kDamageTexts / sizeof kDamageTexts[0]);

// The thread's current store comes before main_store. The result can be null, which callers check.
Store* game_store() {
  Store* current = thread_context()->current_store;
  return current ? current : main_store;
}

// A missing store reads as the default, and the section is popped again so the caller's place in
// the store is kept.
int read(const Switch& s) {
  Store* store = game_store();
  if (!store) return s.def;
  store_push_section(store, s.section);
  const int value = store_get_int(store, s.key, s.def);
  store_pop_section(store);
  return value;
}

void write(const Switch& s, int value) {
  Store* store = game_store();
  if (!store) return;
  store_push_section(store, s.section);
  store_set_int(store, s.key, value);
  store_pop_section(store);
  qsshell_set_store_changed();
}

// Any value but 0 turns to 0. A missing key counts as its default, so the first toggle of "race
// info" writes 0.
void toggle(const Switch& s) { write(s, read(s) ? 0 : 1); }

void step_damage(int step) {
  int level = read(kDamage);
  if (level < 0 || level >= kDamageLevels) level = 0;
  // Adding kDamageLevels keeps the left side of % from going negative: level 0 with step -1 gives
  // (0 - 1 + 3) % 3 = 2, where -1 % 3 would be -1.
  write(kDamage, (level + step + kDamageLevels) % kDamageLevels);
}

}  // namespace

void toggle_tyrewear_option() { toggle(kTyreWear); }
void toggle_flags_option() { toggle(kFlags); }
void toggle_autoreverse() { toggle(kAutoReverse); }
void toggle_jitter_option() { toggle(kJitter); }
void toggle_race_info() { toggle(kRaceInfo); }
void toggle_tearoffs() { toggle(kTearoffs); }
void toggle_car_tags() { toggle(kCarTags); }
void toggle_watertruck_movie() { toggle(kWatertruck); }
int get_tyrewear_option(int) { return read(kTyreWear); }
int get_flags_option(int) { return read(kFlags); }
int get_autoreverse_option(int) { return read(kAutoReverse); }
int get_jitter_option(int) { return read(kJitter); }
int get_race_info_option(int) { return read(kRaceInfo); }
int get_tearoffs_option(int) { return read(kTearoffs); }
int get_car_tags_option(int) { return read(kCarTags); }
int get_watertruck_option(int) { return read(kWatertruck); }

void change_transmission() {
  Store* store = game_store();
  if (!store) return;
  store_push_section(store, "");
  const char* now = store_get_string(store, "transmission type", "auto");
  // `manual` is the new state, not the stored one. The comparison is exact, so "Auto" is not
  // "auto" and gets written as "auto".
  const bool manual = now && std::strcmp(now, "auto") == 0;  // automatic becomes manual
  store_set_string(store, "transmission type", manual ? "manual" : "auto");
  // Reversing by itself needs the automatic box.
  if (manual) store_set_int(store, kAutoReverse.key, 0);
  store_pop_section(store);
  // The shell store only receives the text to show; without that store the button below is still
  // updated.
  if (Store* shell = qsshell_store()) {
    store_push_section(shell, "player data");
    store_set_string(shell, "transmission", qsshell_text(manual ? kManualText : kAutomaticText));
    store_pop_section(shell);
  }
  qsshell_set_button_enabled("OptionsGame", "pbAutoReverse", manual ? 0 : 1);
  qsshell_set_store_changed();
}

void change_damage_prev() { step_damage(-1); }
void change_damage_next() { step_damage(1); }

const char* get_damage_option(int) {
  static std::string text;
  // A level out of range shows the first text but is not corrected in the store; the next step
  // command does that.
  const int level = read(kDamage);
  // At most 64 characters, as the feeder's control holds.
  text = qsshell_text(kDamageTexts[level >= 0 && level < kDamageLevels ? level : 0]);
  if (text.size() > 64) text.resize(64);
  return text.c_str();
}
