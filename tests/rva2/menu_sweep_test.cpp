// The sweep of the demo menus, inside one run of the program in this
// process (its own start-up, loop and wiring, headless, on a fake clock):
// every button of every page, and of every box a button opens, is pressed,
// each from a fresh menu shell on the road that reaches its page, and no
// press may stop the program (a fatal error, or a quit posted by anything
// but the quit question's first button, "Quit"). Then Escape goes back from
// every page (on a prize page it pays the prize as OK does), Return
// presses a page's (or a box's) first button as Down and Return would,
// typing into an edit box presses no hotkey, and the quit question answers
// the keys its captions show. On every page and box reached, each text
// drawn lies inside its control's box (and its button's plate), clear of
// the rim of any plate it stands on, at a readable size, and each control
// inside the page's panel, at 640 x 480 and at 1024 x 768. A saved set-up
// gives the set-up pages' rows a name and a date.
//
// Races and the quit are recorded instead of carried out: a race that a
// button starts ends at once and the menus come back as its end brings
// them back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "GameStructure/sif_career.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "core/cleanup.h"
#include "core/hook_record.h"
#include "indeo_vfw/videoplayer.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/font.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/menu_file.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr int kQuitQuestion = 552;
constexpr int kSweepDone = 42;  // the code the director quits with

// One step of a road: a button pressed (on the open box, else on the page
// on top), or, for a page no button of the demo leads to, that page pushed
// over the main menu as the program's start-up or a race's return does.
struct Step {
  std::string button, push;
};
using Road = std::vector<Step>;

std::string describe(const Road& road) {
  std::string s = "MainMenu";
  for (const Step& st : road) s += st.push.empty() ? " > " + st.button : " push " + st.push;
  return s;
}

// What a road left: the page on top, the stack's depth, an open box, the
// races started and the quits posted.
struct Outcome {
  std::string page;
  int depth = 0;
  std::string box;
  int races = 0, quits = 0;
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o) {
  return o.page + " (depth " + std::to_string(o.depth) + ")" +
         (o.box.empty() ? "" : " box " + o.box) + " races " + std::to_string(o.races) + " quits " +
         std::to_string(o.quits);
}

FakeTime* g_time = nullptr;
bool g_left_down = false;
int g_races = 0, g_quits = 0;
void (*g_race_return)() = nullptr;

void record_race(int, void (*on_finish)()) {
  ++g_races;
  g_race_return = on_finish;
}
// A network race the lobby starts (a server on the LAN list may start one
// while the sweep sits in its lobby) is recorded the same way.
void record_network_race(netproto::RaceKind, int, void (*on_finish)()) {
  ++g_races;
  g_race_return = on_finish;
}
void record_quit(int) { ++g_quits; }
// A movie plays on a clock of its own that moves a frame's time at every
// look, so a menu movie runs to its end without the test moving the clock.
uint32_t movie_clock() {
  static uint32_t now = 0;
  return now += 20;
}
// A modal wait of the menus (a binding capture) is answered by a key the
// keyboard sends, so no press waits for ever.
void scripted_pointer(ShellPointerSample* out) {
  out->left = g_left_down;
  if (qsshell_input_held()) {
    plat::input_inject_key(0x10 /* Q */, true);
    plat::input_inject_key(0x10, false);
  }
}

int open_page() {
  return qsshell_message_box_up() ? qsshell_message_box_page() : qsshell_current_page();
}

bool quit_question_up() {
  return qsshell_message_box_up() &&
         std::string(qsshell_page_name(qsshell_message_box_page())) == "_QuestionBox" &&
         shell_text("message box", "message text") == qsshell_text(kQuitQuestion);
}

Outcome outcome() {
  Outcome o;
  o.page = qsshell_current_page_name();
  o.depth = qsshell_page_stack_top() + 1;
  if (qsshell_message_box_up()) o.box = qsshell_page_name(qsshell_message_box_page());
  o.races = g_races;
  o.quits = g_quits;
  return o;
}

void director();

