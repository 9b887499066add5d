// Hierarchy meshes (see d3d8_hierarchy.h).
#include "QS2DriverDirect3D8/d3d8_hierarchy.h"

#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "core/etrace.h"

// Loads a root mesh and its parts from one file, places them by matrix and draws them. Loading
// moves the first mesh into the root and the next parts - 1 into the list, all with identity
// matrices, so with parts = 3 the list holds two. The caller owns the result and gives it back
// through D3D8_FreeHierarchy, which frees the meshes too.
MeshHierarchy* D3D8_LoadHierarchy(const char* path, int base, int parts) {
  const std::string file = std::string(path) + ".qo2";
  std::vector<uint8_t> bytes;
  if (!d3d8_read_whole_file(file.c_str(), &bytes)) return nullptr;
  ByteReader r(bytes.data(), bytes.size());
  const uint32_t count = r.read_le32();
  if (r.failed()) ETRACE_FATAL("Error in optimised mesh file: %s.qo2", path);
  // Each record is checked before it is read, so a file that ends inside a
  // mesh yields the meshes before it.
  std::vector<std::unique_ptr<CD3D8Mesh>> meshes;
  for (uint32_t i = 0; i < count; ++i) {
    ByteReader probe(r.cursor(), r.remaining());
    if (!D3D8_MeshRecordValid(probe)) break;
    auto m = std::make_unique<CD3D8Mesh>();
    if (!m->LoadFromOptimized(r, base, false, file.c_str())) break;
    meshes.push_back(std::move(m));
  }
  if (int(meshes.size()) < parts)
    ETRACE_FATAL("Not enough meshes in optimised mesh file: %s.qo2", path);
  if (meshes.empty()) return nullptr;
  auto* h = new MeshHierarchy;
  QS2_MatrixIdentity(&h->root_matrix);
  h->root = std::move(meshes[0]);
  for (int i = 1; i < parts; ++i) {
    MeshHierarchyPart p;
    p.mesh = std::move(meshes[size_t(i)]);
    QS2_MatrixIdentity(&p.matrix);
    h->parts.push_back(std::move(p));
  }
  return h;  // meshes beyond the parts are freed with the vector
}

// Part numbers start at 1 here, since 0 means the root: which = 2 draws parts[1]. A number past
// the last part draws nothing. The world matrix of the last mesh drawn stays set afterwards.
void D3D8_RenderHierarchy(MeshHierarchy* h, int which) {
  if (!h) return;
  if (which == -1 || which == 0) {
    D3D8_SetWorldMatrix(&h->root_matrix);
    if (h->root) h->root->Render();
    if (which == 0) return;
  }
  for (size_t i = 0; i < h->parts.size(); ++i) {
    if (which != -1 && which != int(i) + 1) continue;
    Matrix4 world;
    QS2_MatrixMultiply(&world, &h->parts[i].matrix, &h->root_matrix);
    D3D8_SetWorldMatrix(&world);
    h->parts[i].mesh->Render();
  }
}

// Parts count from 0 here, one less than in D3D8_RenderHierarchy, and an index out of range is
// ignored.
void D3D8_SetHierarchyMatrix(MeshHierarchy* h, int which, const Matrix4* m) {
  if (!h || !m) return;
  if (which == -1) {
    h->root_matrix = *m;
  } else if (which >= 0 && which < int(h->parts.size())) {
    h->parts[size_t(which)].matrix = *m;
  }
}

// The root is not counted.
int D3D8_GetHierarchyPartCount(MeshHierarchy* h) { return h ? int(h->parts.size()) : 0; }

void D3D8_FreeHierarchy(MeshHierarchy* h) { delete h; }
