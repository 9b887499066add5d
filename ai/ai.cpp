/*
 * Loads the computer drivers' recorded lines, tuning values and difficulty, keeps one record per
 * car, and works out where a car is on the lines and how hard its driver may push. ai_init_race
 * builds the records and reads the lines; ai_init_car_speed then sets a base pace and ai_reset_car
 * places the driver. While racing, ai_track_lines advances the line indices and ai_update_pace
 * turns the base pace into the factors used for driving. The functions share ai_lines and
 * ai_drivers, and ai_line_param starts from a tracked index, so tracking has to come before it.
 */
#include "ai/ai.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "ai/ai_hooks.h"
#include "ai/ai_vec.h"
#include "catalogue/tracklist.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/numeric.h"
#include "core/path.h"
#include "platform/time.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "store/store.h"

using namespace ai_vec;

AiLine ai_lines[kAiLines];
AiDriver* ai_drivers = nullptr;
int ai_driver_count = 0;
float ai_pace_max = 0.0f;
float ai_general_sensor_mod = 0.55f;
float ai_race_difficulty = 1.0f;
float ai_race_difficulty2 = 1.0f;
float ai_arcade_difficulty = 0.7f;
float ai_arcade_mod = 0.65f;
float ai_race_wheel_align = 1.0f;
float ai_pure_factor = 1.0f;
float ai_prod_factor = 1.0f;
// Entry k is the value for a pace of k / 10. The curve sags below a straight line, so a middling
// pace is cut hard: 0.5 becomes 0.204, while 0 and 1 stay as they are.
const float ai_pace_curve[kAiPaceCurve] = {0.0f,   0.025f, 0.058f, 0.096f, 0.146f, 0.204f,
                                           0.276f, 0.364f, 0.484f, 0.662f, 1.0f};

namespace {

// Cost of a point's heading against the car's in ai_nearest_point.
constexpr float kHeadingCost = 20000.0f;
// A probe point must be this much nearer (squared units) to take over.
constexpr float kProbeMargin = 100000.0f;
// Physics frames at the start in which the probe takes over without margin.
constexpr int kProbeFreeFrames = 60;
// Seconds at the start in which the field is held together.
constexpr float kFieldHoldSeconds = 12.0f;
// The push between cars reaches this far (world units).
constexpr float kPushReach = 35.0f;

std::string data_path(const std::string& rest) { return std::string(data_dir) + rest; }

std::string track_ai_path(const char* file) {
  return data_path("tracks\\" + car_track_name() + "\\ai\\chareasy\\" + file);
}

// A float key; a value that is not finite counts as missing.
float read_float(Store* store, const char* key, float def) {
  const float v = store_get_float(store, key, def);
  return std::isfinite(v) ? v : def;
}

// The caller owns the returned store and has to free it. On failure the fault text is copied out
// first, because the store is freed before the message is raised.
Store* load_store(const std::string& path) {
  Store* store = store_create();
  if (store_load_file(store, path.c_str()) != 0) {
    const std::string why = store_fault_text(store);
    store_free(store);
    ETRACE_FATAL("registry restore error reading file '%s':\n%s", path.c_str(), why.c_str());
  }
  return store;
}

// Null for an index outside the session, which covers -1 for "no car" and the time when there are
// no drivers and the count is 0.
AiDriver* driver_of(int car) {
  return car >= 0 && car < ai_driver_count ? &ai_drivers[car] : nullptr;
}

void add_force(CarState& car, const Vector3& f) { car.force = add(car.force, f); }

// Catmull-Rom weights of points g - 1 .. g + 2 at t.
void catmull_rom(float t, float w[4]) {
  // The weights add up to 1. At t = 0 they are 0, 1, 0, 0, so the curve passes through point g; at
  // t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
  const float t2 = t * t, t3 = t2 * t;
  w[0] = t2 - t3 / 2 - t / 2;
  w[1] = 1.5f * t3 - 2.5f * t2 + 1;
  w[2] = -1.5f * t3 + 2 * t2 + t / 2;
  w[3] = t3 / 2 - t2 / 2;
}

// The remainder keeps the sign of i in C++, hence the correction: wrap(-1, 300) is 299. n must not
// be 0.
int wrap(int i, int n) {
  i %= n;
  return i < 0 ? i + n : i;
}

// One line's index walk (see ai_track_lines).
void track_line(const Vector3& pos, const AiLine& line, AiLineTrack& tr, int& walk_forward,
                bool current, bool margin) {
  const int n = line.count;
  const AiLinePoint* p = line.points;
  // The index may date from a longer line, so it is checked before it is used to read a point.
  if (tr.index >= n || tr.index < 0) tr.index = 0;
  int i = tr.index;
  float g = distance2(pos, p[i].position);
  const float m = distance2(pos, p[wrap(i + 1, n)].position);
  // Only the current line decides the walking direction. The other lines may walk just the way
  // walk_forward says, which keeps them from sliding back while the car advances on its current
  // line.
  if (m >= g) {
    const float o = distance2(pos, p[wrap(i - 1, n)].position);
    if (current && o < g) walk_forward = 0;
    // Walks while the next point is nearer, so it ends at a local minimum, which need not be the
    // nearest point of the whole line. The count limits the walk to one lap.
    if (walk_forward == 0)
      for (int k = 0; k < n; ++k) {
        const float prev = distance2(pos, p[wrap(i - 1, n)].position);
        if (!(prev < g)) break;
        i = wrap(i - 1, n);
        g = prev;
      }
  } else {
    if (current) walk_forward = 1;
    if (walk_forward == 1)
      for (int k = 0; k < n; ++k) {
        const float next = distance2(pos, p[wrap(i + 1, n)].position);
        if (!(next < g)) break;
        i = wrap(i + 1, n);
        g = next;
      }
  }
  // The probe strides ten points per call and shifts its offset by three after a lap: with 300
  // points, 290 leads to 3 and 293 to 6. Ten laps therefore cover all ten offsets and so the whole
  // line.
  tr.probe += 10;
  if (tr.probe >= n) tr.probe = ((tr.probe % 10) + 3) % 10;
  // A line of fewer than ten points: keep the probe on the line.
  if (tr.probe >= n || tr.probe < 0) tr.probe = wrap(tr.probe, n);
  const float probe = distance2(pos, p[tr.probe].position);
  // The margin stops the index from hopping to a neighbouring stretch of track that is only
  // slightly nearer than the walked point.
  if (probe + (margin ? kProbeMargin : 0.0f) < g) i = tr.probe;
  tr.index = i;
}

}  // namespace

