/*
 * Runs menu scripts against the shell store and checks what they leave in the store, on the page
 * stack and in the pending requests. Most behaviour is covered by a table of cases, each of which
 * fills the store, writes a button's script and checks the outcome, while one shared test body
 * loads the pages and runs the script. Scripts that must stop the program, and raw opcode words,
 * have tests of their own. Keys given without a section are looked up in the store's current
 * section, so the body selects "s" just before the run.
 */
#include <functional>

#include "shell/shell.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// One row of the table. The name also becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct ScriptCase {
  const char* name;
  std::function<void(Store*)> before;       // sets the shell store up
  std::function<void(MenuScript&)> script;  // the button's script on page "Main"
  std::function<void(Store*)> check;
};
// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public ShellFixture, public ::testing::WithParamInterface<ScriptCase> {};

std::string text_of(Store* s, const char* section, const char* key) {
  store_push_section(s, section);
  // The default makes a missing key show up as "(none)" in a failed comparison.
  const char* t = store_get_string(s, key, "(none)");
  std::string out = t;
  store_pop_section(s);
  return out;
}
int int_of(Store* s, const char* section, const char* key) {
  store_push_section(s, section);
  // No case expects -999, so a missing key can't pass for a result.
  int v = store_get_int(s, key, -999);
  store_pop_section(s);
  return v;
}
// Lists the sections a group can choose from and sets the zero-based index of the current one.
// Entries from an earlier call with the same name are replaced.
void group(Store* s, const char* name, std::vector<const char*> sections, int index) {
  store_push_section(s, "group sections");
  store_set_string_array(s, name, sections.data(), int(sections.size()));
  store_pop_section(s);
  store_push_section(s, "group index");
  store_set_int(s, name, index);
  store_pop_section(s);
}

TEST_P(ScriptTest, RunsOnTheShellStore) {
  MenuSource src = pages({"Main", "Next", "Default"});
  MenuSourceButton b = fixture_button(kButtonPlain, "run", {});
  // The script must be written before push_back(), which copies the button into the page.
  GetParam().script(b.script);
  src.pages[0].buttons.push_back(b);
  GetParam().before(store());
  load(src);
  // Selected after the load and without a matching pop, so it is still the current section when
  // the script runs.
  store_set_section(store(), "s");
  qsshell_run_script(qsshell_button_script(qsshell_find_button(page("Main"), "run")));
  GetParam().check(store());
}

// Wraps a setup step so that it writes to section "s" and leaves the section stack as it was. The
// function is captured by value because the wrapper outlives this call.
auto in_s(std::function<void(Store*)> f) {
  return [f](Store* s) {
    store_push_section(s, "s");
    f(s);
    store_pop_section(s);
  };
}

