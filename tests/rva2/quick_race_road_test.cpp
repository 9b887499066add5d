// The player's road through the demo menus, wired as the program wires them
// and drawn headless on the OpenGL device: the main menu, Quick race with
// its hotkeys to the track page, the launch (a stand-in session that ends
// when the test says), the return on the results page with the pages the
// player came through below it, and Quit through its question to the quit
// message. With RVA2_TEST_FRAMES naming a folder, each probed picture is
// also written there as a PPM file.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "GameStructure/garage.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_shell_groups.h"
#include "QS2/engine.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/language.h"
#include "core/catalogue/skinlist.h"
#include "core/catalogue/tracklist.h"
#include "devices/event.h"
#include "platform/window.h"
#include "presentation/loading.h"
#include "rva2/shell.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/support/demo_shell_fixture.h"
#include "tools/mkdemo/demo.h"

namespace {

struct Road {
  int race_type = -1;
  void (*on_finish)() = nullptr;
  int quit_code = -1;
};
Road road;

void fake_race_start(int type, void (*on_finish)()) {
  road.race_type = type;
  road.on_finish = on_finish;
}

class QuickRaceRoadTest : public DemoShellTest {
 protected:
  QuickRaceRoadTest() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    if (HasFatalFailure()) return;
    sif_shell_groups_test_reset();  // each test's shell store is prepared afresh
    road = Road();
    main_store = store_create();
    thread_context()->current_store = main_store;
    store_set_filename(main_store, "data\\rva2.str");
    ASSERT_EQ(store_load(main_store), 0);
    wiring_language_store();
    language_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    start_shell();
    wiring_career();  // the quick race's car and track pages are the career's
    sif_init();
    ShellCommandNeighbours commands = qsshell_command_neighbours();
    commands.race_event_start = fake_race_start;
    commands.post_quit = [](int code) { road.quit_code = code; };
    qsshell_set_command_neighbours(commands);
    // The pictures are shown and skipped at once, so the test does not wait.
    LoadingNeighbours pictures;
    pictures.escape_pressed = [] { return 1; };
    pictures.splash_skippable = [] { return 1; };
    loading_set_neighbours(pictures);
  }

  void free_program_state() override {
    skinlist_free();
    carlist_free();
    tracklist_free();
    if (main_store) store_free(main_store);
    main_store = nullptr;
    thread_context()->current_store = nullptr;
  }

  void press(char hotkey) {
    int handled = 0;
    qsshell_window_hook(nullptr, plat::MSG_CHAR, uint8_t(hotkey), 0, &handled);
    EXPECT_EQ(handled, 1);
  }
  // How many pixel rows of the span (screen fractions across, pixels down)
  // hold a dark pixel of a letter.
  int ink_rows(float left, float right, int top, int bottom) const {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = int(left * float(width_)); x < int(right * float(width_)); ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b < 150) {
          ++rows;
          break;
        }
      }
    return rows;
  }
  std::string game_string(const char* key) {
    store_push_section(main_store, "");
    const char* v = store_get_string(main_store, key, "");
    std::string out = v ? v : "";
    store_pop_section(main_store);
    return out;
  }
  int game_int(const char* key) {
    store_push_section(main_store, "");
    const int v = store_get_int(main_store, key, -1);
    store_pop_section(main_store);
    return v;
  }
};

