// Demo models built by our own code, for the demo data and the tests: a
// small dirt oval, a car body and the waving race flag. Lengths are in the
// demo's world unit, a sixth of a metre (kDemoUnitsPerMetre), y up; car-local
// x is right (left wheels at negative x) and z forward.
//
// The oval: two straights along x joined by two banked half-circle turns,
// an infield and an outer wall; meshes 0 north straight, 1 east turn, 2 south
// straight, 3 west turn (texture "dirt.tex"), 4 infield ("grass.tex"), 5 outer
// wall ("wall.tex"); prelit faces with collision trees; a view hierarchy of
// one leaf per mesh under the root (node i + 1 is mesh i); visibility cells
// that draw the whole hierarchy from anywhere; four floodlights and two
// crowd-sound regions by the south straight.
//
// The car: meshes 0 and 1 the body at two levels of detail (most detailed
// first; "car.tex"), 2-5 the wheels front left, front right, rear left, rear
// right ("wheel.tex", centred on their axle), 6 the roof fin ("car.tex"),
// 7 the window band ("caralpha.tex"). The transform root carries the body
// levels; its six children carry parts 0-5 in that order. Lit faces.
//
// Any thread.
#pragma once
#include <string>
#include <vector>

#include "QS2/anim3df.h"
#include "QS2/qs2_writer.h"
#include "QS2/terrain_writer.h"

// The world unit of all demo data (track, cars, lines, cameras): a sixth of
// a metre. It is the unit the car physics' and the computer drivers' fixed
// numbers are made for: at 57 steps a second a speed of 6 units a step (the
// drivers' fastest line speed) is 57 m/s, a rolling-start or yellow-flag
// speed of 40 to 50 units a second is a crawl behind the pace car, cars 35
// units apart (5.8 m) are side by side, and the drive's pitch lever of 2.22
// units (0.37 m) is about a stock car's centre of gravity height.
constexpr float kDemoUnitsPerMetre = 6.0f;

struct Qs2OvalParams {
  float straight_length = 200.0f * kDemoUnitsPerMetre;  // of each straight
  float turn_radius = 60.0f * kDemoUnitsPerMetre;       // of the inner edge
  float track_width = 16.0f * kDemoUnitsPerMetre;
  float bank_height = 2.5f * kDemoUnitsPerMetre;  // rise of the outer edge at mid-turn
  float wall_height = 1.2f * kDemoUnitsPerMetre;
  int straight_segments = 20;  // sections along a straight
  int turn_segments = 24;      // sections along a turn
  int lanes = 4;               // sections across the track
};

Qs2Model qs2_demo_oval_track(const Qs2OvalParams& params = Qs2OvalParams{});

constexpr uint32_t kQS2DemoSurfaceDirt = 0;
constexpr uint32_t kQS2DemoSurfaceGrass = 1;
constexpr uint32_t kQS2DemoSurfaceWall = 2;

struct Qs2DemoTerrainMap {
  std::string name;  // the texture's file name; the map lies in the track's terrain folder
  TerrainMapImage map;
};
// One 4-bit map per texture of the oval, in its texture order.
std::vector<Qs2DemoTerrainMap> qs2_demo_oval_terrain_maps();
Qs2Model qs2_demo_car_body();
// The tuning pages' chassis of vehicle type 0..2 (stock, late model,
// modified): mesh 0 the frame and roll cage, engine, gearbox and the four
// corners' suspension; meshes 1-4 the wheels front left .. rear right,
// centred on their axle, as the four children of the transform root.
// Texture i is tuning part i ("suspension_fl.tga" .. "tread_rr.tga"), so
// the menus can light each part up by swapping its texture. Lit faces.
Qs2Model qs2_demo_tuning_chassis(int type);
// The race flag: `frames` frames at 10 frames a second, texture "flag".
Anim3dfModel qs2_demo_flag_animation(int frames = 8);
