// The car-state stream end to end on one machine: a car driven by scripted
// controls in one race world sends its states at a compression level; the
// datagrams pass a loss-and-delay model and a relay that re-frames them as
// the server does; a second race world receives them, predicts and corrects
// its copy of the car, which must follow the driven one within a bound
// derived from the data's age, the car's acceleration, the packings and the
// correction's stiffness.
//
// The worlds run one after the other (the race library keeps one world per
// process); the sender never hears from the receiver, so this is the same as
// running them side by side. Both place the car on the same grid spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Multiplayer/net_car_state.h"
#include "Multiplayer/remote_car.h"
#include "NetClient/car_state_codec.h"
#include "QS2/collision.h"
#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "core/clock.h"
#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/framering.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/thread_context.h"
#include "tests/race/oval_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/track_height.h"

namespace {

constexpr int kDriven = 1;        // the remote racer's slot on both machines
constexpr int kLocal = 0;         // the receiving client's own slot, parked
constexpr int kFrames = 57 * 60;  // 60 s: more than a lap of the oval at 16 m/s
constexpr int kSettle = 57 * 3;   // the start: soft start and first samples
constexpr int kDelayFrames = 3;   // 50 ms at 57 frames per second, rounded up
constexpr int kLossPercent = 5;
constexpr float kM = kDemoUnitsPerMetre;

// --- the sender's world ---------------------------------------------------------

std::vector<std::vector<uint8_t>> outbox;
void capture(const uint8_t* data, size_t size) { outbox.emplace_back(data, data + size); }
int sender_slot() { return kDriven; }
int receiver_slot() { return kLocal; }

// Scripted controls: aim at a point on a line beside the lap line, at a
// speed that the bends allow, with a slow weave across the track so the
// path bends on the straights too.
struct Script {
  LapLine line;
  LapLengths lengths;
  float total = 0;
  void start() {
    line = LT_offset_line(0.5f);
    lengths = LT_segment_lengths(line);
    total = LT_total_length(lengths);
  }
  CarControls controls(int frame) const {
    const CarState& c = cars[kDriven];
    const float along = LT_distance_along_line(kDriven, line, lengths);
    const float ahead = 14.0f * kM + 0.6f * c.speed * 57.0f;
    Vector3 aim, dir;
    LT_pos_at_distance(&aim, &dir, line, lengths, std::fmod(along + ahead + total, total));
    // Weave: +-3 m across the line with a period of 7 s.
    const float weave = 3.0f * kM * std::sin(float(frame) * 2.0f * 3.14159265f / (7.0f * 57.0f));
    aim.x += -dir.z * weave;
    aim.z += dir.x * weave;
    const float rx = aim.x - c.position.x, rz = aim.z - c.position.z;
    const float to_left = -(rx * c.right.x + rz * c.right.z);
    const float to_front = rx * c.forward.x + rz * c.forward.z;
    CarControls out{};
    out.steering = std::clamp(1.8f * std::atan2(to_left, to_front), -1.0f, 1.0f);
    const float speed = c.speed * 57.0f / kM;  // m/s
    const float target = 16.0f;
    out.throttle = speed < target ? 1.0f : 0.0f;
    out.brake = speed > target * 1.1f ? 0.5f : 0.0f;
    return out;
  }
};

// A stall of a game: from frame `at`, `frames` frames pass without a
// display frame; the next one computes only the frame ring's last batch,
// as the race frame does.
struct Stall {
  int at, frames;
};

// How the sender drives: the scripted controls, or the computer driver at
// race speed; and the sender's own stalls, through which its car stands
// still (the frames the physics gave up on are never computed) and sends
// nothing.
struct SenderOptions {
  bool computer = false;
  std::vector<Stall> stalls;
};

int one_tracked_car() { return 1; }
int first_place(int) { return 0; }
int driven_car(int position) { return position == 0 ? kDriven : -1; }

// The computer driver of the demo oval for the driven car, at full ability.
void start_computer_driver(OvalWorld& world) {
  AiNeighbours hooks{};
  hooks.car_position = first_place;
  hooks.car_in_position = driven_car;
  hooks.tracked_cars = one_tracked_car;
  world.computer_drivers(&hooks);
  ai_init_car_speed(kDriven, 1.0f);
  ai_reset_car(kDriven);
  car_set_control_source(kDriven, kControlComputer, kMotionSimulated);
}

// What the sender's run leaves: the car's true position at the start of
// every frame, and the datagrams each with the frame it was sent in.
struct SenderRun {
  std::vector<Vector3> truth;
  std::vector<std::pair<int, std::vector<uint8_t>>> sent;
  float max_acceleration = 0;            // world units per frame squared, horizontal
  float lowest = 1e9f, highest = -1e9f;  // the car's height above the ground below it
};

void enter_lap_tracking() {
  thread_context()->current_store = main_store;
  LT_test_reset();
  LT_Init();
  LT_SetRaceLaps(20);
}

SenderRun run_sender(int level, const SenderOptions& options = {}) {
  SenderRun run;
  OvalWorld world(2, kControlNone);
  Store* saved = thread_context()->current_store;
  enter_lap_tracking();
  car_set_control_source(kLocal, kControlNone, kMotionOut);
  car_set_control_source(kDriven, kControlPlayer, kMotionSimulated);
  nc_test_reset();
  const NcNeighbours sender{
      .send_datagram = capture, .local_slot = sender_slot, .slot_is_racing = nullptr};
  nc_set_neighbours(&sender);
  nc_init();
  EXPECT_EQ(nc_set_compression(level), 1);
  Script script;
  script.start();
  const int saved_player = car_player;
  if (options.computer) start_computer_driver(world);
  size_t stall = 0;
  int skip_to = -1;  // frames before this are never computed
  for (int f = 0; f <= kFrames + 1; ++f) {
    if (stall < options.stalls.size() && f == options.stalls[stall].at) {
      skip_to = f + options.stalls[stall].frames - kFrameRingMaxBatch;
      ++stall;
    }
    if (f < skip_to) {
      run.truth.push_back(cars[kDriven].position);
      continue;
    }
    oval_player_controls = script.controls(f);
    // The clock synchronisation's request rides on the stream every 2 s.
    if (f % 114 == 57) nc_request_timed_state();
    outbox.clear();
    nc_sender_frame(f, kDriven);
    for (auto& d : outbox) run.sent.emplace_back(f, d);
    run.truth.push_back(cars[kDriven].position);
    if (f >= kSettle) {
      const float h = height_above_ground(cars[kDriven].position);
      run.lowest = std::fmin(run.lowest, h);
      run.highest = std::fmax(run.highest, h);
    }
    world.frame();
    LT_Update();
    EXPECT_TRUE(car_state_is_finite(cars[kDriven])) << f;
  }
  for (size_t f = 2; f < run.truth.size(); ++f) {
    const Vector3 a = run.truth[f - 2], b = run.truth[f - 1], c = run.truth[f];
    run.max_acceleration =
        std::fmax(run.max_acceleration, std::hypot(c.x - 2 * b.x + a.x, c.z - 2 * b.z + a.z));
  }
  nc_test_reset();
  if (options.computer) {
    ai_free();
    ai_test_reset();
    car_set_physics_neighbours(nullptr);
    car_player = saved_player;
  }
  LT_Kill();
  LT_test_reset();
  thread_context()->current_store = saved;
  return run;
}

// --- the network between ----------------------------------------------------------

struct Arrival {
  int frame;
  std::vector<uint8_t> body;  // a UM_CAR_FRAME body
};
struct Network {
  std::vector<Arrival> arrivals;
  int timed = 0;  // timed datagrams delivered
  int lost = 0;
  int longest_loss_run = 0;
};

// 5 % of the datagrams lost (the game's generator, seeded), the others
// arriving 50 ms later, where the relay frames each record as the server
// does: block frame = the tick it relays in, delta = how old the record is.
// Datagrams sent in [blackout_from, blackout_to) are all lost as well.
// A freeze of the server over [freeze.at, freeze.at + freeze.frames) keeps
// what arrives meanwhile and relays, when it runs again, only each car's
// newest state.
Network carry(const SenderRun& run, uint32_t seed, int blackout_from = 0, int blackout_to = 0,
              const std::vector<Stall>& freezes = {}) {
  Network net;
  game_srand(seed);
  int run_of_losses = 0;
  for (const auto& [sent_at, bytes] : run.sent) {
    int sent_frame = sent_at;
    bool held = false;
    for (const Stall& s : freezes)
      if (sent_at >= s.at && sent_at < s.at + s.frames) {
        sent_frame = s.at + s.frames;
        held = true;
      }
    if (held) {
      // A newer one held in the same freeze replaces this one.
      bool newer = false;
      for (const auto& [later, unused] : run.sent)
        if (later > sent_at && later < sent_frame) newer = true;
      if (newer) continue;
    }
    const bool blackout = sent_frame >= blackout_from && sent_frame < blackout_to;
    if (game_rand() % 100 < kLossPercent || blackout) {
      if (blackout) continue;
      ++net.lost;
      net.longest_loss_run = std::max(net.longest_loss_run, ++run_of_losses);
      continue;
    }
    run_of_losses = 0;
    int level;
    bool timed;
    NetCarTimedPrefix prefix;
    NetCarFrame frame;
    EXPECT_TRUE(
        netcar_parse_state_message(bytes.data(), bytes.size(), &level, &timed, &prefix, &frame));
    net.timed += timed ? 1 : 0;
    const int arrival = sent_frame + kDelayFrames;
    NetCarRecord r = frame.records[0];
    if (arrival - int(frame.frame) > 255) continue;  // too old for the relay's delta
    r.delta = arrival - int(frame.frame);
    ByteWriter out;
    EXPECT_TRUE(netcar_write_frame(out, uint32_t(arrival), &r, 1));
    net.arrivals.push_back({arrival, out.buffer()});
  }
  return net;
}

// --- the receiver's world ----------------------------------------------------------

struct ReceiverRun {
  float max_error = 0;  // world units, from kSettle on, outside the skipped frames
  float mean_error = 0;
  int teleports = 0;
  float max_frustration = 0;
  int first_teleport = -1;
  float max_skipped_error = 0;           // in the skipped frames
  float lowest = 1e9f, highest = -1e9f;  // the copy's height above the ground
  int stalled_frames = 0;                // frames the physics gave up on
  // From kSettle on, every frame computed: the copy's distance from the
  // driven car's path (its nearest point, so lag does not count).
  std::vector<float> path_errors;
  float max_path_error = 0;
  int max_path_frame = -1, highest_frame = -1;
};

// The distance from `p` to the nearest point of the path the truth draws
// through frames [from, to].
float distance_to_path(const std::vector<Vector3>& truth, Vector3 p, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, int(truth.size()) - 1);
  float best = 1e30f;
  for (int i = from; i < to; ++i) {
    const Vector3 a = truth[size_t(i)], b = truth[size_t(i + 1)];
    const Vector3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const float l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    const float t =
        l2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2, 0.0f, 1.0f) : 0.0f;
    const float dx = ap.x - t * ab.x, dy = ap.y - t * ab.y, dz = ap.z - t * ab.z;
    best = std::fmin(best, dx * dx + dy * dy + dz * dz);
  }
  return std::sqrt(best);
}

