// Puts the control recordings and path recordings into the car module's hook
// slots that ask for them (loading, rewinding, playing and appending), so
// the program's wiring and the tests join them in one call; the other slots
// stay as they are. Main thread only.
#pragma once
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/car_physics_hooks.h"

void race_recordings_fill_car_hooks(CarNeighbours* car, CarPhysicsNeighbours* physics,
                                    CarFrameNeighbours* frame);

// The recordings as the car physics and the frame reach them: a car's
// recorded controls (sanitised), a step's controls appended, its pose
// stored, its recorded point and velocity, and its recorded frame played.
void recordings_play_controls(int car, CarControls* out);
void recordings_append_controls(int car, const CarControls* controls);
void recordings_store_path(int car);
void recordings_predict_path(int car, Vector3* point, Vector3* velocity);
void recordings_play_path(int car, FrameCarRecord* record);
