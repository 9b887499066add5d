/*
 * Stores, moves and draws particles. An emitter keeps its live particles packed in the first
 * live_count slots of a fixed array: Emit records the settings and SpawnParticle copies them into
 * the next free slot, while Update ages, moves, resizes and fades each one and fills the gaps left
 * by the dead. The manager borrows emitters for a frame: Push collects them, UpdateAll passes on
 * the time, and Render turns their particles into one triangle list. All emitters are also entered
 * in a global list that limits their number.
 */
#include "Particles/qs3_emitter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/numeric.h"

namespace {

constexpr float kRandMax = float(kGameRandMax);  // 32767
// Applied per update whatever the time step, so it depends on the update rate: 57 updates leave
// about 5% of the speed.
constexpr float kDrag = 0.95f;                   // velocity factor per update
constexpr float kGravity = -300.0f;              // world units per second squared
constexpr float kGrowthPhase = 0.75f;            // share of the growth done by the factor
constexpr float kFadeFrom = 0.2f;                // share of the life before fading
constexpr int kDeadAlpha = 4;                    // below this a particle dies

// Every emitter in existence; room for the manager's capacity.
QS3Emitter** g_emitters = nullptr;
int g_emitter_count = 0;

float draw01() { return float(game_rand()) / kRandMax; }

}  // namespace

int qs3_emitter_global_count() { return g_emitter_count; }

QS3Emitter::QS3Emitter(int capacity_, const Vector3& position_, const Vector3& velocity_,
                       const Vector3& spread_, float size_, float rate, float lifetime_,
                       uint32_t extra)
    : capacity(capacity_),
      emission_rate(rate),
      velocity(velocity_),
      spread(spread_),
      position(position_),
      size(size_),
      lifetime(lifetime_) {
  QS2_MatrixIdentity(&matrix);
  std::memcpy(unread + 16, &extra, sizeof extra);
  // The nothrow form returns null on failure, so the fatal message below is reached instead of an
  // exception. A negative capacity counts as 0.
  particles = new (std::nothrow) Particle[size_t(capacity > 0 ? capacity : 0)];
  if (!particles) {
    etrace_set_location("QS3Emitter", __LINE__);
    etrace_fatal("Could not allocated enough memory for %d particles!\n", capacity);
  }
  // The first emitter creates the list and the destructor of the last one frees it, so this can
  // happen more than once in a run.
  if (!g_emitters) {
    g_emitters = new QS3Emitter*[kQS3ManagerCapacity];
    g_emitter_count = 0;
  }
  if (g_emitter_count >= kQS3ManagerCapacity) {
    etrace_set_location("QS3Emitter", __LINE__);
    etrace_fatal("Too many particle emitters!\n");
  }
  g_emitters[g_emitter_count++] = this;
}

QS3Emitter::~QS3Emitter() {
  int i = 0;
  while (i < g_emitter_count && g_emitters[i] != this) ++i;
  if (i == g_emitter_count) {
    etrace_set_location("QS3Emitter", __LINE__);
    etrace_fatal("Unable to find emitter in global list\n");
  }
  // The last entry fills the gap, so the list does not keep creation order.
  g_emitters[i] = g_emitters[--g_emitter_count];
  delete[] particles;
  if (g_emitter_count == 0) {
    delete[] g_emitters;
    g_emitters = nullptr;
  }
}

// The offsets and the animation time are copied into particles as they spawn, so a change reaches
// new ones only. Cell size and frame count are read from the emitter when drawing and apply to all
// its live particles.
void QS3Emitter::SetTexture(TextureRef texture_, float cell_width_, float cell_height_, float u,
                            float v, int frames, float animation_time_) {
  texture = texture_;
  cell_width = cell_width_;
  cell_height = cell_height_;
  u_offset = u;
  v_offset = v;
  frame_count = frames;
  animation_time = animation_time_;
}

CarSmokeEmitter::CarSmokeEmitter(int capacity_, const Vector3& position_, const Vector3& velocity_,
                                 const Vector3& spread_, float size_, float rate, float lifetime_)
    : QS3Emitter(capacity_, position_, velocity_, spread_, size_, rate, lifetime_, 0) {
  const float one = 1.0f;
  const int zero = 0;
  std::memcpy(unread, &one, sizeof one);
  std::memcpy(unread + 4, &zero, sizeof zero);
  live_count = 0;
  // -1 means no time is known yet; the next Update then only records its time.
  last_update_time = -1;
  growth = 1.0f;
}

