/*
 * Sends the own car's state at a rate set by the compression level and files the other cars'
 * received states by frame number. On the way out, `nc_sender_frame` decides when a record is due,
 * `nc_encode_own_car` fills the single pending record and `nc_send_own_car` writes it to the
 * datagram hook. On the way in, `nc_receive_frame` has the codec parse a block, and
 * `receive_record` filters each record, turns it into a world-space sample and stores it, feeding
 * the timing windows that `nc_update_timeout` reads. `nc_init` must come before receiving, since
 * it creates the buffers and resets the session.
 */
#include "Multiplayer/net_car_state.h"

#include <array>
#include <atomic>
#include <cmath>

#include "Multiplayer/clock_sync.h"
#include "NetClient/car_state_codec.h"
#include "QS2/collision.h"
#include "QS2/quat.h"
#include "core/bytes.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "core/numeric.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/lap_tracking.h"

namespace {

void drop_datagram(const uint8_t*, size_t) {}
int no_local_slot() { return -1; }
int every_slot_racing(int) { return 1; }

// With these in place outgoing data is lost, and no car counts as the local one because -1 matches
// no slot.
const NcNeighbours kDefaults{
    .send_datagram = drop_datagram,
    .local_slot = no_local_slot,
    .slot_is_racing = every_slot_racing,
};
NcNeighbours hooks = kDefaults;

// Indexed by car slot. The pointers inside are null before `nc_init` and after `nc_free`.
NcCarReceive receive[kCarSlots];
// One network race's sending level and steps, outgoing record and counts,
// cleared at its start with one assignment.
struct NcSession {
  bool initialised = false;
  // Counts from 1, so the tables are indexed with level - 1.
  int level = 1;
  std::array<float, kNetCarLevels> send_steps = std::to_array(kNetCarDefaultSendSteps);
  // The one outgoing record.
  NetCarRecord pending_record{};
  int pending_frame = 0;
  int pending_slot = 0;
  bool pending = false;
  // The first frame at which a send is due again.
  int next_send_frame = 0;
  int refused_frames = 0;
  int refused_records = 0;
};
NcSession g_nc;
// Set by the clock synchronisation's timer thread.
std::atomic<bool> sync_requested{false};

constexpr float kFrameSeconds = 1.0f / kNcFramesPerSecond;

// Clearing the record afterwards keeps a second call from freeing the same buffers twice.
// `nc_init` frees first, so on the first start these calls get null pointers.
void free_car(NcCarReceive& r) {
  tsbuf_free(r.states);
  tsbuf_free(r.controls);
  stat_window_free(r.late);
  stat_window_free(r.interval);
  stat_window_free(r.steering);
  tsbuf_window_free(r.prediction);
  r = NcCarReceive{};
}

// Lag class from |scaled time - game time| in physics frames.
int lag_class() {
  const double lag = std::fabs(clock_get_scaled_time() - clock_get_game_time());
  const int frames = std::abs(clamp_to_int(lag * kNcFramesPerSecond));
  // Class n starts at 3 x n x n frames: 0, 3, 12 and 27. A lag of 0.25 s is 14 frames and so class
  // 2. `receive_record` rebuilds the lower bound from the class, so both must change together.
  return frames < 3 ? 0 : frames < 12 ? 1 : frames < 27 ? 2 : 3;
}

Quaternion car_quaternion(const CarState& c) {
  Matrix3 m{{{c.right.x, c.right.y, c.right.z},
             {c.up.x, c.up.y, c.up.z},
             {c.forward.x, c.forward.y, c.forward.z}}};
  Quaternion q;
  quat_from_matrix(&q, &m);
  return q;
}

bool inside_track(float x, float y, float z, bool has_y) {
  // Until the track's box is known every position passes.
  if (!car_track_box.set) return true;
  const Vector3& lo = car_track_box.min;
  const Vector3& hi = car_track_box.max;
  const float m = kNcTrackMargin;
  return x >= lo.x - m && x <= hi.x + m && z >= lo.z - m && z <= hi.z + m &&
         (!has_y || (y >= lo.y - m && y <= hi.y + m));
}

// The up vector of the ground below (x, z): the normal of the face a ray
// straight down from (x, y + 200, z) hits, or (0, 1, 0).
Vector3 ground_up(float x, float y, float z) {
  // Starting 200 units up, the ray still meets ground that lies somewhat above the height passed
  // in.
  const Vector3 origin{x, y + 200.0f, z};
  const Vector3 down{0.0f, -1000000.0f, 0.0f};
  Face* face = nullptr;
  Vector3 hit{};
  QS2_RayCast(&origin, &down, &face, &hit);
  Vector3 up{0.0f, 1.0f, 0.0f};
  if (face) QS2_FaceNormal(face, &up);
  return up;
}

// The sample a record gives, with `car` the receiver's copy of the car.
NcStateSample sample_of(const NetCarRecord& r, const CarState& car) {
  const NetCarState& s = r.state;
  NcStateSample out{};
  // Formats 0 and 1 carry position and orientation in full. Format 2 lacks the height, which comes
  // from the receiver's own copy of the car. The remaining one holds track coordinates, so
  // position is worked out from the lap fraction and lateral offset, and orientation from the
  // heading and the ground's normal. The last member marks the rebuilt samples.
  switch (r.format) {
    case 0:
    case 1: out = {s.x, s.y, s.z, s.qw, s.qx, s.qy, s.qz, 0}; break;
    case 2: out = {s.x, car.position.y, s.z, s.qw, s.qx, s.qy, s.qz, 1}; break;
    default: {
      Vector3 p;
      LT_track_coords_to_pos(&p, s.lap_fraction, s.lateral);
      const float y = car.position.y;
      const Vector3 up = ground_up(p.x, y, p.z);
      Quaternion q;
      LT_orientation_from_heading(&q, s.heading, up.x, up.y, up.z);
      out = {p.x, y, p.z, q.w, q.x, q.y, q.z, 1};
      break;
    }
  }
  // The byte-packed quaternions are near unit length; make them unit.
  const float n = std::sqrt(out.qw * out.qw + out.qx * out.qx + out.qy * out.qy + out.qz * out.qz);
  // A zero length is left alone, as dividing by it would give NaN. A NaN length fails this test
  // too, and `sample_usable` then refuses the sample.
  if (n > 0.0f) {
    out.qw /= n;
    out.qx /= n;
    out.qy /= n;
    out.qz /= n;
  }
  return out;
}

bool sample_usable(const NcStateSample& s) {
  const float v[] = {s.x, s.y, s.z, s.qw, s.qx, s.qy, s.qz};
  // Needed besides the box test, which lets everything through, infinities included, while no box
  // is set.
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return inside_track(s.x, s.y, s.z, true);
}

void make_room(Tsbuf* b, float key) {
  if (tsbuf_count(b) < kNcSampleCapacity) return;
  TsbufRecord* oldest = tsbuf_oldest(b);
  // Room is made only for a newer sample. A buffer full with frames 100 to 159 gives up 100 for
  // frame 160, but nothing for a late frame 90.
  if (oldest && tsbuf_key(oldest) < key) tsbuf_remove(b, oldest);
}

void receive_record(int target, uint32_t block_frame, const NetCarRecord& r) {
  // A record may be older than its block: block frame 500 with delta 3 describes frame 497.
  const int frame = int(block_frame) - r.delta;
  const int slot = r.slot;
  // The `car_count` test has to come before `cars[slot]` is read below. With target 1000, frames
  // up to 1228 are accepted.
  if (slot == hooks.local_slot() || slot >= car_count || !hooks.slot_is_racing(slot) || frame < 0 ||
      frame > target + kNcMaxLeadFrames) {
    ++g_nc.refused_records;
    return;
  }
  NcCarReceive& c = receive[slot];
  const NcStateSample sample = sample_of(r, cars[slot]);
  if (!sample_usable(sample)) {
    ++g_nc.refused_records;
    return;
  }
  const float lag = float(std::fabs(clock_get_scaled_time() - clock_get_game_time()));
  // A running average in which each record has a weight of one tenth, so a single odd record
  // shifts it little. For class 2 the squared term gives 12, the lower bound of that class in
  // frames.
  c.clock_error = 0.9f * c.clock_error + 0.1f * (3.0f * float(r.lag_class * r.lag_class) + lag);
  // Seconds of game time since the previous record's frame, or 0 for the car's first record.
  const float x = c.last_frame >= 0 ? float(frame - c.last_frame) * kFrameSeconds : 0.0f;
  c.last_frame = frame;
  const float now = float(target) * kFrameSeconds;
  // Half the gap between records is added to the lateness. Frame 570 at target 573, after a record
  // for 567, is 3/57 s late plus half of 3/57 s, about 0.079 s. Records that are on time or ahead
  // go to the other window.
  if (frame < target)
    stat_window_add(c.late, now, float(target - frame) * kFrameSeconds + x / 2.0f);
  else
    stat_window_add(c.interval, now, x);
  // A full buffer (samples that waited through a stall of this game) gives
  // up its oldest sample for a newer one: the prediction needs the newest.
  make_room(c.states, float(frame));
  // A frame already held ends here, after it has counted in the timing windows but before its
  // controls are looked at.
  if (!tsbuf_insert_unique(c.states, &sample, float(frame))) return;
  if (r.format == 0) {
    // The record carries steering as a fraction of full lock; multiplying by this car's lock gives
    // radians, so 0.5 with a lock of 0.4 becomes 0.2. This undoes the division in
    // `nc_car_steering_fraction`.
    const NcControlSample control{r.state.steering * cars[slot].steeringfarangleradians,
                                  r.state.throttle};
    make_room(c.controls, float(frame));
    tsbuf_insert_unique(c.controls, &control, float(frame));
  }
}

}  // namespace

