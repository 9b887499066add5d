#include <string>

#include "tools/mkdemo/demo.h"

// The player's controls in the game store: the keyboard set (arrow keys to
// steer, accelerate and brake, X and Z for the gears, Space for the camera,
// Left Shift for half lock, the brackets to look, T to tear off), steady
// mouse steering and pedal travel, the joystick's axes uncalibrated at
// their full range, force feedback on.
std::string demo_input_store_keys() {
  struct Key {
    int action, code;
  };
  constexpr Key kKeys[] = {{0, 0xCB}, {1, 0xCD}, {2, 0xC8}, {3, 0xD0}, {4, 0x2D}, {5, 0x2C},
                           {6, 0x39}, {7, 0x2A}, {8, 0x1A}, {9, 0x1B}, {10, 0x14}};
  std::string s = "\n[input config]\n\n";
  s += "steering linearity = 1.2\n";
  s += "mouse steering sensitivity = 0.0023\n";
  for (const Key& k : kKeys) {
    s += "action " + std::to_string(k.action) + " type = 1\n";
    s += "action " + std::to_string(k.action) + " key val = " + std::to_string(k.code) + "\n";
  }
  for (int a = 0; a < 6; ++a) {
    s += "joystick axis " + std::to_string(a) + " minimum = -1\n";
    s += "joystick axis " + std::to_string(a) + " maximum = 1\n";
    s += "joystick axis " + std::to_string(a) + " centre = 0\n";
  }
  s += "use force feedback = 1\n";
  s += "joystick device calibrated = 0\n";
  return s;
}
