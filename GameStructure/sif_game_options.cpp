/*
 * Steps, stores and displays the player's game settings. A setting lives as a number in the game
 * store, and its readable text is written separately to the shell store, so a change has to touch
 * both. The prev and next commands share one path: step reads and bounds the number, writes it
 * back and hands it to show, which picks the text. The starting level works in two stages, first
 * remembered in a variable and later applied as a bundle of settings. The install function at the
 * end binds the commands to the names the shell calls them by.
 */
#include "GameStructure/sif_game_options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "career/career_hooks.h"
#include "core/etrace.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// Text numbers of the two lines of each handling difficulty; 0 no text.
constexpr int kHandlingTexts[4][2] = {{405, 408}, {36, 39}, {488, 491}, {144, 0}};

// One stepped setting. The entry texts[v] is the text number for value v, so texts needs top + 1
// entries whenever shell_key is set. The opponents family has top 2 and uses texts 0 to 2; its
// fourth entry stays 0 and is not reached.
struct Family {
  const char* key;        // in "game logic options"
  int top;                // values 0 .. top
  const char* shell_key;  // in the shell's "game options"; null: handling's three texts
  int texts[4];
};
constexpr Family kOpponents = {"career opponents", 2, "opponents", {633, 356, 303}};
constexpr Family kDifficulty = {"career difficulty", 2, "career difficulty", {405, 36, 488}};
constexpr Family kRaceLength = {
    "career race length", 3, "career race length", {673, 247, 675, 232}};
// The null shell_key makes show call sif_set_handling_difficulty_text, because this setting fills
// several text lines instead of one. Its texts array is therefore left empty.
constexpr Family kHandling = {"handling difficulty", 3, nullptr, {}};

constexpr int kAutomaticText = 47, kManualText = 350;
constexpr int kEventFormatTexts[2] = {73, 164};
constexpr int kEventRepairText = 771;

// Starting levels: novice, amateur, professional.
struct StartingLevel {
  // Both are fractions from 0 to 1. They are multiplied by 100 when written to the shell store, so
  // amateur's 0.6 and 0.5 appear there as 60 and 50.
  float simulation, ai;
  int career_difficulty, handling, damage, flags;
};
constexpr StartingLevel kStartingLevels[3] = {
    {0.0f, 0.0f, 0, 0, 0, 0}, {0.6f, 0.5f, 1, 1, 1, 0}, {1.0f, 1.0f, 2, 2, 2, 1}};
// Index into kStartingLevels. Choosing a level changes only this variable; the settings follow
// when sif_set_starting_level_options runs.
int g_starting_level = 0;

// The calling thread's current store takes precedence over the main store. The result can be null,
// which the readers below answer with their default and the writers by doing nothing.
Store* game_store() {
  Store* current = thread_context()->current_store;
  return current ? current : main_store;
}

int game_int(const char* section, const char* key, int def) {
  Store* s = game_store();
  if (!s) return def;
  // Every push is matched by a pop before returning, so the caller's section position in the store
  // is left as it was.
  store_push_section(s, section);
  const int v = store_get_int(s, key, def);
  store_pop_section(s);
  return v;
}
void game_set_int(const char* section, const char* key, int value) {
  Store* s = game_store();
  if (!s) return;
  store_push_section(s, section);
  store_set_int(s, key, value);
  store_pop_section(s);
}
float game_float(const char* section, const char* key, float def) {
  Store* s = game_store();
  if (!s) return def;
  store_push_section(s, section);
  const float v = store_get_float(s, key, def);
  store_pop_section(s);
  return v;
}
void game_set_float(const char* section, const char* key, float value) {
  Store* s = game_store();
  if (!s) return;
  store_push_section(s, section);
  store_set_float(s, key, value);
  store_pop_section(s);
}

// Besides writing the value, this marks the shell store as changed. The game_set functions raise
// no such mark, so a caller that changes only the game store has to do it itself if the page
// depends on the value.
void shell_set_text(const char* section, const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, section);
  store_set_string(s, key, text);
  store_pop_section(s);
  qsshell_set_store_changed();
}
void shell_set_float(const char* section, const char* key, float value) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, section);
  store_set_float(s, key, value);
  store_pop_section(s);
  qsshell_set_store_changed();
}
float shell_float(const char* section, const char* key, float def) {
  Store* s = qsshell_store();
  if (!s) return def;
  store_push_section(s, section);
  const float v = store_get_float(s, key, def);
  store_pop_section(s);
  return v;
}

