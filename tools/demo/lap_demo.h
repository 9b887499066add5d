// The lap and grid data of the demo oval, written by our own code for the
// demo data builder and the tests: the lap line (".lt"), the track store's
// "rolling start" and "yellow flag" sections, and the quick-race drivers.
//
// The lap line runs the way the cars race: east along the south straight
// (z = -(inner radius + half the width)), round the east turn, west along
// the north straight and round the west turn, 10 control points on each of
// the four parts (40 in all) along the middle of the racing surface, with
// gates a little wider than half the track. The start/finish line is
// control point 5, the middle of the south straight.
//
// Any thread.
#pragma once
#include <string>

#include "tools/demo/qs2_demo.h"

constexpr int kLapDemoOvalPoints = 40;
constexpr int kLapDemoOvalStartPoint = 5;

// The ".lt" text (LF line ends) of the oval's lap line.
std::string lap_demo_oval_line(const Qs2OvalParams& oval = Qs2OvalParams{});
// The text of a lap line of the given points and radii, start point S.
struct LapDemoPoint {
  float x, y, z, radius;
};
std::string lap_demo_line_text(const LapDemoPoint* points, int count, int start);
// The "[rolling start]" and "[yellow flag]" sections of the oval's track store.
std::string lap_demo_oval_start_sections();
// "quickrace.str": two sections of fifteen drivers each (enough for a full
// field of 16), taken in turn; with `with_skins` each names one of the
// demo skins, which becomes its car in a quick race of that skin's class.
std::string lap_demo_quick_race_drivers(bool with_skins = true);