// The caller must pass live_count as i and have checked it against capacity, since the particle is
// counted here.
void CarSmokeEmitter::SpawnParticle(int i, float time) {
  // Restarts timing for an emitter that was empty: after an Emit, the next Update just notes the
  // time, and ageing begins with the one after.
  if (live_count == 0) last_update_time = -1;
  Particle& p = particles[i];
  p.x = position.x;
  p.y = position.y;
  p.z = position.z;
  // Uniform around the set velocity: velocity 10 with spread 8 gives 6 to 14.
  p.vx = float(game_rand()) * spread.x / kRandMax + velocity.x - spread.x / 2;
  p.vy = float(game_rand()) * spread.y / kRandMax + velocity.y - spread.y / 2;
  p.vz = float(game_rand()) * spread.z / kRandMax + velocity.z - spread.z / 2;
  p.age = 0;
  // Between half and the whole of the set lifetime, so particles emitted together do not vanish
  // together.
  p.life = (draw01() * 0.5f + 0.5f) * lifetime;
  last_spawn_time = time;
  // 65534 is twice the generator's maximum, so the factor runs from 0.5 to 1. The target size is
  // not varied.
  p.size = p.initial_size = (float(game_rand()) / 65534.0f + 0.5f) * size;
  p.target_size = target_size;
  // -1 marks a phase not yet begun; Update puts the particle's age here when it does.
  p.growth_start = p.fade_start = -1;
  p.growth = growth;
  // Cells per second: 0.5 seconds a cell gives 2.
  p.animation_rate = 1.0f / animation_time;
  p.gravity = uint8_t(gravity);
  for (int k = 0; k < 4; ++k) p.colour[k] = p.initial_colour[k] = colour[k];
  p.u = u_offset;
  p.v = v_offset;
  ++live_count;
}

// Expects time that does not run backwards, and measures each step from the previous call.
void CarSmokeEmitter::Update(float t) {
  if (last_update_time == -1) {
    last_spawn_time = last_update_time = t;
    return;
  }
  const float dt = t - last_update_time;
  // The clock was set back: take the new time as the start and leave the particles as they are.
  if (dt < 0) {
    last_spawn_time = last_update_time = t;
    return;
  }
  bool first = true;
  int i = 0;
  while (i < live_count) {
    Particle& p = particles[i];
    p.age += dt;
    // A dead particle's place goes to the last live one, which has its own
    // update still to come: it ages here and is examined in this slot.
    while (i < live_count && (p.age > p.life || p.colour[3] < kDeadAlpha || p.age < 0)) {
      // With three live particles and slot 0 dead, the count falls to 2 and particle 2 moves into
      // slot 0. The loop repeats because the one moved in may be dead too.
      --live_count;
      if (i == live_count) break;
      p = particles[live_count];
      p.age += dt;
    }
    if (i >= live_count) break;
    // The position uses the velocity from before this update's drag and gravity.
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.z += p.vz * dt;
    p.vx *= kDrag;
    p.vy *= kDrag;
    p.vz *= kDrag;
    if (p.gravity) p.vy += kGravity * dt;
    if (dt > 0) {
      // The share of the growth done so far; it works for shrinking too, as both differences are
      // then negative.
      if ((p.size - p.initial_size) / (p.target_size - p.initial_size) >= kGrowthPhase) {
        if (p.growth_start == -1) p.growth_start = p.age;
        // From 4 towards 12, the factor rules until size 10, then the growth is linear. With a
        // life of 2 seconds, half a second later the size is 10 + 0.25 * 2 = 10.5.
        const float m = p.initial_size + kGrowthPhase * (p.target_size - p.initial_size);
        p.size = m + (p.age - p.growth_start) / p.life * (p.target_size - m);
      } else {
        p.size *= p.growth;
      }
    }
    // Particles under gravity do not fade; they keep their alpha until their life runs out.
    if (!p.gravity && p.age != 0) {
      if (p.age / p.life > kFadeFrom) {
        if (p.fade_start == -1) p.fade_start = p.age;
        const float left = p.life - p.fade_start;
        // A particle that starts fading at the very end of its life has no
        // fade left: it is gone.
        const float k = left > 0 ? 1.0f - (p.age - p.fade_start) / left : 0.0f;
        // Scaled from the initial alpha, so the fade does not compound. With life 2 and the fade
        // begun at 0.4, alpha 200 is down to 100 at age 1.2. Once it is below kDeadAlpha, the next
        // update removes the particle.
        p.colour[3] = uint8_t(clamp_to_int(k * float(p.initial_colour[3])));
      } else {
        for (int c = 0; c < 4; ++c) p.colour[c] = p.initial_colour[c];
      }
    }
    const float at[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      // The first survivor restarts the box, so nothing of the previous update's extent remains.
      // It encloses particle centres, without their size.
      if (first || at[k] < box_min[k]) box_min[k] = at[k];
      if (first || at[k] > box_max[k]) box_max[k] = at[k];
    }
    first = false;
    ++i;
  }
  if (emission_rate != 0 && live_count < capacity) {
    // last_spawn_time moves only when a particle spawns, so time adds up over several updates
    // until it is worth one.
    const int n = clamp_to_int((t - last_spawn_time) * emission_rate);
    for (int k = 0; k < n && live_count < capacity; ++k) SpawnParticle(live_count, t);
  }
  last_update_time = t;
}

