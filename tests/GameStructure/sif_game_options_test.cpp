// The game option families: each prev/next command brings the stored value
// into its range, steps it and holds it there; the handling slider and the
// starting levels write their settings.
#include "GameStructure/sif_game_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

// Gives each test a main store and a shell store of its own, with the option commands registered
// afresh by name. A test writes a setting straight into a store, runs a command found by its name,
// and reads back what the command left in the main store. Nothing is kept between tests, so the
// order they run in does not matter.
class GameOptionFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_main_ = main_store;
    main_store = store_create();
    // The thread's current store has to follow main_store, or code that goes through the thread
    // context would work on a different store from the one the tests read.
    thread_context()->current_store = main_store;
    shell_ = store_create();
    qsshell_set_store(shell_);
    // The name table is emptied before the commands are installed, so a lookup finds just what
    // this set-up registered.
    named_functions_test_reset();
    sif_install_game_option_commands();
    sif_game_options_test_reset();
  }
  void TearDown() override {
    // The shell lets go of its store before the store is freed, so it is not left holding a dead
    // pointer; the thread context is cleared below for the same reason.
    qsshell_set_store(nullptr);
    store_free(shell_);
    store_free(main_store);
    main_store = saved_main_;
    thread_context()->current_store = nullptr;
    named_functions_test_reset();
  }
  static int game_int(const char* section, const char* key) {
    store_push_section(main_store, section);
    // The fallback -99 lies outside every expected value, so a setting that was never written
    // fails the comparison instead of passing as a real 0.
    const int v = store_get_int(main_store, key, -99);
    store_pop_section(main_store);
    return v;
  }
  static void set_game_int(const char* section, const char* key, int value) {
    store_push_section(main_store, section);
    store_set_int(main_store, key, value);
    store_pop_section(main_store);
  }
  static float game_float(const char* section, const char* key) {
    store_push_section(main_store, section);
    const float v = store_get_float(main_store, key, -99.0f);
    store_pop_section(main_store);
    return v;
  }
  Store* shell_ = nullptr;
  Store* saved_main_ = nullptr;
};

struct StepCase {
  const char* name;
  const char* key;
  const char* command;
  int stored;  // -100: no stored value
  int expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
class GameOptionStep : public GameOptionFamilies, public ::testing::WithParamInterface<StepCase> {};

TEST_P(GameOptionStep, ClampsThenStepsAndHoldsInRange) {
  const StepCase& c = GetParam();
  // With -100 the key is left unset, so the command has to start from its own default.
  if (c.stored != -100) set_game_int("game logic options", c.key, c.stored);
  ShellCommandFn step = named_command(c.command);
  // ASSERT ends the test here, since calling a null function pointer on the next line would crash
  // the whole run.
  ASSERT_NE(step, nullptr);
  step();
  EXPECT_EQ(game_int("game logic options", c.key), c.expected);
}

// The out-of-range cases fix the order of clamping and stepping. A stored race length of 7 is
// first brought to 3, then prev gives 2; stepping first would give 6, clamped to 3. Next from 7
// stays at 3, and prev from -5 goes to 0 and is held there.
const StepCase kStepCases[] = {
    {"opponents_next_from_default", "career opponents", "sif_next_career_opponents", -100, 1},
    {"opponents_next_at_top_stays", "career opponents", "sif_next_career_opponents", 2, 2},
    {"opponents_prev_from_below_range", "career opponents", "sif_prev_career_opponents", -5, 0},
    {"difficulty_prev_at_zero_stays", "career difficulty", "sif_prev_career_difficulty", 0, 0},
    {"difficulty_next", "career difficulty", "sif_next_career_difficulty", 1, 2},
    {"race_length_prev_from_above_range", "career race length", "sif_prev_career_race_length", 7,
     2},
    {"race_length_next_from_above_range", "career race length", "sif_next_career_race_length", 7,
     3},
    {"handling_next_to_top", "handling difficulty", "sif_next_handling_difficulty", 2, 3},
    {"handling_prev", "handling difficulty", "sif_prev_handling_difficulty", 3, 2},
};
INSTANTIATE_TEST_SUITE_P(Families, GameOptionStep, ::testing::ValuesIn(kStepCases), case_name);

TEST_F(GameOptionFamilies, TheHandlingSliderClampsTheSimulationLevel) {
  // The slider runs in hundredths of the level: 60 gives 0.6, while 150 and -20 would give 1.5 and
  // -0.2 and are held at 1 and 0. The first element spells out std::pair so that the bare braces
  // after it have a type to convert to.
  for (const auto& [handling, level] : {std::pair{150.0f, 1.0f}, {-20.0f, 0.0f}, {60.0f, 0.6f}}) {
    store_push_section(shell_, "player data");
    store_set_float(shell_, "handling", handling);
    store_pop_section(shell_);
    named_command("sif_simulation_level")();
    EXPECT_FLOAT_EQ(game_float("drive options", "simulation level"), level) << handling;
  }
}

struct LevelCase {
  const char* name;
  const char* command;
  float simulation;
  // The difficulty also serves as the level's row number in the toggle feeder check.
  int difficulty, damage, flags;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
class StartingLevel : public GameOptionFamilies, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(StartingLevel, AppliesItsSettingsAndClearsTheFirstRunMarker) {
  const LevelCase& c = GetParam();
  // The marker starts at 1, so the 0 read at the end can only come from the commands.
  set_game_int("game logic options", "show intro screen", 1);
  named_command(c.command)();
  // The level command makes the choice and this one applies it, so it has to run second.
  named_command("sif_set_starting_level_options")();
  EXPECT_FLOAT_EQ(game_float("drive options", "simulation level"), c.simulation);
  EXPECT_EQ(game_int("game logic options", "career difficulty"), c.difficulty);
  EXPECT_EQ(game_int("game logic options", "handling difficulty"), c.difficulty);
  EXPECT_EQ(game_int("", "car damage"), c.damage);
  EXPECT_EQ(game_int("", "black yellow flags"), c.flags);
  EXPECT_EQ(game_int("game logic options", "show intro screen"), 0);
  ShellToggleFeederFn chosen = named_toggle_feeder("sif_get_starting_level");
  // Exactly one row reads as chosen: for amateur the feeder gives 0, 1, 0.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(chosen(n), n == c.difficulty ? 1 : 0) << n;
}

const LevelCase kLevelCases[] = {
    {"novice", "sif_set_starting_level_novice", 0.0f, 0, 0, 0},
    {"amateur", "sif_set_starting_level_amateur", 0.6f, 1, 1, 0},
    {"professional", "sif_set_starting_level_professional", 1.0f, 2, 2, 1},
};
INSTANTIATE_TEST_SUITE_P(Levels, StartingLevel, ::testing::ValuesIn(kLevelCases), case_name);

TEST_F(GameOptionFamilies, AnEventFormatOutsideItsTwoValuesIsFatal) {
  named_command("sif_change_event_format")();
  EXPECT_EQ(game_int("game logic options", "event format"), 1);
  named_command("sif_change_event_format")();
  EXPECT_EQ(game_int("game logic options", "event format"), 0);
  // The command only flips between 0 and 1, so the bad value is stored directly; the feeder then
  // refuses it when it reads the setting.
  set_game_int("game logic options", "event format", 4);
  EXPECT_FATAL(named_feeder("sif_get_event_format")(0), "invalid event format 4");
}

}  // namespace
