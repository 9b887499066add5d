// The race effects' wiring: the exhaust flames' pops reach the car sounds,
// the visor tear-off reads the game option, both draw through the driver;
// the winner's celebration reaches the callback stack, the movie player, the
// win music, the career's car and the movie gallery, and the menus' command
// starts it.
#include "GameStructure/sif.h"
#include "GameStructure/sif_movies.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "career/garage.h"
#include "devices/sndhand.h"
#include "indeo_vfw/videoplayer.h"
#include "presentation/camera.h"
#include "presentation/exhaust.h"
#include "presentation/visor_mud.h"
#include "presentation/winning_animation.h"
#include "rva2/program_loop.h"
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
  exhaust_set_neighbours(record_ptr(ExhaustNeighbours{
      .trigger_backfire = sndhand_trigger_backfire,
      .draw_triangles = D3D8_DrawTriangleList,
      .working_pose = camera_get_pose,
  }));
  visor_mud_set_neighbours(record_ptr(VisorMudNeighbours{
      .tearoffs_option = tearoffs_option,
      .draw_screen_triangles = D3D8_DrawScreenTriangleList,
  }));
  winning_animation_set_neighbours(record_ptr(WinningAnimationNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .video_startup = video_startup,
      .video_play = Video_PlayFile,
      .video_shutdown = Video_Shutdown,
      .play_win_music = sndhand_play_win_music,
      .stop_win_music = sndhand_stop_win_music,
      .add_gallery_movie = sif_add_winning_animation_movie,
      .garage_skin = garage_skin,
      .player_car_number = player_car_number,
      .player_sponsor = sif_class_sponsor,
  }));
  named_functions_install_command("ifStartWinningAnimation", ifStartWinningAnimation);
}
