// Replay cameras and cuts: the TV camera for a car's place, cycling the
// camera kinds, the next car by race position, the cut list's add, order,
// begin and the movie through it, the free camera, auto TV and camera
// paths with their countdown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QS2/quat.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "presentation/camera.h"
#include "race/car.h"
#include "race/damage.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "replay/replay_internal.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"

namespace {

class ReplayCamera : public ::testing::Test {
 protected:
  ReplayCamera() : saved_store_(main_store) {
    main_store = store_create();
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
    camera_test_reset();
    replay_hud_test_reset();
  }
  ~ReplayCamera() override {
    replay_hud_test_reset();
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
    camera_test_reset();
    store_free(main_store);
    main_store = saved_store_;
  }
  void load(const SyntheticReplay& r) {
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    ASSERT_NE(replay_load_bytes("test", bytes.data(), bytes.size()), nullptr)
        << replay_last_error();
    replay_cut_reset();
    replay_playback_begin(nullptr);
  }
  // Two TV cameras 100 apart along x; the free camera at the first looks at the second.
  void tv_cameras() {
    replay_load_tv_cameras("no such track");
    std::vector<TvCamera>& tv = const_cast<std::vector<TvCamera>&>(replay_tv_cameras());
    tv = {TvCamera{{0, 10, 0}, 0}, TvCamera{{100, 10, 0}, 0}};
    replay_camera_setup();
  }
  // One frame of the viewer: the playback, then the camera writes its pose.
  void frame() {
    replay_playback_frame(&frame_);
    camera_update(&frame_);
  }
  Store* saved_store_;
  PhysicsFrame frame_{};
};

float length(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vector3 minus(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot3(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cameras at 100 and 115 from the car, ranges 0: the first; with the car
// at 110 and 105 from them the first stays, being preferred by 20.
TEST_F(ReplayCamera, TheNearestTvCameraWinsAndTheChosenOneIsPreferredByTwenty) {
  replay_load_tv_cameras("no such track");
  ASSERT_EQ(replay_tv_cameras().size(), 1u);  // one at the origin
  EXPECT_EQ(replay_choose_tv_camera({100, 0, 0}, -1), 0);
  // Two cameras on the x axis.
  std::vector<TvCamera>& tv = const_cast<std::vector<TvCamera>&>(replay_tv_cameras());
  tv = {TvCamera{{0, 0, 0}, 0}, TvCamera{{215, 0, 0}, 0}};
  EXPECT_EQ(replay_choose_tv_camera({100, 0, 0}, -1), 0);
  EXPECT_EQ(replay_choose_tv_camera({110, 0, 0}, 0), 0);
  EXPECT_EQ(replay_choose_tv_camera({110, 0, 0}, -1), 1);
  // A range brings a camera nearer.
  tv[0].range = 100;
  EXPECT_EQ(replay_choose_tv_camera({140, 0, 0}, 1), 0);
}

TEST_F(ReplayCamera, TheTvCameraIsChosenAtOnceThenEveryFiftyFrames) {
  load(SyntheticReplay{});
  std::vector<TvCamera>& tv = const_cast<std::vector<TvCamera>&>(replay_tv_cameras());
  tv = {TvCamera{{0, 0, 0}, 0}, TvCamera{{1000, 0, 0}, 0}};
  replay_set_camera_kind(kReplayTvCam);
  EXPECT_EQ(camera_get_mode(), 3);
  frame_.cars[0].position = {900, 0, 0};
  replay_pick_tv_camera(&frame_);
  EXPECT_EQ(replay_tv_camera_index(), 1);
  EXPECT_EQ(camera_free_pose.position.x, 1000.0f);
  replay_pick_tv_camera(&frame_);  // the frame after a change chooses again
  EXPECT_EQ(replay_tv_camera_index(), 1);
  frame_.cars[0].position = {0, 0, 0};
  for (int f = 0; f < 49; ++f) replay_pick_tv_camera(&frame_);
  EXPECT_EQ(replay_tv_camera_index(), 1);
  replay_pick_tv_camera(&frame_);  // 50 frames on
  EXPECT_EQ(replay_tv_camera_index(), 0);
  EXPECT_EQ(camera_free_pose.position.x, 0.0f);
}

// From TOWBAR the camera button goes to TVCAM, then back to COCKPIT; a
// kind whose camera mode is already on is skipped.
TEST_F(ReplayCamera, CyclingTheKindsSkipsTheModeInUseAndWrapsAfterTv) {
  load(SyntheticReplay{});
  replay_set_camera_kind(kReplayTowbar);
  replay_cycle_camera_kind();
  EXPECT_EQ(replay_camera_kind(), kReplayTvCam);
  EXPECT_EQ(replay_tv_mode(), 1);
  replay_cycle_camera_kind();
  EXPECT_EQ(replay_camera_kind(), kReplayCockpit);
  EXPECT_EQ(replay_tv_mode(), 0);
  EXPECT_EQ(camera_get_mode(), 0);
  EXPECT_EQ(replay_cut(0)->camera, kReplayCockpit);
  // CHASE's mode already on: the button goes on to SPIN.
  camera_set_mode(10);
  replay_cycle_camera_kind();
  EXPECT_EQ(replay_camera_kind(), kReplaySpin);
}

TEST_F(ReplayCamera, TheNextCarIsTheOneBehindByRacePosition) {
  SyntheticReplay r;
  r.cars = 4;
  std::vector<uint8_t> bytes = replay_fixture_file(r);
  // Race positions of keyframe 0: car 0 third, car 1 first, car 2 fourth, car 3 second.
  constexpr size_t kRecords = 4 + 4 + 8 + 5 + 4 + 4 + 4 * 15 + 4;
  const int places[4] = {2, 0, 3, 1};
  for (int j = 0; j < 4; ++j) bytes[kRecords + size_t(j) * 96 + 16] = uint8_t(places[j] << 4 | j);
  ASSERT_NE(replay_load_bytes("places", bytes.data(), bytes.size()), nullptr)
      << replay_last_error();
  car_count = 4;
  replay_cut_reset();
  replay_playback_begin(nullptr);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    replay_next_car();
    seen.push_back(replay_viewed_car());
  }
  // From car 0 (third): fourth, then the leader, second, third, fourth.
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 3, 0, 2}));
  EXPECT_EQ(car_get_view_car(), 2);
  EXPECT_EQ(replay_cut(0)->car, 2);
}

