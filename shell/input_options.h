// The input pages' commands ("OptionsInput", "CalibrateJoystick"): the
// bound control of each of the player's eleven actions shown as texts, the
// capture of a new binding, the default binding sets, joystick calibration
// and force feedback.
//
// `export_input_keys` writes each action's binding text (devices/event.h
// `event_binding_text`: a key's name, a mouse button, "Mouse", a joystick
// button or axis, or "Unassigned") into the shell store's section "input
// setup", one key per action: "turn left", "turn right", "accelerate",
// "brake", "gear up", "gear down", "camera view", "steering lock", "look
// left", "look right", "remove tearoff". It marks the store changed so the
// page's texts read them again.
//
// A capture (`input_poll_*`) and the calibration are modal: they keep the
// shell drawing while they wait and pump the window's messages through the
// one event pump; a quit message ends them and stays posted, so the
// program leaves through its normal shutdown. While they run the shell's
// window hook ignores keys (the input-hold flag). Main thread only.
#pragma once

void export_input_keys();
void default_keyboard_actions();
void default_mouse_actions();
void default_joystick_actions();
void input_poll_turnleft();
void input_poll_turnright();
void input_poll_accelerate();
void input_poll_brake();
void input_poll_gearup();
void input_poll_geardown();
void input_poll_cameraview();
void input_poll_halflock();
void input_poll_lookleft();
void input_poll_lookright();
void input_poll_removetearoff();
// Pushes "OptionsInput"; starts the calibration of a joystick that has not
// been calibrated yet; enables the joystick and force-feedback buttons.
void goto_input_options_page();
// Without a joystick a message box (text 398); otherwise the calibration
// page over its own callback-stack frame.
void calibrate_joystick();
void calibrate_joystick_frame();
// Saves the bindings and the game store; asks first when an action is
// unassigned (OK leaves the page, Cancel stays).
void input_options_back();
void input_toggle_force_feedback();
int input_get_force_feedback(int on);
