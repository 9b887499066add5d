/*
 * Holds the single record of race callbacks, which answers from the defaults until
 * ai_set_neighbours replaces it.
 */
#include "ai/ai_hooks.h"
#include "core/hook_record.h"

#include "race/car.h"
#include "race/car_physics_hooks.h"

namespace {

constexpr float kStepsPerSecond = 57.0f;

int default_physics_frame() { return car_frame_number; }
// Reads the frame through the installed record, so a replaced physics_frame drives this clock too:
// frame 114 gives 2 s.
float default_race_clock() { return float(ai_neighbours().physics_frame()) / kStepsPerSecond; }
// With 4 cars, slots 0 to 3 return themselves; -1 and 4 return -1.
int default_car_position(int car) { return car >= 0 && car < car_count ? car : -1; }
int default_car_in_position(int position) {
  return position >= 0 && position < car_count ? position : -1;
}
int default_tracked_cars() { return car_count; }

constexpr AiNeighbours kDefaults = {
    default_physics_frame,   default_race_clock,   default_car_position,
    default_car_in_position, default_tracked_cars,
};

// Constant-initialised, so its slots are set before any install.
AiNeighbours installed = kDefaults;

template <typename F>
void take(F& slot, F given, F fallback) {
  slot = given ? given : fallback;
}

}  // namespace

void ai_set_neighbours(const AiNeighbours* n) {
  hook_record_install("AiNeighbours", &installed, n, kDefaults);
}

const AiNeighbours& ai_neighbours() { return installed; }