TEST_F(ReplayCamera, CutsAreAddedAfterTheSelectionAndOrderedByTheirType) {
  load(SyntheticReplay{});
  replay_cut_set_default();
  EXPECT_EQ(replay_cut(0)->start, 0);
  EXPECT_EQ(replay_cut(0)->end, 499);
  replay_go_to_tick(120);
  replay_cut_add();
  ASSERT_EQ(replay_cut_count(), 2);
  EXPECT_EQ(replay_selected_cut(), 1);
  EXPECT_EQ(replay_cut(1)->start, 120);
  replay_cut_select(0);
  replay_cut_add();
  EXPECT_EQ(replay_selected_cut(), 1);
  EXPECT_EQ(replay_cut(2)->start, 120);
  // A REVERSE cut from 100 to 300 runs from 300 down to 100; PAUSE holds its start.
  replay_cut_set(1, 100, 300, ReplayPlayMode::kReverse, kReplayChase, 7);
  EXPECT_EQ(replay_cut(1)->start, 300);
  EXPECT_EQ(replay_cut(1)->end, 100);
  EXPECT_EQ(replay_cut(1)->car, 1);  // held to the replay's cars
  replay_cut_set(2, 40, 90, ReplayPlayMode::kPause, kReplayCockpit, 0);
  EXPECT_EQ(replay_cut(2)->end, 40);
}

