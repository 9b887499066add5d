/*
 * Builds a working garage session in start() and gives tests small helpers to drive it. The shop
 * is written and catalogued first, then the menu is compiled, the shell store receives the entries
 * that loading reads, the pages are loaded and the commands installed, and last the player gets
 * money and a car. After that, press() runs button scripts, which act on the career, the garage
 * and the message box. The modules keep their state in globals, so the constructor and the
 * destructor both reset them.
 */
#include "tests/GameStructure/garage_pages_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_commands.h"
#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_parts.h"
#include "GameStructure/sif_setups.h"
#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/sif_yard.h"
#include "QS2/engine.h"
#include "career/garage.h"
#include "career/garage_parts.h"
#include "career/loadsave.h"
#include "presentation/font_writer.h"
#include "shell/input_hook.h"
#include "shell/menu_source.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tools/mkdemo/demo.h"

// Where a part's count is above 0, its names run from level 0, the factory part, and so have one
// entry more than the count, while factors and costs start at level 1. With 2 engines there are
// three names and three capacities but two costs: E2 goes with capacity 390 and cost 5000. The
// engine repair prices also cover levels 0 to 2. The text ends inside a [repairs] section, so a
// key appended to it would land there and not among the upgrades.
std::string garage_pages_upgrades() {
  return "num tire widths = 1\r\nenglish tire width strings = {\"T0\",\"T1\"}\r\n"
         "tire width factors = {1.1}\r\ntire width costs = {300}\r\n"
         "num engines = 2\r\nenglish engine strings = {\"E0\",\"E1\",\"E2\"}\r\n"
         "engine factors = {1.05,1.1}\r\nengine damage resistances = {1.2,1.4}\r\n"
         "engine capacities = {358,372,390}\r\nengine costs = {2500,5000}\r\n"
         "num exhausts = 1\r\nenglish exhaust strings = {\"X0\",\"X1\"}\r\n"
         "exhaust factors = {1.03}\r\nexhaust costs = {900}\r\n"
         "num carburetors = 0\r\nenglish carburetor strings = {\"C0\"}\r\n"
         "carburetor factors = {1.04}\r\n"
         "num gearboxes = 2\r\nenglish gearbox strings = {\"G0\",\"G1\",\"G2\"}\r\n"
         "gearbox factors = {1.02,1.04}\r\ngearbox damage resistances = {1.1,1.2}\r\n"
         "gearbox tunables = {1,2}\r\ngearbox costs = {1500,3000}\r\n"
         "cylinder heads 0 num = 0\r\nenglish cylinder heads 0 strings = {\"H0\"}\r\n"
         "cylinder heads 1 num = 0\r\nenglish cylinder heads 1 strings = {\"H1\"}\r\n"
         "cylinder heads 1 factors = {1.07}\r\n"
         "cylinder heads 2 num = 0\r\nenglish cylinder heads 2 strings = {\"H2\"}\r\n"
         "weight reduction 0 num = 0\r\nenglish weight reduction 0 strings = {\"W0\"}\r\n"
         "weight reduction 1 num = 0\r\nenglish weight reduction 1 strings = {\"W1\"}\r\n"
         "weight reduction 1 factors = {1.05}\r\n"
         "weight reduction 2 num = 0\r\nenglish weight reduction 2 strings = {\"W2\"}\r\n"
         "num brakes = 0\r\nenglish brakes strings = {\"B0\"}\r\nbrake factors = {1.1}\r\n"
         "num suspensions = 2\r\nenglish suspension strings = {\"S0\",\"S1\",\"S2\"}\r\n"
         "suspension costs = {400,800}\r\n"
         "\r\n[repairs]\r\n\r\ntyre replacement = 100\r\nengine repair = {3000,4000,5000}\r\n"
         "gearbox repair = 1200\r\nchassis repair = 2000\r\n";
}

namespace {

void reset_garage_pages() {
  garage_parts_test_reset();
  sif_parts_test_reset();
  sif_garage_test_reset();
  sif_setups_test_reset();
  loadsave_test_reset();
  named_functions_test_reset();
}

}  // namespace

GaragePagesTest::GaragePagesTest() { reset_garage_pages(); }

// A box that a test left open is destroyed first, while the shell and its modules are still set
// up. The base class's destructor runs after this one.
GaragePagesTest::~GaragePagesTest() {
  if (qsshell_message_box_up()) msg_box_destroy();
  reset_garage_pages();
  qsshell_fonts_test_reset();
}

