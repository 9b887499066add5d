/*
 * Registers the textures and meshes of the tuning car, swaps textures to highlight a part, and
 * builds wheel matrices from the "tuning car" values in the shell store. Textures and meshes are
 * reached only through `hooks`, so neighbours must be installed before tunecar_init, which takes
 * its texture handles from them. Until tunecar_init has run, highlighting does nothing and a wheel
 * transform just copies its base. The box test at the end shares no state with the rest.
 */
#include "GameStructure/tunecar.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "QS2/collision.h"
#include "core/hook_record.h"
#include "store/store.h"

namespace {

constexpr int kTuneWheels = 4;
// These follow the order of kParts: wheels are parts 4 to 7, and adding 7 gives the tread of the
// same wheel, so part 5 (wheel_fr) goes with part 12 (tread_fr). Reordering kParts breaks the
// pairing.
constexpr int kFirstWheelPart = 4, kTreadOffset = 7;
constexpr const char* kWheelNames[kTuneWheels] = {"front left", "front right", "rear left",
                                                  "rear right"};
// The shop car's pressures (psi) and the size (tyre units) drawn at scale 1.
constexpr float kDefaultPressure[kTuneWheels] = {11.5f, 11.5f, 8.5f, 8.5f};
constexpr float kPlainSize = 95.0f;
// Scale per psi off the default and per size unit off 95; side shift per
// spacing unit (model units, outward).
constexpr float kScalePerPsi = 0.0011764705f, kScalePerSize = 0.008695652f;
constexpr float kShiftPerSpacing = -0.03f;
constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

constexpr const char* kChassisModels[] = {"shell\\meshes\\ps_chassis.qs2",
                                          "shell\\meshes\\lm_chassis.qs2",
                                          "shell\\meshes\\mod_chassis.qs2"};
constexpr const char* kSkinFolder = "shell\\textures";

// Part names: the picture is "<name>.tga", the plain texture "<Name>.tex"
// and the highlighted one "O<Name>.tex" (the wheel letters in capitals).
struct PartName {
  const char* picture;
  const char* texture;
};
constexpr PartName kParts[kTuneParts] = {
    {"suspension_fl", "suspension_FL"},
    {"suspension_fr", "suspension_FR"},
    {"suspension_rl", "suspension_RL"},
    {"suspension_rr", "suspension_RR"},
    {"wheel_fl", "wheel_FL"},
    {"wheel_fr", "wheel_FR"},
    {"wheel_rl", "wheel_RL"},
    {"wheel_rr", "wheel_RR"},
    {"chassis", "chassis"},
    {"gearbox", "gearbox"},
    {"engine", "engine"},
    {"tread_fl", "tread_FL"},
    {"tread_fr", "tread_FR"},
    {"tread_rl", "tread_RL"},
    {"tread_rr", "tread_RR"},
};

int no_texture(const char*, uint8_t) { return -1; }
void no_reload(int, const char*) {}
int no_mesh(const char*, const char*, const char*) { return -1; }
const char* no_dir() { return ""; }
constexpr TuneCarNeighbours kDefaults = {no_texture, no_reload, no_mesh, no_dir};

// One texture handle and the two files that are loaded into it in turn.
struct Part {
  int texture = -1;
  std::string plain, highlighted;
};

struct TuneState {
  Store* store = nullptr;
  Part parts[kTuneParts];
  bool ready = false;
  int highlighted = -1;
};

TuneCarNeighbours hooks = kDefaults;
TuneState g;

// The mesh loader names a model's textures by their lower-case full path;
// the pictures are registered the same way so that both share one reference.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reloads the file behind an existing handle, so whatever draws with the handle changes without
// being told. A wheel takes its tread along.
void light(int part, bool on) {
  const Part& p = g.parts[part];
  hooks.reload_texture(p.texture, (on ? p.highlighted : p.plain).c_str());
  if (part >= kFirstWheelPart && part < kFirstWheelPart + kTuneWheels) {
    const Part& tread = g.parts[part + kTreadOffset];
    hooks.reload_texture(tread.texture, (on ? tread.highlighted : tread.plain).c_str());
  }
}

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

}  // namespace

void tunecar_set_neighbours(const TuneCarNeighbours& neighbours) {
  hook_record_install("TuneCarNeighbours", &hooks, &neighbours, kDefaults);
}

