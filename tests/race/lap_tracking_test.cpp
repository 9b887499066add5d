// Lap tracking on the demo oval's lap line: crossings, gates, finishes,
// positions, the wrong way, the line geometry and the network coordinates.
#include "race/lap_tracking.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "race/car.h"
#include "race/grid.h"
#include "store/main_store.h"
#include "store/thread_context.h"
#include "tests/race/race_fixture.h"
#include "tests/support/case_names.h"
#include "tools/demo/lap_demo.h"

namespace {

// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

struct LapCall {
  int car, lap;
  float time;
};
std::vector<LapCall> g_laps;

class LapTracking : public RaceTest {
 protected:
  LapTracking() : saved_store(thread_context()->current_store) {
    build_catalogues();
    choose_track("oval");
    thread_context()->current_store = main_store;
    LT_test_reset();
    race_event_grid_test_reset();
    g_laps.clear();
  }
  ~LapTracking() override {
    LT_Kill();
    LT_test_reset();
    race_event_grid_test_reset();
    thread_context()->current_store = saved_store;
  }
  void init(int count, const std::string& line = lap_demo_oval_line()) {
    write("tracks/oval/oval.lt", line);
    car_count = count;
    LT_Init();
    lengths = LT_segment_lengths(LT_GetLine());
    lap = LT_total_length(lengths);
  }
  // Car i at lap distance d (from the start of segment 0), `side` to the
  // right of the line.
  void put(int i, float d, float side = 0.0f) {
    d = std::fmod(d, lap);
    if (d < 0.0f) d += lap;
    Vector3 p, along;
    LT_pos_at_distance(&p, &along, LT_GetLine(), lengths, d);
    cars[i].reference_point = {p.x + along.z * side, p.y, p.z - along.x * side};
    cars[i].forward = along;
  }
  // The lap distance of the start line.
  float start_line() const { return LT_length_to_start(lengths); }
  // Drives the cars from their distances by `step` per update, `frames` times.
  void drive(std::vector<float>& at, float step, int frames) {
    for (int f = 0; f < frames; ++f) {
      for (size_t i = 0; i < at.size(); ++i) {
        at[i] += step;
        put(int(i), at[i]);
      }
      LT_Update();
    }
  }
  Store* saved_store;
  LapLengths lengths;
  float lap = 0;
};

TEST_F(LapTracking, DemoLineHoldsFortyPointsWithTheStartAtPointFive) {
  init(1);
  EXPECT_EQ(LT_GetPointCount(), 40);
  EXPECT_EQ(LT_GetStartSegment(), 4);
  EXPECT_NEAR(lap, (2 * 200.0f + 2 * 3.14159265f * 68.0f) * kM, 2.0f * kM);
  const LapTrackCar* c = LT_GetCarRecord(0);
  EXPECT_EQ(c->segment, 3);  // behind the line
  EXPECT_EQ(c->position, 0);
  EXPECT_EQ(c->finish_time, kLapNoFinishTime);
}

TEST_F(LapTracking, FirstCrossingFromBehindStartsTheRaceAndTheNextCompletesALap) {
  init(1);
  LT_SetLapCallback([](int car, int number, float time) { g_laps.push_back({car, number, time}); });
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 60);  // 30 m: over the line
  const LapTrackCar* c = LT_GetCarRecord(0);
  EXPECT_EQ(c->laps, 1);
  EXPECT_EQ(c->started, 1);
  EXPECT_EQ(c->last_lap_time, 0.0f);
  EXPECT_TRUE(g_laps.empty());
  EXPECT_EQ(LT_GetCarLaps(0), 1);

  const int frames = int(lap / (0.5f * kM));
  drive(at, 0.5f * kM, frames);
  ASSERT_EQ(g_laps.size(), 1u);
  EXPECT_EQ(g_laps[0].lap, 1);
  // Timed from the race clock's 0.
  EXPECT_GT(g_laps[0].time, float(frames) / 57.0f);
  EXPECT_EQ(LT_GetCarLaps(0), 2);
  EXPECT_NEAR(LT_GetCarRaceProgress(0), 1.0f, 0.1f);
}

