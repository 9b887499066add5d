// The replay editor's pointer worked as a mouse works it, for the tests that
// click the editor's HUD.
#pragma once
#include <cmath>

#include "replay/replay_hud.h"

// A movement of v moves the cursor by 2 x scale x v pixels (scale: the
// screen's width over 1280); movements are whole, so a few rounds bring it
// onto (x, y) as near as the step allows.
inline void replay_pointer_to(float x, float y, int screen_width) {
  const float step = 2.0f * float(screen_width) / 1280.0f;
  for (int round = 0; round < 3; ++round) {
    int cx = 0, cy = 0;
    replay_hud_cursor(&cx, &cy);
    replay_editor_event(kReplayEventMouseX, int(std::lround((x - float(cx)) / step)), nullptr);
    replay_editor_event(kReplayEventMouseY, int(std::lround((y - float(cy)) / step)), nullptr);
  }
}

// A left click where the cursor is.
inline void replay_pointer_click() {
  replay_editor_event(kReplayEventButtonDown, 0, nullptr);
  replay_editor_event(kReplayEventButtonUp, 0, nullptr);
}