// The editor changes the selected cut; a new cut starts on the replay's
// driver without taking the car of the cut before; removing keeps one.
TEST_F(ReplayCamera, TheSelectedCutIsEditedAndCutsAreRemovedDownToOne) {
  SyntheticReplay r;
  r.cars = 3;
  r.names = {"", "Driver", ""};
  load(r);
  replay_cut_set_default();
  replay_set_viewed_car(2);
  EXPECT_EQ(replay_cut(0)->car, 2);
  replay_go_to_tick(120);
  replay_cut_add();
  EXPECT_EQ(replay_cut(0)->car, 2);
  EXPECT_EQ(replay_cut(1)->car, 1);
  EXPECT_EQ(replay_cut_edited(), 1);
  replay_set_viewed_car(0);
  replay_set_camera_kind(kReplayChase);
  replay_cycle_camera_kind();
  EXPECT_EQ(replay_cut(1)->car, 0);
  EXPECT_EQ(replay_cut(0)->car, 2);
  EXPECT_EQ(replay_cut(0)->camera, kReplayCockpit);
  EXPECT_EQ(replay_cut_remove(1), 1);
  EXPECT_EQ(replay_cut_count(), 1);
  EXPECT_EQ(replay_selected_cut(), 0);
  EXPECT_EQ(replay_cut_remove(0), 0);
  EXPECT_EQ(replay_cut_count(), 1);
}

// The movie plays each cut in its mode from its start and stops in PAUSE
// after the last; a REVERSE cut ends when the tick reaches its end.
TEST_F(ReplayCamera, TheMoviePlaysTheCutsInTurnAndPausesAtTheEnd) {
  load(SyntheticReplay{});
  replay_cut_set(0, 10, 30, ReplayPlayMode::kNormal, kReplayCockpit, 0);
  replay_cut_add();
  replay_cut_set(1, 300, 280, ReplayPlayMode::kReverse, kReplaySpin, 1);
  replay_movie_start();
  EXPECT_EQ(replay_current_tick(), 10);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kNormal);
  std::vector<int> ticks;
  for (int f = 0; f < 60 && replay_movie_playing(); ++f) {
    replay_playback_frame(&frame_);
    ticks.push_back(replay_current_tick());
  }
  EXPECT_FALSE(replay_movie_playing());
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(replay_current_tick(), 280);
  EXPECT_EQ(replay_viewed_car(), 1);
  EXPECT_EQ(replay_camera_kind(), kReplaySpin);
  // The first cut ran forward to 30, the second backward from 300.
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 30), ticks.end());
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 299), ticks.end());
}

// --- The free camera -----------------------------------------------------------------

struct AimCase {
  const char* name;
  Vector3 second;  // the second TV camera; the first stands at (0, 10, 0)
  Vector3 forward, up;
};
void PrintTo(const AimCase& c, std::ostream* os) { *os << c.name; }
class FreeCameraAim : public ReplayCamera, public ::testing::WithParamInterface<AimCase> {};

// The free camera starts at the first TV camera looking at the second;
// its axes stay a right-handed frame with up never pointing down.
TEST_P(FreeCameraAim, TheFreeCameraStartsAtTheFirstTvCameraLookingAtTheSecond) {
  const AimCase& c = GetParam();
  replay_load_tv_cameras("no such track");
  std::vector<TvCamera>& tv = const_cast<std::vector<TvCamera>&>(replay_tv_cameras());
  tv = {TvCamera{{0, 10, 0}, 0}, TvCamera{c.second, 0}};
  replay_camera_setup();
  const CameraPose p = replay_free_camera_pose();
  EXPECT_EQ(p.position.x, 0.0f);
  EXPECT_EQ(p.position.y, 10.0f);
  for (const auto& [got, want] : {std::pair{p.forward, c.forward}, std::pair{p.up, c.up}}) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
  }
  EXPECT_GE(p.up.y, 0.0f);
  EXPECT_NEAR(length(p.right), 1.0f, 1e-5f);
  EXPECT_NEAR(dot3(p.right, p.forward), 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FreeCameraAim,
    ::testing::Values(AimCase{"level_ahead", {100, 10, 0}, {1, 0, 0}, {0, 1, 0}},
                      AimCase{"down_and_along_z",
                              {0, 0, 10},
                              {0, -0.7071068f, 0.7071068f},
                              {0, 0.7071068f, 0.7071068f}},
                      AimCase{"straight_up", {0, 50, 0}, {0, 1, 0}, {0, 0, -1}},
                      AimCase{"same_place", {0, 10, 0}, {0, 0, 1}, {0, 1, 0}}),
    [](const auto& test) { return std::string(test.param.name); });

