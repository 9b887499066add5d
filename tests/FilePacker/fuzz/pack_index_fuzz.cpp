// Fuzz target of the pack index: every input is opened as a pack file, and a
// pack that opens has every file of its tree visited and its usage counted.
#include <cstddef>
#include <cstdint>

#include "FilePacker/pack.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".pf");
  fuzz_refusable([&] {
    Pack* pack = pack_open(path.c_str());
    size_t files = 0;
    pack_visit_files(pack->root, "", [&](PackNode*, const char*) { ++files; });
    pack_get_usage(pack);
    pack_free(pack);
  });
  return 0;
}
