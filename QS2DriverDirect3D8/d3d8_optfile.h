// Optimised mesh files (".qo2" beside an engine model, ".qa2" beside an
// alpha text mesh): u32 mesh count, then that many mesh records
// (d3d8_mesh.h). Files are written through the pack layer, which writes a
// temporary file and renames it over the old one on close.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_mesh.h"

// The optimised file is current when it lies in a mounted pack; or, when the
// source lies in a pack, when the optimised file exists on disk; or, when
// both are plain files, when the optimised file is not older than the source.
bool D3D8_IsOptimisedFileCurrent(const char* optimised, const char* source);
// `path` with its last three characters replaced by `ext` ("qo2", "qa2").
std::string D3D8_OptimisedPath(const std::string& path, const char* ext);

// Reads a whole file through the pack layer; false when it cannot be opened.
bool d3d8_read_whole_file(const char* path, std::vector<uint8_t>* out);
// The same in text mode (CR LF read as LF).
bool d3d8_read_whole_text(const char* path, std::string* out);
// True when `bytes` holds a count equal to `expected` (any count when
// `expected` is negative) followed by that many well-formed mesh records
// whose texture indices lie in the table. Nothing is created.
bool D3D8_OptimisedFileValid(const std::vector<uint8_t>& bytes, int64_t expected);
// Walks one mesh record; true when it is well formed.
bool D3D8_MeshRecordValid(ByteReader& r);
// Writes the count and the records; false, with the cause in errno, when the file cannot be written
// (the folders of the path are made and the open tried once more).
bool D3D8_WriteOptimisedFile(const char* path, const std::vector<const CD3D8Mesh*>& meshes);

// ".alp" text writer (one file of meshes), for tools and tests.
struct AlpFace {
  int v[3], t[3];
  bool has_colour = false;
  uint8_t rgb[3][3] = {};
};
struct AlpObject {
  std::string texture;  // the texture path as written
  std::vector<AlpFace> faces;
};
struct AlpMesh {
  std::vector<Vector3> verts;
  std::vector<std::pair<float, float>> tverts;
  std::vector<AlpObject> objects;
};
std::string alp_format(const std::vector<AlpMesh>& meshes);
