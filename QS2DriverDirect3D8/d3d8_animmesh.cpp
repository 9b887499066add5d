// Animated meshes and the flag settings (see d3d8_animmesh.h).
#include "QS2DriverDirect3D8/d3d8_animmesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

// A mesh's place here is the index D3D8_LoadAnimMesh returned. Meshes are only ever removed all
// together, so an index holds until then.
std::vector<std::unique_ptr<CAnimMesh>> g_meshes;
FlagSettings g_flag;
// Kept for D3D8_GetAnimMeshWorld, because the driver's world matrix is set again after the draw.
Matrix4 g_last_world{};

// A texture's base name is at most this long (the registry holds 127
// characters with the folder and extension).
constexpr size_t kMaxTextureName = 100;
// One vertex record: position 12, texture coordinates 8, three 16-bit colours 6 and three more
// floats 12, together 38.
constexpr size_t kVertexBytes = 38;

gfx::Matrix* gm(Matrix4* m) { return reinterpret_cast<gfx::Matrix*>(m); }
const gfx::Vector3f* gv(const Vector3* v) { return reinterpret_cast<const gfx::Vector3f*>(v); }

// Scans forward for the tag, character by character; a mismatch starts the
// comparison again with the next character. The byte after a found tag is
// its separator. The end of the file means not found (and nothing more can
// be read).
bool find_tag(ByteReader& r, const char* tag) {
  const size_t n = std::strlen(tag);
  size_t matched = 0;
  while (r.ok()) {
    const uint8_t c = r.read_u8();
    if (r.failed()) return false;
    if (c == uint8_t(tag[matched])) {
      if (++matched == n) {
        // A tag at the very end of the file has no separator, and it still counts as found.
        if (!r.at_end()) r.skip(1);
        return true;
      }
    } else {
      matched = 0;
    }
  }
  return false;
}

