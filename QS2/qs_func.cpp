#include "QS2/qs_func.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FilePacker/pack_int.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace {

constexpr char kHeader[31] = "Quindle Spanworks II Data File";  // 30 characters and the NUL
constexpr size_t kPointLightSize = 36;
constexpr size_t kPointLightExtraSize = 76;
constexpr size_t kSpotLightSize = 48;
// Smallest encodings, used to bound counts by the bytes left.
constexpr size_t kMinMeshSize = 16;           // unused, face count, tree flag, marker
constexpr size_t kMinCollisionNodeSize = 14;  // scale, six bytes, count, face
constexpr size_t kMinViewNodeSize = 28;       // box, count, mesh
constexpr size_t kMinTransformNodeSize = 72;  // matrix, two counts
constexpr size_t kLodLevelSize = 16;
constexpr size_t kSoundRegionSize = 84;

std::string g_path;                   // the file being loaded
ViewHierNode* g_view_root = nullptr;  // the last file's view hierarchy

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float lef32(const uint8_t* p) { return std::bit_cast<float>(le32(p)); }

void expect_marker(ByteReader& r, const char* section) {
  uint32_t marker = r.read_le32();
  if (r.failed() || marker != kQS2SectionMarker)
    ETRACE_FATAL("File Marker: %s not found in %s!", section, g_path.c_str());
}

// A count of records of at least `min_size` bytes each: negative counts are
// bad, counts the bytes left cannot hold mean the file ends in the section.
int32_t read_count(ByteReader& r, size_t min_size, const char* section) {
  int32_t n = r.read_le_s32();
  if (r.failed()) QS_MISSING_MARKER(section);
  if (n < 0) QS_BAD_DATA("count", section);
  if (!r.check_count(uint64_t(n), min_size)) QS_MISSING_MARKER(section);
  return n;
}

float read_finite(ByteReader& r, const char* section) {
  float f = r.read_le_f32();
  if (r.ok() && !std::isfinite(f)) QS_BAD_DATA("number", section);
  return f;
}

void read_box(ByteReader& r, float min[3], float max[3], const char* section) {
  for (int i = 0; i < 3; ++i) min[i] = read_finite(r, section);
  for (int i = 0; i < 3; ++i) max[i] = read_finite(r, section);
}

void check_depth(int depth, const char* section) {
  if (depth > kQS2MaxTreeDepth)
    ETRACE_FATAL("Data file %s: %s nested too deep", g_path.c_str(), section);
}

// Copies n records of `size` bytes (n already checked against the bytes left).
void read_records(ByteReader& r, std::vector<uint8_t>& out, int32_t n, size_t size) {
  size_t bytes = size_t(n) * size;
  if (r.ok() && r.remaining() >= bytes) {
    out.assign(r.cursor(), r.cursor() + bytes);
    r.skip(bytes);
  } else {
    out.resize(bytes);
    r.read_bytes(out.data(), out.size());
  }
}

// --- trees -------------------------------------------------------------------
// A mesh's collision tree lives in one block: the root, then the array of its
// nodes (engine_types.h). The nodes are read in one pass, in the file's
// pre-order, each into the slot its parent reserved for it: a branch
// reserves its children's slots, contiguous, at the end of the array. The
// block is sized for the usual tree (one leaf per face and at least two
// children to a branch: fewer than 2 x faces nodes) and grows when a tree
// needs more; the nodes name each other by index, so a move of the block
// leaves nothing to mend. The tree is linked into its owner as soon as its
// block exists, and again whenever the block moves, so a load stopped half
// way leaves a block the free function releases whole. View trees are small
// and stay one node at a time; each is linked into its owner before its
// children are read, and a children array starts zeroed, for the same reason.

// (Re)allocates a tree's block for `nodes` nodes; a new block's root is
// uninitialised, a moved one keeps its fields.
CollisionRoot* collision_block(CollisionRoot* old, size_t nodes) {
  static_assert(sizeof(CollisionRoot) % alignof(CollisionNode) == 0);
  void* block = std::realloc(old, sizeof(CollisionRoot) + nodes * sizeof(CollisionNode));
  if (!block) throw std::bad_alloc();
  auto* root = static_cast<CollisionRoot*>(block);
  root->nodes =
      reinterpret_cast<CollisionNode*>(static_cast<unsigned char*>(block) + sizeof(CollisionRoot));
  return root;
}

// Ends a read of the nodes below the root in *slot: the bytes up to p are
// consumed, and a tree much smaller than its block gives the rest back.
void finish_collision_nodes(ByteReader& r, CollisionRoot** slot, const uint8_t* p, size_t used,
                            size_t capacity) {
  r.skip(size_t(p - r.cursor()));
  (*slot)->node_count = uint32_t(used);
  if (used < capacity - capacity / 4) *slot = collision_block(*slot, used);
}

