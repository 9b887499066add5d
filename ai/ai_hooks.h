// What the computer drivers need of the race around them: the physics frame
// number, the race clock and the race positions. The frame pacing and the
// lap tracking fill the record through the program's wiring (and tests
// with their own); every slot has a default that answers as a race without
// lap tracking would: the physics' frame number, a clock of frame / 57 s,
// each car in the position of its slot, every car tracked.
//
// Main thread only.
#pragma once

struct AiNeighbours {
  // The number of the physics frame being stepped.
  int (*physics_frame)();
  // Seconds of race time.
  float (*race_clock)();
  // Race position of a car, 0 = leader, -1 when not tracked.
  int (*car_position)(int car);
  // The car in a race position, -1 none.
  int (*car_in_position)(int position);
  // Number of cars the lap tracking counts.
  int (*tracked_cars)();
};

// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void ai_set_neighbours(const AiNeighbours* neighbours);
// The installed record; every slot is set.
const AiNeighbours& ai_neighbours();