// sscanf's %f also accepts "nan" and "inf", so a successful conversion alone does not make a
// usable number.
bool all_finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Lines are told apart only by their order: view offset, axis with angle, position, scale. A
// missing file leaves the settings as they were.
void read_flag_settings() {
  char path[512];
  std::snprintf(path, sizeof path, "%s\\misc\\flag_settings.txt", data_dir);
  std::string text;
  if (!d3d8_read_whole_text(path, &text)) return;
  int counted = 0;
  size_t pos = 0;
  while (pos < text.size() && counted < 4) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Skipped lines do not use up a place in the order. The length test also drops a line that
    // holds nothing but a carriage return.
    if (line.size() < 2 || line[0] == '#') continue;
    float v[4];
    // The count rises even when the line does not parse, so a bad line keeps the old value and the
    // lines after it keep their meaning.
    switch (counted++) {
      case 0:
        if (std::sscanf(line.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3 && all_finite(v, 3))
          g_flag.view_offset = {v[0], v[1], v[2]};
        break;
      case 1:
        if (std::sscanf(line.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4 &&
            all_finite(v, 4)) {
          g_flag.axis = {v[0], v[1], v[2]};
          g_flag.angle = v[3];
        }
        break;
      case 2:
        if (std::sscanf(line.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3 && all_finite(v, 3))
          g_flag.position = {v[0], v[1], v[2]};
        break;
      default:
        if (std::sscanf(line.c_str(), "%f", &v[0]) == 1 && all_finite(v, 1)) g_flag.scale = v[0];
        break;
    }
  }
}

}  // namespace

// One reader goes through the file and never turns back, so the sections must come in the order
// sought here: object, frame count, material, frames, vertices. A missing tag uses up the rest of
// the file, and everything after it stays empty. A file that cannot be read leaves the mesh
// without frames.
void CAnimMesh::Load(const char* path) {
  std::vector<uint8_t> bytes;
  if (!d3d8_read_whole_file(path, &bytes)) return;
  ByteReader r(bytes.data(), bytes.size());
  if (!find_tag(r, "[Object]")) return;
  uint16_t frame_count = 0;
  if (find_tag(r, "NumberFrames")) frame_count = r.read_le16();

  // The order of the conditions is the order of the reads. With zero materials the chain stops
  // before looking for "TextureMap", a search that could run past the frames.
  if (find_tag(r, "[Material]") && find_tag(r, "NumberMaterials") && r.read_le16() != 0 &&
      find_tag(r, "TextureMap")) {
    const std::string name = r.read_cstring(kMaxTextureName);
    // A name that is refused only costs the mesh its texture; the geometry is still read.
    if (r.ok() && path_name_is_safe(name)) {
      // The texture lies in the mesh file's folder, as ".3df" levels.
      const char* slash = std::strrchr(path, '\\');
      const char* other = std::strrchr(path, '/');
      // Either kind of slash may end the folder, and the later one wins: "a\b/c" gives "a\b/".
      // Without a slash the folder is empty.
      if (other && (!slash || other > slash)) slash = other;
      const std::string folder =
          slash ? std::string(path, size_t(slash - path) + 1) : std::string();
      shared.texture_name = name;
      shared.texture_ref = QS2_RegisterTexture((folder + name + ".3df").c_str(), 1);
    }
  }

  // Every announced frame gets an entry, even if its faces are missing later, so frame numbers
  // keep matching the file.
  frames.assign(frame_count, CRenderEntry{});
  char tag[32];
  for (uint16_t i = 0; i < frame_count; ++i) {
    std::snprintf(tag, sizeof tag, "[Frame%u]", unsigned(i));
    if (!find_tag(r, tag) || !find_tag(r, "[FaceList]")) continue;
    if (!find_tag(r, "NumberFaces")) continue;
    const uint16_t faces = r.read_le16();
    std::vector<MeshTriangle>& out = frames[i].triangles;
    for (uint16_t f = 0; f < faces; ++f) {
      const uint16_t a = r.read_le16(), b = r.read_le16(), c = r.read_le16();
      if (r.failed()) break;
      // The corners are stored in reverse, which turns the winding round compared with the file.
      out.push_back({{c, b, a}});
    }
  }

  if (find_tag(r, "[VertexList]") && find_tag(r, "NumberVertices")) {
    const uint16_t count = r.read_le16();
    // Stops at the last whole record, so a file cut short gives fewer vertices and not half-filled
    // ones.
    for (uint16_t i = 0; i < count && r.remaining() >= kVertexBytes; ++i) {
      float p[3], uv[2], w[3];
      for (float& x : p) x = r.read_le_f32();
      for (float& x : uv) x = r.read_le_f32();
      const uint32_t red = r.read_le16(), green = r.read_le16(), blue = r.read_le16();
      for (float& x : w) x = r.read_le_f32();
      // The file's axes are reordered on the way in: position (1, 2, 3) is stored as (3, -2, 1).
      // The colour is packed a byte per channel, so red 255, green 128, blue 0 give 16711680 +
      // 32768 = 0xFF8000; each channel must be 0..255 to stay in its byte.
      shared.vertices.push_back(
          {p[2], -p[1], p[0], red * 65536u + green * 256u + blue, w[2], w[1], w[0], uv[0], uv[1]});
    }
  }

  // Triangles must stay within the vertices that were read.
  const size_t vertex_count = shared.vertices.size();
  // This has to wait until now, because the faces come before the vertices in the file.
  for (CRenderEntry& f : frames) {
    std::erase_if(f.triangles, [vertex_count](const MeshTriangle& t) {
      return t.i[0] >= vertex_count || t.i[1] >= vertex_count || t.i[2] >= vertex_count;
    });
  }
}

void CAnimMesh::Upload() {
  shared.Reupload(1);
  CScene& scene = D3D8_Scene();
  for (CRenderEntry& f : frames) {
    if (f.triangles.empty()) continue;
    // A frame that gets no index space is passed over, and the remaining frames are still
    // uploaded.
    if (!scene.AllocIndexSpace(uint32_t(f.triangles.size() * 3), &f.index_buffer, &f.first_index))
      continue;
    f.UploadIndices();
  }
}

// All frames share one vertex range and differ only in their indices, so animating means choosing
// which triangles to draw. A frame number out of range, an empty frame or a missing buffer draws
// nothing.
void CAnimMesh::DrawFrame(int i) {
  if (i < 0 || size_t(i) >= frames.size()) return;
  const CRenderEntry& f = frames[size_t(i)];
  if (f.triangles.empty() || f.index_buffer < 0 || shared.vertex_buffer < 0) return;
  D3D8_Scene().DrawEntry(shared.vertex_buffer, gfx::PT_TRIANGLELIST, shared.first_vertex,
                         uint32_t(f.triangles.size()), f.index_buffer,
                         uint32_t(shared.vertices.size()), f.first_index);
}

// Unlike d3d8_anim_reset, this keeps the flag settings.
void d3d8_free_anim_meshes() { g_meshes.clear(); }

void d3d8_anim_reset() {
  g_meshes.clear();
  g_flag = FlagSettings{};
}

int D3D8_GetAnimMeshCount() { return int(g_meshes.size()); }

CAnimMesh* D3D8_GetAnimMesh(int index) {
  return index >= 0 && size_t(index) < g_meshes.size() ? g_meshes[size_t(index)].get() : nullptr;
}

const FlagSettings& D3D8_GetFlagSettings() { return g_flag; }
const Matrix4& D3D8_GetAnimMeshWorld() { return g_last_world; }

// The settings file is read again for each mesh, and the values apply to all meshes. An unreadable
// mesh file still yields an index; its mesh has no frames and draws nothing.
int D3D8_LoadAnimMesh(const char* path) {
  read_flag_settings();
  auto mesh = std::make_unique<CAnimMesh>();
  mesh->Load(path);
  mesh->Upload();
  g_meshes.push_back(std::move(mesh));
  return int(g_meshes.size() - 1);
}

void D3D8_RenderAnimMesh(Matrix4* m, int index, int frame, int attach_to_view) {
  Matrix4 world;
  if (attach_to_view) {
    // The camera's axes are the view matrix's first three columns.
    const Matrix4& v = D3D8_GetView();
    const Vector3& k = g_flag.view_offset;
    const Vector3 offset{k.x * v.m[0][0] + k.y * v.m[0][1] + k.z * v.m[0][2],
                         k.x * v.m[1][0] + k.y * v.m[1][1] + k.z * v.m[1][2],
                         k.x * v.m[2][0] + k.y * v.m[2][1] + k.z * v.m[2][2]};
    Matrix4 turn, placed, move;
    // Matrices apply from left to right: the mesh is turned about its axis, placed at the camera
    // by the inverse view, then moved. That last move is in world space, which is why the offset
    // was expressed along the camera's axes first.
    gfx::x_matrix_rotation_axis(gm(&turn), gv(&g_flag.axis), g_flag.angle);
    Matrix4 inverse_view = d3d8_scene_inverse_view();
    gfx::x_matrix_multiply(gm(&placed), gm(&turn), gm(&inverse_view));
    gfx::x_matrix_translation(gm(&move), offset.x, offset.y, offset.z);
    gfx::x_matrix_multiply(gm(&world), gm(&placed), gm(&move));
  } else {
    Matrix4 move, size, moved;
    gfx::x_matrix_translation(gm(&move), g_flag.position.x, g_flag.position.y, g_flag.position.z);
    gfx::x_matrix_scaling(gm(&size), g_flag.scale, g_flag.scale, g_flag.scale);
    // The move comes before the scaling, so the position is scaled as well: 10 with a scale of 2
    // ends up at 20.
    gfx::x_matrix_multiply(gm(&moved), gm(&move), gm(&size));
    if (m) {
      gfx::x_matrix_multiply(gm(&world), gm(&moved), gm(m));
    } else {
      world = moved;
    }
  }
  D3D8_SetWorldMatrix(&world);
  g_last_world = world;
  D3D8_SetState(kStateCullOff);
  // A wrong mesh index is fatal, while a wrong frame number is quietly ignored by DrawFrame.
  if (index < 0 || size_t(index) >= g_meshes.size())
    ETRACE_FATAL("D3D8_RenderAnimMesh: wrong mesh index (%d)", index);
  g_meshes[size_t(index)]->DrawFrame(frame);
  // Culling goes to this fixed state, not to whatever was set before the call.
  D3D8_SetState(kStateCullCounterClockwise);
  D3D8_SetWorldMatrix(nullptr);
}
