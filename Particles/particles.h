// The particle system of a race: each car throws dust from its rear wheels
// and, with a badly damaged engine, smoke. Two emitters per car (dust,
// smoke), updated on a particle clock that advances one physics frame
// (1/57 s) per update, drawn as camera-facing quads from the 8 x 8 atlas
// "misc\particles.tex".
//
// The module lives below the race simulation and the cameras; what it needs
// of them (the number of cars, a wheel's state and its surface's dust, a
// car's engine damage and displayed pose, the camera) it asks through a hook
// record whose defaults answer "no cars" and a camera looking along +z.
//
// Dust descriptions are the 18 values of a terrain file's dust line; the
// car smoke file "misc\car_smoke.txt" holds one such line.
//
// Life cycle: Particles_ReadFrequency at start-up; Particles_ReadCarSmoke
// with the terrain data at every race start; Particles_Init / Particles_Free
// around each race, replay or network race; Particles_Update once per
// physics frame; Particles_Render inside the scene. Missing or corrupt files
// are fatal. Random draws come from the shared game generator. Main thread
// only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"

constexpr int kParticleCars = 16;
constexpr int kDustCapacity = 70;
constexpr int kSmokeCapacity = 30;
constexpr float kParticleStep = 0.01754386f;  // seconds of particle clock per update (1/57)

// One dust line (the values' numbers are their places on the line).
struct ParticleDust {
  float start_size;   // 1
  uint8_t colour[4];  // 2-5: red, green, blue, alpha
  float lifetime;     // 6: seconds; also the velocity scale of modes 1 and 2
  float unused_7, unused_8, unused_9;
  int first_cell;    // 10: 0..63
  int last_cell;     // 11
  float frame_time;  // 12: seconds one atlas cell is shown
  float unused_13;
  float end_size;     // 14
  float growth_time;  // 15: share of the life the size grows over
  int mode;           // 16: 0, 1, 2 (spray); nonzero also means gravity
  float probability;  // 17
  float spray;        // 18: velocity factor of mode 2
  float growth;       // derived: Particles_GrowthRate
};

// What the dust of one wheel needs of it.
struct ParticleWheel {
  int terrain;  // surface code, -1 none
  float slip_speed;
  float spin;               // rim speed
  Vector3 rear_tyre_force;  // the car's
};

// What the smoke of one car needs of it: from its record and from the
// displayed frame.
struct ParticleSmokeCar {
  int motion_mode;  // 3 = out of the running
  float engine_damage_level;
  Vector3 position;  // displayed
  Vector3 forward;   // displayed
};

struct ParticleNeighbours {
  // Cars of the race; default 0.
  int (*car_count)();
  // A wheel of a car; 0 when there is none (default).
  int (*wheel)(int car, int wheel, ParticleWheel* out);
  // The dust of a surface code; 0 when there is none (default).
  int (*surface_dust)(int terrain, ParticleDust* out);
  // A car's smoke facts; 0 when there is none (default).
  int (*smoke_car)(int car, ParticleSmokeCar* out);
  // 1 when the camera sits inside this car (the in-car camera on the viewed
  // car); default 0.
  int (*camera_inside)(int car);
  // The current camera's forward axis; default (0, 0, 1).
  void (*camera_forward)(Vector3* out);
};

// Installs the record (copied; null slots take their defaults); null puts
// every default back.
void Particles_SetNeighbours(const ParticleNeighbours* neighbours);

// Frequency: the float "particle frequency" of the game store's root
// section, default 1.0 (0 no particles .. 1 all).
void Particles_ReadFrequency();
float Particles_GetFrequency();
void Particles_SetFrequency(float value);  // and writes it to the game store

// Reads "%smisc\car_smoke.txt". Fatal: "Couldn't find data file %s." and
// "Car smoke file corrupt." (fewer than 18 values).
void Particles_ReadCarSmoke();
const ParticleDust& Particles_GetCarSmoke();
// Parses one dust line ("%f, %i, ..." of 18 values) into out, the growth
// factor derived; false when fewer than 18 values are read.
bool Particles_ParseDustLine(const char* text, ParticleDust* out);
// The per-update size factor that takes a particle three quarters of the way
// from `start` to `end` in time x lifetime seconds; 1.0 when start, time or
// lifetime is 0.
float Particles_GrowthRate(float time, float start, float end, float lifetime);

void Particles_Init();
void Particles_Free();
// At most one dust particle from wheel `wheel` of car `car` touching the
// ground at `contact`; momentum, right and forward are the car's.
void Particles_EmitWheel(int car, int wheel, const Vector3& contact, const Vector3& momentum,
                         const Vector3& right, const Vector3& forward);
void Particles_EmitCarSmoke(int car);
void Particles_Update();
void Particles_UpdateBy(float step);
void Particles_Render();

// Module state for the scene and tests.
float Particles_GetClock();
TextureRef Particles_GetAtlas();
class QS3Emitter;
QS3Emitter* Particles_GetDustEmitter(int car);
QS3Emitter* Particles_GetSmokeEmitter(int car);
// The particles the last Particles_Render drew.
int Particles_LastDrawn();
// Frees everything and puts the defaults back (tests).
void particles_test_reset();
