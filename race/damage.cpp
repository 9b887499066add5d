// The dents of car bodies (see damage.h).
#include "race/damage.h"
#include "core/hook_record.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <unordered_set>
#include <vector>

#include "core/etrace.h"
#include "core/game_rand.h"
#include "platform/time.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/grid.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kEighth = kPi / 4.0f;
// Maximum distance of a dented vertex from its rest place, before scaling.
constexpr float kSectionLimit[kCarDamageSections] = {1.4f, 1.0f, 1.0f, 1.4f,
                                                     1.4f, 1.0f, 1.0f, 1.4f};
// The whole-body crumple of a roll-over, and when it happens.
constexpr float kRolloverAmount = 0.4f;
constexpr int kRolloverContacts = 2;
// The re-dent of a corner: lost health x this gives the dent's size.
constexpr float kRedentScale = 2.7f;
constexpr float kRedentAmount = 0.47f;

int no_message() { return 0; }
int not_playing() { return 0; }
void no_upload(EngineObject*) {}
constexpr DamageNeighbours kDefaults = {no_message, not_playing, no_upload};
DamageNeighbours hooks = kDefaults;

float jitter[kDamageJitterEntries];
// The seed that rebuilds the present table; it goes to the hit callback with each dent so that
// damage_replay_deform can restore the same jitter.
uint32_t jitter_seed = 0;
// Tells an unfilled, all-zero table from one filled with seed 0, which jitter_seed alone could
// not.
bool jitter_filled = false;
// The current position in the jitter table (it only ever grows; used mod 64).
int damage_seed = 0;
DamageHitCallback hit_callback = nullptr;

// The meshes of each slot's body, as its set-up registered them.
std::vector<EngineObject*> body_meshes[kCarSlots];

int slot_of(const CarState* car) {
  const std::ptrdiff_t i = car - cars;
  return i >= 0 && i < kCarSlots ? int(i) : -1;
}

// The table damage_init_car fills through game_srand(seed) and game_rand(),
// made on a state of its own (the shared generator is left alone).
void fill_jitter_from(uint32_t seed) {
  // Seed 0 gives state 2531011, whose high word is 38, so the first entry is 0.038. Entries run
  // from 0 to 0.999.
  uint32_t state = seed;
  for (float& entry : jitter) {
    state = state * 214013u + 2531011u;
    const int draw = int((state >> 16) & 0x7FFF);
    entry = float(draw % 1000) * 0.001f;
  }
  jitter_seed = seed;
  jitter_filled = true;
}

float table(uint32_t position) { return jitter[position % kDamageJitterEntries]; }

bool finite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Makes room for one more element, left unset for the caller to fill. On failure the old array
// stays valid and owned. Realloc moves raw bytes, so T must be trivially copyable, and pointers
// into the array may dangle after a call.
template <typename T>
bool grow(T*& array, int count) {
  void* p = std::realloc(array, sizeof(T) * size_t(count + 1));
  if (!p) return false;
  array = static_cast<T*>(p);
  return true;
}

// Drops the pointers without freeing them, so damage_free_car must come first. The deform switch
// and scale are left alone, which lets a level set earlier survive a new set-up.
void clear_state(CarVisualDamage& d) {
  d.damage_points = nullptr;
  d.damage_point_count = 0;
  for (int s = 0; s < kCarDamageSections; ++s) {
    d.damage_sections[s] = nullptr;
    d.damage_section_counts[s] = 0;
    d.section_counters[s] = 0;
  }
  d.last_hit_frame = 0;
  d.new_damage = 0;
  d.rollover_dented = 0;
  d.damage_percent = 0;
  d.wrecked = 0;
}

// Registers one vertex as a damage point (see damage_init_car).
void register_point(CarVisualDamage& d, EngineVertex* v,
                    const std::unordered_set<const void*>& suspension,
                    std::unordered_set<const void*>& known) {
  if (!v) return;
  const void* key = &v->position;
  // Faces share vertices, so the position's address serves as identity: a vertex is registered
  // once however many faces or meshes use it, and suspension vertices are left out.
  if (suspension.count(key) || known.count(key)) return;
  if (!grow(d.damage_points, d.damage_point_count)) {
    ETRACE_FATAL("damage error: realloc failed in damage_register_point\n");
  }
  CarDamagePoint& p = d.damage_points[d.damage_point_count++];
  p.changed = 0;
  // Dents write through this pointer straight into the mesh, as three consecutive floats, so the
  // mesh must stay in place while the point exists.
  p.vertex = &v->position.x;
  p.rest[0] = v->position.x;
  p.rest[1] = v->position.y;
  p.rest[2] = v->position.z;
  p.section = 0;
  p.faces = nullptr;
  p.face_count = 0;
  known.insert(key);
}

