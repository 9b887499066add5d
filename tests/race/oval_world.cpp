/*
 * Builds a complete small race world and steps it. The constructor writes the demo's data into a
 * scratch folder, swaps in a fresh main store, loads catalogues, cars and track from those files,
 * then starts the engine on the oval's scene and sets the cars on their grid. Tests then call
 * frame or run, after computer_drivers if the AI is to drive. Almost all state is global (the main
 * store, the car slots, the physics hooks, the engine), so the constructor resets it first and the
 * destructor frees it and puts the old store back.
 */
#include "tests/race/oval_world.h"

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "QS2/engine.h"
#include "QS2/terrain.h"
#include "QS2/visibility.h"
#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_frame.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_world.h"
#include "tests/support/fatal.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_fixture.h"
#include "tools/demo/car_demo.h"
#include "tools/mkdemo/demo.h"

CarControls oval_player_controls{};

namespace {

void write(const std::string& root, const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = root + "/data/" + game_path;
  std::filesystem::create_directories(path.parent_path());
  write_file_text(path.string(), bytes);
}

// Exact float comparison is enough here, since the default shape is copied and not computed. A
// field left out of this test would let a world that differs only in it run on the demo's own
// model and grip rings.
bool same_shape(const Qs2OvalParams& a, const Qs2OvalParams& b) {
  return a.straight_length == b.straight_length && a.turn_radius == b.turn_radius &&
         a.track_width == b.track_width && a.bank_height == b.bank_height &&
         a.wall_height == b.wall_height && a.straight_segments == b.straight_segments &&
         a.turn_segments == b.turn_segments && a.lanes == b.lanes;
}

void set_root_string(const char* key, const std::string& value) {
  store_push_section(main_store, "");
  store_set_string(main_store, key, value.c_str());
  store_pop_section(main_store);
}

// Copies the global at each call, so a test can change the controls between frames.
void player_controls(CarControls* out) { *out = oval_player_controls; }

}  // namespace

OvalWorld::OvalWorld(int count, int source, const std::string& car, const Qs2OvalParams& shape)
    : oval(shape) {
  dir_ = std::make_unique<TempDir>();
  // The relative data paths below need the scratch folder as the working directory. in_dir_ is
  // declared after dir_ and so is destroyed before it.
  in_dir_ = std::make_unique<ScopedChdir>(dir_->path());
  const std::string root = dir_->path();
  saved_store_ = main_store;
  main_store = store_create();
  car_test_reset();
  car_grip_test_reset();
  car_physics_test_reset();
  car_step_test_reset();
  car_frame_test_reset();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  oval_player_controls = CarControls{};
  CarPhysicsNeighbours hooks{};
  // The other hooks stay zero. They are installed after the resets above, which could otherwise
  // undo them.
  hooks.player_controls = player_controls;
  car_set_physics_neighbours(&hooks);

  // The game's own cars, tracks and race data, as the demo builder writes
  // them; an oval of another shape has its grip rings in the track store.
  demo_world_write_race(root);
  const bool demo_shape = same_shape(oval, Qs2OvalParams{});
  if (!demo_shape) {
    std::string track = demo_world_read(root, "tracks/oval/track.str");
    // The search is byte for byte, so the rings' text needs the same CRLF line ends as the written
    // file. The default shape's rings are found and the new shape's put in their place; a store
    // without them stops the run, as the cars would otherwise get grip from the wrong oval.
    const std::string rings = demo_crlf(car_demo_oval_grip_keys());
    const size_t at = track.find(rings);
    if (at == std::string::npos) ETRACE_FATAL("The demo oval's store has no grip rings");
    track.replace(at, rings.size(), demo_crlf(car_demo_oval_grip_keys(oval)));
    write(root, "tracks/oval/track.str", track);
  }

  tracklist_init();
  carlist_init();
  graph_init();
  car_load_misc();
  set_root_string("track data source", "oval");
  set_root_string("car data source", car);
  // frame and run loop over this global, not over the constructor's argument.
  car_count = count;
  for (int i = 0; i < count; ++i) {
    car_load_params(i);
    graph_load_car(i);
  }
  car_init_race();
  car_load_terrain_data();

  QS2_ResetEngineState();
  // The demo's terrain map of each of the oval's textures, in their order.
  for (const Qs2DemoTerrainMap& t : qs2_demo_oval_terrain_maps()) {
    const std::string path = "data\\tracks\\oval\\terrains\\" + t.name;
    terrain_maps_.push_back(QS2_LoadTerrainMap(path.c_str()));
    if (!terrain_maps_.back()) ETRACE_FATAL("No demo terrain map %s", path.c_str());
  }
  // The driver's list gets the same pointers, while terrain_maps_ stays the owner that frees them.
  scene_driver_terrain_maps() = terrain_maps_;
  QS2_SetDriverRecord(0, scene_driver());
  QS2_Init();
  car_step_test_reset();
  // The demo's oval model, or one of the other shape.
  scene_ = demo_shape ? scene_fixture_load("data\\tracks\\oval\\track.qs2")
                      : scene_fixture_build(qs2_demo_oval_track(oval), dir_->file("oval.qs2"));
  // The corners start inside out, so the first vertex replaces both. A scene without vertices
  // would leave the box inverted.
  Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const EngineVertex& v : scene_->vertices) {
    lo = {std::fmin(lo.x, v.position.x), std::fmin(lo.y, v.position.y),
          std::fmin(lo.z, v.position.z)};
    hi = {std::fmax(hi.x, v.position.x), std::fmax(hi.y, v.position.y),
          std::fmax(hi.z, v.position.z)};
  }
  for (EngineObject* o : scene_->objects) faces += o->face_count;
  car_track_box = {1, lo, hi};

  for (int i = 0; i < count; ++i) {
    car_set_control_source(i, source, kMotionSimulated);
    place(i, grid(i), {1, 0, 0});
  }
}

