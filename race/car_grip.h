// The track's grip rings and terrain-type table.
//
// Grip rings: the track's grip as a function of where a car is on the oval,
// as an angle around a centre point ("Pos") and a distance from it between
// an inner and an outer radius. 14 rings split the revolution at ascending
// boundaries angle[0..14] (revolutions; angle[0] is 0, angle[14] is 1); each
// boundary carries an inner and an outer grip and radius, linearly
// interpolated between boundaries, entry 14 repeating entry 0 to close the
// circle. A track of this game keeps them in its track store's "Grip"
// section; a track of the earlier games (linked_track_flag) takes the root
// section of "misc\default_grip.str".
//
// Terrain types: the 14 surface codes of the terrain maps, each with a
// priority, three sound selections, friction values and the dust that the
// rear wheels throw, from the track's "graphst\terrain.txt" (text, under 8192
// bytes). A linked track takes its dust lines from "misc\default_terrain.txt".
// The file's first 32 lines that are neither empty nor comments ("#") are:
// the order line (the 14 codes, highest priority first), three sound lines
// (14 integers each, in code order), 14 friction lines "drag %, peak grip,
// slide grip" and 14 dust lines of 18 values (the car smoke line).
//
// Both tables are rebuilt at every race start. All failures are fatal with
// the messages below. Main thread only.
#pragma once
#include <cstdint>

constexpr int kTerrainTypes = 14;
constexpr int kGripRings = 14;
// The terrain file must be smaller than this.
constexpr int kTerrainFileLimit = 8192;

// A surface's dust: the 18 values of a dust line, in the order the particle
// emitter keeps them, and the growth factor derived from them.
struct TerrainDust {
  float start_size;                 // value 1
  float end_size;                   // value 14
  uint8_t red, green, blue, alpha;  // values 2-5
  float lifetime;                   // value 6, seconds
  float value_7;
  float growth;       // per-update size factor (derived)
  float growth_time;  // value 15
  float value_8;
  float value_9;
  float value_13;
  int first_cell;     // value 10
  int last_cell;      // value 11
  float frame_time;   // value 12, seconds
  float probability;  // value 17
  int mode;           // value 16: 0, 1, 2
  float spray;        // value 18
};

struct TerrainType {
  int priority;  // 13 for the first code on the order line .. 0; -1 unlisted
  int sound_1, sound_2, sound_3;
  float rolling_drag;      // first friction value / 100
  float slide_grip;        // third value, lowered to the peak grip
  float slide_grip_b;      // the same as slide_grip
  float peak_grip;         // second value
  float peak_slide_ratio;  // peak_grip / slide_grip
  TerrainDust dust;
};

extern TerrainType terrain_types[kTerrainTypes];

// Loads the grip rings of the game store's "track data source". Fatal:
// "track data source is missing", the track catalogue's fatal for a name it
// does not hold, "Error loading default grip store: %s" (path: fault), "Invalid \"Pos\"
// entry in track store." and the same for "Angle", "Inner Grip", "Outer
// Grip", "Inner Radius", "Outer Radius".
void car_load_grip();
// The grip under the current car (x, z of its position); also writes that
// car's lateral_grip_fraction (0 at the inner radius, 1 at the outer, not clamped).
float car_track_grip();
// The grip at a world point, writing the radial fraction into *fraction.
float car_grip_at(float x, float z, float* fraction);

// car_load_terrain_file, then the car smoke parameters.
void car_load_terrain_data();
// Fatal: "Couldn't find data file %s.", "File '%s' was too big - must be less
// than 8192 bytes!", "Error reading terrain file: %s", "Out of terrain
// entries!\n%s" (the files read), "Terrain file corrupt.\n%s, line %d" (a bad
// or repeated code on the order line, a code outside 0..13, a failed number
// or one beyond ±kFileFloatLimit, a line of the wrong count).
void car_load_terrain_file();

// Test support: the rings and the table emptied.
void car_grip_test_reset();
