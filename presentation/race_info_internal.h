// The in-race display's module state, shared by its two files (layout and
// texts in race_info.cpp, the frame's bookkeeping and drawing in
// race_info_draw.cpp). Nothing outside the module includes it.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "presentation/race_info.h"

struct MeshAnim;

struct RaceInfoState {
  RaceInfoNeighbours hooks{};
  bool default_texel_rules = false;
  bool initialised = false;
  int width = 640, height = 480;
  float k = 0.5f;
  int font = -1;
  TextureRef textures[3] = {-1, -1, -1};  // hud1, hud2, hud3
  MeshAnim* flag = nullptr;
  MeshAnim* victory_flag = nullptr;
  int flag_mesh = 0;
  TextureRef flag_own_texture = -1;
  TextureRef flag_textures[4] = {-1, -1, -1, -1};  // green, yellow, white, black
  int flag_shown = 0;
  int message = kMessageRestart;

  uint64_t last_counter = 0;
  float frame_time = 0;                           // seconds since the last update
  int last_laps = 1;                              // the player's lap count seen last
  float history[5] = {};                          // slots 1..4 of the player's lap times
  float leader_time[kRaceInfoLapTimes + 1] = {};  // laps 1..100
  int player_mark = 0, ahead_mark = 0;
  float last_split[16] = {};
  int lap_record = kRaceInfoNoRecord;  // hundredths
  int final_placing = 0;
  bool final_shown = false;
  int racing_event = 1;
  int car_class = 0;
  int tear_offs_left = -1, tear_offs_start = -1;

  // Elements, by section.
  RI_Icon damage_underlay, wheel[4], engine, gearbox, front, front_fl, front_fr, rear, left, right;
  RI_Icon tacho_underlay, needle;
  RI_Text gear_number;
  RI_Icon cockpit_gear;
  RI_Icon laps_underlay;
  RI_Text current_lap, number_laps;
  RI_Icon position_underlay;
  RI_Text current_position, number_positions, letters;
  RI_Icon tear_offs_underlay;
  RI_Text current_tear_offs, starting_tear_offs;
  RI_Icon lap_times_underlay;
  RI_Time rows[4];
  RI_Icon split_underlay;
  RI_Time split;
  RI_Text symbol;
  RI_Icon lap_record_icon;
  RI_Icon final1, final2;
  int final1_x = 0, final1_y = 0, final2_x = 0, final2_y = 0;  // layout places
  RI_Text text1, text2;
  RI_Text disqualified, last_lap, qualifying_over, practice_over, pace_car, countdown;
};

RaceInfoState& ri_state();
const RaceInfoLaps& ri_laps();
// The player's car slot (0 when none is set).
int ri_player();
// The table slot of a lap: laps 1..100 as they are; later laps reuse the
// slots in turn (no two cars are 100 laps apart); laps below 1 take slot 1.
int ri_lap_slot(int lap);
// The values shown at the start and at a restart.
void ri_start_values();