OvalWorld::~OvalWorld() {
  scene_fixture_free(scene_);
  QS2_ResetEngineState();
  // The driver's list is emptied before the maps are freed, so it never holds dangling pointers.
  scene_driver_terrain_maps().clear();
  for (TerrainMap* map : terrain_maps_) QS2_FreeTerrainMap(map);
  car_physics_test_reset();
  car_step_test_reset();
  graph_free();
  carlist_free();
  tracklist_free();
  car_set_neighbours(nullptr);
  store_free(main_store);
  main_store = saved_store_;
}

Vector3 OvalWorld::grid(int slot) const {
  const float half = oval.straight_length / 2;
  const int row = slot / 2, column = slot % 2;
  // The oval's own lengths are in world units already, and just the metre figures are scaled. Slot
  // 3 is row 1, column 1: 40 + 10 + 5 = 55 m before the straight's east end, at 0.7 of the track
  // width out from the turn radius.
  return {half - (40.0f + 10.0f * float(row) + 5.0f * float(column)) * kDemoUnitsPerMetre,
          0.02f * kDemoUnitsPerMetre,
          -(oval.turn_radius + oval.track_width * (column ? 0.7f : 0.3f))};
}

void OvalWorld::place(int car, Vector3 position, Vector3 forward) {
  CarState& c = cars[car];
  CarSnapshot s{};
  // Up is fixed, so forward has to be level and of unit length for the three axes to be
  // orthonormal. Heading +x gives right = (0, 0, -1).
  const Vector3 up{0, 1, 0};
  // right = up x forward
  s.vectors[0] = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                  up.x * forward.y - up.y * forward.x};
  s.vectors[1] = up;
  s.vectors[2] = forward;
  s.vectors[3] = position;
  s.gear = 1;
  for (auto& wheel : s.wheels) wheel[0] = 0.15f * kDemoUnitsPerMetre;
  c.snapshot = s;
  car_apply_physics_snapshot(&c, &s);
  car_reset_motion(&c);
  // Taken after the snapshot is applied and the motion reset, so that it matches the position they
  // leave.
  c.reference_point = c.position;
}

void OvalWorld::frame() {
  car_begin_frame(nullptr);
  for (int i = 0; i < car_count; ++i) car_step(i);
  // Runs after the loop, so both cars of a pair have already made this frame's step.
  car_collide_cars();
  ++car_frame_number;
}

bool OvalWorld::run(int frames) {
  // The check follows each frame, so a failure in the third frame returns false with
  // car_frame_number three higher. Zero frames return true.
  for (int f = 0; f < frames; ++f) {
    frame();
    for (int i = 0; i < car_count; ++i)
      if (!car_state_is_finite(cars[i])) return false;
  }
  return true;
}

void OvalWorld::computer_drivers(const AiNeighbours* hooks) {
  demo_world_write(dir_->path(), {demo_write_ai});
  ai_test_reset();
  if (hooks) ai_set_neighbours(hooks);
  // Starts from a copy of the hooks in place and lets the AI fill in its own, so the world's
  // player_controls hook is carried over.
  CarPhysicsNeighbours physics = car_physics_neighbours();
  ai_fill_car_physics(&physics);
  car_set_physics_neighbours(&physics);
  car_player = -1;
  ai_load_params();
  ai_init_race();
  ai_srand(1);
}
