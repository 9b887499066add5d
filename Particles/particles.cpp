/*
 * Ties each car's dust and smoke to a pair of particle emitters. Particles_Init builds the pairs
 * for the cars the hook record reports; the two emit functions then decide by random draws whether
 * one more particle is due, set up the car's emitter and add it. An update refills the manager's
 * list from the emitter arrays, gives car smoke its chance and moves everything to g_clock before
 * stepping the clock. Particles_Render draws whatever that list holds, so it shows the state of
 * the last update.
 */
#include "Particles/particles.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "Particles/qs3_emitter.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/numeric.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr float kRandMax = float(kGameRandMax);
constexpr float kAtlasCell = 0.125f;  // one of 8 x 8 cells
constexpr int kAtlasCells = 64;
constexpr float kUpdatesPerSecond = 57.0f;
constexpr float kDustSlipFloor = 25.0f;  // slip speed below which mode-0 dust is not thrown
constexpr int kSmokeFileLimit = 4096;
constexpr float kSmokeDamage = 0.7f;  // engine damage level above which a car smokes

// The start values of every emitter; the emission overrides all but spread.
const Vector3 kStartPosition{377, 1, -173};
const Vector3 kStartVelocity{0, 24, 0};
// The emission leaves this alone: 8 on an axis lets a particle's velocity differ from the
// requested one by up to 4 either way.
const Vector3 kStartSpread{8, 8, 8};

int no_cars() { return 0; }
int no_wheel(int, int, ParticleWheel*) { return 0; }
int no_dust(int, ParticleDust*) { return 0; }
int no_smoke_car(int, ParticleSmokeCar*) { return 0; }
int not_inside(int) { return 0; }
void forward_z(Vector3* out) { *out = {0, 0, 1}; }

// Each default answers "nothing there", so the calls below need no null checks before anything is
// installed.
const ParticleNeighbours kDefaults = {no_cars,      no_wheel,   no_dust,
                                      no_smoke_car, not_inside, forward_z};
ParticleNeighbours g_hooks = kDefaults;

QS3ParticleManager* g_manager = nullptr;
// These arrays own the emitters; the manager only borrows the pointers.
QS3Emitter* g_dust[kParticleCars] = {};
QS3Emitter* g_smoke[kParticleCars] = {};
TextureRef g_atlas = -1;
float g_clock = 0;
float g_frequency = 1.0f;
// All zero until Particles_ReadCarSmoke has run, and with probability 0 no draw can pass, so no
// car smokes before then.
ParticleDust g_car_smoke{};
int g_last_drawn = 0;
// Reused for every frame's quads; only grows.
std::vector<ColourVertex> g_vertices;

float draw01() { return float(game_rand()) / kRandMax; }

// Atlas offsets and frame count of a dust line's run of cells (which may
// wrap from cell 63 to cell 0).
void atlas_run(const ParticleDust& d, float* u, float* v, int* frames) {
  *u = float(d.first_cell % 8) * kAtlasCell;
  *v = float(d.first_cell / 8) * kAtlasCell;
  *frames = d.last_cell < d.first_cell ? d.last_cell - d.first_cell + kAtlasCells + 1
                                       : d.last_cell - d.first_cell + 1;
}

void destroy_emitters() {
  // The manager's list holds the emitters of the last update: none of them
  // may be drawn once it is gone.
  if (g_manager) g_manager->Clear();
  // Goes over every slot, not the current car count, because that count may have changed since the
  // emitters were made. Nulling the slots makes a repeated call harmless.
  for (int c = 0; c < kParticleCars; ++c) {
    delete g_dust[c];
    delete g_smoke[c];
    g_dust[c] = g_smoke[c] = nullptr;
  }
}

// Rebuilds the manager's list on every update, since rendering drops emitters from it.
void update_by(float step) {
  if (!g_manager) return;
  g_manager->Clear();
  const int n = g_hooks.car_count();
  for (int c = 0; c < n && c < kParticleCars; ++c) {
    // Push ignores null, which covers a car that joined the count after Particles_Init and has no
    // emitters.
    g_manager->Push(g_dust[c]);
    Particles_EmitCarSmoke(c);
    g_manager->Push(g_smoke[c]);
  }
  g_manager->UpdateAll(g_clock);
  // Stepped after the update, so the first update after Particles_Init runs at time 0.
  g_clock += step;
}

}  // namespace

