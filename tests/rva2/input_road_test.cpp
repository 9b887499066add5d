// The built game as a real process, played with a player's keys and pointer
// in its own event queue (tests/rva2/key_script_shim.cpp): each key press and
// click has one taker. A race left by the escape menu's Exit, or driven to
// its finish, comes back to the page it was launched for, and that page
// waits for the player: the Return that chose Exit presses nothing there. A
// key that comes in the same frame as the Escape that opens the escape menu
// is the menu's, and one behind the Escape that ends the replay viewer
// reaches the viewer no more. A click with the pointer at rest presses the
// button under it, after keys that hid the pointer too. Return over a
// slider's knob presses and lets go as a click does: no drag stays open to
// follow the pointer afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/time.h"
#include "tests/rva2/key_steps.h"
#include "tests/support/case_names.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"
#include "tests/support/game_home.h"

namespace {

// Game starts and race loads: seconds on a quiet machine, far more in a
// sanitizer build on a busy one.
constexpr int kDeadlineMs = 150000;
// A race driven to its end in real time as well.
constexpr int kDrivenDeadlineMs = 270000;

struct Home : ChildGameHome {
  Home() : ChildGameHome(RVA2_MKDEMO_PATH, RVA2_KEY_SCRIPT_SHIM_PATH) {}
};

// The road's key script, a key every 6 polls unless it says otherwise.
class Keys : public KeySteps {
 public:
  Keys() : KeySteps(6) {}
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs the game with `keys` until its standard error holds `says` lines of
// the script's "say" (or the script gave up), then ends it; its standard
// error. `look` sees the game's home before it goes.
std::string play(const std::string& keys, size_t says, int deadline_ms = kDeadlineMs,
                 const std::function<void(const std::string& home)>& look = {}) {
  Home home;
  ChildProcess game(RVA2_GAME_PATH, {"-nointro", "-nocredits"}, home.dir.path(), home.env(keys));
  const uint64_t end = plat::monotonic_ms() + uint64_t(deadline_ms);
  auto done = [&] {
    const std::string err = game.stderr_text();
    return count_of(err, "key script: on ") >= says || err.find("not shown") != std::string::npos ||
           err.find("not reached") != std::string::npos || !game.running();
  };
  while (!done() && plat::monotonic_ms() < end) plat::sleep_ms(50);
  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(kDeadlineMs), 0) << game.stderr_text();
  if (look) look(home.dir.path());
  return game.stderr_text();
}

// A script's steps as words: "page:NAME", "race", "over", "menu", "viewer",
// "box" and "frames:N" are
// waits, any other word a key pressed 6 polls after the step before, or
// "KEY@N" N polls after it (0: in the same poll, so that the game reads both
// keys in one frame).
bool is_wait(const std::string& step) {
  return step.rfind("page:", 0) == 0 || step == "race" || step == "over" || step == "menu" ||
         step == "viewer" || step == "box" || step.rfind("frames:", 0) == 0;
}
void add_steps(Keys& keys, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    const size_t at = step.find('@');
    if (is_wait(step))
      keys.wait(step);
    else if (at == std::string::npos)
      keys.press(step);
    else
      keys.press(step.substr(0, at), std::stol(step.substr(at + 1)));
  }
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One race and how it ends.
struct RaceEndCase {
  std::string name;
  std::vector<std::string> to_race;  // from the main menu into the race
  std::vector<std::string> to_end;   // from there until the race ends
  std::string results;               // the page the race was launched for
  int deadline_ms = kDeadlineMs;
};
void PrintTo(const RaceEndCase& c, std::ostream* os) { *os << c.name; }

// Escape over the race, Up to "exit" (from "resume" it wraps round), Return,
// each key down for a few frames. Return comes at two distances from the
// last Up, so that it reaches the game in another pump of its loop: in the
// escape menu's own, or in the loop's.
const std::vector<std::string> kExitSoon = {"race", "escape@12", "menu", "up", "return"};
const std::vector<std::string> kExitLater = {"race", "escape@12", "menu", "up", "return@7"};
// The Up in the same frame as the Escape that opens the menu: the menu's.
const std::vector<std::string> kExitUpWithTheEscape = {"race", "escape@12", "up@0", "menu",
                                                       "return"};
// Nobody at the wheel: the computer drives the player's car to the finish,
// and no key is pressed after it but the Back of the records' page, when
// the race set a record (it shows over the results), once the menus draw.
const std::vector<std::string> kFinished = {
    "race", "drive@12", "over", "page:BestTimes|QuickRaceResults", "frames:10", "BestTimes?b"};

const std::vector<std::string> kToQuickRace = {"page:MainMenu",       "q", "page:QuickRaceCar", "r",
                                               "page:QuickRaceTrack", "r"};
// The same with one lap: nine steps down from the demo's 10.
const std::vector<std::string> kToOneLapQuickRace = [] {
  std::vector<std::string> steps = {"page:MainMenu", "q", "page:QuickRaceCar", "r",
                                    "page:QuickRaceTrack"};
  steps.insert(steps.end(), 9, "j");
  steps.push_back("r");
  return steps;
}();
const std::vector<std::string> kToQualifying = {"page:MainMenu",
                                                "c",
                                                "page:SeasonMenu",
                                                "r",
                                                "page:RaceMenu",
                                                "e",
                                                "page:EnterEventSelectSeries",
                                                "1",
                                                "page:EventInfo",
                                                "e",
                                                "page:QualifyingSession",
                                                "q"};
// Qualifying left at once puts the player last: into the demo event's heat
// of his own, and from its results into the main.
const std::vector<std::string> kToHeat =
    kToQualifying + kExitSoon + std::vector<std::string>{"page:PlayersQualifyingResults",
                                                         "c",
                                                         "page:OverallQualifyingResults",
                                                         "c",
                                                         "page:PlayerHeat",
                                                         "r"};
const std::vector<std::string> kToMain =
    kToHeat + kExitSoon + std::vector<std::string>{"page:HeatResults",    "c",
                                                   "page:HeatPrizeMoney", "o",
                                                   "page:PlayerMain",     "r"};

const std::vector<std::string> kToPractice = {"page:MainMenu",     "c", "page:SeasonMenu",    "r",
                                              "page:RaceMenu",     "p", "page:PracticeTrack", "p",
                                              "page:PracticeMenu", "r"};

class ExitFromTheRace : public ::testing::TestWithParam<RaceEndCase> {};

// However the race ends, long after its results are up (the billboard
// between) the page is still the one the race was launched for: no key of
// the race's pressed anything there, and it waits for the player.
TEST_P(ExitFromTheRace, ShowsThePageTheRaceWasLaunchedForAndWaits) {
  const RaceEndCase& c = GetParam();
  Keys keys;
  add_steps(keys, c.to_race + c.to_end);
  keys.wait("page:" + c.results).wait("frames:60");
  keys.press("say");
  const std::string err = play(keys.text(), 1, c.deadline_ms);
  EXPECT_NE(err.find("key script: on " + c.results + "\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    InputRoad, ExitFromTheRace,
    ::testing::Values(
        RaceEndCase{"QuickRaceReturnSoon", kToQuickRace, kExitSoon, "QuickRaceResults"},
        RaceEndCase{"QuickRaceReturnLater", kToQuickRace, kExitLater, "QuickRaceResults"},
        RaceEndCase{"QuickRaceUpWithTheEscape", kToQuickRace, kExitUpWithTheEscape,
                    "QuickRaceResults"},
        RaceEndCase{"QuickRaceFinished", kToOneLapQuickRace, kFinished, "QuickRaceResults",
                    kDrivenDeadlineMs},
        RaceEndCase{"QualifyingReturnSoon", kToQualifying, kExitSoon, "PlayersQualifyingResults"},
        RaceEndCase{"QualifyingReturnLater", kToQualifying, kExitLater, "PlayersQualifyingResults"},
        RaceEndCase{"PracticeReturnSoon", kToPractice, kExitSoon, "NonEventPracticeResults"},
        RaceEndCase{"PracticeReturnLater", kToPractice, kExitLater, "NonEventPracticeResults"},
        RaceEndCase{"HeatReturnSoon", kToHeat, kExitSoon, "HeatResults"},
        RaceEndCase{"MainReturnSoon", kToMain, kExitSoon, "MainResults"}),
    case_name);

// One volume slider of the Sound page: the middle of its groove's height in
// the menus' 640 x 480 pixels, and its key.
struct SliderCase {
  std::string name;
  int y;
  std::string key;  // in the shell store's "sound options", '_' for a blank
};
void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.name; }

class SoundSlider : public ::testing::TestWithParam<SliderCase> {};

// The value the script said last for `key` (-2 when it said none).
float said_value(const std::string& err, const std::string& key, size_t which) {
  const std::string head = "key script: sound options/" + key + " = ";
  size_t at = std::string::npos, n = 0;
  for (size_t k = err.find(head); k != std::string::npos; k = err.find(head, k + 1))
    if (n++ == which) at = k;
  return at == std::string::npos ? -2.0f : std::stof(err.substr(at + head.size()));
}

// The pointer rests on the knob of the full volume, at the right end of the
// groove, and Return is pressed there, then the pointer moves left with no
// button down: the value stays what it was (Return over the knob is a click, and a click moves
// nothing). Then the knob is dragged from wherever it is to the far left:
// the value is the slider's minimum.
TEST_P(SoundSlider, ReturnOverTheKnobLatchesNoDragAndADragMovesIt) {
  const SliderCase& c = GetParam();
  std::string key = c.key;
  for (char& ch : key)
    if (ch == ' ') ch = '_';
  const std::string say = "float:sound_options:" + key;
  Keys keys;
  keys.wait("page:MainMenu").press("o").wait("page:OptionsMenu").press("s");
  keys.wait("page:OptionsAudio").press(say);
  keys.press("at:446," + std::to_string(c.y))
      .press("return", 40)
      .press("by:-40,0", 30)
      .press(say, 30);
  for (int x = 196; x <= 444; x += 8)
    keys.press("at:" + std::to_string(x) + "," + std::to_string(c.y))
        .press("+click", 40)
        .press("by:-300,0", 20)
        .press("-click", 20);
  keys.press(say).press("say");
  const std::string err = play(keys.text(), 1);
  const float before = said_value(err, c.key, 0);
  ASSERT_EQ(before, 100.0f) << err;  // the knob at the right end
  EXPECT_EQ(said_value(err, c.key, 1), before) << err;
  EXPECT_EQ(said_value(err, c.key, 2), 0.0f) << err;
}

INSTANTIATE_TEST_SUITE_P(InputRoad, SoundSlider,
                         ::testing::Values(SliderCase{"Speakers", 331, "speaker volume"},
                                           SliderCase{"Effects", 365, "sound fx volume"},
                                           SliderCase{"Music", 398, "music volume"}),
                         case_name);

// The pictures F12 took in the game's home.
int pictures_in(const std::string& home) {
  int n = 0;
  if (!std::filesystem::is_directory(home + "/Documents")) return 0;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/Documents"))
    if (entry.path().extension() == ".tga") ++n;
  return n;
}

// The replay viewer's keys, from the kept replay of a one-lap quick race
// driven to its finish (a race left before it leaves no replay), until the
// viewer is left.
struct ViewerCase {
  std::string name;
  std::vector<std::string> in_viewer;
  int pictures;  // the pictures F12 took
};
void PrintTo(const ViewerCase& c, std::ostream* os) { *os << c.name; }

// The quick race's replay kept under the name offered (Return saves, O
// closes the "kept" box), watched from the replays page.
const std::vector<std::string> kToViewer = kToOneLapQuickRace + kFinished +
                                           std::vector<std::string>{"page:QuickRaceResults",
                                                                    "frames:30",
                                                                    "k",
                                                                    "box",
                                                                    "return@20",
                                                                    "box",
                                                                    "o@20",
                                                                    "page:QuickRaceResults",
                                                                    "c",
                                                                    "page:MainMenu",
                                                                    "r",
                                                                    "page:ReplaysMenu",
                                                                    "w",
                                                                    "page:ReplaySelect",
                                                                    "1",
                                                                    "viewer"};

class ReplayViewerKeys : public ::testing::TestWithParam<ViewerCase> {};

// The Escape that leaves the viewer is the viewer's last key: F12 in the
// same frame behind it takes no picture of the viewer's, while F12 before
// the Escape does.
TEST_P(ReplayViewerKeys, NoKeyBehindTheEscapeThatLeaves) {
  const ViewerCase& c = GetParam();
  Keys keys;
  add_steps(keys, kToViewer + c.in_viewer);
  keys.wait("page:ReplaysMenu").wait("frames:30");
  keys.press("say");
  int pictures = -1;
  const std::string err = play(keys.text(), 1, kDrivenDeadlineMs,
                               [&](const std::string& home) { pictures = pictures_in(home); });
  EXPECT_NE(err.find("key script: on ReplaysMenu\n"), std::string::npos) << err;
  EXPECT_EQ(pictures, c.pictures) << err;
}

INSTANTIATE_TEST_SUITE_P(InputRoad, ReplayViewerKeys,
                         ::testing::Values(ViewerCase{"F12ThenEscape", {"f12@60", "escape@30"}, 1},
                                           ViewerCase{
                                               "F12WithTheEscape", {"escape@60", "f12@0"}, 0}),
                         case_name);

// A click with the pointer at rest over a main menu button (Replays, its
// middle in the menus' 640 x 480 pixels), after keys that hid the pointer
// or moved the focus: the button under the pointer takes the click.
struct ClickCase {
  std::string name;
  std::vector<std::string> steps;  // from the main menu, the last a click
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kOverReplays = {"page:MainMenu", "frames:10", "at:320,253"};

class ClickAtRest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickAtRest, PressesTheButtonUnderThePointer) {
  const ClickCase& c = GetParam();
  Keys keys;
  add_steps(keys, kOverReplays + c.steps);
  keys.press("say", 60);
  const std::string err = play(keys.text(), 1);
  EXPECT_NE(err.find("key script: on ReplaysMenu\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(InputRoad, ClickAtRest,
                         ::testing::Values(ClickCase{"AfterAMove", {"click@40"}},
                                           ClickCase{"AfterDown", {"down@40", "click@20"}},
                                           ClickCase{"SecondClickAfterTheFocusKeys",
                                                     {"click@40", "page:ReplaysMenu", "escape",
                                                      "page:MainMenu", "frames:10", "down", "up",
                                                      "click@20"}}),
                         case_name);

// Return or Space with the pointer at rest over a control of one kind, and
// after it a pointer move with no button down: one effect at most, and no
// press or drag left open. What the script says then: the page, or a
// slider's value.
struct KeyOverCase {
  std::string name;
  std::vector<std::string> steps;  // to the control, the key, the move, "say" or "float:..."
  std::string said;                // a line the script wrote
};
void PrintTo(const KeyOverCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kOverSpeakersKnob = {
    "page:MainMenu", "o", "page:OptionsMenu", "s", "page:OptionsAudio", "at:446,331"};
const std::string kSaySpeakers = "float:sound_options:speaker_volume";
// The career save's question box (Save, Cancel) over the save page, the
// pointer on its Cancel.
const std::vector<std::string> kOverBoxCancel = {
    "page:MainMenu", "c",   "page:SeasonMenu", "v", "page:SaveGame", "a", "b",
    "return",        "box", "at:403,298"};

class KeyOverControl : public ::testing::TestWithParam<KeyOverCase> {};

TEST_P(KeyOverControl, HasOneEffectAndLeavesNothingOpen) {
  const KeyOverCase& c = GetParam();
  Keys keys;
  add_steps(keys, c.steps);
  keys.press("say", 30);
  const std::string err = play(keys.text(), 1);
  EXPECT_NE(err.find("key script: " + c.said + "\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    InputRoad, KeyOverControl,
    ::testing::Values(
        // Return presses the button under the pointer once: the page it
        // opens does not take the same press.
        KeyOverCase{"ButtonReturn",
                    kOverReplays + std::vector<std::string>{"return@40", "by:0,10@20", "frames:30"},
                    "on ReplaysMenu"},
        // Space is no button's key.
        KeyOverCase{"ButtonSpace",
                    kOverReplays + std::vector<std::string>{"space@40", "by:0,10@20", "frames:30"},
                    "on MainMenu"},
        KeyOverCase{"SliderKnobReturn",
                    kOverSpeakersKnob +
                        std::vector<std::string>{"return@40", "by:-40,0@30", kSaySpeakers + "@30"},
                    "sound options/speaker volume = 100"},
        KeyOverCase{"SliderKnobSpace",
                    kOverSpeakersKnob +
                        std::vector<std::string>{"space@40", "by:-40,0@30", kSaySpeakers + "@30"},
                    "sound options/speaker volume = 100"},
        // Return presses the box button under the pointer, and the save
        // page's edit box below does not take the same Return (it would
        // ask again).
        KeyOverCase{
            "BoxButtonReturn",
            kOverBoxCancel + std::vector<std::string>{"return@40", "by:0,10@20", "saybox@30"},
            "box down"},
        KeyOverCase{
            "BoxButtonSpace",
            kOverBoxCancel + std::vector<std::string>{"space@40", "by:0,10@20", "saybox@30"},
            "box up"}),
    case_name);

// A box's buttons answer the first letters of the captions they show, and
// only those: the career save's question shows Save and Cancel, so Y and N
// (a yes-no box's letters) do nothing, C closes the box and leaves the save
// page, and S saves and goes back to the season menu once (the season
// menu's own S, its schedule, not taking the same press).
TEST(InputRoadBox, AnswersTheFirstLettersOfItsCaptions) {
  Keys keys;
  keys.wait("page:MainMenu").press("c").wait("page:SeasonMenu").press("v");
  keys.wait("page:SaveGame").type("ab").press("return").wait("box");
  keys.press("y").press("n").press("saybox", 20);
  keys.press("c").press("saybox", 20).press("say");
  keys.press("escape").wait("page:SeasonMenu").press("v").wait("page:SaveGame");
  keys.type("x").press("return").wait("box").press("s").press("saybox", 20).press("say");
  const std::string err = play(keys.text(), 2);
  std::string said;
  for (size_t at = err.find("key script: "); at != std::string::npos;
       at = err.find("key script: ", at + 1))
    said += err.substr(at, err.find('\n', at) - at) + "\n";
  const std::string box = "key script: box \"Save the career in this slot?\" on SaveGame\n";
  EXPECT_EQ(said, box + "key script: box up\nkey script: box down\nkey script: on SaveGame\n" +
                      box + "key script: box down\nkey script: on SeasonMenu\n")
      << err;
}

}  // namespace
