// The whole road of a quick race in one run of the program, in this
// process: the program's own start-up on the demo data, its message loop
// and shutdown, headless. Scripted key presses reach the menus through the
// event queue, as the keyboard's would: Quick race, Next, Race. The real
// race session then runs on the demo oval against the computer drivers
// (the player's car is handed to a computer driver once the green flag is
// out) until the player's finish ends it; the menus come back on the
// results page with every car's row filled; Continue, Quit and the
// question's Quit end the program through its normal shutdown with the quit
// code 0.
//
// A fake clock drives the game: each pass of the main loop moves it on, a
// quarter of a second in the race (the physics frames of one displayed
// frame) and a fiftieth in the menus; the splash and billboard pictures
// wait on it too. The director of the road is the oldest entry of the
// callback stack, so it runs first in every pass of the loop. With
// RVA2_TEST_FRAMES naming a folder, the pages are written there as PPM
// files.
//
// A second road starts the program as a network game from its command
// line: the network game list comes up with the message that the server
// cannot be joined (there is no client transport yet), OK goes back to the
// main menu and Quit ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "career/shop.h"
#include "platform/input.h"
#include "platform/net.h"
#include "platform/window.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/race_event.h"
#include "race/session_cars.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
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

constexpr double kMenuStep = 0.02, kRaceStep = 0.25;  // game seconds a pass
constexpr int kMaxPasses = 40000;                     // a road that never ends fails
constexpr int kLaps = 1;

void refused(const std::string& why);

// What the director saw on the road.
struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  std::vector<std::string> reached;  // pages and the race, in order
  MenuWalk walk{refused};            // the page the last key should lead to
  int main_menu_drawn = 0;
  int quit_question = 0;
  Rgb quit_box{}, quit_button{};  // the question's panel and its OK plate
  int race_frames = 0;
  int race_cars = 0;
  int player_car = -1;
  int handed_over = 0;
  std::vector<std::string> skins;  // of the race's cars, by slot
  int num_races = -1;
  std::vector<ResultRow> rows;
  std::string failure;
};
Road road;

void note(const std::string& what) {
  if (road.reached.empty() || road.reached.back() != what) road.reached.push_back(what);
}

// A key the queue refused: noted, the road goes on.
void refused(const std::string& why) { road.failure = why; }

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

void in_race() {
  road.time->advance_seconds(kRaceStep);
  note("race");
  ++road.race_frames;
  road.race_cars = car_count;
  road.player_car = race_event_player_car();
  if (road.skins.empty())
    for (int i = 0; i < car_count; ++i)
      road.skins.push_back(shop_car_skin(race_event_quick_race_slot(i).shop_entry));
  if (!road.handed_over && race_event_state().started) {
    // Nobody holds the wheel: a computer driver takes the player's car.
    car_set_control_source(road.player_car, kControlComputer, kMotionSimulated);
    road.handed_over = 1;
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  const std::string page = qsshell_current_page_name();
  // A lap that entered the records brings the best-times page over the
  // results.
  const bool records_page = road.walk.waiting_for == "QuickRaceResults" && page == "BestTimes";
  if (records_page)
    road.walk.waiting_for.clear();
  else if (!road.walk.arrived(page))
    return;
  if (qsshell_message_box_up()) {
    if (road.quit_question++ < 2) return;  // drawn first
    note("quit question");
    int w = 0;
    const std::vector<char> rgb = save_screen("session_quit_question", &w);
    if (w == 640 && rgb.size() == size_t(640 * 480 * 3)) {
      // Left of the main menu's panel, and inside the OK button's plate.
      road.quit_box = probe(rgb, w, 100, 250);
      road.quit_button = probe(rgb, w, 180, 298);  // left of its caption
    }
    road.walk.type("y", "");
    return;
  }
  note(page);
  if (page == "MainMenu" && road.reached.size() == 1) {
    if (road.main_menu_drawn++ == 0) return;  // drawn once first
    save_screen("session_main_menu");
    road.walk.type("q", "QuickRaceCar");
  } else if (page == "QuickRaceCar") {
    road.walk.type("r", "QuickRaceTrack");
  } else if (page == "QuickRaceTrack") {
    // A one-lap race keeps the run short.
    Store* s = qsshell_store();
    store_push_section(s, "quick race info");
    store_set_int(s, "quick race laps", kLaps);
    store_pop_section(s);
    road.walk.type("r", "QuickRaceResults");
  } else if (page == "BestTimes") {
    road.walk.type("b", "QuickRaceResults");  // Continue
  } else if (page == "QuickRaceResults") {
    if (road.rows.empty()) {
      road.rows = read_result_rows(8);
      store_push_section(main_store, "");
      road.num_races = store_get_int(main_store, "num races", -1);
      store_pop_section(main_store);
      return;  // drawn once first
    }
    save_screen("session_results");
    road.walk.type("c", "MainMenu");
  } else if (page == "MainMenu") {
    road.walk.type("x", "MainMenu");  // the quit question comes over the main menu
  }
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) menu_walk_fake_waits(road.time);
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

// The network road: the start-up opens the network game list while it
// connects, the connection cannot be made and says so; OK goes back to the main menu,
// and Quit ends the program.
uint16_t closed_loopback_port() {
  plat::NetAddr bound;
  const int s = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &bound);
  const int t = plat::net_tcp_listen({plat::kIpLoopback, 0}, &bound);
  plat::net_close(t);
  plat::net_close(s);
  return bound.port;
}

