// The car-state stream on a client: the sender's steps and messages, and the
// receiver's checks, with a table of forged frames none of which reaches the
// buffers or the physics.
#include "Multiplayer/net_car_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Multiplayer/remote_car.h"
#include "NetClient/car_state_codec.h"
#include "core/clock.h"
#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/thread_context.h"
#include "tests/race/oval_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"

namespace {

// Drives the stream from both ends without a network. Outgoing datagrams land in the shared vector
// `sent` through a hook, while incoming frames are built in memory by the codec's own writer, some
// then damaged byte by byte, and handed to the receive call. The fixture rebuilds the world and
// the stream's global state for each test, since sender, receive buffers and refusal counters
// outlive a single call. Sender tests read `sent`; receiver tests read the per-slot buffers and
// compare car state around the drive step.
std::vector<std::vector<uint8_t>> sent;
void capture(const uint8_t* data, size_t size) { sent.emplace_back(data, data + size); }
int local_slot() { return 0; }
// Answers yes for any slot except 2, even one past the three cars, so the refusal of slot 9 in the
// forged table cannot come from this hook.
int racing_slot(int slot) { return slot != 2; }  // slot 2 is in use but not racing

// Three cars: slot 0 the local client's, 1 a remote racer, 2 not racing.
class NetCarState : public ::testing::Test {
 protected:
  // `time_` is a member, so the fake time already exists when the clock starts here. The thread's
  // store pointer is saved before `fresh_world` redirects it to `main_store`.
  void SetUp() override {
    clock_init();
    saved_store_ = thread_context()->current_store;
    fresh_world();
  }
  // The world and the hooks go first, while the store and the clock they were set up with are
  // still in place; only then is the caller's store put back.
  void TearDown() override {
    end_world();
    thread_context()->current_store = saved_store_;
    clock_shutdown();
  }
  // A new world with the stream's state at its start: the runs of one test
  // then repeat bit for bit.
  void fresh_world() {
    end_world();
    world_ = std::make_unique<OvalWorld>(3, kControlNone);
    thread_context()->current_store = main_store;
    LT_test_reset();
    LT_Init();
    CarPhysicsNeighbours physics{};
    physics.network_controls = nc_network_controls;
    car_set_physics_neighbours(&physics);
    sent.clear();
    static const NcNeighbours hooks{
        .send_datagram = capture, .local_slot = local_slot, .slot_is_racing = racing_slot};
    nc_set_neighbours(&hooks);
    nc_init();
    nc_prediction_reset();
  }
  // Does nothing without a world, which lets `fresh_world` call it on the very first set-up. The
  // stream is reset and the physics hooks are cleared before the cars are destroyed.
  void end_world() {
    if (!world_) return;
    nc_test_reset();
    nc_remote_test_reset();
    car_set_physics_neighbours(nullptr);
    LT_Kill();
    LT_test_reset();
    world_.reset();
  }

  static NetCarRecord record_at(int slot, Vector3 p, int format = 0) {
    NetCarRecord r{};
    r.slot = slot;
    r.format = format;
    r.state.x = p.x;
    r.state.y = p.y;
    r.state.z = p.z;
    r.state.qw = 1.0f;
    r.state.throttle = 0.5f;
    return r;
  }
  // Encodes one record into a frame body, without the message id byte that starts the datagrams in
  // `sent`. A record the codec cannot write fails the test here rather than later in the receiver.
  static std::vector<uint8_t> frame_of(uint32_t frame, const NetCarRecord& r) {
    ByteWriter out;
    EXPECT_TRUE(netcar_write_frame(out, frame, &r, 1));
    return out.buffer();
  }

  FakeTime time_;
  std::unique_ptr<OvalWorld> world_;
  Store* saved_store_ = nullptr;
};

TEST_F(NetCarState, SenderSendsEveryStepOfItsLevelAndTimedWhenAsked) {
  struct Case {
    int level;
    size_t bytes;  // message size
    int sends;     // in 38 frames
  };
  // Level 1 sends 25 bytes in every frame, so 38 messages. Level 6 sends 11 bytes and only 2
  // messages in frames 0 to 37.
  for (const Case& c : {Case{1, 1 + 4 + 2 + 18, 38}, Case{6, 1 + 4 + 2 + 4, 2}}) {
    nc_init();
    sent.clear();
    ASSERT_EQ(nc_set_compression(c.level), 1);
    for (int f = 0; f < 38; ++f) nc_sender_frame(f, 0);
    // Stops the test on a wrong count, so `sent[0]` below is never read from an empty vector.
    ASSERT_EQ(int(sent.size()), c.sends) << "level " << c.level;
    EXPECT_EQ(sent[0].size(), c.bytes);
    // The first byte carries the level: 36 for level 1, 41 for level 6. Timed messages use a
    // second range, 41 plus the level, so 47 at level 6, and are 10 bytes longer.
    EXPECT_EQ(sent[0][0], 35 + c.level);
  }
  // A request of the clock synchronisation makes the next one timed, once.
  nc_request_timed_state();
  // `sent` still holds the two messages of the level 6 run. Frames 38 and 57 each add one: the
  // first uses up the request, the second is plain again.
  nc_sender_frame(38, 0);
  nc_sender_frame(57, 0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2][0], 41 + 6);
  EXPECT_EQ(sent[2].size(), 1 + 10 + 4 + 2 + 4u);
  EXPECT_EQ(sent[3][0], 35 + 6);
  // A level from outside 1..6 keeps the old one.
  EXPECT_EQ(nc_set_compression(0), 0);
  EXPECT_EQ(nc_set_compression(7), 0);
  EXPECT_EQ(nc_level(), 6);
  // The step is given in hundredths of a frame, so 950 reads back as 9.5. Level 0 is refused here
  // as well.
  EXPECT_EQ(nc_set_send_step(6, 950), 1);
  EXPECT_FLOAT_EQ(nc_send_step(6), 9.5f);
  EXPECT_EQ(nc_set_send_step(0, 100), 0);
}

