/*
 * Computes the oval's racing lines and writes them, with the drivers' settings, in the forms the
 * game reads. For each lane, points are sampled section by section round the oval, each with the
 * speed its turn radius allows, and a backward walk then lowers the speeds ahead of the turns. The
 * finished lines can go to the file writer, which stops with a fatal error on a wrong number of
 * lines or too many points. The settings texts are fixed and do not depend on the oval.
 */
#include "tools/demo/ai_demo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/bytes.h"
#include "core/etrace.h"

namespace {

constexpr int kStraightPoints = 40;
constexpr int kTurnPoints = 60;
constexpr float kStepsPerSecond = 57.0f;
constexpr float kSpeedCap = 70.0f;  // m/s
constexpr float kPi = std::numbers::pi_v<float>;

// A point of the oval in the racing direction: section 0 south straight
// (east), 1 east turn, 2 north straight (west), 3 west turn, at fraction s
// along it and lane (0 inner edge, 1 outer edge) across it.
AiLinePoint oval_point(const Qs2OvalParams& o, int section, float s, float lane, float* radius) {
  const float a = o.straight_length / 2, r = o.turn_radius + lane * o.track_width;
  // The sine is 0 at both ends of a turn and 1 at its middle, so the banked height meets the flat
  // straights without a step.
  const float phi = s * kPi, bank = std::sin(phi) * lane * o.bank_height;
  AiLinePoint p{};
  *radius = INFINITY;
  switch (section) {
    case 0:
      p.position = {-a + 2 * a * s, 0, -r};
      p.direction = {1, 0, 0};
      break;
    case 1:
      p.position = {a + r * std::sin(phi), bank, -r * std::cos(phi)};
      p.direction = {std::cos(phi), 0, std::sin(phi)};
      *radius = r;
      break;
    case 2:
      p.position = {a - 2 * a * s, 0, r};
      p.direction = {-1, 0, 0};
      break;
    default:
      p.position = {-a - r * std::sin(phi), bank, r * std::cos(phi)};
      p.direction = {-std::cos(phi), 0, -std::sin(phi)};
      *radius = r;
      break;
  }
  return p;
}

AiDemoLine oval_line(const Qs2OvalParams& o, float lane) {
  AiDemoLine line;
  std::vector<float> speed;  // m/s
  constexpr float kM = kDemoUnitsPerMetre;
  for (int section = 0; section < 4; ++section) {
    const int n = section % 2 ? kTurnPoints : kStraightPoints;
    for (int i = 0; i < n; ++i) {
      float radius;
      // The fraction stops short of 1, because that place is the next section's first point and
      // would otherwise appear twice.
      line.points.push_back(oval_point(o, section, float(i) / float(n), lane, &radius));
      // A straight's infinite radius gives an infinite root, which the cap replaces; a radius of
      // 60 m gives sqrt(9 x 60), about 23.2 m/s.
      speed.push_back(std::fmin(kSpeedCap, std::sqrt(kAiDemoCornering * radius / kM)));
    }
  }
  // Braking before the turns: twice round, so the closing turn reaches back
  // across the start.
  const size_t n = line.points.size();
  for (int pass = 0; pass < 2; ++pass)
    for (size_t k = n; k-- > 0;) {
      const size_t next = (k + 1) % n;
      const Vector3& p = line.points[k].position;
      const Vector3& q = line.points[next].position;
      const float ds = std::hypot(q.x - p.x, q.z - p.z) / kM;
      // The highest speed from which braking still reaches the next point's: with 20 m/s there and
      // 5 m between, sqrt(400 + 50), about 21.2. A speed is only ever lowered.
      speed[k] =
          std::fmin(speed[k], std::sqrt(speed[next] * speed[next] + 2 * kAiDemoBraking * ds));
    }
  for (size_t k = 0; k < n; ++k)
    line.points[k].speed_value = speed[k] * kM / kStepsPerSecond / 6.0f;
  return line;
}

}  // namespace

std::vector<AiDemoLine> ai_demo_oval_lines(const Qs2OvalParams& oval) {
  std::vector<AiDemoLine> lines;
  for (float lane : kAiDemoLineLanes) lines.push_back(oval_line(oval, lane));
  // The boundary holds no speeds of its own.
  for (AiLinePoint& p : lines[2].points) p.speed_value = 1.0f;
  lines.push_back({});
  return lines;
}

std::vector<uint8_t> ai_demo_line_file(const std::vector<AiDemoLine>& lines, bool short_form) {
  if (lines.size() != kAiLines)
    ETRACE_FATAL("a line file holds %d lines, not %d", kAiLines, int(lines.size()));
  ByteWriter out;
  for (const AiDemoLine& line : lines) {
    const int n = int(line.points.size());
    if (n > kAiLinePoints) ETRACE_FATAL("a line of %d points is longer than %d", n, kAiLinePoints);
    // The sign tells the forms apart, positive for 28-byte points and negative for 32-byte ones;
    // an empty line is 0 in both.
    out.write_le_s32(short_form ? n : -n);
    for (const AiLinePoint& p : line.points) {
      for (float v :
           {p.position.x, p.position.y, p.position.z, p.direction.x, p.direction.y, p.direction.z})
        out.write_le_f32(v);
      if (!short_form) {
        out.write_le_f32(p.gain);
        out.write_le_f32(p.speed_value);
        continue;
      }
      const float d = std::round((1.0f - p.speed_value) / 0.1f);
      if (d < 0 || std::fabs(1.0f - 0.1f * d - p.speed_value) > 1e-6f || p.gain < -2.5f ||
          p.gain >= 1.5f)
        ETRACE_FATAL("a line point of gain %g and speed %g does not fit the short form", p.gain,
                     p.speed_value);
      // Here d picks a band 4 wide and the gain a place within it: gain 0.5 at speed 0.7 gives d =
      // 3 and 12.5. The gain limits checked above keep the bands from overlapping, so both values
      // can be recovered.
      out.write_le_f32(p.gain + 4.0f * d);
    }
  }
  return out.buffer();
}

std::string ai_demo_select_store() {
  return "\n[AI Params]\n\ngeneral sensor mod = 0.55\nStart Interp = 30\nEnd Interp = 60\n"
         "arcade sensor mod = 0.55\nhigh sensor mod = 0.55\nturn right = 0\n";
}

std::string ai_demo_difficulty_store() {
  return "\n[AI lap times]\n\npure difficulty = 1.0\nprod difficulty = 1.0\n";
}

std::string ai_demo_track_keys() {
  return "\n[AI lap times]\n\nrace difficulty = 1.0\nrace difficulty2 = 1.0\narcade difficulty = "
         "0.7\n"
         "arcade mod = 0.65\nrace wheel align = 1.0\n";
}
