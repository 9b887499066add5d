// Engine model loading (see d3d8_loadmesh.h).
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "QS2/collision.h"
#include "QS2/engine.h"
#include "QS2/mesh_common.h"
#include "QS2/qs_func.h"
#include "QS2/scene.h"
#include "QS2/terrain.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/own_file.h"

namespace {

// Texture-vertex records the engine's faces point at. Decal and prelit:
// {i32 -1, f32 u, f32 v, u32 colour, u32 spare} (20 bytes); lit: {i32 -1,
// f32 u, f32 v, u32 0, u32 spare0, u32 spare1, u32 colour} (28 bytes).
struct PlainTexVertex {
  int32_t tag;
  float u, v;
  uint32_t colour;
  uint32_t spare;
};
struct LitTexVertex {
  int32_t tag;
  float u, v;
  uint32_t zero;
  uint32_t spare[2];
  // The colour sits at byte 24 here but at byte 12 in PlainTexVertex, so a reader of
  // Face::tex_vertex must pick the record type from the face kind first.
  uint32_t colour;
};
static_assert(sizeof(EngineVertex) == 44);
static_assert(sizeof(PlainTexVertex) == 20);
static_assert(sizeof(LitTexVertex) == 28);

struct LoadState {
  // Holds an index into the terrain name table, or -1 where the position has no terrain map.
  std::vector<int32_t> terrain_of_position;  // beside each MeshTextureList position
  // Filled in name table order, so the index stored in terrain_of_position also selects the map
  // here.
  std::vector<TerrainMap*> terrain_maps;     // by terrain registry index
  std::vector<SoundRegion> sound_regions;
  // While set, register_names accepts a terrain name whose file does not exist, since a rebuild
  // registers the names without needing the maps.
  bool rebuild = false;
};
LoadState g;

// Returns zeroed memory that belongs to the geometry block list, so callers never free it
// themselves: D3D8_FreeGeometry releases it. At least one byte is requested, because calloc may
// return null for zero bytes and that would be taken for lack of memory.
void* block(size_t bytes) {
  PoolList* list = QS2_GetGeometryBlockList();
  if (!list) ETRACE_FATAL("Invalid vertex pool.");
  void* p = std::calloc(std::max<size_t>(bytes, 1), 1);
  if (!p) ETRACE_FATAL("Insufficient memory for geometry.");
  QS2_ListAddTail(list, p);
  return p;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Both separators count: "a\b/c.tga" gives "c.tga", and a name that ends in a separator gives an
// empty string.
std::string base_name(const char* name) {
  const char* b = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') b = p + 1;
  return b;
}

// Ignores case and skips null entries; -1 means the name is not registered yet.
int find_name(char** names, int count, const std::string& name) {
  for (int i = 0; i < count; ++i)
    if (names[i] && strcasecmp(names[i], name.c_str()) == 0) return i;
  return -1;
}

void add_lights(const DataFile* image) {
  namespace gfx = plat::gfx;
  for (int i = 0; i < QS_GetSpotLightCount(image); ++i) {
    const DataFileSpotLight* s = QS_GetSpotLight(image, i);
    gfx::Light l{};
    l.type = gfx::LIGHT_SPOT;
    l.diffuse = {s->red * 20.0f, s->green * 20.0f, s->blue * 20.0f, 1.0f};
    l.specular = {20.0f, 20.0f, 20.0f, 1.0f};
    l.position = {s->position.x, s->position.y, s->position.z};
    l.direction = {s->direction.x, s->direction.y, s->direction.z};
    l.range = s->range;
    l.falloff = 1.0f;
    l.attenuation0 = 0.0f;
    // With Direct3D's attenuation formula the factor is 1 / (0.1 x distance), which is why the
    // colour above is scaled by 20: at distance 200 the factor is 0.05 and the light is back at
    // the file's own colour.
    l.attenuation1 = 0.1f;
    l.attenuation2 = 0.0f;
    l.theta = s->inner_degrees * 0.01745f;
    l.phi = s->outer_degrees * 0.01745f;
    // The second argument is the cosine of the half cone widened by 1.3. An outer angle of 60
    // degrees gives 1.047 x 0.5 x 1.3 = 0.681 and a cosine of about 0.777. The clamp just below a
    // quarter turn keeps the cosine positive for wide cones: 140 degrees would give 1.588 and is
    // held at 1.5705.
    D3D8_AppendLight(l, std::cos(std::min(l.phi * 0.5f * 1.3f, 1.5705f)));
  }
  for (int i = 0; i < QS_GetPointLightCount(image); ++i) {
    const DataFilePointLight* p = QS_GetPointLight(image, i);
    gfx::Light l{};
    l.type = gfx::LIGHT_POINT;
    l.diffuse = {p->red, p->green, p->blue, 1.0f};
    l.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    l.position = {p->position.x, p->position.y, p->position.z};
    l.range = p->range;
    l.attenuation0 = 1.0f;
    D3D8_AppendLight(l, 0.0f);
  }
}

// Registers the file's texture and terrain names at base + number.
void register_names(const DataFile* image, int base) {
  TextureNameTable* t = QS2_GetTextureNameTable();
  TerrainNameTable* tt = QS2_GetTerrainNameTable();
  if (!t || !t->names || !tt || !tt->names) ETRACE_FATAL("Texture names are not set up.");
  const int count = QS_GetTextureNameCount(image);
  // Compared as capacity minus base, so that a large count from the file cannot overflow a sum.
  if (base < 0 || count > kQS2MeshTextureCapacity - base)
    ETRACE_FATAL("Too many textures in %s.", QS_CurrentPath());
  const char* first = nullptr;
  const char* second = nullptr;
  QS2_GetTextureOverrides(&first, &second);
  const char* match = QS2_GetTextureOverrideMatch();
  if (g.terrain_of_position.size() < size_t(kQS2MeshTextureCapacity))
    g.terrain_of_position.assign(size_t(kQS2MeshTextureCapacity), -1);
  for (int i = 0; i < count; ++i) {
    const char* name = QS_GetTextureName(image, i);
    const std::string b = base_name(name);
    std::string full;
    // There are two ways to override. With a match name, only the texture whose base name equals
    // it takes the first override, wherever it stands in the file. Without one, the overrides
    // replace textures 0 and 1 by number.
    if (match) {
      if (strcasecmp(b.c_str(), match) == 0) {
        if (!first) ETRACE_FATAL("Unexpected NULL texture override.");
        full = first;
      }
    } else if (i == 0 && first) {
      full = first;
    } else if (i == 1 && second) {
      full = second;
    }
    // An empty string means no override applied. The directory stored in the model is dropped and
    // the current texture folder is put in its place.
    if (full.empty()) full = std::string(QS2_GetTextureFolder()) + "\\" + b;
    full = lower(full);
    // A texture already registered, by this model or an earlier one, keeps its registry entry, so
    // several positions can hold the same index.
    int index = find_name(t->names, t->count, full);
    if (index < 0) {
      // Checked before the copy, since snprintf would otherwise cut the name short and later
      // lookups of the full name would miss it.
      if (full.size() >= size_t(kQS2NameSize))
        ETRACE_FATAL("Texture name too long: %s", full.c_str());
      if (t->count >= kQS2MaxNames) ETRACE_FATAL("Too many textures registered (%d).", t->count);
      index = t->count++;
      std::snprintf(t->names[index], kQS2NameSize, "%s", full.c_str());
    }
    // Faces carry positions, and this list turns them into registry indices. With base 40, the
    // file's texture 2 uses position 42, whatever index its name received.
    t->mesh_textures.entries[base + i] = index;

    const char* terrain = QS_GetTerrainName(image, i);
    if (!terrain) continue;  // fewer terrain names than textures: no map
    const std::string tname =
        lower(std::string(QS2_GetTerrainFolder()) + "\\" + base_name(terrain));
    int tindex = find_name(tt->names, tt->count, tname);
    if (tindex < 0) {
      // Only a name seen for the first time is looked up on disk or in the packs; a registered one
      // has passed here before.
      if (!g.rebuild && !fpi_file_exists(tname.c_str()))
        ETRACE_FATAL("Couldn't find terrain file %s.", tname.c_str());
      if (tname.size() >= size_t(kQS2NameSize))
        ETRACE_FATAL("Terrain name too long: %s", tname.c_str());
      if (tt->count >= kQS2MaxNames)
        ETRACE_FATAL("Too many terrain maps registered (%d).", tt->count);
      tindex = tt->count++;
      std::snprintf(tt->names[tindex], kQS2NameSize, "%s", tname.c_str());
    }
    g.terrain_of_position[size_t(base + i)] = tindex;
  }
}

// Only points at the arrays, which the geometry block list owns. The element type of tex[] depends
// on the index: PlainTexVertex for 0 and 1, LitTexVertex for 2.
struct Geometry {
  EngineVertex* vertices = nullptr;
  int vertex_count = 0;
  void* tex[3] = {};
  int tex_count[3] = {};
};

// Makes one set of arrays for the whole file, which all its objects share. Faces keep raw pointers
// into them, so the arrays must stay in place until the geometry is freed.
Geometry build_geometry(const DataFile* image) {
  Geometry geo;
  geo.vertex_count = QS_GetGeoVertexCount(image);
  geo.vertices = static_cast<EngineVertex*>(block(sizeof(EngineVertex) * size_t(geo.vertex_count)));
  const uint8_t* r = QS_GetGeoVertices(image);
  for (int i = 0; i < geo.vertex_count; ++i, r = QS_NextGeoVertex(r)) {
    EngineVertex& v = geo.vertices[i];
    v.tag = -1;
    QS_GetGeoVertex(r, &v.position.x, &v.position.y, &v.position.z);
  }
  const uint32_t ambient = D3D8_GetAmbient();
  for (int kind = 0; kind < 3; ++kind) {
    const int n = QS_GetTexVertexCount(image, kind);
    geo.tex_count[kind] = n;
    const uint8_t* t = QS_GetTexVertices(image, kind);
    if (kind < 2) {
      auto* out = static_cast<PlainTexVertex*>(block(sizeof(PlainTexVertex) * size_t(n)));
      geo.tex[kind] = out;
      for (int i = 0; i < n; ++i) {
        out[i].tag = -1;
        if (kind == 0) {
          QS_GetDecalTexVertex(t, &out[i].u, &out[i].v);
          out[i].colour = 0xFFFFFFFF;
          t = QS_NextDecalTexVertex(t);
        } else {
          uint32_t c;  // r, g, b, a in the low to high bytes
          QS_GetPrelitTexVertex(t, &out[i].u, &out[i].v, &c);
          // Swaps red and blue and leaves alpha and green where they are: 0x80332211 from the file
          // becomes 0x80112233.
          out[i].colour = (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
          t = QS_NextPrelitTexVertex(t);
        }
      }
    } else {
      auto* out = static_cast<LitTexVertex*>(block(sizeof(LitTexVertex) * size_t(n)));
      geo.tex[kind] = out;
      for (int i = 0; i < n; ++i) {
        uint32_t c, extra;
        out[i].tag = -1;
        QS_GetLitTexVertex(t, &out[i].u, &out[i].v, &c, &extra);
        // The scene's ambient colour as it stands at load time is used; the colour read from the
        // file into c is not stored.
        out[i].colour = ambient;
        t = QS_NextLitTexVertex(t);
      }
    }
  }
  return geo;
}

// Turns the file's face records into Face entries with direct pointers, checking each index on the
// way, and gathers the bounds and the list of textures in the same pass. The names must be
// registered first, because the texture list is read through the MeshTextureList entries.
EngineObject* build_object(const Geometry& geo, const DataFileMesh* mesh, int base,
                           int texture_count) {
  auto* o = static_cast<EngineObject*>(std::calloc(1, sizeof(EngineObject)));
  const int n = QS_GetMeshFaceCount(mesh);
  // One spare entry keeps the allocation from being zero-sized, so a null result means lack of
  // memory even for an object without faces.
  auto* faces = static_cast<Face*>(std::calloc(size_t(n) + 1, sizeof(Face)));
  if (!o || !faces) ETRACE_FATAL("Insufficient memory for objects.");
  // Differs from any non-negative frame number, so the first D3D8_RenderObject call is not taken
  // for a repeat.
  o->frame_stamp = -1;
  o->face_count = n;
  o->faces = faces;
  // The box starts inside out, so that the first corner sets both its ends.
  for (int k = 0; k < 3; ++k) {
    o->box_min[k] = 1000000.0f;
    o->box_max[k] = -1000000.0f;
  }
  std::vector<int32_t> used;  // registry indices in order of first use
  const TextureNameTable* t = QS2_GetTextureNameTable();
  const uint8_t* record = QS_GetMeshFaces(mesh);
  for (int i = 0; i < n; ++i, record = QS_NextFace(record)) {
    int v[3], tv[3];
    uint32_t attribute;
    QS_GetFace(record, &v[0], &v[1], &v[2], &tv[0], &tv[1], &tv[2], &attribute);
    const uint32_t kind = attribute & kFaceKindMask;
    const int number = int(attribute >> kFaceTextureShift);
    const int position = base + number;
    if (number >= texture_count)
      ETRACE_FATAL("Data file %s: bad texture number in faces", QS_CurrentPath());
    Face& f = faces[i];
    // Moves the file's own texture number to its MeshTextureList position and leaves the low bits
    // alone. With base 10, 0x00030002 becomes 0x000D0002: texture 3 is now position 13. The 16
    // here has to agree with kFaceTextureShift, which is used to read the number back.
    f.attribute = (uint32_t(base) << 16) + attribute;
    if (kind == 2) o->has_lit_faces = 1;
    for (int k = 0; k < 3; ++k) {
      // Kind 3 has no texture vertices: its indices are not checked, which also keeps kind 3 from
      // indexing the three-element tex_count, and its tex_vertex pointers stay null from calloc.
      if (v[k] < 0 || v[k] >= geo.vertex_count ||
          (kind != 3 && (tv[k] < 0 || tv[k] >= geo.tex_count[kind])))
        ETRACE_FATAL("Data file %s: bad vertex index in faces", QS_CurrentPath());
      f.vertex[k] = &geo.vertices[v[k]];
      // The pointer has to be typed before the index is added, as lit records are 28 bytes apart
      // and the others 20.
      if (kind == 2)
        f.tex_vertex[k] = static_cast<LitTexVertex*>(geo.tex[2]) + tv[k];
      else if (kind < 2)
        f.tex_vertex[k] = static_cast<PlainTexVertex*>(geo.tex[kind]) + tv[k];
      const Vector3& p = f.vertex[k]->position;
      const float c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        o->box_min[a] = std::min(o->box_min[a], c[a]);
        o->box_max[a] = std::max(o->box_max[a], c[a]);
      }
    }
    // Collected by registry index rather than by position, so a texture that the file names twice
    // is listed once.
    const int32_t reg = t->mesh_textures.entries[position];
    if (std::find(used.begin(), used.end(), reg) == used.end()) used.push_back(reg);
  }
  float d2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    o->centre[a] = (o->box_min[a] + o->box_max[a]) / 2.0f;
    const float e = o->box_max[a] - o->box_min[a];
    d2 += e * e;
  }
  // Half the diagonal of the box, so the sphere encloses it: a box of 2 x 4 x 4 gives sqrt(36) / 2
  // = 3.
  o->radius = std::sqrt(d2) / 2.0f;
  o->collision_tree = QS_GetMeshCollisionTree(mesh);
  QS2_BindCollisionTree(o->collision_tree, o->faces);
  o->texture_count = int32_t(used.size());
  o->textures = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (used.size() + 1)));
  if (!o->textures) ETRACE_FATAL("Insufficient memory for objects.");
  // Stored in reverse order of first use: textures met as 5, 2, 9 are kept as 9, 2, 5.
  for (size_t i = 0; i < used.size(); ++i) o->textures[i] = used[used.size() - 1 - i];
  return o;
}