// The value must already lie in 0 to f.top, since it indexes texts unchecked. Both callers clamp
// it first.
void show(const Family& f, int value) {
  if (f.shell_key)
    shell_set_text("game options", f.shell_key, career_text(f.texts[value]));
  else
    sif_set_handling_difficulty_text(value);
}

// The inner clamp repairs a stored value before the move. With top 2, a stored 7 stepped by -1
// becomes 2 and then 1; without the inner clamp it would become 6 and be held at 2, so the step
// would seem to do nothing.
void step(const Family& f, int by) {
  const int value =
      std::clamp(std::clamp(game_int("game logic options", f.key, 0), 0, f.top) + by, 0, f.top);
  game_set_int("game logic options", f.key, value);
  show(f, value);
}

float clamp01(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN to 0 too

}  // namespace

void sif_set_handling_difficulty_text(int level) {
  Store* shell = qsshell_store();
  if (!shell) return;
  level = std::clamp(level, 0, 3);
  const std::string first = career_text(kHandlingTexts[level][0]);
  // Level 3 has 0 as its second text number, so its second line is written as an empty string,
  // which clears whatever an earlier level left there.
  const std::string second = kHandlingTexts[level][1] ? career_text(kHandlingTexts[level][1]) : "";
  store_push_section(shell, "game options");
  store_set_string(shell, "handling difficulty", first.c_str());
  store_set_string(shell, "handling difficulty 2", second.c_str());
  store_set_string(shell, "handling difficulty full", (first + " " + second).c_str());
  store_pop_section(shell);
  qsshell_set_store_changed();
}

void sif_prepare_game_options() {
  Store* s = game_store();
  // Stays true when there is no game store, so the page then shows the automatic text.
  bool automatic = true;
  if (s) {
    store_push_section(s, "");
    const char* t = store_get_string(s, "transmission type", "auto");
    automatic = t && std::strcmp(t, "auto") == 0;
    // Manual transmission forces auto reverse off in the store, matching the button that is
    // disabled below. With automatic the stored auto reverse value is left alone.
    if (!automatic) store_set_int(s, "auto reverse", 0);
    store_pop_section(s);
  }
  shell_set_text("player data", "transmission",
                 career_text(automatic ? kAutomaticText : kManualText));
  qsshell_set_button_enabled("OptionsGame", "pbAutoReverse", automatic ? 1 : 0);
  // Converts the stored fraction to the slider's 0 to 100 scale; the default 0.8 gives 80.
  // sif_simulation_level does the reverse.
  shell_set_float("player data", "handling",
                  clamp01(game_float("drive options", "simulation level", 0.8f)) * 100.0f);
  qsshell_set_control_visible("OptionsGame", "txtVersionTrigger", 0);
  // The families' texts as they stand, so the page shows them at once.
  for (const Family* f : {&kOpponents, &kDifficulty, &kRaceLength, &kHandling})
    show(*f, std::clamp(game_int("game logic options", f->key, 0), 0, f->top));
}

void sif_prev_career_opponents() { step(kOpponents, -1); }
void sif_next_career_opponents() { step(kOpponents, 1); }
void sif_prev_career_difficulty() { step(kDifficulty, -1); }
void sif_next_career_difficulty() { step(kDifficulty, 1); }
void sif_prev_career_race_length() { step(kRaceLength, -1); }
void sif_next_career_race_length() { step(kRaceLength, 1); }
void sif_prev_handling_difficulty() { step(kHandling, -1); }
void sif_next_handling_difficulty() { step(kHandling, 1); }

// Takes the slider's position back into the game store, so a slider at 60 is stored as about 0.6.
void sif_simulation_level() {
  game_set_float("drive options", "simulation level",
                 clamp01(shell_float("player data", "handling", 25.0f) * 0.01f));
}

