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