// --- Set-up -------------------------------------------------------------------

void ai_load_params() {
  std::string path = track_ai_path("select.str");
  if (!fpi_file_exists(path.c_str())) {
    path = data_path("ai\\select.str");
    if (!fpi_file_exists(path.c_str()))
      ETRACE_FATAL("AI global parameters file does not exist:\n'%s'", path.c_str());
  }
  Store* store = load_store(path);
  store_push_section(store, "AI Params");
  ai_general_sensor_mod = read_float(store, "general sensor mod", 0.55f);
  const int start = store_get_int(store, "Start Interp", 30);
  const int end = store_get_int(store, "End Interp", 60);
  for (int k = 0; k < 2; ++k) {
    ai_lines[k].start_interp = start;
    ai_lines[k].end_interp = end;
  }
  store_pop_section(store);
  store_free(store);
}

void ai_read_lines(const void* bytes, size_t size, const char* path) {
  ByteReader in(bytes, size);
  // The file is parsed into this scratch copy, so ai_lines stays untouched until the whole file
  // has been accepted. Being static, the copy keeps about 38 KB off the stack, but it is shared
  // between calls.
  static AiLine lines[kAiLines];
  for (AiLine& line : lines) {
    // The sign of the count selects the form: -300 means 300 points of 32 bytes, 300 means 300
    // points of 28 bytes. Negating in 64 bits keeps the smallest 32-bit value from overflowing.
    const int32_t n = in.read_le_s32();
    const bool long_form = n < 0;
    const int64_t count = long_form ? -int64_t(n) : int64_t(n);
    if (!in.ok() || count > kAiLinePoints ||
        !in.check_count(uint64_t(count), long_form ? kAiPointBytesLong : kAiPointBytesShort))
      ETRACE_FATAL("ai record file %s is damaged", path);
    line.count = int(count);
    for (int i = 0; i < line.count; ++i) {
      AiLinePoint& p = line.points[i];
      p.position = {in.read_le_f32_sane(), in.read_le_f32_sane(), in.read_le_f32_sane()};
      p.direction = {in.read_le_f32_sane(), in.read_le_f32_sane(), in.read_le_f32_sane()};
      if (long_form) {
        p.gain = in.read_le_f32_sane();
        p.speed_value = in.read_le_f32_sane();
      } else {
        // Gain and speed packed in one float: b = gain + 4 d, speed = 1 - 0.1 d.
        const float b = in.read_le_f32_sane();
        // For b = 8.5 the sum is 11, d is 11 / 4 = 2, the gain 8.5 - 8 = 0.5 and the speed value
        // 0.8. Adding 2.5 before dividing lets the gain be negative without changing d.
        const int c = clamp_to_int(b + 2.5f);
        const int d = c / 4;
        p.gain = b - 4.0f * float(d);
        p.speed_value = 1.0f - 0.1f * float(d);
      }
    }
  }
  if (!in.ok() || !in.at_end()) ETRACE_FATAL("ai record file %s is damaged", path);
  // Copies the count and the points alone, not the whole struct, because start_interp and
  // end_interp come from ai_load_params and would otherwise be wiped.
  for (int k = 0; k < kAiLines; ++k) {
    ai_lines[k].count = lines[k].count;
    for (int i = 0; i < lines[k].count; ++i) ai_lines[k].points[i] = lines[k].points[i];
  }
}

