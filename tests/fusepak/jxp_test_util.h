// Shared pieces of the JXP tests: parameter set-up, a hand-made JPEG builder
// for streams with chosen tables and entropy bits, and marker look-up.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fusepak/jxp.h"

// Every JXP test starts from known parameters: quiet, blue-green-red, no
// dithering, cache on.
class JxpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 1));
    ASSERT_TRUE(JXP_set_parameter("JXP_byte_order", 1));
    ASSERT_TRUE(JXP_set_parameter("JXP_dither_option", 0));
    ASSERT_TRUE(JXP_set_parameter("JXP_reduction_cache", 1));
  }
};

// A JPEG of one MCU per 8 x 8 pixels, all three components 1 x 1 and sharing
// quantisation table 0, DC table 0 and AC table 0.
struct HandJpeg {
  int width = 8;
  int height = 8;
  uint8_t quant[64];  // zigzag order, as stored
  std::vector<uint8_t> dc_counts = std::vector<uint8_t>(16, 0);
  std::vector<uint8_t> dc_values;
  std::vector<uint8_t> ac_counts = std::vector<uint8_t>(16, 0);
  std::vector<uint8_t> ac_values;
  std::vector<uint8_t> entropy;  // stuffed already

  HandJpeg() {
    for (uint8_t& q : quant) q = 1;
    // One code "0" each: DC difference 0, AC end of block.
    dc_counts[0] = 1;
    dc_values = {0};
    ac_counts[0] = 1;
    ac_values = {0};
    entropy = {0x03};  // Y, Cb, Cr: "0" "0" each, then 1 padding bits
  }
  std::vector<uint8_t> build() const;
};

// Offset of the first marker 0xFF code before the entropy-coded data (the
// search stops at SOS); -1 when absent.
int find_marker(const std::vector<uint8_t>& jpeg, int code);

// Offset of the first entropy-coded byte (after the SOS header).
size_t entropy_start(const std::vector<uint8_t>& jpeg);
