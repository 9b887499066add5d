/*
 * Chooses which music to silence before the video player starts and brings back that same source
 * once it has shut down.
 */
#include "shell/shell_movie.h"

#include "FilePacker/pack_int.h"
#include "devices/cdaudio.h"
#include "devices/sndhand.h"
#include "indeo_vfw/videoplayer.h"
#include "platform/window.h"
#include "shell/shell.h"

int qsshell_play_movie(const char* path) {
  if (!path || !fpi_file_exists(path)) return 0;
  sndhand_stop_announce();
  const bool music = qsshell_sound_settings().interface_music != 0;
  // A CD that was not playing beforehand stays silent after the movie.
  const bool cd = !music && cdaudio_playing();
  if (music)
    sndhand_stop_interface_music();
  else if (cd)
    cdaudio_stop();
  Video_Startup(plat::window_main());
  Video_PlayFile(path, 0, nullptr);
  Video_Shutdown();
  if (music)
    sndhand_play_interface_music();
  else if (cd)
    cdaudio_play();
  return 1;
}
