// The car record: one `CarState` per car slot, and the module values of the
// car physics.
//
// Every car of a race lives in one slot of `cars` (slots 0..15 are the car
// indices used everywhere; a race uses slots 0 .. car_count - 1). A record
// holds the car's parameters (filled by the parameter loader, car_params.h),
// its set-up, its rigid-body state, its four wheels, its engine and gearbox,
// its contact bookkeeping, its damage and its recording flags. It is plain
// data with no behaviour: the physics is the only writer of the dynamic
// fields; presentation, sound, replays, the computer drivers and the network
// code read the records directly.
//
// Units. One physics step is 1/57 s of game time; nothing takes a time
// argument and every rate is per step. Positions are world units (a sixth
// of a metre on our tracks). "Momentum" is mass x velocity units, a
// velocity unit being `velocity scale` world units per step; a "force" is a
// momentum change per step, collected in `force` / `torque` and added at
// the start of the next step. Angles are radians unless a field says
// revolutions. Orientation is three unit row vectors right, up, forward
// (right = up x forward); a car-local point q is q.x right + q.y up + q.z
// forward + position, left wheels and left roof spheres at negative x.
//
// The field types are as the simulation needs them: floats are 32-bit and
// the few doubles (wear and engine damage) are 64-bit, because the rounding
// of each is part of what makes a race repeat exactly.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "QS2/collision.h"
#include "QS2/qs2_maths.h"

// Car slots of a race.
constexpr int kCarSlots = 16;
constexpr int kCarWheels = 4;
constexpr int kCarBodyPoints = 6;
constexpr int kCarRoofSpheres = 4;
constexpr int kCarMaxGears = 10;
// Up to ten gears and the final-drive record after the last gear.
constexpr int kCarGearRecords = kCarMaxGears + 1;
constexpr int kCarMaxExhausts = 4;
constexpr int kCarDamageSections = 8;
constexpr int kCarImpactHistory = 30;
constexpr int kCarGroundOffsetRing = 6;

// Wheel indices.
enum CarWheelIndex {
  kWheelFrontLeft = 0,
  kWheelFrontRight = 1,
  kWheelRearLeft = 2,
  kWheelRearRight = 3
};

// How a car moves (`CarState::motion_mode`).
enum MotionMode : int {
  kMotionSimulated = 0,  // stepped by the physics
  kMotionPath = 1,       // posed by its path recording
  kMotionUnused = 2,     // never set
  kMotionOut = 3,        // out of the running: not stepped, not drawn, not collided
};

// Who drives a car (`CarState::control_source`).
enum ControlSource : int {
  kControlNone = 0,
  kControlPlayer = 1,
  kControlRecorded = 2,      // recorded controls
  kControlComputer = 3,      // computer driver
  kControlFullThrottle = 4,  // full throttle, no steering, no brake
  kControlNone5 = 5,
  kControlNone6 = 6,
  kControlNetwork = 7,        // network control sample
  kControlPlayerRetired = 8,  // the player's car after a failure: steering, light brake
  kControlOtherRetired = 9,   // any other car after a failure: light brake
};

// A contact sphere of the body.
struct BodyPoint {
  Vector3 world;
  Vector3 prev_world;
  Vector3 base;  // car-local ("body base %d")
  float radius;  // "body radius %d", 3.5 by default
};

// A roof sphere: front left, front right, back left, back right.
struct RoofSphere {
  Vector3 base;             // car-local; x negated for the left spheres
  const FaceContact* face;  // collision face touched, or none
  Vector3 offset;           // base rotated into world axes
  Vector3 world;
  Vector3 prev_world;
  Vector3 point_momentum;
  Vector3 prev_point_momentum;
  float radius;
  float penetration;
  int terrain;  // -1 none
  Vector3 contact_offset;
  Vector3 tangential_momentum;
  Vector3 normal;
  int in_contact;
  float response;
  Vector3 force;
  int face_found;
  Vector3 face_normal;
  float face_penetration;
};