// The first three cases cover limits: 7 + 5 is 12 and is held at 10, 3 + 5 gives 8 below the
// bound, and 0 - 1 stays at the lower bound 0. The last argument builds the test names from the
// case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptTest,
    ::testing::Values(
        ScriptCase{"AddToTextKeyStopsAtTheBound",
                   in_s([](Store* s) { store_set_string(s, "k", "7"); }),
                   [](MenuScript& m) { m.add("k", 5, 10); },
                   [](Store* s) { EXPECT_EQ(text_of(s, "s", "k"), "10"); }},
        ScriptCase{"AddToIntegerKeyBelowTheBound", in_s([](Store* s) { store_set_int(s, "k", 3); }),
                   [](MenuScript& m) { m.add("k", 5, 10); },
                   [](Store* s) { EXPECT_EQ(int_of(s, "s", "k"), 8); }},
        ScriptCase{"SubtractAtTheLowerBoundStays", in_s([](Store* s) { store_set_int(s, "k", 0); }),
                   [](MenuScript& m) { m.subtract("k", 1, 0); },
                   [](Store* s) { EXPECT_EQ(int_of(s, "s", "k"), 0); }},
        ScriptCase{"SetIntAndTextInTheCurrentSection", [](Store*) {},
                   [](MenuScript& m) { m.set_section("t").set_int("n", -4).set_text("x", "a b"); },
                   [](Store* s) {
                     // The script's own set_section moved the current section from "s" to "t", so
                     // both values land there.
                     EXPECT_EQ(int_of(s, "t", "n"), -4);
                     EXPECT_EQ(text_of(s, "t", "x"), "a b");
                   }},
        ScriptCase{"CycleForwardFromATextNotInTheListTakesTheFirst",
                   [](Store* s) {
                     group(s, "g", {"car"}, 0);
                     store_push_section(s, "car");
                     const char* list[] = {"red", "green", "blue"};
                     store_set_string_array(s, "colours", list, 3);
                     // "pink" has no position in the list to step from, so going forward starts at
                     // the first entry.
                     store_set_string(s, "colour", "pink");
                     store_pop_section(s);
                   },
                   [](MenuScript& m) { m.cycle_forward("g", "colours", "colour"); },
                   [](Store* s) { EXPECT_EQ(text_of(s, "car", "colour"), "red"); }},
        ScriptCase{"CycleBackFromATextNotInTheListTakesTheLast",
                   [](Store* s) {
                     group(s, "g", {"car"}, 0);
                     store_push_section(s, "car");
                     const char* list[] = {"red", "green", "blue"};
                     // No "colour" is stored here at all; the missing key counts as not in the
                     // list, and going back yields the last entry, "blue".
                     store_set_string_array(s, "colours", list, 3);
                     store_pop_section(s);
                   },
                   [](MenuScript& m) { m.cycle_back("g", "colours", "colour"); },
                   [](Store* s) { EXPECT_EQ(text_of(s, "car", "colour"), "blue"); }},
        ScriptCase{"GroupNextWrapsToTheFirst",
                   [](Store* s) {
                     // Index 1 is the last of two, so the next one is 0.
                     group(s, "g", {"a", "b"}, 1);
                   },
                   [](MenuScript& m) { m.group_next("g"); },
                   [](Store* s) { EXPECT_EQ(int_of(s, "group index", "g"), 0); }},
        ScriptCase{"GroupPrevWrapsToTheLast",
                   [](Store* s) {
                     // Going back from 0 lands on 2, the last index of three.
                     group(s, "g", {"a", "b", "c"}, 0);
                   },
                   [](MenuScript& m) { m.group_prev("g"); },
                   [](Store* s) { EXPECT_EQ(int_of(s, "group index", "g"), 2); }},
        ScriptCase{"NextPagePastTheLastPushesTheDefault",
                   [](Store* s) {
                     store_push_section(s, "seq");
                     // 3 is past the last page 2, so the default page is pushed and the counter
                     // stays at 3.
                     store_set_int(s, "next page", 3);
                     store_set_int(s, "last page", 2);
                     store_pop_section(s);
                   },
                   [](MenuScript& m) { m.next_page("seq", "Default"); },
                   [](Store* s) {
                     EXPECT_STREQ(qsshell_current_page_name(), "Default");
                     EXPECT_EQ(int_of(s, "seq", "next page"), 3);
                   }},
        ScriptCase{"NextPageWalksTheSequence",
                   [](Store* s) {
                     store_push_section(s, "seq");
                     // With no "next page" stored, the walk starts at "page 1" and leaves the
                     // counter at 2.
                     store_set_string(s, "page 1", "Next");
                     store_pop_section(s);
                   },
                   [](MenuScript& m) { m.next_page("seq", "Default"); },
                   [](Store* s) {
                     EXPECT_STREQ(qsshell_current_page_name(), "Next");
                     EXPECT_EQ(int_of(s, "seq", "next page"), 2);
                   }},
        ScriptCase{"GotoPageFindsItsEntry",
                   [](Store* s) {
                     store_push_section(s, "seq");
                     store_set_string(s, "page 1", "Default");
                     // The match is entry 2, so the counter is left at 3 and a later next_page
                     // would go on after it.
                     store_set_string(s, "page 2", "Next");
                     store_set_int(s, "last page", 2);
                     store_pop_section(s);
                   },
                   [](MenuScript& m) { m.goto_page("seq", "Next", "Default"); },
                   [](Store* s) {
                     EXPECT_STREQ(qsshell_current_page_name(), "Next");
                     EXPECT_EQ(int_of(s, "seq", "next page"), 3);
                   }},
        ScriptCase{"PopOfTheOnlyPageGoesOnWithTheScript", [](Store*) {},
                   [](MenuScript& m) { m.pop_page().push_page("Next"); },
                   [](Store*) {
                     // The pop at the bottom of the stack removes nothing and doesn't end the
                     // script: Main stays at 0 and Next goes on top at 1.
                     EXPECT_STREQ(qsshell_current_page_name(), "Next");
                     EXPECT_EQ(qsshell_page_stack_top(), 1);
                   }},
        ScriptCase{"RaceRequestWaitsForTheFrame", [](Store*) {},
                   [](MenuScript& m) { m.race("quick race", "Main").push_page("Next"); },
                   [](Store*) {
                     // The race is only recorded as a request; the script carries on, so the push
                     // after it has already taken effect.
                     EXPECT_EQ(qsshell_requested_race(), "quick race");
                     EXPECT_EQ(qsshell_requested_return_page(), "Main");
                     EXPECT_STREQ(qsshell_current_page_name(), "Next");
                   }},
        ScriptCase{"FrameFunctionBindsTheFirstOfTwoEntries", [](Store*) {},
                   [](MenuScript& m) { m.frame_function("SIF_NEXT_LAP_RECORD_CLASS"); },
                   [](Store*) {
                     // The check is tied to position 206 of the command table, so entries added or
                     // removed before it change the number needed here.
                     EXPECT_EQ(qsshell_page_frame_function(qsshell_current_page()),
                               kShellCommands[206].function);
                   }}),
    [](const ::testing::TestParamInfo<ScriptCase>& p) { return std::string(p.param.name); });

