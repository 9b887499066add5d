// The wiring of neighbours: each function installs the hook record through
// which one module reaches another, so that neither includes the other's
// header. `main_startup` calls them in its order; main thread, before the
// modules they join are used.
#pragma once

// The video-card dialog lists and chooses the driver's adapters.
void wiring_video_card_driver();
// The language choice reads and writes "language" in the game store.
void wiring_language_store();
// The driver registers textures with the engine, asks the pack layer whether
// files exist and frees the engine's meshes.
void wiring_driver_neighbours();
// The engine draws through the driver record, reads its settings from the
// game store, resets its level of detail with the scene and takes the
// driver's view-projection matrix; its object frees release the driver's
// meshes and its scene reset ends the race scene.
void wiring_engine_driver();
// The input actions change the player's gear, cycle the race cameras and
// tear off a visor layer; the race frame reads the raw events and the
// player's controls through them, the car physics their digital flags, and
// its steering force reaches the force-feedback joystick.
void wiring_input_neighbours();
// The particles read the cars' wheels, engine damage and poses and the
// surfaces' dust.
void wiring_particles_neighbours();
// The car loaders load the computer drivers' parameters and reset a driver
// when its car is placed; the car step keeps the drivers' line places,
// asks them for their controls and reads their grip and drive factors.
void wiring_car_drivers();
// The car physics and the set-up of a session's cars reach the damage
// model; the dents of a body reach the renderer's meshes; the track
// surface's picture and traction map reach its textures and terrain maps.
void wiring_car_damage();
// The game sounds read the data folder, the game store, the race's cars and
// their motion, and the terrain table's slide, crash and roll sounds; the
// frame ring feeds them each pair of physics frames.
void wiring_sound_neighbours();
// The cameras read the fixed-camera table.
void wiring_camera_neighbours();
// The race session sets up, draws and ends the race scene through it, and
// its cars load their visual models and wheel scales there.
void wiring_race_scene();
// The menu shell reaches the program's stacks, the pointer, the display
// driver and the start-up options.
void wiring_shell();
// The loading screens and splash pictures pump the program's messages,
// see Escape among the raw events and sleep between two presents.
void wiring_loading_pump();
// The race session's cars read the shop catalogue and the current garage
// car; the menus reach the career's commands by name.
void wiring_career();
// The in-race display announces lap records, reads the tyre-wear option
// and loads its flag into the driver; the escape menu reads the raw key
// presses and pauses and resumes the sounds; the race session reaches the
// loading screens, the tags, the display and the escape menu.
void wiring_race_display();
// Parts of the shell's wiring (wiring_menus.cpp): the language texts and
// button sounds, the start-up steps (language table, the window hook) and
// the commands' neighbours (quit, clipboard, race session).
struct ShellNeighbours;
struct ShellStartNeighbours;
void wiring_shell_texts_and_sounds(ShellNeighbours* shell);
void wiring_shell_start_steps(ShellStartNeighbours* start);
void wiring_shell_commands();
// The race session reaches the callback stack and renderer, the cameras
// and particles, the sounds, the computer drivers, and the cars'
// recordings, skins and tyre options (wiring_race.cpp).
void wiring_race_program();
void wiring_race_presentation();
void wiring_race_input_sound();
void wiring_race_drivers();
void wiring_race_cars();
// The race scene dresses its cars in their skins and lays skid marks; the
// session sets its car slots up from skins and reads their classes, as do
// the car code and the sounds (wiring_skins.cpp).
void wiring_skins();
// The race session steps the visor mud and the exhaust flames, whose pops
// reach the car sounds; the winner's celebration reaches the callback
// stack, the movie player, the win music and the career's car, and the
// menus' command starts it (wiring_effects.cpp).
void wiring_race_effects();