// One pass of the program's loop, a fiftieth of a second: the frame of
// every entry of the callback stack but the director's. A race that
// started has ended, and its end brings the menus back.
void frame() {
  g_time->advance_ms(20);
  if (!qsshell_is_active() && g_race_return) {
    void (*back)() = g_race_return;
    g_race_return = nullptr;
    back();
  }
  std::vector<void (*)()> frames;
  for (int i = 0; i < shell_callback_count(); ++i)
    if (shell_callback_entry(i).frame != director) frames.push_back(shell_callback_entry(i).frame);
  for (void (*f)() : frames)
    if (f) f();
}

// The enabled buttons of the open box, else of the page on top.
std::vector<std::string> pressable() {
  std::vector<std::string> out;
  for (int b = 0; b < qsshell_button_count(); ++b) {
    const ShellButtonView v = qsshell_button(b);
    if (v.page == open_page() && !(v.flags & kButtonDisabled)) out.push_back(v.name);
  }
  return out;
}

// Presses a button with the focus on it and the pointer hidden, down in one
// frame and up in the next.
void press(const std::string& name) {
  const int page = open_page();
  const int button = qsshell_find_button(page, name.c_str());
  qsshell_set_pointer(0, 0, false);
  for (int b = 0; b < qsshell_button_count(); ++b)
    if (qsshell_button(b).page == page && (qsshell_button(b).flags & kButtonHighlighted))
      qsshell_set_button_focus(b, 0);
  qsshell_set_button_focus(button, 1);
  g_left_down = true;
  frame();
  g_left_down = false;
  frame();
}

// A key pressed and released, through the program's window procedure.
void key(uint32_t vk) {
  shell_window_proc(nullptr, plat::MSG_KEYDOWN, vk, 0);
  shell_window_proc(nullptr, plat::MSG_KEYUP, vk, 0);
  frame();
  frame();
}

// A fresh menu shell on the main menu, as a race's end starts it again. A
// celebration still running is skipped to its end first.
void restart() {
  for (int n = 0; qsshell_key_callback() && n < 500; ++n) {
    qsshell_key_callback()();
    frame();
  }
  if (qsshell_message_box_up()) msg_box_destroy();
  // A connection the last road began (a join to an emptied address) may
  // fail on the network's own time; it must not tell the next road so.
  if (netui_is_running()) netui_net_disconnect();
  if (qsshell_is_active()) {
    cleanup_unregister(qsshell_shutdown);
    qsshell_shutdown();
  }
  g_left_down = false;
  g_races = g_quits = 0;
  g_race_return = nullptr;
  shell_callback_push(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  frame();
  // Every road starts from the same new career: the career's state outlives
  // the shell, and its pages are reached directly.
  static bool begun = false;
  if (!begun) {
    begun = true;
    sif_begin_career_seeded(1);
    sif_career_test_keep();
  }
  sif_career_test_put_back();
  // The event format is a game option the sweep's own presses change; every
  // road's career runs its events in the demo's short format.
  store_push_section(main_store, "game logic options");
  store_set_int(main_store, "event format", 0);
  store_pop_section(main_store);
  frame();
}

// The sweep's neighbours: races and the quit recorded, the pointer's
// button scripted, the pictures' waits on the fake clock.
void sweep_neighbours() {
  ShellCommandNeighbours commands = qsshell_command_neighbours();
  commands.race_event_start = record_race;
  commands.post_quit = record_quit;
  qsshell_set_command_neighbours(commands);
  ShellNeighbours shell = qsshell_neighbours();
  shell.poll_pointer = scripted_pointer;
  qsshell_set_neighbours(shell);
  menu_walk_fake_waits(g_time);
  video_set_clock(movie_clock);
  lobby_set_neighbours(record_ptr(LobbyNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .start_network_race = record_network_race,
      .load_string = qsshell_text,
      .local_slot = GetClientID,
  }));
}

// After a fatal error the shell is in no state to go on: it is forgotten
// and wired again, the sweep's neighbours with it.
void recover() {
  try {
    if (qsshell_is_active()) {
      cleanup_unregister(qsshell_shutdown);
      qsshell_shutdown();
    }
  } catch (const FatalError&) {
  }
  qsshell_test_reset();
  wiring_shell();
  sweep_neighbours();
}

