// Visor mud: with the "tearoffs" game option on, mud thrown up by the cars
// ahead splatters the player's view, and the player wipes it all off with a
// tear-off, one per lap of the race.
//
// Mud is thrown only while the player's rear-left wheel is on a muddy
// surface (codes 8..12, muddier first) behind a car that drives the same
// way; the nearer and faster the car ahead, the likelier a throw. A throw
// is four splats in the car's dust colour around a random point of the
// screen. Splats are squares of two screen triangles, turned at random,
// 63 pixels across at 640 pixels wide; they pile up in five layers, each
// drawn with its own picture "%smisc\mud_splat_1.tex" .. "_5.tex", layer 0
// first. A layer holds at most 32 splats and takes no more once full.
// Every random draw comes from the shared 15-bit generator (game_rand).
//
// Life: `visor_mud_init` at race start, `visor_mud_reset` at a restart,
// `visor_mud_spawn` once per physics frame, `visor_mud_draw` once per
// rendered frame after the 3-D picture, `visor_mud_free` at the end.
// `visor_mud_tear_off` is the "remove tearoff" action. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/render_driver.h"

constexpr int kVisorMudLayers = 5;
constexpr int kVisorMudLayerSplats = 32;
constexpr int kVisorMudSplatVertices = 6;
constexpr int kVisorMudMaxTearOffs = 99;

struct VisorMudNeighbours {
  // The "tearoffs" game option (default 1: on).
  int (*tearoffs_option)();
  // Draws screen triangles (default: the driver's screen triangle list).
  void (*draw_screen_triangles)(const TransformedVertex* vertices, int triangle_count,
                                bool set_screen_type);
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void visor_mud_set_neighbours(const VisorMudNeighbours* neighbours);

// Race start: the option read, tear-offs = the player's race laps (at most
// 99), the screen size, empty layers and the five pictures registered.
void visor_mud_init();
// Race restart: when enabled, every tear-off back and the layers empty.
void visor_mud_reset();
// Race end: the layers emptied and freed.
void visor_mud_free();
// Once per physics frame: every other car may throw mud at the visor.
void visor_mud_spawn();
// Once per rendered frame: the layers' splats over the picture.
void visor_mud_draw();
// The "remove tearoff" action: while the player drives and tear-offs are
// left, every layer is emptied and one tear-off used.
void visor_mud_tear_off();
int visor_mud_get_tearoffs_left();
int visor_mud_get_tearoffs_start();
int visor_mud_is_enabled();

// The mud a player's rear-left wheel surface throws (0 for a clean one).
float visor_mud_surface_factor(int terrain);
// For tests: a layer's splat count and its vertices; one splat thrown
// into the layers as a throw does (opaque ARGB colour, screen point, size
// scale 1 at 640 pixels wide).
int visor_mud_layer_count(int layer);
const TransformedVertex* visor_mud_layer_vertices(int layer);
TextureRef visor_mud_texture(int layer);
void visor_mud_throw_splat(uint32_t colour, float x, float y, float scale);

// Everything back to its start values and the default neighbours (tests).
void visor_mud_test_reset();
