// Alpha meshes (see d3d8_alpha.h): loading and rebuilding the set, and
// drawing it sorted and batched.
#include "QS2DriverDirect3D8/d3d8_alpha.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "QS2/engine.h"
#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "platform/gfx_x.h"
#include "store/own_file.h"

namespace gfx = plat::gfx;

namespace {

// The smallest mesh record: entry count, total, box and centre.
constexpr size_t kMinMeshRecord = 4 + 4 + 36;
// The smallest ".alp" mesh: "num objects 0" and "####".
constexpr size_t kMinAlpMesh = 16;

// The loaded flag tells an empty set from no set: a file with zero meshes leaves it true and the
// count is 0, while without a set the count is -1. A batch_texture of -1 stands for no texture
// bound yet in this pass.
struct AlphaState {
  bool loaded = false;
  std::vector<std::unique_ptr<CD3D8Mesh>> meshes;
  std::vector<ColourVertex> batch;  // storage reused from frame to frame
  TextureRef batch_texture = -1;
};
AlphaState g;

gfx::Matrix* gm(Matrix4* m) { return reinterpret_cast<gfx::Matrix*>(m); }
const gfx::Matrix* gm(const Matrix4* m) { return reinterpret_cast<const gfx::Matrix*>(m); }

int texture_base() {
  const TextureNameTable* t = QS2_GetTextureNameTable();
  return t ? t->mesh_textures.count : 0;
}

// Returns 0 only when the file cannot be read; a count that does not fit the file's size is fatal.
// That test comes before the loop, so a nonsense count cannot drive it.
int read_optimised(const std::string& qa2) {
  std::vector<uint8_t> bytes;
  if (!d3d8_read_whole_file(qa2.c_str(), &bytes)) return 0;
  ByteReader r(bytes.data(), bytes.size());
  const uint32_t count = r.read_le32();
  if (!r.ok() || !r.check_count(count, kMinMeshRecord))
    ETRACE_FATAL("Error in optimised alpha file.\n%s", qa2.c_str());
  // A set already loaded is replaced, but only once the new file's count has passed.
  D3D8_FreeAlphaMeshes();
  // Taken once before the loop, so that all records of the file are loaded against the same base.
  const int base = texture_base();
  for (uint32_t i = 0; i < count; ++i) {
    auto m = std::make_unique<CD3D8Mesh>();
    m->LoadFromOptimized(r, base, true, qa2.c_str());
    g.meshes.push_back(std::move(m));
  }
  g.loaded = true;
  return 1;
}

int rebuild(const std::string& qa2, const char* alp) {
  std::string text;
  if (!d3d8_read_whole_text(alp, &text)) return 0;
  int count = 0, used = 0;
  // sscanf does not count %n in its result, so one conversion is success, and used holds where the
  // first mesh starts. At 16 characters a mesh, a text of 160 characters can announce 10 meshes at
  // most.
  if (std::sscanf(text.c_str(), " num meshes %d%n", &count, &used) != 1 || count < 0 ||
      size_t(count) > text.size() / kMinAlpMesh)
    ETRACE_FATAL("Bad \"num meshes\" in alpha file %s", alp);
  // This path appends to the set, so an earlier one has to be freed first; read_optimised does
  // that itself.
  if (g.loaded) ETRACE_FATAL("Alpha meshes read twice.");
  size_t pos = size_t(used);
  // These plain pointers stay valid while g.meshes grows, because growth moves the owning pointers
  // and not the meshes.
  std::vector<const CD3D8Mesh*> written;
  for (int i = 0; i < count; ++i) {
    auto m = std::make_unique<CD3D8Mesh>();
    // pos moves on past each mesh, so the meshes have to be read in file order.
    m->LoadFromAlpha(text, &pos, true, alp);
    written.push_back(m.get());
    g.meshes.push_back(std::move(m));
  }
  g.loaded = true;
  // On a full disk the meshes read here serve; the player is told once.
  errno = 0;
  if (!D3D8_WriteOptimisedFile(qa2.c_str(), written)) {
    // Copied at once, since later calls may overwrite errno. It was cleared before the write so
    // that an older error is not taken for the cause.
    const int cause = errno;
    if (!misc_write_failure_is_full_disk(cause))
      ETRACE_FATAL("Cannot create optimized alpha mesh file: %s", qa2.c_str());
    own_file_tell(misc_write_failure_notice(qa2, cause));
  }
  return 1;
}

// Three vertices make a triangle. Clearing keeps the storage for the next run, and batch_texture
// stays as it is, so more entries of the same texture need no new bind.
void flush() {
  if (g.batch.empty()) return;
  D3D8_DrawTriangleList(g.batch.data(), int(g.batch.size() / 3), false);
  g.batch.clear();
}

// Small entries join the batch of their texture; large ones, and a change
// of texture, end it.
void draw_entry(CD3D8Mesh& mesh, size_t index) {
  const CRenderEntry& e = mesh.entries[index];
  const size_t threshold = size_t(D3D8_GetAlphaBatchThreshold());
  const bool large = e.triangles.size() > threshold;
  // A large entry is drawn directly, so the waiting triangles go out first; otherwise it would
  // overtake them and break the back-to-front order.
  if (large) flush();
  if (e.texture_ref != g.batch_texture) {
    // Must come before the bind, because the waiting triangles belong to the old texture. The
    // render type is set together with the texture and holds for the whole run.
    flush();
    D3D8_TextureManager().Bind(0, e.texture_ref);
    g.batch_texture = e.texture_ref;
    D3D8_Scene().SetRenderType(e.type == 2 ? 2 : 1);
  }
  if (large) {
    mesh.RenderEntry(index);
    return;
  }
  // The batch has no index list, so each corner is copied out in full: an entry of 4 triangles
  // adds 12 vertices.
  for (const MeshTriangle& t : e.triangles) {
    for (uint16_t i : t.i) {
      const MeshVertex& v = e.vertices[i];
      g.batch.push_back({v.x, v.y, v.z, v.colour, v.u, v.v});
    }
  }
}

}  // namespace

