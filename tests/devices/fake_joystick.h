// A joystick backend of our own for the tests: devices whose axes, buttons,
// capabilities and failures the test sets, and which record every
// force-feedback call in a log the test reads.
#pragma once
#include <string>
#include <vector>

#include "platform/joystick.h"

struct FakeJoystick {
  std::string product = "Fake Stick";
  int axis_count = 2;
  int button_count = 8;
  uint32_t device_type = plat::JOY_DEVTYPE_JOYSTICK | plat::JOY_SUBTYPE_TRADITIONAL << 8;
  bool force_feedback = false;
  std::vector<std::string> extra_effects;  // offered besides the constant force, ids 100..
  bool fail_open = false, fail_caps = false, fail_acquire = false, fail_effects = false;

  int32_t axes[plat::JOY_AXES] = {};  // raw readings, -32768..32767
  bool buttons[plat::JOY_BUTTONS] = {};
  bool lose_next_read = false;   // the next read reports Lost
  int release_after_reads = -1;  // every button lets go once `reads` reaches it

  // What the module did to the device.
  bool opened = false, acquired = false;
  uintptr_t handle = 0;  // of the last opening, never reused
  int32_t range_min[plat::JOY_AXES] = {}, range_max[plat::JOY_AXES] = {},
          dead_zone[plat::JOY_AXES] = {};
  int reads = 0;
  std::vector<std::string> log;  // force-feedback calls, one line each
};

namespace fakejoy {

// The attached devices, in enumeration order; cleared by reset().
std::vector<FakeJoystick>& devices();
const plat::JoystickBackend* backend();
void reset();
// Raw reading of a share of the travel, -1..1.
int32_t raw(float share);

}  // namespace fakejoy
