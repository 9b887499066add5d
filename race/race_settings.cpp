/*
 * Keeps the one settings record in file-local storage and refills it from the game store when a
 * session starts. The refill builds a complete record in a local copy of the defaults and
 * publishes it with a single assignment at the end, so `race_settings()` returns the previous
 * values until then. References handed out earlier show the new values afterwards, because the
 * storage itself is overwritten.
 */
#include "race/race_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "race/car.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

RaceSettings settings = kRaceSettingsDefaults;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

const RaceSettings& race_settings() { return settings; }

void race_settings_set(const RaceSettings& s) { settings = s; }

void race_settings_begin_session(float track_wetness) {
  const RaceSettings& d = kRaceSettingsDefaults;
  RaceSettings s = d;
  store_push_section(main_store, "");
  s.car_damage = store_get_int(main_store, "car damage", d.car_damage);
  s.tyre_wear = store_get_int(main_store, "tyre wear", d.tyre_wear);
  s.tyre_compounds_affect_traction =
      store_get_int(main_store, "tyre compounds affect traction", d.tyre_compounds_affect_traction);
  s.tyre_wear_affects_ai =
      store_get_int(main_store, "tyre wear affects ai", d.tyre_wear_affects_ai);
  s.black_yellow_flags = store_get_int(main_store, "black yellow flags", d.black_yellow_flags);
  s.ai_damage = store_get_int(main_store, "apply damage to ais", d.ai_damage);
  s.ai_damage_factor = finite_or(
      store_get_float(main_store, "ai damage multip", d.ai_damage_factor), d.ai_damage_factor);
  s.auto_reverse = store_get_int(main_store, "auto reverse", d.auto_reverse);
  // Only the exact text "auto" selects the automatic; other text or a null gives 0.
  const char* transmission = store_get_string(main_store, "transmission type", "auto");
  s.automatic_transmission = transmission && std::strcmp(transmission, "auto") == 0;
  store_pop_section(main_store);
  if (car_drive_options_ready) {
    store_push_section(main_store, "drive options");
    const float level = store_get_float(main_store, "simulation level", -1.0f);
    store_pop_section(main_store);
    // A level of 1.4 becomes 1; a negative or non-finite one becomes -1, the "not prepared" mark.
    s.simulation_level = std::isfinite(level) && level >= 0.0f ? std::min(level, 1.0f) : -1.0f;
  }
  // The finite check comes first because a clamp would let a NaN through; such a wetness becomes
  // 0.5.
  s.track_wetness = std::clamp(finite_or(track_wetness, 0.5f), 0.0f, 1.0f);
  settings = s;
}

void race_settings_test_reset() { settings = kRaceSettingsDefaults; }
