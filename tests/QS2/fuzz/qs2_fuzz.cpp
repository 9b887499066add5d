// Fuzz target of the ".qs2" data-file reader: every input is loaded, and a
// file that loads has every table walked and its trees freed.
#include <cstddef>
#include <cstdint>

#include "QS2/engine.h"
#include "QS2/qs_func.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".qs2");
  QS2_ResetEngineState();
  fuzz_refusable([&] {
    DataFile* f = QS_LoadDataFile(path.c_str());
    int faces = 0;
    for (DataFileMesh* m = QS_GetFirstMesh(f); m; m = QS_GetNextMesh(m)) {
      const uint8_t* face = QS_GetMeshFaces(m);
      for (int i = 0; i < QS_GetMeshFaceCount(m); ++i, face = QS_NextFace(face)) {
        int v[3], t[3];
        uint32_t attribute;
        QS_GetFace(face, &v[0], &v[1], &v[2], &t[0], &t[1], &t[2], &attribute);
        ++faces;
      }
      QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
    }
    for (int i = 0; i < QS_GetTextureNameCount(f); ++i) QS_GetTextureName(f, i);
    for (int i = 0; i < QS_GetTerrainNameCount(f); ++i) QS_GetTerrainName(f, i);
    for (int i = 0; i < QS_GetLodCount(f); ++i) QS_GetLod(f, i);
    QS_FreeDataFile(f);
  });
  QS2_ResetEngineState();
  return 0;
}
