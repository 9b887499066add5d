// The engine data-file reader: loads one ".qs2" file (track scenery, car
// bodies, wheels, cockpits, menu models, track previews) into an in-memory
// image, a DataFile. The renderer's LoadMesh builds its run-time objects from
// the image and frees it.
//
// File layout (little-endian; i32/u32/u16/f32; no tags, lengths or gaps; every
// section but the header ends with the marker i32 0x12345678; the name in
// brackets is the one the missing-marker error gives):
//  1 header: the 31 bytes "Quindle Spanworks II Data File\0"; i32 version
//    (6: meshes carry names; any other value: they do not).
//  2 [GeoVerts] i32 n; n x {f32 x, y, z}                       12 bytes each
//  3 [Decal TexVerts] i32 n; n x {f32 u, v}                     8 bytes
//  4 [Prelit TexVerts] i32 n; n x {f32 u, v; u8 r, g, b, a}    12 bytes
//  5 [Lit TexVerts] i32 n; n x {f32 u, v; u32 colour; u16 + u8 = 24-bit value} 15 bytes
//  6 [Lights] i32 p; p x {f32 x, y, z, r, g, b, unused, range; i32 k; k x 76
//    bytes not used}; then, only when the next 4 bytes are not the marker,
//    i32 s; s x {f32 x, y, z, r, g, b, dx, dy, dz, inner deg, outer deg, range}
//  7 meshes: i32 m; per mesh {u32 unused; i32 f; f x face (16 bytes); i32
//    tree flag; [tree]; version 6: i32 length + name bytes; [Meshes]};
//    then [After Meshes]
//  8 [LoadViewHier] one view-hierarchy node, recursively
//  9 [Texture Names] i32 n; n x {i32 length; bytes}
// 10 [Terrain Names] the same
// 11 [LODs] i32 n; n x {i32 k; k x {i32 mesh, i32 unused, i32 unused, i32 polygons}}
// 12 [Transformation Matrix] one transform node, recursively
// 13 [Vis] visibility cells
// 14 [Vis Bound Box] u8 flag; when not 0, f32 min x, y, z, max x, y, z
// 15 [SoundRegions] i32 n; n x 84 bytes (21 words of the sound handler's)
// Face (16 bytes): u16 vertex0..2; u16 tex0..2 (into the texture vertices of
// the attribute's kind); u32 attribute (bits 0-1 kind: 0 decal, 1 prelit,
// 2 lit, 3 none; bits 16-31 texture number; other bits renderer flags).
// Collision root: f32 min x, y, z, max x, y, z; u16 c; c nodes, or when c is 0
// a u16 face index. Node: f32 scale; u8 q0..q5; u16 c; c nodes or a u16 face.
// View node: f32 min x, y, z, max x, y, z; u16 c; c nodes or a u16 mesh index.
// Transform node: 16 f32; i32 n; n i32 mesh indices; i32 c; c nodes.
// Visibility: i32 C >= 1; i32 P >= 0 (references in all cells); C cells of
// {u8 axis 'x' 'y' 'z' or 0; u16 r; r u16 view-node numbers; when split: i32
// unused, i32 upper cell > own}; the lower half is always the next cell.
//
// The whole file is read into memory through the pack-file layer and parsed
// with the bounds-checked reader. Every failure is fatal: the format's own
// texts (a missing marker, a wrong header, the visibility checks, memory),
// plus "Data file %s: bad %s in %s" for a count, index or value that does not
// fit its table (with the section) and "Data file %s: %s nested too deep"
// (trees are at most 256 levels). A file that ends inside a section reports
// that section's missing marker.
//
// The reader keeps the current path and the view-hierarchy root in
// module state, so one file loads at a time. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "core/etrace.h"

class ByteReader;

constexpr uint32_t kQS2SectionMarker = 0x12345678;
constexpr int kQS2MaxTreeDepth = 256;
constexpr int kQS2GeoVertexSize = 12;
constexpr int kQS2DecalVertexSize = 8;
constexpr int kQS2PrelitVertexSize = 12;
constexpr int kQS2LitVertexSize = 15;
constexpr int kQS2FaceSize = 16;
constexpr int kQS2MeshNameSize = 64;        // at most 63 bytes; longer names are cut
constexpr int kQS2MaxFileNameLength = 127;  // texture and terrain names

