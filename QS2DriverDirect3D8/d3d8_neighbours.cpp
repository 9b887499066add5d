// Default hooks for the neighbouring modules (see d3d8_neighbours.h).
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "core/hook_record.h"

namespace {

// Keeps the one table of hooks through which the driver calls other modules. It starts as a copy
// of kDefaults, whose functions do nothing or answer with no texture, no file or zeros, so a call
// works before anything is installed.
void nothing() {}
int32_t no_texture(const char*) { return -1; }
bool no_file(const char*) { return false; }
void no_text(const char*, float, float, float, float, uint32_t) {}
void no_lod(uint32_t out[3]) { out[0] = out[1] = out[2] = 0; }

int first_slot() { return 0; }

const D3D8Neighbours kDefaults = {.free_terrain_maps = nothing,
                                  .free_all_meshes = nothing,
                                  .register_texture = no_texture,
                                  .file_exists = no_file,
                                  .draw_text = no_text,
                                  .lod_counters = no_lod,
                                  .player_car_slot = first_slot,
                                  .sound_regions_loaded = nothing};
D3D8Neighbours g_hooks = kDefaults;

}  // namespace

// Hands out a reference to the table itself, not a copy.
const D3D8Neighbours& D3D8_GetNeighbours() { return g_hooks; }

void D3D8_SetNeighbours(const D3D8Neighbours* h) {
  hook_record_install("D3D8Neighbours", &g_hooks, h, kDefaults);
}