void register_mesh(CarVisualDamage& d, const EngineObject* mesh,
                   const std::unordered_set<const void*>& suspension,
                   std::unordered_set<const void*>& known) {
  if (!mesh || !mesh->faces) return;
  for (int f = 0; f < mesh->face_count; ++f)
    for (EngineVertex* v : mesh->faces[f].vertex) register_point(d, v, suspension, known);
}

void assign_sections(CarVisualDamage& d) {
  for (int i = 0; i < d.damage_point_count; ++i) {
    CarDamagePoint& p = d.damage_points[i];
    p.section = damage_section_of({p.rest[0], p.rest[1], p.rest[2]});
    int& count = d.damage_section_counts[p.section];
    if (!grow(d.damage_sections[p.section], count)) {
      ETRACE_FATAL("damage error: realloc failed in damage_assign_sections\n");
    }
    // The section holds a copy with the same vertex pointer and rest place, but its own changed
    // flag; dents and resets mark the copy.
    d.damage_sections[p.section][count++] = p;
  }
}

Vector3 scaled(const Vector3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// A random direction of the re-dent, each value a fresh draw of the shared
// generator in component order; r in 0..1, u in -1..1.
float draw_r() { return float(game_rand()) / float(kGameRandMax); }
float draw_u() { return 2.0f * float(game_rand()) / float(kGameRandMax) - 1.0f; }

Vector3 normalised(const Vector3& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? scaled(v, 1.0f / l) : Vector3{0, 0, 0};
}

}  // namespace

void damage_set_neighbours(const DamageNeighbours* n) {
  hook_record_install("DamageNeighbours", &hooks, n, kDefaults);
}

// --- Sections -------------------------------------------------------------------

void damage_to_spherical(const Vector3& p, float* r, float* azimuth, float* polar) {
  const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  *r = len;
  *azimuth = 0.0f;
  *polar = 0.0f;
  if (!(len > 0.0f)) return;
  *polar = std::acos(std::fmax(-1.0f, std::fmin(1.0f, p.y / len)));
  const float ring = len * std::sin(*polar);
  // On the vertical axis the azimuth is not defined: 0.
  if (!(ring > 0.0f)) return;
  // acos covers only half the circle, so the sign of z picks the half. A point on the +x axis has
  // z 0 and gets 2 pi, which falls in section 7, not 0.
  const float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, p.x / ring)));
  *azimuth = p.z / ring > 0.0f ? a : kTwoPi - a;
}

// Numbers the eight sections by azimuth from +x towards +z; height plays no part. (0.5, 0, 1) lies
// at about 63 degrees and gives section 1. An exact boundary belongs to the lower section, and the
// centre or a NaN gives 0.
int damage_section_of(const Vector3& p) {
  float r, azimuth, polar;
  damage_to_spherical(p, &r, &azimuth, &polar);
  if (!(azimuth >= 0.0f && azimuth <= kTwoPi) || !(polar >= 0.0f && polar <= kPi)) return 0;
  for (int k = 1; k <= kCarDamageSections; ++k)
    if (float(k) * kEighth >= azimuth) return k - 1;
  return 0;
}

// --- Set-up ------------------------------------------------------------------------

void damage_init_car(CarState* car, const DamageCarModel* model) {
  damage_free_car(car);
  CarVisualDamage& d = car->visual_damage;
  clear_state(d);
  // The table comes from the shared generator seeded with the tick count,
  // which the race code then draws on from there.
  const uint32_t tick = plat::tick_count();
  game_srand(tick);
  damage_seed = int(tick);
  for (float& entry : jitter) entry = float(game_rand() % 1000) * 0.001f;
  jitter_seed = tick;
  jitter_filled = true;

  if (!model || !model->meshes) {
    ETRACE_FATAL("Main car mesh list not found.");
  }
  std::unordered_set<const void*> suspension, known;
  for (int w = 0; w < kCarWheels; ++w)
    for (int i = 0; i < model->suspension_counts[w]; ++i)
      if (model->suspension[w]) suspension.insert(model->suspension[w][i]);
  const int slot = slot_of(car);
  for (int m = 0; m < model->mesh_count; ++m) {
    register_mesh(d, model->meshes[m], suspension, known);
    if (slot >= 0 && model->meshes[m]) body_meshes[slot].push_back(model->meshes[m]);
  }
  if (model->extra) {
    register_mesh(d, model->extra, suspension, known);
    if (slot >= 0) body_meshes[slot].push_back(model->extra);
  }
  assign_sections(d);
}