// The unit normal of the cross product (b - a) x (c - a), as three signed bytes with x lowest. For
// (0,0,0), (1,0,0), (0,1,0) it is (0, 0, 1), packed as 0x007F0000. A face without area has length
// zero, skips the division and packs to 0.
uint32_t pack_normal(const Vector3& a, const Vector3& b, const Vector3& c) {
  const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len > 0.0f) nx /= len, ny /= len, nz /= len;
  auto q = [](float x) { return uint32_t(uint8_t(int8_t(std::lround(x * 127.0f)))); };
  return q(nx) | (q(ny) << 8) | (q(nz) << 16);
}

// Returns false only before any mesh has been made, so the caller can build them all from the
// objects. Once the bytes have passed the check, a mesh that fails to load is fatal.
bool read_optimised(const std::string& qo2, const char* path, EngineObject* const* objects,
                    int count, int base) {
  std::vector<uint8_t> bytes;
  if (!d3d8_read_whole_file(qo2.c_str(), &bytes))
    ETRACE_FATAL("Cannot open optimized mesh file: %s", qo2.c_str());
  // A file with another count, or a damaged one, is built again from the
  // model rather than read; one in a pack cannot be replaced, so it is
  // reported as what it is.
  if (!D3D8_OptimisedFileValid(bytes, count)) {
    if (fpi_file_exists(qo2.c_str()) == 2)
      ETRACE_FATAL("Optimized mesh file %s in a packed file is damaged", qo2.c_str());
    return false;
  }
  ByteReader r(bytes.data(), bytes.size());
  // Moves the reader past the count to the first mesh record.
  r.read_le32();  // the count, checked above
  for (int i = 0; i < count; ++i) {
    auto* m = new CD3D8Mesh;
    // The manager is given the address of the object's mesh field, so the field is set first, and
    // the object must not move or be freed before D3D8_ReleaseObjectMesh.
    objects[i]->mesh = m;
    D3D8_MeshManager().Add(&objects[i]->mesh);
    if (!m->LoadFromOptimized(r, base, false, qo2.c_str()))
      ETRACE_FATAL("Error in optimised mesh file: %s", path);
  }
  return true;
}

}  // namespace

