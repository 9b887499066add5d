// A render driver of our own that draws nothing and records every slot call
// as a line of text ("SetState(15)"), for tests of the engine's binding and
// of modules that draw through the entry points.
//
// Two records share the slot functions: "recording A" and "recording B",
// whose Create and Release lines carry the record's letter ("A.Create").
#pragma once
#include <string>
#include <vector>

#include "QS2/render_driver.h"

const RenderDriver* recording_driver_a();
const RenderDriver* recording_driver_b();
// The calls so far, oldest first.
std::vector<std::string>& recording_driver_calls();
