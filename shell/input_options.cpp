/*
 * Runs the input pages: capturing a binding, applying a default set, calibrating the joystick and
 * toggling force feedback. The event module holds the bindings, and after a change
 * export_input_keys copies their texts into the shell store for the page to show. A capture blocks
 * inside event_capture_binding while qsshell_frame keeps drawing, whereas a calibration goes on as
 * a shell callback, one sample per call, until it removes itself. Both keep the input hold on from
 * start to end.
 */
#include "shell/input_options.h"

#include <string>

#include "devices/event.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The shell store's key of each action, in action order.
constexpr const char* kActionKeys[ACTION_COUNT] = {
    "turn left",   "turn right",    "accelerate", "brake",      "gear up",       "gear down",
    "camera view", "steering lock", "look left",  "look right", "remove tearoff"};
// Text numbers of the actions' names in the capture prompt, and the prompt.
constexpr int kActionNameTexts[ACTION_COUNT] = {714, 716, 21,  68,  108, 107,
                                                106, 248, 337, 339, 532};
// kLanguageFormats must list this number with the conversion "s"; otherwise qsshell_format_string
// returns an empty prompt.
constexpr int kCapturePromptText = 115;
constexpr int kNoJoystickText = 398, kOkText = 441;
constexpr int kUnassignedText = 25, kLeaveText = 768, kStayText = 395;
constexpr int kAxes = 6;

void enable_device_buttons() {
  const int joystick = event_joystick_present() ? 1 : 0;
  qsshell_set_button_enabled("OptionsInput", "pbJoystickDefaults", joystick);
  qsshell_set_button_enabled("OptionsInput", "pbCalibrate", joystick);
  qsshell_set_button_enabled("OptionsInput", "pbToggleForceFeedback",
                             event_force_feedback_available() ? 1 : 0);
}

void capture(int action) {
  qsshell_set_input_hold(1);
  const std::string name = qsshell_text(kActionNameTexts[action]);
  const std::string prompt = qsshell_format_string(kCapturePromptText, name.c_str());
  qsshell_wait_box(prompt.c_str());
  qsshell_clear_pressed_button();
  event_capture_binding(action, qsshell_frame);
  qsshell_close_wait_box();
  export_input_keys();
  qsshell_set_input_hold(0);
}

void set_defaults(int set) {
  event_set_default_bindings(set);
  export_input_keys();
}

// Writes into the store's current section, so the caller pushes "input setup" first.
void write_axis(Store* shell, int axis, float minimum, float maximum, float centre) {
  store_set_float(shell, format_temp("axis %d min", axis), minimum);
  store_set_float(shell, format_temp("axis %d max", axis), maximum);
  store_set_float(shell, format_temp("axis %d centre", axis), centre);
}

// Returns while the calibration is still running; calibrate_joystick_frame releases the hold when
// it ends. The direct call to it fills the axis keys and slider bounds before the page is pushed.
void start_calibration() {
  qsshell_set_input_hold(1);
  shell_push_callback(calibrate_joystick_frame, nullptr, nullptr);
  event_calibration_begin();
  calibrate_joystick_frame();
  const int axes = event_joystick_axis_count();
  // Hides the controls of axes the joystick lacks: with 2 axes, rows 1 and 2 are shown and 3 to 6
  // are hidden.
  for (int axis = 1; axis <= kAxes; ++axis) {
    const int shown = axis <= axes ? 1 : 0;
    qsshell_set_control_visible("CalibrateJoystick", format_temp("slAxis%d", axis), shown);
    qsshell_set_control_visible("CalibrateJoystick", format_temp("txtAxis %d", axis), shown);
    qsshell_set_control_visible("CalibrateJoystick", format_temp("strAxis%dMin", axis), shown);
    qsshell_set_control_visible("CalibrateJoystick", format_temp("strAxis%dMax", axis), shown);
    qsshell_set_control_visible("CalibrateJoystick", format_temp("strAxis%dCentre", axis), shown);
  }
  qsshell_push_page(qsshell_find_page("CalibrateJoystick"));
}

void leave_input_page() { qsshell_pop_page(); }

}  // namespace

void export_input_keys() {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "input setup");
  // The action number indexes both kActionKeys and the event module's bindings, so the key table
  // must keep the order of the ACTION_ values.
  for (int action = 0; action < ACTION_COUNT; ++action)
    store_set_string(s, kActionKeys[action], event_binding_text(action));
  store_pop_section(s);
  qsshell_set_store_changed();
}

