// The game structure: the career's global values (`CareerState`), the
// start-up of the career modules, and the small services every career and
// front-end page uses: the money text, the garage car's display and the
// garage count.
//
// `sif_init` runs once at program start-up after the catalogues exist;
// every failure of it is a fatal data error. The pages' commands reach the
// shell store through the menu shell's interface. Main thread only; no lock.
#pragma once
#include <string>
#include <vector>

struct Store;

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

// Starts the career modules in this order: the series list (one empty
// slot) and the sponsor list (empty), the shop catalogue, the set-up folder
// list with the top folder current, the garage's release, the spread
// generator's seed and the movie store "%smisc\movies.str" (fatal "Error
// loading movies store: %s" (path: fault), "Error in movie store.\n%s" and "No
// movies in the movie store!\n%s" (the path)). Registers every release on the
// clean-up stack.
void sif_init();
// The movie store, null before sif_init.
Store* sif_movie_store();

// "$" and the digits with a comma between groups of three ("$0" for 0), in
// one shared buffer that every call overwrites.
const char* sif_format_money(int amount);

// Writes the display cars' "dummy mesh %d" sections and the group list
// "dummy meshes" into the shell store.
void sif_export_dummy_meshes();
int sif_num_garage_cars();
// The name of the career's sponsor for a vehicle type, or null.
const char* sif_class_sponsor(int vehicle_type);
// The garage car on show: group index, composed textures, car views.
void sif_prepare_for_garage_car();

// A command that does nothing.
void null_function();

// For tests: a fresh career record, no movie store.
void sif_test_reset();