void damage_free_car(CarState* car) {
  CarVisualDamage& d = car->visual_damage;
  for (int s = 0; s < kCarDamageSections; ++s) {
    std::free(d.damage_sections[s]);
    d.damage_sections[s] = nullptr;
    d.damage_section_counts[s] = 0;
  }
  // Points carry no face lists of their own (faces stays null).
  std::free(d.damage_points);
  d.damage_points = nullptr;
  d.damage_point_count = 0;
  d.last_hit_frame = 0;
  const int slot = slot_of(car);
  if (slot >= 0) body_meshes[slot].clear();
}

// Level 0 or below turns impact dents off, 1 halves them and higher levels give full size.
// damage_apply_impact tests the switch, while damage_deform_section looks at the scale alone.
void damage_set_car_level(CarState* car, int level) {
  CarVisualDamage& d = car->visual_damage;
  if (level <= 0) {
    d.deform_enabled = 0;
    d.deform_scale = 0.0f;
    return;
  }
  d.deform_enabled = 1;
  d.deform_scale = level == 1 ? 0.5f : 1.0f;
}

// --- Dents ---------------------------------------------------------------------------

void damage_deform_section(CarState* car, int s, const Vector3& v, float a, int seed) {
  if (s < 0 || s >= kCarDamageSections || !finite(v) || !std::isfinite(a)) return;
  CarVisualDamage& d = car->visual_damage;
  const float size = a * 2.5f;
  // -1 carries on in the jitter table from the last dent; any other seed sets the position, which
  // is how a recorded dent gets the same jitter again.
  if (seed == -1)
    seed = damage_seed;
  else
    damage_seed = seed;
  if (hit_callback) {
    // The callback gets the position before this dent draws from it. The position is read back
    // because the callback may move it, for instance by making a dent itself.
    hit_callback(slot_of(car), s, v, a, seed, jitter_seed);
    seed = damage_seed;
  }
  const float k = d.deform_scale;
  // With a 0.4 and scale 1 the push is 0.5 v and the jitter radius 0.2.
  const Vector3 push = scaled(v, size * k / 2.0f);
  const float radius = a * k / 2.0f;
  const float limit = k * kSectionLimit[s];
  const float limit_sq = limit * limit;
  uint32_t position = uint32_t(seed);
  for (int i = 0; i < d.damage_section_counts[s]; ++i) {
    CarDamagePoint& e = d.damage_sections[s][i];
    const float t1 = table(position), t2 = table(position + 1), t3 = table(position + 2);
    position += 3;
    float* x = e.vertex;
    // Starts from the present place, not the rest place, so dents add up until the limit stops
    // them.
    const float n[3] = {x[0] + radius * t1 + push.x, x[1] + radius * t2 + push.y,
                        x[2] + radius * t3 + push.z};
    const float off[3] = {n[0] - e.rest[0], n[1] - e.rest[1], n[2] - e.rest[2]};
    const float far_sq = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    if (far_sq > limit_sq) {
      // Pulls the vertex back along its offset onto the limit sphere: 2.8 away with a limit of 1.4
      // gives back 0.5. far_sq is above 0 here, so the division holds.
      const float back = std::sqrt(limit_sq / far_sq);
      for (int c = 0; c < 3; ++c) x[c] = e.rest[c] + off[c] * back;
    } else {
      for (int c = 0; c < 3; ++c) x[c] = n[c];
    }
    e.changed = 1;
  }
  damage_seed = int(position);
}

void damage_replay_deform(CarState* car, int section, const Vector3& push, float amount, int seed,
                          uint32_t table_seed) {
  if (!jitter_filled || table_seed != jitter_seed) fill_jitter_from(table_seed);
  damage_deform_section(car, section, push, amount, seed);
}

