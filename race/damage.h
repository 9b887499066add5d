// Car damage: the dents of the body (visual damage) and the mechanical
// damage, tyre wear and conditions of a car.
//
// Visual damage. Impacts push the vertices of a car's body meshes in the
// section that was hit, with jitter from a shared 64-entry table, never
// further than the section's limit x `deform_scale` from their rest place.
// A car's body is one of eight sections by the angle of a car-space point
// around the vertical axis, measured from +x (right) towards +z (forward) in
// whole eighths of a turn: section 0 is 0 .. 45 degrees, section 7 315 .. 360.
// A point at the centre or on the vertical axis belongs to section 0.
// Section limits (world units, before scaling): 1.4, 1.0, 1.0, 1.4, 1.4,
// 1.0, 1.0, 1.4.
//
// Every dent is (car, section, push vector, amount, seed) over the jitter
// table; the table is filled from one 32-bit table seed (the tick count at
// the car's set-up). The hit callback is told of every dent with both seeds
// before it is applied, so a replay that keeps them repeats the same dents
// in another session (`damage_replay_deform`).
//
// The race scene owns the car's meshes: it hands the body to
// `damage_init_car` as a `DamageCarModel` once the model is loaded, and the
// dented positions are written straight into the meshes' vertices (the
// `EngineVertex::position` the faces point at); `damage_refresh_car_meshes`
// then asks the renderer to upload them again (the neighbour hook below).
// `damage_section_points` lists what a section's dents moved.
//
// Mechanical damage. Eight body parts (the sections) collect damage from
// impacts above a threshold; hits on the corners bend the wheels (offset
// and toe), hits on the front (sections 1 and 2) damage the engine, and a
// part beyond the car's `damage_tolerance` retires the car. Tyres wear and
// lose grip; conditions (fractions 0..1) carry the state from race to race.
//
// Switches: damage on (1 at start) and the engine-wear switch (1 at start),
// set by the race session. The options (the session's damage level, the
// computer cars' damage and its factor) are the race settings'
// (race_settings.h).
//
// Nothing here fails except the fatal errors named below (broken set-up).
// Main thread only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "race/car.h"

constexpr int kDamageJitterEntries = 64;
// Physics frames after a dent in which the car cannot dent again.
constexpr int kDamageHitInterval = 15;
// The race message of the in-race display before the start, during which
// nothing dents.
constexpr int kDamageNoDentMessage = 9;

// The body of a car's visual model, as the race scene loaded it.
struct DamageCarModel {
  // The body's main mesh list; null means the model has none (fatal).
  EngineObject* const* meshes;
  int mesh_count;
  // The mesh of the model's fifth part (drawn with the body), or null.
  EngineObject* extra;
  // Per wheel: the positions (EngineVertex::position) of the body vertices
  // that move with the wheel's suspension; they never dent.
  const Vector3* const* suspension[kCarWheels];
  int suspension_counts[kCarWheels];
};