void d3d8_alpha_reset() {
  D3D8_FreeAlphaMeshes();
  // Freeing the meshes leaves the batch storage and the remembered texture; this assignment drops
  // those too.
  g = AlphaState{};
}

int D3D8_GetAlphaMeshCount() { return g.loaded ? int(g.meshes.size()) : -1; }

CD3D8Mesh* D3D8_GetAlphaMesh(int index) {
  return index >= 0 && size_t(index) < g.meshes.size() ? g.meshes[size_t(index)].get() : nullptr;
}

int D3D8_LoadAlphaMeshes(const char* alp) {
  if (!D3D8_AlphaBlendingEnabled(nullptr) && !D3D8_AlphaTestingEnabled(nullptr)) return 0;
  const std::string qa2 = D3D8_OptimisedPath(alp, "qa2");
  if (D3D8_IsOptimisedFileCurrent(qa2.c_str(), alp)) return read_optimised(qa2);
  return rebuild(qa2, alp);
}

void D3D8_FreeAlphaMeshes() {
  g.meshes.clear();
  g.loaded = false;
}

void D3D8_RenderAlphaMeshes() {
  if (!g.loaded) return;
  // Other drawing since the last pass may have bound another texture, so the first entry has to
  // bind its own again.
  g.batch_texture = -1;
  Matrix4 wv, wvp;
  // World-view is kept apart from the full product: the depth sort needs the first, the cull test
  // the second.
  gfx::x_matrix_multiply(gm(&wv), gm(&D3D8_GetWorld()), gm(&D3D8_GetView()));
  gfx::x_matrix_multiply(gm(&wvp), gm(&wv), gm(&D3D8_GetProjection()));

  // Alpha-tested meshes in file order; blended ones farthest first, a mesh
  // going before the first whose depth is not above its own.
  std::vector<size_t> tested;
  std::vector<std::pair<size_t, float>> blended;
  for (size_t i = 0; i < g.meshes.size(); ++i) {
    CD3D8Mesh& m = *g.meshes[i];
    const float lo[3] = {m.box_min.x, m.box_min.y, m.box_min.z};
    const float hi[3] = {m.box_max.x, m.box_max.y, m.box_max.z};
    if (QS2_BoxCulled(lo, hi, &wvp)) continue;
    // The first entry decides for the whole mesh, which is then drawn entirely in one of the two
    // groups.
    if (m.FirstEntryIsAlphaTested()) {
      tested.push_back(i);
      continue;
    }
    // The centre's depth in view space, from the third column of the matrix because points are row
    // vectors here.
    const float z =
        m.centre.x * wv.m[0][2] + m.centre.y * wv.m[1][2] + m.centre.z * wv.m[2][2] + wv.m[3][2];
    // Depths arriving as 5, 9, 7 give the list 5, then 9 5, then 9 7 5.
    auto at = std::find_if(blended.begin(), blended.end(),
                           [z](const std::pair<size_t, float>& e) { return !(e.second > z); });
    blended.insert(at, {i, z});
  }
  std::sort(tested.begin(), tested.end());

  auto draw_mesh = [](size_t i) {
    CD3D8Mesh& m = *g.meshes[i];
    for (size_t e = 0; e < m.entries.size(); ++e) draw_entry(m, e);
    d3d8_scene_count_triangles(m.total);
  };
  for (size_t i : tested) draw_mesh(i);
  for (const auto& b : blended) draw_mesh(b.first);
  // No texture change follows the last run, so its triangles would be left undrawn without this.
  flush();
}
