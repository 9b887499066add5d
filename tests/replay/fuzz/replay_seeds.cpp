// Seeds of the replay fuzz target: replays from our own writers, from one
// car to sixteen, with dents, starting damage, cars that leave and cuts.
#include <string>

#include "tests/replay/replay_fixture.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  auto add = [&](const SyntheticReplay& r) {
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    seeds.write("replay", std::string(bytes.begin(), bytes.end()));
  };
  SyntheticReplay one;
  one.cars = 1;
  one.keyframes = 3;
  add(one);
  SyntheticReplay dented;
  dented.cars = 4;
  dented.keyframes = 20;
  dented.names = {"", "JOE"};
  dented.hits = {replay_fixture_hit(1, 2, 3, 0.5f), replay_fixture_hit(3, 20, 7, 1.0f)};
  dented.starting = {replay_fixture_hit(0, 0, 1, 0.7f)};
  dented.absent = {{5, 2}, {6, 2}};
  add(dented);
  SyntheticReplay full;
  full.cars = 16;
  full.keyframes = 8;
  full.network = 1;
  add(full);
  SyntheticReplay cut;
  cut.cars = 2;
  cut.keyframes = 30;
  cut.cuts = {ReplayCut{0, 40, 0, ReplayPlayMode::kNormal, kReplayCockpit, 0, {}},
              ReplayCut{60, 20, 0, ReplayPlayMode::kReverse, kReplayTvCam, 1, {}},
              ReplayCut{70, 70, 30, ReplayPlayMode::kPause, kReplayBlimp, 1,
                        std::vector<ReplayCameraPathPoint>(6, {{1.0f, 2.0f, 3.0f}, 0u})}};
  add(cut);
  return seeds.done();
}
