// The car module's neighbours: what the car loaders and the race start need
// of the cameras, the skins, the computer drivers, the control and path
// recordings, the input options and the particles, reached through one hook
// record so that the simulation links none of them (and a whole race runs in
// a test). Every slot has a harmless default; the program's wiring installs
// the real functions as their modules arrive.
//
// Main thread only.
#pragma once

struct CarNeighbours {
  // Enters a camera mode (0 = the car camera); default: nothing.
  void (*camera_select_mode)(int mode);
  // The vehicle type (0 Pro Stock, 1 Late Model, 2 Concept Modified) of the
  // car a slot was set up with; default: the type of the catalogue car that
  // the game store's "car data source" names (Pro Stock when it names none).
  int (*slot_vehicle_type)(int slot);
  // The computer drivers' global parameters, read at every race start, and
  // one driver put at its car's current place; default: nothing.
  void (*ai_load_params)();
  void (*ai_reset_car)(int car);
  // Rewinds the control recordings' shared play index / the path playback
  // index; default: nothing.
  void (*control_record_reset)();
  void (*playback_reset)();
  // Loads a car's control recording (".con") / path recording (".ply") from
  // a game path; default: nothing.
  void (*control_record_load)(const char* path, int car);
  void (*playback_load)(const char* path, int car);
  // Nonzero while the player drives with digital pedals; default 0.
  int (*digital_pedals)();
  // Reads the car smoke parameters after the terrain table; default: nothing.
  void (*read_car_smoke)();
};

// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void car_set_neighbours(const CarNeighbours* neighbours);
// The installed record; every slot is set.
const CarNeighbours& car_neighbours();
