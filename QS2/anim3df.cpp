/*
 * Serialises an animated mesh into the tagged byte stream that the header describes, either into
 * memory or to a file on disk. anim3df_write builds everything in a local ByteWriter and gathers
 * failures in one flag, so writing runs to the end and the verdict comes last. anim3df_save takes
 * that finished buffer and puts it on disk.
 */
#include "QS2/anim3df.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"

namespace {

constexpr uint8_t kSeparator = 0;

void tag(ByteWriter& w, const std::string& text) {
  w.write_bytes(text.data(), text.size());
  w.write_u8(kSeparator);
}

}  // namespace

bool anim3df_write(const Anim3dfModel& m, std::vector<uint8_t>* out) {
  ByteWriter w;
  bool ok = true;
  // The write stands left of && so that it runs even after a failure, and a later success cannot
  // turn ok back to true.
  auto u16 = [&](uint64_t v) { ok = w.write_le16_checked(v) && ok; };

  tag(w, "[Object]");
  tag(w, "NumberFrames");
  u16(m.frames.size());
  tag(w, "SampleRate");
  if (m.sample_rate < 0) ok = false;
  u16(uint64_t(m.sample_rate < 0 ? 0 : m.sample_rate));
  tag(w, "[Material]");
  tag(w, "NumberMaterials");
  u16(m.texture.empty() ? 0 : 1);
  if (!m.texture.empty()) {
    if (m.texture.find('\0') != std::string::npos) ok = false;
    tag(w, "TextureMap");
    w.write_cstring(m.texture);
  }
  for (size_t i = 0; i < m.frames.size(); ++i) {
    tag(w, "[Frame" + std::to_string(i) + "]");
    tag(w, "[FaceList]");
    tag(w, "NumberFaces");
    u16(m.frames[i].size());
    for (const auto& face : m.frames[i])
      for (uint16_t v : face) {
        // Indices count from 0, so with 4 vertices 3 passes and 4 fails.
        if (v >= m.vertices.size()) ok = false;
        u16(v);
      }
  }
  tag(w, "[VertexList]");
  tag(w, "NumberVertices");
  u16(m.vertices.size());
  for (const auto& v : m.vertices) {
    // Stored so that the renderer's (p2, -p1, p0) is the position.
    w.write_le_f32(v.position.z);
    w.write_le_f32(0.0f - v.position.y);  // +0 for a y of 0, not -0
    w.write_le_f32(v.position.x);
    w.write_le_f32(v.u);
    w.write_le_f32(v.v);
    w.write_le16(v.red);
    w.write_le16(v.green);
    w.write_le16(v.blue);
    w.write_le_f32(v.normal.z);
    w.write_le_f32(v.normal.y);
    w.write_le_f32(v.normal.x);
  }
  // On failure *out keeps its earlier contents.
  if (!ok) return false;
  *out = std::move(w.buffer());
  return true;
}

bool anim3df_save(const Anim3dfModel& model, const std::string& host_path) {
  std::vector<uint8_t> bytes;
  // Built before the file is opened, so a model that does not fit leaves an existing file
  // untouched.
  if (!anim3df_write(model, &bytes)) return false;
  FILE* f = std::fopen(host_path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it also flushes
  // buffered bytes, so its failure counts.
  return std::fclose(f) == 0 && ok;
}
