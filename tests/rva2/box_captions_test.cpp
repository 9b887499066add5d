// Every box that shows two or more language texts, opened by its own named
// command inside one run of the program in this process (its start-up,
// wiring and language table, headless, on a fake clock): each text of the
// box reads as its own language text, and no two of them read alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_career.h"
#include "GameStructure/sif_career_entry.h"
#include "career/garage.h"
#include "platform/window.h"
#include "replay/replay.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"

namespace {

constexpr int kDone = 43;  // the code the director quits with

// A box's key and the language text it must read.
using Caption = std::pair<const char*, int>;

// One row of the table. `before` may be empty, and `command` is looked up by name only when the
// case runs, so a misspelt one fails that case and not the build.
struct BoxCase {
  const char* name;
  std::function<void()> before;  // what the box needs in place
  const char* command;
  std::vector<Caption> captions;
};

// Push and pop must stay paired: the store is the shell's own, and a section left open would still
// be current for whatever uses it next.
void set_shell(const char* section, const char* key, const char* value) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  store_set_string(s, key, value);
  store_pop_section(s);
}

void set_shell_int(const char* section, const char* key, int value) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  store_set_int(s, key, value);
  store_pop_section(s);
}

// The content is a single byte; the cases using this need the file to exist, not to be a valid
// replay.
void write_file(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << "x";
}

// Wrapped without arguments so that it can stand as a `before` step; the fixed seed starts each
// career from the same one.
void begin_career() { sif_begin_career_seeded(1); }

// The cases run in this order inside one program, so careers, garage, store values and files left
// by one are still there for the next. A case must set up for itself what it depends on, as those
// needing a car do by beginning a career again after an earlier case cleared the garage.
const std::vector<BoxCase>& cases() {
  static const std::vector<BoxCase> table = {
      {"quit question",
       nullptr,
       "quit_game",
       {{"message text", 552}, {"ok text", 768}, {"cancel text", 395}}},
      {"leave career",
       begin_career,
       "sif_exit_career_prompt",
       {{"message text", 561}, {"yes text", 768}, {"no text", 395}, {"cancel text", 84}}},
      {"new career over a loaded one",
       [] {
         begin_career();
         sif_note_loaded_career();
       },
       "sif_begin_career",
       {{"message text", 1960}, {"yes text", 768}, {"no text", 395}, {"cancel text", 84}}},
      {"replay kept",
       [] {
         write_file(replay_race_tmp_path());
         // With no file of that name in the folder, the command takes the path that reports the
         // replay as kept; the next case puts a file there and gets the overwrite question from
         // the same command.
         std::filesystem::remove(replay_folder() + "kept one.rec");
         set_shell("replays", "save name", "kept one");
       },
       "save_postrace_replay",
       {{"message text", 546}, {"ok text", 441}}},
      {"replay overwrite",
       [] {
         write_file(replay_race_tmp_path());
         write_file(replay_folder() + "taken.rec");
         set_shell("replays", "save name", "taken");
       },
       "save_postrace_replay",
       {{"message text", 449}, {"ok text", 441}, {"cancel text", 84}}},
      {"replay delete",
       [] {
         // The selected index and the number in the "replay 0" key belong together. This case
         // checks the two buttons only, not the message.
         set_shell_int("replays", "button selected", 0);
         set_shell("replays", "replay 0", "old race");
       },
       "confirm_replay_delete",
       {{"ok text", 441}, {"cancel text", 84}}},
      {"lap records reset",
       nullptr,
       "sif_reset_lap_records",
       {{"message text", 127}, {"ok text", 441}, {"cancel text", 84}}},
      {"load question",
       nullptr,
       "LoadGameConfirm",
       {{"message text", 315}, {"ok text", 316}, {"cancel text", 314}}},
      {"save without a name",
       [] {
         set_shell_int("saved games", "save game slot", 1);
         set_shell("saved games", "save game 1", "");
       },
       "SaveGameConfirm",
       {{"message text", 566}, {"ok text", 441}}},
      {"repair question",
       [] {
         begin_career();
         // Zero engine condition on the current car brings up the repair message in place of the
         // page. The career is begun first so that there is a current car to change.
         garage_car(garage_current_index())->engine_condition = 0.0f;
       },
       "sif_goto_qualifying",
       {{"message text", 785}, {"ok text", 768}, {"cancel text", 395}}},
      {"no garage car",
       [] { garage_clear(); },
       "goto_sell_car_page",
       {{"message text", 772}, {"ok text", 441}}},
      {"retire question",
       begin_career,
       "retire_prompt",
       {{"message text", 551}, {"ok text", 768}, {"cancel text", 395}}},
      {"skip event question",
       begin_career,
       "skip_event_prompt",
       {{"message text", 629}, {"ok text", 768}, {"cancel text", 395}}},
      {"skip rest question",
       begin_career,
       "sif_skip_remainder",
       {{"message text", 627}, {"ok text", 768}, {"cancel text", 395}}},
      {"sponsors without a car",
       [] { garage_clear(); },
       "goto_sponsorship_page",
       {{"message text", 775}, {"ok text", 441}}},
      {"practice without a car",
       [] { garage_clear(); },
       "goto_practice_page",
       {{"message text", 774}, {"ok text", 441}}},
      {"practice needing repair",
       [] {
         begin_career();
         // The same damaged car as in the repair question, but this command answers with text 783
         // and a lone ok, not 785 with a choice.
         garage_car(garage_current_index())->engine_condition = 0.0f;
       },
       "goto_practice_page",
       {{"message text", 783}, {"ok text", 441}}},
      {"leave server",
       nullptr,
       "net_disconnect_question",
       {{"message text", 382}, {"ok text", 768}, {"cancel text", 395}}},
  };
  return table;
}

