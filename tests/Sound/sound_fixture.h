// Sound test fixture: the fake buffer device, samples written by our own
// ".its" writer into a scratch folder, and a clean library before and after.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sound/its_writer.h"
#include "Sound/sound.h"
#include "tests/support/fatal.h"

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the sample into the scratch folder; the path to load it by.
  std::string write_sample(const std::string& name, const ItsSample& sample);
  SoundSample* load(const ItsSample& sample, const std::string& name = "s.its");
  // InitialiseSound on the fake device (22050 Hz, 8-bit stereo, integer mixer).
  void start(int rate = 22050, int format = 1, int mixer = 0);
  // Plays `frames` on the fake output and waits for the update thread's pass.
  void advance_block(uint32_t frames);

  TempDir dir_;
};

// 8-bit sample data from plain ints.
ItsSample sample8(std::vector<int> values, bool looping = false, uint32_t loop_begin = 0,
                  uint32_t loop_end = 0);
