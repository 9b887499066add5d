// Fuzz target of the ".tex" texture reader: every input is the smallest level
// file of a texture, loaded into a slot of the texture manager on the
// recording device.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "tests/support/fuzz/fuzz_driver.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDriver driver;
  // "<scratch>_m_4.tex" is the only level file of the texture "<scratch>.tex".
  const std::string level = fuzz_scratch_file(data, size, "_m_4.tex");
  const std::string name = level.substr(0, level.size() - 8) + ".tex";
  CTextureManager& textures = D3D8_TextureManager();
  textures.Init(1);
  fuzz_refusable([&] { textures.LoadTexture(name.c_str(), 0); });
  textures.Shutdown();
  return 0;
}
