/*
 * Holds one control recording per car slot, replaced whole from a file or extended in memory, and
 * hands samples back for playback. All slots share one play index, so advancing or rewinding it
 * moves every car's playback together. A slot without a usable sample at that index plays as zero
 * throttle, brake and steering. The write count may exceed the buffer's size, so playback and
 * sample lookup test an index against both.
 */
#include "race/control_record.h"

#include <cmath>
#include <vector>

#include "core/bytes.h"
#include "core/etrace.h"
#include "race/car.h"
#include "race/record_file.h"

namespace {

struct ControlRecording {
  int write_count = 0;
  int capacity = 0;
  std::vector<ControlSample> samples;  // empty: no recording
};

ControlRecording recordings[kCarSlots];
int play_index = 0;

bool slot_ok(int car) { return car >= 0 && car < kCarSlots; }

void free_car(int car) { recordings[car] = ControlRecording{}; }

}  // namespace

void control_record_init() {
  // Zero counts are enough to disable a slot even while its vector still holds samples: adding
  // needs a capacity above 0 and playing a write count above 0.
  for (ControlRecording& r : recordings) {
    r.write_count = 0;
    r.capacity = 0;
  }
  play_index = 0;
}

void control_record_reset() { play_index = 0; }

void control_record_advance() { ++play_index; }

void control_record_free_all() {
  for (int car = 0; car < kCarSlots; ++car) free_car(car);
}

void control_record_add(const ControlSample* sample, int car) {
  if (!slot_ok(car) || !sample) return;
  ControlRecording& r = recordings[car];
  if (r.samples.empty() || r.capacity <= 0) return;
  // The count goes on rising after the buffer is full: with capacity 100 and count 100, entry 99
  // is overwritten and the count becomes 101.
  const int entry = std::min(r.write_count, r.capacity - 1);
  r.samples[size_t(entry)] = *sample;
  if (r.write_count < kControlRecordMaxSamples) ++r.write_count;
}

void control_record_play(ControlSample* out, int car) {
  if (!out) return;
  if (slot_ok(car)) {
    const ControlRecording& r = recordings[car];
    if (!r.samples.empty() && r.write_count > 0 && play_index >= 0 && play_index < r.write_count &&
        play_index < r.capacity) {
      *out = r.samples[size_t(play_index)];
      return;
    }
  }
  out->throttle = out->brake = out->steering = 0.0f;
}

void control_record_load(const char* path, int car) {
  if (!slot_ok(car)) return;
  // Freed before the file is read, so each early return below leaves the slot empty rather than
  // with its former recording.
  free_car(car);
  const size_t limit = size_t(kControlRecordHeaderBytes) +
                       size_t(kControlRecordSampleBytes) * size_t(kControlRecordMaxSamples);
  const std::optional<RecordFileBytes> file = record_file_read(path, limit);
  if (!file) ETRACE_FATAL("Couldn't find control recording file %s.", path);
  ByteReader in(file->bytes.data(), file->bytes.size());
  const uint32_t version = in.read_le32();
  if (in.failed() || version != 0) {
    debug_print("Control recording version is incorrect\n");
    return;
  }
  const uint32_t count = in.read_le32();
  // The count must fit both the file and the cap before a buffer is made.
  if (in.failed() || count > uint32_t(kControlRecordMaxSamples) ||
      in.remaining() < size_t(count) * kControlRecordSampleBytes) {
    debug_print("Control recording file %s is short or its count is too large\n", path);
    return;
  }
  // Filled apart from the slot and moved in after the last check, so a bad value halfway never
  // leaves a partial recording.
  std::vector<ControlSample> samples(count);
  for (ControlSample& s : samples) {
    // The file's order is steering, throttle, brake, unlike the struct's, so the fields are read
    // one by one.
    s.steering = in.read_le_f32();
    s.throttle = in.read_le_f32();
    s.brake = in.read_le_f32();
    s.handbrake = 0;
    s.look_direction = 0;
    if (!file_float_ok(s.steering) || !file_float_ok(s.throttle) || !file_float_ok(s.brake)) {
      debug_print("Control recording file %s holds a value that is not a number or out of range\n",
                  path);
      return;
    }
  }
  if (in.failed()) return;
  ControlRecording& r = recordings[car];
  r.samples = std::move(samples);
  r.write_count = r.capacity = int(count);
}

int control_record_count(int car) { return slot_ok(car) ? recordings[car].write_count : 0; }
int control_record_capacity(int car) { return slot_ok(car) ? recordings[car].capacity : 0; }

const ControlSample* control_record_sample(int car, int i) {
  if (!slot_ok(car)) return nullptr;
  const ControlRecording& r = recordings[car];
  if (i < 0 || i >= std::min(r.write_count, r.capacity) || size_t(i) >= r.samples.size())
    return nullptr;
  return &r.samples[size_t(i)];
}

int control_record_play_index() { return play_index; }

void control_record_test_reset() {
  control_record_free_all();
  play_index = 0;
}