void ai_init_race() {
  ai_srand(float(plat::tick_count() % 10000));
  // The old drivers must go before ai_driver_count changes, since ai_free uses the old count to
  // find the cars that point at them.
  ai_free();
  ai_driver_count = car_count;
  // The parentheses zero every field, so only values that must not start at 0 are set below.
  ai_drivers = new AiDriver[size_t(car_count)]();
  for (int i = 0; i < car_count; ++i) {
    AiDriver& d = ai_drivers[i];
    d.walk_forward = 1;
    d.pace_jitter = -0.014f;
    d.car_ahead = -1;
    d.speed_scale = d.power_boost = 1.0f;  // until the first step's pace
    cars[i].driver = &d;
  }

  const std::string path = track_ai_path("rec");
  FILE* file = fpi_fopen(path.c_str(), "rb");
  if (!file) ETRACE_FATAL("Couldn't open ai record file %s", path.c_str());
  // The largest good file plus one byte, so a longer one is told apart.
  constexpr size_t kMaxFile = kAiLines * (4 + size_t(kAiLinePoints) * kAiPointBytesLong) + 1;
  std::vector<uint8_t> bytes(kMaxFile);
  size_t got = 0;
  // fread may deliver less than was asked for, so reading goes on until it returns nothing or the
  // buffer is full.
  while (got < bytes.size()) {
    const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    if (n == 0) break;
    got += n;
  }
  fpi_fclose(file);
  ai_read_lines(bytes.data(), got, path.c_str());

  // Starts again from 0, because ai_init_car_speed only ever raises this maximum.
  ai_pace_max = 0.0f;
  Store* store = load_store(data_path("ai\\ai_difficulty.str"));
  store_push_section(store, "AI lap times");
  // Both class factors have to be in place before ai_load_difficulty runs, as it multiplies by
  // them.
  ai_pure_factor = read_float(store, "pure difficulty", 1.0f);
  ai_prod_factor = read_float(store, "prod difficulty", 1.0f);
  store_pop_section(store);
  store_free(store);
  ai_load_difficulty();
}

