/*
 * Keeps the wetness, wind and drying rate of one event in a single record and turns the first two
 * into words for the career pages. Entering an event fills the record from a random draw and the
 * track's store, the water truck raises the wetness, and each session driven lowers it. The wind's
 * words lie in a separate table that has to be loaded before a wind is asked for as text, and that
 * table outlives a cleared event.
 */
#include "career/water.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "FilePacker/pack_int.h"
#include "career/career_hooks.h"
#include "career/results_text.h"
#include "career/series.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "core/random.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr float kDryPerCarLap = 0.0001f;
// Text numbers in the order of the wind bands, calmest first; the place here is the place in
// `wind_texts`.
constexpr int kWindTexts[4] = {82, 308, 755, 727};
// The event in progress: the track's water (0..1), the wind (0..1) and how
// fast the track dries.
struct EventWater {
  float wetness = 0.0f, wind = 0.0f, dry_out = 0.0f;
} event;
// The program's: the wind's words, loaded with the menus.
char wind_texts[4][32];

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void water_init_event() {
  event.wetness = 0.0f;
  event.wind = clamp01(random_gaussian(0.5f, 0.2f));
  event.dry_out = 0.0f;
  const SeriesEvent* e = series_current_event();
  // Without an event or a known track the factor stays 0, and the track still dries at the base
  // rate.
  const int track = e ? tracklist_find_track(e->track) : -1;
  if (track >= 0) {
    Store* store = tracklist_stores[size_t(track)];
    store_push_section(store, "");
    event.dry_out = std::max(store_get_float(store, "dry out factor", 1.0f), 0.0f);
    store_pop_section(store);
  }
}

void water_truck(void (*play_movie)(const char* path)) {
  store_push_section(main_store, "game logic options");
  const int option = store_get_int(main_store, "watertruck movie", 0);
  // Popped before the movie starts, so the player's code finds the main store on the section it
  // had before.
  store_pop_section(main_store);
  const std::string movie = std::string(data_dir) + "movies\\watertruck.avi";
  if (play_movie && option && fpi_file_exists(movie.c_str())) play_movie(movie.c_str());
  event.wetness = clamp01(random_gaussian(0.95f, 0.02f));
}

void water_dry_track(int session_cars, int laps) {
  // Widened before multiplying, so a large field over many laps cannot overflow an int.
  const long long car_laps = static_cast<long long>(session_cars) * laps;
  // The added ones keep a calm day and a factor of 0 from stopping the drying. With 20 cars, 50
  // laps, wind 0.5 and factor 1, the loss is 1000 * 1.5 * 2 * 0.0001 = 0.3, so 0.95 becomes 0.65.
  event.wetness -= float(car_laps) * (event.wind + 1.0f) * (event.dry_out + 1.0f) * kDryPerCarLap;
  // Negated so that a value that is not a number also ends up as 0.
  if (!(event.wetness > 0.0f)) event.wetness = 0.0f;
}

float water_wetness() { return event.wetness; }
float water_wind() { return event.wind; }

void water_set(float w, float v, float f) {
  event.wetness = clamp01(w);
  event.wind = clamp01(v);
  event.dry_out = std::max(f, 0.0f);
}

const char* water_wind_text(float v) {
  // Tested before the clamp, which lets such a value through; every band test below would then
  // fail and the strongest wind's text would come out.
  if (std::isnan(v)) ETRACE_FATAL("invalid wind value %f", double(v));
  v = clamp01(v);
  if (v < 0.25f) return wind_texts[0];
  if (v < 0.5f) return wind_texts[1];
  if (v < 0.75f) return wind_texts[2];
  return wind_texts[3];
}

const char* water_career_wetness_text(float w) {
  if (std::isnan(w)) ETRACE_FATAL("invalid wetness value %f", double(w));
  return water_wetness_text(clamp01(w));
}

void water_load_texts() {
  // Each text is copied and cut to 31 characters plus the terminator.
  for (int i = 0; i < 4; ++i)
    std::snprintf(wind_texts[i], sizeof wind_texts[i], "%s", career_text(kWindTexts[i]));
}

void water_clear_event() { event = EventWater{}; }

void water_test_reset() {
  water_clear_event();
  for (auto& t : wind_texts) t[0] = '\0';
}
