// The cockpit: the interior model drawn in front of the in-car camera, one
// model per car model with the player's composed paint in place of one of
// its textures, and a camera of its own from "misc\cockpit_camera.txt":
//
//   num <records>                       (not used when reading)
//   then per car model, in model order, six lines:
//   <model file name>                   (in "qsii\cockpit<model>")
//   <name of the texture the car paint replaces>
//   scale <x> <y> <z>
//   position <x> <y> <z>
//   target <x> <y> <z>
//   up <x> <y> <z>
//
// A model's record is found by reading the records before it; a file with
// fewer records leaves the values of the last record read. Without the file
// the cockpit has no mesh and draws nothing. A name that is over-long, or a
// model name that is not a plain file name, is fatal with the file's path.
//
// One cockpit exists at a time; it owns its model's objects and frees them,
// their meshes with them, when it goes (a new cockpit, the scene reset, the
// graphics system's end). Main thread only.
#pragma once
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"

class CD3D8Mesh;

class CCockpit {
 public:
  // Reads the camera of car model `model` and loads its cockpit model.
  explicit CCockpit(int model);
  ~CCockpit();
  CCockpit(const CCockpit&) = delete;
  CCockpit& operator=(const CCockpit&) = delete;
  // Draws the mesh from the cockpit camera moved by the head offsets, turned
  // about the up direction by the view angle.
  void Render(float head_x, float head_y);
  void SetAngle(float angle) { angle_ = angle; }

  Vector3 position{0, 0, 0};
  Vector3 target{0, 0, 0};
  Vector3 up{0, 0, 0};
  Vector3 scale{0, 0, 0};
  float angle() const { return angle_; }
  // The first object's mesh, which the cockpit draws; null without a model.
  CD3D8Mesh* mesh() const { return objects_.empty() ? nullptr : objects_.front()->mesh; }

 private:
  float angle_ = 0.0f;                  // radians
  std::vector<EngineObject*> objects_;  // the model's, in file order
};

// Replaces the cockpit with a new one for the car model.
void D3D8_CreateCockpit(int model);
// Draws the cockpit with its own projection (the true aspect of the
// display); 0 without a cockpit, else 1.
int D3D8_RenderCockpit(float head_x, float head_y);
// The cockpit's view angle (radians), when a cockpit exists.
void D3D8_SetCockpitAngle(float angle);
// The cockpit in use (null without one).
CCockpit* D3D8_GetCockpit();
