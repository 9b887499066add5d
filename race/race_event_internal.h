// The session's shared values between its start and end (race_event.cpp)
// and its frame (race_frame.cpp). Main thread only.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "race/race_event.h"
#include "race/race_results.h"

struct RaceSession {
  int running = 0;
  RaceEventType type = kEventPractice;
  void (*on_finish)() = nullptr;
  int player_car = 0;
  int laps = 0;
  int track_index = 0;
  std::string track;
  int record_replays = 0;
  int record_entire_race = 0;
  int race_info = 1;
  float fov_factor = 1.1f;
  int playback_on = 0;
  float ability[kCarSlots] = {};
  int player_class = 0;
  int mirror_on = 1;
  float saved_offset[kCarSlots][kCarWheels] = {};
  float saved_toe[kCarSlots][kCarWheels] = {};
  std::vector<std::pair<std::string, void (*)()>> menu_lines;
  double deactivated_at = 0.0;
};

extern RaceSession race_session;
extern RaceState race_state;

const RaceProgramHooks& rs_program();
const RaceDisplayHooks& rs_display();
const RaceInputSoundHooks& rs_input();
const RaceReplayHooks& rs_replay();
const RaceDriverHooks& rs_drivers();

// The per-session race state at its start values.
void race_event_reset_state();
// The player's car slot the frame checks, always within the cars of the session.
int race_event_checked_player();
// The session end (run by the frame once the leave request is set).
void race_event_end();
// Leaves the in-session replay playback (the return to the live race).
void race_event_leave_playback();
