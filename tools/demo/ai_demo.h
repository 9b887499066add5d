// The computer drivers' data of the demo, written by our own code for the
// demo data builder and the tests: the oval's racing lines computed from its
// geometry, the line file in both point forms, the global parameters, the
// class factors and the oval's "AI lap times".
//
// The oval's lines run in the racing direction (east along the south
// straight, the infield on the left), one point every 5 m on the straights
// and every 3.5 m or so in the turns: line 0 at 35 % of the width from the
// inner edge, line 1 at 65 %, line 2 (the left-hand boundary a driver is
// pushed back from) 5 % in from the inner edge, line 3 empty. A point's
// speed value is the line's cornering speed at 9 m/s^2 of side force in the
// turns and 5 m/s^2 of braking before them, capped at 70 m/s, as a sixth of
// world units (kDemoUnitsPerMetre) per step; every gain is 0.
//
// Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "tools/demo/qs2_demo.h"

struct AiDemoLine {
  std::vector<AiLinePoint> points;
};

// Lateral place of the oval's lines, as a fraction of the width from the inner edge.
constexpr float kAiDemoLineLanes[3] = {0.35f, 0.65f, 0.05f};
// Side force the speed values allow in the turns and braking before them (m/s^2).
constexpr float kAiDemoCornering = 9.0f;
constexpr float kAiDemoBraking = 5.0f;

// The oval's four lines.
std::vector<AiDemoLine> ai_demo_oval_lines(const Qs2OvalParams& oval = Qs2OvalParams{});
// The line file of four lines: every block in the 32-byte form, or with
// `short_form` in the 28-byte form, whose packed gain and speed must be
// exact (gain in [-2.5, 1.5), speed value 1 - 0.1 d for a whole d >= 0;
// etrace_fatal otherwise). More than 300 points in a line is fatal too.
std::vector<uint8_t> ai_demo_line_file(const std::vector<AiDemoLine>& lines,
                                       bool short_form = false);
// "ai\select.str".
std::string ai_demo_select_store();
// "ai\ai_difficulty.str".
std::string ai_demo_difficulty_store();
// The "AI lap times" section of the oval's track store.
std::string ai_demo_track_keys();
