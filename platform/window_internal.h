// What other platform modules need of the window that game code must not
// see: the SDL window behind a `plat::Window`.
#pragma once

struct SDL_Window;

namespace plat {

struct Window;

// The window's SDL window (null for a null window).
SDL_Window* window_sdl(Window* window);

}  // namespace plat

namespace plat {

// Reads SDL's queue once: every event goes to the input devices and the
// joystick layer, then becomes zero or more messages of the window's queue.
void events_pump();

}  // namespace plat
