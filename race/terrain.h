// The track surface by wetness: which colour picture covers a dirt track
// and which surface codes lie under the wheels, chosen by how wet the track
// is, from the track store's section "traction information":
//   "default texture"     a name fragment of the track model's surface texture;
//   "track texture list"  24-bit colour pictures (TGA) from dry to wet;
//   "track terrain list"  16-colour surface pictures (colour-mapped TGA) from
//                         dry to wet;
// the pictures in "%stracks\%s\terrains\". Missing keys or a texture name
// that is not in the model leave the track as it was loaded.
//
// The chosen colour picture becomes the memory texture "track.tex" that the
// model's surface texture entry is renamed to. The chosen surface picture
// is converted into the traction map "%scomposed textures\comp_track_tr.tra"
// (layout below), registered as the next terrain map of the engine and
// mapped to every texture position of the surface texture.
//
// Traction map (little-endian): u32 0 (version), u32 width, u32 height
// (cells, 1 .. 512), then height x width / 2 bytes of 4-bit cells, two a
// byte, the first of a pair in the high half, rows top first. The map is
// made in memory and written through a temporary file renamed over the old
// one, so no half-written map is ever left behind.
//
// Fatal: "Expected 24 bit TGA: %s", "Blending track textures of different
// sizes.  (%dx%d, %dx%d)\n%s\n%s" (the two pictures) and the picture reader's
// own errors (a colour picture that does not load). A surface picture of the
// wrong kind only leaves the terrain map unregistered.
//
// Main thread only (the pack layer and the engine's registries).
#pragma once
#include <cstdint>

// What the track surface needs of the renderer; harmless defaults (the
// pixels are freed, nothing is mapped).
struct TerrainNeighbours {
  // Takes `pixels` (malloc'd, size x size R5G6B5 words) for the texture name.
  void (*add_memory_texture)(const char* name, void* pixels, uint32_t size);
  // Makes a texture position of the model read terrain map `terrain_index`.
  void (*map_terrain)(int position, int terrain_index);
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void terrain_set_neighbours(const TerrainNeighbours* neighbours);

// The name chosen from `count` names by wetness w (clamped to 0 .. 1; not a
// number counts as dry): the nearest of the evenly spread names, a half
// rounding up. Null for an empty list.
const char* terrain_choose_by_wetness(const char* const* names, int count, float wetness);

// Once per race scene set-up, after the track model is loaded: the colour
// picture and the traction map of the track (folder, catalogue index) for
// the wetness.
void terrain_prepare_track(const char* track_folder, int track_index, float wetness);

// Loads the 24-bit picture "%stracks\%s\terrains\%s" and registers it as a
// memory texture under `texture_name`; with `blend` other than 1 each byte
// is (1 - blend) x the second picture's + blend x the first's.
void terrain_load_surface_texture(const char* track_folder, const char* name, float blend,
                                  const char* second, const char* texture_name);

// Converts the colour-mapped 8-bit picture at game path `in` into the
// traction map at game path `out`: 1 on success; 0 (and no file written)
// for a picture that is not colour-mapped 8-bit, a side that is 0, above 512
// or not a power of two, a short file, an index above 15, or a map that
// cannot be written.
int terrain_write_traction_map(const char* out, const char* in);

// 1 when n < 2 or n is a power of two, else 0.
int terrain_is_power_of_two(int n);

// The traction map's game path, "%scomposed textures\comp_track_tr.tra".
const char* terrain_traction_map_path();

// Test support: default neighbours.
void terrain_test_reset();