// Gives the block in *slot room for `needed` nodes; *capacity is what it holds.
void grow_collision_block(CollisionRoot** slot, size_t* capacity, size_t needed) {
  *capacity = std::max(2 * *capacity, needed);
  *slot = collision_block(*slot, *capacity);
}

// Reads the nodes below the root in *slot, whose box and child count are
// read; `capacity` is the nodes its block holds. Iterative, in pre-order:
// every node's values are checked in file order, and so are the counts,
// each against the bytes left together with the nodes already owed.
void read_collision_nodes(ByteReader& r, CollisionRoot** slot, size_t capacity, int face_count) {
  struct Family {
    uint32_t next;  // the next slot to fill
    uint32_t left;  // children still to read
  };
  // The family being filled is kept in `next` and `left`; the stack holds
  // the `top` families above it, so the nodes being read lie at depth top + 1.
  Family stack[kQS2MaxTreeDepth];
  CollisionRoot* root = *slot;
  CollisionNode* nodes = root->nodes;
  const uint8_t* p = r.cursor();
  const uint8_t* const end = r.data() + r.size();
  uint32_t next = 0, left = root->child_count;
  size_t used = left;  // slots handed out so far
  size_t read = 0;     // nodes read so far
  int top = 0;
  for (;;) {
    if (left == 0) {
      if (top == 0) break;
      --top;
      next = stack[top].next;
      left = stack[top].left;
      continue;
    }
    // The counts' check below keeps the bytes of every node owed; this one
    // only makes sure that no read can pass the end.
    if (end - p < ptrdiff_t(kMinCollisionNodeSize)) QS_MISSING_MARKER("Meshes");
    --left;
    ++read;
    CollisionNode& n = nodes[next++];
    float scale = lef32(p);
    if (!std::isfinite(scale)) QS_BAD_DATA("number", "Meshes");
    uint16_t c = le16(p + 10);
    n.scale = scale;
    std::memcpy(n.q, p + 4, 6);
    n.child_count = c;
    p += 12;
    if (c == 0) {
      uint16_t face = le16(p);
      p += 2;
      if (face >= face_count) QS_BAD_DATA("collision face index", "Meshes");
      n.index = face;
      continue;
    }
    // Every node still owed, these children among them, needs its bytes.
    if (uint64_t(used - read + c) * kMinCollisionNodeSize > uint64_t(end - p))
      QS_MISSING_MARKER("Meshes");
    // Its children lie one level below it: depth top + 2.
    check_depth(top + 2, "Meshes");
    n.index = uint32_t(used);
    if (capacity - used < c) {
      grow_collision_block(slot, &capacity, used + c);
      root = *slot;
      nodes = root->nodes;
    }
    stack[top++] = {next, left};
    next = uint32_t(used);
    left = c;
    used += c;
  }
  finish_collision_nodes(r, slot, p, used, capacity);
}