struct NetRoad {
  std::vector<std::string> reached;
  std::string message, comms_name;
  int step = 0;
};
NetRoad net_road;

void net_director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) menu_walk_fake_waits(road.time);
  road.time->advance_seconds(kMenuStep);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  const bool box = qsshell_message_box_up();
  if (net_road.reached.empty() || net_road.reached.back() != page + (box ? " box" : ""))
    net_road.reached.push_back(page + (box ? " box" : ""));
  if (net_road.step == 0 && box && road.passes > 2) {  // drawn first
    net_road.message = shell_text("message box", "message text");
    store_push_section(main_store, "comms settings");
    const char* name = store_get_string(main_store, "player name", "");
    net_road.comms_name = name ? name : "";
    store_pop_section(main_store);
    save_screen("session_network_error");
    road.walk.type("o", "");
    net_road.step = 1;
  } else if (net_road.step == 1 && !box && page == "MainMenu") {
    road.walk.type("x", "");
    net_road.step = 2;
  } else if (net_road.step == 2 && box) {
    road.walk.type("y", "");
    net_road.step = 3;
  }
}

// The shortest road: the main menu, Quit, and Quit again on its question.
void quit_director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) menu_walk_fake_waits(road.time);
  road.time->advance_seconds(kMenuStep);
  if (!qsshell_is_active()) return;
  if (qsshell_message_box_up()) {
    if (road.quit_question++ < 2) return;  // drawn first
    note("quit question");
    if (road.quit_question == 3) road.walk.type("y", "");
    return;
  }
  note(qsshell_current_page_name());
  if (road.main_menu_drawn++ == 1) road.walk.type("x", "");  // drawn once first
}

// A director on the program's callback stack for one road only, for the
// roads that look at the stack after the program's shutdown (menu_walk_run
// takes its director off before they could): a road that stops before the
// program's shutdown empties the stack must not leave it to drive the next
// test's road.
struct DirectorOnStack {
  explicit DirectorOnStack(void (*f)()) : frame(f) { shell_callback_push(frame, nullptr, nullptr); }
  ~DirectorOnStack() { shell_callback_remove(frame); }
  void (*frame)();
};

class QuickRaceSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.built()) << demo_.builder_errors(); }
  // The program's settings and documents go to the test's own folder, and
  // it runs in the game folder.
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

