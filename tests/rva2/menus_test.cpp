// The menu shell on the demo data, wired as the program wires it and drawn
// headless on the OpenGL device: the main menu shows its backdrop, panel and
// buttons, and a click on a button goes to its page. With RVA2_TEST_FRAMES
// naming a folder, each probed picture is also written there as a PPM file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/path.h"
#include "presentation/loading.h"
#include "rva2/program_loop.h"
#include "shell/credits.h"
#include "shell/menu_file.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_shell_fixture.h"
#include "tests/support/hook_fixture.h"

namespace {

std::string text(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

bool g_left_down = false;
void scripted_pointer(ShellPointerSample* out) { out->left = g_left_down; }

class DemoMenusTest : public DemoShellTest {
 protected:
  DemoMenusTest() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    if (HasFatalFailure()) return;
    start_shell();
    ShellNeighbours hooks{};
    hooks.data_dir = data_dir;
    hooks.poll_pointer = scripted_pointer;
    qsshell_set_neighbours(hooks);
    g_left_down = false;
  }

  // The roll's lines stand apart at a screen size: between two lines'
  // letters the panel shows at least a quarter of the lines' pitch (16
  // rows of 480), 1/120 of the screen's height. The roll is moved up into
  // the band's unfaded middle first, where its letters are drawn whole.
  void expect_credits_lines_apart(int w, int h) {
    hold_window_size(w, h);
    std::string why;
    if (!open_shell("Credits", &why)) GTEST_SKIP() << why;
    RVA_Hack_startcredits();
    ASSERT_EQ(credits_running(), 1);
    qsshell_set_pointer(w - 10, h - 10, true);
    // 3 seconds of roll, 150 pixels of 480 up: the first entry's lines
    // then stand between 205 and 280 of 480.
    qsshell_set_frame_time(3000, 3000);
    draw("credits_roll");
    qsshell_set_frame_time(0, 3000);
    draw("credits_roll");
    ASSERT_EQ(width_, w) << "the window did not take the size";
    // The rows of the band's left part with a letter's pixel on them (dark
    // names, red titles on the pale panel), and the blank rows between.
    const int right = int(0.657 * w), top = 190 * h / 480, foot = 290 * h / 480;
    int lines = 0, gap = 0, least_gap = h;
    bool in_line = false;
    for (int y = top; y < foot; ++y) {
      bool ink = false;
      for (int x = w * 3 / 10; x < right && !ink; ++x) ink = at(x, y).g < 150;
      if (ink) {
        if (!in_line && lines > 0) least_gap = std::min(least_gap, gap);
        if (!in_line) ++lines;
        in_line = true;
        gap = 0;
      } else {
        in_line = false;
        ++gap;
      }
    }
    EXPECT_GE(lines, 3);
    EXPECT_GE(least_gap, h / 120) << "between " << lines << " lines";
    RVA_Hack_stopcredits();
  }

  void click(int x, int y) {
    qsshell_set_pointer(x, y, true);
    g_left_down = true;
    qsshell_frame();
    g_left_down = false;
    qsshell_frame();
  }
};

TEST_F(DemoMenusTest, MainMenuShowsItsButtonsAndAClickOpensTheOptions) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  ASSERT_STREQ(qsshell_current_page_name(), "MainMenu");
  qsshell_set_pointer(600, 20, true);  // away from the buttons
  draw("main_menu");
  // The sky at the top, the dirt at the bottom, the pale panel around the
  // buttons, and the title's and first button's texts in it.
  EXPECT_TRUE(near(at(20, 10), {0x1B, 0x2A, 0x49}, 40)) << text(at(20, 10));
  EXPECT_TRUE(near(at(20, 460), {0x56, 0x3A, 0x24}, 50)) << text(at(20, 460));
  EXPECT_TRUE(near(at(180, 380), {0xE0, 0xDC, 0xD2}, 40)) << text(at(180, 380));
  EXPECT_TRUE(has_text(200, 440, 135)) << "no title text";
  EXPECT_TRUE(has_text(210, 430, 194)) << "no text on the quick race button";

  // Hovering the Options button lights its plate.
  const Rgb plate_before = at(200, 220);
  qsshell_set_pointer(320, 220, true);
  draw("main_menu_hover");
  const Rgb plate_lit = at(200, 220);
  EXPECT_GT(plate_lit.r + plate_lit.g + plate_lit.b,
            plate_before.r + plate_before.g + plate_before.b)
      << text(plate_before) << " then " << text(plate_lit);

