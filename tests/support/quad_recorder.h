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
// The texture bound last (-1 before any bind).
TextureRef quad_recorder_bound();
const std::vector<RenderStateCommand>& quad_recorder_states();
const std::vector<RecordedHint>& quad_recorder_hints();
// Every call in order, as text ("DrawQuad", "SetState(16)", "ClearScreen",
// "LFBWrite(x,y,w,h)", "Present", ...).
const std::vector<std::string>& quad_recorder_calls();
// Triangles (three vertices each) of the DrawTriangle slot.
const std::vector<RecordedQuad>& quad_recorder_triangles();

// The back buffer the frame-buffer writes land in (screen size, 16-bit,
// clipped to the screen) and the front buffer LFBRead hands out (3 bytes a
// pixel, red, green, blue; black until set).
const std::vector<uint16_t>& quad_recorder_back_buffer();
void quad_recorder_set_front_buffer(const std::vector<uint8_t>& rgb);
int quad_recorder_presents();
// The progress callback the driver holds (null when none).
RenderProgressCallback quad_recorder_progress_callback();
