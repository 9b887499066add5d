// The race's one frame reader: the Escape that hands the keyboard on ends
// the frame's reading, so that no event behind it reaches the camera or the
// actions; the events behind it stay in the queue for the next reader.
#include "race/frame_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

constexpr int kKeyUp = 0xC8;
constexpr int kRawKeyUp = 3;

std::deque<RaceRawEvent> queue;
std::vector<RaceRawEvent> taken;
int escapes = 0;
bool escape_hands_over = true;

int next(RaceRawEvent* out) {
  if (queue.empty()) return 0;
  *out = queue.front();
  queue.pop_front();
  return 1;
}
int escape() {
  ++escapes;
  return escape_hands_over ? 1 : 0;
}
void take(const RaceRawEvent& e) { taken.push_back(e); }

bool same(const std::vector<RaceRawEvent>& a, const std::vector<RaceRawEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].value != b[i].value) return false;
  return true;
}

const RaceRawEvent kEscapeDown{kRawKeyDown, kKeyEscape};
const RaceRawEvent kEscapeUp{kRawKeyUp, kKeyEscape};
const RaceRawEvent kUpDown{kRawKeyDown, kKeyUp};
const RaceRawEvent kF12Down{kRawKeyDown, kKeyF12};
const RaceRawEvent kMouseX{0, 5};

struct ReadCase {
  std::string name;
  std::vector<RaceRawEvent> frame;  // the frame's events, in order
  bool hands_over;                  // whether an Escape hands the keyboard on now
  std::vector<RaceRawEvent> taken;  // what the frame's taker gets
  size_t left;                      // events left in the queue for the next reader
  int result;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class FrameKeysRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FrameKeysRead, StopsAtTheEscapeThatHandsTheKeyboardOn) {
  const ReadCase& c = GetParam();
  queue.assign(c.frame.begin(), c.frame.end());
  taken.clear();
  escapes = 0;
  escape_hands_over = c.hands_over;
  EXPECT_EQ(frame_keys_read(next, escape, take), c.result);
  EXPECT_TRUE(same(taken, c.taken)) << taken.size() << " taken";
  EXPECT_EQ(queue.size(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    FrameKeys, FrameKeysRead,
    ::testing::Values(
        ReadCase{"NoEscapeAllTaken",
                 {kMouseX, kUpDown, kF12Down},
                 true,
                 {kMouseX, kUpDown, kF12Down},
                 0,
                 0},
        ReadCase{"KeyBehindTheEscapeWaits", {kEscapeDown, kUpDown}, true, {}, 1, 1},
        ReadCase{"BeforeTheEscapeTakenBehindItWaits",
                 {kMouseX, kF12Down, kEscapeDown, kF12Down, kEscapeUp},
                 true,
                 {kMouseX, kF12Down},
                 2,
                 1},
        ReadCase{"EscapeOfAnEditBoxIsAKeyLikeAnother",
                 {kEscapeDown, kUpDown},
                 false,
                 {kEscapeDown, kUpDown},
                 0,
                 0},
        ReadCase{
            "EscapeLetGoIsNoHandOver", {kEscapeUp, kUpDown}, true, {kEscapeUp, kUpDown}, 0, 0}),
    case_name);

// Only the first Escape of a frame hands over: the reading stops there.
TEST(FrameKeys, AsksTheFirstEscapeOnly) {
  queue.assign({kEscapeDown, kEscapeDown});
  taken.clear();
  escapes = 0;
  escape_hands_over = true;
  EXPECT_EQ(frame_keys_read(next, escape, take), 1);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(queue.size(), 1u);
}

}  // namespace