// The settings stay on the emitter and also serve any later spawns by rate. When the array is
// full, further particles are silently left out.
void CarSmokeEmitter::Emit(int count_, const Vector3& velocity_, const uint8_t colour_[4],
                           float size_, float target, float growth_, int gravity_) {
  velocity = velocity_;
  size = size_;
  target_size = target;
  for (int k = 0; k < 4; ++k) colour[k] = colour_[k];
  growth = growth_;
  gravity = gravity_ ? 1 : 0;
  // SpawnParticle raises live_count, so each pass fills the next slot.
  for (int k = 0; k < count_ && live_count < capacity; ++k)
    SpawnParticle(live_count, last_update_time);
}

QS3ParticleManager::QS3ParticleManager(int capacity_) : capacity(capacity_) {
  items = new QS3Emitter*[size_t(capacity > 0 ? capacity : 0)];
}

// Frees the pointer array only; the emitters belong to whoever pushed them.
QS3ParticleManager::~QS3ParticleManager() { delete[] items; }

void QS3ParticleManager::Push(QS3Emitter* emitter) {
  if (!emitter) return;
  if (count >= capacity - 1) {
    etrace_set_location("QS3ParticleManager", __LINE__);
    etrace_fatal("Error: Too many emitters\n");
  }
  items[count++] = emitter;
}

void QS3ParticleManager::UpdateAll(float time) {
  for (int i = 0; i < count; ++i) items[i]->Update(time);
}

int QS3ParticleManager::Render(const Vector3& f, const Matrix4& wvp,
                               std::vector<ColourVertex>* vertices) {
  if (count == 0) return 0;
  // a and b span the plane facing the camera, and s and t are its diagonals. For a view along +z,
  // a is (-1, 0, 0) and b is (0, -1, 0), so s is (-1, -1, 0) and t is (1, -1, 0).
  Vector3 a{-f.z, 0, f.x};
  Vector3 b{f.x * f.y, -(f.x * f.x + f.z * f.z), f.y * f.z};
  // Both vectors have length zero when the view is straight up or down, and are then not
  // normalised.
  if (a.x * a.x + a.y * a.y + a.z * a.z > 0) QS2_Normalise3(&a);
  if (b.x * b.x + b.y * b.y + b.z * b.z > 0) QS2_Normalise3(&b);
  const Vector3 s{a.x + b.x, a.y + b.y, a.z + b.z};
  const Vector3 t{b.x - a.x, b.y - a.y, b.z - a.z};

  // An emitter of fewer than two particles sits this frame out.
  for (int i = 0; i < count;) {
    // This shortens the list itself, so the emitters must be pushed again before the next frame.
    if (items[i]->live_count < 2)
      items[i] = items[--count];
    else
      ++i;
  }
  int built = 0;
  for (int i = 0; i < count; ++i) {
    const QS3Emitter& e = *items[i];
    if (e.live_count < 1 || QS2_BoxCulled(e.box_min, e.box_max, &wvp)) continue;
    // Six vertices for each particle. The buffer is enlarged only when too small, and the write
    // pointer is taken afterwards because resizing may move the storage.
    const size_t need = size_t(6) * size_t(built + e.live_count);
    if (vertices->size() < need) vertices->resize(need);
    ColourVertex* out = vertices->data() + size_t(6) * size_t(built);
    for (int k = 0; k < e.live_count; ++k) {
      const Particle& p = e.particles[k];
      int frame = clamp_to_int(p.animation_rate * p.age);
      // The animation holds its last cell rather than starting over.
      if (frame > e.frame_count - 1) frame = e.frame_count - 1;
      const float j = float(frame) * e.cell_width + p.u;
      // The whole part of j is the number of rows passed. Starting at cell 6, frame 3 gives 0.375
      // + 0.75 = 1.125: one row down at u 0.125, which is cell 9.
      const float row = std::trunc(j);
      const float ua = j - row, ub = ua + e.cell_width;
      const float va = row * e.cell_height + p.v, vb = va + e.cell_height;
      const uint32_t argb = uint32_t(p.colour[3]) << 24 | uint32_t(p.colour[0]) << 16 |
                            uint32_t(p.colour[1]) << 8 | p.colour[2];
      const float z = p.size;
      // The corners lie along the diagonals, so size is half the edge: 3 gives a quad 6 units
      // wide.
      const ColourVertex q0{p.x + s.x * z, p.y + s.y * z, p.z + s.z * z, argb, ua, va};
      const ColourVertex q1{p.x - t.x * z, p.y - t.y * z, p.z - t.z * z, argb, ua, vb};
      const ColourVertex q2{p.x - s.x * z, p.y - s.y * z, p.z - s.z * z, argb, ub, vb};
      const ColourVertex q3{p.x + t.x * z, p.y + t.y * z, p.z + t.z * z, argb, ub, va};
      // Two triangles, q0 q1 q2 and q3 q0 q2, sharing the diagonal from q0 to q2.
      out[0] = q0;
      out[1] = q1;
      out[2] = q2;
      out[3] = q3;
      out[4] = q0;
      out[5] = q2;
      out += 6;
    }
    built += e.live_count;
  }
  // All emitters go out in one call. The count comes from built, not the buffer's length, which
  // may still cover a fuller earlier frame.
  if (built > 0) D3D8_DrawTriangleList(vertices->data(), built * 2, true);
  return built;
}