// Switched on the race camera flies from the saved pose; the mouse turns
// it and the button flies it; switched off the pose is kept for next time
// and the mode from before comes back.
TEST_F(ReplayCamera, TheFreeCameraFliesFromItsPoseAndKeepsItWhenSwitchedOff) {
  load(SyntheticReplay{});
  tv_cameras();
  replay_set_camera_kind(kReplayChase);
  replay_set_free_camera(1);
  EXPECT_EQ(camera_get_mode(), kCameraChopper);
  EXPECT_EQ(replay_camera_kind(), kReplayBlimp);
  EXPECT_EQ(replay_cut(0)->camera, kReplayBlimp);
  const CameraPose start = replay_free_camera_pose();
  camera_handle_event(kCameraMouseX, 20);     // turns about the world's up
  camera_handle_event(kCameraButtonDown, 0);  // flies forward
  for (int i = 0; i < 10; ++i) frame();
  const CameraPose flown = replay_free_camera_pose();
  EXPECT_GT(length(minus(flown.position, start.position)), 1.0f);
  EXPECT_GT(length(minus(flown.forward, start.forward)), 0.1f);
  EXPECT_NEAR(camera_get_pose().position.x, flown.position.x, 1e-4f);
  camera_handle_event(kCameraButtonUp, 0);

  replay_set_free_camera(0);
  EXPECT_EQ(camera_get_mode(), kCameraExternalView2);
  EXPECT_EQ(replay_camera_kind(), kReplayChase);
  EXPECT_EQ(replay_cut(0)->camera, kReplayChase);
  EXPECT_EQ(replay_free_camera_pose().position.x, flown.position.x);
  // Back on where it was left; the end of playback switches it off.
  replay_set_free_camera(1);
  EXPECT_EQ(camera_free_pose.position.z, flown.position.z);
  replay_playback_end();
  EXPECT_EQ(replay_free_camera_on(), 0);
  EXPECT_EQ(camera_get_mode(), kCameraExternalView2);
}

// --- Auto TV -------------------------------------------------------------------------------

// Changes come only at ticks that are multiples of 100, about one in three,
// each turning TV on or off in turn; SPIN comes with one of its presets.
TEST_F(ReplayCamera, AutoTvChangesTheCameraAtRandomEveryHundredTicks) {
  SyntheticReplay r;
  r.keyframes = 2000;  // ticks 0..9999
  load(r);
  game_srand(12345);
  replay_set_auto_tv(1);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  int changes = 0, spins = 0, off_tick = 0;
  int tv = replay_tv_mode(), kind = replay_camera_kind();
  while (replay_current_tick() < 9990) {
    const int tick = replay_current_tick();
    frame();
    if (replay_tv_mode() == tv && replay_camera_kind() == kind) continue;
    ++changes;
    if (tick % 100 != 0) off_tick = tick;
    EXPECT_NE(replay_tv_mode(), tv) << "at tick " << tick;
    tv = replay_tv_mode();
    kind = replay_camera_kind();
    EXPECT_EQ(replay_cut(0)->camera, kind);
    EXPECT_EQ(camera_get_mode(), kReplayKindModes[kind]);
    if (kind == kReplaySpin) {
      ++spins;
      bool preset = false;
      for (const auto& p : kReplaySpinPresets) preset |= look_yaw == p[0] && look_pitch == p[1];
      EXPECT_TRUE(preset) << "spin angles " << look_yaw << ", " << look_pitch;
    }
  }
  EXPECT_EQ(off_tick, 0) << "a change off the hundreds";
  EXPECT_GE(changes, 15);
  EXPECT_LE(changes, 55);
  EXPECT_GT(spins, 0);

  // Paused, or with a movie playing, nothing changes; the camera button ends it.
  replay_go_to_tick(200);
  replay_set_play_mode(ReplayPlayMode::kPause);
  kind = replay_camera_kind();
  for (int i = 0; i < 300; ++i) frame();
  EXPECT_EQ(replay_camera_kind(), kind);
  replay_cycle_camera_kind();
  EXPECT_EQ(replay_auto_tv(), 0);
}

