// Multi-part meshes read from a hierarchy ".qo2" (the winner's celebration):
// a root mesh and parts, each with its own matrix. Main thread only.
#pragma once
#include <memory>
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"

struct MeshHierarchyPart {
  std::unique_ptr<CD3D8Mesh> mesh;
  Matrix4 matrix;
  std::vector<MeshHierarchyPart> sub_parts;  // always empty
};

struct MeshHierarchy {
  std::unique_ptr<CD3D8Mesh> root;
  Matrix4 root_matrix;
  std::vector<MeshHierarchyPart> parts;
};

// Reads "<path>.qo2": null when the file is missing; fatal when it holds
// fewer than `parts` meshes. The root is the first mesh, then parts - 1 parts.
MeshHierarchy* D3D8_LoadHierarchy(const char* path, int base, int parts);
// -1 all, 0 the root only, n >= 1 part n only (world = part x root).
void D3D8_RenderHierarchy(MeshHierarchy* h, int which);
// which -1: the root matrix; 0 <= which < part count: that part's matrix.
void D3D8_SetHierarchyMatrix(MeshHierarchy* h, int which, const Matrix4* m);
int D3D8_GetHierarchyPartCount(MeshHierarchy* h);
void D3D8_FreeHierarchy(MeshHierarchy* h);
