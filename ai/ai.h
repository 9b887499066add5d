// The computer drivers: their racing lines, their per-car records and their
// pace.
//
// Every track carries four recorded lines of up to 300 points. Lines 0 and 1
// are the two racing lines between which the drivers switch to overtake;
// line 2 is the left-hand boundary of the drivable surface (a driver left of
// it, seen along its direction, is pushed back to the right); line 3 is
// tracked like the others. A line is a closed uniform Catmull-Rom curve
// through its points (indices modulo the count).
//
// `ai_init_race` makes one `AiDriver` per car of the session and points the
// car's `driver` at it; the records live until `ai_free`. Every physics step
// keeps each car's place on every line current (`ai_track_lines`); the
// driving itself is ai_control.h.
//
// All random draws go through the shared 15-bit generator (core/game_rand.h),
// whose sequence the damage and race code share.
//
// Every broken or missing file is fatal (etrace_fatal) with a message naming
// it. Main thread only.
#pragma once
#include <cstddef>

#include "QS2/qs2_maths.h"

constexpr int kAiLines = 4;
constexpr int kAiLinePoints = 300;
// Size of one point in the two forms of the line file.
constexpr int kAiPointBytesLong = 32;
constexpr int kAiPointBytesShort = 28;
// Entries of the pace curve (pace 0.0, 0.1, ... 1.0).
constexpr int kAiPaceCurve = 11;

// One line point: 8 floats, in file order.
struct AiLinePoint {
  Vector3 position;   // world units
  Vector3 direction;  // unit; also the normal of the point's gate plane
  float gain;         // the steering sensors are scaled by 2^gain
  float speed_value;  // the target speed is 6 x this, in velocity units
};

struct AiLine {
  int count;  // 0 .. kAiLinePoints
  AiLinePoint points[kAiLinePoints];
  // Physics frames over which the start of the race blends from the
  // straight start line onto the line (lines 0 and 1; ai_load_params).
  int start_interp;
  int end_interp;
};

// A car's place on one line.
struct AiLineTrack {
  int index;           // the line point the car is at
  int probe;           // a far point, to catch up after jumps
  int progress_index;  // index at the last progress check of the control step
};

struct AiDriver {
  AiLineTrack track[kAiLines];
  int walk_forward;  // 1: the current line's index last moved forwards
  int line_current;  // 0 or 1
  int line_target;
  float switch_progress;  // 0 .. 1 while changing lines
  int switch_timer;       // frames until the next free line change

  float pace_base;     // the driver's speed factor (ai_init_car_speed)
  float pace_jitter;   // slow random walk taken off the pace
  float pace;          // pace of the current step
  float throttle_cap;  // largest throttle
  float speed_scale;   // the tyres multiply a computer car's grip by it
  float power_boost;   // the drivetrain multiplies a computer car's drive by it
  float yaw_gain;
  float slow_factor;  // 1.05

  float start_position[2];   // x, z of the car when it was reset
  float start_direction[2];  // its forward x, z, unit

  // Control state (ai_control.h).
  float sense_a_heading, sense_b_heading, sense_up_y, sense_yaw, sense_slip;
  float sense_a_dir_velocity, sense_b_dir_velocity, sense_closing;
  float sense_a_velocity, sense_b_velocity, sense_front_slip, sense_rear_slip;
  float line_speed;    // blended speed value of the line at the car
  float brake_demand;  // throttle to take off this step
  float ray_steer;     // steering bias of the side probe and of drifting off the line
  int car_ahead;       // -1 none
  float car_ahead_distance2;
  Vector3 car_ahead_direction;
  float car_ahead_steer;
  float wall_push;
  float wall_normal[2];  // x, z
  float lateral_sum;     // weighted sideways offset of the car from its line
  int reverse_counter;   // > 0 while backing out; <= 0 counts steps without progress
  int airborne_frames;
  float probe_last;
  Vector3 previous_right;
};

// --- Module values ------------------------------------------------------------

extern AiLine ai_lines[kAiLines];
// The drivers, car_count of them while a session runs (else null).
extern AiDriver* ai_drivers;
extern int ai_driver_count;
// Largest pace_base of all drivers.
extern float ai_pace_max;
extern float ai_general_sensor_mod;
extern float ai_race_difficulty;   // line 0
extern float ai_race_difficulty2;  // line 1
extern float ai_arcade_difficulty;
extern float ai_arcade_mod;
// The tyres multiply a computer car's wheel align constant by it.
extern float ai_race_wheel_align;
extern float ai_pure_factor;  // class 0 factor of the race difficulties
extern float ai_prod_factor;  // class 1
extern const float ai_pace_curve[kAiPaceCurve];

// --- Set-up -------------------------------------------------------------------

// The global parameters: "%stracks\<track>\ai\chareasy\select.str" when it
// exists, else "%sai\select.str", section "AI Params". Every race start.
// Fatal: "AI global parameters file does not exist:\n'%s'", "registry
// restore error reading file '%s':\n%s".
void ai_load_params();
// Seeds the generator from the tick count, makes car_count zeroed drivers,
// loads the lines ("%stracks\<track>\ai\chareasy\rec") and the difficulty.
// Fatal: "Couldn't open ai record file %s", the line file's faults
// (ai_read_lines), "registry restore error reading file '%s':\n%s" for
// "%sai\ai_difficulty.str", and ai_load_difficulty's.
void ai_init_race();
// Parses a line file into ai_lines. A block of more than 300 points, a file
// that ends early or runs on past the four blocks, and a value that is not
// finite are refused: fatal "ai record file %s is damaged" naming `path`.
void ai_read_lines(const void* bytes, size_t size, const char* path);
// The difficulty from the track's "AI lap times", adjusted by the class of
// the player's car. Fatal "track data source is missing".
void ai_load_difficulty();
// The driver's pace base from the session's ability value for the car.
void ai_init_car_speed(int car, float ability);
// Puts car's driver at its car's current place: nearest line points, line
// switching off, start pose.
void ai_reset_car(int car);
// Frees the drivers; the lines stay until the next ai_init_race.
void ai_free();

// --- Per step -----------------------------------------------------------------

// Keeps every line index of the car's driver current. Every car, every step.
void ai_track_lines(int car);
// The pace of this step (first step of the driving step).
void ai_update_pace(int car);
// Pushes computer-driven car b away from car a when they are close.
void ai_push_cars(int a, int b);

// --- Line geometry --------------------------------------------------------------

// The line point whose cost (1 - forward . direction) x 20000 + squared
// distance is smallest; the first of equal costs. 0 for an empty line.
int ai_nearest_point(int line, const Vector3& position, const Vector3& forward);
// The interpolated point of `line` between point index and index + 1 at t.
AiLinePoint ai_line_point(int line, int index, float t);
// The segment of the line the position is in, from its tracked index: sets
// *index and *t.
void ai_line_param(const Vector3& position, int line, const AiLineTrack& track, int* index,
                   float* t);
// The signed sideways distance of position from the line at (index, t),
// positive when the line lies to its left (scaled by |D|).
float ai_line_side(int index, int line, float t, const Vector3& position);

// --- Random numbers -------------------------------------------------------------

void ai_srand(float x);
float ai_random_unit();    // 0 .. 1
float ai_random_signed();  // -1 .. 1

// Test support: no lines, no drivers, the module values at their defaults.
void ai_test_reset();