void default_keyboard_actions() { set_defaults(0); }
void default_mouse_actions() { set_defaults(1); }
void default_joystick_actions() { set_defaults(2); }

void input_poll_turnleft() { capture(ACTION_TURNLEFT); }
void input_poll_turnright() { capture(ACTION_TURNRIGHT); }
void input_poll_accelerate() { capture(ACTION_ACCELERATE); }
void input_poll_brake() { capture(ACTION_BRAKE); }
void input_poll_gearup() { capture(ACTION_GEARUP); }
void input_poll_geardown() { capture(ACTION_GEARDOWN); }
void input_poll_cameraview() { capture(ACTION_CAMERAVIEW); }
void input_poll_halflock() { capture(ACTION_HALFLOCK); }
void input_poll_lookleft() { capture(ACTION_LOOKLEFT); }
void input_poll_lookright() { capture(ACTION_LOOKRIGHT); }
void input_poll_removetearoff() { capture(ACTION_REMOVETEAROFF); }

void goto_input_options_page() {
  // The pushed page goes under the calibration page, so ending the calibration pops back to it.
  qsshell_push_page(qsshell_find_page("OptionsInput"));
  event_redetect_joystick();
  if (event_joystick_present() && !event_joystick_calibrated()) start_calibration();
  export_input_keys();
  enable_device_buttons();
}

void calibrate_joystick() {
  event_redetect_joystick();
  enable_device_buttons();
  export_input_keys();
  if (!event_joystick_present()) {
    qsshell_message_box(qsshell_text(kNoJoystickText), qsshell_text(kOkText), nullptr);
    return;
  }
  start_calibration();
}

void calibrate_joystick_frame() {
  float minimum[kAxes] = {}, maximum[kAxes] = {}, centre[kAxes] = {};
  // A nonzero result means the calibration is over. This is handled before the store check, so it
  // can end even without a shell store.
  if (event_calibration_sample(minimum, maximum, centre)) {
    shell_remove_callback(calibrate_joystick_frame);
    event_calibration_end();
    qsshell_pop_page();
    // The key or button that ended it may have queued messages; a quit
    // among them stays for the main loop.
    shell_dispatch_messages();
    // Released only after the queued messages are dispatched, so the hook still ignores a key
    // press among them.
    qsshell_set_input_hold(0);
    return;
  }
  Store* shell = qsshell_store();
  if (!shell) return;
  const int axes = event_joystick_axis_count();
  store_push_section(shell, "input setup");
  for (int axis = 1; axis <= kAxes; ++axis) {
    // Kept as a string because write_axis calls format_temp again before the name is used.
    const std::string bar = format_temp("slAxis%d", axis);
    if (axis <= axes) {
      const int i = axis - 1;
      float lo = minimum[i], hi = maximum[i], mid = centre[i];
      // An axis that has not moved still gets a range the slider can show.
      if (lo == hi) {
        // An axis resting at 0.2 is stored as 0.2 to 0.21 with centre 0.205. Only these local
        // copies are widened, not the sampled arrays.
        hi = lo + 0.01f;
        mid += 0.005f;
      }
      write_axis(shell, axis, lo, hi, mid);
      qsshell_set_slider_bounds("CalibrateJoystick", bar.c_str(), lo, hi);
    } else {
      // A missing axis stores zeros, but its slider gets 0 to 1 so that its bounds still differ.
      write_axis(shell, axis, 0, 0, 0);
      qsshell_set_slider_bounds("CalibrateJoystick", bar.c_str(), 0, 1);
    }
  }
  store_pop_section(shell);
  qsshell_set_store_changed();
}

void input_options_back() {
  // Saving comes before the question, so the bindings are kept whichever answer is given.
  event_save_config();
  if (main_store) own_store_save(main_store);
  if (event_any_unassigned()) {
    // Only leave_input_page, run by the OK answer, pops the page on this path; the return below
    // skips the direct pop.
    qsshell_question_box(qsshell_text(kUnassignedText), qsshell_text(kLeaveText),
                         qsshell_text(kStayText), leave_input_page, nullptr);
    return;
  }
  qsshell_pop_page();
}

void input_toggle_force_feedback() { event_set_force_feedback(event_get_force_feedback() ? 0 : 1); }

// Compares the state with the value asked about: while force feedback is off (0), an argument of 0
// gives 1 and an argument of 1 gives 0.
int input_get_force_feedback(int on) { return event_get_force_feedback() == on ? 1 : 0; }
