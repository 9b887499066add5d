// What the driver's device, options and scene code calls in modules that
// are built elsewhere: the engine core (texture registry, terrain maps), the
// pack-file layer, the mesh manager, the overlay text, the level-of-detail
// counters and the race session's player slot.
//
// Each is a hook with a harmless default (nothing to free, no file, no
// text); the modules install theirs with `D3D8_SetNeighbours` when they are
// linked in. Main thread only.
#pragma once
#include <cstdint>

struct D3D8Neighbours {
  // Engine: frees the terrain maps it holds (the driver frees the maps it
  // loaded and zeroes the texture-name and terrain-name counts itself).
  void (*free_terrain_maps)();
  // Mesh manager: frees every mesh of loaded models.
  void (*free_all_meshes)();
  // Engine texture registry: the index of a texture name (registered when new).
  int32_t (*register_texture)(const char* name);
  // Pack-file layer: whether a game path exists in a pack or on disk.
  bool (*file_exists)(const char* path);
  // Overlay text: left-aligned text at (x, y), size and spacing, ARGB colour.
  void (*draw_text)(const char* text, float x, float y, float size, float spacing, uint32_t colour);
  // Level-of-detail counters of the frame (three).
  void (*lod_counters)(uint32_t out[3]);
  // Race session: the slot of the player's car, whose composed paint
  // "car%d.tex" the cockpit wears (0 by default).
  int (*player_car_slot)();
  // Sound handler: a loaded model's crowd-sound points are in place
  // (`D3D8_GetSoundRegions`) and may be sorted.
  void (*sound_regions_loaded)();
};

const D3D8Neighbours& D3D8_GetNeighbours();
// Installs hooks; null members keep their defaults. nullptr restores all defaults.
void D3D8_SetNeighbours(const D3D8Neighbours* hooks);
