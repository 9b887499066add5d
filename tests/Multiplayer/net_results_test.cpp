// The results of a network race in the demo menus: the rows of the results
// page from the client list, the scroll that keeps the local player's place
// on the page, and the race appended to "mr_results.txt".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Multiplayer/clientlist.h"
#include "Multiplayer/net_results.h"
#include "Multiplayer/netcmds_shell.h"
#include "NetClient/interface.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "rva2/wiring.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/support/demo_shell_fixture.h"

namespace {

// Checks the network results page by filling client list slots by hand and reading back what the
// page makes of them. The fixture builds a main store, the catalogues, the shell and the client
// list, in that order, and takes them down again. Each test opens the chat room page, writes its
// players with slot() and calls net_results_show(); it then looks at the row strings in the
// shell's store, the drawn page, the results file or the owner of the keys. A test is skipped
// where the shell cannot open the page.
class NetResults : public DemoShellTest {
 protected:
  NetResults() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be tested here before going on.
    if (HasFatalFailure()) return;
    // The race is appended, so a file left by an earlier test would upset the checks on how it
    // starts.
    std::remove("mr_results.txt");
    net_results_test_reset();
    main_store = store_create();
    thread_context()->current_store = main_store;
    store_set_filename(main_store, "data\\rva2.str");
    ASSERT_EQ(store_load(main_store), 0);
    // Set after the load, so the loaded file cannot replace it, and before the track list is
    // built.
    store_set_string(main_store, "track data source", "oval");
    wiring_language_store();
    language_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    start_shell();
    clientlist_open();
    own_ = GetClientID();
    // Keeps own_ a valid index into client_slots even when the transport gives no slot in range.
    if (own_ < 0 || own_ >= kClientSlots) own_ = 0;
  }
  void free_program_state() override {
    clientlist_close();
    net_results_test_reset();
    skinlist_free();
    carlist_free();
    tracklist_free();
    // The store is null if SetUp stopped before creating it.
    if (main_store) store_free(main_store);
    main_store = nullptr;
    thread_context()->current_store = nullptr;
  }
  // A slot of the last race: `role` 0 finished in `place`, 1 not finished.
  void slot(int i, const char* name, int role, int place, float time, float best, int laps) {
    ClientSlot& c = client_slots[i];
    c.in_use = 1;
    std::snprintf(c.player_name, sizeof c.player_name, "%s", name);
    c.car_number = i;
    std::snprintf(c.skin_name, sizeof c.skin_name, "demo_red");
    // Points into the slot's own buffer, so it stays valid after this call.
    c.skin_to_show = c.skin_name;
    c.result_role = uint8_t(role);
    c.result_position = uint8_t(place);
    c.race_time = time;
    c.best_lap = best;
    c.laps = laps;
  }
  // Rows count from the top of the page, not of the list: row("net results", "pos", 2) reads the
  // key "pos 2". A missing key gives "?", so a row expected to be blank must really have been
  // written as an empty string.
  static std::string row(const char* section, const char* key, int n) {
    store_push_section(qsshell_store(), section);
    const char* v = store_get_string(qsshell_store(),
                                     (std::string(key) + " " + std::to_string(n)).c_str(), "?");
    std::string out = v ? v : "?";
    store_pop_section(qsshell_store());
    return out;
  }
  // Binary mode keeps the line ends as written; a file that cannot be opened gives an empty
  // string.
  static std::string file() {
    std::ifstream in("mr_results.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  int own_ = 0;
};

TEST_F(NetResults, FinishersTakeTheRowOfTheirPlaceAndTheUnfinishedFollowTheLast) {
  std::string why;
  if (!open_shell("NetChatroom", &why)) GTEST_SKIP() << why;
  slot(own_, "Ana", 0, 1, 62.5f, 30.25f, 2);
  slot((own_ + 1) % kClientSlots, "Bo", 0, 3, 70.0f, 33.0f, 2);
  slot((own_ + 2) % kClientSlots, "Cy", 1, 0, 0.0f, -1.0f, 1);
  net_results_show();
  EXPECT_STREQ(qsshell_current_page_name(), "NetResults");
  // Places 1 and 3 take rows 0 and 2, nobody holds place 2, and the unfinished car goes to row 3:
  // four rows with the gap counted.
  EXPECT_EQ(net_results_row_count(), 4);
  draw("net_results");
  // The first row's driver is text on the page; the empty second row is not.
  EXPECT_TRUE(has_text(int(0.13 * 640), int(0.45 * 640), int(0.145 * 480)));
  EXPECT_FALSE(has_text(int(0.13 * 640), int(0.45 * 640), int(0.19 * 480)));
  struct Want {
    int row;
    const char *pos, *driver, *best, *time, *points;
  };
  const Want wants[] = {{0, "1", "Ana", "30.25", "1:02.50", "4"},
                        {1, "", "", "", "", ""},
                        {2, "3", "Bo", "33.00", "1:10.00", "1"},
                        {3, "DNF", "Cy", "DNF", "DNF", "0"},
                        {4, "", "", "", "", ""}};
  for (const Want& w : wants) {
    SCOPED_TRACE("row " + std::to_string(w.row));
    EXPECT_EQ(row("net results", "pos", w.row), w.pos);
    EXPECT_EQ(row("net results", "driver", w.row), w.driver);
    EXPECT_EQ(row("net results", "best lap", w.row), w.best);
    EXPECT_EQ(row("net results", "race time", w.row), w.time);
    EXPECT_EQ(row("net results", "points", w.row), w.points);
  }
}

TEST_F(NetResults, APlayerPlacedTwelfthSeesPlacesFiveToTwelveAndTheScrollStopsAtBothEnds) {
  std::string why;
  if (!open_shell("NetChatroom", &why)) GTEST_SKIP() << why;
  for (int place = 1; place <= 12; ++place) {
    // Place 12 gives own_ itself and place 1 gives own_ + 11, wrapped round the slot count.
    const int i = (own_ + 12 - place) % kClientSlots;  // the own slot is 12th
    slot(i, ("P" + std::to_string(place)).c_str(), 0, place, 60.0f + float(place), 30.0f, 3);
  }
  net_results_show();
  EXPECT_EQ(net_results_first_row(), 4);
  EXPECT_EQ(row("net results", "pos", 0), "5");
  EXPECT_EQ(row("net results", "pos", 7), "12");
  net_results_down();  // 12 rows, 8 shown: row 4 is the last first row
  EXPECT_EQ(net_results_first_row(), 4);
  // Four steps reach the top from row 4; the other two must change nothing.
  for (int i = 0; i < 6; ++i) net_results_up();
  EXPECT_EQ(net_results_first_row(), 0);
  EXPECT_EQ(row("net results", "pos", 0), "1");
}

TEST_F(NetResults, TheResultsFileIsAppendedToAndStartsWithOneStarLine) {
  std::string why;
  if (!open_shell("NetChatroom", &why)) GTEST_SKIP() << why;
  slot(own_, "Ana%s", 0, 1, 62.5f, 30.25f, 2);  // a name is text, never a format
  slot((own_ + 1) % kClientSlots, "Bo", 1, 0, 0.0f, 31.5f, 1);
  net_results_show();
  // The second call stands for a second race, which must follow the first in the file.
  net_results_show();
  const std::string text = file();
  const std::string stars(80, '*');
  // Searching backwards from position 0 can match only at the very start of the file.
  EXPECT_EQ(text.rfind(stars + "\n", 0), 0u) << text;
  const size_t second = text.find("Multiplayer race ended at: ");
  ASSERT_NE(second, std::string::npos) << text;
  // The search above stopped at the first heading, so starting one character past it succeeds only
  // if there is another.
  EXPECT_NE(text.find("Multiplayer race ended at: ", second + 1), std::string::npos) << text;
  EXPECT_EQ(text.find(stars + "\n" + stars), std::string::npos) << "one star line at the start";
  EXPECT_NE(text.find("Name   : Demo Oval\n"), std::string::npos) << text;
  // The place is padded to three characters, as wide as DNF: with own_ at 0 this is "  1 | Ana%s
  // (0)".
  const std::string first = "  1 | " + std::string("Ana%s (") + std::to_string(own_) + ")";
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_NE(text.find("\nDNF | Bo ("), std::string::npos) << text;
  // An unfinished player who has a best lap keeps it in the file; only the race time becomes DNF.
  EXPECT_NE(text.find("|    31.50 |        DNF |   1\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// The results page over the lobby takes the keys: the lobby's chat line,
// which the lobby's frame keeps focused on its own page, gives them up.
TEST_F(NetResults, TheResultsPageTakesTheKeysFromTheHiddenChatLine) {
  std::string why;
  if (!open_shell("NetChatroom", &why)) GTEST_SKIP() << why;
  const int box = qsshell_find_button(qsshell_find_page("NetChatroom"), "ebChatline");
  ASSERT_GE(box, 0);
  // The chat line must own the keys first, or the last check would pass without the page having
  // taken anything.
  qsshell_net_update_kick_buttons();
  ASSERT_EQ(qsshell_input_owner(), box);
  slot(own_, "Ana", 0, 1, 62.5f, 30.25f, 2);
  net_results_show();
  ASSERT_STREQ(qsshell_current_page_name(), "NetResults");
  // The same update that focused the chat line above must not do so while the results page is
  // current.
  qsshell_net_update_kick_buttons();
  EXPECT_NE(qsshell_input_owner(), box);
}

}  // namespace
