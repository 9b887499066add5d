// The race effects' wiring: the race session steps and frees the visor mud
// and the exhaust flames, the flames' pops reach the car sounds, the visor
// tear-off reads the game option; the winner's celebration reaches the
// callback stack, the movie player, the win music, the career's car and
// the movie gallery, and the menus' command starts it.
#include "GameStructure/garage.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_movies.h"
#include "devices/sndhand.h"
#include "indeo_vfw/videoplayer.h"
#include "presentation/exhaust.h"
#include "presentation/visor_mud.h"
#include "presentation/winning_animation.h"
#include "race/race_event.h"
#include "rva2/shell.h"
#include "rva2/wiring.h"
#include "shell/named_functions.h"
#include "shell/shell_winning.h"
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

void video_startup() { Video_Startup(game_window); }
const char* garage_skin() {
  const GarageCar* car = garage_current_car();
  return car ? car->skin : nullptr;
}
int player_car_number() { return career.car_number; }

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

  WinningAnimationNeighbours win{};
  win.callback_push = shell_callback_push;
  win.callback_remove = shell_callback_remove;
  win.video_startup = video_startup;
  win.video_play = Video_PlayFile;
  win.video_shutdown = Video_Shutdown;
  win.play_win_music = sndhand_play_win_music;
  win.stop_win_music = sndhand_stop_win_music;
  win.add_gallery_movie = sif_add_winning_animation_movie;
  win.garage_skin = garage_skin;
  win.player_car_number = player_car_number;
  win.player_sponsor = sif_class_sponsor;
  winning_animation_set_neighbours(&win);
  named_functions_install_command("ifStartWinningAnimation", ifStartWinningAnimation);
}