void d3d8_loadmesh_reset() { g = LoadState{}; }
int D3D8_GetSoundRegionCount() { return int(g.sound_regions.size()); }
// The pointer is into the vector's own storage: it is valid until the next model with sound
// regions is loaded or D3D8_FreeGeometry is called.
uint32_t* D3D8_GetSoundRegions(int* count) {
  *count = int(g.sound_regions.size());
  // Callers step through the array in words, so a region may have no padding or further fields.
  static_assert(sizeof(SoundRegion) == 21 * sizeof(uint32_t));
  return g.sound_regions.empty() ? nullptr : g.sound_regions.front().words;
}

// Gives each face three corners of its own, with nothing shared between faces: 12 faces make 36
// corners. Everything is read through the face pointers at the time of the call, so positions
// changed since the load are picked up.
MeshSource D3D8_ObjectMeshSource(const EngineObject* o) {
  MeshSource s;
  s.has_normals = o->has_lit_faces != 0;
  std::vector<int32_t> slots;
  for (int i = 0; i < o->face_count; ++i) {
    const Face& f = o->faces[i];
    MeshSourceFace out{};
    out.slot = int32_t(f.attribute >> kFaceTextureShift);
    if (std::find(slots.begin(), slots.end(), out.slot) == slots.end()) slots.push_back(out.slot);
    const uint32_t kind = f.attribute & kFaceKindMask;
    // One flat normal per face, used for all three of its corners.
    const uint32_t normal =
        pack_normal(f.vertex[0]->position, f.vertex[1]->position, f.vertex[2]->position);
    for (int k = 0; k < 3; ++k) {
      MeshSourceCorner& c = out.corner[k];
      c.x = f.vertex[k]->position.x;
      c.y = f.vertex[k]->position.y;
      c.z = f.vertex[k]->position.z;
      // White remains for a face of kind 3, which has no texture vertex to take a colour from.
      c.colour = 0xFFFFFFFF;
      c.packed_normal = normal;
      if (kind == 2) {
        const auto* t = static_cast<const LitTexVertex*>(f.tex_vertex[k]);
        c.u = t->u, c.v = t->v, c.colour = t->colour;
      } else if (kind < 2) {
        const auto* t = static_cast<const PlainTexVertex*>(f.tex_vertex[k]);
        c.u = t->u, c.v = t->v, c.colour = t->colour;
      }
    }
    s.faces.push_back(out);
  }
  // Entries are per texture; positions naming the same texture share one.
  const TextureNameTable* t = QS2_GetTextureNameTable();
  std::vector<int32_t> regs;
  for (int32_t slot : slots) {
    // Slots 10, 11 and 12 with entries 5, 7 and 5 count as two textures. Without a name table each
    // slot counts as its own texture.
    const int32_t reg = t ? t->mesh_textures.entries[slot] : slot;
    if (std::find(regs.begin(), regs.end(), reg) == regs.end()) regs.push_back(reg);
  }
  s.texture_count = int(regs.size());
  return s;
}

