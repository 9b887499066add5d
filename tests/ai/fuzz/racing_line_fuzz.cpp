// Fuzz target of the computer drivers' racing-line reader (the track's "rec"
// file): every input is one file's bytes.
#include <cstddef>
#include <cstdint>

#include "ai/ai.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_refusable([&] { ai_read_lines(data, size, "rec"); });
  return 0;
}
