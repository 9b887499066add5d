// Fuzz target of the ".str" scanner and parser: every input is loaded into a
// fresh store, whatever loaded is written out as text, and that text must
// load back into a store that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/store.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

std::string loaded_text(const std::string& path) {
  Store* store = store_create();
  if (!store) __builtin_trap();
  store_load_file(store, path.c_str());
  std::string text = store_write_text(store, false);
  store_free(store);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".str");
  fuzz_refusable([&] {
    const std::string first = loaded_text(path);
    const std::string again_path = fuzz_scratch_file(reinterpret_cast<const uint8_t*>(first.data()),
                                                     first.size(), "_again.str");
    const std::string second = loaded_text(again_path);
    // The writer's output must scan back to itself.
    if (second != first) __builtin_trap();
  });
  return 0;
}
