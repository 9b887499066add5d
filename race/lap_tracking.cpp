/*
 * Follows each car along a closed spline through the track's control points, counts and times its
 * laps, ranks the cars, and gives the geometry that grid lines and network positions are built on.
 * LT_Update does a frame's work: each active car's nearest point on its segment is found, a car at
 * a segment's end moves to the neighbour through a gate, a full round of gates counts a lap at the
 * start segment, then the cars are ranked and the clock advances. LT_Init has to come first; it
 * reads the line and resets the records. All state sits in the one record lt, and distances along
 * a line are measured with the lengths made for that line.
 */
#include "race/lap_tracking.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "race/car.h"
#include "race/grid.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The race clock's step: one physics frame.
constexpr float kFrameSeconds = 0.01754386f;
// Bisection ends when the squared distances to both ends differ by less
// (squared world units). It must be small beside a segment's length squared:
// a car just past a segment's end has to reach a parameter above 0.999
// to move on, which a coarse end (10 on segments of 120) never gives.
constexpr float kNearestTolerance = 0.01f;
// More halvings than a float's mantissa can tell apart.
constexpr int kNearestMaxDepth = 64;
constexpr int kDefaultRaceLaps = 2;

// Segment k is the curve from control point k + 1 to k + 2 and needs points k to k + 3. Points,
// radii and lengths therefore hold n + 4 entries, the last four repeating the first four, so that
// k + 3 needs no wrapping.
struct Tracking {
  bool initialised = false;
  int n = 0;  // control points
  int s = 0;  // start segment
  LapLine points;
  // Horizontal radius of the track around each control point: the size of its gate, the limit for
  // valid progress and the reach of offset lines.
  std::vector<float> radii;
  // Entry k + 1 is the length of segment k, so entry 0 belongs to segment n - 1.
  LapLengths lengths;
  int race_laps[kCarSlots] = {};
  int tracked = 0;
  float race_clock = 0;
  LapCallback callback = nullptr;
  // 0 none, 1 behind the expected segment, 2 ahead of it. Kept once, not per car.
  int wrong_way = 0;
  int wrong_way_segment = 0;
  LapTrackCar records[kCarSlots] = {};
};

Tracking lt;
const LapLine kNoLine;

bool car_ok(int car) { return car >= 0 && car < kCarSlots; }

// i mod n taken into 0 .. n - 1.
int wrap(int i) {
  // The % of a negative number is negative or 0: with n = 10, -1 gives -1 and then 9. Without a
  // line the answer is 0 instead of a division by zero.
  const int n = lt.n;
  if (n <= 0) return 0;
  const int r = i % n;
  return r < 0 ? r + n : r;
}

int tracked_slots() { return car_count < 0 ? 0 : car_count > kCarSlots ? kCarSlots : car_count; }

float horizontal_distance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

