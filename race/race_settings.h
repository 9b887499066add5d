// The race's options: one record, written once when a session starts and
// read by every module that acts on an option (the damage and wear code, the
// tyre grip, the car step, the drivetrain, the race frame, the in-race
// display). No module keeps its own copy of an option; a reader asks
// `race_settings()` each time, so what it sees is what the session wrote.
//
// Owner: the race session start (`race_settings_begin_session`, from the
// game store). The replay viewer and the network race write a whole record
// with `race_settings_set` as their session starts. Between sessions the
// record keeps the last session's values; before the first one it holds
// the defaults below.
//
// Main thread only.
#pragma once

struct RaceSettings {
  // "car damage": 0 none, 1 half, 2 full. Mechanical damage, engine wear
  // and failure, retirements (and so yellow flags) need it above 0.
  int car_damage;
  // "tyre wear", "tyre compounds affect traction", "tyre wear affects ai":
  // 0 off.
  int tyre_wear;
  int tyre_compounds_affect_traction;
  int tyre_wear_affects_ai;
  // "black yellow flags": a failed car brings the yellow flag out (and a
  // failed player waits for it instead of being disqualified at once).
  int black_yellow_flags;
  // "apply damage to ais" (default 1) and "ai damage multip" (default 1.0):
  // computer cars take damage, scaled by the factor.
  int ai_damage;
  float ai_damage_factor;
  // "auto reverse" (default 1): an automatic car's brake backs it up.
  int auto_reverse;
  // "transmission type" is "auto" (the default): the player's car shifts
  // by itself from the green flag.
  int automatic_transmission;
  // The session's track wetness, 0 dry .. 1 wet.
  float track_wetness;
  // The player's "drive options"/"simulation level" (0 arcade .. 1 full
  // simulation) once the menu shell has prepared it; negative while not
  // prepared, when each car keeps the level of its own parameter file.
  float simulation_level;
};

// The record before any session.
constexpr RaceSettings kRaceSettingsDefaults = {
    .car_damage = 0,
    .tyre_wear = 0,
    .tyre_compounds_affect_traction = 0,
    .tyre_wear_affects_ai = 0,
    .black_yellow_flags = 0,
    .ai_damage = 1,
    .ai_damage_factor = 1.0f,
    .auto_reverse = 1,
    .automatic_transmission = 1,
    .track_wetness = 0.0f,
    .simulation_level = -1.0f,
};

const RaceSettings& race_settings();

// The session start: every option from the game store's root section (the
// simulation level from "drive options", only while car_drive_options_ready
// is raised), with the track wetness the session chose. A float that is not
// finite takes its default; wetness is clamped to 0..1, the simulation level
// to 0..1.
void race_settings_begin_session(float track_wetness);

// A whole record from another owner (replay viewer, network race).
void race_settings_set(const RaceSettings& settings);

// Test support: the defaults back.
void race_settings_test_reset();
