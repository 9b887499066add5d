// Skid marks (see skidmark.h).
#include "presentation/skidmark.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "Particles/particles.h"
#include "QS2/collision.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "presentation/params.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/framering.h"

namespace {

constexpr int kRearWheels[2] = {2, 3};
constexpr int kFadeSpan = 255;      // records dimmed per new record
constexpr int kFadeLead = 255;      // the fade cursor's lead after a clear
constexpr int kVisibleAlpha = 5;    // below this in both colours: no longer drawn
constexpr float kRayLength = 5.0f;  // ground search, world units
constexpr float kLift = 0.1f;       // marks float this far above the ground
constexpr float kMinWidth = 0.7f;   // least width factor on slopes
constexpr float kCellTexels = 32.0f;
constexpr int kMarkRow = 6;          // first atlas row of the mark pictures
constexpr float kTyreDepth = 0.25f;  // contact point above the tyre's bottom

struct LevelValues {
  int records;
  float straightness;
  int alpha_step;
};
// Level 0 has no marks; apply_level reads rows 1 to 4 only. The straightness is the cosine of the
// largest bend within one quad: 0.998 allows about 3.6 degrees, 0.9998477 about 1 degree.
constexpr LevelValues kLevels[5] = {
    {0, 0.0f, 0}, {256, 0.998f, 80}, {500, 0.998f, 37}, {2500, 0.998f, 21}, {5000, 0.9998477f, 5}};

struct Wheel {
  int record = -1;
  float strips = 0.0f;  // quads of the current skid finished
  // End edge of the quad finished last; the next quad of the same skid starts on it, so the strip
  // has no gaps.
  Vector3 last_left{0, 0, 0}, last_right{0, 0, 0};
  Vector3 direction{0, 0, 0};
};

struct State {
  int level = 0;
  int ring_size = 5000;
  float straightness = 0.9998477f;
  int alpha_step = 5;
  std::vector<SkidmarkRecord> ring;
  int alloc = 0;
  int fade = kFadeLead;
  int paused = 0;
  Wheel wheels[kSkidmarkCars][4];
};
State g;

}  // namespace

void skidmark_default_mark_state(int on) {
  const RenderDriver* d = QS2_GetDriver();
  if (on) {
    if (d && d->SetState) d->SetState(kStateDepthWriteOff);
    D3D8_SetDiffuseAlphaMode(true);
    const TextureRef atlas = Particles_GetAtlas();
    if (atlas >= 0) D3D8_SetTexture(atlas);
  } else {
    if (d && d->SetState) d->SetState(kStateDepthWriteOn);
    D3D8_SetDiffuseAlphaMode(false);
  }
}
// The diffuse-alpha mode set the stage's colour: the plain type would undo it.
void skidmark_default_draw_triangles(const ColourVertex* v, int n) {
  D3D8_DrawTriangleList(v, n, false);
}