float distance_squared(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

float chord(const Vector3* p, float t0, float t1) {
  Vector3 a, b;
  LT_spline_pos(&a, p, t0);
  LT_spline_pos(&b, p, t1);
  return std::sqrt(distance_squared(a, b));
}

// The tangent with y dropped, normalised in x and z.
Vector3 flat_direction(const Vector3* p, float t) {
  Vector3 d;
  LT_spline_tangent(&d, p, t);
  d.y = 0.0f;
  QS2_Normalise3(&d);
  return d;
}

// Uses lt.n, so it must be set, and the line must already have n + 4 entries.
void repeat_first_four(LapLine& line) {
  for (int i = 0; i < 4; ++i) line[size_t(lt.n + i)] = line[size_t(i)];
}

[[noreturn]] void out_of_memory() { ETRACE_FATAL("Insufficient memory"); }

// The parameter of the car's nearest point on segment k of the lap line.
float nearest_on_segment(int k, const Vector3& target) {
  const Vector3* p = &lt.points[size_t(k)];
  Vector3 at0, at1;
  LT_spline_pos(&at0, p, 0.0f);
  LT_spline_pos(&at1, p, 1.0f);
  return LT_nearest_param(&at0, &at1, 0.0f, 1.0f, p, &target);
}

float horizontal_distance_to_segment(int k, float t, const Vector3& target) {
  Vector3 q;
  LT_spline_pos(&q, &lt.points[size_t(k)], t);
  return horizontal_distance(target, q);
}

// Progress counts segments from the start segment plus whole laps: with n = 100, s = 98 and 2
// laps, segment 3 at t 0.5 is 200 + wrap(-95) = 5, plus 0.5, so 205.5.
float progress_of(const LapTrackCar& c) {
  return float(c.laps * lt.n + wrap(c.segment - lt.s)) + c.segment_t;
}

bool all_gates_seen(const LapTrackCar& c) {
  for (int k = 0; k < lt.n; ++k)
    if (!c.gates_seen.test(size_t(k))) return false;
  return true;
}

void all_gates(LapTrackCar& c) {
  c.gates_seen.reset();
  for (int k = 0; k < lt.n; ++k) c.gates_seen.set(size_t(k));
}

// Moves the car into the neighbouring segment a, whose gate is control
// point b. 1 when it entered through the gate.
int step_segment(LapTrackCar& c, const Vector3& pos, int a, int b) {
  const float t = nearest_on_segment(a, pos);
  // The car is at an end of the neighbour, not inside it, so no gate counts. At the very ends the
  // segment still moves one back or on, and the segment_t of 1 lasts until update_car measures
  // again.
  if (t < 0.001f || t > 0.999f) {
    if (t < 0.0001f) {
      c.segment = wrap(c.segment - 1);
      c.segment_t = 1.0f;
    } else if (t > 0.99999f) {
      c.segment = wrap(c.segment + 1);
      c.segment_t = 1.0f;
    }
    return 0;
  }
  const Vector3& gate = lt.points[size_t(b)];
  bool counted = horizontal_distance(pos, gate) < lt.radii[size_t(b)];
  if (!counted) {
    // Past the gate's side but beyond its radius: still counted when the
    // car is behind the point where the track heads on.
    const Vector3& before = lt.points[size_t(a + 1)];
    const Vector3& after = lt.points[size_t(a + 3)];
    // This is the spline's tangent at control point a + 2, the end of segment a. The sign of the
    // dot product tells on which side of a plane through the gate, square to that tangent, the car
    // lies.
    const Vector3 tangent{0.5f * (after.x - before.x), 0.5f * (after.y - before.y),
                          0.5f * (after.z - before.z)};
    const Vector3 off{pos.x - gate.x, pos.y - gate.y, pos.z - gate.z};
    counted = QS2_Dot3(&tangent, &off) < 0.0f;
  }
  // The bit is that of the segment entered, not of control point b. The car moves into the segment
  // even when the gate does not count; then its lap segment stays behind.
  if (counted) c.gates_seen.set(size_t(a));
  c.segment = a;
  c.segment_t = t;
  return counted ? 1 : 0;
}

// The finishing place of `car` among the active cars: more race laps first,
// then the earlier finish.
int finish_position(int car) {
  int list[kCarSlots];
  int count = 0;
  for (int i = 0; i < tracked_slots(); ++i)
    if (lt.records[i].active) list[count++] = i;
  if (count == 0) ETRACE_FATAL("LT_GetCarFinishPosition() is broken");
  for (int i = 0; i + 1 < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j) {
      const int a = list[j], b = list[best];
      if (lt.race_laps[a] > lt.race_laps[b] ||
          (lt.race_laps[a] == lt.race_laps[b] &&
           lt.records[a].finish_time < lt.records[b].finish_time))
        best = j;
    }
    std::swap(list[i], list[best]);
  }
  for (int i = 0; i < count; ++i)
    if (list[i] == car) return i;
  ETRACE_FATAL("LT_GetCarFinishPosition() is broken");
}

// laps counts crossings, the first being the start of the race. With 2 race laps the third
// crossing finishes: laps is still 2 there, as it goes up only at the end.
void cross_line(int car, LapTrackCar& c) {
  const float lap_time = lt.race_clock - c.lap_start_time;
  c.last_lap_time = lap_time;
  // The callback gets the number of the lap just driven, and runs before a finish is recorded.
  if (c.laps >= 1 && lt.callback) lt.callback(car, c.laps, lap_time);
  if (c.laps == 0) {
    // The first crossing starts the race; the first lap is timed from the
    // race clock's 0.
    c.started = 1;
    c.start_progress = c.valid_progress;
    c.last_lap_time = 0.0f;
  } else {
    c.lap_start_time = lt.race_clock;
  }
  const int race_laps = lt.race_laps[car];
  // The progress test asks for valid progress beyond the start of the final lap: with n = 100 and
  // 2 laps, more than 200.
  if (c.laps >= race_laps && !c.finished && c.valid_progress > float(race_laps * lt.n)) {
    c.finished = 1;
    c.finish_time = lt.race_clock;
    c.finish_place = finish_position(car);
    c.finish_progress = c.valid_progress;
  }
  c.laps += 1;
  c.gates_seen.reset();
  // The car is already inside the start segment, whose gate would otherwise be lacking at the next
  // crossing.
  c.gates_seen.set(size_t(lt.s));
}