struct DataFilePointLight {
  Vector3 position;
  float red, green, blue;
  float unused;
  float range;
  int32_t extra_count;  // 76-byte records that followed it in the file (skipped)
};

struct DataFileSpotLight {
  Vector3 position;
  float red, green, blue;
  Vector3 direction;
  float inner_degrees, outer_degrees;
  float range;
};

struct DataFileMesh {
  int32_t index;
  uint32_t unused;
  int32_t face_count;
  char name[kQS2MeshNameSize];    // "None" in files of a version other than 6
  const uint8_t* faces;           // face_count records of 16 bytes, in the image's file bytes
  CollisionRoot* collision_tree;  // null when the file has none; not freed with the image
  DataFileMesh* next;
  DataFileMesh* previous;
  std::vector<uint8_t> face_bytes;  // owns `faces` when they could not stay in the file bytes
};

struct DataFileLodLevel {
  DataFileMesh* mesh;
  int32_t mesh_index;
  int32_t unused1, unused2;
  int32_t polygons;
};

struct DataFileLod {
  int32_t level_count;
  std::vector<DataFileLodLevel> levels;  // in file order
};

struct TransformNode {
  Matrix4 matrix;  // read and not applied
  int32_t mesh_count;
  std::vector<DataFileMesh*> meshes;
  int32_t child_count;
  std::vector<std::unique_ptr<TransformNode>> children;
};

// One visibility cell: its list of view-node numbers ended by 0xFFFF (null
// when it lists none), and the upper-cell offset (upper cell number minus
// own number) in the low 24 bits with the split axis character ('x', 'y',
// 'z' or 0 for a leaf) in the top 8 bits.
struct VisCell {
  uint16_t* list;
  uint32_t upper_and_axis;
};

inline uint32_t vis_cell_upper_offset(const VisCell& c) { return c.upper_and_axis & 0xFFFFFF; }
inline char vis_cell_axis(const VisCell& c) { return char(c.upper_and_axis >> 24); }

// The cells' header: the cell array, the node-number pool (C + P entries)
// that the cells' lists point into, and the counts. The scene build adopts
// the arrays (moving the vectors keeps the list pointers valid).
struct VisCells {
  std::vector<VisCell> cells;
  std::vector<uint16_t> pool;
  int32_t cell_count;
  int32_t reference_count;
};

// 21 words whose meaning belongs to the sound handler (x f32 at byte 48, z at
// 52, sizes at 64, 68, 72).
struct SoundRegion {
  uint32_t words[21];
};

struct DataFile {
  int32_t version;
  std::vector<DataFileLod> lods;
  std::unique_ptr<TransformNode> transform_root;
  DataFileMesh* first_mesh;
  std::unique_ptr<VisCells> vis;
  std::vector<DataFilePointLight> point_lights;
  std::vector<DataFileSpotLight> spot_lights;
  std::vector<std::string> texture_names;
  std::vector<std::string> terrain_names;
  std::unique_ptr<float[]> vis_box;  // six floats, or null
  // In list order: each record read is put at the front, so the list holds
  // them in reverse file order.
  std::vector<SoundRegion> sound_regions;
  int32_t geo_count;
  int32_t decal_count, prelit_count, lit_count;
  // The sections' records where they lie in the file bytes (null for an
  // empty section): 12, 8, 12 and 15 bytes each.
  const uint8_t* geo_vertices;
  const uint8_t* decal_vertices;
  const uint8_t* prelit_vertices;
  const uint8_t* lit_vertices;
  std::vector<std::unique_ptr<DataFileMesh>> mesh_table;  // by index; owns the meshes
  std::unique_ptr<uint8_t[]> file_bytes;  // the file as read; the vertices and faces point into it
};

// Loads the file; every failure is fatal (above).
DataFile* QS_LoadDataFile(const char* path);
// Frees the image and everything it owns; the collision trees are kept (the
// run-time objects take them over) and so is the view-hierarchy root.
void QS_FreeDataFile(DataFile* image);

// Record accessors over the file's packed records. A null record is fatal.
void QS_GetGeoVertex(const uint8_t* record, float* x, float* y, float* z);
void QS_GetDecalTexVertex(const uint8_t* record, float* u, float* v);
// colour: the four colour bytes as a little-endian word (red in the low byte).
void QS_GetPrelitTexVertex(const uint8_t* record, float* u, float* v, uint32_t* colour);
// extra: the 24-bit value (top byte 0).
void QS_GetLitTexVertex(const uint8_t* record, float* u, float* v, uint32_t* colour,
                        uint32_t* extra);