namespace {

// The load behind D3D8_LoadMesh and d3d8_load_owned_model. With `owned`, no
// scene node, view hierarchy or level-of-detail record is made and every
// object goes to the caller.
SceneNode* load_model(SceneNode* parent, const char* path, ViewHierNode** view_hierarchy,
                      int lod_flag, std::vector<EngineObject*>* owned) {
  DataFile* image = QS_LoadDataFile(path);
  if (RenderProgressCallback cb = D3D8_GetProgressCallback()) cb(0, 0, 2);
  // The test is case-sensitive and covers the whole path, so a folder named "cockpit" also keeps a
  // model's lights out.
  if (!std::strstr(path, "cockpit")) add_lights(image);

  TextureNameTable* t = QS2_GetTextureNameTable();
  if (!t || !t->names) ETRACE_FATAL("Texture names are not set up.");
  // The count is raised only near the end of the load, so everything in between works from the
  // same base. With 40 positions in use and 6 textures in the file, the model takes 40 to 45 and
  // the count becomes 46.
  const int base = t->mesh_textures.count;
  register_names(image, base);
  const Geometry geo = build_geometry(image);

  // Kept in file order, because the optimised file is matched to the objects by order alone.
  std::vector<EngineObject*> objects;
  for (DataFileMesh* m = QS_GetFirstMesh(image); m; m = QS_GetNextMesh(m))
    objects.push_back(build_object(geo, m, base, QS_GetTextureNameCount(image)));
  const int count = int(objects.size());

  const std::string qo2 = D3D8_OptimisedPath(path, "qo2");
  bool read = false;
  if (D3D8_IsOptimisedFileCurrent(qo2.c_str(), path))
    read = read_optimised(qo2, path, objects.data(), count, base);
  // Reached when the optimised file is out of date or was refused by read_optimised; in both cases
  // no object has a mesh yet.
  if (!read) {
    std::vector<const CD3D8Mesh*> meshes;
    for (EngineObject* o : objects) {
      auto* m = new CD3D8Mesh;
      o->mesh = m;
      D3D8_MeshManager().Add(&o->mesh);
      if (o->face_count == 0) etrace_queue_line("No faces...?");
      m->BuildFromObject(D3D8_ObjectMeshSource(o), base);
      meshes.push_back(m);
    }
    // The optimised file only spares the next start this work: on a full
    // disk the meshes built here serve, and the player is told once.
    errno = 0;
    if (!D3D8_WriteOptimisedFile(qo2.c_str(), meshes)) {
      // Copied at once, as later library calls may change errno.
      const int cause = errno;
      if (!misc_write_failure_is_full_disk(cause))
        ETRACE_FATAL("Cannot create optimized mesh file: %s", qo2.c_str());
      own_file_tell(misc_write_failure_notice(qo2, cause));
    }
  }

  SceneNode* node = nullptr;
  if (owned) {
    *owned = objects;
  } else {
    if (parent) {
      node = QS2_CreateNode(parent, "Test");
      if (QS_GetTransformRoot(image))
        QS2_BuildSceneNodes(node, QS_GetTransformRoot(image), objects.data(), count);
    }
    if (view_hierarchy) {
      *view_hierarchy = QS2_BuildViewHierarchy(objects.data(), count);
      QS2_VisAdopt(image, *view_hierarchy);
    }
    QS2_BuildLodRecords(image, objects.data(), count, lod_flag);
    // Without a parent or a view hierarchy nothing reaches the objects but
    // their level-of-detail records: the others go now.
    if (!parent && !view_hierarchy)
      for (EngineObject* o : objects)
        if (!o->lod) d3d8_free_object(o);
  }

  t->mesh_textures.count = base + QS_GetTextureNameCount(image);
  const int regions = QS_GetSoundRegionCount(image);
  // A model without sound regions leaves the array as it was.
  if (regions > 0) {
    g.sound_regions.assign(size_t(regions), SoundRegion{});
    QS_CopySoundRegions(image, g.sound_regions.data(), regions);
    D3D8_GetNeighbours().sound_regions_loaded();
  }
  // Comes last, because the node, visibility, level-of-detail and sound region calls above still
  // take the image.
  QS_FreeDataFile(image);
  return node;
}

}  // namespace

