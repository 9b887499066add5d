// The wiring of neighbours: each function builds the hook records through
// which one module reaches others, each record once and whole, every slot
// named (a slot left out does not compile), so that no module includes its
// neighbours' headers. A slot not yet wired is null with the area it waits
// for, and `wiring_waiting_slots` lists them all. `main_startup` and
// `shell_start` call these in their order; main thread, before the modules
// they join are used.
#pragma once
#include <cstddef>
#include <vector>

// The address of a record built in the call's argument, for the install
// functions that take a pointer (the record lives to the end of the call).
template <typename Record>
const Record* record_ptr(const Record& record) {
  return &record;
}

// The video-card dialog lists and chooses the driver's adapters.
void wiring_video_card_driver();
// The language choice reads and writes "language" in the game store.
void wiring_language_store();
// The driver registers textures with the engine, asks the pack layer whether
// files exist, frees the engine's meshes, draws the overlay text, hands the
// crowd-sound points to the sounds and dresses the cockpit in the player's
// paint.
void wiring_driver_neighbours();
// The engine draws through the driver record, reads its settings from the
// game store, resets its level of detail with the scene and takes the
// driver's view-projection matrix; its object frees release the driver's
// meshes and its scene reset ends the race scene.
void wiring_engine_driver();
// The input actions change the player's gear, cycle the race cameras and
// tear off a visor layer.
void wiring_input_neighbours();
// The particles read the cars' wheels, engine damage and poses and the
// surfaces' dust.
void wiring_particles_neighbours();
// The game sounds read the data folder, the game store, the race's cars and
// their motion, the game clock, the scene camera, the track's crowd points
// and the terrain table's slide, crash and roll sounds; the frame ring feeds
// them each pair of physics frames.
void wiring_sound_neighbours();
// The cameras read the fixed-camera table, the path playback and the clock.
void wiring_camera_neighbours();
// The cars reach the computer drivers, the recordings, the damage model,
// the input flags, the cameras, the particles and force feedback; the
// drivers the lap tracking; the damage the display and the meshes; the
// track surface its textures and terrain maps (wiring_race.cpp).
void wiring_car_neighbours();
// The race session reaches the callback stack and renderer, the scene,
// cameras, particles, effects, display, tags, loading screens and escape
// menu, the input and sounds, the computer drivers, and its cars the shop,
// the garage car, the skins and the damage model (wiring_race.cpp).
void wiring_race_session();
// The replays' records (wiring_replay.cpp), after the race session's.
void wiring_replay();
// 1 while a replay plays back: the race's own playback, or the recorder's
// from the moment it begins (it resets the bodies before the race knows).
int wiring_replay_playing();
// The whole records those two install for the race's input and sounds and
// for the cars (the input tests start from them).
struct RaceInputSoundHooks;
struct CarNeighbours;
struct CarPhysicsNeighbours;
RaceInputSoundHooks wiring_race_input_sound_record();
CarNeighbours wiring_car_record();
CarPhysicsNeighbours wiring_car_physics_record();
// The in-race display, the escape menu, the car tags and the frame-rate
// text reach their neighbours.
void wiring_race_display();
// The loading screens and splash pictures pump the program's messages,
// see Escape among the raw events and sleep between two presents.
void wiring_loading_pump();
// The race session's career queries; the menus reach the career's commands
// by name.
void wiring_career();
// The race scene's track surface, skins, display, effects and tags, the
// skins' textures and sounds, the skid marks' drawing (wiring_skins.cpp).
void wiring_skins();
// The exhaust flames, the visor mud and the winner's celebration reach
// their neighbours, and the menus' command starts the celebration
// (wiring_effects.cpp).
void wiring_race_effects();
// The menu shell reaches the program's stacks, the pointer, the button
// sounds, the display driver and the start-up options; its commands the
// quit, clipboard and race session, the career's pages and the lobby's
// car choice (wiring_menus.cpp).
void wiring_shell();
void wiring_shell_commands();
// Client networking pushes its frame on the callback stack and binds to the
// "-ip" address; the availability lists send the program's checksum; the
// client list reads the transport's slot (wiring.cpp).
void wiring_network();
// The lobby's neighbours, commands and feeders (wiring_lobby.cpp), and the
// functions its slots in other records take.
void wiring_lobby();
// The internet server browser pages (wiring_browser.cpp), from wiring_lobby().
void wiring_server_browser();
void wiring_net_watch_race();
int wiring_net_shell_loaded();
int wiring_net_vehicle_class();
void wiring_net_take_fallback_car(int entry);
// The network race's car states, clock synchronisation, tune infos and
// rolling start reach the transport and the client list; the race goes
// back to the lobby's handler (wiring_network_race.cpp).
void wiring_network_race();
// The name tags' view of the network race: a car's player name (in a
// network race the client list's, else the replay's registered name), the
// network race itself and the local player watching it.
const char* wiring_tag_car_name(int car);
int wiring_tag_network_race();
int wiring_tag_spectator();

// A slot the wiring leaves null: its record, its name, its byte offset in
// the record and the area it waits for.
struct WaitingSlot {
  const char* record;
  const char* slot;
  size_t offset;
  const char* area;
};
// Every slot the wiring leaves null (wiring_waits.cpp).
const std::vector<WaitingSlot>& wiring_waiting_slots();
// The records the wiring installs, by name.
const std::vector<const char*>& wiring_records();