// In fast forward from an odd tick the hundreds are passed by; the tick
// after each counts instead.
TEST_F(ReplayCamera, AutoTvInFastForwardAlsoTakesTheTickAfterTheHundreds) {
  SyntheticReplay r;
  r.keyframes = 2000;
  load(r);
  game_srand(99);
  replay_go_to_tick(1);
  replay_set_auto_tv(1);
  replay_set_play_mode(ReplayPlayMode::kFastForward);
  int changes = 0, tv = replay_tv_mode();
  while (replay_current_tick() < 9900) {
    const int tick = replay_current_tick();
    frame();
    if (replay_tv_mode() == tv) continue;
    tv = replay_tv_mode();
    ++changes;
    EXPECT_EQ(tick % 100, 1) << "at tick " << tick;
  }
  EXPECT_GT(changes, 5);
}

// --- Camera paths ------------------------------------------------------------------------

struct PathCase {
  const char* name;
  int start, end, pause;
  ReplayPlayMode type;
  int points;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
class CameraPathLength : public ReplayCamera, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CameraPathLength, APathHasAPointEveryFiveFramesOfItsCutAndAtLeastOne) {
  const PathCase& c = GetParam();
  ReplayCut cut{c.start, c.end, c.pause, c.type, kReplaySpin, 0, {}};
  EXPECT_EQ(replay_cut_path_length(cut), c.points);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CameraPathLength,
    ::testing::Values(PathCase{"normal", 10, 60, 0, ReplayPlayMode::kNormal, 10},
                      PathCase{"reverse", 300, 100, 0, ReplayPlayMode::kReverse, 40},
                      PathCase{"fast_forward_half", 0, 105, 0, ReplayPlayMode::kFastForward, 10},
                      PathCase{"slow_motion_twice", 0, 12, 0, ReplayPlayMode::kSlowMotion, 4},
                      PathCase{"pause_by_its_length", 40, 40, 23, ReplayPlayMode::kPause, 4},
                      PathCase{"empty_cut_one_point", 50, 50, 0, ReplayPlayMode::kNormal, 1},
                      PathCase{"short_cut_one_point", 50, 53, 0, ReplayPlayMode::kNormal, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// The countdown waits at the cut's start for 180 frames with its messages,
// then the cut plays on its own while the flown camera's pose is stored
// every 5th frame; played again, the camera passes through those points.
TEST_F(ReplayCamera, ABlimpPathIsRecordedAfterTheCountdownAndFollowedWhenTheCutPlays) {
  load(SyntheticReplay{});
  tv_cameras();
  replay_cut_set(0, 10, 60, ReplayPlayMode::kNormal, kReplayBlimp, 0);
  replay_path_countdown_start();
  EXPECT_EQ(replay_path_countdown(), kReplayPathCountdownFrames);
  EXPECT_EQ(replay_hud_message(), "RECORDING PATH IN 3");
  EXPECT_EQ(replay_current_tick(), 10);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(camera_get_mode(), kCameraChopper);
  camera_handle_event(kCameraButtonDown, 0);  // the player flies all along
  camera_handle_event(kCameraMouseX, 30);     // ... turning once
  std::vector<std::string> messages;
  std::vector<CameraPose> poses;  // the camera's pose before each frame
  int first_recorded = -1;
  for (int i = 0; i < 400 && (replay_path_countdown() > 0 || replay_cut_path_playing()); ++i) {
    poses.push_back(camera_get_pose());
    frame();
    if (first_recorded < 0 && replay_path_recording()) {
      first_recorded = i;
      EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kNormal);
      EXPECT_EQ(replay_cut(0)->path.size(), 10u);
    }
    if (messages.empty() || messages.back() != replay_hud_message())
      messages.push_back(replay_hud_message());
  }
  // Recording starts on the countdown's last frame; 50 frames are 0.8 s.
  EXPECT_EQ(first_recorded, kReplayPathCountdownFrames - 1);
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 4),
            (std::vector<std::string>{"RECORDING PATH IN 3", "RECORDING PATH IN 3 2",
                                      "RECORDING PATH IN 3 2 1", "RECORDING PATH 0.8S"}));
  EXPECT_EQ(messages[messages.size() - 2], "RECORDING PATH 0.0S");
  camera_handle_event(kCameraButtonUp, 0);
  EXPECT_EQ(replay_path_recording(), 0);
  EXPECT_EQ(replay_hud_message(), "PATH RECORDED");
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  const std::vector<ReplayCameraPathPoint> path = replay_cut(0)->path;
  ASSERT_EQ(path.size(), 10u);
  std::vector<CameraPose> recorded;
  for (size_t k = 0; k < path.size(); ++k) {
    recorded.push_back(poses[size_t(first_recorded) + 5 * k]);
    EXPECT_EQ(path[k].position.x, recorded[k].position.x) << "point " << k;
    EXPECT_EQ(path[k].position.z, recorded[k].position.z) << "point " << k;
  }
  EXPECT_GT(length(minus(path[9].position, path[0].position)), 1.0f);

