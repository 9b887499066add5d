/*
 * Compares the checksum and the random generators with slow reference versions computed here, with
 * known outputs and with statistical limits. The generators keep their state between calls, so a
 * test seeds them before drawing and seeds again to replay a sequence. Floats are mostly compared
 * exactly, so the reference has to follow the same order of draws and arithmetic. The checksum
 * cases call crc32_init first, through their fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/crc32.h"
#include "core/game_rand.h"
#include "core/random.h"

namespace {

// Bit at a time, straight from the definition: MSB first, register starts
// at 0xFFFFFFFF, no final complement.
uint32_t crc_by_bits(const uint8_t* p, size_t n) {
  uint32_t h = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    // The byte enters at the top of the register, because bits leave from the top; where the bit
    // shifted out was 1, the polynomial is XORed in.
    h ^= uint32_t(p[i]) << 24;
    for (int b = 0; b < 8; ++b) h = (h & 0x80000000u) ? (h << 1) ^ 0x04C11DB7u : h << 1;
  }
  return h;
}

std::vector<uint8_t> pseudo_random_bytes(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30, since the low bits of a generator that wraps at a power of two repeat
    // after short periods. The fixed start gives the same bytes in each run, so a failure can be
    // reproduced.
    b = uint8_t(x >> 23);
  }
  return out;
}

struct Crc32Test : ::testing::Test {
  void SetUp() override { crc32_init(); }
};

TEST_F(Crc32Test, CheckValueAndEmptyBlocks) {
  EXPECT_EQ(crc32("123456789", 9), 0x0376E6E7u);
  EXPECT_EQ(crc32("", 0), 0xFFFFFFFFu);
  // A negative length is treated like an empty block and gives the starting register.
  EXPECT_EQ(crc32("abc", -5), 0xFFFFFFFFu);
  const uint8_t zero = 0;
  EXPECT_EQ(crc32(&zero, 1), crc_by_bits(&zero, 1));
}

// Every length around the block sizes of the fast paths, at every alignment.
TEST_F(Crc32Test, MatchesTheDefinitionForEveryLengthAndAlignment) {
  // The longest block below starts at offset 1 and has 4096 + 63 bytes, so it ends exactly at the
  // end of this buffer.
  const std::vector<uint8_t> data = pseudo_random_bytes(4096 + 64);
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t n = 0; n <= 600; ++n) {
      const uint32_t want = n ? crc_by_bits(data.data() + offset, n) : 0xFFFFFFFFu;
      ASSERT_EQ(crc32(data.data() + offset, int64_t(n)), want)
          << "offset " << offset << " length " << n;
    }
  for (size_t n : {size_t(1023), size_t(4096), size_t(4096 + 63)})
    EXPECT_EQ(crc32(data.data() + 1, int64_t(n)), crc_by_bits(data.data() + 1, n)) << n;
}

TEST_F(Crc32Test, OneMebibyteOfOnesMatchesTheDefinition) {
  std::vector<uint8_t> data(1 << 20, 0xFF);
  // One different byte makes position matter in otherwise uniform data, where swapped blocks would
  // go unnoticed.
  data[12345] = 0x5A;
  EXPECT_EQ(crc32(data.data(), int64_t(data.size())), crc_by_bits(data.data(), data.size()));
}

// The random generators computed straight from their definitions, with
// 64-bit products instead of Schrage's method and no shared code.
struct ReferenceR250 {
  uint32_t words[250];
  int index = 0;

  // The product needs up to 46 bits, hence the 64-bit type. Zero would map to itself forever, so x
  // must start from 1 to 2^31 - 2.
  static uint32_t step(uint32_t x) { return uint32_t(uint64_t(x) * 16807u % 2147483647u); }

  explicit ReferenceR250(uint32_t seed) {
    // Seeds 0 and 0x7FFFFFFF both reduce to 0 and become 1. 0xFFFFFFFF is 2 x 2147483647 + 1, so
    // it gives 1 as well.
    uint32_t x = seed % 2147483647u;
    if (x == 0) x = 1;
    for (uint32_t& w : words) w = x = step(x);
    // A second pass continues the same sequence and sets bit 30 of a word when the new value
    // exceeds 0x20000000, about three times in four.
    for (uint32_t& w : words)
      if ((x = step(x)) > 0x20000000u) w |= 0x40000000u;
    for (int j = 0; j < 31; ++j) {
      // Gives 31 words a leading bit of their own with the bits above it cleared: word 3 starts at
      // bit 30, word 10 at bit 29, and word 213 keeps only bit 0. These words are therefore
      // independent under XOR, so no bit position is stuck.
      uint32_t& w = words[3 + 7 * j];
      w = (w & (0x7FFFFFFFu >> j)) | (0x40000000u >> j);
    }
  }
  uint32_t draw() {
    // k is j + 103 wrapped at 250: 146 pairs with 249, and 147 with 0. The result is stored back,
    // so later draws build on it.
    const int j = index, k = j < 147 ? j + 103 : j - 147;
    words[j] ^= words[k];
    index = (j + 1) % 250;
    return words[j];
  }
  // Unit deviates, both of each polar pair in the order they are returned.
  std::vector<float> gaussians(int n) {
    std::vector<float> out;
    while (int(out.size()) < n) {
      double u1, u2, s;
      do {
        u1 = double(draw()) * 2.0 / 2147483647.0 - 1.0;
        u2 = double(draw()) * 2.0 / 2147483647.0 - 1.0;
        // Only points inside the unit circle are kept, and the centre is rejected because the
        // logarithm and the division below fail at zero. A rejected pair still uses up two draws.
        s = u2 * u2 + u1 * u1;
      } while (s >= 1.0 || s == 0.0);
      const double f = std::sqrt(-2.0 * std::log(s) / s);
      out.push_back(float(0.0 + 1.0 * u1 * f));
      out.push_back(float(u2 * f));
    }
    // Values are made in pairs, so an odd n leaves one too many.
    out.resize(size_t(n));
    return out;
  }
};

TEST(RandomTest, MinimalStandardReferenceHitsItsPublishedCheckValue) {
  // x0 = 1: the 10000th value of x' = 16807 x mod (2^31 - 1) is 1043618065.
  uint32_t x = 1;
  for (int i = 0; i < 10000; ++i) x = ReferenceR250::step(x);
  EXPECT_EQ(x, 1043618065u);
}

TEST(RandomTest, GaussianSequencesFollowTheDefinition) {
  // 0x7FFFFFFE is the largest seed used as it stands; the last three all reduce to 1.
  for (uint32_t seed : {1u, 42u, 987654u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u}) {
    const std::vector<float> want = ReferenceR250(seed).gaussians(600);
    random_seed(seed);
    std::vector<float> got;
    for (int i = 0; i < 600; ++i) got.push_back(random_gaussian(0.0f, 1.0f));
    EXPECT_EQ(got, want) << seed;
  }
  // Mean and deviation scale the unit deviate as mean + deviation x value.
  const std::vector<float> unit = ReferenceR250(7).gaussians(2);
  random_seed(7);
  EXPECT_EQ(random_gaussian(3.0f, 0.5f), float(3.0 + 0.5 * double(unit[0])));
}

TEST(RandomTest, SameSeedGivesTheSameGaussianSequence) {
  std::vector<float> first, second, other;
  random_seed(987654);
  for (int i = 0; i < 200; ++i) first.push_back(random_gaussian(3.0f, 2.0f));
  random_seed(987654);
  for (int i = 0; i < 200; ++i) second.push_back(random_gaussian(3.0f, 2.0f));
  random_seed(987655);
  for (int i = 0; i < 200; ++i) other.push_back(random_gaussian(3.0f, 2.0f));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);

  // An odd number of draws leaves a partner kept; the seeding drops it.
  random_seed(987654);
  random_gaussian(0.0f, 1.0f);
  random_seed(987654);
  EXPECT_EQ(random_gaussian(3.0f, 2.0f), first[0]);
}

TEST(RandomTest, EverySecondCallReturnsTheCachedPartner) {
  random_seed(42);
  std::vector<float> unit;
  for (int i = 0; i < 10; ++i) unit.push_back(random_gaussian(0.0f, 1.0f));
  // The partner comes back scaled by whatever the second call asks for.
  random_seed(42);
  for (int i = 0; i < 10; i += 2) {
    EXPECT_EQ(random_gaussian(0.0f, 1.0f), unit[size_t(i)]);
    // This call gets the kept partner, the odd-numbered unit value, scaled by its own mean and
    // deviation and not by those of the call that made the pair.
    EXPECT_EQ(random_gaussian(10.0f, 2.0f), 10.0f + 2.0f * unit[size_t(i + 1)]);
  }
}

TEST(RandomTest, DeviatesHaveTheAskedMeanAndSpread) {
  random_seed(2024);
  const int n = 40000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const double v = random_gaussian(5.0f, 0.5f);
    sum += v;
    sum2 += v * v;
  }
  const double mean = sum / n;
  // The variance is the mean square less the squared mean. With 40000 values the mean's standard
  // error is 0.5 / 200 = 0.0025, so the limit of 0.02 leaves ample room.
  const double sd = std::sqrt(sum2 / n - mean * mean);
  EXPECT_NEAR(mean, 5.0, 0.02);
  EXPECT_NEAR(sd, 0.5, 0.02);
}

// Seeds outside 1 .. 2^31 - 2 would stall or overflow the seeding sequence;
// they are mapped into it and give finite values.
TEST(RandomTest, EverySeedGivesFiniteValues) {
  std::vector<float> from_one;
  random_seed(1);
  for (int i = 0; i < 50; ++i) from_one.push_back(random_gaussian(0.0f, 1.0f));
  for (uint32_t seed : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    random_seed(seed);
    std::vector<float> values;
    for (int i = 0; i < 500; ++i) {
      values.push_back(random_gaussian(0.0f, 1.0f));
      ASSERT_TRUE(std::isfinite(values.back())) << "seed " << seed << " value " << i;
    }
    if (seed == 0 || seed == 0x7FFFFFFF) {
      EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 50), from_one) << seed;
    }
  }
}

TEST(GameRandTest, SequencesFollowTheDefinition) {
  for (uint32_t seed : {0u, 1u, 12345u, 0x80000000u, 0xFFFFFFFFu}) {
    game_srand(seed);
    uint32_t state = seed;
    for (int i = 0; i < 1000; ++i) {
      state = uint32_t(uint64_t(state) * 214013u + 2531011u);
      // The state keeps 32 bits and a draw returns bits 16 to 30. Seed 1 gives 214013 + 2531011 =
      // 2745024, and shifting that right by 16 gives 41.
      ASSERT_EQ(game_rand(), int((state >> 16) & 0x7FFF)) << seed << " draw " << i;
    }
  }
}

TEST(GameRandTest, SequenceOfTheSharedGenerator) {
  game_srand(1);
  const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : want) EXPECT_EQ(game_rand(), v);
  game_srand(0);
  EXPECT_EQ(game_rand(), 38);
  game_srand(0xFFFFFFFF);
  for (int i = 0; i < 100000; ++i) {
    const int v = game_rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kGameRandMax);
  }
}

// Draws from several threads each advance the state exactly once.
TEST(GameRandTest, DrawsFromThreadsAreNeverLost) {
  constexpr int kThreads = 4, kDraws = 20000;
  game_srand(77);
  for (int i = 0; i < kThreads * kDraws; ++i) game_rand();
  // The value after 80000 draws on one thread is the reference for the threaded run.
  const int expected_next = game_rand();

  game_srand(77);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      // The threads' own values depend on how they interleave, so they are ignored; the final
      // state depends only on the number of draws, and a lost update would leave it behind.
      for (int i = 0; i < kDraws; ++i) game_rand();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(game_rand(), expected_next);
}

}  // namespace
