// Writers of the control recording (".con") and path recording (".ply")
// formats, for the demo data builder and the tests: the game itself reads
// these files and writes none (control_record.h and playback.h describe
// the layouts). Also a demo path: a lap of the demo oval's middle line.
//
// Any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "race/control_sample.h"
#include "race/playback.h"
#include "tools/demo/qs2_demo.h"

// A ".con" of the samples (version 0; steering, throttle, brake each).
std::vector<uint8_t> record_demo_control_file(const std::vector<ControlSample>& samples);
// A ".ply" of the frames in the layout of `version` (0..6): the fields that
// version carries, in file order.
std::vector<uint8_t> record_demo_path_file(const std::vector<PathFrame>& frames, int version = 6);
// One lap of the oval's middle line at `speed` metres per physics step,
// level, facing along the line, from the middle of the south straight.
std::vector<PathFrame> record_demo_oval_lap(float speed,
                                            const Qs2OvalParams& oval = Qs2OvalParams{});
