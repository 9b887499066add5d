// A race depends only on its inputs: the same quick race started twice in
// one process, with the same clock, store and controls, gives the same
// state hash after every displayed frame, from the first one on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "race/car.h"
#include "race/race_event.h"
#include "race/race_state_hash.h"
#include "tests/race/session_world.h"
#include "tests/support/fake_time.h"

namespace {

std::vector<uint64_t> run_quick_race(SessionWorld& w) {
  // The clock starts where it started the first time.
  w.time.reset();
  w.time = std::make_unique<FakeTime>();
  std::vector<uint64_t> hashes;
  w.after_frame = [&hashes] { hashes.push_back(race_state_hash()); };
  w.start(kEventQuickRace);
  const int player = race_event_player_car();
  w.controls = [player](ControlSample* out) { *out = session_scripted_controls(player); };
  // The rolling start, the green flag and a few seconds of racing.
  EXPECT_FALSE(w.run(w.rolling_start_seconds() + 4.0f));
  race_event_menu_exit();
  w.frame();
  EXPECT_FALSE(w.running());
  w.after_frame = nullptr;
  return hashes;
}

TEST(RaceRepeat, TheSameQuickRaceTwiceInOneProcessGivesTheSameStateEveryFrame) {
  SessionWorld w;
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 3);
  w.set_int("quick race laps", 2);
  w.set_int("car damage", 2);
  const std::vector<uint64_t> first = run_quick_race(w);
  const std::vector<uint64_t> second = run_quick_race(w);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_GT(first.size(), 500u);
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(first[i], second[i]) << "the runs part in displayed frame " << i;
}

TEST(RaceRepeat, TheHashSeesOneBitOfOneCar) {
  car_count = 2;
  cars[1].wheels[3].spin = 1.0f;
  const uint64_t before = race_state_hash();
  const uint64_t car_before = race_state_hash_car(1);
  cars[1].wheels[3].spin = std::nextafter(1.0f, 2.0f);
  EXPECT_NE(race_state_hash(), before);
  EXPECT_NE(race_state_hash_car(1), car_before);
  cars[1].wheels[3].spin = 1.0f;
  EXPECT_EQ(race_state_hash(), before);
  // Slots past the race are not part of it.
  cars[5].position.x += 1.0f;
  EXPECT_EQ(race_state_hash(), before);
  car_test_reset();
}

}  // namespace
