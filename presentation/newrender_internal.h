// The race scene's state, shared by its set-up (newrender.cpp) and its
// drawing (newrender_draw.cpp). Nothing outside the scene includes this.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/pool_list.h"
#include "presentation/newrender.h"
#include "race/car.h"

// The points of one body level that move with one wheel: the vertices and
// their positions at load time.
struct NewrenderWheelPoints {
  std::vector<EngineVertex*> vertices;
  std::vector<Vector3> rest;
};
// One level of detail of the body: the mesh and its four wheels' points.
struct NewrenderSuspensionLevel {
  EngineObject* mesh = nullptr;
  NewrenderWheelPoints wheels[kCarWheels];
};

struct NewrenderWheelScale {
  float radius = 1.0f, width = 1.0f, offset = 0.0f;
};

struct NewrenderSlot {
  SceneNode* root = nullptr;   // our node, parent of the loaded model
  SceneNode* model = nullptr;  // the loaded model's node: body meshes, parts as children
  PoolList objects;            // every object the model load added
  bool has_suspension = false;
  std::vector<NewrenderSuspensionLevel> suspension;  // most detailed level first
  float applied_extension[kCarWheels] = {};          // what the body vertices show
  NewrenderMaterial body{}, second{};
  NewrenderWheelScale wheels[kCarWheels];
  float height_adjust = 0.0f;
  float x_rotation = 0.0f;
  int visible = 0;
  int last_seen = -1000;
  int drawn_frame = -1000;             // the frame counter while the slot was last drawn
  Vector3 previous_position{0, 0, 0};  // of the environment pass
};

struct NewrenderState {
  bool lists_ready = false;
  SceneNode* track_root = nullptr;
  PoolList track_objects;
  ViewHierNode* view_hierarchy = nullptr;
  bool alpha_loaded = false;
  NewrenderSlot slots[kNewrenderSlots];

  uint32_t sky_colour = 0xFF000000;
  float far_cull = 1e8f;
  int car_tags = 1;
  int shadows = 1;
  int car_detail = 1;
  int spectator = 0;
  int linked = 0;

  NewrenderMirror mirror{};
  float rear_fog_stop = 400.0f;
  int screen_w = 640, screen_h = 480;

  int victory_lap = 0, replay_playback = 0, mirror_allowed = 1, capture = 0;
  int mirror_pass = 0;

  int frame_counter = 0;  // rendered frames
  int draw_stamp = 0;     // the per-draw counter behind the engine frame number
  int car_counts[3] = {0, 0, 0};
};

NewrenderState& newrender_state();
const NewrenderNeighbours& newrender_neighbours();

// The next engine frame number of a draw pass.
int newrender_next_stamp();
// The scene's car drawing for one pass (the mirror pass flag in the state).
void newrender_draw_cars();
void newrender_draw_mirror();
// Rows right, up, forward and the position, fourth column 0, 0, 0, 1.
void newrender_matrix_from_axes(Matrix4* out, const Vector3& right, const Vector3& up,
                                const Vector3& forward, const Vector3& position);
// The first vertex of the object, in face order, within a squared distance
// below 0.0001 of p; null when none is.
EngineVertex* newrender_find_vertex(EngineObject* object, const Vector3& p);
void newrender_free_suspension(NewrenderSlot& slot);
// Reads a suspension file's text into the slot's table (the file's path
// names it in fatal messages, the car in the missing-point one).
void newrender_read_suspension(NewrenderSlot& slot, const std::string& text, const char* path,
                               const char* car);
