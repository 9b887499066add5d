// The car skins' and skid marks' wiring: the race scene's skin and skid
// mark hooks, the session's car set-up and classes, the sounds' car classes
// and engine samples, the composed files' release, the scene reset's step.
#include "QS2/engine.h"
#include "devices/sndhand.h"
#include "presentation/newrender.h"
#include "presentation/skidmark.h"
#include "presentation/skin.h"
#include "race/car_hooks.h"
#include "race/race_event.h"
#include "race/session_cars.h"
#include "rva2/wiring.h"

namespace {
// The marks are laid and drawn in one pass after the track.
void skidmarks_frame() {
  skidmark_update();
  skidmark_draw();
}
}  // namespace

void wiring_skins() {
  SkinNeighbours skin{};
  skin.load_car_sounds = sndhand_load_car_sounds;
  skin_set_neighbours(&skin);
  NewrenderNeighbours scene = newrender_get_neighbours();
  scene.skin_set_high_res = skin_set_high_res;
  scene.skin_textures = skin_textures;
  scene.skidmark_init = skidmark_init;
  scene.skidmark_draw = skidmarks_frame;
  newrender_set_neighbours(&scene);
  SessionCarNeighbours session = race_event_car_neighbours();
  session.skin_setup_car_slot = skin_setup_car_slot;
  session.skin_get_car_class = skin_get_car_class;
  race_event_set_car_neighbours(&session);
  CarNeighbours car = car_neighbours();
  car.slot_vehicle_type = skin_get_car_class;
  car_set_neighbours(&car);
  RaceDisplayHooks display = race_event_display_hooks();
  display.skin_free_composed = skin_free_composed;
  race_event_set_display_hooks(&display);
  if (const SndhandNeighbours* s = sndhand_neighbours()) {
    SndhandNeighbours sound = *s;
    sound.car_class = skin_get_car_class;
    sndhand_set_neighbours(&sound);
  }
}