void ai_load_difficulty() {
  // The store belongs to the track list, so it is not freed here; the pushed section is popped
  // again to leave it as it was found.
  Store* store = tracklist_stores[size_t(tracklist_get_track_index(car_track_name().c_str()))];
  store_push_section(store, "AI lap times");
  ai_race_difficulty = read_float(store, "race difficulty", 1.0f);
  // The second line falls back on the first line's difficulty when it has no value of its own.
  ai_race_difficulty2 = read_float(store, "race difficulty2", ai_race_difficulty);
  ai_arcade_difficulty = read_float(store, "arcade difficulty", 0.7f);
  ai_arcade_mod = read_float(store, "arcade mod", 0.65f);
  struct ClassKeys {
    float difficulty, arcade_difficulty, arcade_mod;
  };
  // The general arcade values read above are the defaults here, so they must be read first. For
  // the difficulty, -1 marks a missing key.
  const ClassKeys pure = {read_float(store, "pure difficulty", -1.0f),
                          read_float(store, "pure arcade difficulty", ai_arcade_difficulty),
                          read_float(store, "pure arcade mod", ai_arcade_mod)};
  const ClassKeys prod = {read_float(store, "prod difficulty", -1.0f),
                          read_float(store, "prod arcade difficulty", ai_arcade_difficulty),
                          read_float(store, "prod arcade mod", ai_arcade_mod)};
  ai_race_wheel_align = read_float(store, "race wheel align", 1.0f);
  store_pop_section(store);

  const int vehicle_class = car_player >= 0 ? car_neighbours().slot_vehicle_type(car_player) : -1;
  // With no player car, or one of another class, the general values stand and no factor is
  // applied.
  if (vehicle_class != 0 && vehicle_class != 1) return;
  const ClassKeys& keys = vehicle_class == 0 ? pure : prod;
  const float factor = vehicle_class == 0 ? ai_pure_factor : ai_prod_factor;
  // A class key replaces the difficulty of both lines and bypasses the factor. Without it the
  // general values are scaled: 0.9 with a factor of 1.1 gives 0.99.
  if (keys.difficulty != -1.0f) {
    ai_race_difficulty = ai_race_difficulty2 = keys.difficulty;
  } else {
    ai_race_difficulty *= factor;
    ai_race_difficulty2 *= factor;
  }
  ai_arcade_difficulty = keys.arcade_difficulty;
  ai_arcade_mod = keys.arcade_mod;
}

// Needs the arcade values from ai_load_difficulty. With r = 1, a = 0.7, m = 0.65 and e = blend =
// 0.5, h is 0.7 and the pace (0.7 + 0.5 x 0.3) x ability = 0.85 x ability. It also raises
// ai_pace_max, which ai_update_pace compares against, so the whole field should be set up before
// the first step.
void ai_init_car_speed(int car, float ability) {
  AiDriver* d = driver_of(car);
  if (!d) return;
  const CarState& c = cars[car];
  const float r = c.acceleration_reciprocal, a = ai_arcade_difficulty, m = ai_arcade_mod;
  const float e = c.player_simulation_excess, blend = c.player_simulation_blend;
  const float h = ((1 - r) * 0.32857f + 1) * a;
  const float pace = (h + ((1 - m) * e + m * blend) * (1 - h) - (r - 1) * 0.2236f) * ability;
  d->pace = d->pace_base = pace;
  d->slow_factor = 1.05f;
  cars[car].driver = d;
  if (pace > ai_pace_max) ai_pace_max = pace;
}

void ai_reset_car(int car) {
  AiDriver* d = driver_of(car);
  if (!d) return;
  const CarState& c = cars[car];
  d->reverse_counter = 0;
  for (AiLineTrack& tr : d->track) tr = {};
  d->ray_steer = 0;
  d->car_ahead_steer = 0;
  d->wall_push = 0;
  d->switch_progress = 0;
  // Searches the whole line, since the walk in track_line could stop at a local minimum far from
  // the car's new place.
  for (int k = 0; k < kAiLines; ++k)
    if (ai_lines[k].count > 0) d->track[k].index = ai_nearest_point(k, c.position, c.forward);
  d->line_target = d->line_current = (car + 1) % 2;
  d->start_position[0] = c.position.x;
  d->start_position[1] = c.position.z;
  float fx = c.forward.x, fz = c.forward.z;
  const float l = std::sqrt(fx * fx + fz * fz);
  if (l > 0) {
    fx /= l;
    fz /= l;
  }
  d->start_direction[0] = fx;
  d->start_direction[1] = fz;
}

// Clears a car's pointer only if it refers to one of these records, and does so before the array
// is deleted. Calling it with no drivers does nothing.
void ai_free() {
  for (int i = 0; i < ai_driver_count; ++i)
    if (cars[i].driver == &ai_drivers[i]) cars[i].driver = nullptr;
  delete[] ai_drivers;
  ai_drivers = nullptr;
  ai_driver_count = 0;
}

// --- Per step -----------------------------------------------------------------