void nc_set_neighbours(const NcNeighbours* neighbours) {
  hook_record_install("NcNeighbours", &hooks, neighbours, kDefaults);
}

void nc_init() {
  // Makes a repeated call release the previous race's buffers instead of leaking them.
  nc_free();
  for (NcCarReceive& r : receive) {
    r.states = tsbuf_create(4 + sizeof(NcStateSample), kNcSampleCapacity);
    r.controls = tsbuf_create(4 + sizeof(NcControlSample), kNcSampleCapacity);
    r.late = stat_window_create(1, 1500, 2.0f, kStatMean, 100, 0);
    r.interval = stat_window_create(1, 1500, 2.0f, kStatMean, 100, 0);
    r.steering = stat_window_create(1, 30, 20.0f, kStatMean, 250, 0);
    r.prediction = tsbuf_window_create(sizeof(NcStateSample), 8, 40, 60.0f, nullptr, nullptr, 1);
    r.last_frame = -1;
    // Lies before every real frame, so the first `nc_update_timeout` of a race sets a timeout.
    r.timeout_frame = -1;
    r.clock_error = 0.0f;
    if (!r.states || !r.controls || !r.late || !r.interval || !r.steering || !r.prediction)
      ETRACE_FATAL("out of memory in nc_init()!");
  }
  // A level or send step set before this call is lost, so such settings must be applied after it.
  g_nc = NcSession{.initialised = true};
  sync_requested = false;
}

