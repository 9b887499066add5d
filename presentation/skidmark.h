// Skid marks: the dark strips sliding rear tyres leave on the track.
//
// Each rear wheel (wheels 2 and 3) of every car lays quads along the ground
// under it, one `SkidmarkRecord` at a time, taken in turn from a fixed ring.
// A strip goes on in the same quad while the wheel keeps sliding in nearly
// the same direction (the level's straightness, a cosine) with nearly the
// same strength (the level's alpha step) and the same texture cell; then
// the quad is finished and the next one starts at its end edge, so a strip
// has no gaps. A new skid starts with its own edge across its start point.
// Every new quad dims by one alpha unit the 255 records that lie 255 to 509
// places ahead of the allocation cursor round the ring; a record whose two
// colours have faded below 5 is no longer drawn, and each record is reused
// after ring-size new ones (a record another wheel still extends is taken
// from that wheel first).
//
// Detail level: the render options' "misc"/"skidmarks", default 2; read at
// race start. Level: records in the ring, straightness, alpha step:
// 0 none (no marks); 1 256, 0.998, 80; 2 500, 0.998, 37; 3 2500, 0.998, 21;
// 4 5000, 0.9998477, 5. Any other level keeps the previous values (5000,
// 0.9998477, 5 before any level was set). At levels 2 and up each mark is
// laid on the ground found by a short ray cast and as wide as the slope
// allows.
//
// Coordinates are world units; colours 32-bit ARGB; texture coordinates
// are texels of the 256-texel particle atlas, whose rows 6 and 7 hold the
// mark pictures (cell = 15 x how far the car's heading turned from the
// strip's direction, 0 .. 15).
//
// The race scene calls `skidmark_init` at its track set-up and
// `skidmark_update` and `skidmark_draw` once per rendered frame after the
// track; the replays pause and clear them; the engine's scene reset frees
// them. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"

constexpr int kSkidmarkCars = 16;
constexpr int kSkidmarkDefaultLevel = 2;
// Quads a batch of the drawing holds, and the squared distance (world
// units) beyond which a record is not drawn.
constexpr int kSkidmarkBatchQuads = 300;
constexpr float kSkidmarkDrawDistance2 = 100000.0f;

// One quad of a strip.
struct SkidmarkRecord {
  int32_t active;  // 0 free or not yet visible
  Vector3 start_left, start_right;
  Vector3 end_left, end_right;
  uint32_t start_colour, end_colour;  // ARGB
  float u[4], v[4];                   // start left, start right, end left, end right (texels)
  uint16_t update_count;
  uint16_t cell;  // texture cell 0 .. 15
  Vector3 start_point, current_point;
  Vector3 side;  // half the strip's width, across the track
};

// What the marks reach of the renderer; null slots take their defaults.
struct SkidmarkNeighbours {
  // Enters (1) or leaves (0) the marks' drawing state; default: depth
  // writes off, the particle atlas bound, the diffuse-alpha mode on, and
  // back.
  void (*mark_state)(int on);
  // Draws a list of triangles (3 vertices each) in the mark state;
  // default D3D8_DrawTriangleList.
  void (*draw_triangles)(const ColourVertex* vertices, int triangle_count);
};
void skidmark_set_neighbours(const SkidmarkNeighbours* neighbours);
// The marks' own drawing state and triangle draw through the driver.
void skidmark_default_mark_state(int on);
void skidmark_default_draw_triangles(const ColourVertex* vertices, int triangle_count);

// Race start: reads the level; at level 0 nothing more. Otherwise takes the
// level's values, allocates the ring and clears everything.
void skidmark_init();
// Once per rendered frame: every car's rear wheels extend, finish or end
// their marks (the wheel render table's skid entries become skid x 10, at
// most 1). Nothing while paused, at level 0 or without cars.
void skidmark_update();
// Once per rendered frame after the track: every visible record near the
// displayed camera, in batches of kSkidmarkBatchQuads quads.
void skidmark_draw();
void skidmark_set_paused(int paused);
// Every record inactive, every wheel without a mark, cursors back to the
// start (a replay jump).
void skidmark_clear_all();
// Frees the ring (the engine's scene reset).
void skidmark_free();
// The render options' level (default 2), and writing it.
int skidmark_get_level();
void skidmark_set_level(int level);

// The steps of one wheel (car 0 .. 15, wheel 2 or 3), for the update and
// the tests: extend or start its mark with an intensity 0 .. 1, finish the
// current quad's end edge, close the quad.
void skidmark_extend(int car, int wheel, float intensity);
void skidmark_update_end(int car, int wheel, float intensity);
void skidmark_close(int car, int wheel);

// State for tests: the level read at race start, the ring and its
// cursors, the record a wheel extends (-1 none) and its strip count.
int skidmark_active_level();
int skidmark_ring_size();
const SkidmarkRecord* skidmark_records();
int skidmark_alloc_cursor();
int skidmark_fade_cursor();
int skidmark_wheel_record(int car, int wheel);
float skidmark_wheel_strips(int car, int wheel);
// Everything back to its start values, the ring freed (tests).
void skidmark_test_reset();
