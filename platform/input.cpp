/*
 * Turns SDL events into buffered keyboard and mouse records that a reader drains one at a time.
 * The event pump hands events to input_note_event, which either moves acquisition along with the
 * focus or passes key, motion, button and wheel changes to add_record. Both devices live in
 * g_devices and draw sequence numbers from one counter. A reader opens a device, acquires it, then
 * reads; acquire and read may run the pump themselves, so the device state can change in the
 * middle of those calls. The inject functions push synthetic events into SDL's queue, so they take
 * the same route as real input.
 */
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "platform/input_internal.h"
#include "platform/window_internal.h"

namespace plat {

namespace {

// SDL scancode -> DirectInput key code. Extended keys carry 0x80 above their
// base scan code, as DirectInput numbers them.
struct KeyPair {
  SDL_Scancode scancode;
  uint8_t code;
};

// Each scancode and each code appears once, so the table can be searched in both directions. Code
// 0 is unused and means "no key". Right Ctrl shows the extended rule: left Ctrl is 29, and 29 +
// 128 = 157.
constexpr KeyPair kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},
    {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112},
    {SDL_SCANCODE_INTERNATIONAL4, 121},
    {SDL_SCANCODE_INTERNATIONAL5, 123},
    {SDL_SCANCODE_INTERNATIONAL3, 125},
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
};

// Built at compile time as a direct lookup by scancode; entries absent from kKeyTable keep the 0
// of the value-initialised array.
constexpr auto kCodeOfScancode = [] {
  std::array<uint8_t, SDL_NUM_SCANCODES> table{};
  for (const KeyPair& p : kKeyTable) table[p.scancode] = p.code;
  return table;
}();

// Records are held only while `acquired` is set, since losing or giving up the acquisition clears
// them. `wanted` outlives a focus loss and `acquired` does not; the difference tells
// regain_acquisition which devices to bring back. `lost` and `acquired` can both be true after the
// focus has returned and before the reader has looked.
struct Device {
  bool open = false;
  bool wanted = false;  // acquired by the reader; comes back with the focus
  bool acquired = false;
  bool lost = false;      // the next read reports Lost
  bool overflow = false;  // records were dropped since the last read
  size_t capacity = 0;
  std::deque<InputRecord> records;
};

// Indexed by the InputDevice value, so the size and order must match that enum.
std::array<Device, 2> g_devices;
// Incremented before use, so the first record gets 1. Dropped input takes no number.
uint32_t g_sequence = 0;
bool g_focus = true;
uint32_t g_focus_losses = 0;

Device& device_of(InputDevice d) { return g_devices[size_t(d)]; }

bool is_motion(uint32_t offset) {
  return offset == MOUSE_OFS_X || offset == MOUSE_OFS_Y || offset == MOUSE_OFS_Z;
}

// Makes room in a full mouse buffer: relative motion of one axis adds up, so
// every motion record joins the first record of its axis since the last
// button record (keeping that one's sequence number). Presses and releases
// stay in their order among the motion; only a buffer full of button records
// is left full. A fast mouse gives a motion record per millisecond, more
// than the buffer holds in a frame, and a lost release or press would leave
// the buttons' state wrong.
void join_motion(Device& dev) {
  std::deque<InputRecord> joined;
  size_t segment = 0;  // where the records after the last button record start
  // Example: X+3, X+2, button down, X-1, X+4 becomes X+5, button down, X+3, five records down to
  // three. Motion that cancels out stays as a record with data 0.
  for (const InputRecord& r : dev.records) {
    if (is_motion(r.offset)) {
      // The search starts at `segment`, so motion made after a click is never added to motion made
      // before it; a reader would otherwise see the click at the wrong position.
      auto same = std::find_if(joined.begin() + std::ptrdiff_t(segment), joined.end(),
                               [&](const InputRecord& j) { return j.offset == r.offset; });
      if (same != joined.end()) {
        same->data += r.data;  // two's complement: the signed sum
        continue;
      }
    }
    joined.push_back(r);
    // Taken after the push, so the new segment begins just behind the button record.
    if (!is_motion(r.offset)) segment = joined.size();
  }
  dev.records.swap(joined);
}