void nc_free() {
  for (NcCarReceive& r : receive) free_car(r);
  // The level and the refusal counts stay, so the counts can still be read after the race.
  g_nc.initialised = false;
}

float nc_car_steering_fraction(int slot) {
  const CarState& c = cars[slot];
  const CarWheel& fl = c.wheels[kWheelFrontLeft];
  if (c.steeringfarangleradians == 0.0f) return 0.0f;
  // Toe is taken off first so that a wheel standing at its toe angle counts as straight: angle
  // 0.22, toe 0.02 and lock 0.4 give 0.5. The zero test above guards this division.
  const float f = (fl.steer_angle - fl.toe) / c.steeringfarangleradians;
  return f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
}

void nc_seed_controls() {
  if (!g_nc.initialised) return;
  for (int i = 0; i < car_count; ++i) {
    const NcControlSample s{nc_car_steering_fraction(i) * cars[i].steeringfarangleradians, 0.0f};
    // Negative keys cannot clash with received samples, because `receive_record` refuses frames
    // below 0. The cars must already be set up, as their present steering is read here.
    tsbuf_insert_unique(receive[i].controls, &s, -1.0f);
    tsbuf_insert_unique(receive[i].controls, &s, -2.0f);
  }
}

int nc_level() { return g_nc.level; }

int nc_set_compression(int new_level) {
  // This range is what `nc_encode_own_car` relies on; it treats any other level as fatal.
  if (new_level < 1 || new_level > kNetCarLevels) return 0;
  g_nc.level = new_level;
  return 1;
}

int nc_set_send_step(int index, int hundredths) {
  if (index < 1 || index > kNetCarLevels || hundredths < 0 || hundredths > 0xFFFF) return 0;
  // 150 becomes 1.5 frames. A step of 0 is accepted, and `nc_sender_frame` then still waits for
  // the next frame.
  g_nc.send_steps[index - 1] = float(hundredths) * 0.01f;
  return 1;
}

float nc_send_step(int lvl) {
  return lvl >= 1 && lvl <= kNetCarLevels ? g_nc.send_steps[lvl - 1] : 0.0f;
}

float nc_encode_own_car(int slot, int frame) {
  if (g_nc.level < 1 || g_nc.level > kNetCarLevels) ETRACE_FATAL("bad compression level");
  const CarState& c = cars[slot];
  NetCarRecord& r = g_nc.pending_record;
  // Starts from an empty record so that no field of an earlier format lingers. A record still
  // pending is overwritten.
  r = NetCarRecord{};
  r.slot = slot;
  r.lag_class = lag_class();
  r.format = kNetCarLevelFormat[g_nc.level - 1];
  NetCarState& s = r.state;
  if (r.format == 3) {
    LapTrackCoords t;
    LT_car_track_coords(slot, &t);
    s.lap_fraction = t.lap_fraction;
    s.lateral = t.lateral;
    s.heading = t.heading;
  } else {
    const Quaternion q = car_quaternion(c);
    s.x = c.position.x;
    s.y = c.position.y;
    s.z = c.position.z;
    s.qw = q.w;
    s.qx = q.x;
    s.qy = q.y;
    s.qz = q.z;
    s.steering = nc_car_steering_fraction(slot);
    s.throttle = c.throttle;
  }
  g_nc.pending_frame = frame;
  g_nc.pending_slot = slot;
  g_nc.pending = true;
  return g_nc.send_steps[g_nc.level - 1];
}

