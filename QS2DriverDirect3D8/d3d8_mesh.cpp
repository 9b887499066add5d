// Building, welding, sorting, uploading, drawing and the optimised-file
// records of drawable meshes (see d3d8_mesh.h).
#include "QS2DriverDirect3D8/d3d8_mesh.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "core/path.h"

namespace gfx = plat::gfx;

namespace {

// Turns object faces, ".alp" text or binary records into entries of indexed triangles and draws
// them from the scene's shared buffers. Faces and text first become a flat run of three vertices
// per triangle, which Finalize welds, indexes and sorts; binary records already hold that result
// and are only read and checked. AllocateAndUpload then reserves pool space and copies the data
// in, a step that ParseAlpha alone leaves out. Entries keep their own copy of the vertices, so
// UpdatePositions and Reupload can fill the buffers again later. weld_map ties the order in which
// corners were emitted to the welded vertices, and UpdatePositions depends on it.
CMeshManager g_meshes;
// Size of a vertex in a file record: nine 4-byte fields, for both entry types. In the vertex
// buffers a type 1 vertex takes only 24 bytes.
constexpr size_t kVertexBytes = 36;
// Bounds for counts read from optimised files (indices are 16-bit).
constexpr uint32_t kMaxEntryVertices = 65536;
constexpr uint32_t kMaxEntries = 65536;

// The TextureRef at a MeshTextureList position (-1 outside the table).
TextureRef load_table_ref(int64_t position) {
  TextureNameTable* t = QS2_GetTextureNameTable();
  // The position is 64-bit so that a base plus an index read from a file cannot overflow before
  // this range check.
  if (!t || !t->mesh_textures.entries || position < 0 || position >= kQS2MeshTextureCapacity)
    return -1;
  return t->mesh_textures.entries[position];
}

// Exact comparison with no tolerance: vertices a rounding error apart stay separate, 0 and -0
// count as equal, and a vertex holding a NaN never matches, not even itself.
bool same(const MeshVertex& a, const MeshVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.colour == b.colour && a.nx == b.nx &&
         a.ny == b.ny && a.nz == b.nz && a.u == b.u && a.v == b.v;
}

float f32_from(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void write_vertex(ByteWriter& w, const MeshVertex& v) {
  // The file puts the colour before the normal; UploadVertices puts it after. read_vertex and the
  // 36-byte step in entry_valid depend on this layout.
  for (float f : {v.x, v.y, v.z}) w.write_le32(bits_of(f));
  w.write_le32(v.colour);
  for (float f : {v.nx, v.ny, v.nz, v.u, v.v}) w.write_le32(bits_of(f));
}

MeshVertex read_vertex(ByteReader& r) {
  // One statement per field keeps the reads in file order, which the arguments of a single call
  // would not guarantee.
  MeshVertex v;
  v.x = f32_from(r.read_le32());
  v.y = f32_from(r.read_le32());
  v.z = f32_from(r.read_le32());
  v.colour = r.read_le32();
  v.nx = f32_from(r.read_le32());
  v.ny = f32_from(r.read_le32());
  v.nz = f32_from(r.read_le32());
  v.u = f32_from(r.read_le32());
  v.v = f32_from(r.read_le32());
  return v;
}

Vector3 read_vec(ByteReader& r) {
  Vector3 v;
  v.x = f32_from(r.read_le32());
  v.y = f32_from(r.read_le32());
  v.z = f32_from(r.read_le32());
  return v;
}

void write_vec(ByteWriter& w, const Vector3& v) {
  for (float f : {v.x, v.y, v.z}) w.write_le32(bits_of(f));
}

// Never returns, so the code after a failed check in Read can rely on the value that was checked.
[[noreturn]] void entry_read_error(const char* path) {
  ETRACE_FATAL("CRenderEntry::LoadFromOptimized - read error\n%s", path);
}

}  // namespace

CMeshManager& D3D8_MeshManager() { return g_meshes; }
void D3D8_FreeAllMeshes() { g_meshes.FreeAll(); }

// The list holds addresses of pointer fields, not meshes, so a field must stay alive and in place
// for as long as it is listed.
void CMeshManager::Remove(CD3D8Mesh** field) {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  if (it == fields_.end()) return;
  delete *field;
  *field = nullptr;
  fields_.erase(it);
}

// No two listed fields may point to the same mesh, since each would delete it. Nulling the fields
// leaves their owners without dangling pointers.
void CMeshManager::FreeAll() {
  for (CD3D8Mesh** f : fields_) {
    delete *f;
    *f = nullptr;
  }
  fields_.clear();
}

// ---- Entries -------------------------------------------------------------------

void CRenderEntry::Weld() {
  // Equal vertices have equal coordinate sums and so share a bucket, which means only one of the
  // 128 lists is searched per vertex. Unique vertices keep the order of their first appearance: A,
  // B, A, C becomes A, B, C with weld map 0, 1, 0, 2.
  std::vector<std::vector<uint32_t>> buckets(128);
  std::vector<MeshVertex> unique;
  weld_map.assign(vertices.size(), 0);
  for (size_t i = 0; i < vertices.size(); ++i) {
    const MeshVertex& v = vertices[i];
    // The integer part truncated towards zero; its low 7 bits pick the bucket.
    const float sum = v.x + v.y + v.z;
    // Converting a float beyond the int64 range is undefined, hence the clamp; infinities and NaN
    // go to bucket 0. A sum of 130.9 gives 130 and bucket 2, a sum of -3.7 gives -3 and bucket
    // 125.
    const int64_t whole = std::isfinite(sum) ? int64_t(std::clamp(sum, -1e18f, 1e18f)) : 0;
    std::vector<uint32_t>& bucket = buckets[size_t(uint64_t(whole) & 127)];
    uint32_t found = UINT32_MAX;
    for (uint32_t k : bucket) {
      // Different vertices can share a bucket, so the full comparison decides.
      if (same(unique[k], v)) {
        found = k;
        break;
      }
    }
    if (found == UINT32_MAX) {
      found = uint32_t(unique.size());
      unique.push_back(v);
      bucket.push_back(found);
    }
    weld_map[i] = found;
  }
  vertices.swap(unique);
  // Renumbers triangles that already index the unwelded vertices. Finalize clears the list before
  // calling Weld, so on that path the loop has nothing to do.
  for (MeshTriangle& t : triangles)
    for (uint16_t& i : t.i) i = i < weld_map.size() ? uint16_t(weld_map[i]) : i;
}

// Orders by first, then second, then third index: (5,1,2), (0,7,3), (0,2,9) becomes (0,2,9),
// (0,7,3), (5,1,2). Corners are not moved within a triangle, so its winding stays. Afterwards
// triangle order no longer follows face order; only weld_map still does.
void CRenderEntry::SortTriangles() {
  std::sort(triangles.begin(), triangles.end(), [](const MeshTriangle& a, const MeshTriangle& b) {
    return std::tie(a.i[0], a.i[1], a.i[2]) < std::tie(b.i[0], b.i[1], b.i[2]);
  });
}

void CRenderEntry::Finalize() {
  // One triangle per three emitted vertices; positions before welding may
  // pass 16 bits, so they are mapped through the weld map directly.
  const size_t count = vertices.size() / 3;
  // Drops an incomplete last triangle: 8 vertices give a count of 2 and keep 6.
  vertices.resize(count * 3);
  triangles.clear();
  Weld();
  // The limit applies after welding, so 90000 emitted corners are fine if they weld to 65536
  // vertices or fewer. The highest index is then 65535, which just fits the 16-bit triangle
  // fields.
  if (vertices.size() > kMaxEntryVertices)
    ETRACE_FATAL("Mesh entry has too many vertices (%u).", unsigned(vertices.size()));
  triangles.resize(count);
  // Triangle t takes weld map elements 3t, 3t+1 and 3t+2. With the map 0, 1, 2, 0, 2, 3 the
  // triangles are (0,1,2) and (0,2,3).
  for (size_t t = 0; t < count; ++t)
    for (int c = 0; c < 3; ++c) triangles[t].i[c] = uint16_t(weld_map[t * 3 + size_t(c)]);
  SortTriangles();
}

// Repacks the vertices into the layout of the entry's type and overwrites the range reserved at
// first_vertex. The vertex count must therefore not grow between reserving and uploading.
void CRenderEntry::UploadVertices() {
  // An entry without buffer space, such as one that only went through ParseAlpha, is skipped.
  if (vertex_buffer < 0) return;
  CD3D8VertexBuffer* b = D3D8_Scene().VertexPoolBuffer(vertex_buffer);
  if (!b) return;
  uint8_t* p = b->Lock(first_vertex, uint32_t(vertices.size()), false);
  if (!p) return;
  for (const MeshVertex& v : vertices) {
    float out[9];
    size_t n = 0;
    out[n++] = v.x;
    out[n++] = v.y;
    out[n++] = v.z;
    // The normal sits between position and colour, as kMeshFvfNormal requires. Type 2 fills nine
    // floats (36 bytes), type 1 six (24 bytes), and n advances the write pointer by the matching
    // stride.
    if (type == 2) {
      out[n++] = v.nx;
      out[n++] = v.ny;
      out[n++] = v.nz;
    }
    // The colour travels as raw bits in a float slot; converting its numeric value would ruin it.
    out[n++] = f32_from(v.colour);
    out[n++] = v.u;
    out[n++] = v.v;
    std::memcpy(p, out, n * 4);
    p += n * 4;
  }
  b->Unlock();
}

void CRenderEntry::UploadIndices() {
  if (index_buffer < 0) return;
  CD3D8IndexBuffer* b = D3D8_Scene().IndexPoolBuffer(index_buffer);
  if (!b) return;
  uint8_t* p = b->Lock(first_index, uint32_t(triangles.size() * 3), false);
  if (!p) return;
  // MeshTriangle is three packed 16-bit indices, so the array already has the index buffer's
  // layout. The indices count from the entry's own vertex 0, and first_vertex is handed over
  // separately when drawing.
  std::memcpy(p, triangles.data(), triangles.size() * sizeof(MeshTriangle));
  b->Unlock();
}

void CRenderEntry::AllocateAndUpload() {
  if (vertices.empty() || triangles.empty()) {
    // RenderEntry and both upload methods take -1 as "no space", so an empty entry passes through
    // them without effect.
    vertex_buffer = index_buffer = -1;
    return;
  }
  CScene& s = D3D8_Scene();
  // The format picks the vertex stride, so type must be final here. Each upload has to follow its
  // own reservation, which fills in the buffer number and first element that the upload uses.
  s.AllocVertexSpace(type == 2 ? kMeshFvfNormal : kMeshFvfPlain, uint32_t(vertices.size()),
                     &vertex_buffer, &first_vertex);
  UploadVertices();
  s.AllocIndexSpace(uint32_t(triangles.size() * 3), &index_buffer, &first_index);
  UploadIndices();
}

// Changes the vertex format of an entry that is already built. The two strides differ, so new
// vertex space is needed; the numbering of the vertices does not change, so the index buffer is
// left alone. Normals are kept for both types, which makes a change from 1 to 2 possible.
void CRenderEntry::Reupload(int new_type) {
  type = new_type;
  if (vertices.empty()) return;
  D3D8_Scene().AllocVertexSpace(type == 2 ? kMeshFvfNormal : kMeshFvfPlain,
                                uint32_t(vertices.size()), &vertex_buffer, &first_vertex);
  UploadVertices();
}

// The field order must match Read and also entry_valid, which checks the same record without
// building an entry. texture_ref is left out because it only has meaning in the running process;
// Read finds it again from the index or the name.
void CRenderEntry::Write(ByteWriter& w) const {
  w.write_le32(uint32_t(weld_map.size()));
  for (uint32_t m : weld_map) w.write_le32(m);
  w.write_le32(uint32_t(type));
  w.write_le32(uint32_t(texture_index));
  w.write_le32(uint32_t(triangles.size()));
  for (const MeshTriangle& t : triangles)
    for (uint16_t i : t.i) w.write_le16(i);
  w.write_le32(uint32_t(vertices.size()));
  for (const MeshVertex& v : vertices) write_vertex(w, v);
  // Entries built from object faces have no name and write length 0, which makes Read resolve the
  // texture by index instead.
  w.write_le32(uint32_t(texture_name.size()));
  w.write_bytes(texture_name.data(), texture_name.size());
}

void CRenderEntry::Read(ByteReader& r, int base, const char* path) {
  const uint32_t n = r.read_le32();
  // Each count is checked against its item size before a vector is resized to it, so a damaged
  // count ends in the read error and not in a huge allocation.
  if (!r.check_count(n, 4)) entry_read_error(path);
  weld_map.resize(n);
  for (uint32_t& m : weld_map) m = r.read_le32();
  type = int(r.read_le32());
  texture_index = int32_t(r.read_le32());
  const uint32_t t = r.read_le32();
  if (!r.check_count(t, 6)) entry_read_error(path);
  triangles.resize(t);
  for (MeshTriangle& tri : triangles)
    for (uint16_t& i : tri.i) i = r.read_le16();
  const uint32_t v = r.read_le32();
  if (!r.check_count(v, kVertexBytes, kMaxEntryVertices)) entry_read_error(path);
  vertices.resize(v);
  for (MeshVertex& vx : vertices) vx = read_vertex(r);
  const uint32_t len = r.read_le32();
  if (!r.check_count(len, 1, 4096)) entry_read_error(path);
  texture_name = std::string(r.read_view(len));
  if (r.failed() || (type != 1 && type != 2)) entry_read_error(path);
  // Weld map and triangles must point at existing vertices: with v = 4 only 0 to 3 pass.
  // UploadIndices and UpdatePositions use these numbers later.
  for (uint32_t m : weld_map)
    if (m >= v) entry_read_error(path);
  for (const MeshTriangle& tri : triangles)
    for (uint16_t i : tri.i)
      if (i >= v) entry_read_error(path);
  if (texture_name.empty()) {
    // The stored index is relative to the first texture of a load. Slot 103 saved with base 100
    // gives 3; loaded with base 40 it means position 43.
    texture_ref = load_table_ref(int64_t(base) + texture_index);
  } else {
    D3D8Settings* game = d3d8_game_store();
    std::string track = game ? game->get_string("", "track data source", "") : std::string();
    char full[600];
    std::snprintf(full, sizeof full, "%stracks\\%s\\textures\\%s", data_dir, track.c_str(),
                  texture_name.c_str());
    // Named textures are looked up in the texture folder of the current track, with the same path
    // pattern as in ParseAlpha.
    texture_ref = D3D8_GetNeighbours().register_texture(full);
  }
}

// ---- Meshes --------------------------------------------------------------------

void CD3D8Mesh::BuildFromObject(const MeshSource& src, int base) {
  // Works in two passes: the first gives each face an entry by texture, the second emits the
  // corners, so each entry's vertex list can be reserved at its full size.
  entries.clear();
  total = 0;
  // At least one entry must exist, because faces that find no place fall back to entry 0.
  const int count = std::max(src.texture_count, 1);
  entries.resize(size_t(count));
  for (CRenderEntry& e : entries) {
    e.type = src.has_normals ? 2 : 1;
    e.texture_ref = -1;
  }
  std::vector<size_t> owner(src.faces.size());
  std::vector<size_t> room(entries.size(), 0);
  for (size_t f = 0; f < src.faces.size(); ++f) {
    // Slots are compared by the texture they resolve to, so two slots with the same texture share
    // an entry. Otherwise the first entry still at -1 is claimed. With two entries and textures 7,
    // 9, 7, 11 the faces go to entries 0, 1, 0 and, as none is free, 0.
    const TextureRef ref = load_table_ref(src.faces[f].slot);
    size_t which = 0;
    bool placed = false;
    for (size_t i = 0; i < entries.size() && !placed; ++i)
      if (entries[i].texture_ref == ref && entries[i].texture_ref != -1) which = i, placed = true;
    for (size_t i = 0; i < entries.size() && !placed; ++i) {
      if (entries[i].texture_ref == -1) {
        entries[i].texture_ref = ref;
        entries[i].texture_index = src.faces[f].slot - base;
        which = i;
        placed = true;
      }
    }
    owner[f] = which;
    room[which] += 3;
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i].vertices.reserve(room[i]);
  // Swapping the last two corners reverses the winding. UpdatePositions must use the same order,
  // or positions would land on the wrong vertices.
  static const int kOrder[3] = {0, 2, 1};
  for (size_t f = 0; f < src.faces.size(); ++f) {
    CRenderEntry& e = entries[owner[f]];
    for (int c : kOrder) {
      const MeshSourceCorner& k = src.faces[f].corner[c];
      // Entries without normals get the same one on every vertex, so it never keeps two vertices
      // from welding.
      MeshVertex v{k.x, k.y, k.z, k.colour, 0.0f, 1.0f, 0.0f, k.u, k.v};
      if (e.type == 2) {
        // Each byte is read as signed: 0x7F is 127 and gives 1.0, 0x81 is -127 and gives -1.0.
        v.nx = float(int8_t(k.packed_normal & 0xFF)) / 127.0f;
        v.ny = float(int8_t((k.packed_normal >> 8) & 0xFF)) / 127.0f;
        v.nz = float(int8_t((k.packed_normal >> 16) & 0xFF)) / 127.0f;
      }
      e.vertices.push_back(v);
    }
  }
  // Meshes built from faces carry a zero box and centre; nothing here computes them.
  centre = box_min = box_max = Vector3{0, 0, 0};
  for (CRenderEntry& e : entries) {
    // Triangles exist only after Finalize, so the total is summed behind it.
    e.Finalize();
    total += uint32_t(e.triangles.size());
  }
  for (CRenderEntry& e : entries) e.AllocateAndUpload();
}

void CD3D8Mesh::WriteOptimized(ByteWriter& w) const {
  w.write_le32(uint32_t(entries.size()));
  w.write_le32(total);
  for (const CRenderEntry& e : entries) e.Write(w);
  write_vec(w, box_min);
  write_vec(w, box_max);
  write_vec(w, centre);
}

bool CD3D8Mesh::LoadFromOptimized(ByteReader& r, int base, bool alpha_file, const char* path) {
  // Input that ends exactly between records means there are no more meshes. With alpha_file set a
  // record is expected, so the same end runs into the read error below.
  if (!alpha_file && r.ok() && r.at_end()) return false;
  const uint32_t n = r.read_le32();
  if (r.failed() || n > kMaxEntries)
    ETRACE_FATAL("CD3D8Mesh::LoadFromOptimized - read error\n%s", path);
  // The total is taken from the record, not recounted, and Render later reports it as it stands.
  total = r.read_le32();
  entries.clear();
  entries.resize(n);
  for (CRenderEntry& e : entries) {
    e.Read(r, base, path);
    e.AllocateAndUpload();
  }
  // Box and centre follow the entries, in the order WriteOptimized uses.
  box_min = read_vec(r);
  box_max = read_vec(r);
  centre = read_vec(r);
  if (r.failed()) ETRACE_FATAL("CD3D8Mesh::LoadFromOptimized - read error\n%s", path);
  return true;
}

void CD3D8Mesh::RenderEntry(size_t i) {
  if (i >= entries.size()) return;
  CRenderEntry& e = entries[i];
  // Skips entries that have no buffer space or nothing to draw.
  if (e.vertex_buffer < 0 || e.index_buffer < 0 || e.triangles.empty()) return;
  D3D8_Scene().DrawEntry(e.vertex_buffer, gfx::PT_TRIANGLELIST, e.first_vertex,
                         uint32_t(e.triangles.size()), e.index_buffer, uint32_t(e.vertices.size()),
                         e.first_index);
}

uint32_t CD3D8Mesh::Render() {
  for (size_t i = 0; i < entries.size(); ++i) {
    // The texture and render type must be set before the draw call. Unlike RenderUntextured, this
    // also rebinds for entries that RenderEntry then skips.
    D3D8_TextureManager().Bind(0, entries[i].texture_ref);
    D3D8_Scene().SetRenderType(entries[i].type == 2 ? 2 : 1);
    RenderEntry(i);
  }
  D3D8_CountMesh(total);  // once per mesh, not per entry
  return total;
}

void CD3D8Mesh::RenderUntextured() {
  for (size_t i = 0; i < entries.size(); ++i) RenderEntry(i);
}

// The first entry speaks for the whole mesh; no entries or no texture gives 0.
int CD3D8Mesh::FirstEntryIsAlphaTested() {
  if (entries.empty()) return 0;
  CTexture* t = D3D8_TextureManager().GetTexture(entries[0].texture_ref);
  return t && t->alpha_type == 1 ? 1 : 0;
}

// The source must list the same faces in the same order as when the mesh was built, because weld
// map positions are derived from face numbers.
void CD3D8Mesh::UpdatePositions(const MeshSource& src) {
  if (entries.empty()) return;
  CRenderEntry& e = entries[0];
  static const int kOrder[3] = {0, 2, 1};
  // Only faces whose corners lie in the first entry's weld map are written:
  // a body with several textures has fewer positions there than faces.
  for (size_t f = 0; f < src.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // Face 2, k = 1 gives position 7, which was emitted from corner kOrder[1] = 2 of that face.
      const size_t at = f * 3 + size_t(k);
      if (at >= e.weld_map.size()) break;
      const uint32_t target = e.weld_map[at];
      if (target >= e.vertices.size()) continue;
      const MeshSourceCorner& c = src.faces[f].corner[kOrder[k]];
      // Corners welded together write the same vertex, so the last one wins. Nothing is welded
      // anew, and normals, colours, box and centre keep their values.
      e.vertices[target].x = c.x;
      e.vertices[target].y = c.y;
      e.vertices[target].z = c.z;
    }
  }
  for (CRenderEntry& entry : entries) entry.UploadVertices();
}

