/*
 * Turns a Qs2Model into the bytes the engine's loader reads, and builds the collision trees such a
 * model can carry. One Out passes through the section writers in the order the loader expects, and
 * a value that does not fit clears its flag for good, so success is judged once, at the end. The
 * tree builder runs earlier and on its own: its result is stored in a mesh and serialised with it.
 * It splits face boxes recursively, quantising each box against the corner its parent rebuilds to.
 */
#include "QS2/qs2_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"

namespace {

// The terminating NUL is part of the header: all 31 bytes are written, and the loader compares all
// 31.
constexpr char kHeader[31] = "Quindle Spanworks II Data File";
constexpr uint32_t kMarker = 0x12345678;

// A ByteWriter that remembers whether every value fitted its field.
struct Out {
  ByteWriter w;
  bool ok = true;

  // The write stands left of && so that it still runs after an earlier failure; the other way
  // round, a false ok would skip it.
  void u8(uint64_t v) { ok = w.write_u8_checked(v) && ok; }
  void u16(uint64_t v) { ok = w.write_le16_checked(v) && ok; }
  void u32(uint32_t v) { w.write_le32(v); }
  // Takes 64 bits so the range is tested before the narrowing: a count of 2147483648 clears ok
  // instead of turning negative unnoticed.
  void i32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) ok = false;
    w.write_le_s32(int32_t(v));
  }
  void count(size_t n) { i32(int64_t(n)); }
  void f32(float v) { w.write_le_f32(v); }
  void vec(const Vector3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void box(const float min[3], const float max[3]) {
    for (int i = 0; i < 3; ++i) f32(min[i]);
    for (int i = 0; i < 3; ++i) f32(max[i]);
  }
  void marker() { u32(kMarker); }
  void text(const std::string& s) {
    count(s.size());
    w.write_bytes(s.data(), s.size());
  }
};

// Pre-order, 12 bytes for a branch and 14 for a leaf. A child count of 0 is what tells the reader
// that a face index follows, so a branch's face is never written.
void write_collision_node(Out& o, const Qs2CollisionNode& n) {
  o.f32(n.scale);
  o.w.write_bytes(n.q, 6);
  o.u16(n.children.size());
  if (n.children.empty()) o.u16(n.face);
  for (const auto& c : n.children) write_collision_node(o, c);
}

// The reader numbers view nodes in this same pre-order, so reordering children renumbers them.
void write_view_node(Out& o, const Qs2ViewNode& n) {
  o.box(n.min, n.max);
  o.u16(n.children.size());
  if (n.children.empty()) o.u16(n.mesh);
  for (const auto& c : n.children) write_view_node(o, c);
}

void write_transform_node(Out& o, const Qs2TransformNode& t) {
  for (const auto& row : t.matrix.m)
    for (float f : row) o.f32(f);
  o.count(t.meshes.size());
  for (int32_t m : t.meshes) o.i32(m);
  o.count(t.children.size());
  for (const auto& c : t.children) write_transform_node(o, c);
}

void write_names(Out& o, const std::vector<std::string>& names) {
  o.count(names.size());
  for (const auto& n : names) o.text(n);
  o.marker();
}

void write_lights(Out& o, const Qs2Model& m) {
  o.count(m.point_lights.size());
  for (const auto& l : m.point_lights) {
    o.vec(l.position);
    o.f32(l.red);
    o.f32(l.green);
    o.f32(l.blue);
    o.f32(l.unused);
    o.f32(l.range);
    o.count(l.extra.size());
    for (const auto& e : l.extra) o.w.write_bytes(e.data(), e.size());
  }
  // The reader peeks at the next word and takes a marker to mean no spot lights, so the count can
  // be left out. A written count of 0 followed by the marker reads the same.
  if (!m.spot_lights.empty() || m.write_empty_spot_count) {
    o.count(m.spot_lights.size());
    for (const auto& l : m.spot_lights) {
      o.vec(l.position);
      o.f32(l.red);
      o.f32(l.green);
      o.f32(l.blue);
      o.vec(l.direction);
      o.f32(l.inner_degrees);
      o.f32(l.outer_degrees);
      o.f32(l.range);
    }
  }
  o.marker();
}