void update_car(int car) {
  LapTrackCar& c = lt.records[car];
  const Vector3& pos = cars[car].reference_point;
  c.segment_t = nearest_on_segment(c.segment, pos);
  c.progress = progress_of(c);

  // Valid progress, which decides the ranking, grows only while the car is in its lap segment and
  // within the track's radius. A car that cuts off part of the track stands still in the ranking
  // until it returns to the segment it left out.
  if (c.segment == c.lap_segment) {
    Vector3 q;
    LT_spline_pos(&q, &lt.points[size_t(c.segment)], c.segment_t);
    if (horizontal_distance(pos, q) < lt.radii[size_t(c.segment + 1)] &&
        c.progress > c.valid_progress) {
      c.valid_laps = c.laps;
      c.valid_progress = c.progress;
      c.valid_t = c.segment_t;
    }
  }

  int r, g;
  if (c.segment_t > 0.999f) {
    r = step_segment(c, pos, wrap(c.segment + 1), wrap(c.segment + 2));
    // Read after the step: going forward g is the segment just entered, going backward the one
    // just left.
    g = c.segment;
    if (r == 1 && !c.started) c.reached_segment = g;
  } else if (c.segment_t < 0.001f) {
    r = step_segment(c, pos, wrap(c.segment - 1), wrap(c.segment + 1));
    g = wrap(c.segment + 1);
  } else {
    return;
  }
  if (r != 1) return;
  bool lap_segment_advanced = false;
  // The lap segment advances one gate at a time, so a skipped gate holds it where it is.
  if (wrap(c.lap_segment + 1) == g) {
    c.lap_segment = g;
    c.next_gate = wrap(g + 1);
    c.valid_t = 0.0f;
    lap_segment_advanced = true;
  }
  // A crossing is a lap only when the car drove forward over the line with
  // its lap segment following gate by gate: one that backs over the line,
  // or comes back to it after a lap driven the wrong way (which passes every
  // gate too), times nothing and counts nothing.
  if (all_gates_seen(c) && c.segment == lt.s && lap_segment_advanced && c.lap_segment == lt.s)
    cross_line(car, c);
}

// An insertion sort with the least progress first, so the last entry gets position 0. Progress
// 10.2, 12.5 and 11.0 for cars 0, 1 and 2 gives positions 2, 0 and 1; of equal cars the higher
// slot ranks ahead. Inactive cars keep -1.
void rank_positions() {
  int list[kCarSlots];
  int m = 0;
  for (LapTrackCar& c : lt.records) c.position = -1;
  for (int i = 0; i < tracked_slots(); ++i) {
    if (!lt.records[i].active) continue;
    const float v = lt.records[i].valid_progress;
    int at = 0;
    while (at < m && !(lt.records[list[at]].valid_progress > v)) ++at;
    for (int j = m; j > at; --j) list[j] = list[j - 1];
    list[at] = i;
    ++m;
  }
  for (int j = 0; j < m; ++j) lt.records[list[j]].position = m - 1 - j;
  lt.tracked = m;
}

// Opens the current track's lap line, or stops.
FILE* open_line(std::string* path) {
  Store* store = thread_context()->current_store;
  std::string track = "--missing--";
  if (store) {
    store_push_section(store, "");
    track = store_get_string(store, "track data source", "--missing--");
    store_pop_section(store);
  }
  *path = format_temp("%stracks\\%s\\%s.lt", data_dir, track.c_str(), track.c_str());
  // Only a catalogue track's name becomes part of a path.
  FILE* file = nullptr;
  // A rejected name leaves file null and ends in the same fatal error as a file that will not
  // open.
  if (path_name_is_safe(track) && tracklist_find_track(track.c_str()) >= 0)
    file = fpi_fopen(path->c_str(), "rt");
  if (!file) ETRACE_FATAL("Laptracking unable to open file %s\n", path->c_str());
  return file;
}

// The line (from 1) that reading had reached: the line breaks before the
// stream's position.
int line_reached(FILE* file) {
  // Moves the stream, so it serves only for the error message, once reading has stopped.
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 0;
  int line = 1;
  for (long i = 0; i < at; ++i) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  return line;
}