void GaragePagesTest::start(int money, const std::map<std::string, std::string>& keys) {
  add_shop_model("stock", "Pro Stock", "Stocker", "", garage_pages_upgrades());
  add_shop_model("late", "Late Model", "Late", "rev ratio = {2.0,1.0,1.0,1.0,4.8}\r\n",
                 garage_pages_upgrades());
  add_skin_for("a", "stock", "A");
  add_skin_for("b", "stock", "B");
  add_skin_for("l", "late", "L");
  add_shop_car("a", 0, "rqm", keys);
  // These two prices are fixed; overrides in `keys` reach the first car only.
  add_shop_car("b", 0, "rqm", {{"cost", "20000"}});
  add_shop_car("l", 0, "rqm", {{"cost", "30000"}});
  build();

  // The demo's garage pages, their captions as store texts, over a main
  // menu, with the message boxes.
  const DemoCaption caption = [](const std::string& name, const char* rect,
                                 const std::string& key) {
    return "  control storetext " + name + " rect " + rect +
           " font=menu.gff section=\"menu texts\" key=" + key + " justify=2 value=0\n";
  };
  // Of the four box pages only _QuestionBox has a button; the others are empty pages that exist so
  // they can be found by name.
  const std::string source =
      "version 16\ntitle \"Demo\"\n"
      "folders \"shell\\textures\\\" \"shell\\sounds\\\" \"shell\\fonts\\\" \"shell\\\"\n"
      "page MainMenu\nend\npage GameMenu\nend\n"
      "page _MessageBox\nend\npage _LongMessageBox\nend\n"
      "page _QuestionBox\n  button plain pbMsgBoxOk hotkey=O\n    command msg_box_ok\n  end\nend\n"
      "page _LongQuestionBox\nend\n" +
      demo_garage_pages(caption) + demo_garage_season_pages(caption);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(menu_source_compile(source, &bytes, &error)) << error;
  write("menu.ex", std::string(bytes.begin(), bytes.end()));
  qsshell_test_reset();
  QS2_ResetEngineState();
  QS2_AllocNameTables();
  qsshell_fonts_test_reset();
  qsshell_fonts_init(12);
  std::vector<uint8_t> font;
  ASSERT_TRUE(font_writer_build(font_writer_grid_font("g.tex", 0), &font, &error)) << error;
  write("shell/fonts/menu.gff", std::string(font.begin(), font.end()));
  shell_store = store_create();
  qsshell_set_store(shell_store);
  // The chassis page's group bitmaps read their pictures as the menu
  // loads: the demo's shell store file holds the group and a stocker's.
  store_push_section(shell_store, "group sections");
  // A group is a list of section names plus an index into it. Here index 0 of a one-entry list
  // picks the section "tuning car", where the two chassis pictures are stored.
  const char* tuning_car[] = {"tuning car"};
  store_set_string_array(shell_store, "tuning car", tuning_car, 1);
  store_pop_section(shell_store);
  store_push_section(shell_store, "group index");
  store_set_int(shell_store, "tuning car", 0);
  store_pop_section(shell_store);
  store_push_section(shell_store, "tuning car");
  store_set_string(shell_store, "chassis left", "shell\\textures\\stock_a.tex");
  store_set_string(shell_store, "chassis right", "shell\\textures\\stock_b.tex");
  store_pop_section(shell_store);
  qsshell_load_menu_file("data/menu.ex");
  qsshell_replace_page(-1, 0);
  sif_prepare_shell_groups(shell_store);
  qsshell_ensure_group_indexes(shell_store);
  sif_install_commands();

  career.money = money;
  garage_add_car(0);
  // The export follows the purchase so that the new car is among those written out.
  sif_export_garage_cars();
}

void GaragePagesTest::press(const char* page, const char* button) {
  qsshell_run_script(qsshell_button_script(qsshell_find_button(qsshell_find_page(page), button)));
}

// Calls the handler of the OK command directly, without going through the box's button.
void GaragePagesTest::answer_ok() { msg_box_ok(); }

bool GaragePagesTest::box_up() { return qsshell_message_box_up() != 0; }

bool GaragePagesTest::enabled(const char* page, const char* button) {
  const int b = qsshell_find_button(qsshell_find_page(page), button);
  // Tests the disabled bit alone, so other flags do not matter. The flag is read at the moment of
  // the call: ask after the action that should change it.
  return (qsshell_button(b).flags & kButtonDisabled) == 0;
}

// Needs a car in the garage, so call it after start(). The reference is to the garage's own car,
// and changes made through it stay.
GarageCar& GaragePagesTest::car() { return *garage_current_car(); }
