/*
 * Brings a race scene up in a demo folder and takes it down again. Opening swaps in a store of its
 * own, loads the catalogues, resets the driver's modules, binds a logging copy of the driver
 * record to the engine, then loads the track and cars and starts the race. In between, callers
 * edit frame 0, let the chase camera write its pose there and show the result. Closing puts the
 * previous store and working directory back. The state sits in globals, so only one scene can be
 * open at a time.
 */
#include "tests/presentation/scene_harness.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FilePacker/pack_int.h"
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "platform/gfx.h"
#include "platform/gfx_record.h"
#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "presentation/params.h"
#include "presentation/skin.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_physics_hooks.h"
#include "race/car_snapshot.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tools/demo/qs2_demo.h"

namespace gfx = plat::gfx;

namespace {

D3D8MemorySettings g_options, g_game;
// Each call makes a new object copied from g_options, whereas game_settings returns the one g_game
// itself.
D3D8Settings* open_options(const char*, std::string*) { return new D3D8MemorySettings(g_options); }
D3D8Settings* game_settings() { return &g_game; }
const D3D8StoreLink kLink = {open_options, game_settings};

// The engine calls g_record, whose wrappers forward to the driver's own functions in g_inner. With
// a single record the wrappers would call themselves.
RenderDriver g_record;
RenderDriver g_inner;
std::vector<std::string> g_log;
std::vector<int> g_stamps;
// Turns off both the log and the stamps; the calls still reach the driver.
bool g_logging = true;
Store* g_saved_store = nullptr;
std::string g_saved_dir;
int g_last = -1;

void note(std::string s) {
  if (g_logging) g_log.push_back(std::move(s));
}

// Which model an object belongs to: a car slot's, else the track's.
std::string owner(EngineObject* o) {
  // Climbs from the object's node through its parents until it meets a car's model, so a part two
  // levels below slot 3's model gives "car3". A null object, or one under no car, falls through to
  // "track".
  for (int slot = 0; slot < kCarSlots; ++slot) {
    SceneNode* model = newrender_get_car_model(slot);
    if (!model) continue;
    for (SceneNode* n = o ? o->node : nullptr; n; n = n->parent)
      if (n == model) return "car" + std::to_string(slot);
  }
  return "track";
}

void log_render_object(EngineObject* o) {
  // Tested here as well as in note, so that the owner search is skipped when logging is off and
  // the stamps stay matched one to one with the RenderObject entries.
  if (g_logging) {
    note("RenderObject(" + owner(o) + ")");
    g_stamps.push_back(QS2_GetFrameNumber());
  }
  g_inner.RenderObject(o);
}
void log_set_state(RenderStateCommand c) {
  note("SetState(" + std::to_string(c) + ")");
  g_inner.SetState(c);
}
void log_quad(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d) {
  note("DrawQuad");
  g_inner.DrawQuad(a, b, c, d);
}
void log_line(ScreenVertex* a, ScreenVertex* b) {
  note("DrawLine");
  g_inner.DrawLine(a, b);
}
void log_clear() {
  note("ClearScreen");
  g_inner.ClearScreen();
}

int32_t register_texture(const char* name) { return QS2_RegisterTexture(name, 0); }
bool file_exists(const char* path) { return fpi_file_exists(path) != 0; }

const char* const kSkins[] = {"demo_red", "late_blue", "mod_green"};

void set_root_string(const char* key, const char* value) {
  // The push is paired with a pop, so the section the caller was in is current again afterwards.
  store_push_section(main_store, "");
  store_set_string(main_store, key, value);
  store_pop_section(main_store);
}

}  // namespace

bool scene_harness_make_demo(const std::string& mkdemo, const std::string& folder,
                             std::string* error) {
  // The quotes let both paths contain spaces. Only standard output is discarded, so the tool's
  // error messages still appear.
  const std::string command = "\"" + mkdemo + "\" \"" + folder + "\" >/dev/null";
  if (std::system(command.c_str()) != 0) {
    *error = "mkdemo failed";
    return false;
  }
  return true;
}

