// Lap tracking: every car of a race followed along the track's closed centre
// line, the lap line. Which stretch of the line each car is on, how far it
// has come, its start/finish crossings and lap times, its race position,
// whether and where it finished, and whether it drives the wrong way. It is
// the one source of race order for the race session, the in-race display,
// the car tags, the computer drivers, replays and network races. It also
// offers the line geometry to the grid and formation code: sideways offset
// copies of the line, their segment lengths and the point at a distance.
//
// The lap line is a cyclic list of n control points P[0] .. P[n-1] (4 <= n
// <= 128) with a gate radius each, the track's half-width there; indices
// are taken modulo n. Segment k is the uniform Catmull-Rom curve from P[k+1]
// to P[k+2] shaped by P[k] and P[k+3]:
//   point(t) = 0.5 (2B + (C - A) t + (2A - 5B + 4C - D) t^2 + (-A + 3B - 3C + D) t^3)
// with A..D = P[k] .. P[k+3], 0 <= t <= 1. A line is stored as n + 4
// entries, the last four copies of P[0] .. P[3], so a segment's points are
// contiguous; any list laid out that way (an offset line) is a line too.
// Segment lengths are indexed one up: lengths[(k + 1) mod n] is segment k's.
// The start/finish line lies at the start of segment s; a car crosses it
// when its segment becomes s, having passed every gate of the lap.
//
// Lap line file "%stracks\<track>\<track>.lt", text:
//   n S                 point count, the control point of the start line
//   x y z radius        n lines, world units
// A file with fewer than 4 or more than 128 points, a start point outside
// them, a short or unreadable line, or a value beyond ±kFileFloatLimit is
// corrupt (fatal, naming the file and the line reading reached).
//
// Progress is measured in segments: laps x n + (segment - s) mod n + t.
// Times are seconds of the race clock, which advances 1/57 s per update.
//
// Main thread only. Failures are fatal (etrace_fatal): "Laptracking unable
// to open file %s\n", "Laptracking file %s is corrupt\nline %d", "Insufficient
// memory", "LT_pos_at_distance() called with an invalid length",
// "LT_GetCarFinishPosition() is broken".
#pragma once
#include <bitset>
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2/quat.h"

constexpr int kLapMaxPoints = 128;
constexpr int kLapMinPoints = 4;
// The finish time of a car still racing.
constexpr float kLapNoFinishTime = 1.0e9f;

// A line: n + 4 points (the first four repeated after the n real ones).
using LapLine = std::vector<Vector3>;
// n + 4 segment lengths, indexed one up (the first four repeated).
using LapLengths = std::vector<float>;

struct LapTrackCar {
  int active;       // 1 when tracked
  float segment_t;  // curve parameter within the segment, 0..1
  int segment;
  float progress;  // laps x n + (segment - s) mod n + segment_t
  // The largest progress measured while the car was on its lap segment and
  // inside the gate; positions are ranked by it.
  float valid_progress;
  float valid_t;    // segment_t at the last valid_progress; 0 when the lap segment advances
  int lap_segment;  // where the car is expected; advances one gate at a time
  int valid_laps;   // laps at the last valid_progress (the count shown)
  float last_lap_time;
  float lap_start_time;
  int laps;                               // start/finish crossings counted
  int next_gate;                          // lap_segment + 1 (mod n)
  std::bitset<kLapMaxPoints> gates_seen;  // segments entered through their gate this lap
  int position;                           // 0 = leader, -1 untracked
  int started;                            // 1 after the first crossing
  int finished;
  int finish_place;       // 0-based, -1 before the finish
  float finish_time;      // race clock at the finish, 1e9 before
  float finish_progress;  // valid_progress at the finish, -1 before
  float start_progress;   // valid_progress at the first crossing
  // Before the first crossing: the segment the car last drove forward into
  // since the reset, -1 none yet (a car behind the line walks back to its
  // place first). The wrong-way check holds a car that has not yet crossed
  // the line to it, as it holds a started car to its lap segment.
  int reached_segment;
};

// Called at each completed lap: the car, its lap number (1 for the first
// lap completed), the lap time in seconds.
using LapCallback = void (*)(int car, int lap, float lap_time);

// --- life cycle ------------------------------------------------------------

// Reads the lap line of the current track (the current store's root "track
// data source", a catalogue track), race laps 2 for every slot, every car
// record cleared, the segment lengths, then LT_Reset.
void LT_Init();
// Frees the line when initialised.
void LT_Kill();
// Every slot below the car count in its start state, tracked count = car
// count, race clock 0, wrong-way state 0, no lap callback.
void LT_Reset();
// Once per physics frame after the cars moved; nothing before LT_Init.
void LT_Update();