// ---- ".alp" text meshes --------------------------------------------------------

namespace {

// Reads tokens from a text that must outlive it. The token readers skip white space, line ends
// included, before they look. On a mismatch pos stays at the unread token, which lets ParseAlpha
// test for optional sections and alp_broken name the right line.
struct AlpCursor {
  const std::string& text;
  size_t pos;
  void skip_space() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  bool literal(const char* word) {
    skip_space();
    size_t n = std::strlen(word);
    // Matches a prefix only; nothing checks that the word ends there.
    if (text.compare(pos, n, word) != 0) return false;
    pos += n;
    return true;
  }
  bool number(double* out) {
    skip_space();
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    *out = std::strtod(start, &end);
    if (end == start) return false;
    pos += size_t(end - start);
    return true;
  }
  bool integer(long* out) {
    skip_space();
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    *out = std::strtol(start, &end, 10);
    // No digits were found. Reading stops at the first other character, so "12.5" yields 12 and
    // leaves ".5".
    if (end == start) return false;
    pos += size_t(end - start);
    return true;
  }
  std::string rest_of_line() {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(pos, e - pos);
    // Steps over the line end, or stays at the end of the text when the last line has none.
    pos = e < text.size() ? e + 1 : e;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > 259) line.resize(259);
    return line;
  }
};

