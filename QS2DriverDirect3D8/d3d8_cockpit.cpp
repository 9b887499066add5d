// The cockpit (see d3d8_cockpit.h).
#include "QS2DriverDirect3D8/d3d8_cockpit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

// Null until D3D8_CreateCockpit runs; the functions at the end of the file check for that before
// they use it.
std::unique_ptr<CCockpit> g_cockpit;

// Names in the file are single words of fewer characters than a texture name.
constexpr size_t kMaxName = 127;

// The cast relies on Matrix4 and gfx::Matrix having the same layout, as gv does for the vectors.
gfx::Matrix* gm(Matrix4* m) { return reinterpret_cast<gfx::Matrix*>(m); }
const gfx::Vector3f* gv(const Vector3* v) { return reinterpret_cast<const gfx::Vector3f*>(v); }

// A cursor over the camera file with the scanf conventions: white space
// before each item is skipped.
struct CameraText {
  // Held by reference, so the text must outlive the cursor.
  const std::string& text;
  size_t pos = 0;

  bool word(std::string* out, const char* path) {
    char buf[260];
    int used = 0;
    // The width 259 leaves room for the terminator in buf. The %n gives the characters used, white
    // space included, by which pos moves on.
    if (std::sscanf(text.c_str() + pos, " %259s%n", buf, &used) != 1) return false;
    if (std::strlen(buf) > kMaxName) ETRACE_FATAL("Name too long in cockpit camera file %s", path);
    pos += size_t(used);
    *out = buf;
    return true;
  }
  bool vector(const char* key, Vector3* out) {
    char format[64];
    // The doubled percent signs survive this call, so the key "scale" gives the format " scale %f
    // %f %f%n".
    std::snprintf(format, sizeof format, " %s %%f %%f %%f%%n", key);
    float x, y, z;
    int used = 0;
    if (std::sscanf(text.c_str() + pos, format, &x, &y, &z, &used) != 3 || used == 0) return false;
    // scanf also accepts "nan" and "inf". They are refused here before out or pos is changed.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    pos += size_t(used);
    *out = {x, y, z};
    return true;
  }
};

}  // namespace

// Every early return leaves objects_ empty, so mesh() is null and Render draws nothing.
CCockpit::CCockpit(int model) {
  char path[512];
  std::snprintf(path, sizeof path, "%s\\misc\\cockpit_camera.txt", data_dir);
  std::string text;
  if (!d3d8_read_whole_text(path, &text)) return;
  CameraText in{text};
  int records = 0, used = 0;
  // The record count is optional: without it the cursor stays at 0 and the records are read from
  // the start of the text.
  if (std::sscanf(text.c_str(), " num %d%n", &records, &used) == 1) in.pos = size_t(used);
  std::string model_file, texture;
  // Each record overwrites the one before it, so model 2 reads three records and keeps the third.
  // A failed read ends the loop with the values read so far.
  for (int i = 0; i <= model; ++i) {
    if (!in.word(&model_file, path) || !in.word(&texture, path) || !in.vector("scale", &scale) ||
        !in.vector("position", &position) || !in.vector("target", &target) || !in.vector("up", &up))
      break;
  }
  if (model_file.empty()) return;
  if (!path_name_is_safe(model_file))
    ETRACE_FATAL("Bad model name in cockpit camera file %s", path);

  char folder[512], paint[32], file[700];
  std::snprintf(folder, sizeof folder, "%sqsii\\cockpit%d", data_dir, model);
  std::snprintf(paint, sizeof paint, "car%d.tex", D3D8_GetNeighbours().player_car_slot());
  std::snprintf(file, sizeof file, "%s\\%s", folder, model_file.c_str());
  QS2_SetTextureFolder(folder);
  // The player's composed paint takes the place of the one texture named in the record. The
  // overrides must be set before the load and cleared after it, or they would still be in force
  // for the next model.
  QS2_SetTextureOverrides(paint, nullptr);
  QS2_SetTextureOverrideMatch(texture.c_str());
  // The model stays out of the scene and out of the level-of-detail pass:
  // the cockpit keeps its objects and draws the first one's mesh.
  objects_ = d3d8_load_owned_model(file);
  QS2_SetTextureOverrides(nullptr, nullptr);
  QS2_SetTextureOverrideMatch(nullptr);
}

CCockpit::~CCockpit() {
  for (EngineObject* o : objects_) d3d8_free_object(o);
}

void CCockpit::Render(float head_x, float head_y) {
  CD3D8Mesh* drawn = mesh();
  if (!drawn) return;
  // The head offsets move the eye and the target alike, so the view shifts sideways or up without
  // turning.
  const Vector3 eye{position.x + head_x, position.y + head_y, position.z};
  const Vector3 look{target.x + head_x, target.y + head_y, target.z};
  Matrix4 world;
  gfx::x_matrix_scaling(gm(&world), scale.x, scale.y, scale.z);
  D3D8_SetWorldMatrix(&world);
  Matrix4 turn;
  gfx::x_matrix_rotation_axis(gm(&turn), gv(&up), angle_);
  // Only the direction from eye to target is turned, with row vectors times the matrix. With up
  // (0,1,0) and a quarter turn, (0,0,5) becomes (5,0,0), and the new target lies that far from the
  // eye.
  const Vector3 ahead{look.x - eye.x, look.y - eye.y, look.z - eye.z};
  // A direction: the rotation part alone.
  const Vector3 turned{ahead.x * turn.m[0][0] + ahead.y * turn.m[1][0] + ahead.z * turn.m[2][0],
                       ahead.x * turn.m[0][1] + ahead.y * turn.m[1][1] + ahead.z * turn.m[2][1],
                       ahead.x * turn.m[0][2] + ahead.y * turn.m[1][2] + ahead.z * turn.m[2][2]};
  const Vector3 at{eye.x + turned.x, eye.y + turned.y, eye.z + turned.z};
  D3D8_SetViewLookAt(&eye, &at, &up);
  drawn->Render();
}

void d3d8_free_cockpit() { g_cockpit.reset(); }

CCockpit* D3D8_GetCockpit() { return g_cockpit.get(); }

void D3D8_CreateCockpit(int model) {
  // Emptied first so that the old model is freed before the new one loads; assigning alone would
  // keep both in memory during the load.
  g_cockpit.reset();
  g_cockpit = std::make_unique<CCockpit>(model);
}

int D3D8_RenderCockpit(float head_x, float head_y) {
  if (!g_cockpit) return 0;
  // A copy, put back after the draw so that whatever is drawn next keeps its own projection.
  const Matrix4 saved = D3D8_GetProjection();
  int w = 0, h = 0;
  D3D8_GetScreenSize(&w, &h);
  Matrix4 projection;
  // A height of 0 counts as 1 to avoid a division by zero.
  gfx::x_matrix_perspective_fov_lh(gm(&projection), D3D8_GetFieldOfView(),
                                   float(w) / float(h > 0 ? h : 1), 1.0f, 10000.0f);
  D3D8_SetProjectionMatrix(&projection);
  g_cockpit->Render(head_x, head_y);
  D3D8_SetProjectionMatrix(&saved);
  return 1;
}

void D3D8_SetCockpitAngle(float angle) {
  if (g_cockpit) g_cockpit->SetAngle(angle);
}
