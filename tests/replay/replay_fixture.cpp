/*
 * Builds complete replay files in memory from a SyntheticReplay and can save such bytes to disk.
 * The parts go out in one fixed order: header, keyframe records, starting damage, hits, cuts.
 * Keyframes, hits and cuts are each preceded by a count, while the starting damage has none, its
 * size following from the car count.
 */
#include "tests/replay/replay_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "QS2/quat.h"
#include "core/bytes.h"
#include "replay/replay_file.h"

Vector3 replay_fixture_position(int keyframe, int car) {
  // Keyframe 3 of car 1 gives (31, 1, 2): a straight run at constant speed, so positions between
  // keyframes are easy to predict.
  return {10.0f * float(keyframe) + float(car), 1.0f, 2.0f * float(car)};
}

ReplayDamageHit replay_fixture_hit(int car, int keyframe, int section, float magnitude) {
  return ReplayDamageHit{section, keyframe, car, magnitude, {magnitude, 0.0f, 0.0f}, 0.5f, 3, 0};
}

std::vector<uint8_t> replay_fixture_file(const SyntheticReplay& r) {
  ReplayInfo info{};
  info.version = 13;
  std::snprintf(info.date, sizeof info.date, "%s", "3/05/01");
  std::snprintf(info.track, sizeof info.track, "%s", "oval");
  ReplayCar table[kReplayMaxCars] = {};
  for (int j = 0; j < r.cars && j < kReplayMaxCars; ++j) {
    table[j].registered = 1;
    if (size_t(j) < r.names.size())
      std::snprintf(table[j].name, sizeof table[j].name, "%s", r.names[size_t(j)]);
    std::snprintf(table[j].skin, sizeof table[j].skin, "%s", "demo_red");
    table[j].number = j + 1;
  }
  ByteWriter out;
  replay_write_header(out, info, table, r.cars, r.network);
  out.write_le_s32(r.keyframes);
  const uint32_t ahead = quat_pack32(0.0f, 0.0f, 0.0f, 1.0f);
  for (int k = 0; k < r.keyframes; ++k)
    for (int j = 0; j < r.cars; ++j) {
      ReplayKeyframe f{};
      f.car_place = uint8_t(j);
      // An absent car still gets its record, zero but for car_place, so every keyframe holds
      // r.cars records.
      if (!r.absent.count({k, j})) {
        f.position = replay_fixture_position(k, j);
        f.orientation = ahead;
        f.axis_x = {1, 0, 0};
        f.axis_z = {0, 0, 1};
        f.frame_word28 = 99;
        f.rear_left_surface = f.rear_right_surface = -1;
        f.frame_word33 = 128;
        f.frame_word24 = 1000.0f;
        f.engine = 128;
      }
      replay_write_keyframe(out, f, j);
    }
  // Section -1 marks an entry as unused.
  std::vector<ReplayDamageHit> starting(size_t(r.cars) * kReplayDamageSections,
                                        ReplayDamageHit{-1, 0, 0, 0, {0, 0, 0}, 0, 0, 0});
  for (const ReplayDamageHit& h : r.starting)
    starting[size_t(h.car * kReplayDamageSections + h.section)] = h;
  for (const ReplayDamageHit& h : starting) replay_write_hit(out, h, h.keyframe);
  out.write_le_s32(int32_t(r.hits.size()));
  for (const ReplayDamageHit& h : r.hits) replay_write_hit(out, h, h.keyframe);
  out.write_le_s32(int32_t(r.cuts.size()));
  for (const ReplayCut& c : r.cuts) replay_write_cut(out, c, c.start, c.end);
  return std::move(out.buffer());
}

void replay_fixture_save(const std::string& file_name, const std::vector<uint8_t>& bytes) {
  // The stream creates the file but not its folders.
  std::filesystem::create_directories("data/replays");
  std::ofstream("data/replays/" + file_name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