  click(320, 220);
  EXPECT_STREQ(qsshell_current_page_name(), "OptionsMenu");
  draw("options_menu");
  EXPECT_TRUE(has_text(210, 430, 194)) << "no text on the video button";
  // Back (the sixth button) returns to the main menu.
  click(320, 383);
  EXPECT_STREQ(qsshell_current_page_name(), "MainMenu");
}

TEST_F(DemoMenusTest, BestTimesShowsResetAsAButtonReadableOnThePanel) {
  // The start-up pictures are skipped at once, so the test does not wait.
  const LoadingNeighbours before = loading_neighbours();
  LoadingNeighbours pictures = before;
  pictures.escape_pressed = [] { return 1; };
  pictures.splash_skippable = [] { return 1; };
  loading_set_neighbours(pictures);
  struct Restore {
    LoadingNeighbours n = harmless_hooks<LoadingNeighbours>();
    ~Restore() { loading_set_neighbours(n); }
  } restore{before};
  std::string why;
  if (!open_shell("BestTimes", &why)) GTEST_SKIP() << why;
  // The Back button's caption, as the page's command writes it.
  Store* shell = qsshell_store();
  store_push_section(shell, "best time");
  store_set_string(shell, "pop message", "Back");
  store_pop_section(shell);
  qsshell_set_store_changed();
  qsshell_set_pointer(600, 20, true);  // no plate lit
  draw("best_times");
  // Reset and Back on their plates at the panel's foot, in blue.
  EXPECT_TRUE(has_text(140, 300, 420)) << "no text on the reset button";
  EXPECT_TRUE(has_text(340, 500, 420)) << "no text on the back button";
  // Nothing on the pale panel is drawn in white: a white text would not
  // read there (the panel and the unlit plates are all darker).
  int white = 0;
  for (int y = 160; y < 400; ++y)
    for (int x = 170; x < 470; ++x) {
      const Rgb c = at(x, y);
      if (c.r > 250 && c.g > 250 && c.b > 250) ++white;
    }
  EXPECT_EQ(white, 0);
}

// An on/off box shows its state: green while its option is on, the dark
// half while it is off.
TEST_F(DemoMenusTest, ToggleBoxesShowOnAndOffAsTheyAre) {
  std::string why;
  if (!open_shell("OptionsAudio", &why)) GTEST_SKIP() << why;
  // The game store the sound options keep their switches in.
  struct GameStore {
    Store* saved = main_store;
    GameStore() { main_store = store_create(); }
    ~GameStore() {
      store_free(main_store);
      main_store = saved;
    }
  } game_store;
  named_command("setup_sound_options")();  // as the options menu's button does
  ShellToggleFeederFn state = named_toggle_feeder("get_sound_option");
  ShellCommandFn toggle = named_command("toggle_crowd_sounds_on_off");
  ASSERT_NE(state, nullptr);
  ASSERT_NE(toggle, nullptr);
  qsshell_set_pointer(600, 20, true);  // no plate lit
  const ShellControlView box =
      qsshell_control(qsshell_find_control(qsshell_current_page(), "tglCrowd"));
  const int x = (box.pixel.left + box.pixel.right) / 2, y = (box.pixel.top + box.pixel.bottom) / 2;
  for (int pass = 0; pass < 2; ++pass) {
    const bool on = state(1) == 1;
    draw(std::string("toggle_") + (on ? "on" : "off"));
    const Rgb c = at(x, y);
    if (on)
      EXPECT_TRUE(c.g > c.r + 60 && c.g > c.b + 60) << "on drawn as " << text(c);
    else
      EXPECT_TRUE(c.g < 120 && std::abs(c.g - c.r) < 40) << "off drawn as " << text(c);
    toggle();
    qsshell_set_store_changed();
    EXPECT_NE(state(1) == 1, on) << "the toggle did not switch the crowd";
  }
}