void add_record(InputDevice d, uint32_t offset, uint32_t data) {
  Device& dev = device_of(d);
  // Input that arrives while the device is not acquired is discarded without setting `overflow`.
  if (!dev.open || !dev.acquired) return;
  if (dev.records.size() >= dev.capacity && d == InputDevice::Mouse) join_motion(dev);
  // Tested again because joining may have freed nothing, and a keyboard buffer is never joined.
  // The newest record is the one dropped; those already waiting stay intact.
  if (dev.records.size() >= dev.capacity) {
    dev.overflow = true;
    return;
  }
  dev.records.push_back({offset, data, ++g_sequence});
}

void set_relative_mouse(bool on) {
  // Refused by drivers without a pointer (dummy); the motion still arrives.
  SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// Leaves `wanted` alone so that regain_acquisition can restore the device. Devices that were not
// acquired are skipped and so report no Lost. `overflow` is cleared with the records, as Lost
// already tells the reader that input is missing.
void lose_acquisition() {
  for (Device& dev : g_devices) {
    if (!dev.acquired) continue;
    dev.acquired = false;
    dev.lost = true;
    dev.overflow = false;
    dev.records.clear();
  }
  set_relative_mouse(false);
}

// Devices the reader had acquired record again from the moment the focus
// returns; their reader still sees the Lost of the focus loss first.
void regain_acquisition() {
  // `lost` is deliberately kept: after focus lost, focus gained and a press of A, the first read
  // gives Lost and the second gives A. The buffer needs no clearing here because lose_acquisition
  // emptied it.
  for (size_t i = 0; i < g_devices.size(); ++i) {
    Device& dev = g_devices[i];
    if (!dev.open || !dev.wanted || dev.acquired) continue;
    dev.acquired = true;
    if (InputDevice(i) == InputDevice::Mouse) set_relative_mouse(true);
  }
}

// SDL buttons left, right, middle, X1 -> buttons 0..3; -1 for others.
int button_index(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
  }
}

}  // namespace

uint32_t input_key_code_from_scancode(int scancode) {
  // The range test comes before the cast, which would turn a negative scancode into a huge index.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kCodeOfScancode[size_t(scancode)];
}

bool input_inject_key(uint32_t code, bool down) {
  for (const KeyPair& p : kKeyTable) {
    if (p.code != code) continue;
    // Zeroing the event leaves `repeat` at 0; input_note_event would ignore the key otherwise.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = p.scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(p.scancode);
    // SDL_PushEvent returns 1 when queued, 0 when an event filter dropped it and a negative value
    // on error, so only 1 counts as success.
    return SDL_PushEvent(&e) == 1;
  }
  return false;
}

// `yrel` stays 0, so at most an X record results. A `dx` of 0 can be queued successfully and still
// give no record.
bool input_inject_mouse_motion(int dx) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  return SDL_PushEvent(&e) == 1;
}

bool input_inject_mouse_button(int button, bool down) {
  // The inverse of button_index and must stay in step with it. SDL numbers the middle button
  // before the right one, so the index cannot be computed by adding an offset.
  constexpr Uint8 kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                SDL_BUTTON_X1};
  if (button < 0 || button > 3) return false;
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = kButtons[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return SDL_PushEvent(&e) == 1;
}

bool input_inject_text(const char* utf8) {
  SDL_Event e{};
  // The terminator must fit as well, hence `>=`: a string as long as the array is refused, not
  // cut.
  if (!utf8 || std::strlen(utf8) >= sizeof e.text.text) return false;
  e.type = SDL_TEXTINPUT;
  std::memcpy(e.text.text, utf8, std::strlen(utf8) + 1);
  return SDL_PushEvent(&e) == 1;
}

