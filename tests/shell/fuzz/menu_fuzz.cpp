// Fuzz target of the compiled menu file's two passes: the quick pass must
// take exactly the inputs the careful pass takes, and make the same model
// of them.
#include <cstddef>
#include <cstdint>

#include "shell/menu_file.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadedMenu quick;
  const bool quick_ok = menu_file_read_quick(data, size, &quick);
  LoadedMenu careful;
  bool careful_ok = false;
  fuzz_refusable([&] {
    menu_file_read_careful(data, size, "menu.ex", &careful);
    careful_ok = true;
  });
  if (quick_ok != careful_ok) __builtin_trap();
  if (quick_ok && !(menu_file_owned(quick) == menu_file_owned(careful))) __builtin_trap();
  return 0;
}