TEST_F(NetCarState, ReducedFormatsKeepTheReceiversHeightAndASecondRecordChangesNothing) {
  const Vector3 p = cars[1].position;
  cars[1].position.y = 12.5f;  // the receiver's own idea of the height
  // The 99 is a decoy height: format 2 must not deliver it, and the stored sample has to show 12.5
  // instead.
  NetCarRecord r = record_at(1, {p.x + 1, 99.0f, p.z + 2}, 2);
  const std::vector<uint8_t> first = frame_of(40, r);
  ASSERT_EQ(nc_receive_frame(40, first.data(), first.size()), 1);
  NcCarReceive* in = nc_receive_state(1);
  ASSERT_EQ(tsbuf_count(in->states), 1);
  NcStateSample s = tsbuf_get<NcStateSample>(tsbuf_newest(in->states));
  EXPECT_EQ(s.y, 12.5f);
  EXPECT_EQ(s.rough, 1);
  EXPECT_NEAR(s.x, p.x + 1, 0.01f);
  // The same car and frame again, elsewhere: dropped.
  r.state.x += 50;
  const std::vector<uint8_t> second = frame_of(40, r);
  // The call still returns 1, because the frame itself is well formed; only its duplicate record
  // is dropped. The sample must stay at p.x + 1, not p.x + 51.
  ASSERT_EQ(nc_receive_frame(40, second.data(), second.size()), 1);
  ASSERT_EQ(tsbuf_count(in->states), 1);
  s = tsbuf_get<NcStateSample>(tsbuf_newest(in->states));
  EXPECT_NEAR(s.x, p.x + 1, 0.01f);
}

struct ForgedCase {
  const char* name;
  std::vector<uint8_t> (*bytes)(int target);  // the frame body, given the target frame
};
// GoogleTest finds this by overload lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> frame_bytes(uint32_t frame, NetCarRecord r) {
  ByteWriter out;
  netcar_write_frame(out, frame, &r, 1);
  return out.buffer();
}
// A plausible record 30 units from the car along x, at full throttle. If one slipped through, the
// offset would give the driver something to correct and the throttle would show in the control
// table.
NetCarRecord near_car(int slot, int format = 0) {
  NetCarRecord r{};
  r.slot = slot;
  r.format = format;
  r.state.x = cars[slot].position.x + 30.0f;
  r.state.y = cars[slot].position.y;
  r.state.z = cars[slot].position.z;
  r.state.qw = 1.0f;
  r.state.throttle = 1.0f;
  return r;
}
void put_float(std::vector<uint8_t>& b, size_t at, float f) {
  const uint32_t u = std::bit_cast<uint32_t>(f);
  std::memcpy(&b[at], &u, 4);
}

