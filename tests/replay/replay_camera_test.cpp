// Replay cameras and cuts: the TV camera for a car's place, cycling the
// camera kinds, the next car by race position, and the cut list's add,
// order, begin and the movie through it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/path.h"
#include "presentation/camera.h"
#include "race/car.h"
#include "race/damage.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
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
  }
  ~ReplayCamera() override {
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
    camera_test_reset();
    store_free(main_store);
    main_store = saved_store_;
  }
  void load(const SyntheticReplay& r) {
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    ASSERT_NE(replay_load_bytes("test", bytes.data(), bytes.size()), nullptr) << replay_last_error();
    replay_cut_reset();
    replay_playback_begin(nullptr);
  }
  Store* saved_store_;
  PhysicsFrame frame_{};
};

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
  ASSERT_NE(replay_load_bytes("places", bytes.data(), bytes.size()), nullptr) << replay_last_error();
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
  replay_cut_set(1, 100, 300, kReplayReverse, kReplayChase, 7);
  EXPECT_EQ(replay_cut(1)->start, 300);
  EXPECT_EQ(replay_cut(1)->end, 100);
  EXPECT_EQ(replay_cut(1)->car, 1);  // held to the replay's cars
  replay_cut_set(2, 40, 90, kReplayPause, kReplayCockpit, 0);
  EXPECT_EQ(replay_cut(2)->end, 40);
}

// The movie plays each cut in its mode from its start and stops in PAUSE
// after the last; a REVERSE cut ends when the tick reaches its end.
TEST_F(ReplayCamera, TheMoviePlaysTheCutsInTurnAndPausesAtTheEnd) {
  load(SyntheticReplay{});
  replay_cut_set(0, 10, 30, kReplayNormal, kReplayCockpit, 0);
  replay_cut_add();
  replay_cut_set(1, 300, 280, kReplayReverse, kReplaySpin, 1);
  replay_movie_start();
  EXPECT_EQ(replay_current_tick(), 10);
  EXPECT_EQ(replay_get_play_mode(), kReplayNormal);
  std::vector<int> ticks;
  for (int f = 0; f < 60 && replay_movie_playing(); ++f) {
    replay_playback_frame(&frame_);
    ticks.push_back(replay_current_tick());
  }
  EXPECT_FALSE(replay_movie_playing());
  EXPECT_EQ(replay_get_play_mode(), kReplayPause);
  EXPECT_EQ(replay_current_tick(), 280);
  EXPECT_EQ(replay_viewed_car(), 1);
  EXPECT_EQ(replay_camera_kind(), kReplaySpin);
  // The first cut ran forward to 30, the second backward from 300.
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 30), ticks.end());
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 299), ticks.end());
}

}  // namespace