namespace {

constexpr SkidmarkNeighbours kDefaults = {skidmark_default_mark_state,
                                          skidmark_default_draw_triangles};
SkidmarkNeighbours hooks = kDefaults;

bool wheel_ok(int car, int wheel) {
  return car >= 0 && car < kSkidmarkCars && (wheel == 2 || wheel == 3);
}

Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 mul(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  Vector3 out;
  QS2_Cross3(&out, &a, &b);
  return out;
}
Vector3 unit(Vector3 v) {
  QS2_Normalise3(&v);
  return v;
}

uint32_t alpha_of(uint32_t argb) { return argb >> 24; }
int alpha_for(float intensity) { return int(intensity * 255.0f); }  // truncated

uint32_t skid_colour(int alpha) {
  int r = 0, gr = 0, b = 0;
  partgrph_skid_colour(&r, &gr, &b);
  const auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return uint32_t(std::clamp(alpha, 0, 255)) << 24 | c(r) << 16 | c(gr) << 8 | c(b);
}

// The displayed car pose of a car.
const FrameCarRecord& pose(int car) { return framering_display()->cars[car]; }

// Where the wheel touches the ground in the displayed frame.
Vector3 contact_point(int car, int wheel) {
  const CarWheel& w = cars[car].wheels[wheel];
  const FrameCarRecord& r = pose(car);
  // Local height drops by the suspension's extension and by the radius less kTyreDepth; the pose's
  // axes and position then carry the point into the world.
  const Vector3 l{w.local_position.x,
                  w.local_position.y - r.extension[wheel] - (w.radius - kTyreDepth),
                  w.local_position.z};
  return add(add(add(mul(r.right, l.x), mul(r.up, l.y)), mul(r.forward, l.z)), r.position);
}

SkidmarkRecord* record_of(int car, int wheel) {
  const int i = g.wheels[car][wheel].record;
  return i >= 0 && i < int(g.ring.size()) ? &g.ring[size_t(i)] : nullptr;
}

// Dims the records from the fade cursor on by one alpha unit per colour.
void fade_records() {
  const int n = int(g.ring.size());
  // The cursor advances by one per new record, so a record is dimmed 255 times as it passes: in a
  // ring of 5000, record 1000 is dimmed from cursor 746 to 1000. Even full alpha is then 0, and
  // 255 more records are taken before this one is reused.
  for (int k = 0; k < kFadeSpan; ++k) {
    SkidmarkRecord& r = g.ring[size_t((g.fade + k) % n)];
    if (!r.active) continue;
    // Alpha 0 must be left alone: one more subtraction would wrap it to 255 and the mark would
    // flash back.
    for (uint32_t* c : {&r.start_colour, &r.end_colour})
      if (alpha_of(*c) != 0) *c -= 1u << 24;
  }
  g.fade = (g.fade + 1) % n;
}

// The record at the allocation cursor, taken from whichever wheel still
// extends it.
int take_record() {
  const int n = int(g.ring.size());
  const int i = g.alloc;
  g.alloc = (g.alloc + 1) % n;
  // If the ring has wrapped onto a record still being extended, its wheel lets go of it; otherwise
  // two wheels would write to one record.
  for (auto& car : g.wheels)
    for (Wheel& w : car)
      if (w.record == i) w.record = -1;
  return i;
}

void apply_level(int level) {
  if (level >= 1 && level <= 4) {
    g.ring_size = kLevels[level].records;
    g.straightness = kLevels[level].straightness;
    g.alpha_step = kLevels[level].alpha_step;
  }
}

}  // namespace

void skidmark_set_neighbours(const SkidmarkNeighbours* n) {
  hook_record_install("SkidmarkNeighbours", &hooks, n, kDefaults);
}

int skidmark_get_level() {
  D3D8Settings* o = D3D8_GetOptionsStore();
  return o ? o->get_int("misc", "skidmarks", kSkidmarkDefaultLevel) : kSkidmarkDefaultLevel;
}

void skidmark_set_level(int level) {
  // Stored only; running marks keep their level until the next skidmark_init.
  if (D3D8Settings* o = D3D8_GetOptionsStore()) o->set_int("misc", "skidmarks", level);
}

void skidmark_init() {
  // One default everywhere: the menu's reading and the race's agree.
  g.level = skidmark_get_level();
  if (g.level == 0) return;
  apply_level(g.level);
  g.ring.assign(size_t(g.ring_size), SkidmarkRecord{});
  skidmark_clear_all();
}

void skidmark_clear_all() {
  std::fill(g.ring.begin(), g.ring.end(), SkidmarkRecord{});
  g.alloc = 0;
  g.fade = g.ring.empty() ? 0 : kFadeLead % int(g.ring.size());
  for (auto& car : g.wheels)
    for (Wheel& w : car) w = Wheel{};
}

void skidmark_free() {
  g.ring.clear();
  // An empty ring is what stops updating and drawing after this, as the level stays set.
  g.ring.shrink_to_fit();
  g.alloc = 0;
  g.fade = kFadeLead;
  for (auto& car : g.wheels)
    for (Wheel& w : car) w = Wheel{};
}

void skidmark_set_paused(int paused) { g.paused = paused; }

