// Fuzz target of the version file reader ("rva2.rbv"): every input is one
// file; what is read is formatted as the start-up shows it.
#include <cstddef>
#include <cstdint>

#include "catalogue/version.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".rbv");
  fuzz_refusable([&] {
    VersionInfo info{};
    if (version_read_file(&info, path.c_str())) (void)version_format(info);
  });
  return 0;
}
