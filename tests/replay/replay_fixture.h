// Replay files for tests, the fuzz seeds and the benchmarks, made with the
// replay module's own writers: `cars` cars over `keyframes` keyframes, car
// j of keyframe k at (10 k + j, 1, 2 j) heading along +z, with the dents
// and starting damage given. No gtest here.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replay/replay.h"
#include "replay/replay_camera.h"

struct SyntheticReplay {
  int cars = 2;
  int keyframes = 100;
  int network = 0;
  // Driver names of the cars; missing ones are empty.
  std::vector<const char*> names;
  std::vector<ReplayDamageHit> hits;
  // (car, section) entries of the starting damage that are used.
  std::vector<ReplayDamageHit> starting;
  // (keyframe, car) records that are absent.
  std::set<std::pair<int, int>> absent;
  // The editor's cut list; none writes a count of 0.
  std::vector<ReplayCut> cuts;
};

std::vector<uint8_t> replay_fixture_file(const SyntheticReplay& r);
// Writes `bytes` as `file_name` ("name.rec", "race.tmp") in the game's
// replays folder ("data/replays/" of the working folder), made if missing.
void replay_fixture_save(const std::string& file_name, const std::vector<uint8_t>& bytes);
// The position of car j in keyframe k of a synthetic replay.
Vector3 replay_fixture_position(int keyframe, int car);
// A dent of `car` at `keyframe` in `section` with an impulse of length `magnitude`.
ReplayDamageHit replay_fixture_hit(int car, int keyframe, int section, float magnitude);
