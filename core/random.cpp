#include "core/random.h"

#include <cmath>

namespace {

constexpr int kWords = 250;
constexpr int kTap = 103;  // word j is XORed with word j + 103 (mod 250)

// Minimal-standard sequence: x' = 16807 x mod (2^31 - 1), by Schrage's method.
constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kSchrageQ = kModulus / kMultiplier;  // 127773
constexpr int32_t kSchrageR = kModulus % kMultiplier;  // 2836

uint32_t g_words[kWords];
int g_index = 0;
float g_cached = 0.0f;
bool g_have_cached = false;

int32_t minimal_standard_step(int32_t x) {
  if (x > kSchrageQ) {
    int32_t next = kMultiplier * (x % kSchrageQ) - kSchrageR * (x / kSchrageQ);
    if (next <= 0) next += kModulus;
    return next;
  }
  return kMultiplier * x;  // below 2^31 - 1 without reduction
}

uint32_t r250_draw() {
  const int j = g_index;
  const int k = j < kWords - kTap ? j + kTap : j - (kWords - kTap);
  g_words[j] ^= g_words[k];
  g_index = j + 1 < kWords ? j + 1 : 0;
  return g_words[j];
}

// A draw mapped onto -1 .. 1.
double uniform_signed() { return double(r250_draw()) * 2.0 / 2147483647.0 - 1.0; }

}  // namespace

void random_seed(uint32_t seed) {
  // The sequence is stuck at 0 and overflows from 2^31 - 1 on.
  int32_t x = int32_t(seed % uint32_t(kModulus));
  if (x == 0) x = 1;

  for (uint32_t& word : g_words) {
    x = minimal_standard_step(x);
    word = uint32_t(x);
  }
  for (uint32_t& word : g_words) {
    x = minimal_standard_step(x);
    if (x > 0x20000000) word |= 0x40000000;
  }
  // 31 linearly independent words: word 3 + 7j keeps bit 30 - j as its top
  // bit set and everything above it clear.
  uint32_t mask = 0x7FFFFFFF, bit = 0x40000000;
  for (int j = 0; j < 31; ++j, mask >>= 1, bit >>= 1) {
    uint32_t& word = g_words[3 + 7 * j];
    word = (word & mask) | bit;
  }
  g_index = 0;
  // A partner left from before the seeding is not part of this sequence.
  g_have_cached = false;
}

float random_gaussian(float mean, float deviation) {
  if (g_have_cached) {
    g_have_cached = false;
    return mean + deviation * g_cached;
  }
  double u1, u2, s;
  do {
    u1 = uniform_signed();
    u2 = uniform_signed();
    s = u2 * u2 + u1 * u1;
    // s = 0 would divide by zero below.
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  g_cached = float(u2 * f);
  g_have_cached = true;
  return float(mean + deviation * u1 * f);
}
