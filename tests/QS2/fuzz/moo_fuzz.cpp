// Fuzz target of the mesh animation reader (".moo"): every input is one
// animation file, loaded and freed.
#include <cstddef>
#include <cstdint>

#include "QS2/mesh_anim.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".moo");
  fuzz_refusable([&] {
    MeshAnim* anim = QS2_MeshAnimLoad(path.c_str());
    if (anim) QS2_MeshAnimFree(anim);
  });
  return 0;
}
