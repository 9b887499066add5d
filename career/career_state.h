// The career's global values: one record for the whole run. A career that
// starts or is loaded replaces the whole record with one assignment, so
// nothing of the last career's event is left in it. Leaving the career
// frees the series, sponsor and garage data but leaves the record's scalar
// fields as they are. Main thread only; no lock.
#pragma once
#include <string>
#include <vector>

struct CareerState {
  char player_name[32] = "";
  int car_number = 0;  // 0..99
  int money = 0;       // dollars, never below 0
  int event_winnings = 0;
  int season_earnings = 0;
  int current_main = 0;  // 0 = A main .. 3 = D main
  int current_heat = 0;
  int current_event = 0;
  int current_series = 0;
  int player_scores = 0;
  // Per vehicle type: the sponsor (index into the sponsor list, -1 none),
  // the events still owed to it and the player's appeal to sponsors.
  int sponsor[3] = {-1, -1, -1};
  int commitment[3] = {0, 0, 0};
  float appeal[3] = {0.0f, 0.0f, 0.0f};
  int year = 0;
  int day = 0;  // 0 = 1st January
  int entered_series = -1;
  int opponent_level = 0;      // 0..2
  int career_difficulty = 0;   // 0..2
  int series_race_length = 0;  // 0..3
  int event_format = 0;        // 0 short, 1 full
  int restore_repair_maxima = 0;
  float saved_repair_maxima[3] = {-1.0f, -1.0f, -1.0f};  // engine, chassis, gearbox
  // The career highlights: one line for each series the player took part in.
  std::vector<std::string> highlights;
};
extern CareerState career;
