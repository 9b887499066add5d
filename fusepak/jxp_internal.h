// What the JXP modules share inside the library: the parameters, the error
// code and the report on the standard output. Not for callers of JXP.
#pragma once
#include <cstdint>
#include <new>
#include <vector>

namespace jxp {

// Zigzag position -> natural (row-major) position in an 8 x 8 block.
inline constexpr uint8_t kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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

// Resizes v to n copies of fill; false, with the message reported, when
// memory runs out.
template <typename T>
bool allocate(std::vector<T>& v, size_t n, T fill, const char* message) {
  try {
    v.assign(n, fill);
    return true;
  } catch (const std::bad_alloc&) {
    report("%s", message);
    return false;
  }
}

}  // namespace jxp