// What is broken, then the file and the line (from 1) where reading stopped.
[[noreturn]] void alp_broken(const char* what, const AlpCursor& c, const char* path) {
  const size_t end = std::min(c.pos, c.text.size());
  const long line = 1 + long(std::count(c.text.begin(), c.text.begin() + long(end), '\n'));
  ETRACE_FATAL("%s\n%s, line %ld", what, path, line);
}

}  // namespace

void CD3D8Mesh::LoadFromAlpha(const std::string& text, size_t* pos, bool register_textures,
                              const char* path) {
  ParseAlpha(text, pos, register_textures, path);
  for (CRenderEntry& e : entries) e.AllocateAndUpload();
}

void CD3D8Mesh::ParseAlpha(const std::string& text, size_t* pos, bool register_textures,
                           const char* path) {
  // Reading starts at *pos, which is moved only at the very end, so successive calls can take one
  // mesh after another from the same text.
  AlpCursor c{text, *pos};
  std::vector<Vector3> verts;
  struct TVert {
    float u, v;
    uint32_t colour;
  };
  std::vector<TVert> tverts;
  long n = 0;
  double a = 0, b = 0, d = 0;
  // Counts are bounded by what the text can hold (at least two characters an item).
  const long limit = long(text.size() / 2 + 1);
  // Both vertex lists may be absent. They are then empty, and any face that follows fails its
  // index check.
  if (c.literal("num verts")) {
    if (!c.integer(&n) || n < 0 || n > limit)
      alp_broken("Bad \"num verts\" in alpha file.", c, path);
    for (long i = 0; i < n; ++i) {
      if (!c.number(&a) || !c.number(&b) || !c.number(&d))
        alp_broken("Bad vertex in alpha file.", c, path);
      verts.push_back({float(a), float(b), float(d)});
    }
  }
  if (c.literal("num tverts")) {
    if (!c.integer(&n) || n < 0 || n > limit)
      alp_broken("Bad \"num tverts\" in alpha file.", c, path);
    for (long i = 0; i < n; ++i) {
      if (!c.number(&a) || !c.number(&b)) alp_broken("Bad texture vertex in alpha file.", c, path);
      // Opaque white until a face supplies a colour.
      tverts.push_back({float(a), float(b), 0xFFFFFFFFu});
    }
  }
  if (!c.literal("num objects") || !c.integer(&n) || n < 0 || n > limit)
    alp_broken("Missing \"num objects\" in alpha file.", c, path);
  entries.clear();
  entries.resize(size_t(n));
  total = 0;
  bool first_corner = true;
  D3D8Settings* game = d3d8_game_store();
  const std::string track = game ? game->get_string("", "track data source", "") : std::string();
  for (CRenderEntry& e : entries) {
    e.type = 1;
    e.texture_ref = -1;
    c.skip_space();
    if (text.compare(c.pos, 8, "texture ") != 0)
      alp_broken("Missing \"texture\" in alpha file.", c, path);
    c.pos += 8;
    const size_t texture_at = c.pos;
    // Takes the whole line, so texture names may contain spaces.
    const std::string texture = c.rest_of_line();
    if (texture.empty()) {
      c.pos = texture_at;  // the line of the empty name, not the next
      alp_broken("Missing \"texture\" in alpha file.", c, path);
    }
    size_t slash = texture.rfind('\\');
    // Keeps only what follows the last backslash: "road\grass.tex" becomes "grass.tex".
    e.texture_name = slash == std::string::npos ? texture : texture.substr(slash + 1);
    // Without registration the reference stays -1, but the name is kept and written by Write, so
    // Read can resolve it later.
    if (register_textures) {
      char full[600];
      std::snprintf(full, sizeof full, "%stracks\\%s\\textures\\%s", data_dir, track.c_str(),
                    e.texture_name.c_str());
      e.texture_ref = D3D8_GetNeighbours().register_texture(full);
    }
    long faces = 0;
    if (!c.literal("num faces") || !c.integer(&faces) || faces < 0 || faces > limit)
      alp_broken("Missing \"num faces\" in alpha file.", c, path);
    for (long f = 0; f < faces; ++f) {
      // A face is three position indices followed by three texture vertex indices, all counted
      // from 0.
      long vi[3], ti[3];
      for (long& x : vi)
        if (!c.integer(&x) || x < 0 || x >= long(verts.size()))
          alp_broken("Bad face in alpha file.", c, path);
      for (long& x : ti)
        if (!c.integer(&x) || x < 0 || x >= long(tverts.size()))
          alp_broken("Bad face in alpha file.", c, path);
      if (c.pos < text.size() && text[c.pos] == ' ') {
        // Optional colours: " r g b" for each of the three texture vertices.
        size_t save = c.pos;
        // Blanks are skipped by hand here, because integer() would also cross the line end and
        // take the next face's indices for colours.
        long rgb[9];
        bool ok = true;
        for (long& x : rgb) {
          while (c.pos < text.size() && text[c.pos] == ' ') ++c.pos;
          if (c.pos >= text.size() || text[c.pos] == '\n' || text[c.pos] == '\r' ||
              !c.integer(&x)) {
            ok = false;
            break;
          }
        }
        if (ok) {
          // The colour is stored on the texture vertex, so later faces using it inherit it, while
          // vertices already emitted keep theirs. 255 128 0 gives 0xFFFF8000.
          for (int k = 0; k < 3; ++k)
            tverts[size_t(ti[k])].colour = 0xFF000000u +
                                           uint32_t(std::clamp(rgb[3 * k], 0L, 255L)) * 65536u +
                                           uint32_t(std::clamp(rgb[3 * k + 1], 0L, 255L)) * 256u +
                                           uint32_t(std::clamp(rgb[3 * k + 2], 0L, 255L));
        } else {
          // Fewer than nine numbers, for instance only a trailing blank, means no colours; the
          // texture vertices stay as they were.
          c.pos = save;
        }
      }
      static const int kOrder[3] = {0, 2, 1};
      for (int k : kOrder) {
        const Vector3& p = verts[size_t(vi[k])];
        const TVert& t = tverts[size_t(ti[k])];
        e.vertices.push_back({p.x, p.y, p.z, t.colour, 0.0f, 1.0f, 0.0f, t.u, t.v});
        // The first corner of the mesh starts the box, so an old box or the origin cannot widen
        // it. The flag lies outside the entry loop because the box spans all entries.
        if (first_corner) {
          box_min = box_max = p;
          first_corner = false;
        }
        box_min = {std::min(box_min.x, p.x), std::min(box_min.y, p.y), std::min(box_min.z, p.z)};
        box_max = {std::max(box_max.x, p.x), std::max(box_max.y, p.y), std::max(box_max.z, p.z)};
      }
    }
  }
  if (!c.literal("####")) alp_broken("Missing \"####\" in alpha file.", c, path);
  // Leaves *pos at the next mesh or at the end of the text, where a caller can test for more.
  c.skip_space();
  centre = {(box_min.x + box_max.x) * 0.5f, (box_min.y + box_max.y) * 0.5f,
            (box_min.z + box_max.z) * 0.5f};
  for (CRenderEntry& e : entries) {
    e.Finalize();
    total += uint32_t(e.triangles.size());
  }
  *pos = c.pos;
}
