// Control recordings: the ".con" reader with its checks, the shared play
// index, appends, and a recording taken in one run that drives the same car
// along the same path in another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/bytes.h"
#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_snapshot.h"
#include "race/control_record.h"
#include "race/playback.h"
#include "race/record_hooks.h"
#include "tests/race/oval_world.h"
#include "tests/race/race_fixture.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tools/demo/car_demo.h"
#include "tools/demo/record_demo.h"

namespace {

// Checks control recordings on two scales: the loader, the sample store and the play index with a
// tiny file, then a car driven over the oval from recorded data. The small tests write a file with
// put, load it through kPath into slot 3 and read it back with control_record_play; play reads at
// one index shared by the slots, and the caller has to advance it. The long test notes controls
// and positions in a first run, writes them as files, and holds two further runs against those
// positions byte for byte. Recording state is global, so it is reset before and after use.
constexpr char kPath[] = "data\\tracks\\oval\\record\\car3.con";

// Resets on both sides because the slots and the play index outlive a test; a leftover index of 3
// would make the next test's first play read past its samples.
class ControlRecord : public RaceTest {
 protected:
  ControlRecord() { control_record_test_reset(); }
  ~ControlRecord() override { control_record_test_reset(); }
  // Must write the file that kPath names: the same path without the data folder and with forward
  // slashes. Otherwise the load ends in the missing-file error.
  void put(const std::vector<uint8_t>& bytes) {
    write("tracks/oval/record/car3.con", std::string(bytes.begin(), bytes.end()));
  }
};

// The values have exact float forms and differ from sample to sample, so a wrong index shows. The
// last throttle is 0, as past the end; there the brake of 0.75 and the steering of 0.5 tell the
// two apart.
std::vector<ControlSample> three_samples() {
  return {{0.5f, 0.0f, -0.25f, 0, 0}, {1.0f, 0.0f, 0.0f, 0, 0}, {0.0f, 0.75f, 0.5f, 0, 0}};
}

TEST_F(ControlRecord, PlaysTheLoadedSamplesAtTheSharedIndexThenZeros) {
  put(record_demo_control_file(three_samples()));
  control_record_load(kPath, 3);
  ASSERT_EQ(control_record_count(3), 3);
  EXPECT_EQ(control_record_capacity(3), 3);
  // Start values that no sample holds, so a play that wrote nothing would fail at the first
  // comparison.
  ControlSample out{9, 9, 9, 7, -1};
  for (int i = 0; i < 3; ++i) {
    control_record_play(&out, 3);
    EXPECT_FLOAT_EQ(out.throttle, three_samples()[size_t(i)].throttle) << "sample " << i;
    EXPECT_FLOAT_EQ(out.brake, three_samples()[size_t(i)].brake);
    EXPECT_FLOAT_EQ(out.steering, three_samples()[size_t(i)].steering);
    EXPECT_EQ(out.handbrake, 0);
    // Playing leaves the index where it is; this call moves it. That lets several cars read the
    // same frame.
    control_record_advance();
  }
  // Past the end, and for a car without a recording: no controls, the other
  // two words as they were.
  out = {9, 9, 9, 1, -1};
  // The index is now 3, equal to the count, so there is no sample to read.
  control_record_play(&out, 3);
  // The three started at 9, so the sum would be 27 had play left them alone.
  EXPECT_EQ(out.throttle + out.brake + out.steering, 0.0f);
  EXPECT_EQ(out.handbrake, 1);
  EXPECT_EQ(out.look_direction, -1);
  control_record_reset();
  out = {9, 9, 9, 1, -1};
  control_record_play(&out, 4);
  EXPECT_EQ(out.throttle + out.brake + out.steering, 0.0f);
  // Slot 4 was played in between without using up the index, so slot 3 still gives sample 0.
  control_record_play(&out, 3);
  EXPECT_FLOAT_EQ(out.throttle, 0.5f);
}

TEST_F(ControlRecord, AppendsOverwriteTheLastEntryOnceTheBufferIsFull) {
  put(record_demo_control_file(three_samples()));
  control_record_load(kPath, 3);
  const ControlSample s{0.125f, 0.0f, 0.0f, 0, 0};
  // The file sized the buffer to three entries and filled it, so this append has no free place.
  control_record_add(&s, 3);
  // The count goes on past the capacity: 4 here, while the last stored entry is at index 2. It is
  // therefore no bound for indexing the samples.
  EXPECT_EQ(control_record_count(3), 4);
  EXPECT_FLOAT_EQ(control_record_sample(3, 2)->throttle, 0.125f);
  // Sample 1 keeps its own throttle; the append replaced just the last entry.
  EXPECT_FLOAT_EQ(control_record_sample(3, 1)->throttle, 1.0f);
  // Without a buffer nothing is kept.
  control_record_add(&s, 5);
  EXPECT_EQ(control_record_count(5), 0);
  control_record_free_all();
  EXPECT_EQ(control_record_count(3), 0);
  EXPECT_EQ(control_record_sample(3, 0), nullptr);
}

TEST_F(ControlRecord, AMissingFileIsFatal) {
  // No put comes before this, so the folder holds no recording. The message repeats the path as it
  // was passed, backslashes included.
  EXPECT_FATAL(control_record_load(kPath, 3),
               "Couldn't find control recording file data\\tracks\\oval\\record\\car3.con.");
}

// Files that leave the car without a recording.
struct BadFile {
  const char* name;
  std::vector<uint8_t> bytes;
};
// GoogleTest finds this by its name and prints the case name; without it a failure would show the
// raw bytes of the struct, pointers included.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Eight bytes and no samples, so a count above 0 claims more than the file holds.
std::vector<uint8_t> header(uint32_t version, uint32_t count) {
  ByteWriter w;
  w.write_le32(version);
  w.write_le32(count);
  return w.buffer();
}
std::vector<uint8_t> short_by_one() {
  std::vector<uint8_t> b = record_demo_control_file(three_samples());
  // The count still says three, but the data is a byte too short for them.
  b.pop_back();
  return b;
}
std::vector<uint8_t> not_a_number() {
  std::vector<ControlSample> s = three_samples();
  // NaN compares false with everything, so a plain "too small or too large" test lets it pass. The
  // samples around it are good, yet the whole file is refused.
  s[1].brake = std::numeric_limits<float>::quiet_NaN();
  return record_demo_control_file(s);
}
// Finite, but far beyond any steering lock.
std::vector<uint8_t> beyond_range() {
  std::vector<ControlSample> s = three_samples();
  s[2].steering = 1e23f;
  return record_demo_control_file(s);
}

// Adds the parameter through WithParamInterface because ControlRecord already is a Test;
// TestWithParam would bring in a second Test base.
class ControlRecordBadFile : public ControlRecord, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ControlRecordBadFile, LeavesTheCarWithoutARecording) {
  put(GetParam().bytes);
  // Unlike a missing file, a bad one is not fatal: the load returns and the slot stays empty.
  control_record_load(kPath, 3);
  EXPECT_EQ(control_record_count(3), 0);
  EXPECT_EQ(control_record_capacity(3), 0);
  ControlSample out{1, 1, 1, 0, 0};
  control_record_play(&out, 3);
  EXPECT_EQ(out.throttle, 0.0f);
}

