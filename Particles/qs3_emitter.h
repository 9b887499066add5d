// Particle emitters and the manager that updates and draws them.
//
// An emitter owns a fixed array of particles (its capacity); live particles
// are the first `live_count` entries, and a dying particle is replaced by the
// last live one, so nothing is allocated after construction. Every emitter
// enters a global list when it is made and leaves it when it is destroyed;
// the list has room for as many emitters as the manager's capacity
// (kQS3ManagerCapacity) and exists while any emitter does.
//
// The manager holds the emitters to update and draw in one frame: the
// particle module rebuilds its list at every update. Drawing builds two
// triangles per live particle into one growing vertex array and draws all of
// them in one call.
//
// Times are particle-clock seconds; velocities are world units per second;
// sizes are half the side of a particle's quad. Random draws come from the
// shared game generator (game_rand), so runs repeat with the same seed.
// Failures (memory, a full global list, a full manager) are fatal. Main
// thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"

constexpr int kQS3ManagerCapacity = 36;

// One particle (80 bytes).
struct Particle {
  float age;             // seconds
  float animation_rate;  // 1 / the emitter's animation time
  float x, y, z;
  float vx, vy, vz;   // per second
  uint8_t colour[4];  // red, green, blue, alpha
  uint8_t initial_colour[4];
  float life;  // seconds
  float size, initial_size, target_size;
  float growth;        // size factor per update
  float growth_start;  // an age; -1 until set
  float fade_start;    // an age; -1 until set
  float u, v;          // atlas offsets
  uint8_t gravity;
  uint8_t unused[3];
};
static_assert(sizeof(Particle) == 80);

class QS3Emitter {
 public:
  virtual ~QS3Emitter();
  virtual void Update(float time) = 0;
  virtual void SpawnParticle(int index, float time) = 0;
  virtual void KillAll() { live_count = 0; }
  virtual void Emit(int count, const Vector3& velocity, const uint8_t colour[4], float size,
                    float target, float growth, int gravity) = 0;
  virtual void SetTexture(TextureRef texture, float cell_width, float cell_height, float u, float v,
                          int frames, float animation_time);
  virtual void SetMatrix(const Matrix4& m) { matrix = m; }
  virtual void Reserved7(int, int, int, int) {}
  virtual void Reserved8(int, int, int, int) {}
  virtual void Reserved9() {}
  virtual void Reserved10(int, int, int, int) {}
  virtual void Reserved11() {}
  virtual void SetLifetime(float seconds) { lifetime = seconds; }

  float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};  // of the live particles
  int capacity = 0;
  int live_count = 0;
  float emission_rate = 0;     // per second; 0 = no spawning of its own
  float last_spawn_time = -1;  // -1 = not started
  float last_update_time = -1;
  Vector3 velocity{0, 0, 0};  // of new particles
  Vector3 spread{0, 0, 0};    // random range of new particles' velocity
  Vector3 position{0, 0, 0};  // where new particles start
  Particle* particles = nullptr;
  Matrix4 matrix{};
  float size = 0, target_size = 0, lifetime = 0, growth = 1.0f;
  int32_t gravity = 0;
  TextureRef texture = -1;
  int frame_count = 0;
  float cell_width = 0, cell_height = 0, u_offset = 0, v_offset = 0, animation_time = 0;
  uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t unread[20] = {};

 protected:
  QS3Emitter(int capacity, const Vector3& position, const Vector3& velocity, const Vector3& spread,
             float size, float rate, float lifetime, uint32_t extra);
};

// The emitter of the cars' dust and smoke.
class CarSmokeEmitter : public QS3Emitter {
 public:
  CarSmokeEmitter(int capacity, const Vector3& position, const Vector3& velocity,
                  const Vector3& spread, float size, float rate, float lifetime);
  ~CarSmokeEmitter() override = default;
  void Update(float time) override;
  void SpawnParticle(int index, float time) override;
  void Emit(int count, const Vector3& velocity, const uint8_t colour[4], float size, float target,
            float growth, int gravity) override;
};

class QS3ParticleManager {
 public:
  explicit QS3ParticleManager(int capacity);
  virtual ~QS3ParticleManager();
  // Ignores null; fatal "Error: Too many emitters\n" when no free place would remain.
  void Push(QS3Emitter* emitter);
  void Clear() { count = 0; }
  void UpdateAll(float time);
  int Capacity() const { return capacity; }
  // Draws the live particles of the listed emitters facing a camera that
  // looks along `forward`, culled against `world_view_projection`, into
  // `vertices` (grown as needed, never shrunk). Returns the particles drawn.
  int Render(const Vector3& forward, const Matrix4& world_view_projection,
             std::vector<ColourVertex>* vertices);

  QS3Emitter** items = nullptr;
  int count = 0;
  int capacity = 0;
};

// The global emitter list (tests).
int qs3_emitter_global_count();