// Each entry is a function, not ready-made bytes, because `near_car` reads `cars`, which is only
// set up once the fixture has built a world.
const ForgedCase kForged[] = {
    {"OwnSlot", [](int t) { return frame_bytes(uint32_t(t), near_car(0)); }},
    {"NotRacingSlot", [](int t) { return frame_bytes(uint32_t(t), near_car(2)); }},
    {"SlotBeyondTheRace",
     [](int t) {
       // Built for car 1 and renumbered afterwards, so that `cars` is not indexed with 9.
       NetCarRecord r = near_car(1);
       r.slot = 9;
       return frame_bytes(uint32_t(t), r);
     }},
    {"FrameBeforeZero",
     [](int) {
       NetCarRecord r = near_car(1);
       // Frame 2 with a delta of 5 puts the record at frame -3.
       r.delta = 5;
       return frame_bytes(2, r);
     }},
    {"FrameFarAhead", [](int t) { return frame_bytes(uint32_t(t + 229), near_car(1)); }},
    {"FarOutsideTheTrack",
     [](int t) {
       NetCarRecord r = near_car(1);
       r.state.x = 1.0e7f;
       return frame_bytes(uint32_t(t), r);
     }},
    {"CompactFloatAtItsLargest",
     [](int t) {
       NetCarRecord r = near_car(1, 1);
       r.state.z = -std::ldexp(1.0f, 40);
       return frame_bytes(uint32_t(t), r);
     }},
    {"NanPosition",
     [](int t) {
       std::vector<uint8_t> b = frame_bytes(uint32_t(t), near_car(1));
       // In a format 0 frame with one record, x starts at byte 6 and the height at byte 10. The
       // values are patched in after encoding, so the writer never sees them.
       put_float(b, 6, std::numeric_limits<float>::quiet_NaN());
       return b;
     }},
    {"InfiniteHeight",
     [](int t) {
       std::vector<uint8_t> b = frame_bytes(uint32_t(t), near_car(1));
       put_float(b, 10, std::numeric_limits<float>::infinity());
       return b;
     }},
    {"ZeroQuaternion",
     [](int t) {
       NetCarRecord r = near_car(1);
       // The other three components are already zero from `r{}`, so no rotation can be recovered
       // by normalising.
       r.state.qw = 0.0f;
       return frame_bytes(uint32_t(t), r);
     }},
    {"ClaimsTwoRecordsHoldsOne",
     [](int t) {
       std::vector<uint8_t> b = frame_bytes(uint32_t(t), near_car(1));
       b[3] = 0x02;
       return b;
     }},
    {"TrailingBytes",
     [](int t) {
       std::vector<uint8_t> b = frame_bytes(uint32_t(t), near_car(1));
       b.push_back(0);
       b.push_back(0);
       return b;
     }},
    {"CutShort",
     [](int t) {
       std::vector<uint8_t> b = frame_bytes(uint32_t(t), near_car(1));
       b.resize(b.size() - 3);
       return b;
     }},
};

class ForgedRecords : public NetCarState, public ::testing::WithParamInterface<ForgedCase> {};

// The stream reaches the physics only through the driver: forces, torques,
// a teleport and the network control table. After a forged frame the driver
// must leave every car exactly as it finds it, frame after frame.
TEST_P(ForgedRecords, NeverReachTheBuffersOrThePhysics) {
  const ForgedCase& c = GetParam();
  // Puts both remote cars under network control, so the driver has a reason to act on them. Slot 0
  // keeps the control source the world gave it.
  for (int slot : {1, 2}) car_set_control_source(slot, kControlNetwork, kMotionSimulated);
  for (int a = 100; a < 160; ++a) {
    // Ten frames run clean first, then the forged frame arrives once at 110, and 49 more frames
    // follow to catch a delayed effect.
    if (a == 110) {
      const std::vector<uint8_t> b = c.bytes(a);
      nc_receive_frame(a, b.data(), b.size());
      // The sum is used because some cases are refused as a whole frame and others as a single
      // record; either way exactly one refusal is counted.
      EXPECT_EQ(nc_refused_frames() + nc_refused_records(), 1) << c.name;
    }
    for (int slot = 0; slot < 3; ++slot) {
      // A copy, while `after` is a reference to the live car. The comparison brackets the driver
      // call alone, so movement from `world_->frame()` does not count. `memcmp` demands identical
      // bits, which a float comparison would not for NaN or signed zero.
      const CarState before = cars[slot];
      nc_drive_remote_car(a, slot);
      const CarState& after = cars[slot];
      ASSERT_EQ(std::memcmp(&before.position, &after.position, sizeof(Vector3)), 0) << c.name;
      ASSERT_EQ(std::memcmp(&before.momentum, &after.momentum, sizeof(Vector3)), 0) << c.name;
      ASSERT_EQ(std::memcmp(&before.force, &after.force, sizeof(Vector3)), 0) << c.name;
      ASSERT_EQ(std::memcmp(&before.torque, &after.torque, sizeof(Vector3)), 0) << c.name;
      ASSERT_EQ(std::memcmp(&before.forward, &after.forward, sizeof(Vector3)), 0) << c.name;
      const ControlSample& control = nc_network_control(slot);
      ASSERT_EQ(control.throttle, 0.0f) << c.name;
      ASSERT_EQ(control.steering, 0.0f) << c.name;
    }
    world_->frame();
  }
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(tsbuf_count(nc_receive_state(slot)->states), 0) << c.name << " slot " << slot;
    EXPECT_EQ(tsbuf_count(tsbuf_window_buffer(nc_receive_state(slot)->prediction)), 0) << c.name;
    EXPECT_EQ(nc_receive_state(slot)->last_frame, -1) << c.name;
  }
  // The same frame unforged does reach car 1 at the next frame: the check
  // above can fail.
  const std::vector<uint8_t> good = frame_bytes(160, near_car(1));
  ASSERT_EQ(nc_receive_frame(160, good.data(), good.size()), 1);
  // Taken after receiving and before driving, so a difference can only come from the driver acting
  // on the accepted record.
  const Vector3 force = cars[1].force;
  nc_drive_remote_car(160, 1);
  EXPECT_NE(std::memcmp(&force, &cars[1].force, sizeof(Vector3)), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Receiver, ForgedRecords, ::testing::ValuesIn(kForged), case_name);

}  // namespace