// The same walk, quicker, for a tree whose values are all good. A node's first 12
// bytes in the file are its first 12 in memory (scale, box, child count), so each
// node is one 16-byte copy whose last four bytes a leaf's face or a branch's first
// child then replaces. The checks of the values (finite scales, faces within the
// mesh) are gathered as the walk goes, as the largest exponent and the largest
// face met, and judged at its end. The walk is bound by its instructions a node,
// and half the nodes are leaves, so a leaf does the least: its family is a range
// of slots whose end is kept, so that the leaf only moves the next slot on; and
// the bytes the nodes owed (handed a slot, not yet read) need are kept as the
// file offset they reach at least, which a leaf leaves as it was (14 bytes read,
// one node of 14 bytes less owed). A branch, which adds to that offset, checks it
// against the file's end less 2 bytes; as the node being read is always owed, its
// 16-byte copy (a leaf's 14 bytes and 2 more) never passes the end. A family is
// kept on the stack only while it owes children, so a leaf that ends one pops
// exactly one. Returns false, having consumed nothing, when a check fails or the
// nodes owed come within 2 bytes of the file's end; the careful reader then reads
// the same nodes again and stops at the first fault in file order. The block may
// have grown by then (*capacity says to what).
bool read_collision_nodes_quick(ByteReader& r, CollisionRoot** slot, size_t* capacity,
                                int face_count) {
  static_assert(sizeof(CollisionNode) == 16 && offsetof(CollisionNode, q) == 4 &&
                offsetof(CollisionNode, child_count) == 10 && offsetof(CollisionNode, index) == 12);
  if constexpr (std::endian::native != std::endian::little) return false;
  struct Family {
    uint32_t next;   // the next slot to fill
    uint32_t end;    // one past the family's last slot, above next
    uint32_t level;  // the children's depth
  };
  Family stack[kQS2MaxTreeDepth];
  CollisionNode* nodes = (*slot)->nodes;
  const uint8_t* const begin = r.data();
  const uint8_t* p = r.cursor();
  const uint32_t children = (*slot)->child_count;
  CollisionNode* next = nodes;
  CollisionNode* family_end = nodes + children;
  uint32_t level = 1;      // the depth of the nodes being read
  size_t used = children;  // slots handed out so far
  // The offset in the file that the nodes owed (handed a slot, not yet read)
  // reach at least, kMinCollisionNodeSize bytes each, and its bound.
  size_t owed_end = size_t(p - begin) + size_t(children) * kMinCollisionNodeSize;
  const size_t owed_limit = r.size() - 2;
  if (r.size() < 2 || owed_end > owed_limit) return false;
  int top = 0;
  constexpr uint32_t kExponent = 0x7F800000u;  // a scale's exponent bits: all set when not finite
  uint32_t largest_face = 0;
#if defined(__SSE2__)
  // The scale's exponent bits are the high half of the first 32-bit word, which
  // the signed 16-bit maximum orders (its top bit is masked off).
  const __m128i exponent_bits = _mm_cvtsi32_si128(int32_t(kExponent));
  __m128i largest_exponent = _mm_setzero_si128();
#else
  uint32_t largest_exponent = 0;
#endif
  for (;;) {
    CollisionNode* n = next++;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(n), v);
    largest_exponent = _mm_max_epi16(largest_exponent, _mm_and_si128(v, exponent_bits));
#else
    std::memcpy(n, p, sizeof *n);
    largest_exponent = std::max(largest_exponent, le32(p) & kExponent);
#endif
    const uint32_t c = le16(p + 10);
    if (c == 0) {
      const uint32_t face = le16(p + 12);
      n->index = face;
      largest_face = std::max(largest_face, face);
      p += 14;
      if (next == family_end) {
        if (top == 0) break;
        --top;
        next = nodes + stack[top].next;
        family_end = nodes + stack[top].end;
        level = stack[top].level;
      }
      continue;
    }
    p += 12;
    // Its children are owed now besides it: c nodes more, 2 bytes less.
    owed_end += size_t(c) * kMinCollisionNodeSize - 2;
    if (owed_end > owed_limit) return false;
    if (level + 1 > uint32_t(kQS2MaxTreeDepth)) return false;
    n->index = uint32_t(used);
    if (*capacity - used < c) {
      const size_t at = size_t(next - nodes), family_at = size_t(family_end - nodes);
      grow_collision_block(slot, capacity, used + c);
      nodes = (*slot)->nodes;
      next = nodes + at;
      family_end = nodes + family_at;
    }
    if (next != family_end)
      stack[top++] = {uint32_t(next - nodes), uint32_t(family_end - nodes), level};
    next = nodes + used;
    used += c;
    family_end = nodes + used;
    ++level;
  }
#if defined(__SSE2__)
  const uint32_t exponent = uint32_t(_mm_extract_epi16(largest_exponent, 1)) << 16;
#else
  const uint32_t exponent = largest_exponent;
#endif
  // The walk ends on a leaf, so some face was met.
  if (exponent == kExponent || largest_face >= uint32_t(face_count)) return false;
  finish_collision_nodes(r, slot, p, used, *capacity);
  return true;
}

// The tree is stored in *slot as soon as its block exists.
void read_collision_tree(ByteReader& r, CollisionRoot** slot, int face_count) {
  CollisionRoot head{};
  read_box(r, head.min, head.max, "Meshes");
  uint16_t c = r.read_le16();
  size_t capacity = 0;
  if (c) {
    if (!r.check_count(c, kMinCollisionNodeSize)) QS_MISSING_MARKER("Meshes");
    head.child_count = c;
    // The usual tree's nodes, within what the bytes left can hold.
    capacity = std::max(size_t(c), std::min(2 * size_t(face_count), r.remaining() / 12));
  } else {
    head.face_index = r.read_le16();
    if (r.ok() && int(head.face_index) >= face_count) QS_BAD_DATA("collision face index", "Meshes");
  }
  CollisionRoot* root = collision_block(nullptr, capacity);
  CollisionNode* nodes = root->nodes;
  *root = head;
  root->nodes = nodes;
  *slot = root;
  if (c && !read_collision_nodes_quick(r, slot, &capacity, face_count))
    read_collision_nodes(r, slot, capacity, face_count);
}