// Errors in frames [skip_from, skip_to) are not counted.
ReceiverRun run_receiver(const SenderRun& sender, const Network& net, int skip_from = 0,
                         int skip_to = 0, const std::vector<Stall>& stalls = {}) {
  ReceiverRun out;
  OvalWorld world(2, kControlNone);
  Store* saved = thread_context()->current_store;
  enter_lap_tracking();
  CarPhysicsNeighbours physics{};
  physics.network_controls = nc_network_controls;
  car_set_physics_neighbours(&physics);
  car_set_control_source(kLocal, kControlNone, kMotionOut);
  nc_test_reset();
  nc_remote_test_reset();
  const NcNeighbours receiver{
      .send_datagram = nullptr, .local_slot = receiver_slot, .slot_is_racing = nullptr};
  nc_set_neighbours(&receiver);
  nc_init();
  nc_seed_controls();
  nc_prediction_reset();
  // The green flag at frame 0.
  nc_update_timeout(10, kDriven);
  car_set_control_source(kDriven, kControlNetwork, kMotionSimulated);
  size_t next = 0;
  double sum = 0;
  int counted = 0;
  size_t stall = 0;
  for (int a = 0; a <= kFrames; ++a) {
    if (stall < stalls.size() && a == stalls[stall].at) {
      // What arrived during the stall is taken at its end, against the
      // target of the display frame before it (the race frame takes its
      // queue before it reads the clock); the frames past the ring's batch
      // are never computed.
      const int end = std::min(kFrames, a + stalls[stall].frames);
      while (next < net.arrivals.size() && net.arrivals[next].frame <= end) {
        const Arrival& d = net.arrivals[next++];
        EXPECT_EQ(nc_receive_frame(a, d.body.data(), d.body.size()), 1);
      }
      const int resume = std::max(a, end - kFrameRingMaxBatch);
      out.stalled_frames += resume - a;
      a = resume;
      ++stall;
    }
    while (next < net.arrivals.size() && net.arrivals[next].frame <= a) {
      const Arrival& d = net.arrivals[next++];
      EXPECT_EQ(nc_receive_frame(a, d.body.data(), d.body.size()), 1);
    }
    nc_drive_remote_car(a, kDriven);
    const Vector3 p = cars[kDriven].position, t = sender.truth[size_t(a)];
    const float e = std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y) +
                              (p.z - t.z) * (p.z - t.z));
    out.max_frustration = std::fmax(out.max_frustration, nc_frustration(kDriven));
    if (out.first_teleport < 0 && nc_teleports(kDriven) > 0) out.first_teleport = a;
    if (a >= skip_from && a < skip_to) out.max_skipped_error = std::fmax(out.max_skipped_error, e);
    if (a >= kSettle) {
      const float d = distance_to_path(sender.truth, p, 0, kFrames);
      out.path_errors.push_back(d);
      if (d > out.max_path_error) out.max_path_frame = a;
      out.max_path_error = std::fmax(out.max_path_error, d);
    }
    if (a >= kSettle && (a < skip_from || a >= skip_to)) {
      const float h = height_above_ground(p);
      if (h > out.highest) out.highest_frame = a;
      out.lowest = std::fmin(out.lowest, h);
      out.highest = std::fmax(out.highest, h);
      out.max_error = std::fmax(out.max_error, e);
      sum += e;
      ++counted;
    }
    world.frame();
    LT_Update();
    EXPECT_TRUE(car_state_is_finite(cars[kDriven])) << a;
  }
  out.mean_error = float(sum / counted);
  out.teleports = nc_teleports(kDriven);
  EXPECT_EQ(nc_refused_frames(), 0);
  EXPECT_EQ(nc_refused_records(), 0);
  nc_test_reset();
  nc_remote_test_reset();
  LT_Kill();
  LT_test_reset();
  car_set_physics_neighbours(nullptr);
  thread_context()->current_store = saved;
  return out;
}