void Particles_SetNeighbours(const ParticleNeighbours* n) {
  hook_record_install("ParticleNeighbours", &g_hooks, n, kDefaults);
}

void Particles_ReadFrequency() {
  // Set before the store is looked at, so that the default holds when there is no store.
  g_frequency = 1.0f;
  if (!main_store) return;
  store_push_section(main_store, "");
  g_frequency = store_get_float(main_store, "particle frequency", 1.0f);
  store_pop_section(main_store);
}

float Particles_GetFrequency() { return g_frequency; }

void Particles_SetFrequency(float value) {
  // The new value takes effect at once, even without a store to keep it in.
  g_frequency = value;
  if (!main_store) return;
  store_push_section(main_store, "");
  store_set_float(main_store, "particle frequency", value);
  store_pop_section(main_store);
}

// Solves factor^updates = three-quarter size / start. With start 4, end 12, time 0.5 and lifetime
// 2, the size to reach is 10, a ratio of 2.5 spread over 0.5 * 2 * 57 = 57 updates, which gives
// about 1.016 per update. The zero tests keep the divisions defined.
float Particles_GrowthRate(float time, float start, float end, float lifetime) {
  if (start == 0 || time == 0 || lifetime == 0) return 1.0f;
  const float three_quarters = (start + 0.75f * (end - start)) / start;
  return std::pow(three_quarters, 1.0f / (time * lifetime * kUpdatesPerSecond));
}

bool Particles_ParseDustLine(const char* text, ParticleDust* d) {
  int rgba[4] = {0, 0, 0, 0};
  // Filled locally and copied out at the end, so a line that fails to parse leaves the caller's
  // record untouched.
  ParticleDust r{};
  const int n =
      std::sscanf(text, "%f, %i, %i, %i, %i, %f, %f, %f, %f, %d, %d, %f, %f, %f, %f, %d, %f, %f",
                  &r.start_size, &rgba[0], &rgba[1], &rgba[2], &rgba[3], &r.lifetime, &r.unused_7,
                  &r.unused_8, &r.unused_9, &r.first_cell, &r.last_cell, &r.frame_time,
                  &r.unused_13, &r.end_size, &r.growth_time, &r.mode, &r.probability, &r.spray);
  // Also catches the negative result sscanf gives for empty text.
  if (n < 18) return false;
  // Keeps only the low eight bits, so colours are expected in 0..255.
  for (int k = 0; k < 4; ++k) r.colour[k] = uint8_t(rgba[k]);
  r.growth = Particles_GrowthRate(r.growth_time, r.start_size, r.end_size, r.lifetime);
  *d = r;
  return true;
}

void Particles_ReadCarSmoke() {
  const std::string path = std::string(data_dir) + "misc\\car_smoke.txt";
  FILE* f = fpi_fopen(path.c_str(), "rt");
  if (!f) ETRACE_FATAL("Couldn't find data file %s.", path.c_str());
  // One byte more than fread may deliver, which leaves room for the terminator in a full buffer.
  char text[kSmokeFileLimit + 1];
  const size_t n = std::fread(text, 1, kSmokeFileLimit, f);
  fpi_fclose(f);
  text[n] = 0;
  ParticleDust d{};
  if (!Particles_ParseDustLine(text, &d)) {
    etrace_set_location("particles", __LINE__);
    etrace_fatal("Car smoke file corrupt.");
  }
  g_car_smoke = d;
}

const ParticleDust& Particles_GetCarSmoke() { return g_car_smoke; }

void Particles_Init() {
  if (!g_manager) g_manager = new QS3ParticleManager(kQS3ManagerCapacity);
  g_atlas = QS2_RegisterTexture(format_static("%smisc\\particles.tex", data_dir), 0);
  // Must come before the loop: overwriting the slots would lose the old emitters, which would also
  // stay in the global emitter list.
  destroy_emitters();
  const int n = g_hooks.car_count();
  for (int c = 0; c < n && c < kParticleCars; ++c) {
    // The emission rate of 0 means an update never spawns by itself; particles come from Emit
    // alone.
    g_dust[c] = new CarSmokeEmitter(kDustCapacity, kStartPosition, kStartVelocity, kStartSpread,
                                    4.0f, 0, 1.0f);
    g_smoke[c] = new CarSmokeEmitter(kSmokeCapacity, kStartPosition, kStartVelocity, kStartSpread,
                                     4.0f, 0, 1.0f);
    g_dust[c]->SetTexture(g_atlas, kAtlasCell, kAtlasCell, 0, 0.375f, 4, 0.5f);
    g_smoke[c]->SetTexture(g_atlas, kAtlasCell, kAtlasCell, 0, 0.375f, 4, 0.5f);
  }
  g_clock = 0;
  Particles_ReadFrequency();
}

