// Control recordings: per car slot, the controls of every physics frame, from
// which a car in control source 2 takes its controls while it is simulated
// as usual.
//
// A recording is read from the track's "record" folder ("car%d.con", built
// by car_track_record_path when the car's control source is set) and may be
// appended to in memory; this program writes no recording file. Every
// recording plays at one shared index, which the race frame advances once
// per physics frame and every change of a car's control source rewinds.
//
// File ".con", little-endian, no padding:
//   u32 version   must be 0
//   u32 count     samples that follow
//   count x 12    steering f32, throttle f32, brake f32 (one physics frame each)
// A loaded sample's handbrake and look words are 0. The count is checked
// against the bytes the file holds and against kControlRecordMaxSamples
// before anything is allocated; a file that is short, too long a count, a
// wrong version or a value that is not finite leaves the car without a
// recording (with a trace line).
//
// Fatal: "Couldn't find control recording file %s." when the file cannot
// be opened. Main thread only.
#pragma once
#include "race/control_sample.h"

// One hour of physics frames: the largest recording taken.
constexpr int kControlRecordMaxSamples = 57 * 3600;
// Bytes of the ".con" header and of one sample.
constexpr int kControlRecordHeaderBytes = 8;
constexpr int kControlRecordSampleBytes = 12;

// Every buffer forgotten without freeing, the play index 0 (start-up).
void control_record_init();
// Play index := 0.
void control_record_reset();
// Play index + 1 (once per physics frame).
void control_record_advance();
// Every buffer freed; counts 0.
void control_record_free_all();
// Appends a sample to the car's recording when it has a buffer: entry
// min(write count, capacity - 1) (the last entry is overwritten once full).
void control_record_add(const ControlSample* sample, int car);
// The sample at the play index, or throttle, brake and steering 0 (the
// other two words as they were) when the car has none there.
void control_record_play(ControlSample* out, int car);
// Reads the car's recording from a game path (see the header).
void control_record_load(const char* path, int car);

// Samples stored, and the buffer's size, of a car's recording (0 without one).
int control_record_count(int car);
int control_record_capacity(int car);
// The stored sample i of a car (null outside the stored ones).
const ControlSample* control_record_sample(int car, int i);
int control_record_play_index();

void control_record_test_reset();
