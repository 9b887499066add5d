// The raw keyboard and mouse: one stream of input events merged in the
// order they happened, with the current state and a press latch of every key
// and mouse button.
//
// Both devices are read in buffered mode (platform/input.h, 16 records
// each). `get_rawevent` keeps at most one pending record per device and hands
// out the one with the smaller sequence number, updating the state as it
// goes: a key or button down sets its state and its latch, an up clears the
// state only. The latch thus records a press until `clear_rawevent_latches`,
// so a key pressed and released between two frames is still seen by the
// next frame. The mouse wheel gives no event.
//
// A device that loses acquisition (the window lost the foreground) clears its
// state and is acquired again by the next read that can, so no key stays
// down; a buffer overflow clears the device's state too. No failure is
// fatal: a device that cannot be opened or acquired delivers no events.
//
// Main thread only.
#pragma once
#include <cstdint>

namespace plat {
struct Window;
}

enum RawEventKind : int32_t {
  RAW_MOUSE_X = 0,   // value: relative motion, positive to the right
  RAW_MOUSE_Y = 1,   // value: relative motion
  RAW_KEY_DOWN = 2,  // value: DirectInput key code 0..255
  RAW_KEY_UP = 3,
  RAW_BUTTON_DOWN = 4,  // value: button 0..3 (left, right, middle, fourth)
  RAW_BUTTON_UP = 5,
};

struct RawEvent {
  int32_t kind;
  int32_t value;
};

constexpr int RAW_KEY_COUNT = 256;
constexpr int RAW_BUTTON_COUNT = 4;
constexpr int RAW_DEVICE_BUFFER = 16;

// DirectInput key codes the game names.
enum : int32_t {
  DIK_ESCAPE = 0x01,
  DIK_T = 0x14,
  DIK_LBRACKET = 0x1A,
  DIK_RBRACKET = 0x1B,
  DIK_LCONTROL = 0x1D,
  DIK_LSHIFT = 0x2A,
  DIK_Z = 0x2C,
  DIK_X = 0x2D,
  DIK_C = 0x2E,
  DIK_RSHIFT = 0x36,
  DIK_LMENU = 0x38,
  DIK_SPACE = 0x39,
  DIK_F3 = 0x3D,
  DIK_F4 = 0x3E,
  DIK_F5 = 0x3F,
  DIK_F6 = 0x40,
  DIK_F7 = 0x41,
  DIK_F12 = 0x58,
  DIK_RCONTROL = 0x9D,
  DIK_RMENU = 0xB8,
  DIK_UP = 0xC8,
  DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD,
  DIK_DOWN = 0xD0,
  DIK_LWIN = 0xDB,
  DIK_RWIN = 0xDC,
};

// Opens and acquires both devices and clears every state and latch.
void init_rawevent(plat::Window* window);
// Unacquires and closes both devices.
void destroy_rawevent();

// The next event, or nullptr when none is waiting. The record is static and
// valid until the next call.
const RawEvent* get_rawevent();

void clear_rawevent_state();  // keys and buttons
void clear_rawevent_keys();
void clear_rawevent_mouse();
void clear_rawevent_latches();
void reacquire_rawevent_keyboard();
void reacquire_rawevent_mouse();

// Current state (1 while down) and latch (1 when pressed since the latches
// were last cleared); 0 for codes out of range.
int rawevent_key_down(int code);
int rawevent_key_latched(int code);
int rawevent_button_down(int button);
int rawevent_button_latched(int button);

// The key's name ("Left Arrow"), empty for codes without one or out of range.
const char* rawevent_key_name(int code);
// "Left Mouse Button" .. "Fourth Mouse Button", empty out of range.
const char* rawevent_button_name(int button);