// The bound on how far the copy may be from the driven car at a level.
//
// The newest sample the receiver holds is at most tau = D + S (L + 1)
// frames old: D the delay, S the send step, L the longest run of lost
// datagrams. The prediction carries the car on from that sample with the
// velocity of the last two samples (or along the estimated circle), so for
// a car whose acceleration never exceeds a (world units per frame squared)
// its error is at most a (tau + S)^2 / 2: the velocity is a chord's, up to S
// frames older than the sample. The copy is pulled towards the prediction
// by a critically damped spring of stiffness k^2 / 4, k = 2.4 / A, with A
// the correction's age (at most 40); against the prediction's acceleration
// a the spring lags by at most a / (k^2 / 4) = 4 a A^2 / 2.4^2. The
// packings add their error at the track's size: format 3's lateral offset
// (1/64 of up to half the track's width), its lap fraction (4/65535 of the
// lap) and heading; formats 1 and 2 2^-17 of the coordinates (the 16-bit
// quaternion and the receiver's own height do not move x and z). Height is
// not in formats 2 and 3: the copy sits on the same ground, so its height
// error stays within the car's ride on the track's bank (2 m allowed).
struct Bound {
  float age, extrapolation, spring, packing, total;
};
Bound derive_bound(int level, const SenderRun& run, const Network& net, float lap_length) {
  const float s = kNetCarDefaultSendSteps[level - 1];
  const float a = run.max_acceleration;
  Bound b;
  b.age = float(kDelayFrames) + s * float(net.longest_loss_run + 1);
  b.extrapolation = a * (b.age + s) * (b.age + s) / 2.0f;
  const float correction_age = std::fmin(40.0f, b.age + s);
  b.spring = 4.0f * a * correction_age * correction_age / (2.4f * 2.4f);
  const float half_width = 8.0f * kM;
  switch (kNetCarLevelFormat[level - 1]) {
    case 0: b.packing = 0.0f; break;
    case 1:
    case 2: b.packing = 2000.0f / float(1 << 17); break;
    default: b.packing = half_width / 64.0f + lap_length * 4.0f / 65535.0f + 0.5f; break;
  }
  const float height = kNetCarLevelFormat[level - 1] >= 2 ? 2.0f * kM : 0.0f;
  b.total = b.extrapolation + b.spring + b.packing + height;
  return b;
}

