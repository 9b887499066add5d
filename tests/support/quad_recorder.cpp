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
};

Recorder r;

void get_screen_size(int* w, int* h) {
  *w = r.width;
  *h = r.height;
}
void draw_quad(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d) {
  r.quads.push_back({r.bound, {*a, *b, *c, *d}});
  r.calls.push_back("DrawQuad");
}
void set_state(RenderStateCommand c) {
  r.states.push_back(c);
  r.calls.push_back("SetState(" + std::to_string(c) + ")");
}
void set_texture(TextureRef t) { r.bound = t; }
void hint(TextureRef t, float p) { r.hints.push_back({t, p}); }
void clear_screen() { r.calls.push_back("ClearScreen"); }
void load_textures() { r.calls.push_back("LoadTextures"); }
void free_geometry() { r.calls.push_back("FreeGeometry"); }
void kill_graph_system() { r.calls.push_back("KillGraphSystem"); }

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
  return d;
}

const RenderDriver kRecord = make_record();

}  // namespace

void quad_recorder_install(int width, int height) {
  QS2_ResetEngineState();
  QS2_AllocNameTables();
  QS2_SetDriverRecord(0, &kRecord);
  QS2_BindDriver(0);
  r = Recorder();
  r.width = width;
  r.height = height;
}

void quad_recorder_clear() {
  r.quads.clear();
  r.states.clear();
  r.hints.clear();
  r.calls.clear();
}

const std::vector<RecordedQuad>& quad_recorder_quads() { return r.quads; }
const std::vector<RenderStateCommand>& quad_recorder_states() { return r.states; }
const std::vector<RecordedHint>& quad_recorder_hints() { return r.hints; }
const std::vector<std::string>& quad_recorder_calls() { return r.calls; }
