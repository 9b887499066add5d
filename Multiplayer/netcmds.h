// The lobby's commands and feeders as the menus bind them by name: the
// host's game-setting commands, the ready toggle, the car choice in the
// lobby, the texts of the lobby rows and settings, and the LAN list's texts.
// Host commands do nothing unless the local client is the host; each sends
// the settings relayed afterwards and stores the new value in the game
// store's "comms settings". Main thread only.
#pragma once
#include "NetClient/usermsg.h"

// The game settings as UM_GAME_SETTINGS carries them (with the selected
// series' display name, "" when none).
netproto::UmGameSettings netcmds_game_settings_message();

void netui_toggle_ready();
void netui_increase_laps();
void netui_decrease_laps();
void netui_damage_prev();
void netui_damage_next();
void netui_track_wetness();
void netui_toggle_tyrewear();
void netui_next_gamemode();
void netui_prev_gamemode();
void netui_next_series();
void netui_prev_series();
void netui_vehicle_class_next();
void netui_vehicle_class_prev();
// Host: UM_KICK for the slot of lobby row `row`.
void netui_kick_slot(int row);

// Senders of the shell's lobby commands.
void netui_send_track_choice(const char* folder);
void netui_send_skin_choice(const char* skin);
void netui_send_player_name(const char* name, int number);

// The car choice over the available car list (class filter: the settings'
// vehicle class). A step that finds no fitting car changes nothing.
void netui_next_car_class();
void netui_prev_car_class();
void netui_next_car_model();
void netui_prev_car_model();
void netui_next_car_skin();
void netui_prev_car_skin();
// Re-reads "quick race shop car", finds it in the available list (the first
// when absent), stores it back and rebuilds the garage from it.
void netui_revalidate_car_choice();
// Takes available-list position `position` as the player's car.
void netui_take_car(int position);

// Row feeders: null for a row whose slot is not in use.
const char* netui_slot_playername(int row);
const char* netui_slot_skinname(int row);
const char* netui_slot_ping(int row);
const char* netui_slot_points(int row);
const char* netui_slot_carnumber(int row);
int netui_slot_inuse(int row);
int netui_slot_isready(int row);
int netui_slot_ishost(int row);
int netui_can_kick(int row);
netproto::GameMode netui_get_game_mode();
int netui_get_local_row();
int netui_race_in_progress();
// Settings texts.
const char* netui_game_mode(int);
const char* netui_series_name(int);
const char* netui_lap_count(int);
const char* netui_damage_option(int);
int netui_tyrewear_option(int);
const char* netui_vehicle_class_option(int);
const char* netui_player_skinname(int);
// LAN list texts (null past the count).
const char* netui_serverlist_servername(int index);
const char* netui_serverlist_hostname(int index);
const char* netui_serverlist_connections(int index);
const char* netui_serverlist_comment(int index);
// The chat window's rows and scroll state.
const char* retrieve_chat_line(int row);
int netui_can_scroll_feeder(int direction);