void sif_change_event_format() {
  // Any nonzero stored value turns into 0 and 0 turns into 1, so a value outside the pair is
  // brought back into range by one toggle.
  game_set_int("game logic options", "event format",
               game_int("game logic options", "event format", 0) ? 0 : 1);
  qsshell_set_store_changed();
}

const char* sif_get_event_format(int) {
  // Static so that the returned pointer outlives the call. The next call overwrites the text, so a
  // caller that needs it longer must copy it.
  static std::string text;
  const int format = game_int("game logic options", "event format", 0);
  if (format != 0 && format != 1) ETRACE_FATAL("invalid event format %d", format);
  text = career_text(kEventFormatTexts[format]);
  // Limits the text to 64 bytes, not counting the terminating null.
  if (text.size() > 64) text.resize(64);
  return text.c_str();
}

void sif_set_starting_level_novice() { g_starting_level = 0; }
void sif_set_starting_level_amateur() { g_starting_level = 1; }
void sif_set_starting_level_professional() { g_starting_level = 2; }

// Writes the simulation level to both stores, as a fraction for the game and times 100 for the
// slider, so the two agree at once. The difficulty numbers are stored without their texts, which
// are refreshed by the next step or by sif_prepare_game_options.
void sif_set_starting_level_options() {
  const StartingLevel& l = kStartingLevels[std::clamp(g_starting_level, 0, 2)];
  game_set_float("drive options", "simulation level", l.simulation);
  shell_set_float("player data", "handling", l.simulation * 100.0f);
  shell_set_float("quick race info", "AI difficulty", l.ai * 100.0f);
  game_set_int("game logic options", "career difficulty", l.career_difficulty);
  game_set_int("game logic options", "handling difficulty", l.handling);
  game_set_int("", "car damage", l.damage);
  game_set_int("", "black yellow flags", l.flags);
  game_set_int("game logic options", "show intro screen", 0);
}

// Answers 1 for the level currently chosen and 0 for the others, so a group of toggles shows one
// selection.
int sif_get_starting_level(int level) { return g_starting_level == level ? 1 : 0; }

void sif_set_event_repair_message() {
  shell_set_text("tuning car", "message", career_text(kEventRepairText));
}
void sif_set_non_event_repair_message() { shell_set_text("tuning car", "message", ""); }

void sif_install_game_option_commands() {
  struct Command {
    const char* name;
    ShellCommandFn function;
  };
  // The string is the name the command is looked up by, so renaming a function here must not
  // change it. The two functions that return a value have other signatures and are installed
  // separately below.
  static constexpr Command kCommands[] = {
      {"sif_prepare_game_options", sif_prepare_game_options},
      {"sif_prev_career_opponents", sif_prev_career_opponents},
      {"sif_next_career_opponents", sif_next_career_opponents},
      {"sif_prev_career_difficulty", sif_prev_career_difficulty},
      {"sif_next_career_difficulty", sif_next_career_difficulty},
      {"sif_prev_career_race_length", sif_prev_career_race_length},
      {"sif_next_career_race_length", sif_next_career_race_length},
      {"sif_simulation_level", sif_simulation_level},
      {"sif_set_starting_level_novice", sif_set_starting_level_novice},
      {"sif_set_starting_level_amateur", sif_set_starting_level_amateur},
      {"sif_set_starting_level_professional", sif_set_starting_level_professional},
      {"sif_set_starting_level_options", sif_set_starting_level_options},
      {"sif_change_event_format", sif_change_event_format},
      {"sif_set_event_repair_message", sif_set_event_repair_message},
      {"sif_set_non_event_repair_message", sif_set_non_event_repair_message},
      {"sif_prev_handling_difficulty", sif_prev_handling_difficulty},
      {"sif_next_handling_difficulty", sif_next_handling_difficulty},
  };
  for (const Command& c : kCommands) named_functions_install_command(c.name, c.function);
  named_functions_install_feeder("sif_get_event_format", sif_get_event_format);
  named_functions_install_toggle("sif_get_starting_level", sif_get_starting_level);
}

void sif_game_options_test_reset() { g_starting_level = 0; }
