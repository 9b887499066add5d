/*
 * Builds three pieces of the demo's text data in memory and returns them as strings; nothing here
 * writes a file or keeps state between calls. The lap line is worked out from the oval's
 * dimensions as a closed ring of points, then handed to the general line formatter. The start
 * sections and the driver list come from fixed tables and arithmetic, so the same arguments give
 * the same text.
 */
#include "tools/demo/lap_demo.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kPerPart = kLapDemoOvalPoints / 4;
// Gates reach half a metre past the track's edges.
constexpr float kGateMargin = 0.5f * kDemoUnitsPerMetre;

}  // namespace

// The first line holds the count and the start index, then one line per point follows. A count of
// 0 gives the first line alone, and `start` is written unchecked.
std::string lap_demo_line_text(const LapDemoPoint* points, int count, int start) {
  std::string text = std::to_string(count) + " " + std::to_string(start) + "\n";
  for (int i = 0; i < count; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f\n", double(points[i].x),
                  double(points[i].y), double(points[i].z), double(points[i].radius));
    text += line;
  }
  return text;
}

// Each part leaves out its end point because the next part begins there, and the last turn stops
// one step short of the first point. Corners therefore appear once and the ring closes without a
// duplicate.
std::string lap_demo_oval_line(const Qs2OvalParams& oval) {
  const float a = oval.straight_length / 2;
  const float r = oval.turn_radius + oval.track_width / 2;
  const float gate = oval.track_width / 2 + kGateMargin;
  // The middle of the banked surface rises half the bank at mid-turn.
  const float bank = oval.bank_height / 2;
  const float step = oval.straight_length / float(kPerPart);
  std::vector<LapDemoPoint> p;
  for (int i = 0; i < kPerPart; ++i) p.push_back({-a + step * float(i), 0.0f, -r, gate});
  for (int j = 0; j < kPerPart; ++j) {
    const float phi = float(std::numbers::pi) * float(j) / float(kPerPart);
    // At j = 5 the angle is a quarter turn, giving x = a + r, z = 0 and the full mid-turn rise; at
    // j = 0 the point is the straight's end, at height 0.
    p.push_back({a + r * std::sin(phi), bank * std::sin(phi), -r * std::cos(phi), gate});
  }
  for (int i = 0; i < kPerPart; ++i) p.push_back({a - step * float(i), 0.0f, r, gate});
  for (int j = 0; j < kPerPart; ++j) {
    const float phi = float(std::numbers::pi) * float(j) / float(kPerPart);
    p.push_back({-a - r * std::sin(phi), bank * std::sin(phi), r * std::cos(phi), gate});
  }
  return lap_demo_line_text(p.data(), int(p.size()), kLapDemoOvalStartPoint);
}

std::string lap_demo_oval_start_sections() {
  // Two abreast, 12 m between rows, rolling at 40 m/s (26 m/s for a Pro
  // Stock in slot 0) for 6 s before the green flag; the formation runs on
  // the middle of the track 14 m apart. The lookaheads suit a lap of 830 m.
  // Distances and speeds are in world units (kDemoUnitsPerMetre).
  auto m = [](float metres) {
    // Rounds to a whole unit, then adds the point by hand: 12 m at 6 units per metre becomes
    // "72.0".
    return std::to_string(int(std::lround(metres * kDemoUnitsPerMetre))) + ".0";
  };
  return "\n[rolling start]\n\nlaps = 1\nleft fraction = 0.3\nright fraction = 0.7\nforward "
         "spacing = " +
         m(12) + "\nspeed = " + m(40) +
         "\ntime = 6.0\ncar width = 2\nmovement lookahead = " + m(20) +
         "\nfacing lookahead = " + m(35) +
         "\n\n[yellow flag]\n\nfraction = 0.5\nspacing = " + m(14) + "\nspeed = " + m(40) +
         "\nmovement lookahead = " + m(20) + "\nfacing lookahead = " + m(35) + "\n";
}

std::string lap_demo_quick_race_drivers(bool with_skins) {
  static const char* const kFirst[] = {"Dale",    "Rusty", "Cole", "Travis", "Mack",
                                       "Jody",    "Wade",  "Buck", "Shane",  "Lonnie",
                                       "Darrell", "Kyle",  "Hank", "Rory",   "Tate"};
  static const char* const kLast[] = {"Harmon", "Vance",  "Brennan", "Lund",   "Dorsey",
                                      "Pruett", "Tillis", "Hanley",  "Corley", "Sparks",
                                      "Finch",  "Ashby",  "Merrill", "Gaines", "Wilder"};
  static const char* const kSkins[3] = {"demo_red", "late_blue", "mod_green"};
  constexpr int kDrivers = 15;
  std::string text = "selection method = 0\n";
  for (int s = 0; s < 2; ++s) {
    text += "\n[Drivers " + std::to_string(s) + "]\n\n";
    for (int i = 0; i < kDrivers; ++i) {
      const std::string n = std::to_string(i);
      // 7 shares no factor with 15, so a section uses each last name once, and the shifts by `s`
      // keep full names distinct across both sections. Numbers run 2, 8, ... 86 and 5, 11, ... 89,
      // so none repeats; more drivers could wrap at 97.
      text += "name " + n + " = " + kFirst[(i + 4 * s) % kDrivers] + " " +
              kLast[(i * 7 + s) % kDrivers] + "\nnumber " + n + " = " +
              std::to_string(2 + (i * 6 + s * 3) % 97) + "\n";
      if (with_skins) text += "skin " + n + " = " + kSkins[(i + s) % 3] + "\n";
    }
  }
  return text;
}
