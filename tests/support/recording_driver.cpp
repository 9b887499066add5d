/*
 * Supplies render driver tables whose functions draw nothing: each appends a line of text to one
 * shared list and, where a result is due, gives back a fixed answer. record() fills a RenderDriver
 * by position, and the two constant tables made with it differ only in their name, create and
 * release entries. A call through either table ends in log(), which formats the line and stores it
 * in g_calls. Tests read and clear that same vector through recording_driver_calls(), so calls
 * from both tables stand in one common order.
 */
#include "tests/support/recording_driver.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Nothing in the driver empties this list; a test clears it through the reference it gets, as
// SceneTest::SetUp does.
std::vector<std::string> g_calls;

// The attribute has the compiler check the values from parameter 2 on against the format in
// parameter 1. It stands on a declaration of its own because GCC does not accept it there on a
// definition.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut off, so a line with a very long mesh path loses its end,
  // closing bracket included.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_calls.emplace_back(line);
}

// Only the path and the flag reach the line. The null result means that no scene node comes from
// this driver.
SceneNode* load_mesh(SceneNode*, const char* path, ViewHierNode**, int flag) {
  log("LoadMesh(%s,%d)", path, flag);
  return nullptr;
}
void free_geometry() { log("FreeGeometry()"); }
void load_textures() { log("LoadTextures()"); }
// The fixed size keeps whatever a test derives from it repeatable. Both pointers are written
// unchecked and must not be null.
void get_screen_size(int* w, int* h) {
  log("GetScreenSize()");
  *w = 640;
  *h = 480;
}
void reserved6() { log("Reserved6()"); }
int32_t present() {
  log("Present()");
  return 0;
}
void clear_screen() { log("ClearScreen()"); }
void kill_graph_system() { log("KillGraphSystem()"); }
void suspend() { log("Suspend()"); }
void resume() { log("Resume()"); }
// Create and release exist once per record, so the list shows which record was bound; the other
// slots leave the same line from either.
void create_a() { log("A.Create()"); }
void release_a() { log("A.Release()"); }
void create_b() { log("B.Create()"); }
void release_b() { log("B.Release()"); }
void reserved14() { log("Reserved14()"); }
void render_object(EngineObject*) { log("RenderObject()"); }
void reserved16(int, int, int, int, int) { log("Reserved16()"); }
void draw_triangle(ScreenVertex*, ScreenVertex*, ScreenVertex*) { log("DrawTriangle()"); }
void draw_quad(ScreenVertex*, ScreenVertex*, ScreenVertex*, ScreenVertex*) { log("DrawQuad()"); }
void draw_line(ScreenVertex*, ScreenVertex*) { log("DrawLine()"); }
// The command is logged as a number, so expected lines must hold the value and not the
// enumerator's name.
void set_state(RenderStateCommand c) { log("SetState(%d)", c); }
void reserved21(int v) { log("Reserved21(%d)", v); }
void get_face_tex_coords(Face*, float*, float*, float*) { log("GetFaceTexCoords()"); }
void reserved23() { log("Reserved23()"); }
// The pixels are never read, so only the rectangle can be checked from the line.
void lfb_write(int x, int y, int w, int h, const uint16_t*) {
  log("LFBWrite(%d,%d,%d,%d)", x, y, w, h);
}
void lfb_read(char*) { log("LFBRead()"); }
int reserved26() {
  log("Reserved26()");
  return 0;
}
void clear_lights() { log("ClearLights()"); }
void reserved28() { log("Reserved28()"); }
void reserved29(int, int, int) { log("Reserved29()"); }
int reserved30(int, int) {
  log("Reserved30()");
  return 0;
}
// %g drops trailing zeros and keeps six significant digits: 640.0f is logged as "640" and 0.5f as
// "0.5".
void set_projection_rect(float l, float t, float r, float b) {
  log("SetProjectionRect(%g,%g,%g,%g)", l, t, r, b);
}
void set_main_light(Vector3*, float, float, float, int, float range, int) {
  log("SetMainLight(%g)", range);
}
uint32_t* get_vertex_normal_slot(EngineVertex*) {
  log("GetVertexNormalSlot()");
  return nullptr;
}
TerrainMap* get_terrain_map(int i) {
  log("GetTerrainMap(%d)", i);
  return nullptr;
}
void reserved35() { log("Reserved35()"); }
void reserved36() { log("Reserved36()"); }
void set_texture(TextureRef t) { log("SetTexture(%d)", t); }
void reserved38(TextureRef t, float p) { log("Reserved38(%d,%g)", t, p); }
void reserved39() { log("Reserved39()"); }
void reserved40() { log("Reserved40()"); }
// Answers 1, where the other slots with an integer result answer 0.
int reserved41() {
  log("Reserved41()");
  return 1;
}
void free_textures() { log("FreeTextures()"); }
void reserved43() { log("Reserved43()"); }
void set_progress_callback(RenderProgressCallback) { log("SetProgressCallback()"); }

// The values go in by position, so their order must match the members of RenderDriver. Many slots
// have the same signature, and swapping two of those would still compile but log the wrong names.
// The fifth and the last member stay null.
constexpr RenderDriver record(const char* name, void (*create)(), void (*release)()) {
  return RenderDriver{name,
                      load_mesh,
                      free_geometry,
                      load_textures,
                      nullptr,
                      get_screen_size,
                      reserved6,
                      present,
                      clear_screen,
                      kill_graph_system,
                      suspend,
                      resume,
                      create,
                      release,
                      reserved14,
                      render_object,
                      reserved16,
                      draw_triangle,
                      draw_quad,
                      draw_line,
                      set_state,
                      reserved21,
                      get_face_tex_coords,
                      reserved23,
                      lfb_write,
                      lfb_read,
                      reserved26,
                      clear_lights,
                      reserved28,
                      reserved29,
                      reserved30,
                      set_projection_rect,
                      set_main_light,
                      get_vertex_normal_slot,
                      get_terrain_map,
                      reserved35,
                      reserved36,
                      set_texture,
                      reserved38,
                      reserved39,
                      reserved40,
                      reserved41,
                      free_textures,
                      reserved43,
                      set_progress_callback,
                      nullptr};
}

// Both tables are built from constant expressions and so are complete before any dynamic
// initialiser runs. make_record() in scene_driver.cpp copies record A during start-up and depends
// on that.
const RenderDriver kRecordA = record("recording A", create_a, release_a);
const RenderDriver kRecordB = record("recording B", create_b, release_b);

}  // namespace

const RenderDriver* recording_driver_a() { return &kRecordA; }
const RenderDriver* recording_driver_b() { return &kRecordB; }
std::vector<std::string>& recording_driver_calls() { return g_calls; }
