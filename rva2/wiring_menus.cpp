// The wiring of the menu shell's commands, texts and button sounds (the rest of the shell's wiring
// is in wiring.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "GameStructure/career_hooks.h"
#include "GameStructure/sif_quickrace_track.h"
#include "GameStructure/sif_shell_groups.h"
#include "Sound/sound.h"
#include "core/catalogue/tracklist.h"
#include "platform/text_1252.h"
#include "platform/time.h"
#include "platform/window.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "replay/screenshot.h"
#include "rva2/shell.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"

namespace {

// Button sounds: the shell's handles are indexes of these tables. Without a
// sound device a sample loads as a silent entry, so the menus still load.
std::vector<SoundSample*> g_samples;
constexpr int kVoiceSlots = 32;
SoundVoice* g_voices[kVoiceSlots] = {};
int g_voice_samples[kVoiceSlots] = {};
int g_next_voice = 0;

int sample_load(const char* path) {
  SoundSample* sample = nullptr;
  if (!sound_disabled && !Sound_IsUnavailable()) {
    sample = Sound_LoadSample(path);
    if (!sample) return -1;
  }
  g_samples.push_back(sample);
  return int(g_samples.size()) - 1;
}

int sample_play(int sample, float volume) {
  if (sample < 0 || size_t(sample) >= g_samples.size() || !g_samples[size_t(sample)]) return -1;
  SoundVoice* voice = Sound_PlaySample(g_samples[size_t(sample)], volume, 0.0f, 1.0f);
  if (!voice) return -1;
  const int slot = g_next_voice;
  g_next_voice = (g_next_voice + 1) % kVoiceSlots;
  g_voices[slot] = voice;
  g_voice_samples[slot] = sample;
  return slot;
}

void voice_stop(int voice) {
  if (voice >= 0 && voice < kVoiceSlots && g_voices[voice]) Sound_StopVoice(g_voices[voice]);
}

int voice_plays(int voice, int sample) {
  return voice >= 0 && voice < kVoiceSlots && g_voices[voice] && g_voice_samples[voice] == sample &&
         Sound_VoicePlaying(g_voices[voice]);
}

void sample_destroy(int sample) {
  if (sample < 0 || size_t(sample) >= g_samples.size()) return;
  for (int v = 0; v < kVoiceSlots; ++v)
    if (g_voice_samples[v] == sample) g_voices[v] = nullptr;
  if (g_samples[size_t(sample)]) Sound_FreeSample(g_samples[size_t(sample)]);
  g_samples[size_t(sample)] = nullptr;
}

int interface_sounds_on() {
  const ShellSoundSettings& s = qsshell_sound_settings();
  return s.sound_on && s.interface_sounds;
}
float sound_volume() { return qsshell_sound_settings().volume; }

// The shell's window hook in the program's chain.
void hook_push() { shell_wndproc_push(qsshell_window_hook); }
void hook_remove() { shell_wndproc_remove(qsshell_window_hook); }

// The career's notices: a message box of two language texts.
void career_notice(int text, int button) {
  const std::string message = qsshell_text(text), ok = qsshell_text(button);
  qsshell_message_box(message.c_str(), ok.c_str(), nullptr);
}
void career_colour_flags(const char* page, const char* control, int colour_set, unsigned flags) {
  qsshell_set_control_colour_flags(page, control, colour_set, flags);
}

// The last quick race's results as the session left them: rows in
// finishing order, the player's place, the player's lap list.
int quick_race_count() { return std::clamp(quick_race_results.count, 0, kCarSlots); }
int quick_race_player_row() { return quick_race_results.player_place; }
bool quick_race_row(int row, int* race_time, int* best_lap, int* laps, const char** name,
                    int* number) {
  if (row < 0 || row >= quick_race_count()) return false;
  const int slot = quick_race_results.order[row];
  if (slot < 0 || slot >= kCarSlots) return false;
  const QuickRaceResult& r = quick_race_results.entries[slot];
  *race_time = r.result.race_time;
  *best_lap = r.result.best_lap;
  *laps = r.result.laps;
  *name = r.name;
  *number = r.number;
  return true;
}
int quick_race_lap_count() { return std::clamp(quick_race_lap_list.count, 0, kLapListSize); }
int quick_race_lap_time(int lap) {
  return lap >= 0 && lap < quick_race_lap_count() ? quick_race_lap_list.times[lap] : kNoLapTime;
}

int quit_allowed() { return shell_running; }
int billboards_enabled() { return shell_show_billboards_on_quit; }
void post_quit(int code) { plat::msg_post_quit(code); }

}  // namespace

void wiring_shell_texts_and_sounds(ShellNeighbours* shell) {
  shell->load_sample = sample_load;
  shell->play_sample = sample_play;
  shell->stop_voice = voice_stop;
  shell->voice_plays = voice_plays;
  shell->destroy_sample = sample_destroy;
  shell->interface_sounds_on = interface_sounds_on;
  shell->sound_volume = sound_volume;
  tracklist_set_load_string(qsshell_text);
}

void wiring_shell_start_steps(ShellStartNeighbours* start) {
  start->load_language = qsshell_load_language_dll;
  start->free_language = qsshell_free_language_dll;
  start->window_hook_push = hook_push;
  start->window_hook_remove = hook_remove;
}

void wiring_shell_commands() {
  ShellCommandNeighbours commands;
  commands.quit_allowed = quit_allowed;
  commands.billboards_enabled = billboards_enabled;
  commands.post_quit = post_quit;
  commands.clipboard_text = plat::clipboard_text_1252;
  commands.screenshot = replay_viewer_screenshot;
  commands.race_event_start = race_event_start;
  commands.prepare_quick_race_results = sif_prepare_quick_race_results;
  qsshell_set_command_neighbours(commands);

  // A change of language rewrites the texts the career's modules hold.
  LanguageReloadNeighbours reload;
  reload.update_track_texts = sif_update_track_texts;
  qsshell_set_language_reload_neighbours(reload);

  // The career's pages reach the shell's texts, boxes and controls.
  CareerNeighbours career = career_neighbours();
  career.load_string = qsshell_text;
  career.notice = career_notice;
  career.set_control_colour_flags = career_colour_flags;
  career.refresh_sliders = qsshell_refresh_sliders;
  career.quick_race_result_count = quick_race_count;
  career.quick_race_player_row = quick_race_player_row;
  career.quick_race_result = quick_race_row;
  career.quick_race_lap_count = quick_race_lap_count;
  career.quick_race_lap_time = quick_race_lap_time;
  career_set_neighbours(career);
}