// --- setters (a car outside 0..15 changes nothing) ----------------------------

void LT_SetRaceLaps(int laps);
void LT_SetCarRaceLaps(int laps, int car);
void LT_SetCarActive(int car, int active);
void LT_SetLapCallback(LapCallback callback);
// Moves a remote car's lap state forward to a received progress; never
// back. Accepts a finite distance of 0 up to (the car's race laps + 1) x n.
void LT_SetCarLapDistance(int car, float distance);

// --- queries (a car outside 0..15 gives the value of an untracked car) ------

int LT_GetCarPosition(int car);
int LT_GetNumCars();
int LT_GetCarFinishPlace(int car);   // -1 until finished
float LT_GetCarFinishTime(int car);  // 0 until finished
float LT_GetCarCurrentLapTime(int car);
float LT_GetCarLastLapTime(int car);
int LT_GetCarLaps(int car);             // valid_laps
int LT_GetCarInPosition(int position);  // -1 when no active car holds it
float LT_GetCarRaceProgress(int car);   // laps since the first crossing
float LT_GetRaceTime();
int LT_GetCarRaceLaps(int car);
float LT_GetCarLapDistance(int car);  // progress
// The car's record (read only), null outside 0..15.
const LapTrackCar* LT_GetCarRecord(int car);

// --- line geometry -----------------------------------------------------------

// n and s of the loaded line (0 and 0 before LT_Init), and the line itself.
int LT_GetPointCount();
int LT_GetStartSegment();
const LapLine& LT_GetLine();

// The point and the (unnormalised) tangent of the segment whose four
// control points begin at `p`, at t.
void LT_spline_pos(Vector3* out, const Vector3* p, float t);
void LT_spline_tangent(Vector3* out, const Vector3* p, float t);
// The curve parameter between lo and hi of the segment at `p` nearest to
// `target`, by bisection on the squared distances to the two ends (given as
// at_lo and at_hi) until they differ by less than a hundredth of a square unit.
float LT_nearest_param(const Vector3* at_lo, const Vector3* at_hi, float lo, float hi,
                       const Vector3* p, const Vector3* target);
// A copy of the lap line moved sideways: fraction 0.5 the centre line, 0
// and 1 the two edges (by the gate radii). Entry i sits beside control
// point i + 1, so the offset line's segment k - 1 runs beside the lap
// line's segment k.
LapLine LT_offset_line(float fraction);
LapLengths LT_segment_lengths(const LapLine& line);
float LT_total_length(const LapLengths& lengths);
// From the start of segment 0 to the start of segment s.
float LT_length_to_start(const LapLengths& lengths);
// The point at `distance` along the line (0 .. its total length) and the
// horizontal unit direction there; the full length gives the end of the
// last segment. Fatal for a distance outside the line.
void LT_pos_at_distance(Vector3* point, Vector3* direction, const LapLine& line,
                        const LapLengths& lengths, float distance);
// The distance along an offset line to the car's place on it, and the car's
// signed sideways distance from it: positive to the left of the line's
// direction T, the side of (-T.z, 0, T.x).
float LT_distance_along_line(int car, const LapLine& line, const LapLengths& lengths);
float LT_lateral_offset(int car, const LapLine& line);

// --- network -----------------------------------------------------------------

struct LapTrackCoords {
  float lap_fraction;  // (segment + t) / n
  int segment;
  float t;
  float lateral;  // signed: positive to the right of the lap line
  float heading;  // atan2 of the forward axis' x and z
};
void LT_car_track_coords(int car, LapTrackCoords* out);
// The point (height 0) at lap fraction f and lateral offset L.
void LT_track_coords_to_pos(Vector3* out, float lap_fraction, float lateral);
// The rotation whose up axis is (ux, uy, uz) and whose forward axis is the
// heading's direction made perpendicular to it.
void LT_orientation_from_heading(Quaternion* out, float heading, float ux, float uy, float uz);

// --- race control ------------------------------------------------------------

// 0 normal, 1 driving backwards, 2 ahead of its lap segment.
int LT_check_wrong_way(int car);
// The gap between the cars in positions 0 and 1, in laps and in segments.
float LT_leader_gap_laps();
int LT_leader_gap_segments();

// Test support: the line freed, every record and value back to its start.
void LT_test_reset();
// Test support: reads the lap line from the file at the game path as LT_Init
// does (same checks, same fatal errors), without the catalogue's track.
void lt_test_read_line(const char* path);
