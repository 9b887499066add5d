#include "QS2/gamma.h"

#include <cmath>

#include "core/numeric.h"

namespace {

constexpr int kLevels = 256;
// 1/255 as a 32-bit float: slightly above it, so that gamma 1 keeps every level.
constexpr float kStep = 0.003921569f;

int g_table[kLevels];  // all 0 until the first build

void apply(int* value) {
  if (*value >= 0 && *value < kLevels) *value = g_table[*value];
}

}  // namespace

void QS2_GammaBuild(float gamma) {
  float exponent = 1.0f / gamma;
  for (int i = 0; i < kLevels; ++i) {
    float level = float(i) * kStep;
    g_table[i] = clamp_to_int(std::pow(double(level), double(exponent)) * 255.0);
  }
}

void QS2_GammaApply(int* red, int* green, int* blue) {
  apply(red);
  apply(green);
  apply(blue);
}