void skidmark_update_end(int car, int wheel, float intensity) {
  if (!wheel_ok(car, wheel)) return;
  SkidmarkRecord* r = record_of(car, wheel);
  // No open record is normal: skidmark_update calls this for each rear wheel that is not skidding.
  if (!r) return;
  const FrameCarRecord& p = pose(car);
  r->current_point = contact_point(car, wheel);
  Vector3 d = unit(sub(r->current_point, r->start_point));
  Vector3 side;
  float width = 1.0f;
  // The lowest level skips the ground search and lays the mark square to the car's up direction.
  if (g.level <= 1) {
    side = unit(cross(p.up, d));
  } else {
    // The ground under the mark: down, up, then to either side.
    const Vector3 rays[4] = {mul(p.up, -kRayLength), mul(p.up, kRayLength),
                             mul(p.right, kRayLength), mul(p.right, -kRayLength)};
    Face* face = nullptr;
    Vector3 hit{0, 0, 0};
    for (const Vector3& ray : rays) {
      QS2_RayCast(&r->current_point, &ray, &face, &hit);
      if (face) break;
    }
    Vector3 n = p.up;
    if (face) {
      QS2_FaceNormal(face, &n);
      const Vector3 gap = sub(hit, r->current_point);
      const float d2 = dot(gap, gap);
      // The mark is to float kLift above the ground. A point more than 0.1 from the hit is put on
      // the hit first; a nearer one is raised by the rest, so a gap of 0.04 adds 0.06.
      if (d2 > 0.01f)
        r->current_point = add(hit, mul(n, kLift));
      else
        r->current_point = add(r->current_point, mul(n, kLift - std::sqrt(d2)));
      d = unit(sub(r->current_point, r->start_point));
    }
    const Vector3 flat = cross(p.up, d), ground = cross(n, d);
    // A tilt of 30 degrees between the car's up and the ground, about the mark's direction, gives
    // 0.87; at 60 degrees the 0.5 is raised to 0.7.
    width = std::max(std::fabs(dot(flat, ground)), kMinWidth);
    side = unit(ground);
  }
  r->side = mul(side, width);
  r->end_left = sub(r->current_point, r->side);
  r->end_right = add(r->current_point, r->side);
  r->end_colour = skid_colour(alpha_for(intensity));

  const float turned =
      std::clamp(1.0f - dot(p.forward, g.wheels[car][wheel].direction), 0.0f, 1.0f);
  // Picks one of 16 pictures by how far the car's nose has turned from the mark: 60 degrees gives
  // turned 0.5 and cell 7, the last in row 6, while cell 8 starts row 7.
  r->cell = uint16_t(15.0f * turned);
  const float u0 = float(r->cell % 8) * kCellTexels, u1 = u0 + kCellTexels * width;
  const float v0 = float(kMarkRow + r->cell / 8) * kCellTexels, v1 = v0 + kCellTexels * width;
  r->u[0] = r->u[1] = u0;
  r->u[2] = r->u[3] = u1;
  r->v[0] = r->v[2] = v0;
  r->v[1] = r->v[3] = v1;
}

void skidmark_close(int car, int wheel) {
  if (!wheel_ok(car, wheel)) return;
  SkidmarkRecord* r = record_of(car, wheel);
  if (!r) return;
  Wheel& w = g.wheels[car][wheel];
  w.last_left = r->end_left;
  w.last_right = r->end_right;
  w.record = -1;
  w.strips += 1.0f;
  // With a start colour of 0, black at alpha 0, the end's red, green and blue are used so that the
  // blend along the quad changes in alpha alone.
  if (r->start_colour == 0) r->start_colour = r->end_colour & 0x00FFFFFFu;
}

void skidmark_extend(int car, int wheel, float intensity) {
  if (!wheel_ok(car, wheel) || g.ring.empty()) return;
  Wheel& w = g.wheels[car][wheel];
  if (SkidmarkRecord* r = record_of(car, wheel)) {
    if (r->update_count == 1) {
      // The second update: the quad's start edge is known, it shows.
      const float strips = w.strips;
      skidmark_update_end(car, wheel, intensity);
      // First quad of a skid: there is no earlier edge to join, so one is made from the start
      // point and the side just found.
      if (strips == 0.0f) {
        w.last_left = sub(r->start_point, r->side);
        w.last_right = add(r->start_point, r->side);
      }
      r->start_left = w.last_left;
      r->start_right = w.last_right;
      w.direction = unit(sub(r->current_point, r->start_point));
      r->active = 1;
    } else {
      // Saved because skidmark_update_end overwrites it; a new picture needs a new quad.
      const uint16_t cell = r->cell;
      skidmark_update_end(car, wheel, intensity);
      const float straight = dot(unit(sub(r->current_point, r->start_point)), w.direction);
      const int alpha_change = std::abs(int(alpha_of(r->start_colour)) - alpha_for(intensity));
      // Closing drops through to the code below, which opens the next record at the same contact
      // point in the same call.
      if (straight < g.straightness || alpha_change > g.alpha_step || r->cell != cell)
        skidmark_close(car, wheel);
    }
    ++r->update_count;
  }
  if (w.record >= 0) return;
  // Each new record moves both cursors by one, which keeps the fade cursor's lead constant.
  fade_records();
  const int i = take_record();
  SkidmarkRecord& r = g.ring[size_t(i)];
  r = SkidmarkRecord{};
  r.start_colour = skid_colour(alpha_for(intensity));
  r.start_point = contact_point(car, wheel);
  r.update_count = 1;
  w.record = i;
}

