// The input options' texts: the bound control of each of the player's
// eleven actions, as the Controls page shows it.
//
// `export_input_keys` writes each action's binding text (devices/event.h
// `event_binding_text`: a key's name, a mouse button, "Mouse", a joystick
// button or axis, or "Unassigned") into the shell store's section "input
// setup", one key per action: "turn left", "turn right", "accelerate",
// "brake", "gear up", "gear down", "camera view", "steering lock", "look
// left", "look right", "remove tearoff". It marks the store changed so the
// page's texts read them again. Main thread only.
#pragma once

void export_input_keys();
