// The audio page's commands and toggle feeders ("OptionsAudio"): the sound
// switches of the game store's section "sound options" ("sound on", "crowd
// sounds", "announcers", "interface sounds", "interface music", each
// default 1), the in-memory flags the game sounds and the button sounds
// read (`qsshell_sound_settings`), and the three mixer-line volumes.
//
// The volumes are shown in the shell store's section "sound options" as
// "speaker volume", "sound fx volume" and "music volume", 0..100, while the
// mixer lines (speakers, wave output, compact disc) hold 0..65535:
// `setup_sound_options` reads the lines into the shell, and
// `update_sound_options` writes the shell's values (default 50) to them.
// While sound is disabled for the run ("-disablesound", or no sound
// device) the switch reads 0 and does nothing. Main thread only.
#pragma once

// Feeder: 0 "sound on" (0 while disabled or muted), 1 "crowd sounds", 2
// "announcers", 3 "interface sounds", 4 "interface music"; other values are
// the fatal "get_sound_option() invalid param %d".
int get_sound_option(int option);
void toggle_sound_on_off();
void toggle_crowd_sounds_on_off();
void toggle_announcers_on_off();
void toggle_int_sounds_on_off();
void toggle_ui_music();
void setup_sound_options();
void update_sound_options();