void tunecar_init(Store* shell_store) {
  // Clears the previous state first, so init can be called again with another store.
  tunecar_free();
  g.store = shell_store;
  const std::string dir = hooks.data_dir();
  const std::string folder = dir + kSkinFolder + "\\";
  for (int i = 0; i < kTuneParts; ++i) {
    Part& p = g.parts[i];
    p.texture = hooks.register_texture(lower(folder + kParts[i].picture + ".tga").c_str(), 0);
    p.highlighted = folder + "O" + kParts[i].texture + ".tex";
    p.plain = folder + kParts[i].texture + ".tex";
  }
  for (const char* model : kChassisModels) hooks.register_mesh(nullptr, model, kSkinFolder);
  g.ready = true;
  g.highlighted = -1;
}

void tunecar_free() {
  for (Part& p : g.parts) p = Part();
  g.store = nullptr;
  g.ready = false;
  g.highlighted = -1;
}

// Passing -1 or a number past the last part clears the highlight. The old part is restored before
// the new one is lit, so at most one is lit: going from 5 to 9 makes parts 5 and 12 plain, then
// lights 9. Repeating the current part reloads nothing.
void tunecar_highlight_part(int n) {
  if (n == g.highlighted || n < -1 || !g.ready) return;
  if (g.highlighted >= 0) light(g.highlighted, false);
  if (n >= kTuneParts) {
    g.highlighted = -1;
    return;
  }
  g.highlighted = n;
  if (n >= 0) light(n, true);
}

int tunecar_highlighted_part() { return g.highlighted; }

int tunecar_part_texture(int part) {
  return part >= 0 && part < kTuneParts ? g.parts[part].texture : -1;
}

void tunecar_wheel_transform(int wheel, Matrix4* out, const Matrix4* base) {
  if (!g.store || wheel < 0 || wheel >= kTuneWheels) {
    *out = *base;
    return;
  }
  const std::string name = kWheelNames[wheel];
  store_push_section(g.store, "tuning car");
  const float toe = store_get_float(g.store, (name + " toe").c_str(), 0.0f);
  const float spacing = store_get_float(g.store, (name + " spacing").c_str(), 0.0f);
  // A missing value reads as 0, not as the default pressure or size: with both missing, a front
  // wheel's scale would be about 0.16. The section must therefore be filled first.
  const float psi = store_get_float(g.store, (name + " psi").c_str(), 0.0f);
  const float size = store_get_float(g.store, (name + " size").c_str(), 0.0f);
  store_pop_section(g.store);
  // Right wheels turn and move the other way: toe in and spacing out are
  // mirrored across the car.
  const float side = (wheel == 1 || wheel == 3) ? -1.0f : 1.0f;
  // A toe of 2 turns a left wheel by 2 degrees and a right wheel by -2.
  const float a = toe * side * kDegreesToRadians;
  const float shift = spacing * side * kShiftPerSpacing;
  // The scale is 1 at default pressure and size 95. A front wheel at 13.5 psi and size 96 gets 1 +
  // 2 * 0.00118 + 0.0087, about 1.011.
  const float k =
      1.0f + (psi - kDefaultPressure[wheel]) * kScalePerPsi + (size - kPlainSize) * kScalePerSize;
  Matrix4 scale = identity(), turn = identity(), scaled_turn;
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = k;
  turn.m[0][0] = std::cos(a);
  turn.m[0][2] = -std::sin(a);
  turn.m[2][0] = std::sin(a);
  turn.m[2][2] = std::cos(a);
  // Row 3 holds the translation, apart from the rotation, so the toe angle does not alter the
  // direction of the shift.
  turn.m[3][0] = shift;
  QS2_MatrixMultiply(&scaled_turn, &scale, &turn);
  QS2_MatrixMultiply(out, &scaled_turn, base);
}

// A positive margin widens the box on all sides, and one failed side is enough. With x from 0 to
// 10 and margin 0.5, x = -0.4 is inside and -0.6 outside; a point exactly on the widened border
// counts as inside.
int point_outside_box(const Vector3* point, const FaceContact* face, float margin) {
  const float* lo = face->box_min;
  const float* hi = face->box_max;
  return point->x - lo[0] + margin < 0.0f || point->y - lo[1] + margin < 0.0f ||
                 point->z - lo[2] + margin < 0.0f || hi[0] - point->x + margin < 0.0f ||
                 hi[1] - point->y + margin < 0.0f || hi[2] - point->z + margin < 0.0f
             ? 1
             : 0;
}

// The parts are cleared along with the hooks, because handles from the old neighbours mean nothing
// to the defaults.
void tunecar_test_reset() {
  tunecar_free();
  hooks = kDefaults;
}