void nc_request_timed_state() { sync_requested = true; }

void nc_send_own_car() {
  if (!g_nc.pending) return;  // "this shouldn't happen any more"
  // The one outgoing datagram; its buffer keeps its capacity between sends.
  static ByteWriter out;
  out.buffer().clear();
  // The frame goes out unsigned, so one before the race's start is sent as 0 rather than wrapping
  // to a huge number.
  const uint32_t frame = uint32_t(g_nc.pending_frame < 0 ? 0 : g_nc.pending_frame);
  bool written;
  // Reads and clears the flag in one atomic step; with a separate read and write, a request from
  // the timer thread falling between them would be lost.
  if (sync_requested.exchange(false)) {
    NetCarTimedPrefix timed;
    timed.real_time = float(clock_get_real_time());
    // Seconds to milliseconds, held to the 16 bits of the field: 0.085 s is sent as 85.
    const int32_t ping = clamp_to_int(rs_ping_estimate() * 1000.0);
    timed.ping_ms = uint16_t(ping < 0 ? 0 : (ping > 0xFFFF ? 0xFFFF : ping));
    timed.lap_distance = LT_GetCarLapDistance(g_nc.pending_slot);
    // Notes the very value that goes into the message, already rounded to float, not a second
    // reading of the clock.
    rs_note_request(timed.real_time);
    written = netcar_write_state_message(out, g_nc.level, &timed, frame, g_nc.pending_record);
  } else {
    written = netcar_write_state_message(out, g_nc.level, nullptr, frame, g_nc.pending_record);
  }
  // Cleared even when writing failed: that record is given up, and the next due frame encodes a
  // fresh one.
  g_nc.pending = false;
  if (written) hooks.send_datagram(out.buffer().data(), out.size());
}

void nc_sender_frame(int frame, int slot) {
  if (frame < g_nc.next_send_frame) return;
  const float step = nc_encode_own_car(slot, frame);
  // Counts on from the frame that was due, not from the current one, so a late call does not shift
  // the rhythm: due at 100 with step 3, a send at 101 still makes 103 the next.
  g_nc.next_send_frame = clamp_to_int(float(g_nc.next_send_frame) + step);
  // After a stall the missed sends are skipped, not made up in a burst: due at 100, step 3 and
  // frame 200 give 201.
  if (g_nc.next_send_frame <= frame) g_nc.next_send_frame = frame + 1;
  nc_send_own_car();
}

int nc_receive_frame(int target_frame, const uint8_t* body, size_t size) {
  if (!g_nc.initialised) return 0;
  NetCarFrame frame;
  if (!netcar_parse_frame(body, size, &frame)) {
    ++g_nc.refused_frames;
    return 0;
  }
  for (int i = 0; i < frame.count; ++i) receive_record(target_frame, frame.frame, frame.records[i]);
  return 1;
}

void nc_update_timeout(int frame, int slot) {
  if (!g_nc.initialised || slot < 0 || slot >= kCarSlots) return;
  NcCarReceive& c = receive[slot];
  // A timeout not yet passed is kept, so it does not slide forward with every call.
  if (c.timeout_frame >= frame) return;
  const double late = stat_window_stats(c.late).mean;
  // The wait grows with the mean lateness in steps of three frames: 0.1 s is 5.7 frames, plus 3
  // and truncated is 8, so the wait is 24. A mean of 0 gives 9.
  const double wait = 3.0 * std::trunc(late * kNcFramesPerSecond + 3.0);
  c.timeout_frame = clamp_to_int(double(frame) + wait);
}

NcCarReceive* nc_receive_state(int slot) {
  // Points into the static array, so the address stays good, but `nc_free` and `nc_init` replace
  // the buffers it refers to.
  return g_nc.initialised && slot >= 0 && slot < kCarSlots ? &receive[slot] : nullptr;
}

int nc_refused_frames() { return g_nc.refused_frames; }
int nc_refused_records() { return g_nc.refused_records; }

void nc_test_reset() {
  nc_free();
  // Also undoes `nc_set_neighbours`, which `nc_init` and `nc_free` leave in force.
  hooks = kDefaults;
  g_nc = NcSession{};
  sync_requested = false;
}