  // Played: on every 5th frame the camera stands on the next point, with
  // its orientation; between points it moves on along the path.
  replay_cut_play();
  EXPECT_EQ(camera_get_mode(), kCameraChopper);
  float last_along = -1.0f;
  const Vector3 way = minus(path[9].position, path[0].position);
  for (int i = 0; i < 50; ++i) {
    frame();
    const Vector3 at = camera_get_pose().position;
    const float along = dot3(minus(at, path[0].position), way);

    // (Past the last point the clamped cubic eases back.)
    if (i <= 45) {
      EXPECT_GE(along, last_along - 1e-3f) << "frame " << i;
    }
    last_along = along;
    if (i % 5) continue;
    const ReplayCameraPathPoint& p = path[size_t(i / 5)];
    EXPECT_FLOAT_EQ(at.x, p.position.x) << "frame " << i;
    EXPECT_FLOAT_EQ(at.z, p.position.z) << "frame " << i;
    Quaternion q;
    quat_unpack32(p.orientation, &q.x, &q.y, &q.z, &q.w);
    Matrix3 m;
    quat_to_matrix(&m, &q);
    EXPECT_NEAR(camera_get_pose().forward.x, m.m[2][0], 1e-5f) << "frame " << i;
    EXPECT_NEAR(camera_get_pose().forward.z, m.m[2][2], 1e-5f) << "frame " << i;
    EXPECT_NEAR(recorded[size_t(i / 5)].forward.x, m.m[2][0], 0.01f) << "recorded, frame " << i;
    EXPECT_NEAR(recorded[size_t(i / 5)].forward.z, m.m[2][2], 0.01f) << "recorded, frame " << i;
  }
}

// A SPIN cut with a path is seen from a camera on the path looking at the
// car (TrakCam); a playback control cancels a recording, dropping the
// half path, and interrupts a movie.
TEST_F(ReplayCamera, ASpinPathIsSeenFromThePathAndAClickCancelsOrInterrupts) {
  load(SyntheticReplay{});
  tv_cameras();
  replay_cut_set(0, 100, 150, ReplayPlayMode::kNormal, kReplaySpin, 1);
  replay_path_countdown_start();
  for (int i = 0; i < 400 && (replay_path_countdown() > 0 || replay_cut_path_playing()); ++i)
    frame();
  ASSERT_EQ(replay_cut(0)->path.size(), 10u);
  replay_cut_play();
  EXPECT_EQ(camera_get_mode(), kCameraTrakCam);
  frame();
  EXPECT_FLOAT_EQ(camera_get_pose().position.x, replay_cut(0)->path[0].position.x);
  EXPECT_EQ(camera_get_pose().follow_car, 255);
  for (int i = 0; i < 100 && replay_cut_path_playing(); ++i) frame();
  EXPECT_EQ(replay_hud_message(), "PLAYBACK COMPLETE");

  EXPECT_EQ(replay_movie_interrupt(), 0);  // nothing plays
  replay_path_countdown_start();
  for (int i = 0; i < kReplayPathCountdownFrames + 10; ++i) frame();
  ASSERT_EQ(replay_path_recording(), 1);
  EXPECT_EQ(replay_movie_interrupt(), 1);
  EXPECT_EQ(replay_hud_message(), "PATH RECORDING CANCELLED");
  EXPECT_TRUE(replay_cut(0)->path.empty());
  EXPECT_EQ(camera_get_mode(), kCameraRelRelCam);
  replay_movie_start();
  EXPECT_EQ(replay_movie_interrupt(), 1);
  EXPECT_EQ(replay_hud_message(), "PLAYBACK INTERRUPTED");
  EXPECT_EQ(replay_movie_playing(), 0);
}

}  // namespace
