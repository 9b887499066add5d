/*
 * Acts as a render driver that writes down what it is asked to do instead of drawing. The driver
 * record points at plain functions that share one recorder, so a process has one recording at a
 * time. Binding a texture changes the shared state, and each later draw stores that texture with
 * its vertices. Install comes first and resets everything; a clear empties the lists but keeps the
 * screen size, bound texture, both buffers, present count and progress callback.
 */
#include "tests/support/quad_recorder.h"

#include "QS2/engine.h"

namespace {

struct Recorder {
  int width = 640, height = 480;
  TextureRef bound = -1;
  std::vector<RecordedQuad> quads;
  std::vector<RenderStateCommand> states;
  std::vector<RecordedHint> hints;
  std::vector<std::string> calls;
  std::vector<RecordedQuad> triangles;
  std::vector<uint16_t> back;
  std::vector<uint8_t> front;
  int presents = 0;
  RenderProgressCallback progress = nullptr;
};

Recorder r;

void get_screen_size(int* w, int* h) {
  *w = r.width;
  *h = r.height;
}
void draw_quad(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d) {
  // The vertices are copied, so the recording stays right when the caller reuses its own for the
  // next quad.
  r.quads.push_back({r.bound, {*a, *b, *c, *d}});
  r.calls.push_back("DrawQuad");
}
void set_state(RenderStateCommand c) {
  r.states.push_back(c);
  r.calls.push_back("SetState(" + std::to_string(c) + ")");
}
// Binds and hints add nothing to the list of calls. A bind shows in the texture of the quads and
// triangles drawn after it.
void set_texture(TextureRef t) { r.bound = t; }
void hint(TextureRef t, float p) { r.hints.push_back({t, p}); }
void clear_screen() { r.calls.push_back("ClearScreen"); }
void load_textures() { r.calls.push_back("LoadTextures"); }
void free_geometry() { r.calls.push_back("FreeGeometry"); }
void kill_graph_system() { r.calls.push_back("KillGraphSystem"); }
void draw_triangle(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c) {
  // The record has room for four vertices, so the third is repeated to fill the last place.
  r.triangles.push_back({r.bound, {*a, *b, *c, *c}});
  r.calls.push_back("DrawTriangle");
}
void lfb_write(int x, int y, int width, int height, const uint16_t* pixels) {
  // The text holds the rectangle as asked for, before any clipping.
  r.calls.push_back("LFBWrite(" + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(width) + "," + std::to_string(height) + ")");
  // The back buffer is empty until the first write, which sizes it to the screen and fills it with
  // 0. Later writes find the size unchanged and keep the earlier pixels.
  r.back.resize(size_t(r.width) * size_t(r.height));
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const int sx = x + col, sy = y + row;
      // Clipping skips single pixels, so the source still lines up: a write 4 wide at x -2 puts
      // its columns 2 and 3 at screen columns 0 and 1.
      if (sx < 0 || sy < 0 || sx >= r.width || sy >= r.height) continue;
      r.back[size_t(sy) * size_t(r.width) + size_t(sx)] =
          pixels[size_t(row) * size_t(width) + size_t(col)];
    }
}
void lfb_read(char* rgb) {
  r.calls.push_back("LFBRead");
  const size_t n = size_t(r.width) * size_t(r.height) * 3;
  // The caller's buffer must hold the whole screen, 640 * 480 * 3 = 921600 bytes at the default
  // size. A front buffer shorter than that is filled out with 0.
  for (size_t i = 0; i < n; ++i) rgb[i] = i < r.front.size() ? char(r.front[i]) : 0;
}
int32_t present() {
  ++r.presents;
  r.calls.push_back("Present");
  return 0;
}
void set_progress(RenderProgressCallback callback) { r.progress = callback; }

RenderDriver make_record() {
  RenderDriver d{};
  d.name = "recorder";
  d.GetScreenSize = get_screen_size;
  d.DrawQuad = draw_quad;
  d.SetState = set_state;
  d.SetTexture = set_texture;
  d.Reserved38 = hint;
  d.ClearScreen = clear_screen;
  d.LoadTextures = load_textures;
  d.FreeGeometry = free_geometry;
  d.KillGraphSystem = kill_graph_system;
  d.DrawTriangle = draw_triangle;
  d.LFBWrite = lfb_write;
  d.LFBRead = lfb_read;
  d.Present = present;
  d.SetProgressCallback = set_progress;
  return d;
}

const RenderDriver kRecord = make_record();

}  // namespace

void quad_recorder_install(int width, int height) {
  QS2_ResetEngineState();
  QS2_AllocNameTables();
  QS2_SetDriverRecord(0, &kRecord);
  QS2_BindDriver(0);
  // The reset follows the bind, so any call the engine makes on the recorder while binding is
  // dropped. The size is set last because the reset puts 640 x 480 back.
  r = Recorder();
  r.width = width;
  r.height = height;
}

void quad_recorder_clear() {
  r.quads.clear();
  r.states.clear();
  r.hints.clear();
  r.calls.clear();
  r.triangles.clear();
}

// The lists are handed out by reference: one kept by a test grows with later draws and is emptied
// by a clear or an install. Copy it to compare two frames.
const std::vector<RecordedQuad>& quad_recorder_quads() { return r.quads; }
TextureRef quad_recorder_bound() { return r.bound; }
const std::vector<RenderStateCommand>& quad_recorder_states() { return r.states; }
const std::vector<RecordedHint>& quad_recorder_hints() { return r.hints; }
const std::vector<std::string>& quad_recorder_calls() { return r.calls; }
const std::vector<RecordedQuad>& quad_recorder_triangles() { return r.triangles; }
const std::vector<uint16_t>& quad_recorder_back_buffer() { return r.back; }
void quad_recorder_set_front_buffer(const std::vector<uint8_t>& rgb) { r.front = rgb; }
int quad_recorder_presents() { return r.presents; }
RenderProgressCallback quad_recorder_progress_callback() { return r.progress; }