TEST_F(QuickRaceSession, MainMenuToARaceAgainstTheComputerAndItsResultsThenQuit) {
  FakeTime time;
  road = Road();
  road.time = &time;
  const int code = menu_walk_run(director, "-nointro -noexecheck");

  EXPECT_EQ(road.failure, "");
  // The quit question's Quit posts the quit message with code 0: success.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.reached, (std::vector<std::string>{"MainMenu", "QuickRaceCar", "QuickRaceTrack",
                                                    "race", "BestTimes", "QuickRaceResults",
                                                    "MainMenu", "quit question"}));
  // The quit question is drawn over the main menu after the race: its dark
  // panel beside the menu's and its light button plates on the panel.
  EXPECT_TRUE(near(road.quit_box, Rgb{24, 40, 74}, 16)) << testing::PrintToString(road.quit_box);
  EXPECT_TRUE(near(road.quit_button, Rgb{231, 235, 247}, 16))
      << testing::PrintToString(road.quit_button);
  EXPECT_EQ(road.handed_over, 1);
  // The player's car has a colour of its own among the computer cars.
  ASSERT_EQ(road.skins.size(), size_t(road.race_cars));
  ASSERT_GE(road.player_car, 0);
  EXPECT_EQ(std::count(road.skins.begin(), road.skins.end(), road.skins[size_t(road.player_car)]),
            1)
      << testing::PrintToString(road.skins);
  EXPECT_GT(road.race_frames, 40);
  EXPECT_EQ(road.num_races, 1);
  // Every car of the race has its row, in finishing order, the rows below
  // empty. The winner and the player (who finished: the session ended on
  // the player's finish) have their times; a car still on its lap when the
  // session ended has the end of that lap; only a car that dropped out
  // shows "DNF" for its times.
  ASSERT_GE(road.race_cars, 2);
  ASSERT_EQ(road.rows.size(), 8u);
  int players = 0;
  for (int r = 0; r < 8; ++r) {
    const ResultRow& row = road.rows[size_t(r)];
    SCOPED_TRACE("row " + std::to_string(r) + ": " + row.driver);
    if (r >= road.race_cars) {
      EXPECT_EQ(row.pos + row.driver + row.best_lap + row.laps + row.race_time, "");
      continue;
    }
    EXPECT_EQ(row.pos, std::to_string(r + 1));
    EXPECT_NE(row.driver, "");
    EXPECT_EQ(row.laps, std::to_string(kLaps));
    EXPECT_NE(row.best_lap, "");
    EXPECT_EQ(row.race_time == "DNF", row.best_lap == "DNF");
    if (row.driver != "Player (0)" && r > 0) continue;
    EXPECT_NE(row.race_time, "DNF");
    EXPECT_NE(row.race_time.find('.'), std::string::npos) << row.race_time;  // "1:23.45"
    players += row.driver == "Player (0)";
  }
  EXPECT_EQ(players, 1);
  // The normal shutdown ran: the game store was saved and freed.
  EXPECT_EQ(main_store, nullptr);
  EXPECT_EQ(qsshell_is_active(), 0);
}

}  // namespace

// A join from the command line enters the lobby as the menus' join does;
// a refused connect tells why there and leads back to the main menu, whose
// keys work again.
TEST_F(QuickRaceSession, ANetworkStartEntersTheLobbyAndTellsWhyTheServerCannotBeJoined) {
  std::string error;
  ASSERT_TRUE(loopback_lan_game_store(demo_.game(), RVA2_PACKTOOL_PATH, "", &error)) << error;
  FakeTime time;
  road = Road();
  road.time = &time;
  net_road = NetRoad();
  // A loopback port that was free a moment ago: the connect is refused.
  const std::string command = "-connect 127.0.0.1:" + std::to_string(closed_loopback_port()) +
                              " -name \"Ace Driver\" -noexecheck";
  const int code = menu_walk_run(net_director, command.c_str());

  EXPECT_EQ(road.failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(net_road.reached, (std::vector<std::string>{"NetChatroom", "NetChatroom box",
                                                        "MainMenu", "MainMenu box"}));
  EXPECT_EQ(net_road.message, "unable to connect to server");
  EXPECT_EQ(net_road.comms_name, "Ace Driver");
  EXPECT_EQ(shell_network_mode, 1);
}

// The program run twice in one process, as a test runner or a restart
// would: each shutdown leaves the callback and window-procedure stacks
// empty (the director pushed before the start among them), so the second
// run sees only what its own start pushes and takes the same road.
TEST_F(QuickRaceSession, ASecondStartInTheSameProcessBeginsWithEmptyStacks) {
  FakeTime time;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    road = Road();
    road.time = &time;
    shell_callback_push(quit_director, nullptr, nullptr);

    const int code = shell_start("-nointro -noexecheck", nullptr);

    EXPECT_EQ(road.failure, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(road.reached, (std::vector<std::string>{"MainMenu", "quit question"}));
    EXPECT_EQ(shell_callback_count(), 0);
    EXPECT_EQ(shell_wndproc_count(), 0);
    EXPECT_EQ(main_store, nullptr);
    shell_callback_remove(quit_director);  // in case the shutdown left it
  }
}

namespace {

// The road of a quit in the middle of a race: the menus to a long quick
// race, then the quit message after some passes of the race, as the
// window's close would post it.
constexpr int kRacePassesBeforeQuit = 20;
int race_renders = -1;

void quit_in_race_director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) menu_walk_fake_waits(road.time);
  if (race_event_is_running()) {
    road.time->advance_seconds(kRaceStep);
    note("race");
    if (++road.race_frames == kRacePassesBeforeQuit) {
      race_renders = race_event_state().render_count;
      plat::msg_post_quit(0);
    }
    return;
  }
  road.time->advance_seconds(kMenuStep);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (!road.walk.arrived(page)) return;
  note(page);
  if (page == "MainMenu") {
    if (road.main_menu_drawn++ == 1) road.walk.type("q", "QuickRaceCar");  // drawn once first
  } else if (page == "QuickRaceCar") {
    road.walk.type("r", "QuickRaceTrack");
  } else if (page == "QuickRaceTrack") {
    Store* st = qsshell_store();
    store_push_section(st, "quick race info");
    store_set_int(st, "quick race laps", 20);
    store_pop_section(st);
    road.walk.type("r", "QuickRaceResults");
  }
}

}  // namespace