// The case version_1 has a count of 0, so the version alone can be the reason for refusing it. A
// count of 0xFFFFFFFF is -1 as a signed 32-bit number, and its size in bytes overflows 32 bits.
INSTANTIATE_TEST_SUITE_P(Files, ControlRecordBadFile,
                         ::testing::Values(BadFile{"empty", {}}, BadFile{"version_1", header(1, 0)},
                                           BadFile{"no_count", {0, 0, 0, 0}},
                                           BadFile{"short_by_one_byte", short_by_one()},
                                           BadFile{"count_beyond_the_file", header(0, 1000)},
                                           BadFile{
                                               "count_beyond_the_cap",
                                               header(0, uint32_t(kControlRecordMaxSamples) + 1)},
                                           BadFile{"count_of_four_billion", header(0, 0xFFFFFFFFu)},
                                           BadFile{"not_a_number", not_a_number()},
                                           BadFile{"beyond_range", beyond_range()}),
                         case_name);

// --- A recording from one run drives the car of another ---------------------

std::vector<ControlSample>* taken_controls = nullptr;
// The hook is a plain function pointer and cannot capture, so it reaches its vector through
// taken_controls, which must be set before the first recorded step.
void take_controls(int, const CarControls* c) {
  taken_controls->push_back({c->throttle, c->brake, c->steering, c->handbrake, c->look});
}

// 684 frames, with one control sample and one position for each.
constexpr int kFrames = 12 * 57;

