// A render driver record that keeps the 2-D calls the menus and the race
// display make (quads with their vertices and texture, render states,
// texture residency hints) so tests can check what was drawn.
//
// `quad_recorder_install` resets the engine, gives it fresh name tables and
// binds the recorder as driver 0 with the given screen size.
#pragma once
#include <string>
#include <vector>

#include "QS2/render_driver.h"

struct RecordedQuad {
  TextureRef texture;  // bound at the time of the draw, -1 before any bind
  ScreenVertex v[4];
};

struct RecordedHint {
  TextureRef texture;
  float priority;
};

void quad_recorder_install(int width = 640, int height = 480);
void quad_recorder_clear();
const std::vector<RecordedQuad>& quad_recorder_quads();
const std::vector<RenderStateCommand>& quad_recorder_states();
const std::vector<RecordedHint>& quad_recorder_hints();
// Every call in order, as text ("DrawQuad", "SetState(16)", "ClearScreen", ...).
const std::vector<std::string>& quad_recorder_calls();