// Driving the lap the wrong way passes every gate too: neither backing over
// the line nor driving forward over it again after a lap the wrong way is a
// lap, and the lap's clock runs on; the next lap driven forward counts.
TEST_F(LapTracking, CrossingsAfterDrivingTheWrongWayAreNoLaps) {
  init(1);
  LT_SetLapCallback([](int car, int number, float time) { g_laps.push_back({car, number, time}); });
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 60);  // 20 m past the line
  const LapTrackCar* c = LT_GetCarRecord(0);
  ASSERT_EQ(c->laps, 1);
  const int backwards = int((lap + 40.0f * kM) / (0.5f * kM));
  drive(at, -0.5f * kM, backwards);  // a lap the wrong way and 20 m on behind the line
  EXPECT_EQ(c->laps, 1);
  EXPECT_TRUE(g_laps.empty());
  drive(at, 0.5f * kM, 60);  // forward over the line again
  EXPECT_EQ(c->laps, 1);
  EXPECT_TRUE(g_laps.empty());
  EXPECT_EQ(c->lap_start_time, 0.0f);
  EXPECT_EQ(LT_GetCarLaps(0), 1);
}

TEST_F(LapTracking, MissedGateBlocksTheLap) {
  init(1);
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 60);
  ASSERT_EQ(LT_GetCarRecord(0)->laps, 1);
  // Across the infield past the gate at the end of segment 24 (the north
  // straight), 30 m inside it.
  Vector3 gate = LT_GetLine()[26];
  for (int f = 0; f < int(lap / (0.5f * kM)) + 40; ++f) {
    at[0] += 0.5f * kM;
    put(0, at[0]);
    const Vector3& p = cars[0].reference_point;
    if (std::fabs(p.x - gate.x) < 6.0f * kM && p.z > 0) put(0, at[0], -30.0f * kM);
    LT_Update();
  }
  const LapTrackCar* c = LT_GetCarRecord(0);
  EXPECT_FALSE(c->gates_seen.test(25));  // entering segment 25 through its gate
  EXPECT_EQ(c->laps, 1);
  EXPECT_EQ(LT_GetCarLaps(0), 1);
}

TEST_F(LapTracking, CarFinishesAtTheCrossingThatCompletesItsRace) {
  init(1);
  LT_SetRaceLaps(1);
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 60);
  EXPECT_EQ(LT_GetCarFinishPlace(0), -1);
  EXPECT_EQ(LT_GetCarFinishTime(0), 0.0f);  // stored as 1e9
  drive(at, 0.5f * kM, int(lap / (0.5f * kM)));
  const LapTrackCar* c = LT_GetCarRecord(0);
  ASSERT_EQ(c->finished, 1);
  EXPECT_EQ(LT_GetCarFinishPlace(0), 0);
  EXPECT_GT(LT_GetCarFinishTime(0), 10.0f);
  EXPECT_LT(LT_GetCarFinishTime(0), LT_GetRaceTime());
  EXPECT_NEAR(c->finish_progress, 80.0f, 0.1f);
}

TEST_F(LapTracking, EqualProgressRanksTheLaterCarAheadAndSameFrameFinishersShareTheTime) {
  init(3);
  LT_SetRaceLaps(1);
  // Cars 0 and 1 side by side on one point, car 2 well behind.
  std::vector<float> at = {start_line() - 10.0f * kM, start_line() - 10.0f * kM,
                           start_line() - 60.0f * kM};
  for (int i = 0; i < 3; ++i) put(i, at[size_t(i)]);
  drive(at, 0.5f * kM, 100);
  EXPECT_EQ(LT_GetCarPosition(1), 0);
  EXPECT_EQ(LT_GetCarPosition(0), 1);
  EXPECT_EQ(LT_GetCarPosition(2), 2);
  EXPECT_EQ(LT_GetCarInPosition(0), 1);
  EXPECT_EQ(LT_GetNumCars(), 3);
  drive(at, 0.5f * kM, int(lap / (0.5f * kM)) + 120);
  ASSERT_TRUE(LT_GetCarRecord(0)->finished && LT_GetCarRecord(1)->finished &&
              LT_GetCarRecord(2)->finished);
  EXPECT_EQ(LT_GetCarFinishTime(0), LT_GetCarFinishTime(1));
  EXPECT_EQ(LT_GetCarFinishPlace(0), 0);
  EXPECT_EQ(LT_GetCarFinishPlace(1), 1);
  EXPECT_EQ(LT_GetCarFinishPlace(2), 2);
}

