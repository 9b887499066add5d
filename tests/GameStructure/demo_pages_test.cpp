// The demo's quick-race pages: they compile, and their buttons' commands
// choose a car and a track on a small shop without stopping the game.
#include <string>
#include <string_view>

#include "GameStructure/sif_commands.h"
#include "GameStructure/sif_shell_groups.h"
#include "QS2/engine.h"
#include "career/garage.h"
#include "presentation/font_writer.h"
#include "shell/menu_source.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tools/mkdemo/demo.h"

namespace {

// Compiles a tiny menu holding the generated quick-race pages, loads it into the shell, and steps
// through it by running button scripts. A press changes the garage's current car and the group's
// current section in the shell store, and the test reads both back. The order is fixed: shop and
// tracks are built first, then the pages are loaded and the commands installed, and the car page's
// commands run before the first press.
class DemoPages : public CareerTest {
 protected:
  ~DemoPages() override {
    named_functions_test_reset();
    qsshell_fonts_test_reset();
  }
  void load_demo_pages() {
    const std::string source =
        "version 16\ntitle \"Demo\"\n"
        "folders \"shell\\textures\\\" \"shell\\sounds\\\" \"shell\\fonts\\\" \"shell\\\"\n"
        "page MainMenu\nend\n" +
        demo_career_quick_race_pages(
            [](const std::string& name, const char* rect, const std::string& key) {
              // Each call returns one complete source line, newline included, because the page
              // builder joins it to other lines. The text is looked up by key in "menu texts" when
              // shown, and menu.gff is the font written further down.
              return "  control storetext " + name + " rect " + rect +
                     " font=menu.gff section=\"menu texts\" key=" + key + " justify=2 value=0\n";
            });
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(menu_source_compile(source, &bytes, &error)) << error;
    // Paths given to write are relative to the data folder: this file is loaded below as
    // data/menu.ex.
    write("menu.ex", std::string(bytes.begin(), bytes.end()));
    qsshell_test_reset();
    QS2_ResetEngineState();
    QS2_AllocNameTables();
    qsshell_fonts_test_reset();
    qsshell_fonts_init(12);
    std::vector<uint8_t> font;
    ASSERT_TRUE(font_writer_build(font_writer_grid_font("g.tex", 0), &font, &error)) << error;
    // The captions name this font, so it is on disk before the menu is loaded.
    write("shell/fonts/menu.gff", std::string(font.begin(), font.end()));
    shell_store = store_create();
    qsshell_set_store(shell_store);
    qsshell_load_menu_file("data/menu.ex");
    qsshell_replace_page(-1, 0);
    sif_prepare_shell_groups(shell_store);
    sif_install_commands();
  }
  // Runs a button's script as a press would.
  void press(const char* page, const char* button) {
    // The button is found by name within its page and its script is run directly, so no mouse or
    // key input is involved.
    qsshell_run_script(qsshell_button_script(qsshell_find_button(qsshell_find_page(page), button)));
  }
};

TEST_F(DemoPages, ChooseACarAndATrack) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_shop_model("late", "Late Model", "Late", "rev ratio = {2.0,1.0,1.0,1.0,4.8}\r\n");
  add_skin_for("a", "stock", "A");
  add_skin_for("b", "stock", "B");
  add_skin_for("l", "late", "L");
  add_shop_car("a", 0, "rqm");
  add_shop_car("b", 0, "rqm");
  add_shop_car("l", 0, "rqm");
  add_track("oval", "Oval", true, true);
  add_track("dirt", "Dirt", false, true);
  build();
  load_demo_pages();
  named_command("sif_car_selection_init")();
  named_command("sif_prepare_quick_race_car")();
  qsshell_push_page(qsshell_find_page("QuickRaceCar"));
  ASSERT_EQ(garage_count(), 1);
  EXPECT_EQ(shell_text(group_current_section(shell_store, "caryard cars"), "car display model"),
            "Stocker");
  // The skin arrows go round the skins of the car on show; the Car button
  // goes to the next model.
  const auto shown = [&] {
    // The section is looked up again on every call, because a press moves the group to another
    // section.
    const std::string section = group_current_section(shell_store, "caryard cars");
    return shell_text(section.c_str(), "car display model") + "/" +
           shell_text(section.c_str(), "car display skin");
  };
  press("QuickRaceCar", "pbNextSkin");
  EXPECT_EQ(shown(), "Stocker/B");
  // The shell store shows the English name "B", while the garage holds the skin's folder name "b".
  EXPECT_STREQ(garage_current_car()->skin, "b");
  press("QuickRaceCar", "pbNextSkin");
  EXPECT_EQ(shown(), "Stocker/A");
  // With two skins, both directions wrap: next from B gave A, and previous from A gives B.
  press("QuickRaceCar", "pbPrevSkin");
  EXPECT_EQ(shown(), "Stocker/B");
  press("QuickRaceCar", "pbNextCar");
  EXPECT_EQ(shown(), "Late/L");
  EXPECT_STREQ(garage_current_car()->skin, "l");
  press("QuickRaceCar", "pbNextSkin");  // the late model has one skin
  EXPECT_EQ(shown(), "Late/L");
  press("QuickRaceCar", "pbNextClass");
  EXPECT_EQ(shown(), "Stocker/B");  // the skin chosen for the stocker
  press("QuickRaceCar", "pbQuickRace");
  EXPECT_STREQ(qsshell_current_page_name(), "QuickRaceTrack");
  // Oval comes before Dirt in spite of the alphabet, because tracks with a terrain file are listed
  // first.
  EXPECT_EQ(shell_text(group_current_section(shell_store, "quick race track"), "track name"),
            "Oval");
  press("QuickRaceTrack", "pbNextTrack");
  EXPECT_EQ(shell_text(group_current_section(shell_store, "quick race track"), "track name"),
            "Dirt");
}

}  // namespace