void damage_set_hit_callback(DamageHitCallback callback) { hit_callback = callback; }

void damage_apply_impact(CarState* car, const Vector3* point, const Vector3* direction, float m,
                         float threshold) {
  CarVisualDamage& d = car->visual_damage;
  if (race_event_is_yellow() || hooks.race_message() == kDamageNoDentMessage) return;
  if (car_frame_number - d.last_hit_frame < kDamageHitInterval || !d.deform_enabled) return;

  // car_contact_count belongs to the step in progress, so this must run within that car's step.
  // The flag limits the crumple to one until a call finds two or fewer contacts; the push is zero,
  // so vertices move by jitter alone.
  if (car_contact_count > kRolloverContacts) {
    if (!d.rollover_dented) {
      for (int s = 0; s < kCarDamageSections; ++s)
        damage_deform_section(car, s, {0, 0, 0}, kRolloverAmount, -1);
      d.rollover_dented = 1;
    }
  } else {
    d.rollover_dented = 0;
  }

  // A crumple above reaches the renderer with the next hand-over.
  if (m * m < threshold || !(m > 0.0f) || !finite(*direction)) return;
  Vector3 v = scaled(*direction, 1.0f / m);
  float amount;
  if (m * m > 4.0f) {
    v = scaled(v, 4.0f);
    amount = 1.0f;
  } else {
    // The push grows with m squared and meets the other branch at m = 2. With m 1.5, threshold 1
    // and a unit direction, v has length 2.25 and amount is 0.5.
    v = scaled(v, m * m);
    amount = (m - threshold) / (2.0f - threshold);
  }

  // The point must be in the axes of the rest positions, since both go through the same section
  // test.
  const int s = damage_section_of(*point);
  if ((s == 1 || s == 2) && amount > 0.75f) {
    // A hard hit on the front folds the bonnet down.
    v.y -= 2.0f;
    v.z *= 0.5f;
    amount += 0.5f;
  }
  // The ends of the car take a smaller dent, though the downward fold in y is not reduced. A front
  // hit with amount 1 comes here as 1.5 and leaves as 0.825.
  if (s == 1 || s == 2 || s == 5 || s == 6) {
    v.x *= 0.55f;
    v.z *= 0.55f;
    amount *= 0.55f;
  }
  damage_deform_section(car, s, v, amount, -1);

  const Vector3 none{0, 0, 0};
  // The side sections pass the push on to both neighbours at half amount; the end sections give
  // their partner jitter alone, since its push is zero.
  switch (s) {
    case 0:
      damage_deform_section(car, 1, v, amount / 2.0f, -1);
      damage_deform_section(car, 7, v, amount / 2.0f, -1);
      break;
    case 3:
      damage_deform_section(car, 2, v, amount / 2.0f, -1);
      damage_deform_section(car, 4, v, amount / 2.0f, -1);
      break;
    case 4:
      damage_deform_section(car, 5, v, amount / 2.0f, -1);
      damage_deform_section(car, 3, v, amount / 2.0f, -1);
      break;
    case 7:
      damage_deform_section(car, 6, v, amount / 2.0f, -1);
      damage_deform_section(car, 0, v, amount / 2.0f, -1);
      break;
    case 1: damage_deform_section(car, 2, none, amount, -1); break;
    case 2: damage_deform_section(car, 1, none, amount, -1); break;
    case 5: damage_deform_section(car, 6, none, amount, -1); break;
    case 6: damage_deform_section(car, 5, none, amount, -1); break;
    default: break;
  }

  d.last_hit_frame = car_frame_number;
  damage_refresh_car_meshes(car);
  d.new_damage = 1;
}

// --- Reset and re-dent ---------------------------------------------------------------

void damage_reset_car(CarState* car, int push) {
  CarVisualDamage& d = car->visual_damage;
  d.last_hit_frame = 0;
  d.damage_percent = 0;
  d.wrecked = 0;
  for (int i = 0; i < d.damage_point_count; ++i) {
    CarDamagePoint& p = d.damage_points[i];
    for (int c = 0; c < 3; ++c) p.vertex[c] = p.rest[c];
  }
  for (int s = 0; s < kCarDamageSections; ++s) {
    // The main list restores the vertices, but the flags are raised on the section copies, where
    // dents raise them too.
    for (int i = 0; i < d.damage_section_counts[s]; ++i) d.damage_sections[s][i].changed = 1;
    d.section_counters[s] = 0;
  }
  // Lost wheel health dents the body again after the reset, so a car with damaged wheels does not
  // end up undented.
  damage_redent_from_parts(car, push);
}