void write_meshes(Out& o, const Qs2Model& m) {
  o.count(m.meshes.size());
  for (const auto& mesh : m.meshes) {
    o.u32(mesh.unused);
    o.count(mesh.faces.size());
    for (const auto& f : mesh.faces) {
      for (uint16_t v : f.vertex) o.u16(v);
      for (uint16_t t : f.tex) o.u16(t);
      o.u32(f.attribute);
    }
    // The flag alone tells the reader whether a tree follows. The root's box is stored as plain
    // floats; only the nodes below it are quantised.
    o.i32(mesh.tree ? 1 : 0);
    if (mesh.tree) {
      const Qs2CollisionTree& t = *mesh.tree;
      o.box(t.min, t.max);
      o.u16(t.children.size());
      if (t.children.empty()) o.u16(t.face);
      for (const auto& c : t.children) write_collision_node(o, c);
    }
    if (m.version == 6) o.text(mesh.name);
    o.marker();
  }
  // The last mesh's own marker is followed directly by this one, which closes the section; the
  // reader expects both.
  o.marker();
}

void write_vis(Out& o, const Qs2Model& m) {
  size_t total = 0;
  for (const auto& c : m.vis_cells) total += c.nodes.size();
  o.count(m.vis_cells.size());
  // Cells listing 3 and 2 nodes give 5 here, unless the model sets its own number, which is
  // written unchecked.
  o.i32(m.vis_references ? int64_t(*m.vis_references) : int64_t(total));
  for (const auto& c : m.vis_cells) {
    o.u8(c.axis);
    o.u16(c.nodes.size());
    for (uint16_t n : c.nodes) o.u16(n);
    if (c.axis) {
      o.i32(c.unused);
      o.i32(c.upper);
    }
  }
  o.marker();
  o.u8(m.vis_box ? 1 : 0);
  if (m.vis_box)
    for (float f : *m.vis_box) o.f32(f);
  o.marker();
}

// --- collision trees -----------------------------------------------------

struct FaceBox {
  // Kept at the face's own index, so an id serves both to look up the box and as the leaf's face.
  // The centre is the middle of the box, not the mean of the corners.
  float min[3], max[3], centre[3];
};

void union_box(const std::vector<FaceBox>& boxes, const std::vector<uint32_t>& ids, float min[3],
               float max[3]) {
  for (int k = 0; k < 3; ++k) {
    // Starts inside out so that the first face sets both ends; with no ids the box stays that way.
    min[k] = INFINITY;
    max[k] = -INFINITY;
  }
  for (uint32_t i : ids)
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], boxes[i].min[k]);
      max[k] = std::max(max[k], boxes[i].max[k]);
    }
}

// Quantises [min, max] against origin so that the box the reader rebuilds,
// origin + q x scale, contains it; returns the rebuilt minimum.
void quantise(Qs2CollisionNode* n, const float min[3], const float max[3], const float origin[3],
              float rebuilt_min[3]) {
  // Measured from the origin, not from min, because the gap between the two must fit in the 0 to
  // 255 steps as well. Needs min at or above origin on each axis, since steps cannot be negative.
  float extent = 0.0f;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, max[k] - origin[k]);
  // An extent of 0 would divide by zero below; with a scale of 1 all six steps come out 0.
  float scale = extent > 0.0f ? extent / 255.0f : 1.0f;
  for (int attempt = 0;; ++attempt) {
    bool fits = true;
    for (int k = 0; k < 3; ++k) {
      // Rounds outwards: with origin 0 and scale 2, a span of 1.5 to 3.2 gives steps 0 and 2,
      // rebuilt as 0 to 4.
      float lo = std::floor((min[k] - origin[k]) / scale);
      float hi = std::ceil((max[k] - origin[k]) / scale);
      int qlo = std::clamp(int(lo), 0, 255);
      int qhi = std::clamp(int(hi), 0, 255);
      // Step outwards where float rounding left the rebuilt box short.
      while (qlo > 0 && origin[k] + float(qlo) * scale > min[k]) --qlo;
      while (qhi < 255 && origin[k] + float(qhi) * scale < max[k]) ++qhi;
      // Still short here means step 255 does not reach max, so the whole box is tried again with a
      // slightly larger scale, 18 passes at most.
      if (origin[k] + float(qlo) * scale > min[k] || origin[k] + float(qhi) * scale < max[k])
        fits = false;
      n->q[k] = uint8_t(qlo);
      n->q[k + 3] = uint8_t(qhi);
      rebuilt_min[k] = origin[k] + float(qlo) * scale;
    }
    n->scale = scale;
    if (fits || attempt > 16) return;
    scale *= 1.001f;
  }
}