struct LevelCase {
  const char* name;
  int level;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class Loopback : public ::testing::TestWithParam<LevelCase> {
 protected:
  void SetUp() override { clock_init(); }
  void TearDown() override { clock_shutdown(); }
  FakeTime time;
};

TEST_P(Loopback, TheRemoteCopyFollowsTheDrivenCarWithinTheDerivedBound) {
  const int level = GetParam().level;
  const SenderRun sender = run_sender(level);
  ASSERT_EQ(sender.truth.size(), size_t(kFrames + 2));
  // The car went round: more than a lap of the oval's ~1.2 km.
  float driven = 0;
  for (size_t f = 1; f < sender.truth.size(); ++f)
    driven += std::hypot(sender.truth[f].x - sender.truth[f - 1].x,
                         sender.truth[f].z - sender.truth[f - 1].z);
  ASSERT_GT(driven, 500.0f * kM);
  const int expected_sends =
      int(std::ceil(float(kFrames + 2) / kNetCarDefaultSendSteps[level - 1]));
  EXPECT_NEAR(float(sender.sent.size()), float(expected_sends), 1.0f);

  const Network net = carry(sender, 1000u + unsigned(level));
  const ReceiverRun rx = run_receiver(sender, net);
  const Bound bound =
      derive_bound(level, sender, net, 2.0f * 200.0f * kM + 2.0f * 3.14159f * 68.0f * kM);
  std::printf(
      "level %d: %zu datagrams, %d lost (longest run %d), max accel %.4f u/frame^2; "
      "bound %.1f u (age %.0f frames: extrapolation %.1f, spring %.1f, packing %.2f); "
      "error max %.2f u (%.2f m), mean %.2f u; teleports %d, max frustration %.0f\n",
      level, sender.sent.size(), net.lost, net.longest_loss_run, sender.max_acceleration,
      bound.total, bound.age, bound.extrapolation, bound.spring, bound.packing, rx.max_error,
      rx.max_error / kM, rx.mean_error, rx.teleports, rx.max_frustration);
  EXPECT_GT(net.lost, 0) << "the model lost nothing";
  EXPECT_GT(net.timed, 0) << "no clock request rode on the stream";
  EXPECT_LT(rx.max_error, bound.total) << "level " << level;
  // Following within the bound, the correction never grows frustrated.
  EXPECT_EQ(rx.teleports, 0) << "level " << level;
  EXPECT_LT(rx.max_frustration, 10.0f) << "level " << level;
}

// Twelve seconds without a datagram: the correction gives up after
// 4 s and the copy runs on its last controls; when the states come back it
// is far from them, its frustration climbs 2 a frame past 30 units per frame
// of age, and past 90 it is teleported onto the prediction, after which it
// follows within the level's bound again.
TEST_F(Loopback, AfterABlackoutTheCopyIsTeleportedBackAndFollowsAgain) {
  const int level = 1;
  const SenderRun sender = run_sender(level);
  const int from = 57 * 20, to = from + 57 * 12;
  const Network net = carry(sender, 77u, from, to);
  // Errors from the blackout's start until 3 s after it are not held to the bound.
  const ReceiverRun rx = run_receiver(sender, net, from, to + kSettle);
  const Bound bound = derive_bound(level, sender, carry(sender, 77u), 0.0f);
  std::printf(
      "blackout: teleports %d (first at frame %d), max frustration %.0f, error max "
      "%.2f u outside it (bound %.1f), %.1f u inside\n",
      rx.teleports, rx.first_teleport, rx.max_frustration, rx.max_error, bound.total,
      rx.max_skipped_error);
  EXPECT_GE(rx.teleports, 1);
  EXPECT_GT(rx.first_teleport, to);
  EXPECT_LE(rx.max_frustration, nc_tuning().frustration_threshold + 2.0f);
  EXPECT_LT(rx.max_error, bound.total);
}

// The receiving game stalls every three seconds for 20 to 150 frames, and
// its physics gives up on all but the ring's last batch of them each time:
// the copy follows within the same bound as without stalls, and never
// leaves the track surface by more than a metre.
TEST_F(Loopback, ThroughStallsOfTheReceivingGameTheCopyKeepsTheBoundAndTheTrack) {
  const int level = 1;
  const SenderRun sender = run_sender(level);
  const Network net = carry(sender, 91u);
  std::vector<Stall> stalls;
  const int lengths[] = {20, 150, 48, 90, 33, 120, 64, 148, 25, 100, 75, 16, 130, 40, 110};
  int i = 0;
  for (int at = kSettle + 57; at + 150 < kFrames; at += 57 * 3)
    stalls.push_back({at, lengths[i++ % 15]});
  const ReceiverRun rx = run_receiver(sender, net, 0, 0, stalls);
  const Bound bound = derive_bound(level, sender, net, 0.0f);
  std::printf(
      "stalls: %zu, %d frames skipped; error max %.2f u (bound %.1f), mean %.2f u; "
      "height above ground %.2f..%.2f u (driven car %.2f..%.2f)\n",
      stalls.size(), rx.stalled_frames, rx.max_error, bound.total, rx.mean_error, rx.lowest,
      rx.highest, sender.lowest, sender.highest);
  ASSERT_GE(stalls.size(), size_t(15));
  EXPECT_GT(rx.stalled_frames, 57 * 15);
  EXPECT_LT(rx.max_error, bound.total);
  EXPECT_GT(rx.lowest, sender.lowest - kM);
  EXPECT_LT(rx.highest, sender.highest + kM);
}

// Race speed: the computer drives the car, and the sending game stalls,
// the server freezes and the receiving game stalls, each for 16 to 150
// frames, in turn every 6 s through the race. At every level the copy stays
// within 3 m above the track surface and within 10 m of the driven car's
// path (its nearest point: lag does not count), and 95 of 100 frames are
// within 2 m of it.
class RaceSpeed : public Loopback {};
TEST_P(RaceSpeed, ThroughStallsOfBothGamesAndAServerFreezeTheCopyKeepsToThePathAndTheGround) {
  const int level = GetParam().level;
  const int lengths[] = {150, 20, 120, 48, 90, 16, 148, 64, 33, 110, 75, 130, 25, 100, 40};
  std::vector<Stall> sender_stalls, freezes, receiver_stalls;
  int i = 0;
  for (int at = kSettle + 57; at + 200 < kFrames; at += 57 * 6, ++i) {
    const Stall s{at, lengths[i % 15]};
    (i % 3 == 0 ? sender_stalls : i % 3 == 1 ? freezes : receiver_stalls).push_back(s);
  }
  SenderOptions options;
  options.computer = true;
  options.stalls = sender_stalls;
  const SenderRun sender = run_sender(level, options);
  const Network net = carry(sender, 300u + unsigned(level), 0, 0, freezes);
  const ReceiverRun rx = run_receiver(sender, net, 0, 0, receiver_stalls);
  float top = 0, driven = 0;
  for (size_t f = 1; f < sender.truth.size(); ++f) {
    const float step = std::hypot(sender.truth[f].x - sender.truth[f - 1].x,
                                  sender.truth[f].z - sender.truth[f - 1].z);
    driven += step;
    top = std::fmax(top, step * 57.0f / kM);
  }
  std::vector<float> e = rx.path_errors;
  std::sort(e.begin(), e.end());
  const float p95 = e[size_t(0.95 * double(e.size() - 1))] / kM;
  std::printf(
      "level %d: drove %.0f m, top %.1f m/s; path error 95%% %.2f m, max %.2f m at frame %d; "
      "copy %.2f..%.2f m above the ground (highest at frame %d; driven car %.2f..%.2f m); "
      "teleports %d\n",
      level, driven / kM, top, p95, rx.max_path_error / kM, rx.max_path_frame, rx.lowest / kM,
      rx.highest / kM, rx.highest_frame, sender.lowest / kM, sender.highest / kM, rx.teleports);
  ASSERT_GT(top, 30.0f) << "not at race speed";
  EXPECT_GE(rx.teleports, 1) << "no gap needed placing";
  EXPECT_LT(p95, 2.0f);
  EXPECT_LT(rx.max_path_error, 10.0f * kM);
  EXPECT_LT(rx.highest, sender.highest + 3.0f * kM);
  EXPECT_GT(rx.lowest, sender.lowest - kM);
}
INSTANTIATE_TEST_SUITE_P(Levels, RaceSpeed,
                         ::testing::Values(LevelCase{"Level1", 1}, LevelCase{"Level3", 3},
                                           LevelCase{"Level5", 5}, LevelCase{"Level6", 6}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Levels, Loopback,
                         ::testing::Values(LevelCase{"Level1", 1}, LevelCase{"Level2", 2},
                                           LevelCase{"Level3", 3}, LevelCase{"Level4", 4},
                                           LevelCase{"Level5", 5}, LevelCase{"Level6", 6}),
                         case_name);

}  // namespace