void write_record(const std::string& name, const std::vector<uint8_t>& b) {
  // Taken from the current directory at the time of the call, so a run writes its files after
  // building its world and before loading them.
  const std::string folder = std::filesystem::current_path().string() + "/data/tracks/oval/record/";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// Starts from the hooks in place and lets the recordings fill in theirs, so the world's other car
// and physics hooks stay. The resets come first to drop the samples and indices of the run before.
void join_recordings() {
  control_record_test_reset();
  playback_test_reset();
  CarNeighbours car = car_neighbours();
  CarPhysicsNeighbours physics = car_physics_neighbours();
  CarFrameNeighbours frame_hooks{};
  race_recordings_fill_car_hooks(&car, &physics, &frame_hooks);
  car_set_neighbours(&car);
  car_set_physics_neighbours(&physics);
  car_set_frame_neighbours(&frame_hooks);
}

// One physics frame as the race frame computes it, with the recordings'
// shared indices advanced.
void race_physics_frame(PhysicsFrame* slot, int f) {
  slot->frame_number = f;
  car_begin_frame(slot);
  for (int i = 0; i < car_count; ++i) car_step(i);
  car_collide_cars();
  // Moved once per frame, after the cars have stepped; inside the loop car 1 would read the sample
  // of the next frame.
  control_record_advance();
  playback_advance();
  ++car_frame_number;
}

// Each run has a block of its own, so its world is gone before the next is built; the controls,
// positions and path live outside.
TEST(ControlRecordRuns, ARecordingTakenInOneRunDrivesTheSamePathInAnother) {
  std::vector<ControlSample> controls;
  std::vector<Vector3> positions;
  std::vector<PathFrame> path;
  {
    // The first run: the player's car from the grid snapshot on the
    // scripted driver, its controls taken by the step and its path noted.
    // Both runs draw the same random numbers.
    OvalWorld world(1, kControlPlayer);
    const std::vector<uint8_t> snapshot = car_demo_oval_grid_snapshot(0);
    write_record("car0.phy", snapshot);
    car_read_physics_snapshot(car_track_record_path(0, "phy").c_str(), &cars[0].snapshot);
    car_apply_physics_snapshot(&cars[0], &cars[0].snapshot);
    game_srand(1);
    CarPhysicsNeighbours physics = car_physics_neighbours();
    physics.control_record_append = take_controls;
    car_set_physics_neighbours(&physics);
    taken_controls = &controls;
    cars[0].record_controls = 1;
    PhysicsFrame slot{};
    for (int f = 0; f < kFrames; ++f) {
      const ControlSample s = session_scripted_controls(0);
      oval_player_controls = {s.throttle, s.brake, s.steering, 0, 0};
      race_physics_frame(&slot, f);
      // Noted after step f at index f, which is where the later runs look after their own step f.
      positions.push_back(cars[0].reference_point);
      PathFrame p{};
      p.position = cars[0].reference_point;
      p.right = cars[0].right;
      p.up = cars[0].up;
      p.forward = cars[0].forward;
      p.impact_terrain = p.dominant_terrain = kPlaybackNoTerrain;
      path.push_back(p);
    }
    taken_controls = nullptr;
    // A missing or doubled sample would shift the rest of the recording by a frame, so the test
    // stops here.
    ASSERT_EQ(controls.size(), size_t(kFrames));
    // It got round the first turn.
    EXPECT_GT(positions.back().z, 0.0f);
  }
  // Each run has a game folder of its own.
  const std::vector<uint8_t> con = record_demo_control_file(controls),
                             ply = record_demo_path_file(path);
  {
    // The second run: the car from its control recording follows the path.
    OvalWorld world(1, kControlNone);
    write_record("car0.phy", car_demo_oval_grid_snapshot(0));
    write_record("car0.con", con);
    join_recordings();
    // Just the controls come from the file; the motion is still simulated, so equal positions mean
    // the physics repeats itself exactly.
    car_set_control_source(0, kControlRecorded, kMotionSimulated);
    game_srand(1);
    ASSERT_EQ(control_record_count(0), kFrames);
    PhysicsFrame slot{};
    for (int f = 0; f < kFrames; ++f) {
      race_physics_frame(&slot, f);
      const Vector3 p = cars[0].reference_point, q = positions[size_t(f)];
      // Compares bytes, not within a tolerance, since a small difference would feed into the steps
      // after it. Stopping at the first mismatch names the frame where the runs part.
      ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0)
          << "frame " << f << ": (" << p.x << ", " << p.y << ", " << p.z << ") against (" << q.x
          << ", " << q.y << ", " << q.z << ")";
    }
  }
  {
    // A third run: slot 1 replays the path in its frame records.
    OvalWorld world(2, kControlNone);
    write_record("car1.ply", ply);
    join_recordings();
    car_set_control_source(0, kControlNone, kMotionOut);
    car_set_control_source(1, kControlNone, kMotionPath);
    ASSERT_EQ(playback_count(1), kFrames);
    PhysicsFrame slot{};
    for (int f = 0; f < kFrames; ++f) {
      race_physics_frame(&slot, f);
      // Frame f has to show path entry f: the index is 0 during the first frame and moves at its
      // end.
      const Vector3 p = slot.cars[1].position;
      ASSERT_EQ(std::memcmp(&p, &positions[size_t(f)], sizeof p), 0) << "frame " << f;
    }
  }
  // This test has no fixture, so it clears the global recordings and hooks itself.
  control_record_test_reset();
  playback_test_reset();
  car_set_frame_neighbours(nullptr);
}

}  // namespace
