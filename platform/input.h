// The buffered keyboard and mouse devices, over SDL's events.
//
// Each device keeps a buffer of records in arrival order, filled by the one
// event pump of the window module (platform/window.cpp) while the device is
// acquired. A record is {object offset, data, sequence number}; the sequence
// number is shared by both devices, so records of the two can be merged in
// the order they happened.
//
//   keyboard   offset = the key's DirectInput code (1..255, from a table of
//              our own over SDL scancodes), data 0x80 down, 0 up. Key repeats
//              and scancodes without a code give no record.
//   mouse      offset MOUSE_OFS_X / _Y / _Z with data the signed relative
//              motion (wheel on Z); offset MOUSE_OFS_BUTTON0 + n for buttons
//              0..3 (SDL buttons left, right, middle, X1) with data 0x80 down,
//              0 up.
//
// Acquisition follows the window's foreground: acquiring fails while the
// window lacks the focus; losing the focus unacquires both devices, empties
// their buffers, and makes the next read report `Lost` once (then
// `NotAcquired`). A device acquired by its reader records again from the
// moment the focus returns, so a re-acquire then succeeds without losing
// what came after the focus. While the mouse is acquired, SDL's relative mouse mode
// holds the pointer so motion is reported without an edge.
//
// A full mouse buffer first joins its motion records (the motion of one
// axis between two button records becomes one record with the sum), so
// motion alone never fills it. A buffer that stays full drops the records
// that follow; the next read reports `Overflow` together with the oldest
// record, so the reader can clear whatever state the lost records would
// have changed.
//
// Main thread only.
#pragma once
#include <cstdint>

namespace plat {

enum class InputDevice : int { Keyboard = 0, Mouse = 1 };

// Object offsets of the mouse's records.
enum : uint32_t {
  MOUSE_OFS_X = 0,
  MOUSE_OFS_Y = 4,
  MOUSE_OFS_Z = 8,
  MOUSE_OFS_BUTTON0 = 12,  // buttons 0..3 at 12..15
};

// Data byte of a key or button record that is down.
constexpr uint32_t INPUT_DOWN = 0x80;

struct InputRecord {
  uint32_t offset;
  uint32_t data;      // signed motion for the mouse axes
  uint32_t sequence;  // shared by both devices; compare by signed difference
};

enum class InputResult {
  Ok,           // a record was read
  Overflow,     // a record was read; records after a full buffer were lost
  Empty,        // nothing waiting
  Lost,         // acquisition was lost (focus); the device is unacquired
  NotAcquired,  // the device is not acquired
  Failed,       // the device is not open
};

// Opens the device with room for `buffer_size` records (at least 1). False
// when SDL's video is not running (no events can arrive).
bool input_device_open(InputDevice device, int buffer_size);
void input_device_close(InputDevice device);
bool input_device_is_open(InputDevice device);
// True on success; fails while the window is not in the foreground.
bool input_device_acquire(InputDevice device);
void input_device_unacquire(InputDevice device);
// Takes the oldest record; pumps the events first when the buffer is empty.
InputResult input_device_read(InputDevice device, InputRecord* out);

// The DirectInput key code of an SDL scancode, 0 for none.
uint32_t input_key_code_from_scancode(int scancode);

// Test support: puts a press (or release) of the key with DirectInput code
// `code` into the event queue, as the keyboard itself would; the one event
// pump delivers it. False when no key has the code or the queue refuses it.
bool input_inject_key(uint32_t code, bool down);
// Test support, as above: a sideways mouse motion of `dx`, and a press or
// release of mouse button 0..3 (left, right, middle, fourth).
bool input_inject_mouse_motion(int dx);
bool input_inject_mouse_button(int button, bool down);
// Test support, as above: typed text (UTF-8, at most 31 bytes), as the
// keyboard's text input delivers it.
bool input_inject_text(const char* utf8);

}  // namespace plat