// Reads one view node into *slot; node numbers are counted in pre-order.
void read_view_node(ByteReader& r, ViewHierNode** slot, int mesh_count, int depth, int* count) {
  check_depth(depth, "LoadViewHier");
  auto* n = new ViewHierNode{};
  *slot = n;
  ++*count;
  read_box(r, n->min, n->max, "LoadViewHier");
  uint16_t c = r.read_le16();
  if (c) {
    if (!r.check_count(c, kMinViewNodeSize)) QS_MISSING_MARKER("LoadViewHier");
    n->children = new ViewHierNode*[c]();
    n->child_count = c;
    for (int i = 0; i < c; ++i) read_view_node(r, &n->children[i], mesh_count, depth + 1, count);
  } else {
    n->leaf = r.read_le16();
    if (r.ok() && int(n->leaf) >= mesh_count) QS_BAD_DATA("mesh index", "LoadViewHier");
  }
}

DataFileMesh* mesh_by_index(DataFile* image, int32_t index, const char* section) {
  if (index < 0 || size_t(index) >= image->mesh_table.size()) QS_BAD_DATA("mesh index", section);
  return image->mesh_table[size_t(index)].get();
}

void read_transform_node(ByteReader& r, DataFile* image, std::unique_ptr<TransformNode>& slot,
                         int depth) {
  const char* section = "Transformation Matrix";
  check_depth(depth, section);
  slot = std::make_unique<TransformNode>();
  TransformNode& t = *slot;
  for (auto& row : t.matrix.m)
    for (float& f : row) f = r.read_le_f32();
  int32_t n = read_count(r, 4, section);
  t.mesh_count = n;
  t.meshes.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i)
    t.meshes.push_back(mesh_by_index(image, r.read_le_s32(), section));
  int32_t c = read_count(r, kMinTransformNodeSize, section);
  t.child_count = c;
  t.children.resize(size_t(c));
  for (int32_t i = 0; i < c; ++i) read_transform_node(r, image, t.children[size_t(i)], depth + 1);
}

// --- sections ----------------------------------------------------------------

// The records stay where they lie in the file's bytes, which the image keeps
// (the count's check has made sure they are all there).
void read_vertex_section(ByteReader& r, int32_t* count, const uint8_t** out, size_t size,
                         const char* section) {
  *count = read_count(r, size, section);
  *out = *count ? r.cursor() : nullptr;
  r.skip(size_t(*count) * size);
  expect_marker(r, section);
}

// True when none of the n little-endian floats at p has all its exponent bits
// set (an infinity or a NaN). One pass without branches: adding the lowest
// exponent bit to the exponent carries into bit 31 only when all are set.
bool all_finite(const uint8_t* p, size_t n) {
  constexpr uint32_t kExponent = 0x7F800000u, kLowest = 0x00800000u;
  uint32_t carries = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i exponent = _mm_set1_epi32(int32_t(kExponent));
  const __m128i lowest = _mm_set1_epi32(int32_t(kLowest));
  __m128i acc = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    acc = _mm_or_si128(acc, _mm_add_epi32(_mm_and_si128(v, exponent), lowest));
  }
  if (_mm_movemask_epi8(acc) & 0x8888) carries = 1u << 31;  // bit 31 of some lane
#endif
  for (; i < n; ++i) carries |= (le32(p + 4 * i) & kExponent) + kLowest;
  return !(carries >> 31);
}

void check_geo_vertices(const DataFile* image) {
  const size_t numbers = size_t(image->geo_count) * 3;
  if (all_finite(image->geo_vertices, numbers)) return;
  for (size_t i = 0; i < numbers; ++i)
    if (!std::isfinite(lef32(image->geo_vertices + 4 * i))) QS_BAD_DATA("number", "GeoVerts");
}

void read_lights(ByteReader& r, DataFile* image) {
  const char* section = "Lights";
  int32_t p = read_count(r, kPointLightSize, section);
  image->point_lights.resize(size_t(p));
  for (auto& light : image->point_lights) {
    light.position = {r.read_le_f32(), r.read_le_f32(), r.read_le_f32()};
    light.red = r.read_le_f32();
    light.green = r.read_le_f32();
    light.blue = r.read_le_f32();
    light.unused = r.read_le_f32();
    light.range = r.read_le_f32();
    light.extra_count = read_count(r, kPointLightExtraSize, section);
    r.skip(size_t(light.extra_count) * kPointLightExtraSize);
  }
  // Spot lights follow only when the next word is not the marker.
  size_t at = r.pos();
  uint32_t next = r.read_le32();
  if (r.failed()) QS_MISSING_MARKER(section);
  r.seek(at);
  if (next != kQS2SectionMarker) {
    int32_t s = read_count(r, kSpotLightSize, section);
    image->spot_lights.resize(size_t(s));
    for (auto& light : image->spot_lights) {
      light.position = {r.read_le_f32(), r.read_le_f32(), r.read_le_f32()};
      light.red = r.read_le_f32();
      light.green = r.read_le_f32();
      light.blue = r.read_le_f32();
      light.direction = {r.read_le_f32(), r.read_le_f32(), r.read_le_f32()};
      light.inner_degrees = r.read_le_f32();
      light.outer_degrees = r.read_le_f32();
      light.range = r.read_le_f32();
    }
  }
  expect_marker(r, section);
}

