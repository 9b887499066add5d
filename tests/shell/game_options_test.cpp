// The game-logic option commands: each toggle inverts its game-store key and
// its feeder shows it; the damage option steps through its levels and shows
// their texts. All are reached through the named tables.
#include "shell/game_options.h"

#include <ostream>
#include <string>

#include "shell/named_functions.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/case_names.h"

namespace {

// Each test runs against a newly created game store that is both main_store and the thread's
// current store, so no option is stored at first and the feeders have to fall back on their
// defaults. The shell's own store, reached with store(), is a different one.
class GameOptionsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    saved_game_ = main_store;
    saved_current_ = thread_context()->current_store;
    main_store = store_create();
    thread_context()->current_store = main_store;
  }
  void TearDown() override {
    // Both globals are plain pointers: the current store is put back before the test's store is
    // freed, and main_store still names that store when store_free takes it.
    thread_context()->current_store = saved_current_;
    store_free(main_store);
    main_store = saved_game_;
    ShellFixture::TearDown();
  }
  static int game_int(const char* section, const char* key) {
    store_push_section(main_store, section);
    // The fallback of -1 is none of the values the tests expect, so a command that stored nothing
    // fails the comparison.
    const int value = store_get_int(main_store, key, -1);
    store_pop_section(main_store);
    return value;
  }
  static void set_game_int(const char* section, const char* key, int value) {
    store_push_section(main_store, section);
    store_set_int(main_store, key, value);
    store_pop_section(main_store);
  }
  Store* saved_game_ = nullptr;
  Store* saved_current_ = nullptr;
};

struct ToggleCase {
  const char* name;
  const char* command;
  const char* feeder;
  const char* section;
  const char* key;
  // What the feeder reports while the key is missing. It must be 0 or 1, because the test works
  // out the inverted value as 1 - def.
  int def;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's bytes.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
class GameToggle : public GameOptionsTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(GameToggle, InvertsItsKeyAndTheFeederShowsIt) {
  const ToggleCase& c = GetParam();
  ShellCommandFn toggle = named_command(c.command);
  ShellToggleFeederFn shown = named_toggle_feeder(c.feeder);
  ASSERT_NE(toggle, nullptr);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown(0), c.def);  // the key is not stored yet
  toggle();
  // The first toggle has to start from the default, not from 0: "race_info" (def 1) stores 0 and
  // then 1, while "tyre_wear" (def 0) stores 1 and then 0.
  EXPECT_EQ(game_int(c.section, c.key), 1 - c.def);
  EXPECT_EQ(shown(0), 1 - c.def);
  EXPECT_EQ(shown(1), 1 - c.def);  // the argument does not matter
  toggle();
  EXPECT_EQ(game_int(c.section, c.key), c.def);
  EXPECT_EQ(shown(0), c.def);
  // Any value other than 0 counts as on.
  set_game_int(c.section, c.key, 2);
  // From 2 the result must be 0; plain arithmetic such as 1 - 2 would store -1.
  toggle();
  EXPECT_EQ(game_int(c.section, c.key), 0);
}

const ToggleCase kToggleCases[] = {
    {"tyre_wear", "toggle_tyrewear_option", "get_tyrewear_option", "", "tyre wear", 0},
    {"yellow_flags", "toggle_flags_option", "get_flags_option", "", "black yellow flags", 0},
    {"auto_reverse", "toggle_autoreverse", "get_autoreverse_option", "", "auto reverse", 0},
    {"cockpit_jitter", "toggle_jitter_option", "get_jitter_option", "", "cockpit jitter", 0},
    {"race_info", "toggle_race_info", "get_race_info_option", "", "race info", 1},
    {"tearoffs", "toggle_tearoffs", "get_tearoffs_option", "game logic options", "tearoffs", 1},
    {"car_tags", "toggle_car_tags", "get_car_tags_option", "game logic options", "car tags", 1},
};
INSTANTIATE_TEST_SUITE_P(Options, GameToggle, ::testing::ValuesIn(kToggleCases), case_name);

TEST_F(GameOptionsTest, DamageStepsThroughItsThreeLevelsBothWaysAndShowsTheirTexts) {
  use_texts("438 = \"Off\"\n43 = \"Half\"\n617 = \"Full\"\n");
  ShellFeederFn shown = named_feeder("get_damage_option");
  ASSERT_NE(shown, nullptr);

  EXPECT_STREQ(shown(0), "Off");
  // Indexed by the stored level, in the order of text numbers 438, 43 and 617.
  const char* texts[] = {"Off", "Half", "Full"};
  // Starting from the missing key, which counts as level 0, the third step wraps from 2 to 0.
  for (int expected : {1, 2, 0}) {
    named_command("change_damage_next")();
    EXPECT_EQ(game_int("", "car damage"), expected);
    EXPECT_STREQ(shown(0), texts[expected]);
  }
  // The loop above ended at level 0, so the first step back already wraps to 2, and the fourth
  // does so again.
  for (int expected : {2, 1, 0, 2}) {
    named_command("change_damage_prev")();
    EXPECT_EQ(game_int("", "car damage"), expected);
  }
  // A level outside 0 .. 2 shows as off and steps on from off.
  set_game_int("", "car damage", 5);
  EXPECT_STREQ(shown(0), "Off");
  named_command("change_damage_next")();
  // The bad level is taken as 0 before the step: 5 becomes 1, neither 6 nor (5 + 1) % 3 = 0.
  EXPECT_EQ(game_int("", "car damage"), 1);
}

// One command changes four things: the type word in the game store, the display text in the
// shell's store, the auto reverse key and the disabled flag of that option's button. The page and
// button names must match those used here for the flag to be checked.
TEST_F(GameOptionsTest, TheTransmissionSwitchesBetweenAutoAndManualAndTheAutoReverseFollows) {
  MenuSource src = pages({"OptionsGame"});
  src.pages[0].controls.push_back(fixture_control(kControlImage, "picAutoReverse"));
  src.pages[0].buttons.push_back(fixture_button(kButtonPlain, "pbAutoReverse", {"picAutoReverse"}));
  load(src);
  use_texts("47 = \"Automatic\"\n350 = \"Manual\"\n");
  const int button = qsshell_find_button(page("OptionsGame"), "pbAutoReverse");
  auto transmission = [this] {
    store_push_section(store(), "player data");
    const std::string text = store_get_string(store(), "transmission", "(none)");
    store_pop_section(store());
    return text;
  };
  auto box = [] {
    store_push_section(main_store, "");
    const std::string type = store_get_string(main_store, "transmission type", "(none)");
    store_pop_section(main_store);
    return type;
  };
  // Turned on first, so that the 0 read after the switch to manual can only come from the command.
  set_game_int("", "auto reverse", 1);
  named_command("change_transmission")();  // from the default automatic
  EXPECT_EQ(box(), "manual");
  EXPECT_EQ(transmission(), "Manual");
  EXPECT_EQ(game_int("", "auto reverse"), 0);
  EXPECT_TRUE(qsshell_button(button).flags & kButtonDisabled);
  named_command("change_transmission")();
  EXPECT_EQ(box(), "auto");
  EXPECT_EQ(transmission(), "Automatic");
  EXPECT_EQ(game_int("", "auto reverse"), 0);  // left for the player to turn on again
  EXPECT_FALSE(qsshell_button(button).flags & kButtonDisabled);
}

}  // namespace
