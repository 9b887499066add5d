/*
 * Loads terrain maps and answers which surface code lies under a point of a contact's face.
 * Loading keeps the cells as packed bytes, and the query decodes a single cell by the engine-wide
 * width code in force at that moment. The same code sizes the load, so it has to be set before a
 * map is read. The query reaches its map and the texture coordinates through the render driver's
 * hooks. The remap acts on the decoded code and leaves the stored cells alone, so it can be
 * switched at any time.
 */
#include "QS2/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/collision.h"
#include "QS2/engine.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/numeric.h"

namespace {

constexpr int kHeaderSize = 12;
constexpr int kRemap[kQS2TerrainRemapSize] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 13};
// Counted in half-bytes so that a 4-bit cell is still a whole number; the load halves the product
// at the end.
constexpr int kHalfBytes[4] = {1, 2, 4, 8};  // per cell, by width code

int g_width_code = 0;
int g_count = 0;  // kept, not read
bool g_remap = false;

// Brings a cell number into 0..size-1. With size 64, -1 gives 64 - 1 = 63, and -64 gives 64 - 0 =
// 64, which the last remainder turns into 0. The 64-bit copy lets even the smallest int32 be
// negated.
inline int64_t wrap(int32_t x, int32_t size) {
  int64_t v = x;
  if (v < 0) v = size - (-v % size);
  return v % size;
}

// A negative coordinate is mirrored, not wrapped: -1.25 gives 0.25, where wrapping would give
// 0.75.
inline float fraction(float x) {
  float t = std::trunc(x);
  return x < 0.0f ? t - x : x - t;
}

// Projected coordinate k of v (0 x, 1 y, 2 z).
inline float coord(const Vector3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace

void QS2_SetTerrainCellFormat(int width_code, int count) {
  if (width_code < 0 || width_code > 3)
    ETRACE_FATAL("Terrain cell format %d does not exist", width_code);
  g_width_code = width_code;
  g_count = count;
}

int QS2_GetTerrainCellBits() { return 4 << g_width_code; }

TerrainMap* QS2_LoadTerrainMap(const char* path) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  int size = fpi_file_size(path);
  try {
    bytes.resize(size > 0 ? size_t(size) : 0);
  } catch (const std::bad_alloc&) {
    fpi_fclose(file);
    return nullptr;
  }
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  fpi_fclose(file);

  // Only the bytes really read are handed over, so a short read fails the checks below just as a
  // truncated file does.
  ByteReader r(bytes.data(), got);
  int32_t version = r.read_le_s32();
  if (r.failed() || version != 0) ETRACE_FATAL("Terrain map %s is wrong version", path);
  int32_t width = r.read_le_s32();
  int32_t height = r.read_le_s32();
  if (r.failed() || width < 1 || width > kQS2TerrainMaxSize || height < 1 ||
      height > kQS2TerrainMaxSize)
    ETRACE_FATAL("Terrain map %s appears to be dodgy", path);
  // The product is at most 8 * 512 * 512 = 2097152, well inside an int. A 3 x 3 map of 4-bit cells
  // gives 1 * 9 / 2 = 4 bytes, and its ninth cell falls on the added zero byte.
  int32_t byte_size = kHalfBytes[g_width_code] * width * height / 2;
  if (r.remaining() < size_t(byte_size)) ETRACE_FATAL("Terrain map %s is too short", path);

  // Both blocks come from malloc because QS2_FreeTerrainMap releases them with free; the two must
  // change together.
  auto* map = static_cast<TerrainMap*>(std::malloc(sizeof(TerrainMap)));
  auto* cells = static_cast<uint8_t*>(std::malloc(size_t(byte_size) + 1));
  if (!map || !cells) {
    std::free(map);
    std::free(cells);
    return nullptr;
  }
  std::memcpy(cells, bytes.data() + kHeaderSize, size_t(byte_size));
  cells[byte_size] = 0;
  *map = TerrainMap{width, height, byte_size, cells};
  return map;
}

void QS2_FreeTerrainMap(TerrainMap* map) {
  if (!map) return;
  std::free(map->cells);
  std::free(map);
}

void QS2_SetSurfaceRemap(int on) { g_remap = on != 0; }

