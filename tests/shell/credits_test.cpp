// The credits roll: a credits store read within its limits (50 entries of
// at most 20 lines), and the roll's scroll of 50 pixels a second that
// starts again at the foot once the last line has left.
#include "shell/credits.h"

#include <string>

#include "tests/shell/shell_fixture.h"
#include "tests/support/fatal.h"

namespace {

class CreditsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    load(pages({"Credits"}));
    write_file_text(dir_.file("serp14.gff"), read_file_text(dir_.file("f.gff")));
  }
  void TearDown() override {
    RVA_Hack_stopcredits();
    ShellFixture::TearDown();
  }
  // A store of `titles` entries, entry 0 with `names` names.
  std::string store_file(int titles, int names) {
    std::string text;
    for (int i = 0; i < titles; ++i) {
      text += "title " + std::to_string(i) + " = \"Entry " + std::to_string(i) + "\"\n";
      if (i == 0 && names > 0) {
        text += "names 0 = {";
        for (int n = 0; n < names; ++n) text += (n ? ", \"" : "\"") + std::string("Name") + "\"";
        text += "}\n";
      }
    }
    const std::string path = dir_.file("credits.str");
    write_file_text(path, text);
    return path;
  }
};

TEST_F(CreditsTest, FiftyEntriesAreReadAndTheRestDropped) {
  credits_start(store_file(51, 0).c_str());
  EXPECT_EQ(credits_running(), 1);
  EXPECT_EQ(credits_entry_count(), 50);
  EXPECT_EQ(credits_line_count(0), 1);
}

TEST_F(CreditsTest, AnEntryHoldsTwentyLinesAtMost) {
  credits_start(store_file(2, 19).c_str());
  EXPECT_EQ(credits_line_count(0), 20);
  RVA_Hack_stopcredits();
  EXPECT_FATAL(credits_start(store_file(2, 20).c_str()), "Too many names for credits entry 0.");
  EXPECT_FATAL(credits_start(store_file(0, 0).c_str()), "No credits to show!?");
}

TEST_F(CreditsTest, TheRollScrollsUpAndStartsAgainAtTheFoot) {
  credits_start(store_file(1, 2).c_str());
  EXPECT_FLOAT_EQ(credits_position(), 355.0f);
  credits_draw(1000);
  EXPECT_FLOAT_EQ(credits_position(), 305.0f);
  // One entry of three lines ends at 64 - 48 x 0 - 16 x 3 = 16: below it the
  // roll starts again.
  credits_draw(5800);
  EXPECT_FLOAT_EQ(credits_position(), 15.0f);
  credits_draw(0);
  EXPECT_FLOAT_EQ(credits_position(), 355.0f);
  RVA_Hack_stopcredits();
  EXPECT_EQ(credits_running(), 0);
  credits_draw(1000);  // a stopped roll stays put
  EXPECT_FLOAT_EQ(credits_position(), 355.0f);
}

}  // namespace