// Checks the faces' vertex indices and the texture-vertex indices of their
// kinds, in file order. Returns one past the largest texture number of a
// textured face (0 when there is none), checked once the names are read.
uint32_t check_faces(const DataFile* image, const uint8_t* f, int32_t count) {
  const int32_t limits[4] = {image->decal_count, image->prelit_count, image->lit_count, INT32_MAX};
  uint32_t texture_end = 0;
  for (int32_t i = 0; i < count; ++i, f += kQS2FaceSize) {
    const int32_t vertex = std::max({le16(f), le16(f + 2), le16(f + 4)});
    if (vertex >= image->geo_count) QS_BAD_DATA("vertex index", "Meshes");
    const uint32_t attribute = le32(f + 12);
    const uint32_t kind = attribute & kFaceKindMask;
    const int32_t texture_vertex = std::max({le16(f + 6), le16(f + 8), le16(f + 10)});
    if (texture_vertex >= limits[kind]) QS_BAD_DATA("texture vertex index", "Meshes");
    if (kind != 3) texture_end = std::max(texture_end, (attribute >> kFaceTextureShift) + 1);
  }
  return texture_end;
}

// The quick pass over a mesh's faces: one sweep without branches gathers the
// largest value of each of a face's eight 16-bit fields, and which kinds the
// faces have. True, with the texture end of check_faces in *texture_end, when
// those show every face good; false when they do not, or when the faces mix
// kinds, for check_faces to judge the faces one by one.
bool faces_look_good(const DataFile* image, const uint8_t* f, int32_t count,
                     uint32_t* texture_end) {
  if (count == 0) {
    *texture_end = 0;
    return true;
  }
#if defined(__SSE2__)
  static_assert(kQS2FaceSize == 16 && kFaceTextureShift == 16, "eight 16-bit fields");
  // The fields are unsigned: flipping their top bits lets the signed maximum
  // order them.
  const __m128i flip = _mm_set1_epi16(INT16_MIN);
  __m128i largest = flip;
  __m128i any = _mm_setzero_si128();  // the bits some face has set
  __m128i all = _mm_set1_epi8(-1);    // the bits every face has set
  for (int32_t i = 0; i < count; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + size_t(i) * 16));
    largest = _mm_max_epi16(largest, _mm_xor_si128(v, flip));
    any = _mm_or_si128(any, v);
    all = _mm_and_si128(all, v);
  }
  uint16_t top[8], any_bits[8], all_bits[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(top), _mm_xor_si128(largest, flip));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(any_bits), any);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(all_bits), all);
  // Fields: vertex 0..2, texture vertex 0..2, the attribute's low and high halves.
  const uint32_t kind = any_bits[6] & kFaceKindMask;
  if (kind != (all_bits[6] & kFaceKindMask)) return false;
  const int32_t limits[4] = {image->decal_count, image->prelit_count, image->lit_count, INT32_MAX};
  if (std::max({top[0], top[1], top[2]}) >= image->geo_count) return false;
  if (std::max({top[3], top[4], top[5]}) >= limits[kind]) return false;
  *texture_end = kind == 3 ? 0 : uint32_t(top[7]) + 1;
  return true;
#else
  (void)image;
  (void)f;
  (void)texture_end;
  return false;
#endif
}