void Particles_Free() {
  // Needs the manager still alive, because its list is cleared first.
  destroy_emitters();
  delete g_manager;
  g_manager = nullptr;
  g_clock = 0;
}

void Particles_EmitWheel(int c, int w, const Vector3& contact, const Vector3& momentum,
                         const Vector3& right, const Vector3& forward) {
  // Drawn ahead of every early return, so each call takes at least one number from the shared
  // generator. Moving it would change the sequence for all other users.
  const float r1 = draw01();
  ParticleWheel wheel{};
  if (!g_hooks.wheel(c, w, &wheel) || wheel.terrain == -1) return;
  // At frequency 1.0 this draw always passes.
  if (!(draw01() <= g_frequency)) return;
  if ((wheel.rear_tyre_force.x == 0 && wheel.rear_tyre_force.z == 0) || c < 0 ||
      c >= kParticleCars || !g_dust[c])
    return;
  ParticleDust d{};
  if (!g_hooks.surface_dust(wheel.terrain, &d)) return;
  // Only mode 0 needs real slip; the other modes throw dust at any slip speed.
  if (!(wheel.slip_speed > kDustSlipFloor) && d.mode == 0) return;
  if (!(draw01() < d.probability)) return;
  // The floor also keeps the division by f further down well away from zero.
  const float f = std::max(wheel.slip_speed, kDustSlipFloor);
  float u, v;
  int frames;
  // A run from cell 62 to cell 1 gives u 0.75, v 0.875 and 1 - 62 + 64 + 1 = 4 frames.
  atlas_run(d, &u, &v, &frames);

  Vector3 start = contact, vel{0, 0, 0};
  switch (d.mode) {
    case 0: vel = momentum; break;
    case 1:
      vel = {forward.x * d.lifetime, forward.y * d.lifetime, forward.z * d.lifetime};
      // The lift is a sixth of the slip speed: 60 gives 10.
      vel.y += f * 0.166667f;
      break;
    case 2: {
      // Spray thrown back off the spinning tyre, half straight back, a
      // quarter to each side.
      const Vector3 p{contact.x - forward.x, contact.y - forward.y, contact.z - forward.z + 1.0f};
      // For forward spin the backward push peaks midway: spin 8 gives cs 2, dd 0.5, e 0.5 and k
      // 20, while 16 or more gives cs 4, dd 1 and k 0, leaving only the lift, which grows with dd.
      const float cs = std::clamp(wheel.spin * 0.25f, -4.0f, 4.0f);
      const float dd = cs * 0.25f;
      const float e = dd >= 0 ? 1.0f - dd : dd - 1.0f;
      const float k = e * cs * 20.0f;
      const Vector3 base{k * forward.x, k * forward.y, k * forward.z};
      // Reuses the draw made on entry to pick the centre or one of the sides.
      if (r1 < 0.5f) {
        start = p;
        vel = {-base.x * d.spray, -base.y * d.spray, -base.z * d.spray};
        vel.y += std::min(std::max(f, 75.0f), 125.0f) * dd;
      } else if (r1 < 0.75f) {
        start = {p.x - 2 * right.x, p.y - 2 * right.y, p.z - 2 * right.z};
        vel = {-base.x * d.lifetime + 4 * right.x, -base.y * d.lifetime + 4 * right.y,
               -base.z * d.lifetime + 4 * right.z};
        vel.y += 135.0f * dd;
      } else {
        start = {p.x + 2 * right.x, p.y + 2 * right.y, p.z + 2 * right.z};
        vel = {-base.x * d.lifetime + 2 * right.x, -base.y * d.lifetime + 2 * right.y,
               -base.z * d.lifetime + 2 * right.z};
        vel.y += 135.0f * dd;
      }
      break;
    }
    default: break;
  }
  QS3Emitter* e = g_dust[c];
  // The car's wheels share this emitter, so position, lifetime and texture are set afresh before
  // each Emit, which copies them into the new particle.
  e->position = start;
  e->SetLifetime(d.lifetime);
  e->SetTexture(g_atlas, kAtlasCell, kAtlasCell, u, v, frames, d.frame_time);
  // Shrinks the particle slightly at low slip: 0.96 at the floor of 25, 0.99 at 100.
  const float k = 1.0f - 1.0f / f;
  e->Emit(1, vel, d.colour, k * d.start_size, k * d.end_size, d.growth, d.mode);
}

