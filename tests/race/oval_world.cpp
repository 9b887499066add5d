#include "tests/race/oval_world.h"

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "QS2/engine.h"
#include "QS2/visibility.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/gamelink.h"
#include "core/catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_demo.h"
#include "race/car_frame.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_fixture.h"

CarControls oval_player_controls{};

namespace {

// One-cell 4-bit terrain maps of the oval's three textures.
uint8_t dirt_cells[2] = {uint8_t(kQS2DemoSurfaceDirt << 4), 0};
uint8_t grass_cells[2] = {uint8_t(kQS2DemoSurfaceGrass << 4), 0};
uint8_t wall_cells[2] = {uint8_t(kQS2DemoSurfaceWall << 4), 0};
TerrainMap dirt_map{1, 1, 1, dirt_cells};
TerrainMap grass_map{1, 1, 1, grass_cells};
TerrainMap wall_map{1, 1, 1, wall_cells};

void write(const std::string& root, const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = root + "/data/" + game_path;
  std::filesystem::create_directories(path.parent_path());
  write_file_text(path.string(), bytes);
}

void set_root_string(const char* key, const std::string& value) {
  store_push_section(main_store, "");
  store_set_string(main_store, key, value.c_str());
  store_pop_section(main_store);
}

void player_controls(CarControls* out) { *out = oval_player_controls; }

}  // namespace

OvalWorld::OvalWorld(int count, int source, const std::string& car, const Qs2OvalParams& shape)
    : oval(shape) {
  dir_ = std::make_unique<TempDir>();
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
  hooks.player_controls = player_controls;
  car_set_physics_neighbours(&hooks);

  const struct {
    const char* folder;
    const char* class_name;
  } kCars[] = {
      {"demo", "Pro Stock"}, {"latemodel", "Late Model"}, {"modified", "Concept Modified"}};
  for (const auto& c : kCars)
    write(root, std::string("cars/") + c.folder + "/car.str",
          std::string("class = ") + c.class_name +
              "\r\n\r\n[display names]\r\n\r\nenglish = " + c.folder + "\r\n");
  for (const CarDemoCar& c : car_demo_cars())
    if (std::filesystem::exists(root + "/data/cars/" + c.folder))
      write(root, std::string("cars/") + c.folder + "/data/default/params.str", c.params);
  write(root, "global_cars/params.str", car_demo_params_text(car_demo_global_params()));
  write(root, "global_cars/graphs.str", car_demo_global_graphs());
  write(root, "sfx/cars/ps.str", car_demo_class_graphs(0));
  write(root, "sfx/cars/lm.str", car_demo_class_graphs(1));
  write(root, "misc/car_misc.str", car_demo_misc());
  write(root, "tracks/oval/track.str",
        "length = 0.25\r\n\r\n[Grip]\r\n\r\n" + car_demo_oval_grip_keys(oval));
  write(root, "tracks/oval/preview/preview.qs2", "model");
  write(root, "tracks/oval/graphst/terrain.txt", car_demo_oval_terrain());
  write(root, "misc/default_grip.str", car_demo_default_grip());
  write(root, "misc/default_terrain.txt", car_demo_default_terrain());

  tracklist_init();
  carlist_init();
  graph_init();
  car_load_misc();
  set_root_string("track data source", "oval");
  set_root_string("car data source", car);
  car_count = count;
  for (int i = 0; i < count; ++i) {
    car_load_params(i);
    graph_load_car(i);
  }
  car_init_race();
  car_load_terrain_data();

  QS2_ResetEngineState();
  scene_driver_terrain_maps() = {&dirt_map, &grass_map, &wall_map};
  QS2_SetDriverRecord(0, scene_driver());
  QS2_Init();
  car_step_test_reset();
  scene_ = scene_fixture_build(qs2_demo_oval_track(oval), dir_->file("oval.qs2"));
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
  scene_driver_terrain_maps().clear();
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
  return {half - (40.0f + 10.0f * float(row) + 5.0f * float(column)) * kDemoUnitsPerMetre,
          0.02f * kDemoUnitsPerMetre,
          -(oval.turn_radius + oval.track_width * (column ? 0.7f : 0.3f))};
}

void OvalWorld::place(int car, Vector3 position, Vector3 forward) {
  CarState& c = cars[car];
  CarSnapshot s{};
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
  c.reference_point = c.position;
}

void OvalWorld::frame() {
  car_begin_frame(nullptr);
  for (int i = 0; i < car_count; ++i) car_step(i);
  car_collide_cars();
  ++car_frame_number;
}

bool OvalWorld::run(int frames) {
  for (int f = 0; f < frames; ++f) {
    frame();
    for (int i = 0; i < car_count; ++i)
      if (!car_state_is_finite(cars[i])) return false;
  }
  return true;
}