void read_line(FILE* file, const std::string& path) {
  int n = 0, start = 0;
  // The counts are checked before anything is allocated or indexed with them. %i also takes octal
  // and hexadecimal: 010 reads as 8.
  bool ok = std::fscanf(file, "%i %i", &n, &start) == 2 && n >= kLapMinPoints &&
            n <= kLapMaxPoints && start >= 0 && start < n;
  if (ok) {
    try {
      lt.points.assign(size_t(n + 4), Vector3{});
      lt.radii.assign(size_t(n + 4), 0.0f);
      lt.lengths.assign(size_t(n + 4), 0.0f);
    } catch (const std::bad_alloc&) {
      fpi_fclose(file);
      out_of_memory();
    }
    for (int i = 0; ok && i < n; ++i) {
      Vector3& p = lt.points[size_t(i)];
      float& radius = lt.radii[size_t(i)];
      ok = std::fscanf(file, "%f %f %f %f", &p.x, &p.y, &p.z, &radius) == 4 && file_float_ok(p.x) &&
           file_float_ok(p.y) && file_float_ok(p.z) && file_float_ok(radius);
    }
  }
  // The position is needed from the open stream, so this comes before the close.
  const int line = ok ? 0 : line_reached(file);
  fpi_fclose(file);
  if (!ok) {
    lt.points.clear();
    lt.radii.clear();
    lt.lengths.clear();
    ETRACE_FATAL("Laptracking file %s is corrupt\nline %d", path.c_str(), line);
  }
  lt.n = n;
  // Segment start - 1 is the one that begins at control point start; a start of 0 becomes the last
  // segment, n - 1.
  lt.s = start - 1 < 0 ? n - 1 : start - 1;
  repeat_first_four(lt.points);
  for (int i = 0; i < 4; ++i) lt.radii[size_t(n + i)] = lt.radii[size_t(i)];
}

}  // namespace

// --- life cycle ------------------------------------------------------------

void LT_Init() {
  std::string path;
  FILE* file = open_line(&path);
  lt.initialised = true;
  lt.tracked = car_count;
  read_line(file, path);
  for (int& laps : lt.race_laps) laps = kDefaultRaceLaps;
  for (LapTrackCar& c : lt.records) c = LapTrackCar{};
  // Needs the n and the repeated points that read_line left. Race laps set before LT_Init are
  // overwritten with the default.
  lt.lengths = LT_segment_lengths(lt.points);
  LT_Reset();
}

void lt_test_read_line(const char* path) {
  FILE* file = fpi_fopen(path, "rt");
  if (!file) ETRACE_FATAL("Laptracking unable to open file %s\n", path);
  read_line(file, path);
}

void LT_Kill() {
  if (!lt.initialised) return;
  lt.points = LapLine();
  lt.radii = std::vector<float>();
  lt.lengths = LapLengths();
  // With n at 0 the geometry and query functions that need a line return early.
  lt.n = lt.s = 0;
  lt.initialised = false;
}

// Puts each car one segment before the start segment with 0 laps. Race laps are kept, but the
// callback is dropped, so it has to be set again after each reset.
void LT_Reset() {
  const int start_segment = wrap(lt.s - 1);
  for (int i = 0; i < tracked_slots(); ++i) {
    LapTrackCar& c = lt.records[i];
    const float keep_t = c.segment_t;
    c = LapTrackCar{};
    c.segment_t = keep_t;
    c.active = 1;
    c.segment = c.lap_segment = c.next_gate = start_segment;
    // With all gates marked as seen, the first crossing of the start line counts though no lap has
    // been driven.
    all_gates(c);
    c.position = i;
    c.finish_place = -1;
    c.finish_time = kLapNoFinishTime;
    c.finish_progress = -1.0f;
    c.reached_segment = -1;
  }
  lt.tracked = car_count;
  lt.race_clock = 0.0f;
  lt.wrong_way = 0;
  lt.callback = nullptr;
}

void LT_Update() {
  if (!lt.initialised) return;
  for (int i = 0; i < tracked_slots(); ++i)
    if (lt.records[i].active) update_car(i);
  // Ranking waits until all cars have moved, so that they are compared at the same moment. The
  // clock goes last: a crossing in the first update is timed at 0.
  rank_positions();
  lt.race_clock += kFrameSeconds;
}

// --- setters ---------------------------------------------------------------

void LT_SetRaceLaps(int laps) {
  for (int& l : lt.race_laps) l = laps;
}

void LT_SetCarRaceLaps(int laps, int car) {
  if (car_ok(car)) lt.race_laps[car] = laps;
}

void LT_SetCarActive(int car, int active) {
  if (car_ok(car)) lt.records[car].active = active;
}

void LT_SetLapCallback(LapCallback callback) { lt.callback = callback; }