void build_children(const std::vector<FaceBox>& boxes, std::vector<uint32_t> ids,
                    const float origin[3], std::vector<Qs2CollisionNode>* out);

// Children are measured from the rebuilt minimum, not the exact one, because only the rebuilt one
// can be recovered from the file. ids must not be empty.
Qs2CollisionNode build_node(const std::vector<FaceBox>& boxes, std::vector<uint32_t> ids,
                            const float origin[3]) {
  Qs2CollisionNode n{};
  float min[3], max[3], rebuilt_min[3];
  union_box(boxes, ids, min, max);
  quantise(&n, min, max, origin, rebuilt_min);
  if (ids.size() == 1)
    n.face = ids[0];
  else
    build_children(boxes, std::move(ids), rebuilt_min, &n.children);
  return n;
}

// Two children: the faces split at the median centre of the longest axis.
void build_children(const std::vector<FaceBox>& boxes, std::vector<uint32_t> ids,
                    const float origin[3], std::vector<Qs2CollisionNode>* out) {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i : ids)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], boxes[i].centre[k]);
      hi[k] = std::max(hi[k], boxes[i].centre[k]);
    }
  int axis = 0;
  // The strict comparison gives ties to the earlier axis.
  for (int k = 1; k < 3; ++k)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  // With two or more ids neither half is empty: 5 faces split into 2 and 3. Halving by count keeps
  // the depth logarithmic even when all centres coincide.
  size_t mid = ids.size() / 2;
  std::nth_element(ids.begin(), ids.begin() + std::ptrdiff_t(mid), ids.end(),
                   [&](uint32_t a, uint32_t b) {
                     // Equal centres are ordered by face number, so which faces land in each half
                     // does not depend on how the library partitions.
                     return boxes[a].centre[axis] < boxes[b].centre[axis] ||
                            (boxes[a].centre[axis] == boxes[b].centre[axis] && a < b);
                   });
  // Copied before the resize below drops these ids.
  std::vector<uint32_t> upper(ids.begin() + std::ptrdiff_t(mid), ids.end());
  ids.resize(mid);
  out->push_back(build_node(boxes, std::move(ids), origin));
  out->push_back(build_node(boxes, std::move(upper), origin));
}

}  // namespace

