// Fuzz target of the lap line reader (".lt", text): every input is one lap
// line file; an accepted line is measured as the start of a race does.
#include <cstddef>
#include <cstdint>

#include "race/lap_tracking.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".lt");
  fuzz_refusable([&] {
    LT_test_reset();
    lt_test_read_line(path.c_str());
    const LapLengths lengths = LT_segment_lengths(LT_GetLine());
    (void)LT_total_length(lengths);
  });
  LT_test_reset();
  return 0;
}
