// Screenshots: the next free file number, the TGA layout of the screen.
#include "replay/screenshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "tests/support/fatal.h"

namespace {

// A 3 x 2 screen: pixel i is red i, green 10 + i, blue 20 + i.
constexpr int kWidth = 3, kHeight = 2;
void screen_size(int* w, int* h) {
  *w = kWidth;
  *h = kHeight;
}
// The caller's buffer must hold 18 bytes here, 3 for each of the 6 pixels. Pixels 0 to 2 are one
// row and 3 to 5 the next, so a swapped channel or row shows up as a different number.
void screen_read(char* rgb) {
  for (int i = 0; i < kWidth * kHeight; ++i) {
    rgb[3 * i] = char(i);
    rgb[3 * i + 1] = char(10 + i);
    rgb[3 * i + 2] = char(20 + i);
  }
}

class Screenshot : public ::testing::Test {
 protected:
  // The record's callbacks are filled in before it is registered and bound. The folder ends in a
  // slash because the tests expect the file name to follow it directly.
  void SetUp() override {
    QS2_ResetEngineState();
    driver_.GetScreenSize = screen_size;
    driver_.LFBRead = screen_read;
    QS2_SetDriverRecord(0, &driver_);
    QS2_BindDriver(0);
    folder_ = dir_.path() + "/";
  }
  // The engine was given the address of `driver_`, a member of the fixture, so its state is reset
  // while that member still exists.
  void TearDown() override { QS2_ResetEngineState(); }
  void touch(const char* name) { std::ofstream(folder_ + name) << "old"; }
  // A file that cannot be opened gives an empty vector, so the size checks fail on it too.
  std::vector<uint8_t> bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  RenderDriver driver_{};
  TempDir dir_;
  std::string folder_;
};

TEST_F(Screenshot, WritesTheScreenTopRowFirstInBlueGreenRedOrder) {
  const std::string path = replay_viewer_screenshot_to(folder_);
  ASSERT_EQ(path, folder_ + "snap0.tga");
  const std::vector<uint8_t> b = bytes(path);
  ASSERT_EQ(b.size(), 18u + kWidth * kHeight * 3);
  const std::vector<uint8_t> header(b.begin(), b.begin() + 18);
  // Type 2 is uncompressed true colour; 3, 0 and 2, 0 are width and height, low byte first; 24 is
  // the bits per pixel and 0x20 puts the origin at the top left.
  EXPECT_EQ(header,
            (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20}));
  // The first pixel of the top row, then the first of the second row.
  EXPECT_EQ(b[18], 20);
  EXPECT_EQ(b[19], 10);
  EXPECT_EQ(b[20], 0);
  // A row takes 3 * 3 = 9 bytes, so the second starts at 18 + 9 with pixel 3: blue 20 + 3 = 23,
  // and its red, 3, two bytes on.
  EXPECT_EQ(b[18 + 9], 23);
  EXPECT_EQ(b[18 + 11], 3);
}

TEST_F(Screenshot, TakesTheFirstFreeNumberAndOverwritesNothing) {
  touch("snap0.tga");
  touch("snap1.tga");
  EXPECT_EQ(replay_viewer_screenshot_to(folder_), folder_ + "snap2.tga");
  // Still the 3 bytes of "old" that `touch` wrote.
  EXPECT_EQ(bytes(folder_ + "snap0.tga").size(), 3u);
  // Freeing 0 while 1 stays taken shows that the lowest gap is used, not the number after the
  // highest.
  std::remove((folder_ + "snap0.tga").c_str());
  EXPECT_EQ(replay_viewer_screenshot_to(folder_), folder_ + "snap0.tga");
}

TEST_F(Screenshot, AFolderThatCannotBeWrittenLeavesNothing) {
  EXPECT_EQ(replay_viewer_screenshot_to(folder_ + "missing/"), "");
  driver_.LFBRead = nullptr;
  // Bound again after the record changed. The folder is writable this time, so only the absent
  // read callback can cause the empty result.
  QS2_BindDriver(0);
  EXPECT_EQ(replay_viewer_screenshot_to(folder_), "");
}

}  // namespace