// *out is replaced only on success; after a failure it keeps its old contents.
bool qs2_write(const Qs2Model& m, std::vector<uint8_t>* out) {
  Out o;
  o.w.write_bytes(kHeader, sizeof kHeader);
  o.i32(m.version);

  o.count(m.geo_vertices.size());
  for (const auto& v : m.geo_vertices) o.vec(v);
  o.marker();
  o.count(m.decal_vertices.size());
  for (const auto& v : m.decal_vertices) {
    o.f32(v.u);
    o.f32(v.v);
  }
  o.marker();
  o.count(m.prelit_vertices.size());
  for (const auto& v : m.prelit_vertices) {
    o.f32(v.u);
    o.f32(v.v);
    // The loader reads these four bytes as one little-endian word, so red ends up lowest: 0x11,
    // 0x22, 0x33, 0x44 become 0x44332211.
    uint8_t rgba[4] = {v.red, v.green, v.blue, v.alpha};
    o.w.write_bytes(rgba, 4);
  }
  o.marker();
  o.count(m.lit_vertices.size());
  for (const auto& v : m.lit_vertices) {
    o.f32(v.u);
    o.f32(v.v);
    o.u32(v.colour);
    // Tested by hand because the masks below would hide an overflow. 0x123456 is stored as 0x3456,
    // then 0x12.
    if (v.extra > 0xFFFFFF) o.ok = false;
    o.u16(v.extra & 0xFFFF);
    o.u8(v.extra >> 16 & 0xFF);
  }
  o.marker();
  write_lights(o, m);
  write_meshes(o, m);
  write_view_node(o, m.view_root);
  o.marker();
  write_names(o, m.texture_names);
  write_names(o, m.terrain_names);
  o.count(m.lods.size());
  for (const auto& lod : m.lods) {
    o.count(lod.size());
    for (const auto& l : lod) {
      o.i32(l.mesh);
      o.i32(l.unused1);
      o.i32(l.unused2);
      o.i32(l.polygons);
    }
  }
  o.marker();
  write_transform_node(o, m.transform_root);
  o.marker();
  write_vis(o, m);
  o.count(m.sound_regions.size());
  // The loader fills its array from the back, so the last region written becomes its first.
  for (const auto& region : m.sound_regions)
    for (uint32_t word : region) o.u32(word);
  o.marker();

  if (!o.ok) return false;
  *out = std::move(o.w.buffer());
  return true;
}

bool qs2_save(const Qs2Model& model, const std::string& host_path) {
  std::vector<uint8_t> bytes;
  // Runs before the file is opened, so a model that does not fit leaves an existing file
  // untouched.
  if (!qs2_write(model, &bytes)) return false;
  FILE* f = std::fopen(host_path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that it runs even after a short write, and its result counts because
  // buffered bytes may only fail then.
  return std::fclose(f) == 0 && ok;
}

// Vertex indices are used unchecked and must lie within vertices. Face numbers go into 16-bit
// fields, so a tree over more than 65536 faces builds but does not write.
Qs2CollisionTree qs2_collision_tree(const std::vector<Vector3>& vertices,
                                    const std::vector<Qs2Face>& faces) {
  std::vector<FaceBox> boxes(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    FaceBox& b = boxes[i];
    for (int k = 0; k < 3; ++k) {
      b.min[k] = INFINITY;
      b.max[k] = -INFINITY;
    }
    for (uint16_t v : faces[i].vertex) {
      const float p[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
      for (int k = 0; k < 3; ++k) {
        b.min[k] = std::min(b.min[k], p[k]);
        b.max[k] = std::max(b.max[k], p[k]);
      }
    }
    for (int k = 0; k < 3; ++k) b.centre[k] = (b.min[k] + b.max[k]) / 2.0f;
  }
  std::vector<uint32_t> ids(faces.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = uint32_t(i);
  Qs2CollisionTree tree{};
  union_box(boxes, ids, tree.min, tree.max);
  // A single face makes the root itself the leaf. Without faces the box stays infinite, which the
  // loader rejects, so a mesh with no faces should carry no tree.
  if (ids.size() == 1)
    tree.face = 0;
  else if (ids.size() > 1)
    build_children(boxes, std::move(ids), tree.min, &tree.children);
  return tree;
}

std::array<float, 6> qs2_faces_box(const std::vector<Vector3>& vertices,
                                   const std::vector<Qs2Face>& faces) {
  // Without faces the result keeps these inverted infinities.
  std::array<float, 6> box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  for (const auto& f : faces)
    for (uint16_t v : f.vertex) {
      const float p[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
      for (int k = 0; k < 3; ++k) {
        box[size_t(k)] = std::min(box[size_t(k)], p[k]);
        box[size_t(k) + 3] = std::max(box[size_t(k) + 3], p[k]);
      }
    }
  return box;
}
