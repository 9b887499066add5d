// A writer of animated-mesh files (".3df"; the flag animations are ".moo"
// files of the same form), for the tests and the demo data.
//
// The file is a stream of text tags, each followed by one separator byte
// (this writer uses 0), and raw little-endian values:
//   "[Object]"  "NumberFrames" u16 F  "SampleRate" u16 frames per second
//   "[Material]"  "NumberMaterials" u16 n  (n > 0: "TextureMap" name bytes, 0)
//   per frame i: "[Frame<i>]" "[FaceList]" "NumberFaces" u16, then per face
//     u16 a, b, c (drawn as the triangle c, b, a)
//   "[VertexList]" "NumberVertices" u16, then per vertex (38 bytes):
//     f32 p0, p1, p2; f32 u, v; u16 red, green, blue; f32 w0, w1, w2
//   where the renderer takes position (p2, -p1, p0) and normal (w2, w1, w0).
// The writer takes positions and normals as the renderer uses them and
// stores them in the file's order. Any thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/qs2_maths.h"

struct Anim3dfVertex {
  Vector3 position;  // as drawn
  float u, v;
  uint16_t red, green, blue;
  Vector3 normal;  // as drawn
};

struct Anim3dfModel {
  int sample_rate = 20;
  std::string texture;  // base name; empty: no material
  // Triangles of each frame over the shared vertex list, as stored (a, b, c).
  std::vector<std::vector<std::array<uint16_t, 3>>> frames;
  std::vector<Anim3dfVertex> vertices;
};

// The file's bytes, or false when a count, index or value does not fit.
bool anim3df_write(const Anim3dfModel& model, std::vector<uint8_t>* out);
// Writes the file at a host path; false when it does not fit or cannot be written.
bool anim3df_save(const Anim3dfModel& model, const std::string& host_path);
