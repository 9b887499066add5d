// In-race labelling: the two car tags (billboards over the race leader and
// over the car one place ahead of the player), the player name tags (each
// car's driver name as a row of letter billboards, faded and scaled by
// distance) and the overlay text (screen text in a built-in 64-glyph font).
//
// Car tags "%smisc\cartag_1st.tex" (leader) and "%smisc\cartag_nextcar.tex"
// (next car). A choice changes at most once in 15 updates; the reset value
// 15 lets the first update choose at once.
//
// Name tags: "%sqsii\playerid.tex", a 256 x 256 atlas of 16 x 8 cells of
// 16 x 32 texels; cell c - 32 holds the printable character c. Names are
// kept upper-cased, at most 20 bytes, terminated; a byte of 128 or more
// shows the space cell.
//
// Overlay font "%sqsii\display0.3df": 8 x 8 cells of 32 x 32 texels.
//
// Positions come from the displayed physics frame and distances from the
// race camera's working pose. What lives above the race presentation (the
// replay's car names, the network race, the spectator flag and a pending
// capture) comes through `TagNeighbours`. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"
#include "race/framering.h"

struct TagNeighbours {
  // The registered name of a car (null or "" for none).
  const char* (*car_name)(int car);
  // 1 in a network race.
  int (*network_race)();
  // 1 when the local player watches a network race as a spectator.
  int (*spectator)();
  // 1 while a screen capture is pending (no overlay text then).
  int (*capture_pending)();
  // The camera pose tags face and measure from (default: the race camera's
  // working pose).
  const CameraPose& (*working_pose)();
  // Draws world-space triangles (the driver's dynamic triangle list).
  void (*draw_triangles)(const ColourVertex* vertices, int triangle_count, bool set_plain_type);
};
void tags_set_neighbours(const TagNeighbours& neighbours);

constexpr int kTagHold = 15;  // updates a choice stays at least
constexpr int kPlayerTagSlots = 16;
constexpr int kPlayerTagMaxChars = 20;

// --- Car tags ------------------------------------------------------------------

void cartag_reset();
void cartag_update();
int cartag_get_leader();
int cartag_get_next_car();
void newrender_load_cartags();
void newrender_draw_car_tags();
// One tag over the point (texture bound already); raises the point's height.
void newrender_draw_car_tag(Vector3* point);

// --- Player name tags -----------------------------------------------------------

struct PlayerTag {
  int car = 0;
  char text[24] = {};
  int length = 0;
  float columns[kPlayerTagMaxChars][2] = {};  // left u, right u
  float rows[kPlayerTagMaxChars][2] = {};     // top v, bottom v
};

void playerid_init();
void playerid_set_tag(int car, const char* text);
void playerid_draw();
// The sort order of the draw: farther first, a strict ordering.
bool playerid_compare_far_first(float distance_a, int car_a, float distance_b, int car_b);
const PlayerTag* playerid_tag(int car);

// --- Overlay text ------------------------------------------------------------------

// One line of screen text: x, y in pixels (y the line's middle), size the
// glyph height and width in pixels, spacing a fraction of size; align 0
// left, 1 centre, 2 right; colour components 0..255.
void overlay_draw_text(int red, int green, float x, float y, float size, float spacing, int blue,
                       int alpha, const char* text, int align);
// The glyph of a character, -1 for a space.
int overlay_glyph_index(unsigned char c);
// The overlay font's texture (registered by the race, replay or network start).
void overlay_register_font();
void overlay_race_reset();
int overlay_render_stats();
void overlay_set_render_stats(int on);

void tags_test_reset();
