// Car parameter files and car initialisation.
//
// `car_load_misc` reads the constants shared by all cars ("misc\car_misc.str")
// once at start-up. `car_load_params` builds one car slot's parameters from
// the global defaults "global_cars\params.str" overlaid by the car's own
// "cars\<car>\data\default\params.str" (the car the game store's root key
// "car data source" names), blending arcade and simulation handling by the
// simulation level. `car_init_race` resets every slot in use at the start of
// a race session, and `car_set_control_source` changes who drives a slot.
//
// Every missing file, failed load, missing required key and array-size
// mismatch is fatal (etrace_fatal) with the messages below; keys with
// defaults never fail. A float of exactly -1000 counts as missing, as does a
// value that is not finite. Car and track names reach a path only when the
// catalogues hold them.
//
// Main thread only.
#pragma once
#include <string>

// The value a missing float key reads as.
constexpr float kCarMissing = -1000.0f;

// "gravity force" and "anti strobe spin max". Fatal: "registry restore error
// restoring file '%s':\n%s", "registry error in file %s:\nmissing '<key>'".
void car_load_misc();

// Fills the parameters of slot `car` (0..15). Fatal: "Car global default
// parameters file does not exist:\n'%s'", "Car parameters file does not
// exist for car %s:\n'%s'", "registry restore error restoring file
// '%s':\n%s", "car parameters registry error:\nmissing '<key>'", "number of
// gears (%0d) exceeds maximum (%0d)", "Size of rev ratio array (%0d)
// different from number of gears (%0d)" (and the same for "change up" and
// "change down"), "car parameters registry error:\n'num exhausts' to large".
// Leaves the game store's current section at "drive options".
void car_load_params(int car);

// Race start: the track's grip rings, the viewed car, the camera, the
// player's "auto reverse" option, and the race state of slots 0 .. car_count - 1.
void car_init_race();

// Who drives slot `car` (a ControlSource) and how it moves (a MotionMode).
// Source 2 places the car from the track's recorded snapshot and loads its
// control recording; motion mode 1 loads its path recording.
void car_set_control_source(int car, int source, int motion_mode);

// The game store's "track data source", checked against the track catalogue
// before it becomes part of a path. Fatal "track data source is missing"
// when the key is absent, and the catalogue's fatal for a name it does not hold.
std::string car_track_name();
// The game path "%stracks\<track>\record\car<number>.<extension>" of the
// track car_track_name gives.
std::string car_track_record_path(int number, const char* extension);