SceneNode* D3D8_LoadMesh(SceneNode* parent, const char* path, ViewHierNode** view_hierarchy,
                         int lod_flag) {
  return load_model(parent, path, view_hierarchy, lod_flag, nullptr);
}

// Lights, names and geometry are added to the scene as in any other load. The faces of the
// returned objects point into the geometry blocks, so the objects must not be used after
// D3D8_FreeGeometry.
std::vector<EngineObject*> d3d8_load_owned_model(const char* path) {
  std::vector<EngineObject*> objects;
  load_model(nullptr, path, nullptr, 0, &objects);
  return objects;
}

// The mesh manager knows the mesh by the address of a field inside the object, so the mesh goes
// before the object's memory does.
void d3d8_free_object(EngineObject* object) {
  D3D8_ReleaseObjectMesh(object);
  QS2_FreeObject(object);
}

// Frees the vertex arrays that the faces of every loaded object point at, and empties the name
// tables so that the next load starts again at position 0. Loaded terrain maps are left to
// d3d8_free_terrain_maps.
void D3D8_FreeGeometry() {
  if (PoolList* list = QS2_GetGeometryBlockList()) QS2_ListEmptyFree(list);
  if (TextureNameTable* t = QS2_GetTextureNameTable()) {
    t->mesh_textures.count = 0;
    t->count = 0;
  }
  if (TerrainNameTable* t = QS2_GetTerrainNameTable()) t->count = 0;
  g.sound_regions.clear();
  g.terrain_of_position.assign(g.terrain_of_position.size(), -1);
}

