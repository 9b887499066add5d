// The set-up pages: a set-up saved under a typed name, listed with its
// date, loaded back equal; folders made, renamed and deleted; names that
// would leave the set-ups folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "GameStructure/sif_setups.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/loadsave.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/garage_pages_fixture.h"
#include "tests/support/fatal.h"

namespace {

class SifSetups : public GaragePagesTest {
 protected:
  void SetUp() override {
    CareerNeighbours texts{};
    texts.load_string = [](int id) -> const char* {
      // One text a number, each kept, as the language table keeps them.
      static std::map<int, std::string> kept;
      return kept.try_emplace(id, "T" + std::to_string(id)).first->second.c_str();
    };
    start(0);
    career_set_neighbours(texts);
    mkdir("setups");
  }
  void type(int row, const std::string& name) {
    store_push_section(shell_store, "saved setups");
    store_set_string(shell_store, ("save setup " + std::to_string(row)).c_str(), name.c_str());
    store_pop_section(shell_store);
  }
  // Saves on the save page's row `row` under `name`; true when the
  // question came and was answered.
  bool save(int row, const std::string& name) {
    type(row, name);
    press("SaveSetup", ("ebSaveSetup" + std::to_string(row)).c_str());
    if (!box_up()) return false;
    const bool question = shell_text("message box", "message text") == "T570";
    answer_ok();
    return question;
  }
  std::string row_name(int row) {
    return shell_text("saved setups", ("save setup " + std::to_string(row)).c_str());
  }
  bool exists(const std::string& game_path) {
    return std::filesystem::exists(dir.file("data/" + game_path));
  }
};

TEST_F(SifSetups, ASavedSetupIsListedWithItsDateAndLoadsBackEqual) {
  GarageCar& g = car();
  g.wheels[0].toe = 2.5f;
  g.wheels[3].pressure = 9.25f;
  g.gear_ratio[1] = 1.75f;
  g.final_drive = 5.15f;
  const GarageCar saved = g;
  qsshell_push_page(qsshell_find_page("SaveSetup"));
  named_command("sif_prepare_save_setup")();
  EXPECT_EQ(row_name(1), "T65");  // ".."
  ASSERT_TRUE(save(2, "Fast oval"));
  EXPECT_TRUE(exists("setups/Fast oval.str"));
  EXPECT_EQ(row_name(2), "Fast oval");
  EXPECT_NE(shell_text("saved setups", "save date 2"), "");
  EXPECT_NE(shell_text("saved setups", "save date 2"), "T66");

  g.wheels[0].toe = 0.0f;
  g.wheels[3].pressure = 12.0f;
  g.gear_ratio[1] = 2.0f;
  g.final_drive = 4.9f;
  qsshell_pop_page();
  qsshell_push_page(qsshell_find_page("LoadSetup"));
  named_command("sif_prepare_load_setup")();
  EXPECT_FALSE(enabled("LoadSetup", "pbLoadSlot1"));  // ".." at the top
  press("LoadSetup", "pbLoadSlot2");
  ASSERT_TRUE(box_up());
  answer_ok();
  EXPECT_FLOAT_EQ(g.wheels[0].toe, saved.wheels[0].toe);
  EXPECT_FLOAT_EQ(g.wheels[3].pressure, saved.wheels[3].pressure);
  EXPECT_FLOAT_EQ(g.gear_ratio[1], saved.gear_ratio[1]);
  EXPECT_FLOAT_EQ(g.final_drive, saved.final_drive);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(g.wheels[w].compound, saved.wheels[w].compound);

  // A set-up another program replaced after the list was shown: a notice,
  // the car as it was.
  qsshell_push_page(qsshell_find_page("LoadSetup"));
  named_command("sif_prepare_load_setup")();
  press("LoadSetup", "pbLoadSlot2");
  write("setups/Fast oval.str", "game = \"OTHER\"\r\n");
  g.final_drive = 5.5f;
  ASSERT_TRUE(box_up());
  answer_ok();
  ASSERT_TRUE(box_up());
  EXPECT_EQ(shell_text("message box", "message text"), "T158");
  EXPECT_FLOAT_EQ(g.final_drive, 5.5f);
  EXPECT_STREQ(qsshell_current_page_name(), "LoadSetup");
}

TEST_F(SifSetups, NamesThatLeaveTheFolderAreRefused) {
  qsshell_push_page(qsshell_find_page("SaveSetup"));
  named_command("sif_prepare_save_setup")();
  // Each is told why; an empty name is asked for.
  const std::pair<const char*, const char*> names[] = {
      {"../up", "A name cannot begin with a dot."},
      {"a\\b", "A name cannot hold \\, / or :."},
      {"a/b", "A name cannot hold \\, / or :."},
      {".hidden", "A name cannot begin with a dot."},
      {"c:x", "A name cannot hold \\, / or :."},
      {"", "T566"},
      {"tab\there", "A name cannot hold control characters."},
      {"0123456789012345678901234567890123456789012345678901234567890123",
       "The name is too long: it may have at most 63 characters."}};
  for (const auto& [name, reason] : names) {
    type(2, name);
    press("SaveSetup", "ebSaveSetup2");
    ASSERT_TRUE(box_up()) << name;
    EXPECT_EQ(shell_text("message box", "message text"), reason) << name;
    answer_ok();
    EXPECT_FALSE(box_up()) << name;
  }
  EXPECT_EQ(sif_setup_list().count, 1);
  EXPECT_FALSE(exists("up.str"));
}

TEST_F(SifSetups, FoldersAreMadeRenamedEnteredAndDeleted) {
  qsshell_push_page(qsshell_find_page("SaveSetup"));
  named_command("sif_prepare_save_setup")();
  press("SaveSetup", "pbNewFolder");
  press("SaveSetup", "pbNewFolder");
  EXPECT_TRUE(exists("setups/T387"));
  EXPECT_TRUE(exists("setups/T387 2"));
  ASSERT_EQ(row_name(2), "T387");
  // A folder row's edited name renames the folder; a taken name or one
  // that would leave the folder puts the old name back.
  type(2, "Ovals");
  press("SaveSetup", "ebSaveSetup2");
  EXPECT_TRUE(exists("setups/Ovals"));
  EXPECT_FALSE(exists("setups/T387"));
  type(2, "../Ovals");
  press("SaveSetup", "ebSaveSetup2");
  EXPECT_EQ(row_name(2), "Ovals");
  EXPECT_TRUE(exists("setups/Ovals"));

  named_command("sif_prepare_save_setup")();
  ASSERT_EQ(row_name(2), "OVALS");  // folders listed in upper case
  press("SaveSetup", "pbOpenFolder2");
  EXPECT_EQ(sif_setup_folder(), "OVALS");
  ASSERT_TRUE(save(2, "Inside"));
  EXPECT_TRUE(exists("setups/Ovals/Inside.str"));
  press("SaveSetup", "pbOpenFolder1");  // ".." goes up
  EXPECT_EQ(sif_setup_folder(), "");
  // A folder that is not empty is not deleted: the notice, the list as it was.
  press("SaveSetup", "pbDelete2");
  ASSERT_TRUE(box_up());
  answer_ok();
  EXPECT_TRUE(box_up());
  EXPECT_EQ(shell_text("message box", "message text"), "T158");
  answer_ok();
  EXPECT_TRUE(exists("setups/Ovals/Inside.str"));
}

// A set-up cut short (here in the middle of its lines) loads on the
// defaults of what it lacks, and the player is told so.
TEST_F(SifSetups, ASetUpCutShortLoadsAndIsTold) {
  GarageCar& g = car();
  g.final_drive = 5.15f;
  qsshell_push_page(qsshell_find_page("SaveSetup"));
  named_command("sif_prepare_save_setup")();
  ASSERT_TRUE(save(2, "Cut"));
  qsshell_pop_page();
  const std::string file = dir.file("data/setups/Cut.str");
  const std::string whole = read_file_text(file);
  write("setups/Cut.str", whole.substr(0, whole.size() / 2));
  const std::string under = qsshell_current_page_name();
  qsshell_push_page(qsshell_find_page("LoadSetup"));
  named_command("sif_prepare_load_setup")();
  press("LoadSetup", "pbLoadSlot2");
  ASSERT_TRUE(box_up());
  answer_ok();  // the load question
  ASSERT_TRUE(box_up());
  const std::string told = shell_text("message box", "message text");
  EXPECT_EQ(told.rfind("The set-up data\\setups\\Cut.str lacks ", 0), 0u) << told;
  EXPECT_NE(told.find("): they take their defaults."), std::string::npos) << told;
  EXPECT_FLOAT_EQ(g.final_drive, 4.9f);  // its line was cut off: the default
  answer_ok();
  EXPECT_EQ(qsshell_current_page_name(), under);
}

}  // namespace
