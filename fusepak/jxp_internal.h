// What the JXP modules share inside the library: the parameters, the error
// code and the report on the standard output. Not for callers of JXP.
#pragma once

namespace jxp {

struct Parameters {
  int output_type = 0;  // 0: report on the standard output; 1: quiet
  int byte_order = 1;   // 0: red, green, blue; 1: blue, green, red
  int dither = 1;
  int reduction_cache = 1;
  int keep_black = 0;
  int keep_white = 0;
  int recursion_depth = 6;
};

const Parameters& parameters();

// printf-style report on the standard output unless quiet.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records the error code; returns 0 so that failures read `return fail(...)`.
int fail(int code);

}  // namespace jxp