bool scene_harness_open(const std::string& folder, const SceneHarnessOptions& options,
                        std::string* error) {
  char cwd[4096];
  // Read before the chdir, because closing returns here. The data paths used later are relative,
  // so the demo folder must be current before anything loads.
  g_saved_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  if (chdir(folder.c_str()) != 0) {
    *error = "no folder " + folder;
    return false;
  }
  g_log.clear();
  g_stamps.clear();
  g_logging = options.log;
  g_saved_store = main_store;
  main_store = store_create();
  fpi_init();
  tracklist_init();
  carlist_init();
  skinlist_init();

  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  // Both settings start empty on each open, so values from an earlier scene don't carry over.
  g_options = D3D8MemorySettings{};
  g_game = D3D8MemorySettings{};
  g_game.set_int("game logic options", "show intro screen", 0);
  // The driver finds the track's textures through the game store.
  g_game.strings[{"", "track data source"}] = "oval";
  g_options.set_int("filtering", "setting", 2);  // not a first run: 640 x 480 stays
  g_options.set_int("display", "colour depth", 32);
  g_options.set_int("misc", "car detail", options.car_detail);
  if (!options.gl) gfx::recorder_reset();
  gfx::backend_set(options.gl ? gfx::backend_gl() : gfx::backend_recording());
  D3D8_SetStoreLink(&kLink);
  d3d8_device_reset_module();
  d3d8_options_reset_module();
  d3d8_scene_reset();
  d3d8_state_reset();
  D3D8_TextureManager().Reset();
  // Reads through the store link, so the link and the values in g_options must be in place by now.
  D3D8_ReadOptions();
  D3D8Neighbours neighbours{};
  neighbours.register_texture = register_texture;
  neighbours.file_exists = file_exists;
  neighbours.free_all_meshes = D3D8_FreeAllMeshes;
  D3D8_SetNeighbours(&neighbours);
  // g_inner is filled first, then copied, then five slots of the copy are replaced. Copying later
  // would overwrite the wrappers.
  D3D8_FillRenderDriver(&g_inner);
  g_record = g_inner;
  g_record.RenderObject = log_render_object;
  g_record.SetState = log_set_state;
  g_record.DrawQuad = log_quad;
  g_record.DrawLine = log_line;
  g_record.ClearScreen = log_clear;
  QS2_SetDriverRecord(0, &g_record);
  QS2_Init();
  QS2_SetObjectMeshRelease(D3D8_ReleaseObjectMesh);
  try {
    D3D8_InitGraphSystem(0);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  D3D8_CreateSceneResources();

  car_test_reset();
  car_frame_test_reset();
  framering_test_reset();
  camera_test_reset();
  newrender_test_reset();
  newrender_init();
  if (options.skins) {
    carfonts_init();
    sponsor_dirs_scan();
    NewrenderNeighbours scene{};
    scene.skin_textures = skin_textures;
    newrender_set_neighbours(&scene);
  }
  set_root_string("skin data source", kSkins[0]);
  newrender_setup_track("oval", 0.75f);  // dryness

  car_count = options.cars;
  car_player = 0;
  framering_clear();
  // The ring must be begun before frame 0 is fetched, as the loop below writes straight into it.
  framering_begin(&g_last, 1);
  PhysicsFrame* f = framering_get(0);
  for (int slot = 0; slot < options.cars; ++slot) {
    const char* skin = kSkins[slot % 3];
    set_root_string("skin data source", skin);
    // Sponsors go round by remainder: with three directories, slot 4 takes index 1. The empty test
    // also keeps the remainder from dividing by zero.
    if (options.skins)
      skin_compose_textures(skin, slot, slot + 1,
                            sponsor_dirs.empty()
                                ? nullptr
                                : sponsor_dirs[size_t(slot) % sponsor_dirs.size()].c_str());
    newrender_load_car_model(skinlist_get_car(skin), slot);
    CarState& c = cars[slot];
    // The demo stocker's figures, in metres times the world unit.
    constexpr float kM = kDemoUnitsPerMetre;
    c.cockpit = {-0.35f * kM, 1.15f * kM, -0.2f * kM};
    c.core_base = {0, 0.6f * kM, 0};
    for (int w = 0; w < kCarWheels; ++w) {
      // Odd wheels lie on +x and the first two on +z: wheel 0 is at (-0.8, 0.48, 1.35) metres,
      // wheel 3 at (0.8, 0.48, -1.35).
      c.wheels[w].local_position = {(w % 2 ? 0.8f : -0.8f) * kM, 0.48f * kM,
                                    (w < 2 ? 1.35f : -1.35f) * kM};
      c.wheels[w].radius = 0.33f * kM;
    }
    CarSnapshot s;
    char path[96];
    std::snprintf(path, sizeof path, "data\\tracks\\oval\\record\\car%d.phy", slot);
    car_read_physics_snapshot(path, &s);
    FrameCarRecord& r = f->cars[slot];
    // The snapshot's first three vectors are the car's axes and the fourth its position.
    r.right = s.vectors[0];
    r.up = s.vectors[1];
    r.forward = s.vectors[2];
    r.position = s.vectors[3];
    for (int w = 0; w < kCarWheels; ++w) r.extension[w] = 0.12f * kM;
  }
  // The loop leaves the last slot's skin in this key; with two cars that would be "late_blue".
  set_root_string("skin data source", kSkins[0]);
  if (options.skins) {
    // The particle atlas holds the skid marks' cells, the track's table
    // their colour.
    partgrph_load();
    Particles_Init();
  }
  if (options.before_start) options.before_start();
  newrender_start_race(0);
  camera_init();
  car_set_view_car(0);
  camera_set_view(kViewChaseNear);
  // The camera writes its pose into frame 0, so these steps come before the show, which copies
  // that frame.
  scene_harness_chase(3);
  scene_harness_show();
  return true;
}

PhysicsFrame* scene_harness_frame() { return framering_get(0); }

void scene_harness_chase(int steps) {
  for (int i = 0; i < steps; ++i) camera_update(framering_get(0));
}

void scene_harness_show() {
  // Frames 0 and 1 alike: the displayed frame is frame 0 as it stands.
  PhysicsFrame* next = framering_get(1);
  *next = *framering_get(0);
  // The copy above also took over frame 0's number, so frame 1 gets its own again.
  next->frame_number = 1;
  framering_interpolate(0.0f);
}

// Cleared on the next open rather than on close, and returned by reference, so a caller can empty
// it between renders.
std::vector<std::string>& scene_harness_log() { return g_log; }
std::vector<int>& scene_harness_stamps() { return g_stamps; }

void scene_harness_close() {
  // The race and its meshes go while the graph system still runs; the store link, neighbours and
  // backend are detached only after the driver's resets.
  newrender_end_race();
  newrender_shutdown();
  D3D8_FreeAllMeshes();
  cleanup_run_all();
  D3D8_KillGraphSystem();
  D3D8_FreeGeometry();
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  d3d8_scene_reset();
  D3D8_TextureManager().Reset();
  d3d8_device_reset_module();
  d3d8_options_reset_module();
  D3D8_SetStoreLink(nullptr);
  D3D8_SetNeighbours(nullptr);
  gfx::backend_set(nullptr);
  newrender_test_reset();
  skin_test_reset();
  particles_test_reset();
  params_test_reset();
  carfonts_free();
  sponsor_dirs_free();
  camera_test_reset();
  framering_test_reset();
  car_frame_test_reset();
  car_test_reset();
  car_physics_test_reset();
  skinlist_free();
  carlist_free();
  tracklist_free();
  fpi_shutdown();
  // Freed after the catalogues and file layer are shut down; main_store is then pointed back at
  // the caller's store so it does not dangle.
  store_free(main_store);
  main_store = g_saved_store;
  if (chdir(g_saved_dir.c_str()) != 0) std::perror("chdir");
}
