/*
 * Runs video_card_dialog between two fakes: a renderer whose adapter list, index setter and
 * release are plain functions, and a choice box that records its offer and returns a scripted
 * answer. A test fills the globals, calls the dialog and reads back what the fakes noted. The
 * fixture's constructor resets the state and installs both fakes; its destructor passes null for
 * both, so the test outside the fixture runs without the fake adapters and captures the box
 * itself.
 */
#include "rva2/video_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/choice_box.h"

namespace {

// The renderer's side, faked.
std::vector<std::string> g_adapter_names;
int g_stored_index = 0;
// -1 means no index was set, which 0 could not say because it names the first adapter.
int g_set_index = -1;
int g_releases = 0;
std::vector<std::string> adapter_names(int* stored) {
  *stored = g_stored_index;
  return g_adapter_names;
}
void set_adapter_index(int index) { g_set_index = index; }
void release_renderer() { ++g_releases; }
const VideoCardAdapters kFakeAdapters{adapter_names, set_adapter_index, release_renderer};

// The player's side: what the box offered and what the player answers.
int g_boxes = 0;
int g_answer = -1;
int g_offered_default = -2;
std::vector<std::string> g_offered;
std::string g_title, g_text;
int answer_box(const char* title, const char* text, const std::vector<std::string>& choices,
               int default_choice) {
  ++g_boxes;
  g_title = title;
  g_text = text;
  g_offered = choices;
  g_offered_default = default_choice;
  return g_answer;
}

struct VideoCardTest : ::testing::Test {
  VideoCardTest() {
    g_adapter_names = {"Adapter A", "Adapter B"};
    g_stored_index = 0;
    g_set_index = -1;
    g_releases = 0;
    g_boxes = 0;
    g_answer = -1;
    video_card_set_adapters(&kFakeAdapters);
    plat::choice_box_set_capture(answer_box);
  }
  ~VideoCardTest() override {
    video_card_set_adapters(nullptr);
    plat::choice_box_set_capture(nullptr);
  }
};

TEST_F(VideoCardTest, OneAdapterIsChosenWithoutAsking) {
  g_adapter_names = {"Only"};
  // Index 3 lies outside a list of one, yet index 0 must be set and no box shown.
  g_stored_index = 3;
  EXPECT_EQ(video_card_dialog(), 1);
  EXPECT_EQ(g_boxes, 0);
  EXPECT_EQ(g_set_index, 0);
}

TEST_F(VideoCardTest, ThePlayerPicksAnAdapter) {
  g_stored_index = 1;
  g_answer = 1;
  EXPECT_EQ(video_card_dialog(), 1);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_title, "Rovanta 2");
  EXPECT_EQ(g_text, "Please select your video card:");
  // "Exit" follows the adapters, so with two of them its answer is 2, the value the exit test
  // gives.
  EXPECT_EQ(g_offered, (std::vector<std::string>{"Adapter A", "Adapter B", "Exit"}));
  EXPECT_EQ(g_offered_default, 1) << "the stored adapter";
  EXPECT_EQ(g_set_index, 1);
  EXPECT_EQ(g_releases, 0);
}

TEST_F(VideoCardTest, ExitOrClosingReleasesTheRendererAndReturnsZero) {
  for (int answer : {2, -1}) {  // "Exit", then a closed box
    g_answer = answer;
    // Both passes share one fixture, so the records are reset here; without that the second pass
    // would count two releases.
    g_set_index = -1;
    g_releases = 0;
    EXPECT_EQ(video_card_dialog(), 0) << answer;
    EXPECT_EQ(g_set_index, -1) << answer;
    EXPECT_EQ(g_releases, 1) << answer;
  }
}

TEST_F(VideoCardTest, AStoredIndexThatIsNoAdapterDefaultsToTheFirst) {
  g_stored_index = 5;
  g_answer = 0;
  EXPECT_EQ(video_card_dialog(), 1);
  EXPECT_EQ(g_offered_default, 0);
}

// Headless there is one display, so the dialog never asks.
TEST(VideoCardHostTest, HeadlessHasOneDisplayAndNeverAsks) {
  ASSERT_EQ(plat::display_names().size(), 1u);
  plat::choice_box_set_capture(answer_box);
  g_boxes = 0;
  EXPECT_EQ(video_card_dialog(), 1);
  EXPECT_EQ(g_boxes, 0);
  plat::choice_box_set_capture(nullptr);
}

}  // namespace
