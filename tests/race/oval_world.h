// The demo oval with demo cars on it, for the car physics tests and the car
// step benchmark: a scratch game folder with the demo's models, catalogues
// and car and track data (the demo builder's own writers), the catalogues
// over it, the cars loaded into their slots, the engine with the oval's
// collision scene and its terrain maps, and the track box. An oval of
// another shape changes the model and the track store's grip rings. No
// gtest here: the benchmark uses it too.
//
// A physics frame here is what the race frame does with the cars: the
// touched-face lists emptied, every car stepped in slot order, then the
// car-to-car pass; the frame number advances.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QS2/qs2_maths.h"
#include "race/car_physics_hooks.h"
#include "tools/demo/qs2_demo.h"

struct AiNeighbours;
struct SceneFixture;
struct TerrainMap;
struct Store;
class TempDir;
class ScopedChdir;

class OvalWorld {
 public:
  // `count` cars of the catalogue car `car`, all at rest on the south
  // straight's grid, simulated, driven by `source`.
  explicit OvalWorld(int count, int source = 4, const std::string& car = "demo",
                     const Qs2OvalParams& shape = Qs2OvalParams{});
  ~OvalWorld();
  OvalWorld(const OvalWorld&) = delete;
  OvalWorld& operator=(const OvalWorld&) = delete;

  // Puts a car at rest at (x, y, z) heading along the unit vector forward
  // (level), and makes that its snapshot.
  void place(int car, Vector3 position, Vector3 forward);
  // One physics frame of all cars.
  void frame();
  // frames() physics frames; stops early (returning false) when a car's
  // state stops being finite.
  bool run(int frames);

  // The computer drivers drive the cars of source kControlComputer: the
  // demo's AI data from the demo builder's own writer, the drivers' state
  // reset, their neighbours `hooks` (null: their own), their physics hooks
  // beside the world's, no player's car, their parameters loaded and the
  // race begun, their random numbers the same every run.
  void computer_drivers(const AiNeighbours* hooks = nullptr);

  // The grid position of slot i on the south straight (heading +x).
  Vector3 grid(int slot) const;

  Qs2OvalParams oval;
  int faces = 0;  // collision faces of the scene

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedChdir> in_dir_;
  Store* saved_store_ = nullptr;
  SceneFixture* scene_ = nullptr;
  std::vector<TerrainMap*> terrain_maps_;
};

// The controls every car of a scripted test gets (source 1, the player's
// hook reads them).
extern CarControls oval_player_controls;
