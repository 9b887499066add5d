// The race effects' wiring: the race session steps and frees the visor mud
// and the exhaust flames, the flames' pops reach the car sounds, the visor
// tear-off reads the game option.
#include "devices/sndhand.h"
#include "presentation/exhaust.h"
#include "presentation/visor_mud.h"
#include "race/race_event.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// "game logic options"/"tearoffs" of the thread's current store (the game
// store on the main thread), on by default.
int tearoffs_option() {
  Store* store = thread_context()->current_store ? thread_context()->current_store : main_store;
  if (!store) return 1;
  store_push_section(store, "game logic options");
  const int on = store_get_int(store, "tearoffs", 1);
  store_pop_section(store);
  return on;
}

}  // namespace

void wiring_race_effects() {
  RaceDisplayHooks race = race_event_display_hooks();
  race.visor_mud_init = visor_mud_init;
  race.visor_mud_reset = visor_mud_reset;
  race.visor_mud_spawn = visor_mud_spawn;
  race.visor_mud_free = visor_mud_free;
  race.exhaust_update = exhaust_update;
  race_event_set_display_hooks(&race);

  ExhaustNeighbours exhaust{};
  exhaust.trigger_backfire = sndhand_trigger_backfire;
  exhaust_set_neighbours(&exhaust);
  VisorMudNeighbours mud{};
  mud.tearoffs_option = tearoffs_option;
  visor_mud_set_neighbours(&mud);
}