// One gear, or (at index num_gears) the final drive.
struct GearRecord {
  float speed_factor;  // wheel rim speed (velocity units) per rpm in this gear
  float rev_ratio;     // the "rev ratio" entry
  float inertia;       // 0.4 x rev_ratio^0.8
  float change_up;     // rpm; 1000000 past the last gear
  float change_down;   // rpm; 1000000 past the last gear
};

struct WheelContact {
  int flag;
  Vector3 normal;
  float depth;
};

// One wheel: 0 front left, 1 front right, 2 rear left, 3 rear right.
struct CarWheel {
  Vector3 local_position;  // car-local mount (base position with the set-up offset)
  float radius;            // "wheel radii"
  Vector3 point_momentum;
  Vector3 prev_point_momentum;
  Vector3 travel_bottom_local;  // bottom of travel minus position
  Vector3 travel_bottom;
  Vector3 travel_mid;
  Vector3 mount;           // top of travel, world
  Vector3 contact_offset;  // wheel centre at the current extension, rotated
  Vector3 contact_world;
  Vector3 prev_travel_mid;
  float extension;  // mount to ground along -up, 0..max_travel
  float prev_extension;
  float steer_angle;  // radians, toe included
  float spin;         // rim speed, velocity units
  int bottomed;
  int terrain;           // -1 none
  float bump_stiffness;  // 1..4
  Vector3 saved_contact_offset;
  Vector3 tangential_momentum;
  Vector3 ground_normal;
  int on_ground;
  float suspension_force;  // 0..100
  Vector3 suspension_force_vector;
  WheelContact contact;
  Vector3 push;
  FaceContact tracked_face;
  int face_hold;            // 0..8
  float effective_inertia;  // radius^2 x width x wheel inertia
  float wheel_inertia;      // "wheel inertia" (x 0.6 on the front wheels)
  float pending_spin;
  float tyre_width;        // "tyre width" (rear x rear_tyre_width_factor)
  float fwd_resist_width;  // "wheel fwd resist" x width
  float wheel_fwd_resist;
  float wheel_side_resist;
  Vector3 base_position;    // "wheelbase front" / "wheelbase back", x negated on the left
  float lateral_offset;     // set-up
  float toe;                // radians
  float max_travel;         // "max travel fl" .. "max travel rr"
  float travel_byte_scale;  // 255 / max_travel
  double tyre_condition;    // 1.0 = new
  float surface_u, surface_v;
  float slip_speed;
  double wear;
  float wear_grip;
  int tyre_compound;  // 0..4
  float tyre_grip;
  int wear_min, wear_max;
  float min_grip, tyre_grip_scale;
  float tyre_pressure;  // psi
  int extending;
  float spring;
  float bump_damping, rebound_damping;
};

// A read physics snapshot: the start state of a car on a track.
struct CarSnapshot {
  // right, up, forward, position, angular momentum, momentum, torque, force.
  Vector3 vectors[8];
  int gear;  // the car's gear number (the file keeps it one lower)
  // Per wheel: suspension extension, steer angle, spin.
  float wheels[kCarWheels][3];
};

// One distinct vertex of the body mesh that impacts may move.
struct CarDamagePoint {
  int changed;
  float* vertex;  // the renderer's vertex position
  float rest[3];
  int section;  // 0..7
  const void* faces;
  int face_count;
};

// Deformation state of the body.
struct CarVisualDamage {
  int deform_enabled;
  float deform_scale;
  CarDamagePoint* damage_points;
  int damage_point_count;
  CarDamagePoint* damage_sections[kCarDamageSections];
  int damage_section_counts[kCarDamageSections];
  int last_hit_frame;
  int new_damage;  // raised by a dent, read and cleared by the race frame
  int rollover_dented;
  int damage_percent;
  int wrecked;
  int section_counters[kCarDamageSections];
};

