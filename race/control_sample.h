// The player's controls of one physics frame, five 32-bit words: built by
// the input actions once per displayed frame and stored by the race in every
// new physics frame, from which replays and the network take them.
#pragma once
#include <cstdint>

struct ControlSample {
  float throttle;          // accelerate value, 0..1
  float brake;             // brake value, 0..1
  float steering;          // turn left - turn right, -1..1, positive to the left
  int32_t handbrake;       // 0 or 1; always 0 from the input code
  int32_t look_direction;  // look right - look left: -1, 0 or 1
};
static_assert(sizeof(ControlSample) == 5 * 4, "a control sample is 5 words");
