// The replays' wiring: the recorder and player reach the cameras, skid
// marks, sounds, particles and the camera-view action through their hook
// record, and the race session reaches the recorder through its replay
// record, each built here once and whole.
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "Sound/sound.h"
#include "devices/event.h"
#include "devices/sndhand.h"
#include "presentation/camera.h"
#include "presentation/skidmark.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_hud.h"
#include "replay/replay_list.h"
#include "replay/replay_viewer.h"
#include "replay/screenshot.h"
#include "rva2/main.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/named_functions.h"

namespace {

// A race records with its track, cars, the ring length or the whole-race
// stream and its camera zoom; no editor, no viewer functions, no export.
void race_replay_init(const char* track, int count, float length, int entire, float* zoom) {
  replay_init(track, count, length, 0, nullptr, nullptr, nullptr, entire, 0, zoom, 0, 0);
}
// A network race records the same, marked a network replay, its own car
// first.
void network_replay_init(const char* track, int count, float length, int entire, float* zoom,
                         int own_car) {
  replay_set_own_car(own_car);
  replay_init(track, count, length, 0, nullptr, nullptr, nullptr, entire, 1, zoom, 0, 0);
}
// Camera input in playback: the Chopper and RelRelCam take it only while
// a Ctrl key is held (modifier 2).
int race_camera_takes_input() { return replay_camera_takes_input_with(event_get_modifiers() == 2); }
// The race session's raw events to the replay editor.
void race_editor_event(const RaceRawEvent* event, PhysicsFrame* slot) {
  if (event) replay_editor_event(event->kind, event->value, slot);
}
void emit_wheel(int car, int wheel, const Vector3& point, const Vector3& velocity,
                const Vector3& axis_x, const Vector3& axis_z) {
  Particles_EmitWheel(car, wheel, point, velocity, axis_x, axis_z);
}

int register_hud_texture(const char* path) { return QS2_RegisterTexture(path, 0); }

}  // namespace

int wiring_replay_playing() { return race_event_playback_on() || replay_get_state() == 2; }

void wiring_replay() {
  // The menus' replay list and replay option commands and toggles.
  for (int i = 0; i < kReplayListCommandCount; ++i)
    named_functions_install_command(kReplayListCommands[i].name, kReplayListCommands[i].function);
  for (int i = 0; i < kReplayListToggleCount; ++i)
    named_functions_install_toggle(kReplayListToggles[i].name, kReplayListToggles[i].function);

  replay_set_neighbours(record_ptr(ReplayNeighbours{
      .camera_get_mode = camera_get_mode,
      .camera_set_mode = camera_set_mode,
      .camera_get_view = camera_get_view,
      .camera_set_view = camera_set_view,
      .camera_jump = null_function_arg,
      .skidmarks_clear = skidmark_clear_all,
      .skidmarks_set_paused = skidmark_set_paused,
      .sound_speed = sndhand_set_pitch_scale,
      .push_voices = Sound_PushVoices,
      .pop_voices = Sound_PopVoices,
      .particles_update = Particles_Update,
      .particles_update_by = Particles_UpdateBy,
      .emit_wheel = emit_wheel,
      .set_camera_action = event_set_camera_action,
      .register_texture = register_hud_texture,
      .modifiers = event_get_modifiers,
  }));

  replay_viewer_set_neighbours(record_ptr(ReplayViewerNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .camera_table_free = camera_table_free,
  }));

  race_event_set_replay_hooks(record_ptr(RaceReplayHooks{
      .preinit = replay_preinit,
      .set_car_name = replay_set_car_name,
      .init = race_replay_init,
      .init_network = network_replay_init,
      .close = replay_close,
      .forget_last_race = replay_forget_last_race,
      .start_recording = replay_start_recording,
      .stop_recording = replay_stop_recording,
      .record_keyframe = replay_record_keyframe,
      .clear_record = replay_clear_record,
      .get_state = replay_get_state,
      .get_play_mode = replay_get_play_mode,
      .playback_begin = replay_playback_begin,
      .playback_end = replay_playback_end,
      .playback_frame = replay_playback_frame,
      .clear_hit_lists = replay_clear_hit_lists,
      .editor_has_keyboard = replay_editor_has_keyboard,
      .camera_takes_input = race_camera_takes_input,
      .editor_event = race_editor_event,
      .get_aux_toggle = replay_get_aux_toggle,
      .set_aux_toggle = replay_set_aux_toggle,
      .hud_visible = replay_hud_visible,
      .set_hud_visible = replay_set_hud_visible,
      .viewer_screenshot = replay_viewer_screenshot,  // F12 in a race
      .draw_hud = replay_draw_hud,
  }));
}
