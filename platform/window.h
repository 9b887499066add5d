// The window and its message queue, over SDL2.
//
// One window per program. Messages come from two places: SDL's events, which
// are turned into messages as they are pumped, and messages posted by the
// program. A message is {window, id, wparam, lparam}; the window procedure
// given at creation receives what `msg_dispatch` hands it.
//
// What arrives as what:
//   focus gained / lost      MSG_ACTIVATE (wparam 1 / 0), then MSG_ACTIVATEAPP (1 / 0)
//   window close, SIGINT,
//   SIGTERM                  the quit message (msg_get returns 0, wparam 0)
//   keys                     MSG_KEYDOWN / MSG_KEYUP, wparam a virtual key (VK_*)
//   text typed               MSG_CHAR, wparam the character (Windows-1252)
//   mouse                    MSG_MOUSEMOVE, MSG_[LR]BUTTON{DOWN,UP}, lparam x | y << 16
// Ctrl+C, Ctrl+V and Shift+Insert become MSG_COMMAND 45001, 45002, 45002
// when the game's accelerator table is loaded.
//
// The same pump hands every SDL event to the buffered keyboard and mouse
// devices (platform/input.h) and the joystick hot-plug notices to the
// joystick layer (platform/joystick.h) before it becomes a message, so a
// modal loop that peeks messages also keeps the devices fed.
//
// Headless: without a display, `video_init` falls back to SDL's offscreen
// and then dummy video drivers; everything else runs the same code.
// Main thread only.
#pragma once
#include <cstdint>

namespace plat {

struct Window;

enum : uint32_t {
  MSG_NULL = 0,
  MSG_DESTROY = 0x0002,
  MSG_ACTIVATE = 0x0006,
  MSG_CLOSE = 0x0010,
  MSG_QUIT = 0x0012,
  MSG_ACTIVATEAPP = 0x001C,
  MSG_KEYDOWN = 0x0100,
  MSG_KEYUP = 0x0101,
  MSG_CHAR = 0x0102,
  MSG_COMMAND = 0x0111,
  MSG_SYSCOMMAND = 0x0112,
  MSG_MOUSEMOVE = 0x0200,
  MSG_LBUTTONDOWN = 0x0201,
  MSG_LBUTTONUP = 0x0202,
  MSG_RBUTTONDOWN = 0x0204,
  MSG_RBUTTONUP = 0x0205,
  MSG_MOUSEWHEEL = 0x020A,
  MSG_USER = 0x0400,
};

// System commands that MSG_SYSCOMMAND carries in its low word.
enum : uint32_t { SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };

// Virtual keys (the values the game's keyboard code compares).
enum : uint32_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,
  VK_F12 = 0x7B,
  VK_MULTIPLY = 0x6A,  // the numeric keypad's *
};

enum : uint32_t { CMD_COPY = 45001, CMD_PASTE = 45002 };

struct Message {
  Window* window;
  uint32_t id;
  uintptr_t wparam;
  intptr_t lparam;
};

using WindowProc = intptr_t (*)(Window* window, uint32_t id, uintptr_t wparam, intptr_t lparam);

// Starts SDL's video (with the headless fallback). True on success.
bool video_init();
void video_shutdown();
// True when SDL runs a real display driver (not offscreen or dummy).
bool video_has_display();

// Creates the program's window. Sizes below 1 are raised to 1 (SDL refuses 0).
Window* window_create(const char* title, WindowProc proc, int x, int y, int w, int h, bool visible);
void window_destroy(Window* window);
// Replaces the window's procedure; the previous one, for the new one to pass
// messages on to.
WindowProc window_set_proc(Window* window, WindowProc proc);
Window* window_main();                     // the window created last, nullptr when none
void window_show(Window* window);          // show normally (restore)
void window_send_to_back(Window* window);  // behind others, not activated
void window_move(Window* window, int x, int y, int w, int h);
// Asks for a window of w x h pixels for a graphics device's back buffer
// (sizes below 1 are raised to 1); a window full screen from an earlier
// request leaves full screen first. With `fullscreen` and a display that
// has a mode of w x h, the window goes full screen in it at `refresh_rate`
// Hz (0: any), and stays a plain w x h window when no window manager
// carries that out; without such a mode, and headless, it is a plain
// window of w x h. What the window really gets is the display's and the
// window manager's choice: read it with window_drawable_size.
void window_request_size(Window* window, int w, int h, int refresh_rate, bool fullscreen);
// The size in pixels of what the window shows (the drawable a device
// presents into); false, leaving the outputs alone, for a null window. On
// X11 the display server is asked, because SDL records a full-screen
// request's mode size even when no window manager carries the request out.
bool window_drawable_size(Window* window, int* w, int* h);
// The refresh rate in Hz of the display the window is on; 0 when it is not
// known (headless, a null window, or a display that does not say).
int window_refresh_rate(Window* window);
void cursor_show();

// True when a message is waiting; copies it without removing it.
bool msg_peek(Message* out);
// Removes the next waiting message into `out`; false when none waits (never blocks).
bool msg_take(Message* out);
// Removes the next message, waiting for one. Returns 0 for the quit message
// (its code in wparam), 1 otherwise.
int msg_get(Message* out);
// Waits until a message is waiting (true) or `timeout_ms` have passed
// (false); kWaitForever waits for the next message however long it takes.
// The thread sleeps in the host's event wait meanwhile.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
bool msg_wait(uint32_t timeout_ms);
void msg_post(Window* window, uint32_t id, uintptr_t wparam, intptr_t lparam);
void msg_post_quit(int code);
// A hand-over of the keyboard and pointer (a race to the menus, the menus to
// a race): the key presses, typed characters, pointer moves and presses
// still waiting for the one that gives the input up are dropped (their
// releases stay, so nobody keeps a key down), and a key still held down
// gives no repeats and no characters until it comes up.
void msg_drop_pending_input();
// Accelerators: with the table loaded, a key-down message that matches is
// sent to the window as MSG_COMMAND and consumed (returns true).
void accel_load_game_table();
bool accel_translate(Window* window, const Message& msg);
// Typed text arrives as MSG_CHAR already; kept for the loop's shape.
void msg_translate(const Message& msg);
intptr_t msg_dispatch(const Message& msg);
intptr_t window_default_proc(Window* window, uint32_t id, uintptr_t wparam, intptr_t lparam);

// Keyboard state at this moment (for "Shift held at start-up").
bool key_shift_down();

}  // namespace plat