TEST_F(LapTracking, InactiveCarIsNeitherTrackedNorRanked) {
  init(2);
  LT_SetCarActive(1, 0);
  std::vector<float> at = {start_line() - 10.0f * kM, start_line() - 5.0f * kM};
  drive(at, 0.5f * kM, 60);
  EXPECT_EQ(LT_GetCarPosition(1), -1);
  EXPECT_EQ(LT_GetCarRecord(1)->laps, 0);
  EXPECT_EQ(LT_GetNumCars(), 1);
  LT_SetCarActive(99, 1);  // no such car: nothing
}

TEST_F(LapTracking, WrongWayHoldsUntilTheCarDrivesOnIntoTheNextSegment) {
  init(1);
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 120);  // 50 m past the line, in segment 6
  const LapTrackCar* c = LT_GetCarRecord(0);
  ASSERT_EQ(c->segment, 6);
  ASSERT_EQ(c->lap_segment, 6);
  EXPECT_EQ(LT_check_wrong_way(0), 0);
  drive(at, -0.5f * kM, 40);  // back into segment 5
  ASSERT_EQ(c->segment, 5);
  EXPECT_EQ(LT_check_wrong_way(0), 1);
  drive(at, 0.5f * kM, 4);  // forward again, still in segment 5
  EXPECT_EQ(LT_check_wrong_way(0), 1);
  drive(at, 0.5f * kM, 36);  // on into segment 6, its lap segment
  ASSERT_EQ(c->segment, 6);
  EXPECT_EQ(LT_check_wrong_way(0), 0);
}

TEST_F(LapTracking, AheadOfItsLapSegmentIsTheOtherWrongWay) {
  init(1);
  std::vector<float> at = {start_line() - 10.0f * kM};
  put(0, at[0]);
  drive(at, 0.5f * kM, 100);
  // Jumped three segments on without their gates.
  at[0] += 60.0f * kM;
  drive(at, 0.5f * kM, 2);
  ASSERT_GT(LT_GetCarRecord(0)->segment, LT_GetCarRecord(0)->lap_segment);
  EXPECT_EQ(LT_check_wrong_way(0), 2);
}

TEST_F(LapTracking, ReceivedLapDistanceMovesForwardOnly) {
  init(2);
  LT_SetCarLapDistance(0, 85.5f);
  const LapTrackCar* c = LT_GetCarRecord(0);
  EXPECT_EQ(c->valid_progress, 85.5f);
  EXPECT_EQ(c->valid_laps, 2);
  EXPECT_EQ(c->laps, 2);
  EXPECT_EQ(c->next_gate, 5);
  EXPECT_EQ(c->lap_segment, 4);
  EXPECT_FLOAT_EQ(c->valid_t, 0.5f);
  EXPECT_EQ(c->gates_seen.count(), 4u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {80.0f, -1.0f, nan, std::numeric_limits<float>::infinity(), 121.0f}) {
    LT_SetCarLapDistance(0, bad);
    EXPECT_EQ(c->valid_progress, 85.5f) << bad;
  }
  LT_SetCarLapDistance(-1, 10.0f);
  LT_SetCarLapDistance(16, 10.0f);

  // The gap from the leader (2 laps, last gate 4) to car 1 (1 lap, gate 7).
  LT_SetCarLapDistance(1, 48.5f);
  LT_Update();
  EXPECT_EQ(LT_GetCarPosition(0), 0);
  EXPECT_FLOAT_EQ(LT_leader_gap_laps(), 1.0f + (4.0f - 7.0f) / 40.0f);
  EXPECT_EQ(LT_leader_gap_segments(), 40 + 4 - 7);
}