// Lifts a car's valid progress to d, in segments; a value that is lower, not finite or beyond one
// lap more than the race is ignored. With n = 100, 230.25 gives 2 laps, next gate 30, t 0.25, lap
// segment 29 and gates 0 to 28 seen.
void LT_SetCarLapDistance(int car, float d) {
  if (!car_ok(car) || lt.n <= 0 || !std::isfinite(d) || d < 0.0f) return;
  if (d > float((lt.race_laps[car] + 1) * lt.n)) return;
  LapTrackCar& c = lt.records[car];
  if (c.valid_progress >= d) return;
  c.valid_progress = d;
  c.valid_laps = int(d / float(lt.n));
  c.next_gate = int(std::fmod(d, float(lt.n)));
  c.valid_t = d - std::floor(d);
  c.laps = c.valid_laps;
  c.lap_segment = wrap(c.next_gate - 1);
  c.progress = progress_of(c);
  c.gates_seen.reset();
  for (int k = 0; k < c.lap_segment; ++k) c.gates_seen.set(size_t(k));
}

// --- queries ---------------------------------------------------------------

int LT_GetCarPosition(int car) { return car_ok(car) ? lt.records[car].position : -1; }
int LT_GetNumCars() { return lt.tracked; }
int LT_GetCarFinishPlace(int car) {
  return car_ok(car) && lt.records[car].finished ? lt.records[car].finish_place : -1;
}
float LT_GetCarFinishTime(int car) {
  return car_ok(car) && lt.records[car].finished ? lt.records[car].finish_time : 0.0f;
}
// Until the second crossing the lap start is 0, so this is the time since the race clock began.
float LT_GetCarCurrentLapTime(int car) {
  return car_ok(car) ? lt.race_clock - lt.records[car].lap_start_time : 0.0f;
}
float LT_GetCarLastLapTime(int car) { return car_ok(car) ? lt.records[car].last_lap_time : 0.0f; }
int LT_GetCarLaps(int car) { return car_ok(car) ? lt.records[car].valid_laps : 0; }
int LT_GetCarInPosition(int position) {
  for (int i = 0; i < kCarSlots; ++i)
    if (lt.records[i].active && lt.records[i].position == position) return i;
  return -1;
}
// Laps driven since the first crossing: with n = 100, a start at 99.5 and valid progress 250 it is
// 1.505.
float LT_GetCarRaceProgress(int car) {
  if (!car_ok(car) || !lt.records[car].started || lt.n <= 0) return 0.0f;
  return (lt.records[car].valid_progress - lt.records[car].start_progress) / float(lt.n);
}
float LT_GetRaceTime() { return lt.race_clock; }
int LT_GetCarRaceLaps(int car) { return car_ok(car) ? lt.race_laps[car] : 0; }
// The momentary progress in segments, which can fall, unlike the valid progress used for ranking.
float LT_GetCarLapDistance(int car) { return car_ok(car) ? lt.records[car].progress : 0.0f; }
const LapTrackCar* LT_GetCarRecord(int car) { return car_ok(car) ? &lt.records[car] : nullptr; }

// --- line geometry ---------------------------------------------------------

int LT_GetPointCount() { return lt.n; }
int LT_GetStartSegment() { return lt.s; }
const LapLine& LT_GetLine() { return lt.initialised ? lt.points : kNoLine; }

// A Catmull-Rom curve: t = 0 gives p[1] and t = 1 gives p[2], while p[0] and p[3] only shape the
// bend. p must have four readable points.
void LT_spline_pos(Vector3* out, const Vector3* p, float t) {
  const float t2 = t * t, t3 = t2 * t;
  auto axis = [&](float a, float b, float c, float d) {
    return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                   (-a + 3.0f * b - 3.0f * c + d) * t3);
  };
  *out = {axis(p[0].x, p[1].x, p[2].x, p[3].x), axis(p[0].y, p[1].y, p[2].y, p[3].y),
          axis(p[0].z, p[1].z, p[2].z, p[3].z)};
}

// The derivative of LT_spline_pos by t, not of unit length; at t = 0 it is half of p[2] - p[0].
void LT_spline_tangent(Vector3* out, const Vector3* p, float t) {
  const float t2 = t * t;
  auto axis = [&](float a, float b, float c, float d) {
    return 0.5f * (c - a) + (2.0f * a - 5.0f * b + 4.0f * c - d) * t +
           1.5f * (-a + 3.0f * b - 3.0f * c + d) * t2;
  };
  *out = {axis(p[0].x, p[1].x, p[2].x, p[3].x), axis(p[0].y, p[1].y, p[2].y, p[3].y),
          axis(p[0].z, p[1].z, p[2].z, p[3].z)};
}

