// What the joystick and force-feedback modules share.
#pragma once
#include "platform/joystick.h"

// The backend in use (never null).
const plat::JoystickBackend* joy_backend();

// Starts force feedback on a device whose capabilities have it: picks the
// raw-force or the constant-force effect, creates it and turns the actuators
// on. Leaves no active record when the device's effects or information
// cannot be read.
void ffjoy_init(plat::JoyDevice* device, const plat::JoyCaps& caps);
// Creates the effect of the active record (releasing one made before).
void ffjoy_set_vector_init();