void skidmark_update() {
  if (g.paused || g.level == 0 || g.ring.empty() || car_count <= 0) return;
  const int count = std::min(car_count, kSkidmarkCars);
  for (int car = 0; car < count; ++car) {
    CarWheelRender& table = car_wheel_render[car];
    for (int wheel : kRearWheels) {
      // The scaled value is written back to the shared table, so the raw value must be set again
      // before the next call: 0.02 becomes 0.2, and a second pass would make it 2, cut to 1.
      const float s = std::min(table.skid[wheel] * 10.0f, 1.0f);
      table.skid[wheel] = s;
      // A mark begins to show at s = 0.3 and is full from about 0.73; s = 0.5 gives 0.47. Weaker
      // skids still extend the strip, at alpha 0.
      const float intensity = std::clamp((s - 0.3f) * 2.3333333f, 0.0f, 1.0f);
      const int terrain = table.terrain[wheel];
      if (s > 0.01f && terrain != -1 && terrain != 5) {
        skidmark_extend(car, wheel, intensity);
      } else {
        // Order matters: the quad is stretched to the wheel's present place, closed, and only then
        // strips is zeroed, because closing adds 1. Zero makes the next skid start with an edge of
        // its own.
        skidmark_update_end(car, wheel, intensity);
        skidmark_close(car, wheel);
        g.wheels[car][wheel].strips = 0.0f;
      }
    }
  }
}

void skidmark_draw() {
  if (g.level == 0 || g.ring.empty()) return;
  hooks.mark_state(1);
  const Vector3 eye = framering_display()->camera.position;
  static std::vector<ColourVertex> batch;
  batch.clear();
  const auto vertex = [](const Vector3& p, uint32_t colour, float u, float v) {
    return ColourVertex{p.x, p.y, p.z, colour, u / 255.0f, v / 255.0f};
  };
  for (SkidmarkRecord& r : g.ring) {
    if (!r.active) continue;
    // Needs both ends faded; a quad still visible at one end is kept.
    if (alpha_of(r.start_colour) < kVisibleAlpha && alpha_of(r.end_colour) < kVisibleAlpha) {
      r.active = 0;
      continue;
    }
    const Vector3 gap = sub(r.start_left, eye);
    if (dot(gap, gap) >= kSkidmarkDrawDistance2) continue;
    const ColourVertex sl = vertex(r.start_left, r.start_colour, r.u[0], r.v[0]);
    const ColourVertex sr = vertex(r.start_right, r.start_colour, r.u[1], r.v[1]);
    const ColourVertex el = vertex(r.end_left, r.end_colour, r.u[2], r.v[2]);
    const ColourVertex er = vertex(r.end_right, r.end_colour, r.u[3], r.v[3]);
    batch.insert(batch.end(), {sl, el, sr, sr, el, er});
    // Each quad adds exactly 6 vertices, so the size meets the limit exactly; the remainder goes
    // out after the loop.
    if (batch.size() == size_t(kSkidmarkBatchQuads) * 6) {
      hooks.draw_triangles(batch.data(), kSkidmarkBatchQuads * 2);
      batch.clear();
    }
  }
  if (!batch.empty()) hooks.draw_triangles(batch.data(), int(batch.size() / 3));
  hooks.mark_state(0);
}

int skidmark_active_level() { return g.level; }
int skidmark_ring_size() { return int(g.ring.size()); }
// Valid until the ring is next resized or freed; skidmark_ring_size gives its length.
const SkidmarkRecord* skidmark_records() { return g.ring.data(); }
int skidmark_alloc_cursor() { return g.alloc; }
int skidmark_fade_cursor() { return g.fade; }
int skidmark_wheel_record(int car, int wheel) {
  return wheel_ok(car, wheel) ? g.wheels[car][wheel].record : -1;
}
float skidmark_wheel_strips(int car, int wheel) {
  return wheel_ok(car, wheel) ? g.wheels[car][wheel].strips : 0.0f;
}

void skidmark_test_reset() {
  // The destructor must run first, or the ring's memory would be lost when the new State is built
  // over it.
  g.~State();
  new (&g) State();
  hooks = kDefaults;
}
