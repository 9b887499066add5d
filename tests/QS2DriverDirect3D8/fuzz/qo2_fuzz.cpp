// Fuzz target of the ".qo2" optimised mesh reader: every input is read as a
// mesh hierarchy on the recording device. Each record is checked before it
// is read, so only a file too short for its mesh count may end in a fatal
// error: any other that does is a fault of the check or of the reader.
#include <cstddef>
#include <cstdint>

#include "QS2DriverDirect3D8/d3d8_hierarchy.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "tests/support/fuzz/fuzz_driver.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDriver driver;
  const std::string file = fuzz_scratch_file(data, size, ".qo2");
  const std::string path = file.substr(0, file.size() - 4);
  auto read = [&] { D3D8_FreeHierarchy(D3D8_LoadHierarchy(path.c_str(), 0, 0)); };
  if (size < 4)
    fuzz_refusable(read);
  else
    fuzz_never_fatal(read);
  // The meshes' buffer space is not given back one mesh at a time.
  d3d8_scene_reset();
  D3D8_CreateSceneResources();
  return 0;
}