// Called from the update for each car, before the car's smoke emitter is pushed.
void Particles_EmitCarSmoke(int c) {
  if (c < 0 || c >= kParticleCars || !g_smoke[c]) return;
  ParticleSmokeCar car{};
  if (!g_hooks.smoke_car(c, &car) || car.motion_mode == 3) return;
  if (!(car.engine_damage_level > kSmokeDamage)) return;
  const ParticleDust& d = g_car_smoke;
  // One draw covers both settings: frequency 0.5 with probability 0.6 lets 30% of the updates
  // emit.
  if (!(draw01() < g_frequency * d.probability)) return;
  float u, v;
  int frames;
  atlas_run(d, &u, &v, &frames);
  Vector3 start = car.position;
  // Seen from outside, the smoke starts 8 units ahead of the car's position; for a camera inside
  // the car it starts at the position itself.
  if (!g_hooks.camera_inside(c)) {
    start.x += 8 * car.forward.x;
    start.y += 8 * car.forward.y;
    start.z += 8 * car.forward.z;
  }
  QS3Emitter* e = g_smoke[c];
  e->position = start;
  e->SetLifetime(d.lifetime);
  e->SetTexture(g_atlas, kAtlasCell, kAtlasCell, u, v, frames, d.frame_time);
  // Alpha rises with damage. For a file alpha of 200, level 0.7 gives 0.325 * 200 * 1.6 = 104 and
  // level 1.0 gives the full 200; the clamp holds higher levels within a byte.
  const uint8_t colour[4] = {
      d.colour[0], d.colour[1], d.colour[2],
      uint8_t(std::clamp(
          clamp_to_int((car.engine_damage_level - 0.375f) * float(d.colour[3]) * 1.6f), 0, 255))};
  // With no velocity of its own, the smoke drifts only by the emitter's random spread.
  e->Emit(1, Vector3{0, 0, 0}, colour, d.start_size, d.end_size, d.growth, d.mode);
}

void Particles_Update() { update_by(kParticleStep); }
void Particles_UpdateBy(float step) { update_by(step); }

void Particles_Render() {
  const RenderDriver* r = QS2_GetDriver();
  if (!r || !r->SetState) return;
  r->SetState(kStateDitherOn);
  if (r->SetTexture) r->SetTexture(g_atlas);
  // Cleared first, so that a frame without a manager reports 0.
  g_last_drawn = 0;
  if (g_manager) {
    // Preset in case the hook writes nothing.
    Vector3 forward{0, 0, 1};
    g_hooks.camera_forward(&forward);
    Matrix4 wvp;
    D3D8_GetWorldViewProjection(&wvp);
    g_last_drawn = g_manager->Render(forward, wvp, &g_vertices);
    D3D8_AddStat(D3D8_STAT_PARTICLES, unsigned(g_last_drawn));
  }
  r->SetState(kStateDitherOff);
}

float Particles_GetClock() { return g_clock; }
TextureRef Particles_GetAtlas() { return g_atlas; }
QS3Emitter* Particles_GetDustEmitter(int c) {
  return c >= 0 && c < kParticleCars ? g_dust[c] : nullptr;
}
QS3Emitter* Particles_GetSmokeEmitter(int c) {
  return c >= 0 && c < kParticleCars ? g_smoke[c] : nullptr;
}
int Particles_LastDrawn() { return g_last_drawn; }

// The vertex buffer keeps its storage; its contents are rewritten by the next draw.
void particles_test_reset() {
  Particles_Free();
  g_hooks = kDefaults;
  g_atlas = -1;
  g_frequency = 1.0f;
  g_car_smoke = ParticleDust{};
  g_last_drawn = 0;
}
