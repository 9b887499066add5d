/*
 * Merges buffered keyboard and mouse records into one ordered event stream and derives the state
 * and latch tables from it. read_keyboard and read_mouse each keep one translated record in a
 * pending slot; get_rawevent takes the older one, applies it to the tables and returns it. The
 * tables therefore advance only as events are taken, and a caller who wants the current state has
 * to call get_rawevent until it returns nullptr. Each acquisition is preceded by clearing that
 * device's state, because releases may have gone unseen in the meantime.
 */
#include "devices/rawevent.h"

#include <array>
#include <cstring>

#include "core/etrace.h"
#include "platform/input.h"

namespace {

using plat::InputDevice;
using plat::InputRecord;
using plat::InputResult;

// One translated record waiting to be handed out. The sequence number is kept only to order it
// against the other device's record.
struct Pending {
  bool pending = false;
  RawEvent event{};
  uint32_t sequence = 0;
};

// acquired is this module's own note of the device's status. A read that reports Lost or
// NotAcquired resets it, which makes a later read try to acquire again.
struct DeviceState {
  bool acquired = false;
  Pending pending;
};

DeviceState g_keyboard, g_mouse;
std::array<int, RAW_KEY_COUNT> g_key_state{}, g_key_latch{};
std::array<int, RAW_BUTTON_COUNT> g_button_state{}, g_button_latch{};
// The single result slot behind get_rawevent's pointer; the next event overwrites it.
RawEvent g_out{};

struct KeyName {
  int code;
  const char* name;
};

// Codes from 128 up are the extended keys, the base scan code plus 128: Enter is 28 and Keypad
// Enter 156, Left Control 29 and Right Control 157.
constexpr KeyName kKeyNameList[] = {
    {1, "Escape"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "-"},
    {13, "="},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "["},
    {27, "]"},
    {28, "Enter"},
    {29, "Left Control"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, ";"},
    {40, "'"},
    {41, "^"},
    {42, "Left Shift"},
    {43, "\\"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, ","},
    {52, "."},
    {53, "/"},
    {54, "Right Shift"},
    {55, "Keypad *"},
    {56, "Left Alt"},
    {57, "Space"},
    {58, "Caps Lock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "Num Lock"},
    {70, "Scroll Lock"},
    {71, "Keypad 7"},
    {72, "Keypad 8"},
    {73, "Keypad 9"},
    {74, "Keypad -"},
    {75, "Keypad 4"},
    {76, "Keypad 5"},
    {77, "Keypad 6"},
    {78, "Keypad +"},
    {79, "Keypad 1"},
    {80, "Keypad 2"},
    {81, "Keypad 3"},
    {82, "Keypad 0"},
    {83, "Keypad ."},
    {87, "F11"},
    {88, "F12"},
    {100, "F13"},
    {101, "F14"},
    {102, "F15"},
    {112, "Kana"},
    {121, "Convert"},
    {123, "No Convert"},
    {125, "Yen"},
    {141, "Keypad ="},
    {144, "Circumflex"},
    {145, "At"},
    {146, ":"},
    {147, "Underline"},
    {148, "Kanji"},
    {149, "Stop"},
    {150, "Ax"},
    {151, "Unlabeled"},
    {156, "Keypad Enter"},
    {157, "Right Control"},
    {179, "Keypad ,"},
    {181, "Keypad /"},
    {183, "Print Screen"},
    {184, "Right Alt"},
    {197, "Pause"},
    {199, "Home"},
    {200, "Up Arrow"},
    {201, "Page Up"},
    {203, "Left Arrow"},
    {205, "Right Arrow"},
    {207, "End"},
    {208, "Down Arrow"},
    {209, "Page Down"},
    {210, "Insert"},
    {211, "Delete"},
    {219, "Left Windows"},
    {220, "Right Windows"},
    {221, "AppMenu"},
};

// Built at compile time, so a listed code outside the table would not compile. Codes missing from
// the list, such as 84, map to an empty string and not to a null pointer.
constexpr auto kKeyNames = [] {
  std::array<const char*, RAW_KEY_COUNT> table{};
  table.fill("");
  for (const KeyName& k : kKeyNameList) table[size_t(k.code)] = k.name;
  return table;
}();

constexpr const char* kButtonNames[RAW_BUTTON_COUNT] = {
    "Left Mouse Button", "Right Mouse Button", "Middle Mouse Button", "Fourth Mouse Button"};

// Makes sure the device is acquired, clearing its state before each try.
bool ensure_acquired(DeviceState& dev, InputDevice which, void (*clear)()) {
  if (dev.acquired) return true;
  if (!plat::input_device_is_open(which)) return false;
  // Only the state is cleared; latches survive, so a press seen before the loss still counts.
  clear();
  dev.acquired = plat::input_device_acquire(which);
  return dev.acquired;
}

void read_keyboard() {
  // An event not yet handed out must not be overwritten; newer records wait in the device's
  // buffer.
  if (g_keyboard.pending.pending) return;
  if (!ensure_acquired(g_keyboard, InputDevice::Keyboard, clear_rawevent_keys)) return;
  InputRecord record;
  switch (plat::input_device_read(InputDevice::Keyboard, &record)) {
    case InputResult::Lost:
      // Must be reset first, because the reacquire function returns early while the flag is set.
      // No event comes from this call even if the device is regained.
      g_keyboard.acquired = false;
      reacquire_rawevent_keyboard();
      return;
    // Records were lost, so it is unknown which keys are still held. The record that came with the
    // overflow is still used as an event below.
    case InputResult::Overflow: clear_rawevent_keys(); break;
    case InputResult::Ok: break;
    case InputResult::NotAcquired: g_keyboard.acquired = false; return;
    default: return;
  }
  Pending& p = g_keyboard.pending;
  p.pending = true;
  p.event.kind = (record.data & plat::INPUT_DOWN) ? RAW_KEY_DOWN : RAW_KEY_UP;
  // The mask keeps the code within the 256 entries, which lets get_rawevent index the key tables
  // without a check.
  p.event.value = int32_t(record.offset & 0xFF);
  p.sequence = record.sequence;
}

void read_mouse() {
  if (g_mouse.pending.pending) return;
  if (!ensure_acquired(g_mouse, InputDevice::Mouse, clear_rawevent_mouse)) return;
  // Loops because some mouse records give no event and are skipped; the keyboard reader turns each
  // record into one.
  for (;;) {
    InputRecord record;
    InputResult r = plat::input_device_read(InputDevice::Mouse, &record);
    if (r == InputResult::Lost) {
      g_mouse.acquired = false;
      reacquire_rawevent_mouse();
      return;
    }
    if (r == InputResult::NotAcquired) {
      g_mouse.acquired = false;
      return;
    }
    if (r == InputResult::Overflow) clear_rawevent_mouse();
    if (r != InputResult::Ok && r != InputResult::Overflow) return;
    RawEvent e{};
    if (record.offset == plat::MOUSE_OFS_X) {
      e = {RAW_MOUSE_X, int32_t(record.data)};
    } else if (record.offset == plat::MOUSE_OFS_Y) {
      e = {RAW_MOUSE_Y, int32_t(record.data)};
    } else if (record.offset >= plat::MOUSE_OFS_BUTTON0 &&
               record.offset < plat::MOUSE_OFS_BUTTON0 + RAW_BUTTON_COUNT) {
      // The range test above limits the button number to 0..3, so it can index the button tables
      // directly.
      bool down = record.data & plat::INPUT_DOWN;
      e = {down ? RAW_BUTTON_DOWN : RAW_BUTTON_UP,
           int32_t(record.offset - plat::MOUSE_OFS_BUTTON0)};
    } else {
      continue;  // the wheel and anything else: not an event
    }
    g_mouse.pending = {true, e, record.sequence};
    return;
  }
}

}  // namespace