TEST_F(QuickRaceRoadTest, MainMenuToAQuickRaceAndBackToTheResultsThenQuit) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  // The labels come from the English table.
  EXPECT_STREQ(qsshell_text(1000), "Main menu");
  qsshell_set_pointer(600, 20, true);
  draw("road_main_menu");
  EXPECT_TRUE(has_text(200, 440, 135)) << "no title text";
  EXPECT_TRUE(has_text(210, 430, 194)) << "no text on the quick race button";

  press('Q');
  EXPECT_STREQ(qsshell_current_page_name(), "QuickRaceCar");
  press('R');  // Next
  EXPECT_STREQ(qsshell_current_page_name(), "QuickRaceTrack");
  // The track's length with its unit, as the page shows it.
  store_push_section(qsshell_store(), tracklist_names[0].c_str());
  EXPECT_STREQ(store_get_string(qsshell_store(), "track length", ""), "0.5 miles");
  store_pop_section(qsshell_store());
  press('R');
  qsshell_frame();  // the launch is carried out at the end of the frame
  ASSERT_EQ(road.race_type, 6);
  EXPECT_EQ(qsshell_is_active(), 0);
  EXPECT_EQ(game_string("track choice"), tracklist_names[0]);
  EXPECT_EQ(game_string("quick race name"), "Player");
  EXPECT_EQ(game_int("quick race laps"), 10);

  road.on_finish();  // the session ends
  EXPECT_EQ(qsshell_is_active(), 1);
  EXPECT_STREQ(qsshell_current_page_name(), "QuickRaceResults");
  EXPECT_EQ(qsshell_page_stack_top(), 2);
  qsshell_pop_page();
  EXPECT_STREQ(qsshell_current_page_name(), "GameMenu");
  qsshell_repush_page();
  EXPECT_EQ(game_int("num races"), 1);
  draw("road_results");
  EXPECT_TRUE(has_text(200, 440, 135)) << "no title on the results page";

  press('C');
  EXPECT_STREQ(qsshell_current_page_name(), "MainMenu");
  shell_running = 1;  // the quit question is asked once the program runs
  press('X');
  ASSERT_EQ(qsshell_message_box_up(), 1);
  draw("road_quit_question");
  press('Q');  // Quit on the question
  EXPECT_EQ(qsshell_message_box_up(), 0);
  // The quit message with code 0 (success): the main loop then shuts down.
  EXPECT_EQ(road.quit_code, 0);
}

TEST_F(QuickRaceRoadTest, TheSkinPlatesOfTheCarPageShowArrowsThatStepTheCar) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('Q');
  ASSERT_STREQ(qsshell_current_page_name(), "QuickRaceCar");
  qsshell_set_pointer(600, 20, true);
  draw("road_car");
  // Dark pixels of a plate (screen fractions) left and right of its middle:
  // an arrow's base holds more of them than its tip.
  struct Halves {
    int left = 0, right = 0;
  };
  const auto dark = [&](float l, float t, float r, float b) {
    Halves h;
    const int height = int(rgb_.size() / 3) / width_;
    const int x0 = int(l * float(width_)), x1 = int(r * float(width_)), mid = (x0 + x1) / 2;
    for (int y = int(t * float(height)) + 3; y < int(b * float(height)) - 3; ++y)
      for (int x = x0 + 3; x < x1 - 3; ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b < 150) ++(x < mid ? h.left : h.right);
      }
    return h;
  };
  const Halves next = dark(0.62f, 0.55f, 0.70f, 0.60f);
  const Halves prev = dark(0.30f, 0.55f, 0.38f, 0.60f);
  EXPECT_GT(next.left, next.right) << "the next plate's arrow does not point right";
  EXPECT_GT(next.right, 0);
  EXPECT_GT(prev.right, prev.left) << "the previous plate's arrow does not point left";
  EXPECT_GT(prev.left, 0);
  // The price ("$15,000") stands centred on the page: its dollar sign is
  // drawn, not a blank that would shift the figures' ink to the right.
  {
    const int height = int(rgb_.size() / 3) / width_;
    int first = width_, last = -1;
    for (int y = int(0.48f * float(height)); y < int(0.52f * float(height)); ++y)
      for (int x = int(0.3f * float(width_)); x < int(0.7f * float(width_)); ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b >= 150) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    ASSERT_LT(first, last) << "no price";
    EXPECT_NEAR((first + last) / 2.0, width_ / 2.0, 4.0) << "ink from " << first << " to " << last;
  }

  // Every car the page offers reads differently: its model and skin names.
  Store* shell = qsshell_store();
  const auto text = [shell](const std::string& section, const char* key) {
    store_push_section(shell, section.c_str());
    const std::string v = store_get_string(shell, key, "");
    store_pop_section(shell);
    return v;
  };
  const auto names = [&](const std::string& section) {
    return text(section, "car display model") + "/" + text(section, "car display skin");
  };
  store_push_section(shell, "group sections");
  int count = 0;
  const char* const* list = store_get_string_array(shell, "caryard cars", &count, nullptr);
  const std::vector<std::string> yard(list, list + (list ? count : 0));
  store_pop_section(shell);
  ASSERT_GT(count, 1);
  std::set<std::string> seen;
  for (const std::string& car : yard) EXPECT_TRUE(seen.insert(names(car)).second) << names(car);

  // The plates step through the skins of the car on show, the Car button
  // to another car.
  const auto shown = [&] { return names(group_current_section(shell, "caryard cars")); };
  const auto model = [&] {
    return text(group_current_section(shell, "caryard cars"), "car display model");
  };
  const std::string first = shown(), first_model = model();
  press('S');
  EXPECT_NE(shown(), first);
  EXPECT_EQ(model(), first_model);
  EXPECT_STREQ(garage_current_car()->skin,
               text(group_current_section(shell, "caryard cars"), "car skin").c_str());
  press('K');
  EXPECT_EQ(shown(), first);
  for (size_t i = 0; i < yard.size(); ++i) {
    press('S');
    EXPECT_EQ(model(), first_model);
  }
  press('N');
  EXPECT_NE(model(), first_model);
}