void QS_GetFace(const uint8_t* record, int* vertex0, int* vertex1, int* vertex2, int* tex0,
                int* tex1, int* tex2, uint32_t* attribute);
const uint8_t* QS_NextGeoVertex(const uint8_t* record);
const uint8_t* QS_NextDecalTexVertex(const uint8_t* record);
const uint8_t* QS_NextPrelitTexVertex(const uint8_t* record);
const uint8_t* QS_NextLitTexVertex(const uint8_t* record);
const uint8_t* QS_NextFace(const uint8_t* record);

// The texture vertices of a kind (0 decal, 1 prelit, 2 lit); another kind is
// fatal "Undefined TexVertex type specified!".
const uint8_t* QS_GetTexVertices(const DataFile* image, int kind);
int QS_GetTexVertexCount(const DataFile* image, int kind);
int QS_GetGeoVertexCount(const DataFile* image);
const uint8_t* QS_GetGeoVertices(const DataFile* image);
int QS_GetPointLightCount(const DataFile* image);
const DataFilePointLight* QS_GetPointLight(const DataFile* image, int i);  // null past the count
int QS_GetSpotLightCount(const DataFile* image);
const DataFileSpotLight* QS_GetSpotLight(const DataFile* image, int i);
int QS_GetMeshCount(const DataFile* image);  // walks the list
DataFileMesh* QS_GetFirstMesh(const DataFile* image);
DataFileMesh* QS_GetNextMesh(const DataFileMesh* mesh);
int QS_GetMeshFaceCount(const DataFileMesh* mesh);
const uint8_t* QS_GetMeshFaces(const DataFileMesh* mesh);
CollisionRoot* QS_GetMeshCollisionTree(const DataFileMesh* mesh);
int QS_GetTextureNameCount(const DataFile* image);
const char* QS_GetTextureName(const DataFile* image, int i);  // null past the count
int QS_GetTerrainNameCount(const DataFile* image);
const char* QS_GetTerrainName(const DataFile* image, int i);
int QS_GetLodCount(const DataFile* image);
const DataFileLod* QS_GetLod(const DataFile* image, int i);  // null past the count
const TransformNode* QS_GetTransformRoot(const DataFile* image);
// 1 and the box (min x, y, z, max x, y, z) when the file had one, else 0.
int QS_GetVisBoundBox(const DataFile* image, float box[6]);
int QS_GetSoundRegionCount(const DataFile* image);
// Copies count records in list order (reverse file order); fatal
// "Internal error: SoundRegion count\n" when the list is shorter.
void QS_CopySoundRegions(const DataFile* image, SoundRegion* destination, int count);

// The view hierarchy of the last file loaded (a tree of separately allocated
// nodes), or null. It stays until the next load, QS_FreeViewHierRoot or the
// engine's state reset.
ViewHierNode* QS_GetViewHierRoot();
void QS_FreeViewHierRoot();
// Frees a tree of the reader's view-hierarchy nodes.
void QS_FreeViewHier(ViewHierNode* root);
// Frees a collision tree the reader made: the root and its node array, one
// block (null is ignored).
void QS2_FreeCollisionTree(CollisionRoot* root);
// Forgets the reader's module state, freeing the view-hierarchy root.
void QS_ResetReaderState();

// Section readers of the visibility module (qs_vis). `ReadVisBoundBox` reads
// section 14's payload: 1 when a box was read, 0 when the flag byte was 0.
// The view-node count bounds the cells' node numbers.
void ReadVisCells(DataFile* image, ByteReader& file, int view_node_count);
int ReadVisBoundBox(DataFile* image, ByteReader& file);
// The path of the file being loaded (for error messages).
const char* QS_CurrentPath();
// The fatal errors of a bad count, index or value and of a file that ends
// inside a section (shared with qs_vis; the macros record the caller's line).
[[noreturn]] void QS_BadData(const char* what, const char* section);
[[noreturn]] void QS_MissingMarker(const char* section);
#define QS_BAD_DATA(what, section) \
  (etrace_set_location(__FILE__, __LINE__), QS_BadData(what, section))
#define QS_MISSING_MARKER(section) \
  (etrace_set_location(__FILE__, __LINE__), QS_MissingMarker(section))