// Engine and gearbox conditions and damage resistances, and the set-up's
// brake level and suspension kind.
struct CarConditions {
  double engine_condition;
  float engine_damage_resistance;
  double gearbox_condition;
  float gearbox_damage_resistance;
  double part_conditions[kCarDamageSections];
  float chassis_damage_resistance;
  int brakes_level;
  int suspension_kind;  // 0, 1 or 2
};

struct AiDriver;

struct CarState {
  int control_source;  // ControlSource
  int motion_mode;     // MotionMode
  float mass;
  float inv_mass;
  Vector3 moment_of_inertia;  // principal moments about right, up, forward
  Vector3 cockpit;            // driver's eye, car-local
  Vector3 centre_of_gravity;  // effective, car-local
  Vector3 centre_of_gravity_base;
  float sphere_lift;
  Vector3 right, up, forward;
  Vector3 position;
  Vector3 prev_position;
  Vector3 prev_core_world;
  Vector3 core_world;
  float core_fraction;
  Vector3 core_base;
  BodyPoint body_points[kCarBodyPoints];
  int body_point_count;
  Vector3 angular_momentum;
  Vector3 prev_momentum;
  Vector3 momentum;
  Vector3 torque;
  Vector3 force;
  Vector3 spin_momentum;
  Vector3 spin_axis;
  float spin_magnitude;
  Vector3 reference_point;
  float collision_radius;
  float collision_offset;
  CarWheel wheels[kCarWheels];
  Vector3 wing_pos;
  float side_wing_angle, top_wing_angle;
  float side_wing_size, top_wing_size;
  RoofSphere roof_spheres[kCarRoofSpheres];
  int record_path;
  int record_controls;
  // The 13 words from engine_rpm to last_speed are copied into the frame
  // record in this order; keep them together.
  float engine_rpm;
  float impact;
  float skid_level;
  int dominant_terrain;
  int impact_terrain;
  Vector3 impact_direction;
  Vector3 rear_tyre_force;
  float suspension_activity;
  float last_speed;
  int faces_collected;
  float bounding_radius;
  float draft;
  float steer_correction;
  AiDriver* driver;
  float air_density_rotation;
  float y_axis_air_density_rotation;
  float air_density_translation;
  float brake_front_left, brake_front_right, brake_back_left, brake_back_right;
  float transmission_drag;
  float velocity_scale;  // "velocity scale" x inv_mass
  float rising_damp;
  float diff_slip;
  float front_drive_share;
  float turn_finish;
  float high_front_traction, low_front_traction, high_rear_traction, low_rear_traction;
  float align_power_rear, align_power_front, align_slope;
  float align_const;
  float wheel_align_constant;
  float wheel_align_slope;
  float simulation_wheel_align_slope, arcade_wheel_align_slope;
  float direction_to_velocity_sensitivity, direction_to_velocity_magnitude;
  float roof_position_force, roof_velocity_force;
  float front_suspension;
  float acceleration_factor;  // "acceleration factor" x 0.4 / 710
  float idle_revs_start, idle_revs_end;
  int num_gears;
  GearRecord gears[kCarGearRecords];
  int gear;      // -1 reverse, 0 neutral, 1..num_gears
  int max_gear;  // 2 or 4
  int last_shift_frame;
  int automatic;
  float impact_candidate;
  int impact_source;  // 1 body sphere, 0x80 + k roof sphere k, 0x100 + k wheel k
  float steer_kick;
  int launch_timer;
  float launch_rev_excess;
  float launch_rev_deficit;
  int rollover_counter;
  int ground_align;
  float speed;
  Vector3 ground_offset_ring[kCarGroundOffsetRing];
  int ground_offset_index;
  Vector3 ground_offset_sum;
  float throttle;
  float steer_input;
  float front_spin_angle, rear_spin_angle;
  CarSnapshot snapshot;
  float engine_inertia;
  float dynamic_friction_multiplier;
  float velocity_dependent_friction;
  CarVisualDamage visual_damage;
  float front_slip_sum, rear_slip_sum;
  float speed_blend;
  float front_slide_side;
  float player_simulation_excess, player_move_scale, player_simulation_blend;
  float simulation_blend;
  float sim_start_proportion, sim_start_transition, sim_end_transition;
  float simulation_align_const, arcade_align_const;
  float arcade_front_wheel_drive, simulation_front_wheel_drive;
  float arcade_dynamic_friction_multiplier, simulation_dynamic_friction_multiplier;
  float low_speed_arcade_power, high_speed_arcade_power;
  float arcade_power;
  float arcade_velocity_dependent_friction;
  Vector3 ground_normal_low;
  Vector3 ground_normal_high;
  float steeringfarangleradians;
  CarConditions conditions;
  Vector3 exhausts[kCarMaxExhausts];
  int num_exhausts;
  float exhaust_high_rpm, exhaust_low_rpm;
  int exhaust_high_to_low_time_needed;
  float part_damage[kCarDamageSections];
  int retired;
  float impact_now;
  float impact_history[kCarImpactHistory];
  float brake_strength;
  float damage_tolerance;
  float simulation_excess;
  float heading_alignment;
  int righting;
  float engine_power;
  double engine_damage;  // 0..1; 1 = engine failed
  double gearbox_wear;
  double session_wear;
  float engine_damage_level;
  int wheels_on_ground;
  int overrev_counter;
  float move_scale;
  float ai_rolling_factor;
  float acceleration_reciprocal;  // 710 / "acceleration factor"
  float rev_ratio_scale;
  Vector3 car_collision_rotation;
  int removal_timer;  // -1 idle
  float lateral_grip_fraction;
  float static_weight;
  float rear_tyre_width_factor;
};