// The Controls page lists the keys the game store binds, each beside its
// action's name.
TEST_F(QuickRaceRoadTest, TheControlsPageListsTheBoundKeys) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  event_init();  // the bindings of the demo's game store
  press('O');
  press('C');
  ASSERT_STREQ(qsshell_current_page_name(), "OptionsControls");
  qsshell_set_pointer(600, 20, true);
  draw("road_controls");
  Store* shell = qsshell_store();
  const struct {
    const char* action;
    const char* key;
  } rows[] = {
      {"turn left", "Left Arrow"}, {"accelerate", "Up Arrow"},      {"gear up", "X"},
      {"camera view", "Space"},    {"steering lock", "Left Shift"}, {"remove tearoff", "T"}};
  store_push_section(shell, "input setup");
  for (const auto& r : rows) EXPECT_STREQ(store_get_string(shell, r.action, ""), r.key);
  store_pop_section(shell);
  // Every row shows its action's name and its key's (one a bracket): dark
  // letters over several pixel rows of each column, not a stray line.
  const int height = int(rgb_.size() / 3) / width_;
  for (int row = 0; row < 11; ++row) {
    const double row_top = kControlsFirstRow + kControlsRowStep * row;
    const int top = int(row_top * height), bottom = int((row_top + 0.026) * height);
    EXPECT_GE(ink_rows(0.28f, 0.40f, top, bottom), 4) << "no action name in row " << row;
    EXPECT_GE(ink_rows(0.62f, 0.72f, top, bottom), 4) << "no key name in row " << row;
  }
  event_shutdown();
}

// In every language each page's title stays inside the page's panel (the
// middle half of the screen), where the text is laid out.
TEST_F(QuickRaceRoadTest, TitlesFitTheirPanelsInEveryLanguage) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  int w = 0, h = 0;
  QS2_GetDriver()->GetScreenSize(&w, &h);
  for (int language = 0; language < kLanguageCount; ++language) {
    language_set(language);
    qsshell_load_language_dll();
    for (int page = 0; page < qsshell_page_count(); ++page) {
      const std::string name = qsshell_page_name(page);
      if (name[0] == '_' || !qsshell_page_has_control(name.c_str(), "txtTitle")) continue;
      const int title = qsshell_find_control(page, "txtTitle");
      qsshell_control_refresh(title);
      const PixelRect r = qsshell_control(title).pixel;
      EXPECT_GE(r.left, w / 4) << name << " in " << language_get_name();
      EXPECT_LE(r.right, w * 3 / 4) << name << " in " << language_get_name();
    }
    qsshell_free_language_dll();
  }
  language_set(0);
}

TEST_F(QuickRaceRoadTest, EveryTextNumberTheProgramUsesIsInEachLanguageTable) {
  for (int language = 0; language < kLanguageCount; ++language) {
    language_set(language);
    ASSERT_EQ(language_get_index(), language) << "language " << language << " is not installed";
    qsshell_load_language_dll();
    for (int i = 0; i < kLanguageTextCount; ++i)
      EXPECT_STRNE(qsshell_text(kLanguageTexts[i].number), "")
          << language_get_name() << " lacks text " << kLanguageTexts[i].number << " ("
          << kLanguageTexts[i].use << ")";
    qsshell_free_language_dll();
  }
  language_set(0);
}

}  // namespace
