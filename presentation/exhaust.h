// Exhaust flames: the short flicker at a car's exhaust pipes when its driver
// lifts off the throttle sharply, with a pop sound.
//
// Each car slot watches its engine speed: a drop from above the car's
// `exhaust_high_rpm` to below its `exhaust_low_rpm` within
// `exhaust_high_to_low_time_needed` physics frames starts a flame that
// lasts one or two flicker cycles of 16 frames. The state is stepped once
// per physics frame (`exhaust_update`, also per replayed frame) and drawn
// once per rendered frame as camera-facing squares, one at each pipe, from
// four pictures "%smisc\exhaust_flame_1.tex" .. "_4.tex" that take turns so
// that a flame flickers and two pipes of one car never show the same
// picture in one frame. Cars driven from outside (motion mode 3: network
// and replay cars) never flame.
//
// The pop sound goes through `ExhaustNeighbours::trigger_backfire` (the car
// sound update plays one pop per request). Main thread only.
#pragma once
#include <cstdint>

#include "QS2/render_driver.h"
#include "race/framering.h"

constexpr int kExhaustCars = 16;
constexpr int kExhaustPictures = 4;
// Frames of one flicker cycle; a flame lasts 1 or 2 cycles.
constexpr int kExhaustCycleFrames = 16;
// Squares one picture's batch holds: 16 cars with at most 4 pipes each.
constexpr int kExhaustBatchSquares = 64;
// Half the side of a flame square is sqrt(2) x this (world units).
constexpr float kExhaustFlameRadius = 2.0f;

struct ExhaustNeighbours {
  // Asks the car sounds for one exhaust pop of the slot; default nothing.
  void (*trigger_backfire)(int car);
  // Draws world-space triangles with the plain render type (default: the
  // driver's dynamic triangle list).
  void (*draw_triangles)(const ColourVertex* vertices, int triangle_count, bool set_plain_type);
  // The camera pose the flames face (default: the race camera's working pose).
  const CameraPose& (*working_pose)();
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void exhaust_set_neighbours(const ExhaustNeighbours* neighbours);

// One car's flame, as the update leaves it.
struct ExhaustFlame {
  int32_t active;
  int32_t high_rev_frame;  // frame counter when the engine was last above the high limit; 0 none
  int32_t age;             // frames
  int32_t duration;        // cycles, 1 or 2
  int32_t picture;         // 0..3
  int32_t previous, before_previous;  // pictures shown before; -1 none
};

// Race start: enabled, frame counter 0, the four pictures registered with
// the engine, every car's flame cleared.
void exhaust_init();
// One physics frame: ages and flickers the flames, starts and stops them
// from each car's engine speed. The frame counter grows on every call.
void exhaust_update();
// One rendered frame: each active flame's squares at the car's pipes in the
// displayed frame, facing the race camera's working pose, one draw per
// picture that has squares.
void exhaust_draw();

// For the race scene's tests and the display.
const ExhaustFlame& exhaust_flame(int car);
int exhaust_frame_counter();
// The engine's texture of picture q (0..3), -1 before exhaust_init.
TextureRef exhaust_texture(int picture);
// The squares of the last exhaust_draw in picture q's batch.
int exhaust_batch_count(int picture);
const ColourVertex* exhaust_batch(int picture);

// Everything back to its start values and the default neighbours (tests).
void exhaust_test_reset();