TEST_F(LapTracking, LeaderGapWithoutASecondCarIsTheRaceLength) {
  init(1);
  LT_SetRaceLaps(7);
  LT_Update();
  EXPECT_EQ(LT_leader_gap_laps(), 7.0f);
  EXPECT_EQ(LT_leader_gap_segments(), 7);
  LT_SetCarActive(0, 0);
  LT_Update();
  EXPECT_EQ(LT_leader_gap_laps(), 0.5f);
  EXPECT_EQ(LT_leader_gap_segments(), 5);
}

TEST_F(LapTracking, DistanceAlongTheLineEndsAtTheLastSegmentAndRefusesOutsideIt) {
  init(1);
  Vector3 p{}, along{};
  LT_pos_at_distance(&p, &along, LT_GetLine(), lengths, lap);
  // The end of the last segment is control point 1 (the line's first
  // segment begins there).
  EXPECT_NEAR(p.x, LT_GetLine()[1].x, 1e-3f * kM);
  EXPECT_NEAR(p.z, LT_GetLine()[1].z, 1e-3f * kM);
  EXPECT_NEAR(along.x, 1.0f, 1e-3f);
  LT_pos_at_distance(&p, &along, LT_GetLine(), lengths, 0.0f);
  EXPECT_NEAR(p.x, LT_GetLine()[1].x, 1e-3f * kM);
  for (float bad : {-0.5f, lap + 1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_FATAL(LT_pos_at_distance(&p, &along, LT_GetLine(), lengths, bad),
                 "LT_pos_at_distance() called with an invalid length");
}

TEST_F(LapTracking, OffsetLinesRunBesideTheLapLineAtTheGateRadius) {
  init(1);
  const LapLine centre = LT_offset_line(0.5f);
  const LapLine inner = LT_offset_line(0.0f);
  const LapLine outer = LT_offset_line(1.0f);
  ASSERT_EQ(centre.size(), 44u);
  for (int i = 0; i < 40; ++i) {
    const Vector3& p = LT_GetLine()[size_t(i + 1)];
    EXPECT_NEAR(centre[size_t(i)].x, p.x, 1e-3f * kM) << i;
    EXPECT_NEAR(centre[size_t(i)].z, p.z, 1e-3f * kM) << i;
  }
  // Entry 2 sits beside control point 3 on the south straight (heading +x,
  // the infield at +z).
  EXPECT_NEAR(inner[2].z, (-68.0f + 8.5f) * kM, 1e-3f * kM);
  EXPECT_NEAR(outer[2].z, (-68.0f - 8.5f) * kM, 1e-3f * kM);
  EXPECT_EQ(outer[42].x, outer[2].x);
  const LapLengths inner_lengths = LT_segment_lengths(inner);
  // The inner edge is shorter by about 2 pi x 8.5.
  EXPECT_NEAR(lap - LT_total_length(inner_lengths), 2 * 3.14159265f * 8.5f * kM, 2.0f * kM);
  EXPECT_NEAR(LT_length_to_start(lengths), 80.0f * kM, 0.1f * kM);
}

TEST_F(LapTracking, TrackCoordinatesRoundTripToTheCarsPlace) {
  init(1);
  std::vector<float> at = {start_line() - 10.0f * kM};
  drive(at, 0.5f * kM, 400);  // into the east turn
  put(0, at[0], 2.5f * kM);
  LT_Update();
  LapTrackCoords k{};
  LT_car_track_coords(0, &k);
  EXPECT_NEAR(k.lateral, 2.5f * kM, 0.05f * kM);
  EXPECT_EQ(k.segment, LT_GetCarRecord(0)->segment);
  EXPECT_FLOAT_EQ(k.heading, std::atan2(cars[0].forward.x, cars[0].forward.z));
  Vector3 back{};
  LT_track_coords_to_pos(&back, k.lap_fraction, k.lateral);
  EXPECT_NEAR(back.x, cars[0].reference_point.x, 0.05f * kM);
  EXPECT_NEAR(back.z, cars[0].reference_point.z, 0.05f * kM);
  EXPECT_EQ(back.y, 0.0f);
  // The lateral offset from the centre line has the opposite sign.
  const LapLine centre = LT_offset_line(0.5f);
  EXPECT_NEAR(LT_lateral_offset(0, centre), -2.5f * kM, 0.05f * kM);
}

// A car a hair before or after a joint of two segments finds no segment
// with its nearest point inside; its coordinates still name the place it is at.
TEST_F(LapTracking, TrackCoordinatesRoundTripAtEveryPlaceOfALap) {
  init(1);
  std::vector<float> at = {0.0f};
  drive(at, 0.05f * kM, 10);  // the tracking takes up the car's place
  float worst = 0.0f, worst_at = 0.0f;
  for (float d = at[0]; d < lap; d += 0.05f * kM) {
    put(0, d, 2.5f * kM);
    LT_Update();
    LapTrackCoords k{};
    LT_car_track_coords(0, &k);
    Vector3 back{};
    LT_track_coords_to_pos(&back, k.lap_fraction, k.lateral);
    const float e =
        std::hypot(back.x - cars[0].reference_point.x, back.z - cars[0].reference_point.z);
    if (e > worst) worst = e, worst_at = d;
  }
  // The nearest-point search stops within about 0.1 m along the line.
  EXPECT_LT(worst, 0.2f * kM) << "at lap distance " << worst_at / kM << " m";
}

TEST_F(LapTracking, OrientationFromHeadingKeepsTheUpAxis) {
  Quaternion q{};
  LT_orientation_from_heading(&q, 0.5f, 0.0f, 2.0f, 0.0f);
  Matrix3 m{};
  quat_to_matrix(&m, &q);
  EXPECT_NEAR(m.m[1][1], 1.0f, 1e-5f);
  EXPECT_NEAR(m.m[2][0], std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(m.m[2][2], std::cos(0.5f), 1e-5f);
}

struct BadLine {
  const char* name;
  std::string text;
  int line;  // where reading stopped, named in the message
};
void PrintTo(const BadLine& b, std::ostream* os) { *os << b.name; }

std::string points(int n, int start, int lines) {
  std::string s = std::to_string(n) + " " + std::to_string(start) + "\n";
  for (int i = 0; i < lines; ++i)
    s += std::to_string(i * 10) + " 0 " + std::to_string(i % 2) + " 5\n";
  return s;
}

class CorruptLine : public LapTracking, public ::testing::WithParamInterface<BadLine> {};

TEST_P(CorruptLine, IsFatalNamingTheFileAndTheLine) {
  EXPECT_FATAL(init(1, GetParam().text),
               "Laptracking file data\\tracks\\oval\\oval.lt is corrupt\nline " +
                   std::to_string(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptLine,
                         ::testing::Values(BadLine{"three_points", points(3, 0, 3), 1},
                                           BadLine{"too_many_points", points(129, 0, 129), 1},
                                           BadLine{"short_read", points(10, 0, 9), 11},
                                           BadLine{"start_outside", points(10, 10, 10), 1},
                                           BadLine{"not_a_number", "5 0\n1 2 3 4\nx y z w\n", 3},
                                           // Finite, but no track reaches 1e23 m.
                                           BadLine{"beyond_range", "5 0\n1 2 3 4\n1e23 0 0 4\n", 3},
                                           BadLine{"empty", "", 1}),
                         case_name);

TEST_F(LapTracking, MissingLineIsFatal) {
  car_count = 1;
  remove("tracks/oval/oval.lt");  // the demo oval's line
  EXPECT_FATAL(LT_Init(), "Laptracking unable to open file data\\tracks\\oval\\oval.lt\n");
  choose_track("../oval");
  EXPECT_FATAL(LT_Init(), "Laptracking unable to open file data\\tracks\\../oval\\../oval.lt\n");
}

}  // namespace
