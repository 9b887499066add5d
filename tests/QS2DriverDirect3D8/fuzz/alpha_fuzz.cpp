// Fuzz target of the alpha mesh readers on the recording device: the first
// byte picks the text form (".alp", even: parsed, then written as ".qa2")
// or the optimised form (".qa2", odd: read since no ".alp" is beside it to
// rebuild from); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "tests/support/fuzz/fuzz_driver.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDriver driver;
  if (size < 1) return 0;
  std::string alp;
  if (data[0] & 1) {
    const std::string qa2 = fuzz_scratch_file(data + 1, size - 1, "_alpha.qa2");
    alp = qa2.substr(0, qa2.size() - 3) + "alp";
    std::filesystem::remove(alp);
  } else {
    alp = fuzz_scratch_file(data + 1, size - 1, "_alpha.alp");
    std::filesystem::remove(alp.substr(0, alp.size() - 3) + "qa2");
  }
  fuzz_refusable([&] { D3D8_LoadAlphaMeshes(alp.c_str()); });
  D3D8_FreeAlphaMeshes();
  return 0;
}