// Halves the range towards the end nearer to the target. at_lo and at_hi must be the curve's
// points at lo and hi. A target beside the far end takes m through 0.5, 0.75, 0.875 and on towards
// 1.
float LT_nearest_param(const Vector3* at_lo, const Vector3* at_hi, float lo, float hi,
                       const Vector3* p, const Vector3* target) {
  Vector3 a = *at_lo, b = *at_hi;
  float m = lo + (hi - lo) / 2.0f;
  for (int depth = 0; depth < kNearestMaxDepth; ++depth) {
    m = lo + (hi - lo) / 2.0f;
    Vector3 mid;
    LT_spline_pos(&mid, p, m);
    const float da = distance_squared(*target, a), db = distance_squared(*target, b);
    // Both tests are negated so that NaN coordinates end the loop too. Equal distances to both
    // ends mean the middle is the answer.
    if (!(std::fabs(da - db) >= kNearestTolerance) || !(hi - lo > 1e-7f)) break;
    if (da >= db) {
      a = mid;
      lo = m;
    } else {
      b = mid;
      hi = m;
    }
  }
  return m;
}

LapLine LT_offset_line(float fraction) {
  LapLine line;
  try {
    line.assign(size_t(lt.n + 4), Vector3{});
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  // Fraction 0 gives 1, 0.5 gives 0 and 1 gives -1: from one full radius through the middle to the
  // other side.
  const float across = -2.0f * (fraction - 0.5f);
  for (int i = 0; i < lt.n; ++i) {
    const Vector3* p = &lt.points[size_t(i)];
    Vector3 at;
    LT_spline_pos(&at, p, 0.0f);
    const Vector3 d = flat_direction(p, 0.0f);
    const float shift = across * lt.radii[size_t(wrap(i + 1))];
    // Entry i lies beside control point i + 1 of the lap line, since the spline at t = 0 is p[1].
    // That is why functions given an offset line use segment - 1 for a car in a lap-line segment.
    line[size_t(i)] = {at.x - d.z * shift, at.y, at.z + d.x * shift};
  }
  if (lt.n > 0) repeat_first_four(line);
  return line;
}

LapLengths LT_segment_lengths(const LapLine& line) {
  LapLengths lengths;
  try {
    lengths.assign(size_t(lt.n + 4), 0.0f);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  if (lt.n <= 0 || line.size() < size_t(lt.n + 4)) return lengths;
  for (int k = 0; k < lt.n; ++k) {
    const Vector3* p = &line[size_t(k)];
    float sum = 0.0f;
    float t = 0.0f;
    Vector3 previous;
    LT_spline_pos(&previous, p, 0.0f);
    // Adds about a thousand short chords per segment, close to the true arc length; the test
    // leaves room for the rounding that t gathers.
    while (t + 0.001f < 1.0f) {
      t += 0.001f;
      Vector3 here;
      LT_spline_pos(&here, p, t);
      sum += std::sqrt(distance_squared(previous, here));
      previous = here;
    }
    lengths[size_t(wrap(k + 1))] = sum;
  }
  for (int i = 0; i < 4; ++i) lengths[size_t(lt.n + i)] = lengths[size_t(i)];
  return lengths;
}

float LT_total_length(const LapLengths& lengths) {
  float sum = 0.0f;
  for (int k = 0; k < lt.n && size_t(k) < lengths.size(); ++k) sum += lengths[size_t(k)];
  return sum;
}

// Adds segments 0 to s - 1, the distance to the beginning of segment s on the same line.
float LT_length_to_start(const LapLengths& lengths) {
  if (lt.n < 1) return 0.0f;
  float sum = 0.0f;
  for (int k = 1; k <= lt.s && size_t(k) < lengths.size(); ++k) sum += lengths[size_t(k)];
  return sum;
}

void LT_pos_at_distance(Vector3* point, Vector3* direction, const LapLine& line,
                        const LapLengths& lengths, float d) {
  const bool fits =
      lt.n > 0 && line.size() >= size_t(lt.n + 4) && lengths.size() >= size_t(lt.n + 4);
  // The negated comparisons also catch a NaN distance.
  if (!fits || !(d >= 0.0f) || !(d <= LT_total_length(lengths)))
    ETRACE_FATAL("LT_pos_at_distance() called with an invalid length");
  int k = 0;
  while (k < lt.n && d >= lengths[size_t(wrap(k + 1))]) {
    d -= lengths[size_t(wrap(k + 1))];
    ++k;
  }
  float t;
  if (k == lt.n) {
    // The whole line: the end of the last segment.
    k = lt.n - 1;
    t = 1.0f;
  } else {
    const Vector3* p = &line[size_t(k)];
    float sum = 0.0f, c = 0.0f;
    t = 0.0f;
    // Finds the chord that contains d and steps back within it: with chords of 6 and d = 20 the
    // sum passes d at 24, t = 0.2, and 4 / 6 of 0.05 is taken off, giving about 0.167.
    for (int step = 1; step <= 20; ++step) {
      const float before = t;
      t = 0.05f * float(step);
      c = chord(p, before, t);
      sum += c;
      if (sum > d) break;
    }
    // The coarse chords fall short of the segment's length: what is left
    // over lies at the segment's end.
    if (sum > d && c > 0.0f) t -= (sum - d) / c * 0.05f;
    if (t > 1.0f) t = 1.0f;
  }
  const Vector3* p = &line[size_t(k)];
  LT_spline_pos(point, p, t);
  *direction = flat_direction(p, t);
}

// Uses the segment and t stored by the last LT_Update, not the car's present position, and expects
// a line from LT_offset_line.
float LT_distance_along_line(int car, const LapLine& line, const LapLengths& lengths) {
  if (!car_ok(car) || lt.n <= 0 || line.size() < size_t(lt.n + 4) ||
      lengths.size() < size_t(lt.n + 4))
    return 0.0f;
  const LapTrackCar& c = lt.records[car];
  const int j = wrap(c.segment - 1);
  float sum = 0.0f;
  for (int k = 1; k <= j; ++k) sum += lengths[size_t(k)];
  const Vector3* p = &line[size_t(j)];
  float t = 0.0f;
  while (t + 0.05f <= c.segment_t) {
    sum += chord(p, t, t + 0.05f);
    t += 0.05f;
  }
  // The part of the last chord: at segment_t 0.12 two whole chords reach 0.10 and 0.4 of the third
  // is added.
  if (c.segment_t > t) sum += chord(p, t, t + 0.05f) * (c.segment_t - t) / 0.05f;
  return sum;
}

// Positive towards the side where LT_offset_line puts fractions below 0.5. LT_car_track_coords
// uses the opposite sign, so the two values cannot be mixed.
float LT_lateral_offset(int car, const LapLine& line) {
  if (!car_ok(car) || lt.n <= 0 || line.size() < size_t(lt.n + 4)) return 0.0f;
  const LapTrackCar& c = lt.records[car];
  const Vector3* p = &line[size_t(wrap(c.segment - 1))];
  Vector3 q, tangent;
  LT_spline_pos(&q, p, c.segment_t);
  LT_spline_tangent(&tangent, p, c.segment_t);
  const Vector3& at = cars[car].reference_point;
  const float d = horizontal_distance(at, q);
  return tangent.z * (at.x - q.x) < tangent.x * (at.z - q.z) ? d : -d;
}

// --- network ---------------------------------------------------------------

void LT_car_track_coords(int car, LapTrackCoords* out) {
  *out = LapTrackCoords{};
  if (!car_ok(car) || lt.n <= 0) return;
  const Vector3& at = cars[car].reference_point;
  // The first segment from the car's own on whose inside its nearest point
  // lies. A car at a joint of two segments has its nearest point at an end
  // of both, and one far round the lap may have it inside: then the car's
  // own segment, with the end it is at, names the place.
  const int own = wrap(lt.records[car].segment);
  int b = own;
  float t = nearest_on_segment(b, at);
  const float own_t = t;
  bool inside = t > 0.002f && t < 0.998f;
  // A car near a joint may cost a search of the whole lap here; usually the first test already
  // ends it.
  for (int tries = 1; tries < lt.n && !inside; ++tries) {
    b = wrap(own + tries);
    t = nearest_on_segment(b, at);
    inside = t > 0.002f && t < 0.998f;
  }
  if (!inside ||
      horizontal_distance_to_segment(b, t, at) > horizontal_distance_to_segment(own, own_t, at)) {
    b = own;
    t = own_t;
  }
  const Vector3* p = &lt.points[size_t(b)];
  Vector3 q, tangent;
  LT_spline_pos(&q, p, t);
  LT_spline_tangent(&tangent, p, t);
  const float d = horizontal_distance(at, q);
  // With n = 100, segment 25 at t 0.5 is the fraction 0.255, which LT_track_coords_to_pos turns
  // back into the same segment and t.
  out->lap_fraction = (float(b) + t) / float(lt.n);
  out->segment = b;
  out->t = t;
  out->lateral = tangent.z * (at.x - q.x) < tangent.x * (at.z - q.z) ? -d : d;
  // Heading 0 looks along +z, the convention LT_orientation_from_heading reads.
  out->heading = std::atan2(cars[car].forward.x, cars[car].forward.z);
}

// The reverse of LT_car_track_coords apart from height: y comes back as 0, and the caller has to
// find the ground. Input that is not finite gives the origin.
void LT_track_coords_to_pos(Vector3* out, float f, float lateral) {
  *out = Vector3{};
  if (lt.n <= 0 || !std::isfinite(f) || !std::isfinite(lateral)) return;
  int b = clamp_to_int(f * float(lt.n));
  float t;
  // Fractions outside the lap fall back to the beginning of segment 0.
  if (b < 0 || b > lt.n) {
    b = 0;
    t = 0.0f;
  } else {
    t = std::fmin(std::fmax(f * float(lt.n) - float(b), 0.0f), 1.0f);
  }
  // A fraction of exactly 1 is the end of the lap: segment n is segment 0.
  const Vector3* p = &lt.points[size_t(wrap(b))];
  Vector3 q, tangent;
  LT_spline_pos(&q, p, t);
  LT_spline_tangent(&tangent, p, t);
  QS2_Normalise3(&tangent);
  *out = {q.x + tangent.z * lateral, 0.0f, q.z - tangent.x * lateral};
}

void LT_orientation_from_heading(Quaternion* out, float heading, float ux, float uy, float uz) {
  Vector3 up{ux, uy, uz};
  QS2_Normalise3(&up);
  Vector3 forward{std::sin(heading), 0.0f, std::cos(heading)};
  const float along = QS2_Dot3(&forward, &up);
  // Takes out the part of forward that runs along up, so the nose follows a banked or sloping road
  // while keeping the heading.
  forward = {forward.x - up.x * along, forward.y - up.y * along, forward.z - up.z * along};
  QS2_Normalise3(&forward);
  Vector3 right;
  QS2_Cross3(&right, &up, &forward);
  Matrix3 m = {
      {{right.x, right.y, right.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}}};
  quat_from_matrix(out, &m);
}

// --- race control ----------------------------------------------------------

int LT_check_wrong_way(int car) {
  if (!car_ok(car) || lt.n <= 0) return 0;
  LapTrackCar& c = lt.records[car];
  if (!c.active) return 0;
  // Where the car is expected: its lap segment once it crossed the line;
  // before that the segment it last drove forward into, so that a car that
  // turns round before it ever reached the line is told too.
  const int expected = c.started ? c.lap_segment : c.reached_segment;
  if (expected < 0) return 0;
  // A raised warning stays until the car is in the expected segment and came there from the one
  // before it; merely being in the right segment does not clear it.
  if (lt.wrong_way != 0) {
    if (c.segment == expected && c.segment == wrap(lt.wrong_way_segment + 1)) {
      lt.wrong_way = 0;
      return 0;
    }
    lt.wrong_way_segment = c.segment;
    return lt.wrong_way;
  }
  if (c.segment == expected) return 0;
  if (!c.started && c.segment > expected) return 0;  // not yet walked to its place
  // With 10 expected, segment 8 gives 9 <= 10, so behind; segment 12 gives 13, so ahead. The wrap
  // makes the last segment count as behind an expected segment just after the joint.
  if (wrap(c.segment + 1) <= expected) {
    lt.wrong_way = 1;
    return 1;
  }
  // Ahead of its lap segment: behind a yellow flag the lap segment catches up.
  if (race_event_is_yellow()) c.lap_segment = c.segment;
  lt.wrong_way = 2;
  return 2;
}

namespace {

int car_at_position(int position) {
  for (int i = 0; i < kCarSlots; ++i)
    if (lt.records[i].active && lt.records[i].position == position) return i;
  return -1;
}

int last_gate(const LapTrackCar& c) { return wrap(c.next_gate - 1); }

}  // namespace

// Counted by gates passed, not by exact position: with n = 100, 3 laps and gate 10 against 2 laps
// and gate 90 is 1 - 0.8 = 0.2 laps. Without a second car it answers the leader's race laps,
// without any car 0.5.
float LT_leader_gap_laps() {
  const int i = car_at_position(0), j = car_at_position(1);
  if (i < 0) return 0.5f;
  if (j < 0) return float(lt.race_laps[i]);
  const LapTrackCar &a = lt.records[i], &b = lt.records[j];
  return float(a.valid_laps - b.valid_laps) + float(last_gate(a) - last_gate(b)) / float(lt.n);
}

// The same gap in whole segments: the example above gives 100 + 10 - 90 = 20.
int LT_leader_gap_segments() {
  const int i = car_at_position(0), j = car_at_position(1);
  if (i < 0) return 5;
  if (j < 0) return lt.race_laps[i];
  const LapTrackCar &a = lt.records[i], &b = lt.records[j];
  return lt.n * (a.valid_laps - b.valid_laps) + last_gate(a) - last_gate(b);
}

void LT_test_reset() { lt = Tracking{}; }
