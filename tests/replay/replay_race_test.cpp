// A headless quick race on the demo oval recorded by the real recorder, in
// ring and in stream mode: the escape menu's replay shows it and the race
// goes on after, the session's end leaves "race.tmp", and that file read
// back plays every car where it was at each keyframe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "presentation/newrender.h"
#include "race/car.h"
#include "race/framering.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"
#include "tests/support/hook_fixture.h"

namespace {

// One row for each keyframe taken. The arrays span kCarSlots, but entries from car_count up stay
// zero and are not compared.
struct Logged {
  std::array<Vector3, kCarSlots> position, forward;
};
// Grows by one per keyframe and drops none, unlike the ring, so its tail lines up with what the
// file kept.
std::vector<Logged> logged;

// The recorder decides itself which frames become keyframes, so a rise in its written count is
// what tells that this frame was taken. Logging every call would break the match between rows and
// keyframes.
void record_and_log(int frame) {
  const int before = replay_keyframes_written();
  replay_record_keyframe(frame);
  if (replay_keyframes_written() == before) return;
  Logged l{};
  for (int i = 0; i < car_count; ++i) {
    l.position[size_t(i)] = cars[i].reference_point;
    l.forward[size_t(i)] = cars[i].forward;
  }
  logged.push_back(l);
}

void race_init(const char* track, int count, float length, int entire, float* zoom) {
  replay_init(track, count, length, 0, nullptr, nullptr, nullptr, entire, 0, zoom, 0, 0);
}

// The recorder joined to the session as the program's wiring joins it.
RaceReplayHooks recorder_hooks() {
  RaceReplayHooks h = harmless_hooks<RaceReplayHooks>();
  h.preinit = replay_preinit;
  h.set_car_name = replay_set_car_name;
  h.init = race_init;
  h.close = replay_close;
  h.start_recording = replay_start_recording;
  h.stop_recording = replay_stop_recording;
  h.record_keyframe = record_and_log;
  h.clear_record = replay_clear_record;
  h.get_state = replay_get_state;
  h.get_play_mode = replay_get_play_mode;
  h.playback_begin = replay_playback_begin;
  h.playback_end = replay_playback_end;
  h.playback_frame = replay_playback_frame;
  h.clear_hit_lists = replay_clear_hit_lists;
  h.camera_takes_input = replay_camera_takes_input;
  return h;
}

// A file that cannot be opened gives the same empty result as an empty one.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Serves as the cosine between two unit forward vectors and, given one vector twice, as its
// squared length.
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct RaceCase {
  const char* name;
  int entire;  // "record entire race"
  int length;  // "record length", seconds
};
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

// The recorder's state and the log outlive a single test, so both are cleared before each case.
class ReplayRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  ReplayRace() {
    replay_test_reset();
    logged.clear();
  }
  ~ReplayRace() override { replay_test_reset(); }
};