// *texture_end: one past the largest texture number of a textured face.
void read_meshes(ByteReader& r, DataFile* image, uint32_t* texture_end) {
  int32_t m = read_count(r, kMinMeshSize, "Meshes");
  image->mesh_table.reserve(size_t(m));
  DataFileMesh* last = nullptr;
  for (int32_t i = 0; i < m; ++i) {
    auto* mesh = new (std::nothrow) DataFileMesh{};
    if (!mesh) ETRACE_FATAL("Insufficient Memory to allocate Mesh data.");
    image->mesh_table.emplace_back(mesh);
    mesh->index = i;
    mesh->unused = r.read_le32();
    mesh->face_count = read_count(r, kQS2FaceSize, "Meshes");
    // The faces stay where they lie in the file's bytes, which the image keeps.
    const size_t face_bytes = size_t(mesh->face_count) * kQS2FaceSize;
    if (r.ok() && r.remaining() >= face_bytes) {
      mesh->faces = r.cursor();
      r.skip(face_bytes);
    } else {
      read_records(r, mesh->face_bytes, mesh->face_count, kQS2FaceSize);
      mesh->faces = mesh->face_bytes.data();
    }
    if (r.ok()) {
      uint32_t end = 0;
      if (!faces_look_good(image, mesh->faces, mesh->face_count, &end))
        end = check_faces(image, mesh->faces, mesh->face_count);
      *texture_end = std::max(*texture_end, end);
    }
    int32_t tree_flag = r.read_le_s32();
    if (r.ok() && tree_flag != 0) read_collision_tree(r, &mesh->collision_tree, mesh->face_count);
    if (image->version == 6) {
      int32_t length = r.read_le_s32();
      if (r.ok() && length < 0) QS_BAD_DATA("name length", "Meshes");
      if (!r.check_count(uint64_t(length), 1)) QS_MISSING_MARKER("Meshes");
      std::string_view name = r.read_view(size_t(length));
      size_t kept = std::min(name.size(), size_t(kQS2MeshNameSize - 1));
      std::memcpy(mesh->name, name.data(), kept);
      mesh->name[kept] = '\0';
    } else {
      std::strcpy(mesh->name, "None");
    }
    expect_marker(r, "Meshes");
    mesh->previous = last;
    if (last)
      last->next = mesh;
    else
      image->first_mesh = mesh;
    last = mesh;
  }
  expect_marker(r, "After Meshes");
}

void read_names(ByteReader& r, std::vector<std::string>& out, const char* section) {
  int32_t n = read_count(r, 4, section);
  out.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = r.read_le_s32();
    if (r.ok() && (length < 0 || length > kQS2MaxFileNameLength))
      QS_BAD_DATA("name length", section);
    if (!r.check_count(uint64_t(length), 1)) QS_MISSING_MARKER(section);
    std::string_view text = r.read_view(size_t(length));
    // The zero-terminated copy ends at the first NUL, as the renderer reads it.
    out.emplace_back(text.substr(0, text.find('\0')));
  }
  expect_marker(r, section);
}

void read_lods(ByteReader& r, DataFile* image) {
  const char* section = "LODs";
  int32_t n = read_count(r, 4, section);
  image->lods.resize(size_t(n));
  for (auto& lod : image->lods) {
    int32_t k = read_count(r, kLodLevelSize, section);
    // A level-of-detail record needs its most detailed level.
    if (k == 0) QS_BAD_DATA("count", section);
    lod.level_count = k;
    lod.levels.resize(size_t(k));
    for (auto& level : lod.levels) {
      level.mesh_index = r.read_le_s32();
      level.unused1 = r.read_le_s32();
      level.unused2 = r.read_le_s32();
      level.polygons = r.read_le_s32();
      if (r.ok()) level.mesh = mesh_by_index(image, level.mesh_index, section);
    }
  }
  expect_marker(r, section);
}

void read_sound_regions(ByteReader& r, DataFile* image) {
  int32_t n = read_count(r, kSoundRegionSize, "SoundRegions");
  image->sound_regions.resize(size_t(n));
  // Each record goes to the front of the list: reverse file order.
  for (int32_t i = n - 1; i >= 0; --i)
    for (uint32_t& w : image->sound_regions[size_t(i)].words) w = r.read_le32();
  expect_marker(r, "SoundRegions");
}

// Frees a partly or wholly read image with its trees when the load stops.
struct LoadGuard {
  DataFile* image;
  ViewHierNode* view_root = nullptr;
  ~LoadGuard() {
    if (!image) return;
    for (auto& mesh : image->mesh_table) QS2_FreeCollisionTree(mesh->collision_tree);
    QS_FreeDataFile(image);
    QS_FreeViewHier(view_root);
  }
};

void parse(ByteReader& r, LoadGuard& guard) {
  DataFile* image = guard.image;
  std::string_view header = r.read_view(sizeof kHeader);
  if (r.failed() || std::memcmp(header.data(), kHeader, sizeof kHeader) != 0)
    ETRACE_FATAL("File %s is not a QS2 datafile!", g_path.c_str());
  image->version = r.read_le_s32();
  read_vertex_section(r, &image->geo_count, &image->geo_vertices, kQS2GeoVertexSize, "GeoVerts");
  check_geo_vertices(image);
  read_vertex_section(r, &image->decal_count, &image->decal_vertices, kQS2DecalVertexSize,
                      "Decal TexVerts");
  read_vertex_section(r, &image->prelit_count, &image->prelit_vertices, kQS2PrelitVertexSize,
                      "Prelit TexVerts");
  read_vertex_section(r, &image->lit_count, &image->lit_vertices, kQS2LitVertexSize,
                      "Lit TexVerts");
  read_lights(r, image);
  uint32_t texture_end = 0;
  read_meshes(r, image, &texture_end);
  int view_nodes = 0;
  read_view_node(r, &guard.view_root, int(image->mesh_table.size()), 0, &view_nodes);
  expect_marker(r, "LoadViewHier");
  read_names(r, image->texture_names, "Texture Names");
  read_names(r, image->terrain_names, "Terrain Names");
  read_lods(r, image);
  read_transform_node(r, image, image->transform_root, 0);
  expect_marker(r, "Transformation Matrix");
  ReadVisCells(image, r, view_nodes);
  expect_marker(r, "Vis");
  ReadVisBoundBox(image, r);
  expect_marker(r, "Vis Bound Box");
  read_sound_regions(r, image);
  // The texture numbers of textured faces must name a texture of the file.
  if (texture_end > image->texture_names.size()) QS_BAD_DATA("texture number", "Meshes");
}

}  // namespace

