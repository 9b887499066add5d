// Playback: recorded keyframes back into physics frames, the dents at
// keyframe boundaries, and the playback time moved by the play mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

#include "QS2/quat.h"
#include "presentation/newrender.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_params.h"
#include "race/car_step.h"
#include "race/damage.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "replay/replay_internal.h"

namespace {

// A wheel byte of 128 gives an extension of 0.75.
constexpr float kWheelUnscale = 0.005859375f;  // 1/170.67: wheel byte to extension
constexpr float kSpinUnscale = 0.0492799f;     // 1/20.29225
constexpr float kSpinDisplayScale = 41.91f;
// Spin speeds are per physics frame, so one step is one unit of time.
constexpr float kPhysicsTimeStep = 1.0f;
constexpr float kSkidUnscale = 0.009803922f;  // 1/102
constexpr float kTyreForceUnscale = 0.71428573f;
// 1/114 of a second, half of a 1/57 second physics frame. Slow motion advances the particles by
// this much on each displayed frame.
constexpr float kHalfPhysicsFrame = 0.00877193f;  // seconds
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kDirtSlide = 10.0f;
// The recorded byte for "no terrain"; terrain_of_byte turns it into -1.
constexpr int kNoTerrainByte = 99;

// How many of the next ring allocations are to fail, for tests. allocate_ring counts it down.
int allocation_failures = 0;

int L() { return rec.record_length; }
// tail is one past the newest keyframe, so with 100 rows and tail 0 the newest is row 99. L() must
// not be 0 here; callers check has_ring or L() first.
int end_keyframe() { return (rec.tail - 1 + L()) % L(); }
bool has_ring() { return !rec.ring.empty() && L() > 0 && rec.num_cars > 0; }
// One row per keyframe, one column per recorded car. Neither argument is range-checked.
ReplayKeyframe& record(int row, int index) {
  return rec.ring[size_t(row) * size_t(rec.num_cars) + size_t(index)];
}
// Maps a car's index in the replay to its slot in cars[]. A negative table entry means that the
// index itself is the slot.
int slot_of(int index) {
  const int s = rec.index_slot[index];
  return s >= 0 ? s : index;
}
int next_row(int k) { return k == L() - 1 ? 0 : k + 1; }
// How many keyframes k lies after the oldest one. The second modulo is needed because % keeps the
// sign: with 10 rows, head 5 and k 2, -3 becomes 7.
int ring_offset(int k) { return ((k - rec.head) % L() + L()) % L(); }

// Ring positions say nothing about age once the ring has wrapped, so the elapsed time is counted
// from head. Whatever changes current_keyframe or sub_tick has to call this to keep both derived
// fields right.
void recompute() {
  rec.keyframe_offset = ring_offset(rec.current_keyframe);
  rec.elapsed_ticks = rec.sub_tick + kReplayKeyframeStep * rec.keyframe_offset;
}
// tick is a position in the ring, row times kReplayKeyframeStep plus sub tick, not the time
// elapsed since the oldest keyframe. It must lie within the ring, as nothing is checked here.
void go_to_tick(int tick) {
  rec.current_keyframe = tick / kReplayKeyframeStep;
  rec.sub_tick = tick % kReplayKeyframeStep;
  recompute();
}

// Adds one dent to the body as it stands. The meshes are not refreshed, so that a caller can apply
// many dents and refresh once.
void deform(const ReplayDamageHit& h, int slot) {
  CarState* car = &cars[slot];
  if (rec.hits_have_table_seed)
    damage_replay_deform(car, h.section, h.impulse, h.strength, h.seed, h.table_seed);
  else
    damage_deform_section(car, h.section, h.impulse, h.strength, h.seed);
}

void reset_body(int index) { damage_reset_car(&cars[slot_of(index)], 0); }

// Out-of-range values become -1, which car_values treats as no terrain.
int bounded_terrain(int t) { return t >= 0 && t < kTerrainTypes ? t : -1; }
int terrain_of_byte(uint8_t b) { return b == kNoTerrainByte ? -1 : bounded_terrain(b); }

float spin_angle(float previous, float speed, float radius, int32_t* wrap) {
  float a = previous + (radius != 0.0f
                            ? speed * kSpinUnscale * kPhysicsTimeStep * kSpinDisplayScale / radius
                            : 0.0f);
  *wrap = 0;
  if (a > kTwoPi) {
    a -= kTwoPi;
    *wrap = 1;
  } else if (a <= -kTwoPi) {
    a += kTwoPi;
    *wrap = -1;
  }
  return a;
}

// The view moves on from a car that left the replay.
void view_next_car(int index) {
  // Starts with the car after index and wraps around, leaving out index itself. If no other car is
  // present in the current keyframe, the view stays where it is.
  for (int n = 1; n < rec.num_cars; ++n) {
    const int j = (index + n) % rec.num_cars;
    // An orientation of 0 marks a car that is absent from that keyframe; the playback code tests
    // for it throughout.
    if (record(rec.current_keyframe, j).orientation != 0) {
      car_set_view_car(slot_of(j));
      return;
    }
  }
}

// Reports a lack of memory as false, so that read_stream_ring can try again with a smaller ring.
bool allocate_ring(size_t n) {
  if (allocation_failures > 0) {
    --allocation_failures;
    return false;
  }
  try {
    rec.ring.assign(n, ReplayKeyframe{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Stream-only mode: the recorded keyframes back from the stream.
bool read_stream_ring() {
  const int written = rec.keyframes_written;
  if (written <= 0 || !rec.stream_file) return false;
  int length = written, base = 0;
  // Tries for every written keyframe first, then for the newest kReplayFallbackKeyframes only. If
  // 1000 more than that were written, base is 1000 and playback starts at the 1001st keyframe.
  if (!allocate_ring(size_t(written) * size_t(rec.num_cars))) {
    if (written <= kReplayFallbackKeyframes ||
        !allocate_ring(size_t(kReplayFallbackKeyframes) * size_t(rec.num_cars)))
      replay_fatal("Unable to allocate replay buffer");
    length = kReplayFallbackKeyframes;
    base = written - kReplayFallbackKeyframes;
  }
  // Rows in the stream are packed at kReplayKeyframeBytes per car, which need not be the size of
  // the struct. Hence the byte buffer and the decoding one by one below.
  const size_t row_bytes = size_t(rec.num_cars) * kReplayKeyframeBytes;
  std::vector<uint8_t> bytes(size_t(length) * row_bytes);
  // The stream was being written; C requires a flush or a seek before it is read, and buffered
  // keyframes have to reach the file.
  std::fflush(rec.stream_file);
  const long from = rec.stream_data_start + long(size_t(base) * row_bytes);
  const bool read = std::fseek(rec.stream_file, from, SEEK_SET) == 0 &&
                    std::fread(bytes.data(), 1, bytes.size(), rec.stream_file) == bytes.size();
  // Done whether or not the read worked, so that the next write lands after the recorded keyframes
  // and not on top of them.
  std::fseek(rec.stream_file, 0, SEEK_END);
  if (!read) {
    // An empty ring makes has_ring false again, so no half-read data can be played.
    rec.ring.clear();
    return false;
  }
  for (size_t i = 0; i < rec.ring.size(); ++i)
    replay_read_keyframe(bytes.data() + i * kReplayKeyframeBytes, &rec.ring[i]);
  // tail equals the ring's length here and is not wrapped to 0; end_keyframe still yields length -
  // 1.
  rec.record_length = rec.tail = length;
  rec.head = 0;
  // Keyframes left out at the front. replay_apply_starting_damage uses it to know that their dents
  // must be added to the starting state.
  rec.ring_base = base;
  rec.ring_from_stream = 1;
  return true;
}

void free_stream_ring() {
  rec.ring.clear();
  // clear keeps the capacity; this asks for the memory itself to be given back.
  rec.ring.shrink_to_fit();
  rec.record_length = 0;
  rec.head = rec.tail = rec.current_keyframe = 0;
  rec.sub_tick = 0;
  rec.last_keyframe_frame = -1;
  rec.ring_base = 0;
  rec.ring_from_stream = 0;
  if (rec.stream_file) std::fseek(rec.stream_file, 0, SEEK_END);
}

void set_pause() { replay_set_play_mode(ReplayPlayMode::kPause); }

}  // namespace

void replay_go_to_tick(int tick) { go_to_tick(tick); }

// --- Damage building blocks ----------------------------------------------------------------

void replay_apply_starting_damage(int index) {
  if (index < 0 || index >= rec.num_cars) return;
  const int slot = slot_of(index);
  if (!rec.stream_only)
    for (int s = 0; s < kReplayDamageSections; ++s) {
      // Each car has kReplayDamageSections consecutive entries; a negative section marks an unused
      // one.
      const ReplayDamageHit& h = rec.starting[size_t(index * kReplayDamageSections + s)];
      if (h.section >= 0) deform(h, slot);
    }
  // Dents of keyframes a shortened stream ring left out come first.
  if (rec.ring_base > 0)
    for (const ReplayDamageHit& h : rec.hits)
      if (h.section >= 0 && h.car == index && replay_hit_row(h) < 0) deform(h, slot);
  damage_refresh_car_meshes(&cars[slot]);
}

// Adds the dents on top of the present body without a reset, so applying the same keyframe twice
// dents the car twice. Returns how many were applied.
int replay_apply_hits(int keyframe, int index) {
  int applied = 0;
  for (const ReplayDamageHit& h : rec.hits)
    if (h.section >= 0 && h.car == index && replay_hit_row(h) == keyframe) {
      deform(h, slot_of(index));
      ++applied;
    }
  if (applied) damage_refresh_car_meshes(&cars[slot_of(index)]);
  return applied;
}

// Lets reverse play rebuild a body only at keyframes that changed it.
int replay_has_hit(int keyframe, int index) {
  for (const ReplayDamageHit& h : rec.hits)
    if (h.section >= 0 && h.car == index && replay_hit_row(h) == keyframe) return 1;
  return 0;
}

// Dents cannot be taken back one at a time, so the body is reset and dented anew up to, but not
// including, keyframe. Passing rec.tail means all saved keyframes and needs its own case: in a
// stream ring of 100 rows tail is 100, whose ring_offset would be 0, and no hit would be applied.
void replay_rebuild_car_damage(int index, int keyframe) {
  if (index < 0 || index >= rec.num_cars || !has_ring()) return;
  reset_body(index);
  replay_apply_starting_damage(index);
  // The hits of keyframes head .. keyframe - 1 in keyframe order, each
  // keyframe's in pool order.
  const int until = keyframe == rec.tail ? replay_saved_keyframe_count() : ring_offset(keyframe);
  std::vector<const ReplayDamageHit*> due;
  for (const ReplayDamageHit& h : rec.hits) {
    const int row = replay_hit_row(h);
    if (h.section >= 0 && h.car == index && row >= 0 && row < L() && ring_offset(row) < until)
      due.push_back(&h);
  }
  // Sorts by age, not by row: with 10 rows and head 5, row 7 (offset 2) comes before row 1 (offset
  // 6). The stable sort is what keeps the pool order within a keyframe.
  std::stable_sort(due.begin(), due.end(), [](const ReplayDamageHit* a, const ReplayDamageHit* b) {
    return ring_offset(replay_hit_row(*a)) < ring_offset(replay_hit_row(*b));
  });
  for (const ReplayDamageHit* h : due) deform(*h, slot_of(index));
  damage_refresh_car_meshes(&cars[slot_of(index)]);
}

// --- Begin and end -------------------------------------------------------------------------

void replay_playback_begin(PhysicsFrame* frame) {
  // State 2 means playback is running. A second begin would overwrite the saved settings with
  // playback's own.
  if ((!has_ring() && !rec.stream) || rec.state == 2) return;
  if (rec.stream_only && !read_stream_ring()) return;
  if (!has_ring() || replay_saved_keyframe_count() == 0) {
    // Nothing recorded yet: nothing to show.
    if (rec.ring_from_stream) free_stream_ring();
    return;
  }
  // The camera view comes back at the end from here, never from the game
  // store: the store keeps the player's own choice for the next race.
  rec.saved_camera_view = replay_hooks.camera_get_view();
  // Saved because view_next_car may move the view during playback.
  rec.saved_view_car = car_get_view_car();
  rec.saved_zoom = rec.zoom ? *rec.zoom : 0.0f;
  // Playback shows no mirror; the player's setting comes back at the end.
  rec.saved_mirror = newrender_get_mirror().enabled;
  newrender_set_mirror_enabled(0);
  // replay_playback_frame switches cars between simulated and out as they leave and return, so the
  // race's own modes are kept for the end.
  for (int s = 0; s < kReplayMaxCars; ++s) rec.saved_motion[s] = cars[s].motion_mode;
  rec.motion_saved = 1;
  rec.state = 2;

  const int mode = replay_hooks.camera_get_mode();
  // Looks up the replay camera kind that matches the current camera mode. If none does, playback
  // starts in the cockpit.
  rec.camera_kind = -1;
  for (int k = 0; k < 4; ++k)
    if (kReplayKindModes[k] == mode) rec.camera_kind = k;
  if (rec.camera_kind < 0) {
    rec.camera_kind = 0;
    replay_hooks.camera_set_mode(kReplayKindModes[kReplayCockpit]);
  }

  go_to_tick(kReplayKeyframeStep * rec.head);
  // The cars still carry the dents of the race so far; they go back to how they were at the start
  // of the recording.
  for (int i = 0; i < rec.num_cars; ++i) {
    reset_body(i);
    replay_apply_starting_damage(i);
  }
  replay_hooks.camera_jump(0);
  replay_hooks.skidmarks_clear();
  rec.play_mode = ReplayPlayMode::kNormal;  // the race was running: PAUSE suspends its sounds
  // This works only because play_mode was just set to normal: replay_set_play_mode returns early
  // when the mode does not change, and the voices would not be suspended.
  set_pause();
  car_empty_touched_lists();
  // Play is paused by now, so this fills the first frame without moving time.
  if (frame) replay_playback_frame(frame);
  rec.hud_active = 1;
  rec.hud_hidden = 0;
  // A view car that is not in the replay gives a negative index, which becomes 0.
  rec.player_car = std::max(0, replay_index_of_slot(car_get_view_car()));
  replay_camera_view_player();
  replay_hooks.set_camera_action(0, 0);
}

// Touches only the slots whose mode changed, and keeps each car's present control source.
void replay_restore_motion_modes() {
  for (int s = 0; s < kReplayMaxCars; ++s)
    if (cars[s].motion_mode != rec.saved_motion[s])
      car_set_control_source(s, cars[s].control_source, rec.saved_motion[s]);
  rec.motion_saved = 0;
}

void replay_playback_end() {
  if (rec.state != 2) return;
  replay_camera_playback_end();
  // Leaving the end tick has to come before the change to normal play below. At the end tick a
  // forward mode only lights its button, and the voices would stay suspended.
  go_to_tick(kReplayKeyframeStep * rec.head);
  rec.state = 0;
  for (int i = 0; i < rec.num_cars; ++i) {
    reset_body(i);
    replay_apply_starting_damage(i);
  }
  replay_hooks.camera_jump(0);
  replay_hooks.skidmarks_clear();
  replay_set_play_mode(ReplayPlayMode::kNormal);
  rec.hud_active = 0;
  replay_hud_end();
  rec.timeline_drag = 0;
  rec.ctrl_held = 0;
  rec.hud_hidden = 0;
  // The race goes on with every recorded dent, those after the last
  // keyframe too.
  go_to_tick(kReplayKeyframeStep * end_keyframe() + kReplayKeyframeStep - 1);
  for (int i = 0; i < rec.num_cars; ++i) {
    // Takes in the hits of all saved keyframes; the next line adds those filed under tail itself,
    // which came after the last one.
    replay_rebuild_car_damage(i, rec.tail);
    replay_apply_hits(rec.tail, i);
  }
  replay_hooks.camera_jump(0);
  replay_hooks.skidmarks_clear();
  rec.player_car = -1;
  if (rec.zoom) *rec.zoom = rec.saved_zoom;
  newrender_set_mirror_enabled(rec.saved_mirror);
  car_set_view_car(rec.saved_view_car);
  replay_hooks.skidmarks_set_paused(0);
  replay_hooks.set_camera_action(1, 1);
  replay_hooks.camera_set_view(rec.saved_camera_view);
  if (rec.motion_saved) replay_restore_motion_modes();
  // Has to come after the rebuilds above, which do nothing without a ring.
  if (rec.ring_from_stream) free_stream_ring();
}

// --- Play modes and time -------------------------------------------------------------------

int replay_start_tick() { return kReplayKeyframeStep * rec.head; }
// The last tick of the newest keyframe. In a wrapped ring it can be smaller than the start tick,
// so the two are compared for equality only, never for order.
int replay_end_tick() {
  return L() > 0 ? kReplayKeyframeStep * end_keyframe() + kReplayKeyframeStep - 1 : 0;
}
int replay_current_keyframe() { return rec.current_keyframe; }
int replay_current_tick() { return rec.current_keyframe * kReplayKeyframeStep + rec.sub_tick; }
int replay_elapsed_ticks() { return rec.elapsed_ticks; }

void replay_set_play_mode(ReplayPlayMode m) {
  if (m == rec.play_mode) {
    // Choosing the running mode again only puts out a button lit at the end tick.
    rec.lit_mode.reset();
    return;
  }
  const bool forward = framering_mode_plays_sounds(m);
  // At the end tick a forward mode only lights its button.
  if (forward && has_ring() && replay_current_tick() == replay_end_tick()) {
    rec.lit_mode = m;
    return;
  }
  rec.lit_mode.reset();
  const int live = forward ? 1 : 0;
  // Voices are pushed and popped only when their state changes, which keeps the calls paired
  // however often the mode changes.
  if (rec.voices_live && !live) replay_hooks.push_voices();
  if (!rec.voices_live && live) replay_hooks.pop_voices();
  rec.voices_live = live;
  const float speed = m == ReplayPlayMode::kFastForward  ? 2.0f
                      : m == ReplayPlayMode::kSlowMotion ? 0.5f
                                                         : 1.0f;
  replay_hooks.sound_speed(speed);
  replay_hooks.skidmarks_set_paused(m == ReplayPlayMode::kPause ? 1 : 0);
  // Slow motion thus begins on a whole tick.
  rec.half_tick = 0;
  // Frame advance is never stored as a mode: between its frames playback is paused.
  rec.play_mode = m == ReplayPlayMode::kFrameAdvance ? ReplayPlayMode::kPause : m;
}

ReplayPlayMode replay_get_play_mode() { return rec.play_mode; }
// Differs from the play mode only after a forward mode was chosen at the end tick.
ReplayPlayMode replay_lit_mode() { return rec.lit_mode.value_or(rec.play_mode); }

// Moves by n ticks, backwards if negative, one at a time so that the end cannot be jumped over.
// Fast forward asks for 2; one tick before the end it takes 1 and pauses.
void replay_step(int n) {
  if (!has_ring()) return;
  const int ticks = kReplayKeyframeStep * L();
  int tick = replay_current_tick();
  if (n >= 0) {
    if (tick == replay_end_tick()) {
      go_to_tick(tick);
      set_pause();
      return;
    }
    for (int i = 0; i < n; ++i) {
      tick = (tick + 1) % ticks;
      go_to_tick(tick);
      if (tick == replay_end_tick()) {
        set_pause();
        return;
      }
    }
  } else {
    if (tick == replay_start_tick()) {
      set_pause();
      return;
    }
    for (int i = 0; i < -n; ++i) {
      // Adding ticks keeps the value from going negative: from tick 0 it goes to ticks - 1.
      tick = (tick - 1 + ticks) % ticks;
      go_to_tick(tick);
      if (tick == replay_start_tick()) {
        set_pause();
        return;
      }
    }
  }
}

void replay_seek_fraction(float x) {
  if (!has_ring()) return;
  // Written this way round so that NaN goes to the start as well.
  if (!(x > 0.0f)) {
    go_to_tick(replay_start_tick());
    return;
  }
  // x is a fraction of the ring's whole capacity, not of the recorded part. With room for 1000
  // ticks and 400 recorded, 0.25 stops 251 ticks after the start, and 0.5 ends at the end tick.
  const int ticks = kReplayKeyframeStep * L();
  const float denominator = float(ticks);
  for (int n = 0, tick = replay_start_tick();; ++n, tick = (tick + 1) % ticks) {
    if (float(n) / denominator > x) {
      go_to_tick(tick);
      return;
    }
    // The count bounds the search to one round of the ring.
    if (tick == replay_end_tick() || n >= ticks) break;
  }
  go_to_tick(replay_end_tick());
}

// --- One frame -------------------------------------------------------------------------------

void replay_interpolate_car(PhysicsFrame* frame, int j, int a, float t) {
  if (!frame || !has_ring() || j < 0 || j >= rec.num_cars || a < 0 || a >= L()) return;
  if (record(a, j).orientation == 0) return;
  const int s = slot_of(j);
  const int last = end_keyframe();
  // Stays on k at the newest keyframe, or when the car is absent from the next one, whose position
  // would be meaningless.
  auto next_present = [&](int k) {
    if (k == last) return k;
    const int n = next_row(k);
    return record(n, j).orientation != 0 ? n : k;
  };
  // Before the oldest keyframe there is no earlier one; the row in front of it in the ring belongs
  // to another time.
  const int p0 = a == rec.head ? a : (a - 1 + L()) % L();
  const int p1 = a;
  const int p2 = next_present(p1);
  const int p3 = next_present(p2);
  const ReplayKeyframe &k0 = record(p0, j), &k1 = record(p1, j), &k2 = record(p2, j),
                       &k3 = record(p3, j);
  FrameCarRecord& r = frame->cars[s];
  r.position = {replay_cubic(k0.position.x, k1.position.x, k2.position.x, k3.position.x, t),
                replay_cubic(k0.position.y, k1.position.y, k2.position.y, k3.position.y, t),
                replay_cubic(k0.position.z, k1.position.z, k2.position.z, k3.position.z, t)};
  Quaternion q1, q2, q;
  quat_unpack32(k1.orientation, &q1.x, &q1.y, &q1.z, &q1.w);
  quat_unpack32(k2.orientation, &q2.x, &q2.y, &q2.z, &q2.w);
  // Interpolating along the rotation keeps the result a rotation, which blending the numbers one
  // by one would not.
  quat_slerp(&q, &q1, t, &q2);
  Matrix3 m;
  quat_to_matrix(&m, &q);
  r.right = {m.m[0][0], m.m[0][1], m.m[0][2]};
  r.up = {m.m[1][0], m.m[1][1], m.m[1][2]};
  r.forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
  for (int w = 0; w < kCarWheels; ++w)
    r.extension[w] = ((1.0f - t) * float(k1.wheel[w]) + t * float(k2.wheel[w])) * kWheelUnscale;
  // The mean of the two keyframes over 128, held for the whole interval as t plays no part: bytes
  // 32 and 64 give 0.375.
  r.steer_angle[0] = r.steer_angle[1] = (float(k1.steer) + float(k2.steer)) / 256.0f;

  CarState& c = cars[s];
  // Wheels stand still while paused or while the timeline is dragged, except for frames that are
  // being advanced singly.
  const bool moving =
      (rec.play_mode != ReplayPlayMode::kPause && !rec.timeline_drag) || rec.frame_advance > 0;
  if (moving) {
    // The factor matches the ticks that move_time takes per displayed frame, so the wheels turn at
    // the pace of the car.
    const float f = rec.play_mode == ReplayPlayMode::kReverse       ? -1.0f
                    : rec.play_mode == ReplayPlayMode::kFastForward ? 2.0f
                    : rec.play_mode == ReplayPlayMode::kSlowMotion  ? 0.5f
                                                                    : 1.0f;
    const float front = f * ((1.0f - t) * float(k1.front_spin) + t * float(k2.front_spin));
    const float rear = f * ((1.0f - t) * float(k1.rear_spin) + t * float(k2.rear_spin));
    // Keyframes hold spin speeds but no angles. The angle therefore builds up in the car's state
    // from frame to frame and is then copied to the frame record.
    c.front_spin_angle =
        spin_angle(c.front_spin_angle, front, c.wheels[kWheelFrontLeft].radius, &r.front_wrap);
    c.rear_spin_angle =
        spin_angle(c.rear_spin_angle, rear, c.wheels[kWheelRearLeft].radius, &r.rear_wrap);
  } else {
    r.front_wrap = r.rear_wrap = 0;
  }
  r.front_spin_angle = c.front_spin_angle;
  r.rear_spin_angle = c.rear_spin_angle;
}

namespace {

void damage_at_boundary(int j, int a) {
  if (rec.exporting) return;
  // Hits are applied on the first tick of their keyframe. A fast-forward step from the last tick
  // of the one before passes over sub tick 0 and lands on 1.
  const bool boundary =
      rec.sub_tick == 0 || (rec.play_mode == ReplayPlayMode::kFastForward && rec.sub_tick == 1);
  if (!boundary) return;
  switch (rec.play_mode) {
    case ReplayPlayMode::kNormal:
    case ReplayPlayMode::kFastForward: replay_apply_hits(a, j); break;
    case ReplayPlayMode::kSlowMotion:
      // Slow motion shows each tick twice; only the first showing may add the dents.
      if (!rec.half_tick) replay_apply_hits(a, j);
      break;
    case ReplayPlayMode::kReverse:
      // Going backwards, reaching the first tick of a keyframe undoes its hits: the body is
      // rebuilt with only those before it.
      if (replay_has_hit(a, j)) replay_rebuild_car_damage(j, a);
      break;
    default: break;
  }
}

void car_values(PhysicsFrame* frame, int j, const ReplayKeyframe& ka, const ReplayKeyframe& kb,
                float t) {
  const int s = slot_of(j);
  CarState& c = cars[s];
  FrameCarRecord& r = frame->cars[s];
  r.steer_angle[2] = r.steer_angle[3] = 0.0f;
  const int under = terrain_of_byte(ka.frame_word27);
  // All wheels get the terrain under the car first; the two rear ones then get their own recorded
  // surface.
  for (int w = 0; w < kCarWheels; ++w) c.wheels[w].terrain = under;
  c.wheels[kWheelRearLeft].terrain = bounded_terrain(ka.rear_left_surface);
  c.wheels[kWheelRearRight].terrain = bounded_terrain(ka.rear_right_surface);
  c.wheels[kWheelRearLeft].slip_speed = (1.0f - t) * ka.rear_left_slide + t * kb.rear_left_slide;
  c.wheels[kWheelRearRight].slip_speed = (1.0f - t) * ka.rear_right_slide + t * kb.rear_right_slide;
  c.rear_tyre_force.x = ka.frame_word32;
  c.rear_tyre_force.z = ka.frame_word34;
  c.throttle = float(ka.engine) / 255.0f;
  c.engine_rpm = ka.frame_word24;

  r.skid_level = float(ka.frame_word26) * kSkidUnscale;
  r.dominant_terrain = under;
  // With the voices suspended the frame carries neutral values: no impact, no tyre force and no
  // impact terrain.
  if (rec.voices_live) {
    r.engine_rpm = ka.frame_word24;
    r.impact = ka.frame_word25;
    // The byte is centred on 128: 128 gives 0 and 198 gives about 50.
    r.rear_tyre_force = {0.0f, (float(ka.frame_word33) - 128.0f) * kTyreForceUnscale, 0.0f};
    r.impact_terrain = terrain_of_byte(ka.frame_word28);
  } else {
    r.engine_rpm = 1.0f;
    r.impact = 0.0f;
    r.rear_tyre_force = {0.0f, 0.0f, 0.0f};
    r.impact_terrain = -1;
  }
  r.velocity = ka.velocity;

  if (rec.play_mode == ReplayPlayMode::kPause) return;
  Matrix4 m;
  // Built from the frame record, so replay_interpolate_car must have filled in this car's axes and
  // position already.
  QS2_MatrixIdentity(&m);
  const Vector3 rows[3] = {r.right, r.up, r.forward};
  for (int row = 0; row < 3; ++row) {
    m.m[row][0] = rows[row].x;
    m.m[row][1] = rows[row].y;
    m.m[row][2] = rows[row].z;
  }
  m.m[3][0] = r.position.x;
  m.m[3][1] = r.position.y;
  m.m[3][2] = r.position.z;
  for (int w = kWheelRearLeft; w <= kWheelRearRight; ++w) {
    if (c.wheels[w].terrain == -1 || !(c.wheels[w].slip_speed > kDirtSlide)) continue;
    // The wheel hangs below its mounting point by the suspension's extension.
    const Vector3 local = {c.wheels[w].local_position.x,
                           c.wheels[w].local_position.y - r.extension[w],
                           c.wheels[w].local_position.z};
    Vector3 point;
    QS2_TransformPoint(&point, &local, &m);
    replay_hooks.emit_wheel(s, w, point, ka.velocity, ka.axis_x, ka.axis_z);
  }
}

void move_time() {
  // Counts the single frames still to show. At 0 the skid marks are paused once, and -1 then means
  // idle.
  if (rec.frame_advance > 0) {
    --rec.frame_advance;
  } else if (rec.frame_advance == 0) {
    if (!rec.exporting) replay_hooks.skidmarks_set_paused(1);
    rec.frame_advance = -1;
  }
  if (rec.timeline_drag || rec.exporting) return;
  switch (rec.play_mode) {
    case ReplayPlayMode::kNormal:
      replay_hooks.particles_update();
      replay_step(1);
      break;
    case ReplayPlayMode::kReverse:
      replay_hooks.particles_update();
      replay_step(-1);
      break;
    case ReplayPlayMode::kFastForward:
      // Two updates, to match the two ticks taken below.
      replay_hooks.particles_update();
      replay_hooks.particles_update();
      replay_step(2);
      break;
    case ReplayPlayMode::kSlowMotion:
      replay_hooks.particles_update_by(kHalfPhysicsFrame);
      // Only every second frame moves a tick; the frame between is drawn half a tick further on.
      if (rec.half_tick) replay_step(1);
      rec.half_tick = !rec.half_tick;
      break;
    default: break;
  }
}

}  // namespace

void replay_playback_frame(PhysicsFrame* frame) {
  if (!frame || !has_ring()) return;
  const int a = rec.current_keyframe;
  // At the newest keyframe there is nothing to blend towards, so it is blended with itself.
  const int b = a == end_keyframe() ? a : next_row(a);
  for (int j = 0; j < rec.num_cars; ++j) {
    const int s = slot_of(j);
    const ReplayKeyframe& ka = record(a, j);
    const ReplayKeyframe& kb = record(b, j);
    // The car is gone by the next keyframe: it is taken out, and the view moves on if it was on
    // this car.
    if (kb.orientation == 0 && cars[s].motion_mode == kMotionSimulated) {
      car_set_control_source(s, cars[s].control_source, kMotionOut);
      if (car_get_view_car() == s) view_next_car(j);
      continue;
    }
    // Without a recorded state there is nothing to show, so the car's frame record stays
    // untouched.
    if (ka.orientation == 0) continue;
    if (kb.orientation != 0 && cars[s].motion_mode == kMotionOut)
      car_set_control_source(s, cars[s].control_source, kMotionSimulated);
    const float t = rec.play_mode == ReplayPlayMode::kSlowMotion && rec.half_tick
                        ? (float(rec.sub_tick) + 0.5f) / float(kReplayKeyframeStep)
                        : float(rec.sub_tick) / float(kReplayKeyframeStep);
    replay_interpolate_car(frame, j, a, t);
    damage_at_boundary(j, a);
    car_values(frame, j, ka, kb, t);
  }
  if (replay_tv_mode() && replay_camera_kind() != kReplayBlimp) replay_pick_tv_camera(frame);
  replay_path_countdown_frame();
  if (replay_movie_playing() || replay_cut_path_playing()) replay_movie_frame(frame);
  replay_auto_tv_frame();
  // Time moves last, so that every step above works on the same tick.
  move_time();
}

// The cubic through four equally spaced values, running from x1 at t 0 to x2 at t 1. For 0, 1, 4,
// 9 and t 0.5 it gives 2.25.
float replay_cubic(float x0, float x1, float x2, float x3, float t) {
  return x1 + t * (x2 - x0 / 3.0f - x1 / 2.0f - x3 / 6.0f) + t * t * ((x0 + x2) / 2.0f - x1) +
         t * t * t * ((x3 - x0) / 6.0f + (x1 - x2) / 2.0f);
}

// --- Switches ------------------------------------------------------------------------------

void replay_set_aux_toggle(int on) {
  // Ignored during an export, so the setting cannot change partway through.
  if (!rec.exporting) rec.aux_toggle = on;
}
int replay_get_aux_toggle() { return rec.aux_toggle; }
void replay_set_hud_visible(int on) {
  if (!rec.exporting) rec.hud_hidden = on ? 0 : 1;
}
int replay_hud_visible() { return rec.hud_hidden ? 0 : 1; }
int replay_is_exporting() { return rec.exporting; }
int replay_camera_takes_input_with(int ctrl_held) {
  if (rec.state != 2) return 0;
  const int mode = replay_hooks.camera_get_mode();
  // In these two camera modes the camera takes input only while Ctrl is held; in the others it
  // does so at any time during playback.
  return mode != kCameraChopper && mode != kCameraRelRelCam ? 1 : (ctrl_held ? 1 : 0);
}
int replay_camera_takes_input() { return replay_camera_takes_input_with(rec.ctrl_held); }
void replay_set_ctrl_held(int held) { rec.ctrl_held = held; }

void replay_test_fail_ring_allocations(int count) { allocation_failures = count; }
