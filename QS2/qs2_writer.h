// A writer of engine data files (".qs2"), for the tests and the demo data:
// the game itself only reads them (layout in qs_func.h).
//
// A Qs2Model holds every section in file form; qs2_write lays it out field
// by field and checks that each value fits its field (16-bit indices and
// child counts, 24-bit lit extras, 32-bit counts), so our own mistakes stop
// before they reach a file. It does not check what the reader checks against
// other sections (indices into tables), so tests can write broken files. qs2_collision_tree builds
// a quantised collision tree over a mesh's faces, one face per leaf. Any thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QS2/qs2_maths.h"

struct Qs2DecalVertex {
  float u, v;
};

struct Qs2PrelitVertex {
  float u, v;
  uint8_t red, green, blue, alpha;
};

struct Qs2LitVertex {
  float u, v;
  uint32_t colour;
  uint32_t extra;  // 24 bits: a u16 and a byte in the file
};

struct Qs2PointLight {
  Vector3 position;
  float red, green, blue;
  float unused;
  float range;
  // The 76-byte records that follow the light (nothing reads them).
  std::vector<std::array<uint8_t, 76>> extra;
};

struct Qs2SpotLight {
  Vector3 position;
  float red, green, blue;
  Vector3 direction;
  float inner_degrees, outer_degrees;
  float range;
};

struct Qs2Face {
  uint16_t vertex[3];
  uint16_t tex[3];
  uint32_t attribute;  // kind in bits 0-1, texture number in bits 16-31, flags
};

struct Qs2CollisionNode {
  float scale;
  uint8_t q[6];
  uint32_t face;  // the leaf's face (no children)
  std::vector<Qs2CollisionNode> children;
};

struct Qs2CollisionTree {
  float min[3], max[3];
  uint32_t face;  // when the root itself is the one leaf
  std::vector<Qs2CollisionNode> children;
};

struct Qs2Mesh {
  uint32_t unused = 0;
  std::vector<Qs2Face> faces;
  std::optional<Qs2CollisionTree> tree;
  std::string name;  // written only in version 6
};

struct Qs2ViewNode {
  float min[3], max[3];
  uint32_t mesh;  // a leaf's mesh index
  std::vector<Qs2ViewNode> children;
};

struct Qs2LodLevel {
  int32_t mesh;
  int32_t unused1 = 0, unused2 = 0;
  int32_t polygons;
};

struct Qs2TransformNode {
  Matrix4 matrix;
  std::vector<int32_t> meshes;
  std::vector<Qs2TransformNode> children;
};

struct Qs2VisCell {
  uint8_t axis = 0;  // 'x', 'y', 'z', or 0 for a leaf
  std::vector<uint16_t> nodes;
  int32_t unused = 0;
  int32_t upper = 0;  // the cell of the upper half (split cells)
};

struct Qs2Model {
  int32_t version = 6;
  std::vector<Vector3> geo_vertices;
  std::vector<Qs2DecalVertex> decal_vertices;
  std::vector<Qs2PrelitVertex> prelit_vertices;
  std::vector<Qs2LitVertex> lit_vertices;
  std::vector<Qs2PointLight> point_lights;
  // Without spot lights the count is left out (the marker follows the point
  // lights directly) unless this is set.
  std::vector<Qs2SpotLight> spot_lights;
  bool write_empty_spot_count = false;
  std::vector<Qs2Mesh> meshes;
  Qs2ViewNode view_root{};
  std::vector<std::string> texture_names;
  std::vector<std::string> terrain_names;
  std::vector<std::vector<Qs2LodLevel>> lods;
  Qs2TransformNode transform_root{};
  std::vector<Qs2VisCell> vis_cells;      // at least one
  std::optional<int32_t> vis_references;  // none: the total of the cells' lists
  std::optional<std::array<float, 6>> vis_box;
  std::vector<std::array<uint32_t, 21>> sound_regions;  // in file order
};

// The file's bytes, or false when a value does not fit its field.
bool qs2_write(const Qs2Model& model, std::vector<uint8_t>* out);
// Writes the file at a host path; false when a value does not fit or the
// file cannot be written.
bool qs2_save(const Qs2Model& model, const std::string& host_path);

// A collision tree over the faces of a mesh (positions from `vertices`):
// split at the median of the longest axis of the face centres down to one
// face per leaf; every node's quantised box contains its faces.
Qs2CollisionTree qs2_collision_tree(const std::vector<Vector3>& vertices,
                                    const std::vector<Qs2Face>& faces);
// The box of the faces' vertices (min x, y, z, max x, y, z).
std::array<float, 6> qs2_faces_box(const std::vector<Vector3>& vertices,
                                   const std::vector<Qs2Face>& faces);