class ScriptErrorTest : public ShellFixture {};

TEST_F(ScriptErrorTest, UnknownOpcodesAreSkippedAsOneWord) {
  load(pages({"Main", "Next"}));
  // 15 takes the following word as its page index. If 25 were skipped together with an operand, it
  // would swallow the 15 and Next would not be pushed.
  const uint32_t script[] = {25, 15, 1, 40, kScriptEnd};  // 25 skipped, push page 1, 40 skipped
  qsshell_run_script(script);
  EXPECT_STREQ(qsshell_current_page_name(), "Next");
}

// Neither script sets "nokey" first, so add and subtract both find nothing to work on. Buttons are
// numbered in the order they are stored: 0 adds, 1 subtracts.
TEST_F(ScriptErrorTest, MissingKeysAndPagesStopWithTheirText) {
  MenuSource src = pages({"Main"});
  MenuSourceButton b = fixture_button(kButtonPlain, "add", {});
  b.script.add("nokey", 1, 5);
  MenuSourceButton s = fixture_button(kButtonPlain, "sub", {});
  s.script.subtract("nokey", 1, 0);
  src.pages[0].buttons = {b, s};
  load(src);
  EXPECT_FATAL(qsshell_run_script(qsshell_button_script(0)), "cant find Key nokey to add value to");
  // The texts are compared as the program spells them, so a change of wording there has to be made
  // here too.
  EXPECT_FATAL(qsshell_run_script(qsshell_button_script(1)),
               "cant find Key nokey to subtact value from");
  // Only page 0 is loaded, so index 7 is out of range and has to be caught before it is used.
  const uint32_t push[] = {15, 7, kScriptEnd};
  EXPECT_FATAL(qsshell_run_script(push), "attempt to change to non existant page 7");
}

}  // namespace
