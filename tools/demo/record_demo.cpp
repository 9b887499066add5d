/*
 * Turns control samples and path frames into little-endian byte files, and computes the path
 * frames of a lap to feed the second writer. Both files open with a version word and a record
 * count, and the records follow with no trailer, so the count has to match what is written.
 */
#include "tools/demo/record_demo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/bytes.h"

namespace {

void write_vector(ByteWriter& out, const Vector3& v) {
  out.write_le_f32(v.x);
  out.write_le_f32(v.y);
  out.write_le_f32(v.z);
}

}  // namespace

std::vector<uint8_t> record_demo_control_file(const std::vector<ControlSample>& samples) {
  ByteWriter out;
  out.write_le32(0);
  out.write_le32(uint32_t(samples.size()));
  for (const ControlSample& s : samples) {
    out.write_le_f32(s.steering);
    out.write_le_f32(s.throttle);
    out.write_le_f32(s.brake);
  }
  return out.buffer();
}

std::vector<uint8_t> record_demo_path_file(const std::vector<PathFrame>& frames, int version) {
  // An out-of-range version is pulled to the nearest known one, so the header agrees with the
  // fields written below.
  version = std::clamp(version, 0, kPlaybackLatestVersion);
  ByteWriter out;
  out.write_le32(uint32_t(version));
  out.write_le32(uint32_t(frames.size()));
  for (const PathFrame& f : frames) {
    write_vector(out, f.position);
    write_vector(out, f.right);
    write_vector(out, f.up);
    write_vector(out, f.forward);
    if (version >= 1) {
      for (uint8_t b : f.compression) out.write_u8(b);
      out.write_le_f32(f.steering);
    }
    if (version >= 2) {
      out.write_le_f32(f.skid_level);
      out.write_le_f32(f.engine_rpm);
      out.write_le_f32(f.impact);
    }
    if (version >= 3) out.write_u8(f.dominant_terrain);
    // File order is not version order: this byte goes before the version 4 bytes. Version 5 writes
    // the same fields as version 4.
    if (version >= 6) out.write_u8(f.impact_terrain);
    if (version >= 4)
      for (uint8_t b : f.rear_tyre_force) out.write_u8(b);
  }
  return out.buffer();
}

std::vector<PathFrame> record_demo_oval_lap(float speed, const Qs2OvalParams& oval) {
  // The default oval gives a = 600, r = 360 + 48 = 408 and a lap of about 4963.5, so a speed of 6
  // yields 828 frames.
  const float a = oval.straight_length / 2, r = oval.turn_radius + oval.track_width / 2;
  const float pi = std::numbers::pi_v<float>;
  const float lap = 4 * a + 2 * pi * r;
  std::vector<PathFrame> frames;
  // The negated test turns away NaN as well as zero and negative speeds.
  if (!(speed > 0.0f)) return frames;
  for (float d = 0.0f; d < lap; d += speed) {
    // From the middle of the south straight, east, round the east turn,
    // west along the north straight and round the west turn.
    float s = d;
    Vector3 p{}, f{};
    // Each failed test takes its leg off s, so the branch order matters. On the default oval d =
    // 1000 leaves s = 400 in the east turn: phi is about -0.59 and the position about (939, 0.5,
    // -227).
    if (s < a) {
      p = {s, 0.5f, -r};
      f = {1, 0, 0};
    } else if ((s -= a) < pi * r) {
      const float phi = -pi / 2 + s / r;
      p = {a + r * std::cos(phi), 0.5f, r * std::sin(phi)};
      f = {-std::sin(phi), 0, std::cos(phi)};
    } else if ((s -= pi * r) < 2 * a) {
      p = {a - s, 0.5f, r};
      f = {-1, 0, 0};
    } else if ((s -= 2 * a) < pi * r) {
      const float phi = pi / 2 + s / r;
      p = {-a + r * std::cos(phi), 0.5f, r * std::sin(phi)};
      f = {-std::sin(phi), 0, std::cos(phi)};
    } else {
      s -= pi * r;
      p = {-a + s, 0.5f, -r};
      f = {1, 0, 0};
    }
    PathFrame frame{};
    frame.position = p;
    frame.forward = f;
    frame.up = {0, 1, 0};
    frame.right = {f.z, 0, -f.x};  // up x forward
    for (uint8_t& c : frame.compression) c = 128;
    frame.engine_rpm = 5000.0f;
    frame.impact_terrain = kPlaybackNoTerrain;
    frame.dominant_terrain = 0;
    for (uint8_t& b : frame.rear_tyre_force) b = 128;
    frames.push_back(frame);
  }
  return frames;
}
