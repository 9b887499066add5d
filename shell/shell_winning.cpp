/*
 * Wraps the page and music changes around the winner's celebration. Both public starters go
 * through one helper, which pushes the page, hands key input to the skip, silences the music and
 * starts the animation with the done function as its callback. The done function undoes those
 * steps, so anything added to the start needs its counterpart there.
 */
#include "shell/shell_winning.h"

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "devices/cdaudio.h"
#include "devices/sndhand.h"
#include "presentation/winning_animation.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr char kPage[] = "WinningAnimation";

bool celebrations_on() {
  // With no game store the celebration runs, matching the key's default of 1.
  if (!main_store) return true;
  store_push_section(main_store, "game logic options");
  const int on = store_get_int(main_store, "winning animations", 1);
  store_pop_section(main_store);
  return on != 0;
}

void show(const char* skin, int number, const char* sponsor) {
  if (!celebrations_on()) return;
  qsshell_push_page(qsshell_find_page(kPage));
  qsshell_set_key_callback(winning_animation_skip);
  // The done function tests the same setting, so the source stopped here is the one that resumes.
  if (qsshell_sound_settings().interface_music)
    sndhand_stop_interface_music();
  else
    cdaudio_stop();
  winning_animation_start(qsshell_winning_animation_done, skin, number, sponsor);
}

}  // namespace

void ifStartWinningAnimation() { show(nullptr, -1, nullptr); }

void qsshell_show_winning_animation(const char* skin, int number, const char* sponsor) {
  show(skin, number, sponsor);
}

void qsshell_winning_animation_done() {
  qsshell_focus_edit_box(-1);
  qsshell_pop_page();
  // The menus' one white light, as the shell's start sets it.
  if (const RenderDriver* d = QS2_GetDriver()) {
    if (d->ClearLights) d->ClearLights();
    D3D8_SetCarCount(0);
    Vector3 light{-600, 600, -600};
    if (d->SetMainLight) d->SetMainLight(&light, 1, 1, 1, 200, 20000, 0);
  }
  qsshell_set_key_callback(nullptr);
  if (qsshell_sound_settings().interface_music)
    sndhand_play_interface_music();
  else
    cdaudio_play();
}
