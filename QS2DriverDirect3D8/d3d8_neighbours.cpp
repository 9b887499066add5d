// Default hooks for the neighbouring modules (see d3d8_neighbours.h).
#include "QS2DriverDirect3D8/d3d8_neighbours.h"

namespace {

void nothing() {}
int32_t no_texture(const char*) { return -1; }
bool no_file(const char*) { return false; }
void no_text(const char*, float, float, float, float, uint32_t) {}
void no_lod(uint32_t out[3]) { out[0] = out[1] = out[2] = 0; }

int first_slot() { return 0; }

const D3D8Neighbours kDefaults = {nothing, nothing, no_texture, no_file,
                                  no_text, no_lod,  first_slot};
D3D8Neighbours g_hooks = kDefaults;

}  // namespace

const D3D8Neighbours& D3D8_GetNeighbours() { return g_hooks; }

void D3D8_SetNeighbours(const D3D8Neighbours* h) {
  g_hooks = kDefaults;
  if (!h) return;
  if (h->free_terrain_maps) g_hooks.free_terrain_maps = h->free_terrain_maps;
  if (h->free_all_meshes) g_hooks.free_all_meshes = h->free_all_meshes;
  if (h->register_texture) g_hooks.register_texture = h->register_texture;
  if (h->file_exists) g_hooks.file_exists = h->file_exists;
  if (h->draw_text) g_hooks.draw_text = h->draw_text;
  if (h->lod_counters) g_hooks.lod_counters = h->lod_counters;
  if (h->player_car_slot) g_hooks.player_car_slot = h->player_car_slot;
}