void ai_track_lines(int car) {
  AiDriver* d = driver_of(car);
  if (!d) return;
  // The margin is dropped while a car backs out or the race has just begun, when its index may be
  // far off and should catch up at once.
  const bool margin =
      d->reverse_counter <= 0 && ai_neighbours().physics_frame() >= kProbeFreeFrames;
  for (int k = 0; k < kAiLines; ++k)
    if (ai_lines[k].count > 2)
      track_line(cars[car].position, ai_lines[k], d->track[k], d->walk_forward,
                 k == d->line_current, margin);
}

void ai_update_pace(int car) {
  AiDriver* d = driver_of(car);
  if (!d) return;
  const float p = d->line_current == 0 ? ai_race_difficulty : ai_race_difficulty2;
  const float e = cars[car].engine_power;
  // Falls from 1 at clock 0 to 0 at twelve seconds.
  const float r = (kFieldHoldSeconds - ai_neighbours().race_clock()) / kFieldHoldSeconds;
  float v;
  if (r > 0) {
    // Slower drivers are lifted towards the fastest: with a maximum of 1.0, a base of 0.8 and r =
    // 0.5 the mix is 0.9 before the difficulty and engine factors.
    if (d->pace_base < ai_pace_max)
      v = (ai_pace_max * r + (1 - r) * d->pace_base) * p * e;
    else
      v = p * e * d->pace_base;
    v = v + 0.05f * r;
  } else {
    v = p * d->pace_base * e;
  }
  // Moves by at most 0.001 per step. The jitter is subtracted below, so a negative value makes the
  // driver faster.
  d->pace_jitter += (ai_random_unit() - 0.5f) * 0.002f;
  d->pace_jitter = std::fmin(std::fmax(d->pace_jitter, -0.02f), 0.04f);
  v = std::fmax(v - d->pace_jitter, 0.0f);
  // Stored before the bonuses and the curve, so that the comparison between drivers below uses
  // plain paces.
  d->pace = v;

  const AiNeighbours& n = ai_neighbours();
  // Position 0 is the leader, who has nobody ahead to chase.
  const int position = n.car_position(car);
  if (position > 0) {
    const int ahead = n.car_in_position(position - 1);
    if (ahead >= 0 && ahead < car_count) {
      if (ahead == car_player)
        v += 0.003f;
      else if (cars[ahead].control_source == kControlComputer && driver_of(ahead) &&
               driver_of(ahead)->pace < d->pace)
        v += 0.085f;
    }
  }
  if (v < 1) {
    // v is at least 0 and below 1 here, so i + 1 stays inside the table. For v = 0.55, i is 5, f
    // is 0.5 and the result 0.24.
    const int i = clamp_to_int(v * 10);
    const float f = v * 10 - float(i);
    v = (1 - f) * ai_pace_curve[i] + f * ai_pace_curve[i + 1];
  }
  // A slower driver gets a stronger yaw reaction and a lower throttle cap: v = 0.24 gives a gain
  // of 26.4, a cap of 0.354 and a speed scale of 0.848.
  d->yaw_gain = v < 1 ? (2 - v) * 15 : 15;
  d->power_boost = v > 1 ? 1 + 0.6f * (v - 1) : 1.0f;
  d->throttle_cap = 0.85f * v + 0.15f;
  d->speed_scale = 0.2f * v + 0.8f;
}

void ai_push_cars(int a, int b) {
  CarState& ca = cars[a];
  CarState& cb = cars[b];
  const Vector3 between = sub(ca.position, cb.position);
  const float distance = length(between);
  if (!(distance < kPushReach)) return;
  // n points from b to a. The lower bound avoids a division by zero when both cars are at the same
  // place.
  const Vector3 n = scale(between, 1.0f / std::fmax(distance, 0.0001f));
  const Vector3 w = sub(ca.momentum, cb.momentum);
  // Closing in makes the dot product negative and the push stronger: closing at 10 from a distance
  // of 10 gives 35 / 15.8, about 2.2.
  const float k = (20 - 1.5f * dot(w, n)) / std::pow(std::fmax(distance, 3.0f), 1.2f);
  if (!(k > 0)) return;
  const float mb = length(cb.momentum);
  // A stopped car b: the push has no direction to scale by.
  if (!(mb > 0)) return;
  // Negative only when the relative momentum runs against b's own, as when b comes up behind an a
  // with less momentum. A negative impulse along n points away from a.
  const float impulse = dot(unit(w), cb.momentum) * k * 0.8f / mb;
  if (!(impulse < 0)) return;
  Vector3 f = scale(n, impulse);
  const AiDriver* d = driver_of(b);
  if (d && d->wall_push > 0) {
    // The wall normal points off the drivable surface, so this removes the part of the push that
    // would drive b further over the boundary.
    const float along = f.x * d->wall_normal[0] + f.z * d->wall_normal[1];
    if (along > 0) {
      f.x -= along * d->wall_normal[0];
      f.z -= along * d->wall_normal[1];
    }
  }
  add_force(cb, f);
}

