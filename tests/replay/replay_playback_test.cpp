// Playback of loaded and recorded replays: ticks, stepping and seeking, the
// play modes, positions at and between keyframes, cars leaving and coming
// back, dents in both directions and the starting damage, and a stream
// too long for memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "QS2/engine_types.h"
#include "core/path.h"
#include "race/car.h"
#include "race/damage.h"
#include "race/framering.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"

namespace {

struct PlaybackLog {
  int pushed = 0, popped = 0, updates = 0;
  std::vector<float> updates_by;
  std::vector<float> speeds;
  int emitted = 0;
  // Dents made, as (car slot, section).
  std::vector<std::pair<int, int>> dents;
};
PlaybackLog playback_log;

void dent(int car, int section, const Vector3&, float, int, uint32_t) {
  playback_log.dents.push_back({car, section});
}

// A small body of 16 vertices around the car, two in each section.
struct Body {
  std::vector<EngineVertex> vertices;
  std::vector<Face> faces;
  EngineObject mesh{};
  EngineObject* list[1] = {&mesh};
  Body() {
    vertices.resize(17);
    for (int i = 0; i < 16; ++i) {
      const float a = (float(i) + 0.5f) * 2.0f * std::numbers::pi_v<float> / 16.0f;
      vertices[size_t(i)].position = {2.0f * std::cos(a), 0.3f, 2.0f * std::sin(a)};
    }
    vertices[16].position = {0.0f, 1.0f, 0.0f};
    faces.resize(16);
    for (int i = 0; i < 16; ++i) {
      faces[size_t(i)].vertex[0] = &vertices[size_t(i)];
      faces[size_t(i)].vertex[1] = &vertices[size_t((i + 1) % 16)];
      faces[size_t(i)].vertex[2] = &vertices[16];
    }
    mesh.faces = faces.data();
    mesh.face_count = 16;
  }
  std::vector<float> shape() const {
    std::vector<float> out;
    for (const EngineVertex& v : vertices)
      out.insert(out.end(), {v.position.x, v.position.y, v.position.z});
    return out;
  }
};

class ReplayPlayback : public ::testing::Test {
 protected:
  ReplayPlayback() : chdir_(dir_.path()), saved_store_(main_store) {
    main_store = store_create();
    data_dir = "data\\";
    mkdir((dir_.path() + "/data").c_str(), 0777);
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
    framering_test_reset();
    playback_log = PlaybackLog{};
    ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
    hooks.push_voices = [] { ++playback_log.pushed; };
    hooks.pop_voices = [] { ++playback_log.popped; };
    hooks.particles_update = [] { ++playback_log.updates; };
    hooks.particles_update_by = [](float s) { playback_log.updates_by.push_back(s); };
    hooks.sound_speed = [](float f) { playback_log.speeds.push_back(f); };
    hooks.emit_wheel = [](int, int, const Vector3&, const Vector3&, const Vector3&,
                          const Vector3&) { ++playback_log.emitted; };
    replay_set_neighbours(&hooks);
    for (int i = 0; i < kCarSlots; ++i) cars[i].wheels[0].radius = cars[i].wheels[2].radius = 1.0f;
  }
  ~ReplayPlayback() override {
    replay_test_reset();
    store_free(main_store);
    main_store = saved_store_;
    damage_test_reset();
    car_test_reset();
    framering_test_reset();
  }
  void load(const SyntheticReplay& r) {
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    ASSERT_NE(replay_load_bytes("test", bytes.data(), bytes.size()), nullptr)
        << replay_last_error();
  }
  void give_body(int slot) {
    DamageCarModel m{};
    m.meshes = body_.list;
    m.mesh_count = 1;
    damage_init_car(&cars[slot], &m);
    damage_set_car_level(&cars[slot], 2);
  }
  // One playback frame; the position car `slot` was given.
  Vector3 frame(int slot = 0) {
    replay_playback_frame(&frame_);
    return frame_.cars[slot].position;
  }
  FakeTime time_;  // the damage set-up seeds from the tick count
  TempDir dir_;
  ScopedChdir chdir_;
  Store* saved_store_;
  Body body_;
  PhysicsFrame frame_{};
};

TEST_F(ReplayPlayback, ARingOfAHundredKeyframesPlaysTicksZeroTo499AndStopsAtBothEnds) {
  load(SyntheticReplay{});
  replay_playback_begin(nullptr);
  EXPECT_EQ(replay_get_state(), 2);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(replay_start_tick(), 0);
  EXPECT_EQ(replay_end_tick(), 499);
  replay_seek_fraction(1.0f);
  EXPECT_EQ(replay_current_tick(), 499);
  replay_set_play_mode(ReplayPlayMode::kFastForward);  // at the end: only lit
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(replay_lit_mode(), ReplayPlayMode::kFastForward);
  replay_set_play_mode(ReplayPlayMode::kPause);
  EXPECT_EQ(replay_lit_mode(), ReplayPlayMode::kPause);
  replay_step(1);
  EXPECT_EQ(replay_current_tick(), 499);
  replay_seek_fraction(0.0f);
  replay_step(1);
  EXPECT_EQ(replay_current_tick(), 1);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  replay_step(-3);
  EXPECT_EQ(replay_current_tick(), 0);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  replay_seek_fraction(0.5f);
  EXPECT_EQ(replay_current_tick(), 251);
  EXPECT_EQ(replay_current_keyframe(), 50);
  EXPECT_EQ(replay_elapsed_ticks(), 251);
}

// A ring that wrapped (head 41, tail 40 of 100) plays from tick 205 to 499,
// then from 0 to 199; going back from tick 0 continues at 499.
TEST_F(ReplayPlayback, AWrappedRingPlaysOnAcrossItsEnd) {
  replay_preinit(1);
  replay_set_car_name(0, "JOE");
  replay_init("oval", 1, 100.5f / 12.0f, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0);
  ASSERT_EQ(replay_record_length(), 100);
  for (int k = 0; k < 240; ++k) {
    cars[0].reference_point = {float(k), 0, 0};
    cars[0].right = {1, 0, 0};
    cars[0].up = {0, 1, 0};
    cars[0].forward = {0, 0, 1};
    replay_record_keyframe(5 * k);
  }
  ASSERT_EQ(replay_head(), 41);
  ASSERT_EQ(replay_tail(), 40);
  replay_playback_begin(nullptr);
  EXPECT_EQ(replay_current_tick(), 205);
  EXPECT_EQ(replay_end_tick(), 199);
  replay_step(294);
  EXPECT_EQ(replay_current_tick(), 499);
  replay_step(1);
  EXPECT_EQ(replay_current_tick(), 0);
  EXPECT_EQ(replay_current_keyframe(), 0);
  EXPECT_EQ(replay_elapsed_ticks(), 295);
  replay_step(-1);
  EXPECT_EQ(replay_current_tick(), 499);
  // Tick 0 of ring row 0 shows keyframe 200.
  replay_step(1);
  EXPECT_EQ(frame().x, 200.0f);
  replay_step(1000);
  EXPECT_EQ(replay_current_tick(), 199);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
}

// At keyframe times each car stands exactly where it was recorded; between
// them the cubic through four keyframes follows (straight for the fixture's
// straight run).
TEST_F(ReplayPlayback, CarsStandAtTheirRecordedPlacesAtKeyframeTimes) {
  SyntheticReplay r;
  r.cars = 3;
  load(r);
  replay_playback_begin(nullptr);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  EXPECT_EQ(playback_log.popped, 1);
  for (int f = 0; f < 60; ++f) {
    const int k = replay_current_keyframe(), sub = replay_current_tick() % 5;
    replay_playback_frame(&frame_);
    for (int j = 0; j < 3; ++j) {
      const Vector3 at = replay_fixture_position(k, j);
      const Vector3 got = frame_.cars[j].position;
      if (sub == 0) {
        EXPECT_EQ(got.x, at.x) << "frame " << f << " car " << j;
        EXPECT_EQ(got.z, at.z);
      } else if (k > 0) {  // the first keyframe has none before it to bend by
        EXPECT_NEAR(got.x, at.x + 10.0f * float(sub) / 5.0f, 1e-3f) << "frame " << f;
      }
      EXPECT_NEAR(frame_.cars[j].forward.z, 1.0f, 1e-3f);
    }
  }
  EXPECT_EQ(replay_current_tick(), 60);
  EXPECT_EQ(playback_log.updates, 60);
}

TEST_F(ReplayPlayback, PlayModesMoveTimeTheirWay) {
  load(SyntheticReplay{});
  replay_playback_begin(nullptr);
  replay_seek_fraction(0.1f);  // tick 51
  const int at = replay_current_tick();
  // Pause holds.
  frame();
  EXPECT_EQ(replay_current_tick(), at);
  // Reverse goes back a tick a frame.
  replay_set_play_mode(ReplayPlayMode::kReverse);
  frame();
  frame();
  EXPECT_EQ(replay_current_tick(), at - 2);
  // Fast forward two a frame, with two particle updates and sounds at twice the speed.
  replay_set_play_mode(ReplayPlayMode::kFastForward);
  const int updates = playback_log.updates;
  frame();
  EXPECT_EQ(replay_current_tick(), at);
  EXPECT_EQ(playback_log.updates - updates, 2);
  EXPECT_EQ(playback_log.speeds.back(), 2.0f);
  // Slow motion shows each tick twice, the second time half a tick on, and
  // moves the particles by half a physics frame.
  replay_set_play_mode(ReplayPlayMode::kSlowMotion);
  EXPECT_EQ(playback_log.speeds.back(), 0.5f);
  const float x0 = frame().x;
  EXPECT_EQ(replay_current_tick(), at);
  const float x1 = frame().x;
  EXPECT_EQ(replay_current_tick(), at + 1);
  const float x2 = frame().x;
  EXPECT_NEAR(x1 - x0, 1.0f, 1e-3f);  // half a tick: a tenth of a keyframe's 10 units
  EXPECT_NEAR(x2 - x1, 1.0f, 1e-3f);
  EXPECT_EQ(playback_log.updates_by, (std::vector<float>{0.00877193f, 0.00877193f, 0.00877193f}));
  // The single step is stored as PAUSE; sounds go quiet in it.
  const int pushed = playback_log.pushed;
  replay_set_play_mode(ReplayPlayMode::kFrameAdvance);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(playback_log.pushed, pushed + 1);
  // No number outside the modes can be asked for.
  static_assert(!std::is_invocable_v<decltype(replay_set_play_mode), int>);
}

// A car absent from the next keyframe stops being driven by playback, and
// is driven again when it reappears.
TEST_F(ReplayPlayback, ACarThatLeavesTheReplayIsOutUntilItComesBack) {
  SyntheticReplay r;
  r.absent = {{3, 1}, {4, 1}};
  load(r);
  replay_playback_begin(nullptr);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  std::vector<int> modes;
  for (int f = 0; f < 30; ++f) {
    frame(1);
    if (replay_current_tick() % 5 == 0) modes.push_back(cars[1].motion_mode);
  }
  // Seen after the frames of keyframes 0..5.
  EXPECT_EQ(modes, (std::vector<int>{0, 0, kMotionOut, kMotionOut, kMotionOut, 0}));
  EXPECT_EQ(cars[0].motion_mode, kMotionSimulated);
}

// Fast forward lands on sub-tick 0 or 1 of every keyframe and so makes
// each dent once.
TEST_F(ReplayPlayback, FastForwardMakesEveryDentOnce) {
  SyntheticReplay r;
  for (int k = 1; k <= 10; ++k) r.hits.push_back(replay_fixture_hit(0, k, k % 8, 0.5f));
  load(r);
  replay_playback_begin(nullptr);
  damage_set_hit_callback(dent);
  replay_set_play_mode(ReplayPlayMode::kFastForward);
  for (int f = 0; f < 30; ++f) frame();
  ASSERT_EQ(playback_log.dents.size(), 10u);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(playback_log.dents[size_t(k - 1)].second, k % 8);
}

// Going back over a keyframe with a dent takes the dent away; going forward
// over it again puts the same dent back. The starting damage is there from
// the first tick.
TEST_F(ReplayPlayback, DentsComeAndGoWithTheDirectionOfTime) {
  give_body(0);
  const std::vector<float> rest = body_.shape();
  SyntheticReplay r;
  r.hits = {replay_fixture_hit(0, 3, 1, 0.8f)};
  load(r);
  replay_playback_begin(nullptr);
  EXPECT_EQ(body_.shape(), rest);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  for (int f = 0; f < 14; ++f) frame();  // keyframe 2
  EXPECT_EQ(body_.shape(), rest);
  for (int f = 0; f < 6; ++f) frame();  // keyframe 3 shown
  const std::vector<float> dented = body_.shape();
  EXPECT_NE(dented, rest);
  replay_set_play_mode(ReplayPlayMode::kReverse);
  for (int f = 0; f < 6; ++f) frame();
  EXPECT_EQ(body_.shape(), rest);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  for (int f = 0; f < 6; ++f) frame();
  EXPECT_EQ(body_.shape(), dented);
}

TEST_F(ReplayPlayback, StartingDamageIsOnTheCarFromTheFirstTick) {
  give_body(1);
  const std::vector<float> rest = body_.shape();
  SyntheticReplay r;
  r.starting = {replay_fixture_hit(1, 0, 2, 0.9f)};
  load(r);
  damage_set_hit_callback(dent);
  replay_playback_begin(nullptr);
  EXPECT_EQ(playback_log.dents, (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_NE(body_.shape(), rest);
  // Back at the start after a trip forward the dent is still there.
  replay_set_play_mode(ReplayPlayMode::kNormal);
  for (int f = 0; f < 10; ++f) frame(1);
  replay_set_play_mode(ReplayPlayMode::kReverse);
  for (int f = 0; f < 20; ++f) frame(1);
  EXPECT_EQ(replay_current_tick(), 0);
  EXPECT_NE(body_.shape(), rest);
}

// Rear wheels that slide on a surface throw dirt, except in PAUSE.
TEST_F(ReplayPlayback, SlidingRearWheelsThrowDirtUnlessPaused) {
  SyntheticReplay r;
  r.cars = 1;
  std::vector<uint8_t> bytes = replay_fixture_file(r);
  // Keyframe 0's rear left wheel: surface 2, sliding at 20.
  constexpr size_t kRecord = 4 + 4 + 8 + 5 + 4 + 4 + 15 + 4;
  bytes[kRecord + 36] = 2;
  const float slide = 20.0f;
  std::memcpy(&bytes[kRecord + 40], &slide, 4);
  ASSERT_NE(replay_load_bytes("dirt", bytes.data(), bytes.size()), nullptr) << replay_last_error();
  replay_playback_begin(nullptr);
  frame();
  EXPECT_EQ(playback_log.emitted, 0);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  frame();
  EXPECT_EQ(playback_log.emitted, 1);
  EXPECT_EQ(cars[0].wheels[kWheelRearLeft].terrain, 2);
}

// A whole-race stream that does not fit in memory plays its last 360
// keyframes; the dents of the keyframes left out are the starting damage
// and the later ones stay on their keyframes. Recording goes on after.
TEST_F(ReplayPlayback, AStreamTooLongForMemoryPlaysItsLast360Keyframes) {
  replay_preinit(1);
  replay_set_car_name(0, "JOE");
  replay_init("oval", 1, 0.0f, 0, nullptr, nullptr, nullptr, 1, 0, nullptr, 0, 0);
  replay_start_recording();
  for (int k = 0; k < 400; ++k) {
    cars[0].reference_point = {float(k), 0, 0};
    cars[0].right = {1, 0, 0};
    cars[0].up = {0, 1, 0};
    cars[0].forward = {0, 0, 1};
    if (k == 10) replay_record_hit(0, 1, {1, 0, 0}, 0.5f, 1, 0);
    if (k == 390) replay_record_hit(0, 5, {1, 0, 0}, 0.5f, 2, 0);
    replay_record_keyframe(5 * k);
  }
  replay_stop_recording();
  replay_test_fail_ring_allocations(1);
  damage_set_hit_callback(dent);
  replay_playback_begin(nullptr);
  ASSERT_EQ(replay_record_length(), 360);
  EXPECT_EQ(playback_log.dents, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(frame().x, 40.0f);
  replay_seek_fraction(349.0f * 5.0f / 1800.0f);  // just before row 350 (stream keyframe 390)
  replay_set_play_mode(ReplayPlayMode::kNormal);
  for (int f = 0; f < 10; ++f) frame();
  EXPECT_EQ(playback_log.dents.back(), (std::pair<int, int>{0, 5}));
  damage_set_hit_callback(nullptr);
  replay_playback_end();
  EXPECT_EQ(replay_record_length(), 0);
  replay_record_keyframe(5000);
  EXPECT_EQ(replay_keyframes_written(), 401);
  replay_close(1);
  ReplayData data;
  std::string error;
  std::FILE* f = std::fopen(replay_race_tmp_path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(1 << 20);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_TRUE(replay_parse(bytes.data(), bytes.size(), &data, &error)) << error;
  EXPECT_EQ(data.keyframe_count, 401);
}

TEST_F(ReplayPlayback, TheEndPutsTheRaceBackWithAllItsDents) {
  give_body(0);
  SyntheticReplay r;
  r.hits = {replay_fixture_hit(0, 3, 1, 0.8f), replay_fixture_hit(0, 100, 6, 0.8f)};
  load(r);
  cars[0].motion_mode = kMotionSimulated;
  replay_playback_begin(nullptr);
  const std::vector<float> rest = body_.shape();
  damage_set_hit_callback(dent);
  replay_playback_end();
  EXPECT_EQ(replay_get_state(), 0);
  // Both dents, the one after the last keyframe too.
  EXPECT_EQ(playback_log.dents, (std::vector<std::pair<int, int>>{{0, 1}, {0, 6}}));
  EXPECT_NE(body_.shape(), rest);
  EXPECT_EQ(cars[0].motion_mode, kMotionSimulated);
}

TEST_F(ReplayPlayback, CameraInputGoesToTheCameraExceptChopperAndRelRelWithoutCtrl) {
  load(SyntheticReplay{});
  EXPECT_EQ(replay_camera_takes_input_with(1), 0);  // not playing
  replay_playback_begin(nullptr);
  EXPECT_EQ(replay_camera_takes_input_with(0), 1);
  ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
  hooks.camera_get_mode = [] { return 6; };
  replay_set_neighbours(&hooks);
  EXPECT_EQ(replay_camera_takes_input_with(0), 0);
  EXPECT_EQ(replay_camera_takes_input_with(1), 1);
}

}  // namespace
