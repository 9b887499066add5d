/*
 * Gives the demo oval what a race grid needs: a line file and one snapshot file for each car slot,
 * then rolling start and yellow flag settings in the track's store. The files go under "data" in
 * the working folder, so that folder must be the game's. The track list must already hold "oval",
 * because its store is looked up there.
 */
#include "tests/support/race_grid_data.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QS2/qs2_demo.h"
#include "core/catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_demo.h"
#include "race/lap_demo.h"
#include "store/store.h"

namespace {

void write_data(const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::current_path() / "data" / game_path;
  // The folders are made first because opening an output stream creates none. A file already there
  // is replaced.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

void race_grid_data_write(float rolling_start_seconds) {
  write_data("tracks/oval/oval.lt", lap_demo_oval_line());
  for (int slot = 0; slot < kCarSlots; ++slot) {
    const std::vector<uint8_t> b = car_demo_oval_grid_snapshot(slot);
    write_data("tracks/oval/record/car" + std::to_string(slot) + ".phy",
               std::string(b.begin(), b.end()));
  }
  Store* track = tracklist_stores[size_t(tracklist_get_track_index("oval"))];
  store_push_section(track, "rolling start");
  store_set_float(track, "left fraction", 0.3f);
  store_set_float(track, "right fraction", 0.7f);
  // Lengths and speeds are given in metres and scaled to demo units; the fractions, the car width
  // and the time go in unscaled.
  store_set_float(track, "forward spacing", 12.0f * kDemoUnitsPerMetre);
  store_set_float(track, "speed", 40.0f * kDemoUnitsPerMetre);
  store_set_float(track, "time", rolling_start_seconds);
  store_set_int(track, "car width", 2);
  store_set_float(track, "movement lookahead", 20.0f * kDemoUnitsPerMetre);
  store_set_float(track, "facing lookahead", 35.0f * kDemoUnitsPerMetre);
  store_pop_section(track);
  // Both sections have a "speed" key, so the first is popped before this one is pushed.
  store_push_section(track, "yellow flag");
  store_set_float(track, "spacing", 14.0f * kDemoUnitsPerMetre);
  store_set_float(track, "speed", 40.0f * kDemoUnitsPerMetre);
  store_pop_section(track);
}