// The program quit in the middle of a race, twice in one process: the
// first shutdown leaves no race session and no race scene behind, so the
// second start comes up in the menus, loads its own race and draws it, and
// its shutdown ends as the first one did.
TEST_F(QuickRaceSession, AStartAfterAQuitInTheMiddleOfARaceRunsItsOwnRace) {
  FakeTime time;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    road = Road();
    road.time = &time;
    race_renders = -1;
    DirectorOnStack on_stack(quit_in_race_director);

    const int code = shell_start("-nointro -noexecheck", nullptr);

    EXPECT_EQ(road.failure, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(road.reached,
              (std::vector<std::string>{"MainMenu", "QuickRaceCar", "QuickRaceTrack", "race"}));
    EXPECT_EQ(road.race_frames, kRacePassesBeforeQuit);
    // Each pass of the race drew its frame.
    EXPECT_GE(race_renders, kRacePassesBeforeQuit - 2);
    EXPECT_EQ(shell_callback_count(), 0);
    EXPECT_EQ(main_store, nullptr);
  }
}

#include <set>
#include <utility>

#include "core/hook_record.h"
#include "rva2/wiring.h"

namespace {

// Ends the program at its first pass through the loop.
void quit_at_once() { plat::msg_post_quit(1); }

}  // namespace

// After the program's own start-up on the demo data every hook record the
// wiring names was installed exactly once, nothing else was installed, and
// the only null slots are those the one waiting list names (each of which
// is null indeed).
TEST_F(QuickRaceSession, StartUpInstallsEveryHookRecordOnceWithOnlyTheWaitingSlotsNull) {
  hook_registry_test_reset();
  EXPECT_EQ(menu_walk_run(quit_at_once, "-nointro -nocredits -noexecheck"), 1);

  std::set<std::string> named(wiring_records().begin(), wiring_records().end());
  for (const std::string& record : named) {
    const HookRecordInstalls* e = hook_registry_find(record.c_str());
    EXPECT_TRUE(e && e->installs == 1)
        << record << " installed " << (e ? e->installs : 0) << " times, expected once";
  }
  std::set<std::pair<std::string, size_t>> waiting;
  for (const WaitingSlot& w : wiring_waiting_slots()) waiting.insert({w.record, w.offset});
  std::set<std::pair<std::string, size_t>> null_slots;
  for (const HookRecordInstalls& e : hook_registry_installs()) {
    EXPECT_TRUE(named.count(e.record)) << e.record << " is installed but not among the records";
    for (size_t at : e.null_slots) {
      null_slots.insert({e.record, at});
      EXPECT_TRUE(waiting.count({e.record, at}))
          << e.record << ": the slot at byte " << at << " (slot " << at / sizeof(void*)
          << ") is null and the waiting list does not name it";
    }
  }
  for (const WaitingSlot& w : wiring_waiting_slots())
    EXPECT_TRUE(null_slots.count({w.record, w.offset}))
        << w.record << "." << w.slot << " is listed as waiting for " << w.area << " but is wired";
}

#include "shell/named_functions.h"

// After the program's own start-up every entry of the four named-function
// tables has a function of its own: the shell's, or one the wiring
// installed under its name.
TEST_F(QuickRaceSession, StartUpGivesEveryNamedFunctionEntryAFunctionOfItsOwn) {
  EXPECT_EQ(menu_walk_run(quit_at_once, "-nointro -nocredits -noexecheck"), 1);

  std::vector<std::string> missing;
  const auto check = [&](ShellFunctionKind kind, const char* table, const char* name) {
    if (!named_functions_entry_built(kind, name))
      missing.push_back(std::string(table) + " " + name);
  };
  for (const ShellCommand& c : kShellCommands)
    check(ShellFunctionKind::kCommand, "command", c.name);
  for (const ShellFeeder& f : kShellFeeders) check(ShellFunctionKind::kFeeder, "feeder", f.name);
  for (const ShellToggleFeeder& f : kShellToggleFeeders)
    check(ShellFunctionKind::kToggleFeeder, "toggle feeder", f.name);
  for (const ShellFocusHandler& f : kShellFocusHandlers)
    check(ShellFunctionKind::kFocusHandler, "focus handler", f.name);
  EXPECT_EQ(missing, std::vector<std::string>{});
}
