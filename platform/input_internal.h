// What the event pump and the joystick layer need of the input devices,
// kept from game code: the pump hands every SDL event to the devices, and
// both the devices and the joysticks follow the window's foreground.
#pragma once
#include <cstdint>

union SDL_Event;

namespace plat {

// Called by the event pump for every SDL event, before it becomes a message.
void input_note_event(const SDL_Event& event);
// True while the program's window holds the focus (true until told otherwise).
bool input_window_has_focus();
// How many times the window has lost the focus; a device acquired before a
// change of this count has lost its acquisition.
uint32_t input_focus_losses();
// Called by the event pump for joystick hot-plug events (platform/joystick.cpp).
void joystick_note_event(const SDL_Event& event);

}  // namespace plat