// An object can be reached more than once in a frame; the stamp lets only the first call draw it
// and count its triangles.
void D3D8_RenderObject(EngineObject* o) {
  if (!o || o->frame_stamp == QS2_GetFrameNumber()) return;
  o->frame_stamp = QS2_GetFrameNumber();
  if (o->mesh && o->face_count > 0) d3d8_scene_count_triangles(o->mesh->Render());
}

void D3D8_ReleaseObjectMesh(EngineObject* o) {
  if (o && o->mesh) D3D8_MeshManager().Remove(&o->mesh);
}

// Goes from position to registry index to map. The result is also null for a position that has an
// index while the maps have not been loaded yet.
TerrainMap* D3D8_GetTerrainMap(int position) {
  if (position < 0 || size_t(position) >= g.terrain_of_position.size()) return nullptr;
  const int32_t i = g.terrain_of_position[size_t(position)];
  if (i < 0 || size_t(i) >= g.terrain_maps.size()) return nullptr;
  return g.terrain_maps[size_t(i)];
}

void D3D8_SetTerrainOfPosition(int position, int terrain) {
  // Sized here as well, so the call works before any model has been loaded.
  if (g.terrain_of_position.size() < size_t(kQS2MeshTextureCapacity))
    g.terrain_of_position.assign(size_t(kQS2MeshTextureCapacity), -1);
  // A negative terrain is ignored too, so this call cannot take a position's map away.
  if (position < 0 || position >= kQS2MeshTextureCapacity || terrain < 0) return;
  g.terrain_of_position[size_t(position)] = terrain;
}

