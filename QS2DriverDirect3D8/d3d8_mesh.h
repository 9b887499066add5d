// Drawable meshes: a CD3D8Mesh is a list of render entries, one per texture,
// each with welded vertices and sorted triangles placed in the scene's shared
// vertex and index buffers. Meshes are built from an engine object's faces or
// from an ".alp" text mesh and saved to / read from optimised files (".qo2",
// ".qa2") as mesh records:
//
//   u32 entry count, u32 total triangles, entries, 3 f32 box minimum,
//   3 f32 box maximum, 3 f32 centre.
//   entry: u32 n, n u32 weld map, u32 type (1 or 2), u32 texture index,
//          u32 t, t x 3 u16 triangles, u32 v, v x 36-byte vertices,
//          u32 name length L, L bytes of name (no NUL).
//   vertex: f32 x, y, z, u32 colour, f32 normal x, y, z, f32 u, v.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/engine_types.h"
#include "core/bytes.h"

struct MeshVertex {
  float x, y, z;
  uint32_t colour;
  float nx, ny, nz;
  float u, v;
};

struct MeshTriangle {
  uint16_t i[3];
};

// What a mesh is built from: faces with a texture slot (a MeshTextureList
// position) and three corners.
struct MeshSourceCorner {
  float x, y, z;
  float u, v;
  uint32_t colour;
  uint32_t packed_normal;  // signed bytes 0, 1, 2 are x, y, z times 127
};
struct MeshSourceFace {
  int32_t slot;
  MeshSourceCorner corner[3];
};
struct MeshSource {
  std::vector<MeshSourceFace> faces;
  int texture_count = 0;  // distinct textures of the object
  bool has_normals = false;
};

// Flexible vertex formats of the two entry types.
constexpr uint32_t kMeshFvfPlain = 0x142;   // xyz, diffuse, tex1 (24 bytes)
constexpr uint32_t kMeshFvfNormal = 0x152;  // xyz, normal, diffuse, tex1 (36 bytes)

class CRenderEntry {
 public:
  std::vector<uint32_t> weld_map;
  int type = 1;  // 1 without normals, 2 with
  std::vector<MeshTriangle> triangles;
  std::vector<MeshVertex> vertices;
  TextureRef texture_ref = -1;
  int32_t texture_index = 0;
  std::string texture_name;
  int vertex_buffer = -1;
  uint32_t first_vertex = 0;
  int index_buffer = -1;
  uint32_t first_index = 0;

  // Triangles 0,1,2 / 3,4,5 ..., weld, sort.
  void Finalize();
  void Weld();
  void SortTriangles();
  // Reserves vertex and index space in the scene's pools and copies in.
  void AllocateAndUpload();
  void UploadVertices();
  void UploadIndices();
  void Reupload(int new_type);
  void Write(ByteWriter& w) const;
  // Reads one entry record; a broken record is fatal naming `path`.
  void Read(ByteReader& r, int base, const char* path);
};

class CD3D8Mesh {
 public:
  Vector3 centre{0, 0, 0}, box_min{0, 0, 0}, box_max{0, 0, 0};
  std::vector<CRenderEntry> entries;
  uint32_t total = 0;

  // Builds from faces; `base` is the MeshTextureList position of the load's
  // first texture.
  void BuildFromObject(const MeshSource& source, int base);
  void WriteOptimized(ByteWriter& w) const;
  // One mesh record. At the end of the input with `alpha_file` false: false
  // (no more meshes). Broken records are fatal naming `path`.
  bool LoadFromOptimized(ByteReader& r, int base, bool alpha_file, const char* path);
  // Parses one ".alp" mesh from `text` at `*pos`; `path` is the file the
  // text came from, named with the line in the fatal error of a broken mesh.
  void LoadFromAlpha(const std::string& text, size_t* pos, bool register_textures,
                     const char* path);
  // The same without reserving buffer space (the car shadow mesh, which is
  // never drawn).
  void ParseAlpha(const std::string& text, size_t* pos, bool register_textures, const char* path);
  // Draws every entry with its texture and counts the mesh once in the frame
  // statistics (one mesh, `total` triangles); returns `total`.
  uint32_t Render();
  // Draw without binding textures or counting statistics (car shadows,
  // alpha meshes); their callers count what they draw.
  void RenderUntextured();
  void RenderEntry(size_t i);
  int FirstEntryIsAlphaTested();
  // Writes the faces' corner positions into the first entry (weld map 3i,
  // 3i+1, 3i+2 = corners 1, 3, 2) and uploads every entry again.
  void UpdatePositions(const MeshSource& source);
};

// The fields in which loaded models keep their mesh pointers.
class CMeshManager {
 public:
  ~CMeshManager() { FreeAll(); }
  void Add(CD3D8Mesh** field) { fields_.push_back(field); }
  // Deletes the mesh in the field, nulls it and forgets the field; nothing
  // for a field that is not listed.
  void Remove(CD3D8Mesh** field);
  void FreeAll();
  size_t Count() const { return fields_.size(); }
  // The mesh in the i-th listed field (fields are listed in load order).
  CD3D8Mesh* At(size_t i) const { return i < fields_.size() ? *fields_[i] : nullptr; }

 private:
  std::vector<CD3D8Mesh**> fields_;
};

CMeshManager& D3D8_MeshManager();
void D3D8_FreeAllMeshes();