// Follows a road from a fresh shell, then runs `then`; a fatal error on the
// way fails the test, naming the road.
template <typename Then>
void on_road(const Road& road, const std::string& what, Then then) {
  try {
    LeaksOfFatalPathIgnored fatal_path;
    restart();
    for (const Step& st : road) {
      if (st.push.empty()) {
        press(st.button);
      } else {
        qsshell_push_page(qsshell_find_page(st.push.c_str()));
        frame();
      }
    }
    then();
  } catch (const FatalError& e) {
    ADD_FAILURE() << describe(road) << ", " << what << ": fatal error \"" << e.what() << "\"";
    recover();
  }
}

// --- Every text inside its box ---------------------------------------------

// The screen sizes the pages are measured at: the menus' own and a larger
// one, laid out as the shell lays controls out.
struct ScreenSize {
  int width, height;
};
constexpr ScreenSize kSizes[] = {{640, 480}, {1024, 768}};

PixelRect at_size(const FractionRect& f, ScreenSize size) {
  const auto edge = [](int screen, float fraction) {
    return int32_t(float(screen) * fraction + 0.50001f);
  };
  return {edge(size.width, f.left), edge(size.height, f.top), edge(size.width, f.right),
          edge(size.height, f.bottom)};
}

std::string describe(const PixelRect& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

bool inside(const PixelRect& a, const PixelRect& b) {
  return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

// The panel the page's controls stand in: its own panel or box picture,
// else the backdrop's pale panel; none for a page without either.
constexpr FractionRect kBackdropPanel{0.25f, 0.22f, 0.75f, 0.86f};
bool panel_of(int page, FractionRect* out) {
  bool backdrop = false;
  for (int c = 0; c < qsshell_control_count(); ++c) {
    if (qsshell_control_text(c).page != page) continue;
    const std::string name = qsshell_control(c).name;
    if (name == "picPanel" || name == "picBox") {
      *out = qsshell_control_text(c).rect;
      return true;
    }
    backdrop = backdrop || name == "picBackdrop";
  }
  *out = kBackdropPanel;
  return backdrop;
}

bool is_panel(const std::string& name) {
  return name == "picPanel" || name == "picBox" || name == "picBackdrop";
}

// The text a control drew last, and the rectangle it covers at a size (its
// box's height sets its scale, its justification its place).
struct DrawnText {
  std::string text;
  PixelRect rect;
};
bool drawn_text(int control, ScreenSize size, DrawnText* out) {
  const ShellControlText t = qsshell_control_text(control);
  const ShellFont* font = t.font >= 0 ? qsshell_font(t.font) : nullptr;
  if (!font || !t.glyphs || t.glyphs->empty() || qsshell_control(control).edit_cursor) return false;
  out->text.clear();
  for (int32_t glyph : *t.glyphs)
    out->text += glyph >= 0 && size_t(glyph) < font->characters.size()
                     ? font->characters[size_t(glyph)]
                     : '?';
  if (out->text.find_first_not_of(' ') == std::string::npos) return false;
  const PixelRect box = at_size(t.rect, size);
  const FontGlyph& g0 = font->glyphs[0];
  const float scale = float(box.bottom - box.top) / float(g0.y1 - g0.y0);
  const int width =
      int(qsshell_text_advance(t.font, int(t.glyphs->size()), t.glyphs->data(), scale));
  PixelRect r = box;
  if (t.justification == 1)
    r.left = box.right - width;
  else if (t.justification == 2)
    r.left = box.left + (box.right - box.left - width) / 2;
  r.right = r.left + width;
  out->rect = r;
  return true;
}

// The face of a plate picture at its pixel rectangle: between its side
// rims, each 8 of its 256 texels wide. (The rims at its top and foot are
// thinner on the screen than the blank rows of a letter's cell.)
PixelRect face_of(const PixelRect& plate) {
  const int side = (plate.right - plate.left) * 8 / 256;
  return {plate.left + side, plate.top, plate.right - side, plate.bottom};
}

// Every text the open page (the box, else the page on top) drew lies inside
// its control's box and, on a button with a plate, inside the plate; every
// control but a 3-D view stands inside the page's panel. At each size; each fault names
// the page, the control, its text and both rectangles.
void check_fit(const Road& road) {
  const int page = open_page();
  const std::string page_name = qsshell_page_name(page);
  // With RVA2_TEST_FRAMES naming a folder, the page as drawn, to look at.
  if (std::getenv("RVA2_TEST_FRAMES")) save_screen(("sweep_" + page_name).c_str());
  FractionRect panel_fraction;
  const bool has_panel = panel_of(page, &panel_fraction);
  // A panel or box picture of the page's own has a frame round it.
  bool own_panel = false;
  for (int c = 0; c < qsshell_control_count(); ++c) {
    const std::string name = qsshell_control(c).name;
    own_panel = own_panel ||
                (qsshell_control_text(c).page == page && (name == "picPanel" || name == "picBox"));
  }
  // The plates of each text control that belongs to a button.
  std::vector<std::vector<int>> plates(static_cast<size_t>(qsshell_control_count()));
  for (int b = 0; b < qsshell_button_count(); ++b) {
    if (qsshell_button(b).page != page) continue;
    std::vector<int> images, texts;
    for (int k = 0, c; (c = qsshell_button_control(b, k)) >= 0; ++k)
      (qsshell_control(c).type == kControlImage ? images : texts).push_back(c);
    for (int c : texts) plates[size_t(c)] = images;
  }
  const std::string where = describe(road) + ": page " + page_name + ", control ";
  // A button's plate stands clear of every other picture of the page but
  // its backdrop and panel: a plate or picture touching it reads as part of
  // the button.
  std::vector<int> button_of(static_cast<size_t>(qsshell_control_count()), -1);
  for (int b = 0; b < qsshell_button_count(); ++b) {
    if (qsshell_button(b).page != page) continue;
    for (int k = 0, c; (c = qsshell_button_control(b, k)) >= 0; ++k) button_of[size_t(c)] = b;
  }
  for (int a = 0; a < qsshell_control_count(); ++a) {
    const ShellControlView va = qsshell_control(a);
    if (qsshell_control_text(a).page != page || button_of[size_t(a)] < 0 ||
        va.type != kControlImage || !va.visible)
      continue;
    const FractionRect ra = qsshell_control_text(a).rect;
    for (int c = 0; c < qsshell_control_count(); ++c) {
      const ShellControlView vc = qsshell_control(c);
      if (c == a || qsshell_control_text(c).page != page || vc.type != kControlImage ||
          !vc.visible || is_panel(vc.name) || button_of[size_t(c)] == button_of[size_t(a)])
        continue;
      const FractionRect rc = qsshell_control_text(c).rect;
      if (rc.right <= rc.left || rc.bottom <= rc.top) continue;
      if (rc.left < ra.right && ra.left < rc.right && rc.top < ra.bottom && ra.top < rc.bottom)
        ADD_FAILURE() << where << vc.name << " overlaps the plate " << va.name;
    }
  }
  for (const ScreenSize size : kSizes) {
    const std::string at = " at " + std::to_string(size.width) + "x" + std::to_string(size.height);
    const PixelRect panel = at_size(panel_fraction, size);
    for (int c = 0; c < qsshell_control_count(); ++c) {
      const ShellControlView v = qsshell_control(c);
      const ShellControlText t = qsshell_control_text(c);
      if (t.page != page || !v.visible || is_panel(v.name)) continue;
      const PixelRect box = at_size(t.rect, size);
      if (box.right <= box.left || box.bottom <= box.top) continue;  // a hidden trigger
      DrawnText drawn;
      const bool has_text = drawn_text(c, size, &drawn);
      const std::string named = where + v.name + (has_text ? " \"" + drawn.text + "\"" : "");
      // A 3-D view shows its model beside the panel as well.
      if (has_panel && v.type != kControlMeshView && !inside(box, panel))
        ADD_FAILURE() << named << at << ": box " << describe(box) << " stands outside the panel "
                      << describe(panel);
      if (!has_text) continue;
      // What is drawn stays clear of the frame of the page's own panel.
      if (own_panel && v.type != kControlMeshView) {
        const PixelRect clear{panel.left + size.width / 100, panel.top + size.height / 100,
                              panel.right - size.width / 100, panel.bottom - size.height / 100};
        if (!inside(drawn.rect, clear))
          ADD_FAILURE() << named << at << ": text " << describe(drawn.rect)
                        << " touches the frame of the panel " << describe(panel);
      }
      // Letters shrunk to fit their box stay readable: each dot of the
      // font's 5 x 7 letters a pixel at least. A letter's cell is 8 dots
      // high (24 texels, 3 a dot), so its box is at least 8 pixels high on
      // a screen of 480 lines, 1/60 of the screen's height (12 pixels of
      // 768); below that rows of dots merge or drop out.
      const int least = size.height / 60;
      if (drawn.rect.bottom - drawn.rect.top < least)
        ADD_FAILURE() << named << at << ": letters " << drawn.rect.bottom - drawn.rect.top
                      << " pixels high, under the " << least << " a text stays readable at";
      if (drawn.rect.left < box.left || drawn.rect.right > box.right || drawn.rect.top < box.top ||
          drawn.rect.bottom > box.bottom)
        ADD_FAILURE() << named << at << ": text " << describe(drawn.rect) << " spills its box "
                      << describe(box);
      // A button's text stands on the face of one of the button's plates,
      // clear of the plate's rim, which is drawn over what lies under it
      // (a letter on it loses its edge: "B" reads "3").
      bool on_plate = plates[size_t(c)].empty();
      for (int plate : plates[size_t(c)]) {
        const PixelRect p = face_of(at_size(qsshell_control_text(plate).rect, size));
        on_plate = on_plate || (drawn.rect.left >= p.left && drawn.rect.right <= p.right);
      }
      if (!on_plate) {
        const int plate = plates[size_t(c)][0];
        ADD_FAILURE() << named << at << ": text " << describe(drawn.rect)
                      << " spills the face of its plate " << qsshell_control(plate).name << " "
                      << describe(face_of(at_size(qsshell_control_text(plate).rect, size)));
      }
      // Nor does a text reach onto the rim of another picture it stands on
      // (a row's date on the row's plate).
      for (int plate = 0; plate < qsshell_control_count(); ++plate) {
        const ShellControlView pv = qsshell_control(plate);
        if (qsshell_control_text(plate).page != page || pv.type != kControlImage || !pv.visible ||
            is_panel(pv.name))
          continue;
        const PixelRect p = at_size(qsshell_control_text(plate).rect, size);
        const PixelRect face = face_of(p);
        const bool over = drawn.rect.left < p.right && p.left < drawn.rect.right &&
                          drawn.rect.top < p.bottom && p.top < drawn.rect.bottom;
        if (over && (drawn.rect.left < face.left || drawn.rect.right > face.right))
          ADD_FAILURE() << named << at << ": text " << describe(drawn.rect)
                        << " reaches the rim of the picture " << pv.name << " " << describe(p);
      }
    }
  }
}

// A page or box reached: the road there, the first entry of its focus list
// and what pressing that entry gave.
struct Reached {
  Road road;
  std::string first;
  Outcome first_pressed;
};
struct Sweep {
  std::vector<Reached> reached;
  int presses = 0;
  bool ran = false;
};
Sweep sweep;

// Breadth first from the main menu: a road for each page and box the
// buttons lead to; then the pages no button leads to. Every button of each
// is pressed. A page with buttons has a focus list, so that the focus keys
// and Return reach them.
void press_everything() {
  sweep.reached = {{{}, "", {}}};
  std::set<std::string> seen{"MainMenu"};
  for (size_t r = 0;; ++r) {
    if (r == sweep.reached.size()) {
      for (int p = 0; p < qsshell_page_count(); ++p) {
        const std::string name = qsshell_page_name(p);
        if (name[0] != '_' && seen.insert(name).second)
          sweep.reached.push_back({{{"", name}}, "", {}});
      }
      if (r == sweep.reached.size()) break;
    }
    const Road road = sweep.reached[r].road;
    std::vector<std::string> buttons;
    on_road(road, "reaching it", [&] {
      buttons = pressable();
      check_fit(road);
      EXPECT_TRUE(buttons.empty() || qsshell_focus_list_size() > 0)
          << describe(road) << ": buttons but no focus list";
      if (qsshell_focus_list_size() > 0 && qsshell_focus_list_entry(0) >= 0)
        sweep.reached[r].first = qsshell_button(qsshell_focus_list_entry(0)).name;
    });
    for (const std::string& button : buttons) {
      Road next = road;
      next.push_back({button, ""});
      on_road(road, "pressing " + button, [&] {
        const bool quit_expected = quit_question_up() && button == "pbMsgBoxOk";
        press(button);
        ++sweep.presses;
        const Outcome o = outcome();
        EXPECT_EQ(o.quits, quit_expected ? 1 : 0) << describe(next) << " gave " << describe(o);
        if (button == sweep.reached[r].first) sweep.reached[r].first_pressed = o;
        if (!o.quits && seen.insert(o.box.empty() ? o.page : o.box).second)
          sweep.reached.push_back({next, "", {}});
      });
    }
  }
}

// The pages that count a prize up and pay it with their OK.
bool pays_a_prize(const std::string& page) {
  return page.find("PrizeMoney") != std::string::npos || page == "AppearanceMoney";
}

// The pages of a running event, from its qualifying (or the page before
// its practice) to its event-over page: Escape goes on as the page's
// Continue does, and a page of choices or a starting grid stays as it is.
// Going back would leave the entry paid and the event unfinished.
bool in_a_running_event(const std::string& page) {
  static const std::set<std::string> kPages = {"PreEventInfo",
                                               "PracticeSession",
                                               "EventPracticeResults",
                                               "QualifyingSession",
                                               "PlayersQualifyingResults",
                                               "OverallQualifyingResults",
                                               "PlayerHeat",
                                               "NonPlayerHeat",
                                               "HeatGrid",
                                               "HeatResults",
                                               "PlayerMain",
                                               "NonPlayerMain",
                                               "MainGrid",
                                               "MainResults",
                                               "EventOver",
                                               "SeriesOver"};
  return kPages.count(page) > 0;
}

// What pressing the page's Continue gives, on a fresh run of the road;
// the page as it was when it has none.
Outcome continue_outcome(const Road& road, const Outcome& before, bool has_continue) {
  Outcome out = before;
  if (!has_continue) return out;
  Road on = road;
  on.push_back({"pbContinue", ""});
  on_road(on, "pressing Continue", [&] { out = outcome(); });
  return out;
}

// Escape goes back from every page reached: a box closes, a page returns
// to one below (a prize page goes on as its OK does, a page of a running
// event as its Continue does or not at all), and the main menu alone asks
// the quit question.
void escape_everywhere() {
  for (const Reached& reached : sweep.reached) {
    const Road& road = reached.road;
    Outcome go_on;
    bool event_page = false, has_continue = false;
    on_road(road, "looking", [&] {
      const char* page = qsshell_current_page_name();
      event_page = !qsshell_message_box_up() && in_a_running_event(page);
      has_continue = qsshell_page_has_button(page, "pbContinue");
      go_on = outcome();
    });
    if (event_page) go_on = continue_outcome(road, go_on, has_continue);
    on_road(road, "pressing Escape", [&] {
      // A celebration takes a key only after its first second.
      for (int n = 0; n < 60 && qsshell_key_callback(); ++n) frame();
      const Outcome before = outcome();
      const bool editing = before.box.empty() && qsshell_input_owner() >= 0;
      key(plat::VK_ESCAPE);
      Outcome after = outcome();
      if (editing && after == before) {
        // A save slot being edited: the first Escape ends the edit and
        // leaves the page as it was; the second goes back.
        EXPECT_EQ(qsshell_input_owner(), -1) << describe(road);
        key(plat::VK_ESCAPE);
        after = outcome();
      }
      if (!before.box.empty()) {
        // A box closes; its answer may go back a page (a network error's OK
        // leaves the lobby), never forward.
        EXPECT_EQ(after.box, "") << describe(road);
        EXPECT_TRUE(after.page == before.page || after.depth < before.depth)
            << describe(road) << " gave " << describe(after);
      } else if (in_a_running_event(before.page)) {
        EXPECT_EQ(describe(after), describe(go_on)) << describe(road) << " > Escape";
      } else if (pays_a_prize(before.page)) {
        // Going back would leave the counted-up prize unpaid and the event
        // unfinished: the page goes on as its OK does.
        EXPECT_EQ(describe(after), describe(reached.first_pressed))
            << describe(road) << " > Escape";
      } else if (before.depth > 1) {
        EXPECT_LT(after.depth, before.depth) << describe(road) << " gave " << describe(after);
        EXPECT_EQ(after.box, "") << describe(road);
      } else {
        EXPECT_TRUE(quit_question_up()) << describe(road) << " gave " << describe(after);
      }
      EXPECT_EQ(after.quits, 0) << describe(road);
    });
  }
}

// Return with the pointer shown and over no button presses the first
// button of the page, or of the box that is open: the same outcome as
// pressing that button. A first button that is an edit box takes Return as
// the end of its text instead.
void return_everywhere() {
  for (const Reached& reached : sweep.reached) {
    if (reached.first.empty()) continue;
    bool edit_box = false;
    for (int b = 0; b < qsshell_button_count(); ++b)
      if (reached.first == qsshell_button(b).name && qsshell_button(b).kind == kButtonEditBox)
        edit_box = true;
    if (edit_box) continue;
    on_road(reached.road, "pressing Return", [&] {
      // The pointer shown in a corner, over no button, for a frame.
      qsshell_set_pointer(2, 2, true);
      frame();
      key(plat::VK_RETURN);
      EXPECT_EQ(describe(outcome()), describe(reached.first_pressed))
          << describe(reached.road) << " > Return (" << reached.first << ")";
    });
  }
}

// Typing into the edit box that has the keys (a name, a save slot, the
// replay's name) puts every letter into it and presses no button, though
// the letters are the page's hotkeys. (While a box without an edit box is
// up over the page, the letters are the box's keys.)
void typing_everywhere() {
  constexpr const char* kTyped = "bcdefghijklmnopqrstuvwxyz";
  for (const Reached& reached : sweep.reached) {
    on_road(reached.road, "typing into its edit box", [&] {
      if (qsshell_input_owner() < 0 || qsshell_button(qsshell_input_owner()).page != open_page())
        return;
      const Outcome before = outcome();
      const std::string editing = qsshell_button(qsshell_input_owner()).name;
      for (const char* c = kTyped; *c; ++c) {
        shell_window_proc(nullptr, plat::MSG_CHAR, uint8_t(*c), 0);
        frame();
      }
      EXPECT_EQ(describe(outcome()), describe(before))
          << describe(reached.road) << " > typing into " << editing;
      EXPECT_NE(std::string(qsshell_input_text()).find("bcdefgh"), std::string::npos)
          << describe(reached.road) << " > typing into " << editing << " gave \""
          << qsshell_input_text() << "\"";
    });
  }
}

// The quit question answers the keys its captions show: the first letter
// of its OK caption confirms, that of its Cancel caption closes it.
void quit_box_keys() {
  const auto typed = [](const std::string& caption) {
    shell_window_proc(nullptr, plat::MSG_CHAR, uint8_t(std::tolower(uint8_t(caption[0]))), 0);
    frame();
  };
  on_road({{"pbQuit", ""}}, "typing its Cancel key", [&] {
    ASSERT_TRUE(quit_question_up());
    typed(shell_text("message box", "cancel text"));
    EXPECT_EQ(describe(outcome()), "MainMenu (depth 1) races 0 quits 0");
  });
  on_road({{"pbQuit", ""}}, "typing its OK key", [&] {
    typed(shell_text("message box", "ok text"));
    EXPECT_EQ(outcome().quits, 1);
  });
}

// The director runs the whole sweep in the program's first pass, then
// quits.
void director() {
  if (sweep.ran) return;
  sweep.ran = true;
  sweep_neighbours();
  quit_box_keys();  // in English, before the sweep presses other languages
  press_everything();
  escape_everywhere();
  return_everywhere();
  typing_everywhere();
  plat::msg_post_quit(kSweepDone);
}

TEST(DemoMenuSweep, NoButtonStopsTheGameEscapeGoesBackReturnPressesTheFirstButtonAndTextsFit) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(loopback_lan_demo_home(demo, RVA2_PACKTOOL_PATH));
  // The server the Host page starts gives no LAN answers to other tests.
  loopback_lan_server_settings(demo.home() + "/.config");
  // A saved set-up, so that the set-up pages' rows show a name and a date.
  std::filesystem::create_directories(demo.game() + "/data/setups");
  std::ofstream(demo.game() + "/data/setups/Bolt Bay.str") << "[setup]\r\n";
  FakeTime time;
  g_time = &time;
  sweep = Sweep();

  const int code = menu_walk_run(director, "-nointro -noexecheck");

  video_set_clock(nullptr);
  EXPECT_EQ(code, kSweepDone);
  EXPECT_TRUE(sweep.ran);
  EXPECT_GT(sweep.presses, 30) << "the sweep pressed too few buttons";
}

}  // namespace