TEST_P(ReplayRace, ARecordedQuickRaceComesBackFromItsFile) {
  SessionWorld w;
  // Set before the session starts, because the recorder gets its length and mode when the race is
  // set up.
  store_push_section(main_store, "replay options");
  store_set_int(main_store, "record entire race", GetParam().entire);
  store_set_int(main_store, "record length", GetParam().length);
  store_pop_section(main_store);
  const RaceReplayHooks hooks = recorder_hooks();
  race_event_set_replay_hooks(&hooks);
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 3);
  w.set_int("quick race laps", 3);
  w.start(kEventQuickRace);
  ASSERT_TRUE(w.running());
  const int player = race_event_player_car();
  // Set after the start, when the player's slot is known; the lambda keeps its own copy of it.
  w.controls = [player](ControlSample* out) { *out = session_scripted_controls(player); };
  ASSERT_FALSE(w.run(w.rolling_start_seconds() + 6.0f));
  EXPECT_EQ(replay_get_state(), 1);

  // The escape menu's replay shows the recording; resume goes back to the
  // race, which records on.
  race_event_menu_replay();
  EXPECT_EQ(replay_get_state(), 2);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  for (int i = 0; i < 30; ++i) w.frame();
  EXPECT_GT(replay_current_tick(), replay_start_tick());
  race_event_menu_resume();
  EXPECT_EQ(replay_get_state(), 1);
  const size_t before = logged.size();
  const Vector3 at = cars[player].position;
  ASSERT_FALSE(w.run(2.0f));
  // Two seconds at 12 keyframes a second give about 24, so 20 leaves some slack.
  EXPECT_GT(logged.size(), before + 20);
  EXPECT_NE(cars[player].position.x, at.x);

  race_event_menu_exit();
  w.frame();
  ASSERT_FALSE(w.running());
  const int count = car_count;
  const std::vector<uint8_t> bytes = read_all(replay_race_tmp_path());
  ReplayData data;
  std::string error;
  ASSERT_TRUE(replay_parse(bytes.data(), bytes.size(), &data, &error)) << error;
  ASSERT_EQ(data.num_cars, count);
  // A ring keeps its last length x 12 - 1 keyframes; a stream all of them.
  const size_t kept = GetParam().entire ? logged.size() : size_t(GetParam().length * 12 - 1);
  ASSERT_EQ(size_t(data.keyframe_count), kept);
  // Keeps the unsigned subtraction for first from wrapping round.
  ASSERT_GE(logged.size(), kept);
  if (!GetParam().entire) {
    EXPECT_GT(logged.size(), kept + 12) << "the ring did not wrap";
  }
  // File keyframe 0 is row first of the log: with 100 rows logged and 59 kept by the 5 second
  // ring, that is row 41.
  const size_t first = logged.size() - kept;
  for (size_t k = 0; k < kept; ++k)
    for (int j = 0; j < count; ++j) {
      // Keyframes lie one after another with all cars of each together: with 4 cars, keyframe 2 of
      // car 1 is entry 9.
      const ReplayKeyframe& f = data.keyframes[k * size_t(count) + size_t(j)];
      ASSERT_NE(f.orientation, 0u) << "keyframe " << k << " car " << j;
      EXPECT_EQ(f.position.x, logged[first + k].position[size_t(j)].x);
      EXPECT_EQ(f.position.z, logged[first + k].position[size_t(j)].z);
    }

  // Played back from the file: exact at keyframe times, the orientation
  // within the packing's error, and the cars never jump between keyframes.
  ASSERT_NE(replay_load_bytes("race", bytes.data(), bytes.size()), nullptr) << replay_last_error();
  PhysicsFrame frame{};
  // Switched on first so that both its hiding during playback and its return afterwards can be
  // seen.
  newrender_set_mirror_enabled(1);
  replay_playback_begin(&frame);
  EXPECT_EQ(newrender_get_mirror().enabled, 0) << "playback shows no mirror";
  replay_set_play_mode(ReplayPlayMode::kNormal);
  int checked = 0;
  std::array<Vector3, kCarSlots> last{};
  // Five ticks per keyframe bound the loop, so playback that never stops still ends the test.
  for (int f = 0; f < 5 * int(kept) && replay_get_play_mode() == ReplayPlayMode::kNormal; ++f) {
    // Read before the frame is played, since playing it moves the tick on. Tick 7 is keyframe 1,
    // sub 2.
    const int k = replay_current_keyframe(), sub = replay_current_tick() % 5;
    replay_playback_frame(&frame);
    for (int j = 0; j < count; ++j) {
      const Logged& l = logged[first + size_t(k)];
      const FrameCarRecord& r = frame.cars[j];
      if (sub == 0) {
        EXPECT_EQ(r.position.x, l.position[size_t(j)].x) << "keyframe " << k << " car " << j;
        EXPECT_EQ(r.position.y, l.position[size_t(j)].y);
        EXPECT_EQ(r.position.z, l.position[size_t(j)].z);
        // For unit vectors this allows about 2.5 degrees.
        EXPECT_GT(dot(r.forward, l.forward[size_t(j)]), 0.999f);
        ++checked;
      }
      if (f > 0) {
        const Vector3 d = {r.position.x - last[size_t(j)].x, r.position.y - last[size_t(j)].y,
                           r.position.z - last[size_t(j)].z};
        // A squared distance: less than 10 units per tick. The first frame is skipped because last
        // is still zero.
        EXPECT_LT(dot(d, d), 100.0f) << "car " << j << " jumped at tick " << k * 5 + sub;
      }
      last[size_t(j)] = r.position;
    }
  }
  // Without this count, playback that stopped early would pass unnoticed.
  EXPECT_EQ(checked, int(kept) * count);
  EXPECT_EQ(replay_current_tick(), replay_end_tick());
  replay_playback_end();
  EXPECT_EQ(newrender_get_mirror().enabled, 1) << "the player's mirror comes back";
  newrender_set_mirror_enabled(0);
}

// The stream case has length 0, so only the entire flag makes it record.
INSTANTIATE_TEST_SUITE_P(Replay, ReplayRace,
                         ::testing::Values(RaceCase{"ring", 0, 5}, RaceCase{"stream", 1, 0}),
                         case_name);

}  // namespace