const char* QS_CurrentPath() { return g_path.c_str(); }

void QS_BadData(const char* what, const char* section) {
  etrace_fatal("Data file %s: bad %s in %s", g_path.c_str(), what, section);
}

void QS_MissingMarker(const char* section) {
  etrace_fatal("File Marker: %s not found in %s!", section, g_path.c_str());
}

DataFile* QS_LoadDataFile(const char* path) {
  g_path = path;
  auto* image = new (std::nothrow) DataFile{};
  if (!image) ETRACE_FATAL("Unable to allocate memory for database!");
  LoadGuard guard{image};

  FILE* file = fpi_fopen(path, "rb");
  if (!file) ETRACE_FATAL("Unable to open datafile: %s", path);
  int size = fpi_file_size(path);
  // Read straight into uninitialised memory: every byte used is one read.
  std::unique_ptr<uint8_t[]> bytes;
  try {
    bytes.reset(new uint8_t[size > 0 ? size_t(size) : 1]);
  } catch (const std::bad_alloc&) {
    fpi_fclose(file);
    ETRACE_FATAL("Unable to allocate memory for database!");
  }
  size_t got = size > 0 ? std::fread(bytes.get(), 1, size_t(size), file) : 0;
  fpi_fclose(file);
  image->file_bytes = std::move(bytes);

  try {
    ByteReader r(image->file_bytes.get(), got);
    parse(r, guard);
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Unable to allocate memory for database!");
  }
  // The previous file's view hierarchy, when nobody took it, goes now.
  QS_FreeViewHier(g_view_root);
  g_view_root = guard.view_root;
  guard.image = nullptr;
  return image;
}

void QS_FreeDataFile(DataFile* image) { delete image; }

// --- record accessors --------------------------------------------------------

void QS_GetGeoVertex(const uint8_t* record, float* x, float* y, float* z) {
  if (!record) ETRACE_FATAL("QS_GetGeoVertex: NULL data pointer");
  *x = lef32(record);
  *y = lef32(record + 4);
  *z = lef32(record + 8);
}

void QS_GetDecalTexVertex(const uint8_t* record, float* u, float* v) {
  if (!record) ETRACE_FATAL("QS_GetDecalTexVertex: NULL data pointer");
  *u = lef32(record);
  *v = lef32(record + 4);
}

void QS_GetPrelitTexVertex(const uint8_t* record, float* u, float* v, uint32_t* colour) {
  if (!record) ETRACE_FATAL("QS_GetPrelitTexVertex: NULL data pointer");
  *u = lef32(record);
  *v = lef32(record + 4);
  *colour = le32(record + 8);
}

void QS_GetLitTexVertex(const uint8_t* record, float* u, float* v, uint32_t* colour,
                        uint32_t* extra) {
  if (!record) ETRACE_FATAL("QS_GetLitTexVertex: NULL data pointer");
  *u = lef32(record);
  *v = lef32(record + 4);
  *colour = le32(record + 8);
  *extra = uint32_t(le16(record + 12)) | uint32_t(record[14]) << 16;
}

void QS_GetFace(const uint8_t* record, int* vertex0, int* vertex1, int* vertex2, int* tex0,
                int* tex1, int* tex2, uint32_t* attribute) {
  if (!record) ETRACE_FATAL("QS_GetFace: NULL Data pointer");
  *vertex0 = le16(record);
  *vertex1 = le16(record + 2);
  *vertex2 = le16(record + 4);
  *tex0 = le16(record + 6);
  *tex1 = le16(record + 8);
  *tex2 = le16(record + 10);
  *attribute = le32(record + 12);
}

const uint8_t* QS_NextGeoVertex(const uint8_t* record) { return record + kQS2GeoVertexSize; }
const uint8_t* QS_NextDecalTexVertex(const uint8_t* record) { return record + kQS2DecalVertexSize; }
const uint8_t* QS_NextPrelitTexVertex(const uint8_t* record) {
  return record + kQS2PrelitVertexSize;
}
const uint8_t* QS_NextLitTexVertex(const uint8_t* record) { return record + kQS2LitVertexSize; }
const uint8_t* QS_NextFace(const uint8_t* record) { return record + kQS2FaceSize; }