// Window focus events change the acquisition; the input events become records. Other types, text
// input among them, leave the devices untouched.
void input_note_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        g_focus = true;
        regain_acquisition();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        g_focus = false;
        ++g_focus_losses;
        lose_acquisition();
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) break;
      uint32_t code = input_key_code_from_scancode(e.key.keysym.scancode);
      if (code) add_record(InputDevice::Keyboard, code, e.type == SDL_KEYDOWN ? INPUT_DOWN : 0);
      break;
    }
    case SDL_MOUSEMOTION:
      // One SDL motion event can give two records, X before Y, with consecutive sequence numbers.
      // An axis that did not move gives none. Negative motion is stored modulo 2^32, so -5 becomes
      // 0xFFFFFFFB and reads back as -5 when cast to a signed type.
      if (e.motion.xrel) add_record(InputDevice::Mouse, MOUSE_OFS_X, uint32_t(e.motion.xrel));
      if (e.motion.yrel) add_record(InputDevice::Mouse, MOUSE_OFS_Y, uint32_t(e.motion.yrel));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = button_index(e.button.button);
      if (b >= 0)
        add_record(InputDevice::Mouse, MOUSE_OFS_BUTTON0 + uint32_t(b),
                   e.type == SDL_MOUSEBUTTONDOWN ? INPUT_DOWN : 0);
      break;
    }
    case SDL_MOUSEWHEEL:
      // Two steps in the negative direction give -240, stored as 0xFFFFFF10. Horizontal wheel
      // movement gives no record.
      if (e.wheel.y) add_record(InputDevice::Mouse, MOUSE_OFS_Z, uint32_t(e.wheel.y * 120));
      break;
    default: break;
  }
}

bool input_window_has_focus() { return g_focus; }
uint32_t input_focus_losses() { return g_focus_losses; }

bool input_device_open(InputDevice d, int buffer_size) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  Device& dev = device_of(d);
  // Reopening starts from scratch: earlier records, flags and the acquisition are gone, and the
  // reader has to acquire again.
  dev = Device{};
  dev.open = true;
  // At least one slot, because with a capacity of 0 add_record would refuse every record.
  dev.capacity = size_t(buffer_size < 1 ? 1 : buffer_size);
  return true;
}

void input_device_close(InputDevice d) {
  // Must come before the reset: unacquiring switches relative mouse mode off only if it still
  // finds `acquired` set.
  input_device_unacquire(d);
  device_of(d) = Device{};
}

bool input_device_is_open(InputDevice d) { return device_of(d).open; }

bool input_device_acquire(InputDevice d) {
  Device& dev = device_of(d);
  if (!dev.open) return false;
  events_pump();  // learn whether the window holds the focus now
  // Returning before `wanted` is set means that a first acquire refused for lack of focus is not
  // completed later by regain_acquisition; the caller has to try again.
  if (!g_focus) return false;
  dev.wanted = true;
  // The pump above may already have restored the device through regain_acquisition. In that case
  // its records and a pending Lost are kept; only a fresh acquisition starts with a clean buffer.
  if (!dev.acquired) {
    dev.acquired = true;
    dev.lost = false;
    dev.overflow = false;
    dev.records.clear();
    if (d == InputDevice::Mouse) set_relative_mouse(true);
  }
  return true;
}

void input_device_unacquire(InputDevice d) {
  Device& dev = device_of(d);
  // Cleared before the early return: during a focus loss `acquired` is already false, and a
  // `wanted` left set would bring the device back against the reader's wish.
  dev.wanted = false;
  if (!dev.acquired) return;
  dev.acquired = false;
  dev.records.clear();
  dev.overflow = false;
  if (d == InputDevice::Mouse) set_relative_mouse(false);
}

// Writes `*out` only when the result is Ok or Overflow. An unacquired device is not pumped, so
// reading alone does not notice a returning focus; acquiring does.
InputResult input_device_read(InputDevice d, InputRecord* out) {
  Device& dev = device_of(d);
  if (!dev.open) return InputResult::Failed;
  // Pumping can take the focus away and clear the buffer, so the tests of `lost`, `acquired` and
  // `records` have to follow it.
  if (dev.acquired && dev.records.empty()) events_pump();
  // Tested before `acquired`, because a device restored with the focus is acquired again and still
  // owes its reader one Lost.
  if (dev.lost) {
    dev.lost = false;
    return InputResult::Lost;
  }
  if (!dev.acquired) return InputResult::NotAcquired;
  if (dev.records.empty()) return InputResult::Empty;
  *out = dev.records.front();
  dev.records.pop_front();
  // Reported once, with the first record read after the drop. With a keyboard capacity of 2 and
  // presses of A, B and C, C is dropped: the reads give Overflow with A, Ok with B, then Empty if
  // nothing new arrives.
  bool overflow = dev.overflow;
  dev.overflow = false;
  return overflow ? InputResult::Overflow : InputResult::Ok;
}

}  // namespace plat