// Frees the earlier maps first, so it can be called again. Each name adds exactly one entry, which
// keeps map and registry indices equal.
void d3d8_load_terrain_maps() {
  d3d8_free_terrain_maps();
  const TerrainNameTable* t = QS2_GetTerrainNameTable();
  if (!t || !t->names) return;
  for (int i = 0; i < t->count; ++i) g.terrain_maps.push_back(QS2_LoadTerrainMap(t->names[i]));
}

void d3d8_free_terrain_maps() {
  for (TerrainMap* m : g.terrain_maps) QS2_FreeTerrainMap(m);
  g.terrain_maps.clear();
}

void D3D8_UpdateObjectVertices(EngineObject* o) {
  if (!o || !o->mesh || o->face_count <= 0) return;
  o->mesh->UpdatePositions(D3D8_ObjectMeshSource(o));
}

namespace {

// The length test keeps the pointer from landing before the start of a name shorter than the
// extension.
bool has_extension(const std::string& name, const char* ext) {
  const size_t n = std::strlen(ext);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// The callback of fpi_enum_dir has no argument for a destination, so collect finds it here; it is
// set only while a listing runs.
std::vector<MiscDirEntry>* g_listing = nullptr;
int collect(const char* name, int is_folder) {
  g_listing->push_back({name, is_folder != 0});
  return 1;
}

// Deeper than any folder of the game's data; a deeper walk is in a loop.
constexpr int kWalkDepthMax = 32;

// Visits the files of a game folder (its packs' and the disk's), then its
// sub-folders whose names do not start with '.'; `visit` receives game paths.
// A name that is no plain component (a damaged pack's "\\", a separator
// inside) would name a folder already walked, and a loose folder met again
// (a link back up the tree) is a loop: neither is entered, and the depth is
// bounded besides, so the walk ends on any data.
void walk_folder(const std::string& folder, const std::function<void(const std::string&)>& visit,
                 std::set<std::string>& entered, int depth) {
  char real[PATH_MAX];
  // realpath resolves links, so a folder reached under another name is recognised. It fails for a
  // folder that exists only in packs, and that folder is then walked without this check.
  if (realpath(path_to_host(folder).c_str(), real) && !entered.insert(real).second) return;
  std::vector<MiscDirEntry> entries;
  // The listing is complete before any visit or descent. Nested calls can therefore reuse the
  // global pointer, and a visitor may delete files without disturbing the enumeration.
  g_listing = &entries;
  fpi_enum_dir(folder.c_str(), collect);
  g_listing = nullptr;
  for (const MiscDirEntry& e : entries)
    if (!e.is_folder && path_name_is_safe(e.name)) visit(folder + "\\" + e.name);
  // The starting folder has depth 0. Files at depth 32 are still visited, but no folder below them
  // is entered.
  if (depth >= kWalkDepthMax) return;
  for (const MiscDirEntry& e : entries)
    if (e.is_folder && path_name_is_safe(e.name) && e.name[0] != '.')
      walk_folder(folder + "\\" + e.name, visit, entered, depth + 1);
}

// Each walk starts with an empty set, so the same folders can be walked again in a later pass.
void walk(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  std::set<std::string> entered;
  walk_folder(folder, visit, entered, 0);
}

}  // namespace

// Works in passes: delete the loose optimised files, start the graphics system, then load and free
// every model and alpha mesh. Loading is what writes the new files, so the deletion has to come
// first or a current file would simply be read.
void D3D8_RebuildOptimisedFiles() {
  std::string folder = data_dir;
  // walk_folder puts its own separator before each name, so a trailing one is removed here.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  g.rebuild = true;
  walk(folder, [](const std::string& path) {
    // Optimised files shipped in packs stay: only loose ones are deleted.
    if ((has_extension(path, ".qo2") || has_extension(path, ".qa2")) &&
        fpi_file_exists(path.c_str()) == 1)
      std::remove(path_to_host(path).c_str());
  });
  QS2_Init();
  D3D8_CreateDirect3D();
  D3D8_InitGraphSystem(0);
  walk(folder, [](const std::string& path) {
    if (!has_extension(path, ".qs2")) return;
    // The objects are freed while their geometry still exists. Freeing the geometry after each
    // model also empties the name tables, so the texture and terrain limits apply to one model
    // rather than to the sum of them all.
    for (EngineObject* o : d3d8_load_owned_model(path.c_str())) d3d8_free_object(o);
    D3D8_FreeGeometry();
  });
  walk(folder, [](const std::string& path) {
    if (!has_extension(path, ".alp")) return;
    D3D8_LoadAlphaMeshes(path.c_str());
    D3D8_FreeAlphaMeshes();
  });
  // Torn down in the reverse order of the start above.
  D3D8_KillGraphSystem();
  D3D8_ReleaseDirect3D();
}