void init_rawevent(plat::Window*) {
  // Mouse: exclusive and foreground; keyboard: non-exclusive and foreground.
  // Both follow the window's focus in the platform layer.
  g_mouse = DeviceState{};
  g_keyboard = DeviceState{};
  if (plat::input_device_open(InputDevice::Mouse, RAW_DEVICE_BUFFER)) {
    clear_rawevent_mouse();
    // A failed acquire is not reported here; ensure_acquired tries again on each read.
    g_mouse.acquired = plat::input_device_acquire(InputDevice::Mouse);
  } else {
    debug_print("rawevent: no mouse\n");
  }
  if (plat::input_device_open(InputDevice::Keyboard, RAW_DEVICE_BUFFER)) {
    clear_rawevent_keys();
    g_keyboard.acquired = plat::input_device_acquire(InputDevice::Keyboard);
  } else {
    debug_print("rawevent: no keyboard\n");
  }
  clear_rawevent_state();
  clear_rawevent_latches();
}

void destroy_rawevent() {
  // Closing leaves the state and latch tables as they are; init_rawevent clears them.
  if (g_keyboard.acquired) plat::input_device_unacquire(InputDevice::Keyboard);
  if (g_mouse.acquired) plat::input_device_unacquire(InputDevice::Mouse);
  plat::input_device_close(InputDevice::Keyboard);
  plat::input_device_close(InputDevice::Mouse);
  g_keyboard = DeviceState{};
  g_mouse = DeviceState{};
}