// What the damage code needs of the presentation and the replays; every
// slot has a harmless default.
struct DamageNeighbours {
  // The in-race display's race message; default 0.
  int (*race_message)();
  // Nonzero while a replay plays back; default 0.
  int (*replay_playing)();
  // Uploads a mesh's changed vertex positions; default: nothing.
  void (*update_mesh)(EngineObject* mesh);
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void damage_set_neighbours(const DamageNeighbours* neighbours);

// --- Visual damage ------------------------------------------------------------

// Told of every dent before it is applied: the car's slot, the section,
// the push vector, the amount, the position in the jitter table and the
// table's seed.
using DamageHitCallback = void (*)(int car, int section, const Vector3& push, float amount,
                                   int seed, uint32_t table_seed);

// Sets a car's body up from the scene's model: clears its damage state;
// seeds the shared generator with the tick count, keeps it as the damage
// seed and fills the jitter table from it; registers every distinct vertex
// of the main meshes and the extra mesh (suspension vertices left out) as a
// damage point and sorts the points into their sections. A car set up
// before is freed first. Fatal: "Main car mesh list not found." (no model
// or no mesh list), "damage error: realloc failed in damage_register_point\n",
// "damage error: realloc failed in damage_assign_sections\n".
void damage_init_car(CarState* car, const DamageCarModel* model);
// Frees the car's points and sections (counts 0), forgets its meshes;
// last_hit_frame 0.
void damage_free_car(CarState* car);
// Level 0: no dents; 1: half; 2 or more: full.
void damage_set_car_level(CarState* car, int level);

// An impact at car-space `point` with `direction` of magnitude `magnitude`;
// dents nothing below `threshold` (compared with magnitude squared), during
// the yellow flag, before the start, within kDamageHitInterval frames of
// the last dent or with dents off. A tumbling car (more than 2 body and roof
// contacts in the step) crumples all over once per roll-over. A dent raises
// the car's new-damage mark and hands the meshes to the renderer.
void damage_apply_impact(CarState* car, const Vector3* point, const Vector3* direction,
                         float magnitude, float threshold);
// The primitive: dents section `section` by `push` and `amount`; seed -1
// takes the current damage seed, any other value becomes it. Sections
// outside 0..7 and pushes or amounts that are not finite are ignored.
void damage_deform_section(CarState* car, int section, const Vector3& push, float amount, int seed);
// A recorded dent: the jitter table is refilled from `table_seed` when it
// was filled from another seed, then the dent is made.
void damage_replay_deform(CarState* car, int section, const Vector3& push, float amount, int seed,
                          uint32_t table_seed);
void damage_set_hit_callback(DamageHitCallback callback);

// The undamaged shape (vertices back to rest), then the dents of the part
// damage (damage_redent_from_parts).
void damage_reset_car(CarState* car, int push_to_renderer);
// Dents each wheel corner by its lost health in a random direction of the
// shared generator; nothing while a replay plays back.
void damage_redent_from_parts(CarState* car, int push_to_renderer);
// Hands every mesh of the car's body to the renderer (update_mesh).
void damage_refresh_car_meshes(CarState* car);

// The new-damage mark: raised by a dent; returns it and clears it.
int damage_take_new_damage(CarState* car);
// The entries of a section (their vertices point into the meshes), or
// null with count 0.
const CarDamagePoint* damage_section_points(const CarState* car, int section, int* count);

// r, azimuth (0 .. 2 pi around the vertical axis from +x towards +z) and
// polar angle (0 .. pi from +y) of a car-space point; 0, 0, 0 at the centre
// and azimuth 0 on the vertical axis.
void damage_to_spherical(const Vector3& p, float* r, float* azimuth, float* polar);
// The section 0..7 of a car-space point.
int damage_section_of(const Vector3& p);

// The jitter table's seed and entries; refilling from a seed changes
// neither the damage seed nor the shared generator.
uint32_t damage_jitter_seed();
void damage_set_jitter_seed(uint32_t seed);
float damage_jitter_entry(int i);
int damage_get_seed();

// --- Mechanical damage --------------------------------------------------------

// A flag word handed to the network code's node calls.
struct DamageNode {
  int flag;
};

// The race session's and network code's calls: the first keeps a value
// that nothing reads; the flag is 0 and the node null (nothing sets them);
// the last two set or clear the node's flag word.
void damage_set_session_kind(int kind);
int damage_get_flag();
DamageNode* damage_get_node();
void damage_node_flag_on(DamageNode* node);
void damage_node_flag_off(DamageNode* node);

// The damage-on switch; the computer cars' damage and its factor.
void damage_set_enabled(int on);
int damage_enabled();
// Engine over-revving and gearbox wear of player cars apply while on.
void damage_set_engine_wear_enabled(int on);
int damage_engine_wear_enabled();

// An impact of `strength` at car-space `point`: part damage, bent wheels,
// engine damage, retirement. Returns 0.
int damage_hit(CarState* car, const Vector3* point, float strength);

// Display readers. Corner 0 is sections 0 and 7, 1 sections 1 and 2, 2
// sections 3 and 4, 3 sections 5 and 6.
float damage_get_wheel_health(const CarState* car, int corner);
float damage_get_engine_health(const CarState* car);
float damage_get_gearbox_condition(const CarState* car);
// 0 .. 1; a tyre without a wear maximum is new until it wears at all.
float damage_get_tyre_life(const CarState* car, int wheel);

// Tyres (wear limits scaled by race_length_factor).
float damage_get_tyre_grip_factor(const CarState* car, int wheel);
double damage_wear_from_tyre_condition(const CarState* car, int wheel);
double damage_tyre_life_raw(const CarState* car, int wheel);
float damage_pressure_grip(float pressure);
float damage_pressure_fit(float wetness, float pressure);

// Conditions: stored at session end, applied at the car's set-up.
void damage_store_engine_condition(CarState* car);
void damage_store_gearbox_condition(CarState* car);
void damage_store_part_conditions(CarState* car);
void damage_apply_engine_condition(CarState* car);
void damage_apply_gearbox_condition(CarState* car);
void damage_apply_part_conditions(CarState* car);

// The damage model as the physics and the session's car set-up reach it:
// mechanical damage of an impact, a worn tyre's grip factor, and a car
// slot's tyre wear, conditions applied, re-dent and reset (slots outside
// the car table do nothing, and wear 0).
void damage_physics_hit(CarState* car, const Vector3* point, float strength);
float damage_physics_grip_factor(CarState* car, int wheel);
double damage_slot_wear(int car, int wheel);
void damage_slot_engine(int car);
void damage_slot_gearbox(int car);
void damage_slot_parts(int car);
void damage_slot_redent(int car, int push);
void damage_slot_reset(int car);

// The physics' damage slots filled with this module's functions.
struct CarPhysicsNeighbours;
void damage_fill_car_physics(CarPhysicsNeighbours* hooks);
// The session set-up's damage slots (tyre wear from conditions, conditions
// applied, re-dent, reset) filled likewise.
struct SessionCarNeighbours;
void damage_fill_session_cars(SessionCarNeighbours* hooks);

// Test support: switches, seeds, callback, neighbours and every car's body
// back to their start.
void damage_test_reset();