// --- image accessors ---------------------------------------------------------

const uint8_t* QS_GetTexVertices(const DataFile* image, int kind) {
  switch (kind) {
    case 0: return image->decal_vertices;
    case 1: return image->prelit_vertices;
    case 2: return image->lit_vertices;
    default: ETRACE_FATAL("Undefined TexVertex type specified!");
  }
}

int QS_GetTexVertexCount(const DataFile* image, int kind) {
  switch (kind) {
    case 0: return image->decal_count;
    case 1: return image->prelit_count;
    case 2: return image->lit_count;
    default: ETRACE_FATAL("Undefined TexVertex type specified!");
  }
}

int QS_GetGeoVertexCount(const DataFile* image) { return image->geo_count; }
const uint8_t* QS_GetGeoVertices(const DataFile* image) { return image->geo_vertices; }

int QS_GetPointLightCount(const DataFile* image) { return int(image->point_lights.size()); }
const DataFilePointLight* QS_GetPointLight(const DataFile* image, int i) {
  return i >= 0 && size_t(i) < image->point_lights.size() ? &image->point_lights[size_t(i)]
                                                          : nullptr;
}
int QS_GetSpotLightCount(const DataFile* image) { return int(image->spot_lights.size()); }
const DataFileSpotLight* QS_GetSpotLight(const DataFile* image, int i) {
  return i >= 0 && size_t(i) < image->spot_lights.size() ? &image->spot_lights[size_t(i)] : nullptr;
}

int QS_GetMeshCount(const DataFile* image) {
  int n = 0;
  for (const DataFileMesh* m = image->first_mesh; m; m = m->next) ++n;
  return n;
}
DataFileMesh* QS_GetFirstMesh(const DataFile* image) { return image->first_mesh; }
DataFileMesh* QS_GetNextMesh(const DataFileMesh* mesh) { return mesh->next; }
int QS_GetMeshFaceCount(const DataFileMesh* mesh) { return mesh->face_count; }
const uint8_t* QS_GetMeshFaces(const DataFileMesh* mesh) { return mesh->faces; }
CollisionRoot* QS_GetMeshCollisionTree(const DataFileMesh* mesh) { return mesh->collision_tree; }

int QS_GetTextureNameCount(const DataFile* image) { return int(image->texture_names.size()); }
const char* QS_GetTextureName(const DataFile* image, int i) {
  return i >= 0 && size_t(i) < image->texture_names.size() ? image->texture_names[size_t(i)].c_str()
                                                           : nullptr;
}
int QS_GetTerrainNameCount(const DataFile* image) { return int(image->terrain_names.size()); }
const char* QS_GetTerrainName(const DataFile* image, int i) {
  return i >= 0 && size_t(i) < image->terrain_names.size() ? image->terrain_names[size_t(i)].c_str()
                                                           : nullptr;
}

int QS_GetLodCount(const DataFile* image) { return int(image->lods.size()); }
const DataFileLod* QS_GetLod(const DataFile* image, int i) {
  return i >= 0 && size_t(i) < image->lods.size() ? &image->lods[size_t(i)] : nullptr;
}
const TransformNode* QS_GetTransformRoot(const DataFile* image) {
  return image->transform_root.get();
}

int QS_GetVisBoundBox(const DataFile* image, float box[6]) {
  if (!image->vis_box) return 0;
  std::copy(image->vis_box.get(), image->vis_box.get() + 6, box);
  return 1;
}

int QS_GetSoundRegionCount(const DataFile* image) { return int(image->sound_regions.size()); }

void QS_CopySoundRegions(const DataFile* image, SoundRegion* destination, int count) {
  if (count < 0 || size_t(count) > image->sound_regions.size())
    ETRACE_FATAL("Internal error: SoundRegion count\n");
  std::copy(image->sound_regions.begin(), image->sound_regions.begin() + count, destination);
}

// --- trees and module state ---------------------------------------------------

ViewHierNode* QS_GetViewHierRoot() { return g_view_root; }

void QS_FreeViewHierRoot() {
  QS_FreeViewHier(g_view_root);
  g_view_root = nullptr;
}

void QS_FreeViewHier(ViewHierNode* root) {
  if (!root) return;
  if (root->child_count) {
    for (uint32_t i = 0; i < root->child_count; ++i) QS_FreeViewHier(root->children[i]);
    delete[] root->children;
  }
  delete root;
}

void QS2_FreeCollisionTree(CollisionRoot* root) {
  // The root heads the one block that holds the whole tree.
  std::free(root);
}

void QS_ResetReaderState() {
  QS_FreeViewHierRoot();
  g_path.clear();
}
