// The set-up pages: a set-up saved under a typed name, listed with its
// date, loaded back equal; folders made, renamed and deleted; names that
// would leave the set-ups folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "GameStructure/career_hooks.h"
#include "GameStructure/garage.h"
#include "GameStructure/loadsave.h"
#include "GameStructure/sif_setups.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/garage_pages_fixture.h"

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
  for (const char* name : {"../up", "a\\b", "a/b", ".hidden", "c:x", "", "tab\there",
                           "0123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_FALSE(save(2, name)) << name;
    if (box_up()) answer_ok();  // the notice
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

}  // namespace