// The early -1 returns leave *u and *v unwritten; a -1 for a cell past the map's bytes comes after
// they have been set.
int QS2_TerrainSurfaceAt(const FaceContact* contact, const Vector3* p, float* u, float* v) {
  if (!contact) return -1;
  const RenderDriver* driver = QS2_GetDriver();
  Face* face = contact->face;
  const Vector3& n = contact->normal;
  const Vector3& v0 = face->vertex[0]->position;
  // Signed distance from the plane through vertex 0. Taking d * n away lands on the plane only if
  // the normal has unit length.
  float d = n.x * (p->x - v0.x) + n.y * (p->y - v0.y) + n.z * (p->z - v0.z);
  Vector3 on{p->x - d * n.x, p->y - d * n.y, p->z - d * n.z};

  TerrainMap* map = driver->GetTerrainMap
                        ? driver->GetTerrainMap(int(face->attribute >> kFaceTextureShift))
                        : nullptr;
  if (!map || !driver->GetFaceTexCoords) return -1;
  float uv0[2], uv1[2], uv2[2];
  driver->GetFaceTexCoords(face, uv0, uv1, uv2);

  // The same projection as the collision queries.
  float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // The axis with the largest normal component is dropped, so the projected triangle does not
  // collapse to a line. A normal of (0, -1, 0) gives i = 0 and j = 2.
  int i, j;
  if (ax > ay && ax > az)
    i = n.x > 0.0f ? 1 : 2, j = n.x > 0.0f ? 2 : 1;
  else if (ay > az)
    i = n.y > 0.0f ? 2 : 0, j = n.y > 0.0f ? 0 : 2;
  else
    i = n.z > 0.0f ? 0 : 1, j = n.z > 0.0f ? 1 : 0;
  // A, B, C: vertices 0, 2, 1; P - A = s (C - A) + t (B - A).
  const Vector3& a = v0;
  const Vector3& b = face->vertex[2]->position;
  const Vector3& c = face->vertex[1]->position;
  float pai = coord(on, i) - coord(a, i), paj = coord(on, j) - coord(a, j);
  float bai = coord(b, i) - coord(a, i), baj = coord(b, j) - coord(a, j);
  float cai = coord(c, i) - coord(a, i), caj = coord(c, j) - coord(a, j);
  // This divides both s and t, so swapping i and j with the normal's sign flips numerators and
  // divisor alike and leaves the weights unchanged.
  float area = cai * baj - caj * bai;
  float s = (pai * baj - paj * bai) / area;
  float t = (cai * paj - caj * pai) / area;
  // s runs toward vertex 1 and t toward vertex 2, hence uv1 goes with s although that vertex is
  // called c here.
  float tu = uv0[0] + s * (uv1[0] - uv0[0]) + t * (uv2[0] - uv0[0]);
  float tv = uv0[1] + s * (uv1[1] - uv0[1]) + t * (uv2[1] - uv0[1]);

  // For a map 64 wide, tu = 320 gives 64 * 320 / 256 = 80, which wraps to column 16.
  int64_t column = wrap(clamp_to_int(float(map->width) * tu / 256.0f), map->width);
  int64_t row = wrap(clamp_to_int(float(map->height) * tv / 256.0f), map->height);
  *u = fraction(tu / 256.0f);
  *v = fraction(tv / 256.0f);

  int64_t index = column + int64_t(map->width) * row;
  // The cell width may have changed since the map was loaded: a cell past
  // its bytes (and the zero byte after them) answers -1.
  int code;
  switch (g_width_code) {
    case 0: {
      // Equality is allowed here, unlike in the wider cases, because the byte at byte_size is the
      // added zero.
      if (index / 2 > map->byte_size) return -1;
      uint8_t byte = map->cells[index / 2];
      code = index % 2 == 0 ? byte >> 4 : byte & 0xF;
      break;
    }
    case 1:
      if (index + 1 > map->byte_size) return -1;
      code = map->cells[index];
      break;
    case 2:
      if (2 * index + 2 > map->byte_size) return -1;
      code = map->cells[2 * index] | map->cells[2 * index + 1] << 8;
      break;
    default: {
      if (4 * index + 4 > map->byte_size) return -1;
      const uint8_t* q = &map->cells[4 * index];
      // A cell with its top bit set comes out negative, which is why the remap tests code >= 0
      // before indexing its table.
      code = int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 |
                     uint32_t(q[3]) << 24);
      break;
    }
  }
  if (g_remap && code >= 0 && code < kQS2TerrainRemapSize) code = kRemap[code];
  return code;
}

void QS2_TerrainResetState() {
  g_width_code = 0;
  g_count = 0;
  g_remap = false;
}