// Kept at file scope because the director takes no arguments; the test reads it once the program
// has ended.
struct BoxRun {
  bool ran = false;
  std::vector<std::string> failures;
};
BoxRun run;

// Only collects, so the remaining captions and cases still run and one run reports every mismatch.
void fail(const std::string& why) { run.failures.push_back(why); }

// What a box shows under `key`; a message of several lines may stand in
// the long box's lines.
std::string shown_text(const std::string& key, const std::string& wanted) {
  // The long box is read only if the plain message differs from the wanted text and the page on
  // show has "Long" in its name; otherwise the plain text is returned and the caller reports the
  // mismatch.
  const std::string whole = shell_text("message box", key);
  if (key != "message text" || whole == wanted || !qsshell_message_box_up() ||
      std::string(qsshell_page_name(qsshell_message_box_page())).find("Long") == std::string::npos)
    return whole;
  // Joins the keys "message text 0" to "message text 3". Two filled lines give "A\nB\n\n", and
  // trimming the trailing breaks leaves "A\nB".
  std::string lines;
  for (int i = 0; i < 4; ++i)
    lines += (i ? "\n" : "") + shell_text("message box", key + " " + std::to_string(i));
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

// A box's lines read as the text: each break between them stands for a
// line feed of the text or for the blank a too wide line was wrapped at.
bool reads_as(const std::string& shown, const std::string& wanted) {
  // Wrapping swaps one blank for one break, so the lengths must agree. The allowance goes one way:
  // a shown "a\nb" passes for "a b", but a shown "a b" does not pass for "a\nb".
  if (shown.size() != wanted.size()) return false;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != wanted[i] && !(shown[i] == '\n' && wanted[i] == ' ')) return false;
  return true;
}

void open_and_read(const BoxCase& c) {
  // A case that ended in a fatal error may have left its box up; it would otherwise be taken for
  // the one this command opens.
  if (qsshell_message_box_up()) msg_box_destroy();
  if (c.before) c.before();
  const ShellCommandFn command = named_command(c.command);
  if (!command) return fail(std::string(c.name) + ": no command " + c.command);
  command();
  if (!qsshell_message_box_up()) return fail(std::string(c.name) + ": no box opened");
  std::vector<std::string> seen;
  for (const Caption& caption : c.captions) {
    const std::string wanted = qsshell_text(caption.second);
    const std::string shown = shown_text(caption.first, wanted);
    // Without this check an absent language text would match an empty caption and the case would
    // pass.
    if (wanted.empty())
      fail(std::string(c.name) + ": the demo has no text " + std::to_string(caption.second));
    if (!reads_as(shown, wanted))
      fail(std::string(c.name) + ": " + caption.first + " reads \"" + shown + "\", not \"" +
           wanted + "\"");
    // Compared with all earlier captions of the box, so a button repeating the message is caught
    // even if the language table itself holds the same text under both numbers.
    for (const std::string& other : seen)
      if (other == shown) fail(std::string(c.name) + ": two texts read \"" + shown + "\"");
    seen.push_back(shown);
  }
  msg_box_destroy();
}

// The contract line of the Sponsorship page: a count, a word and "left",
// each once.
void sponsorship_contract() {
  // All three sponsor slots get the same sponsor and a commitment of 2, so whichever slot the line
  // describes, its count must be 2.
  begin_career();
  for (int t = 0; t < 3; ++t) {
    career.sponsor[t] = 0;
    career.commitment[t] = 2;
  }
  named_command("sif_prepare_sponsors")();
  // The second line is used unless it is empty or only repeats the first; then the third is read.
  std::string line = shell_text("sponsor info", "current sponsor 2");
  if (line.empty() || line == shell_text("sponsor info", "current sponsor"))
    line = shell_text("sponsor info", "current sponsor 3");
  const std::string word = qsshell_text(205);
  // Four faults are caught: a format mark left unfilled, the word absent, the word twice (first
  // and last positions differ), and a line that does not start with "2".
  if (line.find('%') != std::string::npos || line.find(word) == std::string::npos ||
      line.find(word) != line.rfind(word) || line.rfind("2", 0) != 0)
    fail("sponsorship: the contract line reads \"" + line + "\"");
}

void director() {
  // All the work is done in the first call; later calls return at once. The flag is set before the
  // cases run, so a call made from within one of them cannot start the table again.
  if (run.ran) return;
  run.ran = true;
  LeaksOfFatalPathIgnored fatal_path;
  for (const BoxCase& c : cases()) {
    // Caught for each case, so a fatal error costs only the rest of that case.
    try {
      open_and_read(c);
    } catch (const FatalError& e) {
      fail(std::string(c.name) + ": fatal error \"" + e.what() + "\"");
    }
  }
  try {
    sponsorship_contract();
  } catch (const FatalError& e) {
    fail(std::string("sponsorship: fatal error \"") + e.what() + "\"");
  }
  plat::msg_post_quit(kDone);
}

TEST(BoxCaptions, EveryBoxOfSeveralTextsReadsEachTextOnceAndRightly) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(demo.built()) << demo.builder_errors();
  FakeTime time;
  // A fresh record for each run: with `ran` still set from an earlier one, the director would
  // return at once and never post the quit.
  run = BoxRun();
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");
  // The director's own code tells its quit from the program ending for another reason.
  EXPECT_EQ(code, kDone);
  EXPECT_TRUE(run.ran);
  for (const std::string& f : run.failures) ADD_FAILURE() << f;
}

}  // namespace
