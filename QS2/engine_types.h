// The engine's run-time records of a loaded model: vertices, faces, collision
// trees, objects, scene nodes and the view hierarchy.
//
// The renderer's LoadMesh builds them from a data-file image (qs_func.h); the
// collision queries, the scene walk, level of detail and the race scene read
// them. Only the fields the engine itself uses are fixed here; the renderer
// embeds these records at the start of its own where it needs more.
// Main thread only.
#pragma once
#include <cstdint>

#include "QS2/pool_list.h"
#include "QS2/qs2_maths.h"

// An index into the texture manager's list; -1 means no texture.
using TextureRef = int32_t;

class CD3D8Mesh;   // the renderer's drawable mesh
struct LodRecord;  // a level-of-detail record of the scene

// One geometry vertex of a loaded model (44 bytes in the renderer's layout).
struct EngineVertex {
  int32_t tag;  // -1
  uint32_t word;
  Vector3 position;
  uint32_t driver_words[6];  // the renderer's own fields
};

// The run-time form of one face record of a data file.
struct Face {
  // Low 16 bits: the file's attribute (texture-vertex kind in bits 0-1, flags
  // above). High 16 bits: the face's position in the MeshTextureList (the
  // model's base position plus the file's texture number).
  uint32_t attribute;
  EngineVertex* vertex[3];
  void* tex_vertex[3];  // the renderer's texture-vertex records of the face's kind; null for kind 3
};

// Face attribute fields.
constexpr uint32_t kFaceKindMask = 0x3;  // 0 decal, 1 prelit, 2 lit, 3 none
constexpr int kFaceTextureShift = 16;

// Collision tree of one object. Boxes of nodes are quantised: a node's box is
// min = origin + (q0, q1, q2) x scale, max = origin + (q3, q4, q5) x scale,
// the origin being the box minimum of its parent (the root's own min for the
// root's children). Every leaf stands for exactly one face.
//
// A tree's nodes lie in one array below its root, and the children of a
// node are contiguous in it: the root's are nodes[0 .. child_count), a
// branch's are nodes[index .. index + child_count). A leaf names its face by
// its index within the mesh; the renderer binds the tree to its object's
// face array (QS2_BindCollisionTree), so a leaf's face is faces[index]. The
// data-file reader allocates the root and the nodes in one block, freed
// whole by QS2_FreeCollisionTree (qs_func.h).
struct CollisionNode {  // 16 bytes
  float scale;
  uint8_t q[6];
  uint16_t child_count;
  uint32_t index;  // a branch: its first child in the tree's nodes; a leaf: its face
};

struct CollisionRoot {
  float min[3];
  float max[3];
  uint32_t child_count;  // a u16 from the file
  uint32_t face_index;   // the face the root stands for when it has no children
  uint32_t node_count;   // the nodes below the root
  CollisionNode* nodes;
  Face* faces;  // the object's faces once bound; null before
};

// A terrain map: surface codes per texel of a face's texture.
struct TerrainMap {
  int32_t width;
  int32_t height;
  int32_t byte_size;
  uint8_t* cells;
};

struct SceneNode;

// The run-time form of one mesh of a data file. The renderer allocates the
// record (or its own record that begins with it), the face array and the
// texture list with std::malloc; the engine's frees (QS2_FreeObject, scene.h)
// release them with std::free.
struct EngineObject {
  int32_t frame_stamp;  // engine frame in which the renderer last drew it
  float box_min[3];     // box of all its face vertices
  float box_max[3];
  float centre[3];  // middle of the box
  float radius;     // half the box diagonal
  uint32_t has_lit_faces;
  int32_t face_count;
  Face* faces;
  CollisionRoot* collision_tree;  // may be null
  SceneNode* node;                // owning scene node
  LodRecord* lod;                 // null when the mesh has no levels of detail
  int32_t texture_count;
  int32_t* textures;         // registry indices of the textures its faces use
  float camera_distance_sq;  // written by the view-hierarchy draw
  CD3D8Mesh* mesh;           // the renderer's drawable mesh
};

struct SceneNode {
  int32_t frame_stamp;  // engine frame of the last world-matrix update; -1 when created
  SceneNode* parent;    // null for a root
  Matrix4 local;
  Matrix4 world;
  Matrix4 draw;
  PoolList meshes;  // EngineObject
  int32_t mesh_count;
  PoolList second;    // only ever emptied
  uint32_t value;     // 0
  PoolList children;  // SceneNode
  int32_t child_count;
  char name[12];  // at most 11 characters
};

// A node of the view hierarchy: a tree of boxes over a track's meshes, in
// the file's pre-order numbering (root 0) so that visibility cells can name
// nodes by number. The data-file reader builds a tree of separately
// allocated nodes with the file's mesh index in `leaf`; the scene build
// copies it into one contiguous array and points `object` at the mesh's
// EngineObject.
struct ViewHierNode {
  float min[3];
  float max[3];
  const ViewHierNode* source;  // the file-image node it was copied from (not used at run time)
  uint32_t child_count;        // a u16 from the file
  uint32_t leaf;               // the leaf's mesh index (low 16 bits) when child_count is 0
  union {
    ViewHierNode** children;  // child_count > 0
    EngineObject* object;     // a leaf, once the scene is built
  };
};
