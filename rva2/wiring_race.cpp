// The race session's wiring: the program's stacks and renderer, the race
// presentation, input and sounds, the computer drivers, the recordings and
// the cars' set-up from a skin reach the session through its hook records.
#include <cstdlib>
#include <string>

#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "Sound/sound.h"
#include "ai/ai.h"
#include "core/catalogue/skinlist.h"
#include "devices/sndhand.h"
#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/control_record.h"
#include "race/graph.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "race/record_hooks.h"
#include "race/session_cars.h"
#include "replay/screenshot.h"
#include "rva2/main.h"
#include "rva2/shell.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// --- Program and renderer ---------------------------------------------------------

int register_texture(const char* name, uint8_t flag) { return QS2_RegisterTexture(name, flag); }

// --- Presentation --------------------------------------------------------------------

void camera_event(int kind, int value) { camera_handle_event(kind, value); }
void free_pose(const float* position) { camera_set_free_pose(position); }

// --- Cars ----------------------------------------------------------------------------

void emit_dust(int car, int wheel) {
  const CarState& c = cars[car];
  Particles_EmitWheel(car, wheel, c.wheels[wheel].contact_world, c.momentum, c.right, c.forward);
}

}  // namespace

void wiring_race_program() {
  RaceProgramHooks h = race_event_program_hooks();
  h.callback_push = shell_callback_push;
  h.callback_remove = shell_callback_remove;
  h.init_graph_system = D3D8_InitGraphSystem;
  h.kill_graph_system = D3D8_KillGraphSystem;
  h.driver_suspend = D3D8_Suspend;
  h.driver_resume = D3D8_Resume;
  h.driver_free_geometry = D3D8_FreeGeometry;
  h.register_texture = register_texture;
  h.vis_touch_pages = QS2_VisTouchPages;
  h.vis_free = QS2_VisFree;
  h.reset_scene = QS2_ResetScene;
  race_event_set_program_hooks(&h);
  // F12 in a race.
  RaceReplayHooks replay = race_event_replay_hooks();
  replay.viewer_screenshot = replay_viewer_screenshot;
  race_event_set_replay_hooks(&replay);
}

void wiring_race_presentation() {
  // Keeps the display, tags, loading screens and escape menu already there.
  RaceDisplayHooks h = race_event_display_hooks();
  h.camera_update = camera_update;
  h.camera_handle_event = camera_event;
  h.camera_get_view = camera_get_view;
  h.camera_set_view = camera_set_view;
  h.camera_set_mode = camera_set_mode;
  h.camera_get_mode = camera_get_mode;
  h.camera_set_free_pose = free_pose;
  h.camera_init_victory_lap = camera_init_victory_lap;
  h.camera_table_free = camera_table_free;
  h.particles_init = Particles_Init;
  h.particles_update = Particles_Update;
  h.particles_free = Particles_Free;
  race_event_set_display_hooks(&h);
}

void wiring_race_input_sound() {
  // The input actions are joined by the input wiring; the sounds and the
  // wheels' dust here. Keeps whatever else the records hold.
  RaceInputSoundHooks h = race_event_input_sound_hooks();
  h.announce_race = sndhand_announce_race;
  h.stop_announce = sndhand_stop_announce;
  h.start_crowd = sndhand_start_crowd;
  h.set_crowd = sndhand_set_crowd;
  h.play_end_music = sndhand_play_end_music;
  h.stop_race_sounds = sndhand_stop_race_sounds;
  h.push_voices = Sound_PushVoices;
  h.pop_voices = Sound_PopVoices;
  h.drop_pushed_voices = Sound_DropPushedVoices;
  race_event_set_input_sound_hooks(&h);
  CarPhysicsNeighbours physics = car_physics_neighbours();
  physics.emit_dust = emit_dust;
  car_set_physics_neighbours(&physics);
}

void wiring_race_drivers() {
  RaceDriverHooks h = race_event_driver_hooks();
  h.ai_init_race = ai_init_race;
  h.ai_init_car_speed = ai_init_car_speed;
  h.ai_free = ai_free;
  h.ai_random_unit = ai_random_unit;
  race_event_set_driver_hooks(&h);
}

void wiring_race_cars() {
  control_record_init();
  playback_init();
  CarNeighbours car = car_neighbours();
  CarPhysicsNeighbours physics = car_physics_neighbours();
  CarFrameNeighbours frame{};
  race_recordings_fill_car_hooks(&car, &physics, &frame);
  car_set_neighbours(&car);
  car_set_physics_neighbours(&physics);
  car_set_frame_neighbours(&frame);
}