void damage_redent_from_parts(CarState* car, int push) {
  if (hooks.replay_playing()) return;
  CarVisualDamage& d = car->visual_damage;
  const int saved_enabled = d.deform_enabled;
  const float saved_scale = d.deform_scale;
  // Full scale for the time of this call, whatever the car's level; both values are put back at
  // the end.
  d.deform_enabled = 1;
  d.deform_scale = 1.0f;
  // Per corner: the two sections and the share of the push.
  struct Corner {
    int first, second;
    float share;
  };
  // Sections 0 and 7 lie on the +x side, 2 and 1 at the front, 3 and 4 on the -x side, 5 and 6 at
  // the rear; each wheel index pushes one of these pairs inwards. The sides get half the push.
  constexpr Corner kCorners[kCarWheels] = {{0, 7, 0.5f}, {2, 1, 1.0f}, {3, 4, 0.5f}, {5, 6, 1.0f}};
  for (int i = 0; i < kCarWheels; ++i) {
    // Half health gives b 1.35: a push of 0.675 on a side or 1.35 on an end, with amount 0.6345.
    // Full health gives 0 and draws no random numbers.
    const float b = (1.0f - damage_get_wheel_health(car, i)) * kRedentScale;
    if (!(b > 0.0f)) continue;
    Vector3 dir;
    switch (i) {
      case 0: {
        const float r = draw_r(), u1 = draw_u(), u2 = draw_u();
        dir = {-r, 0.2f * u1, 0.3f * u2};
        break;
      }
      case 1: {
        // This case draws r last, unlike case 0, because r is the z component here.
        const float u1 = draw_u(), u2 = draw_u(), r = draw_r();
        dir = {0.2f * u1, 0.3f * u2, -r};
        break;
      }
      case 2: {
        const float r = draw_r(), u1 = draw_u(), u2 = draw_u();
        dir = {r, 0.2f * u1, 0.3f * u2};
        break;
      }
      default: {
        const float u1 = draw_u(), u2 = draw_u(), r = draw_r();
        dir = {0.2f * u1, 0.3f * u2, r};
        break;
      }
    }
    const Vector3 p = scaled(normalised(dir), b * kCorners[i].share);
    damage_deform_section(car, kCorners[i].first, p, b * kRedentAmount, -1);
    damage_deform_section(car, kCorners[i].second, p, b * kRedentAmount, -1);
  }
  // Runs even when no corner was dented, so the vertices damage_reset_car restored are handed over
  // too.
  if (push) damage_refresh_car_meshes(car);
  d.deform_enabled = saved_enabled;
  d.deform_scale = saved_scale;
}

void damage_refresh_car_meshes(CarState* car) {
  const int slot = slot_of(car);
  if (slot < 0) return;
  for (EngineObject* mesh : body_meshes[slot]) hooks.update_mesh(mesh);
}

// --- Readers ------------------------------------------------------------------------

int damage_take_new_damage(CarState* car) {
  const int mark = car->visual_damage.new_damage;
  car->visual_damage.new_damage = 0;
  return mark;
}

// The array stays the car's own and is freed by damage_free_car, so it must not be kept across a
// new set-up.
const CarDamagePoint* damage_section_points(const CarState* car, int section, int* count) {
  if (section < 0 || section >= kCarDamageSections) {
    *count = 0;
    return nullptr;
  }
  *count = car->visual_damage.damage_section_counts[section];
  return car->visual_damage.damage_sections[section];
}

uint32_t damage_jitter_seed() { return jitter_seed; }
void damage_set_jitter_seed(uint32_t seed) { fill_jitter_from(seed); }
float damage_jitter_entry(int i) { return i >= 0 && i < kDamageJitterEntries ? jitter[i] : 0.0f; }
int damage_get_seed() { return damage_seed; }

void damage_visual_test_reset() {
  hooks = kDefaults;
  hit_callback = nullptr;
  damage_seed = 0;
  jitter_seed = 0;
  jitter_filled = false;
  for (float& e : jitter) e = 0.0f;
  // Frees the cars' points too, but leaves their deform level.
  for (CarState& car : cars) damage_free_car(&car);
}