const RawEvent* get_rawevent() {
  read_keyboard();
  read_mouse();
  Pending* chosen = nullptr;
  if (g_keyboard.pending.pending && g_mouse.pending.pending) {
    // The signed difference keeps the order right when the counter wraps: keyboard 2 against mouse
    // 0xFFFFFFFE gives 4, so the mouse record is older and goes first. Equal numbers also favour
    // the mouse.
    int32_t d = int32_t(g_keyboard.pending.sequence - g_mouse.pending.sequence);
    chosen = d < 0 ? &g_keyboard.pending : &g_mouse.pending;
  } else if (g_keyboard.pending.pending) {
    chosen = &g_keyboard.pending;
  } else if (g_mouse.pending.pending) {
    chosen = &g_mouse.pending;
  } else {
    return nullptr;
  }
  // Only the chosen slot is freed. The other record stays and competes with the next one read from
  // this device.
  chosen->pending = false;
  g_out = chosen->event;
  switch (g_out.kind) {
    case RAW_KEY_DOWN:
      // The tables change when the event is handed out, not when it is read, so they agree with
      // what the caller has seen so far.
      g_key_state[size_t(g_out.value)] = g_key_latch[size_t(g_out.value)] = 1;
      break;
    case RAW_KEY_UP: g_key_state[size_t(g_out.value)] = 0; break;
    case RAW_BUTTON_DOWN:
      g_button_state[size_t(g_out.value)] = g_button_latch[size_t(g_out.value)] = 1;
      break;
    case RAW_BUTTON_UP: g_button_state[size_t(g_out.value)] = 0; break;
    // Mouse motion is only passed on; no position is accumulated here.
    default: break;
  }
  return &g_out;
}

void clear_rawevent_state() {
  clear_rawevent_keys();
  clear_rawevent_mouse();
}

void clear_rawevent_keys() { g_key_state.fill(0); }
void clear_rawevent_mouse() { g_button_state.fill(0); }

// A key held down across this call is not latched again until another down event arrives for it.
void clear_rawevent_latches() {
  g_key_latch.fill(0);
  g_button_latch.fill(0);
}

void reacquire_rawevent_keyboard() {
  // Leaving an acquired device alone matters: clearing here would forget keys that are really
  // held.
  if (!plat::input_device_is_open(InputDevice::Keyboard) || g_keyboard.acquired) return;
  clear_rawevent_keys();
  if (plat::input_device_acquire(InputDevice::Keyboard)) g_keyboard.acquired = true;
}

void reacquire_rawevent_mouse() {
  if (!plat::input_device_is_open(InputDevice::Mouse) || g_mouse.acquired) return;
  clear_rawevent_mouse();
  if (plat::input_device_acquire(InputDevice::Mouse)) g_mouse.acquired = true;
}

int rawevent_key_down(int code) {
  return code >= 0 && code < RAW_KEY_COUNT ? g_key_state[size_t(code)] : 0;
}
int rawevent_key_latched(int code) {
  return code >= 0 && code < RAW_KEY_COUNT ? g_key_latch[size_t(code)] : 0;
}
int rawevent_button_down(int b) {
  return b >= 0 && b < RAW_BUTTON_COUNT ? g_button_state[size_t(b)] : 0;
}
int rawevent_button_latched(int b) {
  return b >= 0 && b < RAW_BUTTON_COUNT ? g_button_latch[size_t(b)] : 0;
}

const char* rawevent_key_name(int code) {
  return code >= 0 && code < RAW_KEY_COUNT ? kKeyNames[size_t(code)] : "";
}

const char* rawevent_button_name(int b) {
  return b >= 0 && b < RAW_BUTTON_COUNT ? kButtonNames[b] : "";
}