// The roll runs over the credits page in a band at the screen's left (its
// lines end at 0.657 of the width) from 60 to 371 lines of 480: the page's
// own buttons stand clear of it.
TEST_F(DemoMenusTest, CreditsRollLeavesThePagesButtonsClear) {
  std::string why;
  if (!open_shell("Credits", &why)) GTEST_SKIP() << why;
  RVA_Hack_startcredits();
  ASSERT_EQ(credits_running(), 1);
  qsshell_set_pointer(630, 470, true);
  draw("credits");
  const int page = qsshell_current_page();
  const int w = 640, h = 480;
  const int band_right = int(0.657 * w), band_top = 60 * h / 480, band_bottom = 371 * h / 480;
  int buttons = 0;
  for (int b = 0; b < qsshell_button_count(); ++b) {
    const ShellButtonView v = qsshell_button(b);
    if (v.page != page) continue;
    for (const char* name : {"pbSponsors", "pbBack"}) {
      if (std::string(v.name) != name) continue;
      ++buttons;
      const ShellControlView c =
          qsshell_control(qsshell_find_control(page, (std::string("pic") + (name + 2)).c_str()));
      const bool clear =
          c.pixel.left >= band_right || c.pixel.top >= band_bottom || c.pixel.bottom <= band_top;
      EXPECT_TRUE(clear) << name << " at " << c.pixel.left << "," << c.pixel.top << " - "
                         << c.pixel.right << "," << c.pixel.bottom;
    }
  }
  EXPECT_EQ(buttons, 2);
  RVA_Hack_stopcredits();
}

TEST_F(DemoMenusTest, CreditsLinesStandApartAt640x480) { expect_credits_lines_apart(640, 480); }

TEST_F(DemoMenusTest, CreditsLinesStandApartAt1024x768) { expect_credits_lines_apart(1024, 768); }

// The page names a script of the menu file names as text (a race's return
// page, the page to go back to, a page of a page list): a page operand
// is an index the compiler checked already.
void named_pages(std::span<const uint32_t> script, const LoadedMenu& menu,
                 std::set<std::string>* out) {
  const auto pool = [&](uint32_t i) {
    return i < menu.strings.size() ? menu.strings[i].str() : "";
  };
  for (size_t i = 0; i < script.size();) {
    const uint32_t op = script[i++];
    const size_t n = size_t(menu_opcode_operand_count(op));
    if (i + n > script.size()) break;
    const uint32_t* a = &script[i];
    if (op == kOpRace && !pool(a[1]).empty()) out->insert(pool(a[1]));
    if (op == kOpBackTo) out->insert(pool(a[0]));
    if (op == kOpGotoPage) out->insert(pool(a[1]));
    i += n;
  }
}

// The page names the program's code pushes, goes back to, launches a race
// to return to or rebuilds after one, as its source spells them.
std::set<std::string> code_pages() {
  static const std::regex kCalls(
      R"re((?:career_push_page|qsshell_find_page|qsshell_back_to_page|gameshell)\(\s*"(\w+)")re");
  static const std::regex kReturns(
      R"re((?:launch|qsshell_request_race)\(\s*"[^"]*"\s*,\s*"(\w+)")re");
  static const std::regex kRebuilds(R"re(rebuild\(\{([^}]*)\}\))re");
  static const std::regex kName(R"re("(\w+)")re");
  std::set<std::string> pages;
  for (const char* folder :
       {"GameStructure", "Multiplayer", "presentation", "replay", "rva2", "shell", "indeo_vfw"}) {
    const std::filesystem::path root = std::filesystem::path(RVA2_SOURCE_DIR) / folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (const std::regex* r : {&kCalls, &kReturns})
        for (std::sregex_iterator m(source.begin(), source.end(), *r), end; m != end; ++m)
          pages.insert((*m)[1]);
      for (std::sregex_iterator m(source.begin(), source.end(), kRebuilds), end; m != end; ++m) {
        const std::string list = (*m)[1];
        for (std::sregex_iterator n(list.begin(), list.end(), kName); n != end; ++n)
          pages.insert((*n)[1]);
      }
    }
  }
  return pages;
}

TEST_F(DemoMenusTest, EveryPageTheCodeOrAScriptNamesIsInTheDemoMenus) {
  LoadedMenu menu;
  menu_file_load((std::string(data_dir) + "shell\\menu_english.ex").c_str(), &menu);
  std::set<std::string> have;
  for (const LoadedPage& p : menu.pages) have.insert(p.name.str());
  std::set<std::string> named = code_pages();
  EXPECT_GT(named.size(), 25u) << "the source was not found under " << RVA2_SOURCE_DIR;
  for (const LoadedPage& p : menu.pages) named_pages(p.script, menu, &named);
  for (const LoadedButton& b : menu.buttons) named_pages(b.fields.script, menu, &named);
  // The pages of the format-1 event, the grids and the practice's return,
  // named here too, so that a change of the search above cannot lose them.
  for (const char* page : {"HeatGrid", "MainGrid", "PreEventInfo", "NonEventPracticeResults"})
    named.insert(page);
  std::vector<std::string> missing;
  for (const std::string& page : named)
    if (!have.count(page)) missing.push_back(page);
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
