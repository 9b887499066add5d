/*
 * Flips the sound switches and carries the volumes between the mixer lines and the audio page. A
 * switch lives in the game store and, except for the crowd sounds, in the in-memory settings as
 * well, so its toggle must change both to keep them in step. The volumes take a separate route
 * through the shell store: setup turns lines into percentages, update turns the percentages back
 * into lines.
 */
#include "shell/sound_options.h"

#include "Sound/sound.h"
#include "core/etrace.h"
#include "devices/cdaudio.h"
#include "devices/sndhand.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kSection = "sound options";
// Mixer lines hold 0..65535; the page shows 0..100.
// Double precision, so that 100 comes back as the whole 65535.
constexpr double kLineToPercent = 100.0 / 65535.0, kPercentToLine = 655.35;

// The calling thread's current store wins over the main one; the result is null when neither
// exists.
Store* game_store() {
  Store* current = thread_context()->current_store;
  return current ? current : main_store;
}

int read(const char* key) {
  Store* s = game_store();
  if (!s) return 1;
  store_push_section(s, kSection);
  const int v = store_get_int(s, key, 1);
  store_pop_section(s);
  return v;
}

void write(const char* key, int value) {
  if (Store* s = game_store()) {
    store_push_section(s, kSection);
    store_set_int(s, key, value);
    store_pop_section(s);
  }
  qsshell_set_store_changed();
}

bool sound_off_for_run() { return !sound_options_enabled || sound_disabled; }
bool no_device() { return sound_off_for_run() || Sound_IsUnavailable(); }

void set_shell_volume(Store* shell, const char* key, uint32_t line) {
  store_set_float(shell, key, float(double(line) * kLineToPercent));
}

// The clamp keeps the product within 0..65535 before the unsigned conversion, which drops the
// fraction: 50 gives 32767.5 and so 32767.
uint32_t shell_volume(Store* shell, const char* key) {
  float v = store_get_float(shell, key, 50.0f);
  if (!(v >= 0.0f)) v = 0.0f;  // NaN too
  if (v > 100.0f) v = 100.0f;
  return uint32_t(double(v) * kPercentToLine);
}

}  // namespace

int get_sound_option(int option) {
  switch (option) {
    // Both the in-memory flag and the stored switch must be on for this to return non-zero.
    case 0: return sound_off_for_run() || !shell_sound_settings().sound_on ? 0 : read("sound on");
    case 1: return read("crowd sounds");
    case 2: return read("announcers");
    case 3: return read("interface sounds");
    case 4: return read("interface music");
    default: ETRACE_FATAL("get_sound_option() invalid param %d", option);
  }
}

void toggle_sound_on_off() {
  if (no_device()) return;
  ShellSoundSettings& sound = shell_sound_settings();
  const int on = read("sound on") ? 0 : 1;
  write("sound on", on);
  sound.sound_on = on;
  // Music needs both switches, so turning the sound back on leaves the music off if its own switch
  // is off.
  sndhand_set_music(on && sound.interface_music);
  if (!on) {
    sndhand_stop_interface_music();
    Sound_StopAllVoices();
  } else if (sound.interface_music) {
    sndhand_play_interface_music();
  }
}

void toggle_crowd_sounds_on_off() { write("crowd sounds", read("crowd sounds") ? 0 : 1); }

void toggle_announcers_on_off() {
  const int on = read("announcers") ? 0 : 1;
  write("announcers", on);
  shell_sound_settings().announcers = on;
  sndhand_set_announcer(on);
}

void toggle_int_sounds_on_off() {
  ShellSoundSettings& sound = shell_sound_settings();
  // Here the in-memory flag decides and the store follows; the announcer toggle starts from the
  // stored value instead.
  sound.interface_sounds = sound.interface_sounds ? 0 : 1;
  write("interface sounds", sound.interface_sounds);
}

void toggle_ui_music() {
  ShellSoundSettings& sound = shell_sound_settings();
  sound.interface_music = sound.interface_music ? 0 : 1;
  write("interface music", sound.interface_music);
  sndhand_set_music(sound.sound_on && sound.interface_music);
  if (sound.interface_music) {
    // Interface music and the compact disc take turns, so one is stopped before the other starts.
    cdaudio_stop();
    sndhand_play_interface_music();
  } else {
    sndhand_stop_interface_music();
    cdaudio_play();
  }
}

void setup_sound_options() {
  if (Store* shell = qsshell_store()) {
    store_push_section(shell, kSection);
    set_shell_volume(shell, "speaker volume", Sound_GetSpeakerVolume());
    set_shell_volume(shell, "sound fx volume", Sound_GetWaveVolume());
    set_shell_volume(shell, "music volume", Sound_GetCDVolume());
    store_pop_section(shell);
    qsshell_set_store_changed();
  }
  qsshell_set_button_enabled("OptionsAudio", "pbSoundOnOff", no_device() ? 0 : 1);
}

void update_sound_options() {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, kSection);
  // All three values are read while the section is still pushed; a key that is absent gives 50.
  const uint32_t speakers = shell_volume(shell, "speaker volume"),
                 wave = shell_volume(shell, "sound fx volume"),
                 cd = shell_volume(shell, "music volume");
  store_pop_section(shell);
  Sound_SetSpeakerVolume(speakers);
  Sound_SetWaveVolume(wave);
  Sound_SetCDVolume(cd);
}