// The 13 words that the frame record copies start at engine_rpm and end
// with last_speed.
static_assert(offsetof(CarState, last_speed) - offsetof(CarState, engine_rpm) == 12 * 4,
              "the frame record's 13 car words must stay together");

// --- Module values ------------------------------------------------------------

extern CarState cars[kCarSlots];
// Slots in use, 1..16; set by the race session before the cars are set up.
extern int car_count;
// Divisor of all wear and engine-damage rates (1 by default).
extern float race_length_factor;
// "anti strobe spin max" and "gravity force" from the misc car store.
extern float anti_strobe_spin_max;
extern float gravity_force;

// The slot the player drives, -1 none.
extern int car_player;
// Mix of the wheel-force step's traction (0.6 once car 0's parameters are loaded).
extern float traction_blend;
// Raised by the menu shell once the player's "drive options" are prepared:
// from the next session on the player's "simulation level" replaces each
// car's own (race_settings.h).
extern int car_drive_options_ready;
// The wheel-force step's 10-sample averaging ring of steering feedback.
constexpr int kCarFeedbackRing = 10;
extern float car_feedback_ring[kCarFeedbackRing];
extern int car_feedback_index;
// The player's digital pedal ramps: current throttle and brake values.
extern float car_pedal_throttle;
extern float car_pedal_brake;

// The car being stepped: its slot and record.
extern int car_current_index;
extern CarState* car_current;

// The car that cameras, the display and sounds follow. Setting clamps into
// 0 .. car_count - 1.
int car_get_view_car();
void car_set_view_car(int car);

// The slot as a new session finds it: every field zero, so that nothing of
// an earlier session (its steering correction, draft, slips, wheel
// contacts, dent marks...) reaches this one; only the body's damage-point
// lists, which the damage code owns and replaces (damage_init_car), are
// kept.
void car_clear_record(CarState* car);

// Clears a car's transient contact state after it is placed: no faces
// collected, core fraction 0.5, previous momentum 0, no roof face found, and
// every wheel without contact or tracked face (its hold count high, so the
// next face found is taken at once).
void car_clear_dynamics(CarState* car);
// Puts a placed car's body points and roof spheres where they stand on it
// now, this frame and the last: the step's contacts take a point's move
// from its last place as its motion, and a car carried metres at once
// would hit the ground below at that speed and be thrown into the air.
void car_place_contact_points(CarState* car);

// Test support: every slot zeroed, the module values back to their start values.
void car_test_reset();