// --- Line geometry --------------------------------------------------------------

int ai_nearest_point(int line, const Vector3& position, const Vector3& forward) {
  const AiLine& l = ai_lines[line];
  int best = 0;
  float best_cost = INFINITY;
  for (int i = 0; i < l.count; ++i) {
    // Facing exactly against the line costs 40000, as much as being 200 units away, so a nearby
    // stretch running the other way loses to a farther one that fits.
    const float cost = (1 - dot(forward, l.points[i].direction)) * kHeadingCost +
                       distance2(position, l.points[i].position);
    if (cost < best_cost) {
      best_cost = cost;
      best = i;
    }
  }
  return best;
}

// The index may be any integer, as it is wrapped. The direction is a weighted sum that is not
// normalised again, so its length can differ from 1.
AiLinePoint ai_line_point(int line, int index, float t) {
  const AiLine& l = ai_lines[line];
  AiLinePoint out{};
  if (l.count <= 0) return out;
  float w[4];
  catmull_rom(t, w);
  for (int k = 0; k < 4; ++k) {
    const AiLinePoint& p = l.points[wrap(index - 1 + k, l.count)];
    out.position = add(out.position, scale(p.position, w[k]));
    out.direction = add(out.direction, scale(p.direction, w[k]));
    out.gain += p.gain * w[k];
    out.speed_value += p.speed_value * w[k];
  }
  return out;
}

void ai_line_param(const Vector3& position, int line, const AiLineTrack& track, int* index,
                   float* t) {
  const AiLine& l = ai_lines[line];
  *index = 0;
  *t = 0;
  if (l.count <= 0) return;
  const int a = wrap(track.index, l.count);
  // Signed distance past the gate plane of point i, positive once the position has gone through
  // it.
  auto plane = [&](int i) {
    const AiLinePoint& p = l.points[wrap(i, l.count)];
    return dot(sub(position, p.position), p.direction);
  };
  // Looks only at the gates next to the tracked point. Past gate a by 3 and short of the next by 1
  // gives index a and t = 3 / 4; past both gives the next point at t = 0.
  const float h = plane(a);
  if (h > 0) {
    const float e = plane(a + 1);
    if (e > 0) {
      *index = wrap(a + 1, l.count);
    } else {
      *index = a;
      *t = h / (h - e);
    }
  } else {
    const float e = plane(a - 1);
    *index = wrap(a - 1, l.count);
    // Leaves t at 0 when the position is behind the previous gate too, and avoids 0 / 0 when both
    // distances are 0.
    if (e >= 0 && e - h > 0) *t = e / (e - h);
  }
}

float ai_line_side(int index, int line, float t, const Vector3& p) {
  const AiLinePoint q = ai_line_point(line, index, t);
  return (q.position.z - p.z) * q.direction.x - q.direction.z * (q.position.x - p.x);
}

// --- Random numbers -------------------------------------------------------------

void ai_srand(float x) { game_srand(uint32_t(clamp_to_int<int64_t>(x))); }
// The top draw of 32767 gives exactly 1, so the upper end is included.
float ai_random_unit() { return float(game_rand()) * (1.0f / 32767.0f); }
float ai_random_signed() { return float(game_rand()) * (2.0f / 32767.0f) - 1.0f; }

void ai_test_reset() {
  ai_free();
  // Also zeroes the blend marks, which stay 0 until ai_load_params runs again.
  for (AiLine& l : ai_lines) l = AiLine{};
  ai_pace_max = 0.0f;
  ai_general_sensor_mod = 0.55f;
  ai_race_difficulty = ai_race_difficulty2 = 1.0f;
  ai_arcade_difficulty = 0.7f;
  ai_arcade_mod = 0.65f;
  ai_race_wheel_align = 1.0f;
  ai_pure_factor = ai_prod_factor = 1.0f;
  ai_set_neighbours(nullptr);
}
