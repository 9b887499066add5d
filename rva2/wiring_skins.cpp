// The race scene's and the car skins' wiring: the scene's track surface,
// skins, display, effects and tags; the skins' textures, engine sounds and
// replay table; the skid marks' drawing.
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "devices/sndhand.h"
#include "presentation/exhaust.h"
#include "presentation/loading.h"
#include "presentation/newrender.h"
#include "presentation/race_info.h"
#include "presentation/skidmark.h"
#include "presentation/skin.h"
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/race_event.h"
#include "race/terrain.h"
#include "replay/replay.h"
#include "rva2/wiring.h"

namespace {
// The marks are laid and drawn in one pass after the track.
void skidmarks_frame() {
  skidmark_update();
  skidmark_draw();
}
void name_tags(int) { playerid_draw(); }
// A track scene set up with no loading picture up shows the last one
// chosen; a race or replay session has shown its own before the set-up.
void scene_loading_screen(int) {
  if (!loading_screen_shown()) show_loading_screen();
}
}  // namespace

void wiring_skins() {
  skin_set_neighbours(record_ptr(SkinNeighbours{
      .add_memory_texture = D3D8_AddMemoryTexture,
      .load_car_sounds = sndhand_load_car_sounds,
      .replay_set_car_skin = replay_set_car_skin,
      .replay_set_car_number = replay_set_car_number,
      .replay_set_car_sponsor = replay_set_car_sponsor,
      .replay_playing = race_event_playback_on,
  }));
  newrender_set_neighbours(record_ptr(NewrenderNeighbours{
      .terrain_prepare_track = terrain_prepare_track,
      .show_loading_screen = scene_loading_screen,
      .skin_set_high_res = skin_set_high_res,
      .skin_textures = skin_textures,
      .hud_set_car_class = RI_SetCarClass,
      .hud_race_message = RI_GetMessage,
      .exhaust_init = exhaust_init,
      .exhaust_draw = exhaust_draw,
      .skidmark_init = skidmark_init,
      .skidmark_draw = skidmarks_frame,
      .draw_car_tags = newrender_draw_car_tags,
      .draw_name_tags = name_tags,
      .draw_visor_mud = visor_mud_draw,
      .lap_debug_draw = nullptr,  // waits for: lap tracking's debug drawing
  }));
  skidmark_set_neighbours(record_ptr(SkidmarkNeighbours{
      .mark_state = skidmark_default_mark_state,
      .draw_triangles = skidmark_default_draw_triangles,
  }));
}
