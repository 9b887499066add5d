// The career highlights page: eight rows from the scroll offset, the rows
// rewritten at every step, the offset held inside the list.
#include "GameStructure/sif_season.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStructure/sif.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

class CareerHighlights : public CareerTest {
 protected:
  CareerHighlights() {
    shell_store = store_create();
    qsshell_set_store(shell_store);
    sif_season_test_reset();
    career.highlights.clear();
    for (int i = 0; i < 10; ++i) career.highlights.push_back("line " + std::to_string(i));
  }
  ~CareerHighlights() override {
    career.highlights.clear();
    qsshell_set_store(nullptr);
    store_free(shell_store);
    shell_store = nullptr;
  }
  std::string rows() {
    std::string out;
    for (int i = 0; i < 8; ++i)
      out += shell_text("player data", ("career_" + std::to_string(i)).c_str()) + ",";
    return out;
  }
};

TEST_F(CareerHighlights, ScrollingRewritesTheRowsAndStopsAtEitherEnd) {
  sif_prepare_career_highlights();
  EXPECT_EQ(rows(), "line 0,line 1,line 2,line 3,line 4,line 5,line 6,line 7,");
  sif_career_highlights_down();
  sif_career_highlights_down();
  sif_career_highlights_down();  // ten lines: two steps down is the last page
  EXPECT_EQ(rows(), "line 2,line 3,line 4,line 5,line 6,line 7,line 8,line 9,");
  sif_career_highlights_up();
  EXPECT_EQ(rows(), "line 1,line 2,line 3,line 4,line 5,line 6,line 7,line 8,");
  sif_career_highlights_up();
  sif_career_highlights_up();
  EXPECT_EQ(rows(), "line 0,line 1,line 2,line 3,line 4,line 5,line 6,line 7,");
}

}  // namespace
