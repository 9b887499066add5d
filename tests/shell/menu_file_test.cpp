/*
 * Holds the menu file's writer and reader against each other and against damaged input. A fixture
 * source is compiled to a MenuFile or written to bytes, the reader loads the bytes, and
 * menu_file_owned turns the loaded menu back into a MenuFile, so that plain equality can compare
 * the two. Damage enters at three points: in the source, where the writer must refuse it with a
 * reason; in the compiled model, which then goes through the unchecked writer; and in the finished
 * bytes. The reader has a quick pass that answers false and a careful pass that names the fault,
 * and the tests demand the same verdict from both.
 */
#include "shell/menu_file.h"

#include <bit>
#include <cstring>
#include <functional>

#include "shell/menu_source.h"
#include "shell/named_functions.h"
#include "tests/shell/menu_fixture.h"
#include "tests/support/fatal.h"

namespace {

// A refusal is recorded as a test failure with the writer's reason, but the test goes on with
// whatever model came back, so later failures may only be its echo.
MenuFile compiled(const MenuSource& src) {
  MenuFile m;
  std::string error;
  EXPECT_TRUE(menu_writer_compile(src, &m, &error)) << error;
  return m;
}

// What the reader gives back, as the writer's model.
MenuFile read_back(const std::vector<uint8_t>& bytes) {
  LoadedMenu m;
  // The name given here ends up in the reader's messages. The broken-file cases expect texts that
  // begin with "Menu file menu.ex is broken: ", so the two must change together.
  menu_file_read(bytes.data(), bytes.size(), "menu.ex", &m);
  // The loaded menu points into bytes of its own and dies on return, so the caller gets the owned
  // form instead.
  return menu_file_owned(m);
}

TEST(MenuFileTest, WriterAndReaderRoundTripEveryRecord) {
  const MenuSource src = fixture_every_record();
  const MenuFile model = compiled(src);
  const MenuFile back = read_back(fixture_bytes(src));
  EXPECT_EQ(back, model);
  // An assertion rather than an expectation, because the lines below index both pages.
  ASSERT_EQ(back.pages.size(), 2u);
  const MenuPageDef& main = back.pages[0];
  EXPECT_EQ(main.background, "Back");
  // Global indexes: Main's 12 controls come first, then Back's backdrop (12);
  // buttons bPlain 0, bPair 1, bEdit 2, bBar 3, bBack 4.
  const MenuFields& pair = main.buttons[1].fields;
  // The writer turned the names of bPair's two partners into global button numbers: bPlain is 0,
  // and Back.bBack is 4 because Main's four buttons come before it.
  EXPECT_EQ(pair.words[0], 0u);
  EXPECT_EQ(pair.words[1], 4u);
  // Slider and knob are both called volume in the fixture, so the name alone cannot tell them
  // apart. The writer resolves the first name to the knob (10) and the second to the slider (9).
  EXPECT_EQ(main.buttons[3].fields.controls, (std::vector<uint32_t>{10, 9}));  // knob, slider
  EXPECT_EQ(back.pages[1].buttons[0].fields.controls, std::vector<uint32_t>{12});
  // The words follow the fixture's calls on bPlain: replace_page takes words 0 and 1, set_section
  // 2 and 3, set_int 4 to 6 with the value last, and enable_button starts at 7 with its button in
  // word 8. Changing the first calls of that script shifts these positions.
  const std::vector<uint32_t>& s = main.buttons[0].fields.script;
  EXPECT_EQ(s[0], 0u);  // replace_page
  EXPECT_EQ(s[1], 1u);  // page "Back"
  EXPECT_EQ(back.strings[s[3]], "sec");
  // The value is stored as an unsigned word and comes back negative only through the cast.
  EXPECT_EQ(int32_t(s[6]), -5);
  EXPECT_EQ(s[8], 2u);  // button bEdit
  EXPECT_EQ(s.back(), kScriptEnd);
  // The command operand is the table index of quit_game.
  auto at = std::find(s.begin(), s.end(), 16u);
  // The search runs over raw words, operands included, so it relies on no operand before the
  // command being 16, the opcode of command. The assertion keeps at + 1 from being read when
  // nothing was found.
  ASSERT_NE(at, s.end());
  EXPECT_EQ(*(at + 1), 8u);
  // The fixture fills float i of a control with i / 8. Eighths are exact in binary, so plain
  // equality is enough.
  EXPECT_EQ(main.controls[9].fields.floats[3], 3.0f / 8);
}

// The loaded model points into bytes of its own: the caller's copy may go,
// and a move keeps every view, slice and page range valid.
TEST(MenuFileTest, LoadedModelOwnsItsBytesAndMovesWhole) {
  const MenuSource src = fixture_every_record();
  LoadedMenu moved;
  {
    std::vector<uint8_t> bytes = fixture_bytes(src);
    LoadedMenu m;
    menu_file_read(bytes.data(), bytes.size(), "menu.ex", &m);
    // Overwriting the caller's bytes before they are freed makes a view that still points into
    // them show wrong text, instead of passing by luck on memory not yet reused.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0xEE));
    // The source of the move dies at the end of this block, so nothing checked below can lean on
    // it.
    moved = std::move(m);
  }
  EXPECT_EQ(menu_file_owned(moved), compiled(src));
  const uint8_t* begin = moved.bytes.get();
  const uint8_t* end = begin + moved.size;
  const LoadedControl& c = moved.pages[1].controls[0];
  // A page's controls are a range of the one global array. Main holds numbers 0 to 11, so Back's
  // first control must be the very object at 12, not an equal copy.
  EXPECT_EQ(&c, &moved.controls[12]);
  EXPECT_EQ(&moved.pages[1].buttons[0], &moved.buttons[4]);
  // Comparing addresses shows what equal text cannot: the characters lie inside the menu's own
  // byte block, between its first byte and its end.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(c.name.c_str()), begin);
  EXPECT_LT(reinterpret_cast<const uint8_t*>(c.name.c_str()), end);
  EXPECT_EQ(c.name, "backdrop");
  EXPECT_EQ(c.name.size(), 8u);
  // An absent text is an empty C string all the same.
  EXPECT_TRUE(moved.pages[1].background.empty());
  EXPECT_STREQ(moved.pages[1].background.c_str(), "");
  // Each record's float slice holds just the floats of its type or kind.
  auto float_count = [](const MenuRecordSpec& spec) {
    size_t n = 0;
    // Adds up the counts of the float fields in a record's description; a record without such
    // fields gives 0, and its slice must then be empty.
    for (int i = 0; i < spec.field_count; ++i)
      if (spec.fields[i].kind == MenuFieldKind::kFloats) n += spec.fields[i].count;
    return n;
  };
  for (const LoadedControl& control : moved.controls)
    EXPECT_EQ(control.fields.floats.size(), float_count(kControlFields[control.type]))
        << control.name.c_str();
  // Control types index their table directly, but button kinds start at kButtonKindFirst, which
  // has to be taken off before the lookup.
  for (const LoadedButton& button : moved.buttons)
    EXPECT_EQ(button.fields.floats.size(),
              float_count(kButtonFields[button.kind - kButtonKindFirst]))
        << button.name.c_str();
}

// Goes full circle from bytes to model to source text and back to bytes. Comparing bytes is
// stricter than comparing models, since it also covers the order of the string pool and of the
// records.
TEST(MenuFileTest, DumpCompilesBackIntoTheSameBytes) {
  const std::vector<uint8_t> bytes = fixture_bytes(fixture_every_record());
  const std::string dump = menu_source_dump(read_back(bytes));
  // The file holds only a table index for a command, so the dump has to look its name up again.
  EXPECT_NE(dump.find("    command \"quit_game\"\n"), std::string::npos) << dump;
  // A button on the same page is written by its bare name, one on another page with its page in
  // front.
  EXPECT_NE(dump.find("first=\"bPlain\" second=\"Back.bBack\""), std::string::npos) << dump;
  std::vector<uint8_t> again;
  std::string error;
  ASSERT_TRUE(menu_source_compile(dump, &again, &error)) << error << "\n" << dump;
  EXPECT_EQ(again, bytes);
}

// Three kinds of mistake in the source text. The expected texts are whole messages, so the line
// number as well as the wording is fixed here.
TEST(MenuFileTest, SourceErrorsNameTheirLine) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(menu_source_compile("page A\n  script\n    jump A\n  end\nend\n", &bytes, &error));
  EXPECT_EQ(error, "line 3: unknown op jump");
  EXPECT_FALSE(menu_source_compile("page A\n  control image x rect 0 0 1 1 colour=3\nend\n", &bytes,
                                   &error));
  EXPECT_EQ(error, "line 2: no field colour for image");
  EXPECT_FALSE(menu_source_compile("page A\n", &bytes, &error));
  EXPECT_EQ(error, "line 1: missing end");
}

// The length of an unknown opcode cannot be looked up, so the reader takes it to have one operand.
// Here 30 takes 99 with it, 4 is read as the next opcode, and the end word closes the script. The
// words must come back unchanged.
TEST(MenuFileTest, UnknownOpcodesCountOneOperand) {
  MenuFile m = compiled(fixture_every_record());
  m.pages[1].script = {30, 99, 4, kScriptEnd};
  EXPECT_EQ(read_back(menu_file_write_unchecked(m)).pages[1].script, m.pages[1].script);
}

// A file that cannot be opened ends in a fatal stop, not in a return value, and the message
// repeats the path just as it was passed.
TEST(MenuFileTest, MissingFileStopsWithItsPath) {
  LoadedMenu m;
  EXPECT_FATAL(menu_file_load("no\\such\\menu_english.ex", &m),
               "Could not load menu file: no\\such\\menu_english.ex");
}

// --- Broken files ----------------------------------------------------------

struct BrokenMenu {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::function<void(MenuFile&)> model;              // spoils the model (may be empty)
  std::function<void(std::vector<uint8_t>&)> bytes;  // then the bytes (may be empty)
  const char* message;  // "!" + the whole text, else what follows "Menu file menu.ex is broken: "
};
// GoogleTest finds this function by the argument's type and prints the case's name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const BrokenMenu& c, std::ostream* os) { *os << c.name; }

// Writes the lowest byte first, whatever the host's byte order: 100000 (0x186A0) becomes A0 86 01
// 00. The checked at() throws if a case aims past the end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
// Tries each byte offset, not just multiples of four, because texts of any length shift the words
// behind them. Writing the bound as i + 4 <= size avoids the wrap that size - 4 would have on a
// very short buffer.
size_t find32(const std::vector<uint8_t>& b, uint32_t v, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); ++i)
    if (b[i] == uint8_t(v) && b[i + 1] == uint8_t(v >> 8) && b[i + 2] == uint8_t(v >> 16) &&
        b[i + 3] == uint8_t(v >> 24))
      return i;
  // The failure is already recorded; 0 merely gives the caller a position to go on with.
  ADD_FAILURE() << "no word " << v;
  return 0;
}
// Gives the offset of the first match. The text is searched without its terminator, so a longer
// name that begins the same way would match as well.
size_t find_text(const std::vector<uint8_t>& b, const std::string& s) {
  auto it = std::search(b.begin(), b.end(), s.begin(), s.end());
  EXPECT_NE(it, b.end()) << s;
  return size_t(it - b.begin());
}

// The fixture with empty title and folders puts the three counts at 24, 28, 32.
MenuSource plain_header() {
  MenuSource s = fixture_every_record();
  // Text in the header would push the counts to places that depend on its length. Without it the
  // byte cases can patch fixed offsets: 24 for pages, 28 for controls, 32 for buttons.
  s.title.clear();
  s.folders = {};
  return s;
}

// Carries one broken file through both tests below, so a new case is checked at once for the
// careful pass's message and for the quick pass's refusal.
class BrokenMenuTest : public ::testing::TestWithParam<BrokenMenu> {
 protected:
  static std::vector<uint8_t> broken_bytes() {
    MenuFile m = compiled(plain_header());
    // A case gives {} for the step it does not need, and an empty std::function tests false. The
    // model is spoiled before writing, the bytes after, so a bytes step sees the layout of the
    // finished file.
    if (GetParam().model) GetParam().model(m);
    // The checked path would turn most of these models away before a byte was written, which is
    // why the unchecked writer is used.
    std::vector<uint8_t> bytes = menu_file_write_unchecked(m);
    if (GetParam().bytes) GetParam().bytes(bytes);
    return bytes;
  }
};

TEST_P(BrokenMenuTest, StopsWithItsText) {
  const std::vector<uint8_t> bytes = broken_bytes();
  std::string expected = GetParam().message;
  expected = expected[0] == '!' ? expected.substr(1) : "Menu file menu.ex is broken: " + expected;
  // The careful pass reports by a fatal stop, so there is no returned model to look at, only the
  // text.
  EXPECT_FATAL(read_back(bytes), expected);
}

// The quick pass must notice each fault by itself, leaving the careful
// pass to name it.
TEST_P(BrokenMenuTest, QuickPassRefusesIt) {
  const std::vector<uint8_t> bytes = broken_bytes();
  LoadedMenu m;
  EXPECT_FALSE(menu_file_read_quick(bytes.data(), bytes.size(), &m));
  // A refusal must not leave a half-loaded menu behind for the caller to mistake for a good one.
  EXPECT_TRUE(m.pages.empty());
}

// One character more than the 127 that texture, sound and background names may have. It stands at
// namespace scope so that the lambdas can use it without a capture.
const std::string kLong(128, 'x');

// The numbers lean on the fixture's 2 pages, 13 controls and 5 buttons, 4 of them on Main. A
// control count of 14 is one too many for the pages, 12 runs out inside Back, and 3 buttons do not
// cover Main. Index cases take the first number outside: control 13, button 5. Focus 3 lies beyond
// Main's list of two. In the name cases, bPlain + 6 is the byte after its six letters and bPlain -
// 4 its length word.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenMenuTest,
    ::testing::Values(
        BrokenMenu{"Version15",
                   [](MenuFile& m) { m.version = 15; },
                   {},
                   "!cant load this version of the menu file, it is out of date"},
        BrokenMenu{"FirstMarker",
                   {},
                   [](auto& b) { put32(b, find32(b, kMenuPageMarker), 7); },
                   "!Error in menu file: missing marker after page <start>."},
        BrokenMenu{"SecondMarker",
                   {},
                   [](auto& b) {
                     // The inner search finds the first marker; starting four bytes after it makes
                     // the outer search return the second one.
                     put32(b, find32(b, kMenuPageMarker, find32(b, kMenuPageMarker) + 4), 7);
                   },
                   "!Error in menu file: missing marker after page Main."},
        BrokenMenu{"PageCountPastTheEnd", {}, [](auto& b) { put32(b, 24, 100000); }, "page count"},
        BrokenMenu{"ControlCountLargerThanThePages",
                   {},
                   [](auto& b) { put32(b, 28, 14); },
                   "pages hold fewer controls than the file counts"},
        BrokenMenu{"PageHoldsMoreControlsThanTheFile",
                   {},
                   [](auto& b) { put32(b, 28, 12); },
                   "control count of page Back"},
        BrokenMenu{
            "ButtonCountSmall", {}, [](auto& b) { put32(b, 32, 3); }, "button count of page Main"},
        BrokenMenu{"BackgroundTooLong",
                   [](MenuFile& m) { m.pages[0].background = kLong; },
                   {},
                   "!Background page name for page Main is too long."},
        BrokenMenu{"TextureNameTooLong",
                   [](MenuFile& m) { m.pages[0].controls[0].fields.texts[0] = kLong; },
                   {},
                   "texture longer than 127 characters"},
        BrokenMenu{"SoundNameTooLong",
                   [](MenuFile& m) { m.pages[0].buttons[0].hover_sound = kLong; },
                   {},
                   "a sound name longer than 127 characters"},
        BrokenMenu{"UnterminatedName",
                   {},
                   [](auto& b) { b[find_text(b, "bPlain") + 6] = 'x'; },
                   "a button name not terminated"},
        BrokenMenu{"StringPastTheEnd",
                   {},
                   [](auto& b) { put32(b, find_text(b, "bPlain") - 4, 1u << 30); },
                   "cut short in a button name"},
        BrokenMenu{
            "Truncated", {}, [](auto& b) { b.resize(b.size() - 3); }, "cut short in a pool string"},
        BrokenMenu{
            "TrailingBytes", {}, [](auto& b) { b.push_back(0); }, "bytes after the string pool"},
        BrokenMenu{"ScriptTooLong",
                   [](MenuFile& m) {
                     // 1023 words of 4 and the end word make 1024 in all, and the reader refuses a
                     // script of that length.
                     m.pages[1].script.assign(1023, 4);
                     m.pages[1].script.push_back(kScriptEnd);
                   },
                   {},
                   "script of page Back longer than 1024 words"},
        BrokenMenu{"PageOperandOutOfRange",
                   [](MenuFile& m) {
                     // With two pages the valid operands are 0 and 1, so 2 is the first one
                     // outside.
                     m.pages[1].script = {15, 2, kScriptEnd};
                   },
                   {},
                   "operand 2 of push_page in page Back out of range"},
        BrokenMenu{"StringOperandOutOfRange",
                   [](MenuFile& m) {
                     // The operand is an index into the string pool, which in the fixture has far
                     // fewer than 999 entries.
                     m.pages[1].script = {1, 999, kScriptEnd};
                   },
                   {},
                   "operand 999 of set_section in page Back out of range"},
        BrokenMenu{"CommandOperandOutOfRange",
                   [](MenuFile& m) {
                     // The command table has 402 entries, 0 to 401, so its own size is the first
                     // bad index.
                     m.pages[1].script = {16, 402, kScriptEnd};
                   },
                   {},
                   "operand 402 of command in page Back out of range"},
        BrokenMenu{"ButtonOperandOutOfRange",
                   [](MenuFile& m) {
                     // Only the first operand of enable_button is a button number: 5 is out of
                     // range after 0 to 4, while the 1 behind it is the state to set.
                     m.pages[1].script = {3, 5, 1, kScriptEnd};
                   },
                   {},
                   "operand 5 of enable_button in page Back out of range"},
        BrokenMenu{"ControlTypeUnknown",
                   [](MenuFile& m) { m.pages[1].controls[0].type = 12; },
                   {},
                   "control type 12"},
        BrokenMenu{"ButtonKindUnknown",
                   [](MenuFile& m) { m.pages[1].buttons[0].kind = 24; },
                   {},
                   "!Error loading button from menu file."},
        BrokenMenu{"ControlIndexOutOfRange",
                   [](MenuFile& m) { m.pages[1].buttons[0].fields.controls = {13}; },
                   {},
                   "control 13 of button bBack out of range"},
        BrokenMenu{"LinkedButtonOutOfRange",
                   [](MenuFile& m) { m.pages[0].buttons[1].fields.words[1] = 5; },
                   {},
                   "linked button of button bPair out of range"},
        BrokenMenu{"FocusBeyondTheList",
                   [](MenuFile& m) { m.pages[0].buttons[0].focus = 3; },
                   {},
                   "focus number 3 of button bPlain beyond the page's focus list"},
        BrokenMenu{"EditBoxTooLong",
                   [](MenuFile& m) { m.pages[0].buttons[2].fields.words[0] = 257; },
                   {},
                   "!button bEdit MAX CHARS is greater than the system MAX_INPUT_BUFFER"},
        BrokenMenu{"SliderBarWithThreeControls",
                   [](MenuFile& m) { m.pages[0].buttons[3].fields.controls.push_back(0); },
                   {},
                   "!slider bar bBar does not have two sub controls!"},
        BrokenMenu{"NoHotkey",
                   [](MenuFile& m) { m.pages[1].buttons[0].fields.texts[0].clear(); },
                   {},
                   "button bBack has no hotkey"},
        BrokenMenu{"RectangleNotANumber",
                   [](MenuFile& m) {
                     // The bits are given directly: an exponent of all ones with a fraction that
                     // is not zero is a NaN. It is unequal even to itself, so a plain range
                     // comparison could let it slip through.
                     m.pages[1].controls[0].rect.left = std::bit_cast<float>(0x7FC00000u);
                   },
                   {},
                   "cut short or not a finite number in a control rectangle"},
        // A pixel position of it would leave a 32-bit integer.
        BrokenMenu{"RectangleFarOffTheScreen",
                   [](MenuFile& m) { m.pages[1].controls[0].rect.right = 3.0e9f; },
                   {},
                   "a control rectangle reaches 3000000000.000000 screens away"}),
    [](const ::testing::TestParamInfo<BrokenMenu>& p) { return std::string(p.param.name); });

// --- The quick pass against the careful one -------------------------------

// Whether the careful pass takes the bytes, and what it makes of them.
bool careful_reads(const std::vector<uint8_t>& bytes, MenuFile* model) {
  // Declared outside the try block, since the model is taken from it after the read has succeeded.
  LoadedMenu m;
  try {
    // Lives until the try block is left, normally or by the exception, and so spans the whole
    // read.
    LeaksOfFatalPathIgnored fatal_path;
    menu_file_read_careful(bytes.data(), bytes.size(), "menu.ex", &m);
  } catch (const FatalError&) {
    // The caller's model stays untouched on a refusal.
    return false;
  }
  *model = menu_file_owned(m);
  return true;
}

// Runs both passes over `bytes`: the quick one must take exactly what the
// careful one takes, and make the same model of it. Returns what differs.
std::string passes_differ(const std::vector<uint8_t>& bytes, bool* taken) {
  MenuFile careful;
  const bool careful_ok = careful_reads(bytes, &careful);
  LoadedMenu quick;
  const bool quick_ok = menu_file_read_quick(bytes.data(), bytes.size(), &quick);
  *taken = careful_ok;
  // The verdicts are compared first. Past this point both passes agree, so a quick success means
  // that the careful model was filled in too.
  if (quick_ok != careful_ok)
    return quick_ok ? "the quick pass takes what the careful one refuses"
                    : "the quick pass refuses what the careful one takes";
  // When both refuse there is nothing to compare, and the empty string reports agreement.
  if (quick_ok && menu_file_owned(quick) != careful) return "the two models differ";
  return "";
}

// Every length of a file cut short, and at every byte a byte and a word
// of the values the reader's checks turn on (counts at their bounds, types,
// kinds, string lengths about 128, the edit box's 256, the command table's
// 402, an infinity, the end word, the marker, the original plus and minus
// one), over the file of every record and the file with an empty header.
TEST(MenuFileTest, QuickPassTakesWhatTheCarefulPassTakes) {
  // Bounds come with their neighbours, such as 127, 128 and 129 or 402 and 403, so a comparison
  // that is off by one in just one of the passes shows up as a difference.
  const uint32_t kWords[] = {0,
                             1,
                             2,
                             3,
                             4,
                             11,
                             12,
                             13,
                             20,
                             23,
                             24,
                             25,
                             127,
                             128,
                             129,
                             256,
                             257,
                             402,
                             403,
                             0x7F800000u,
                             0xFFFFFFFFu,
                             0x80000000u,
                             kMenuPageMarker};
  const uint8_t kBytes[] = {0, 1, 0x7F, 0x80, 0xFF};
  int cases = 0, accepted = 0;
  std::vector<std::string> faults;
  // Counts the case, runs both passes and keeps the first ten differences with a note of where the
  // damage was. The cap keeps the report readable when one wrong check fails thousands of cases,
  // while the counting goes on.
  auto run = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    ++cases;
    bool taken = false;
    const std::string why = passes_differ(bytes, &taken);
    if (!why.empty() && faults.size() < 10) faults.push_back(what + ": " + why);
    accepted += taken;
  };
  // The two sources differ in the header: one has a title and folders, the other has empty texts
  // there, which takes the passes through their empty-string handling.
  for (const MenuSource& src : {fixture_every_record(), plain_header()}) {
    const std::vector<uint8_t> good = fixture_bytes(src);
    run(good, "the whole file");
    // Starts with no bytes at all and stops one short of the whole file, which has just been run.
    for (size_t n = 0; n < good.size(); ++n)
      run(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)),
          "cut to " + std::to_string(n));
    for (size_t at = 0; at < good.size(); ++at) {
      // A fresh copy for each position. The loop below keeps overwriting the same byte, so a
      // single byte differs from the good file at a time.
      std::vector<uint8_t> b = good;
      for (uint8_t v : kBytes) {
        b[at] = v;
        run(b, "byte " + std::to_string(v) + " at " + std::to_string(at));
      }
      // The last three positions have no room for a word; they get just the byte cases. In a file
      // of 100 bytes, 96 is the last place for one.
      if (at + 4 > good.size()) continue;
      uint32_t original;
      // Copied rather than read through a pointer, because the position need not be aligned for a
      // 32-bit word.
      std::memcpy(&original, good.data() + at, 4);
      // Puts back the byte that the last byte case left changed, so that the words are tried on
      // the good file again.
      b = good;
      for (uint32_t w : kWords) {
        std::memcpy(b.data() + at, &w, 4);
        run(b, "word " + std::to_string(w) + " at " + std::to_string(at));
      }
      // Unsigned arithmetic wraps, so an original of 0 gives 0xFFFFFFFF for the second value, not
      // an error.
      for (uint32_t w : {original + 1, original - 1}) {
        std::memcpy(b.data() + at, &w, 4);
        run(b, "word " + std::to_string(w) + " at " + std::to_string(at));
      }
    }
  }
  // Compared with an empty list instead of testing for emptiness, so that a failure prints the
  // collected faults.
  EXPECT_EQ(faults, std::vector<std::string>{});
  // The mutations reach past the first checks: some spoiled files still load.
  EXPECT_GT(accepted, cases / 20) << cases << " cases";
}

// --- Writer refusals -------------------------------------------------------

struct Refusal {
  const char* name;
  // Gets a fresh copy of the fixture in each test, so one case's damage cannot reach the next.
  std::function<void(MenuSource&)> spoil;
  // The writer's whole message, compared exactly.
  const char* error;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class WriterRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(WriterRefusalTest, RefusesWithItsReason) {
  MenuSource src = fixture_every_record();
  GetParam().spoil(src);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(menu_writer_write(src, &bytes, &error));
  EXPECT_EQ(error, GetParam().error);
}

// The fixture puts Main first; the cases reach Back as pages[1].
MenuSourcePage& main_page(MenuSource& s) { return s.pages[0]; }

// Each change breaks one rule that the fixture otherwise keeps. Its focus numbers are bEdit 1 and
// bPlain 2: setting bPlain to 3 leaves a gap, setting it to 1 gives a number twice. The slider is
// control 9 and its knob control 10 under the same name, so renaming control 10 parts them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRefusalTest,
    ::testing::Values(
        Refusal{"PageNamesDifferOnlyInCase", [](MenuSource& s) { s.pages[1].name = "MAIN"; },
                "page names Main and MAIN differ only in case"},
        Refusal{"UnknownPage", [](MenuSource& s) { main_page(s).script.push_page("Nowhere"); },
                "no page Nowhere for push_page in page Main"},
        Refusal{"UnknownButton",
                [](MenuSource& s) { main_page(s).script.enable_button("Back.bNone", 1); },
                "no button Back.bNone for page Main"},
        Refusal{"UnknownCommand", [](MenuSource& s) { main_page(s).script.command("fly"); },
                "no command fly for page Main"},
        Refusal{"LongTexture",
                [](MenuSource& s) { main_page(s).controls[0].fields.texts[0] = kLong; },
                "texture of control c0 longer than 127 characters"},
        Refusal{"FiveBackgrounds", [](MenuSource& s) { main_page(s).background.assign(5, "Back"); },
                "page Main has more than 4 background pages"},
        Refusal{"BackgroundLoop", [](MenuSource& s) { s.pages[1].background = {"Main"}; },
                "background pages of Main loop"},
        Refusal{"BackgroundChainTooDeep",
                [](MenuSource& s) {
                  // Builds Deep0 without a background and then Deep1 to Deep8, each with the one
                  // before it as background: a chain that is long but has no loop.
                  for (int i = 0; i < 9; ++i) {
                    MenuSourcePage p;
                    p.name = "Deep" + std::to_string(i);
                    if (i) p.background = {"Deep" + std::to_string(i - 1)};
                    s.pages.push_back(p);
                  }
                  // Hangs the chain under Back, which is Main's background already. Main then
                  // leads through Back and Deep8 down to Deep0, ten pages, where 8 are allowed.
                  s.pages[1].background = {"Deep8"};
                },
                "background pages of Main run more than 8 deep"},
        Refusal{"LongScript",
                [](MenuSource& s) {
                  // Each pop_page adds a word, and with the end word the script reaches the same
                  // 1024 words that the reader refuses.
                  for (int i = 0; i < 1023; ++i) s.pages[1].script.pop_page();
                },
                "script of page Back longer than 1024 words"},
        Refusal{"FocusGap", [](MenuSource& s) { main_page(s).buttons[0].focus = 3; },
                "focus numbers of page Main do not run 1, 2, 3 ..."},
        Refusal{"FocusTwice", [](MenuSource& s) { main_page(s).buttons[0].focus = 1; },
                "focus numbers of page Main do not run 1, 2, 3 ..."},
        Refusal{"SliderWithoutKnob",
                [](MenuSource& s) { main_page(s).controls[10].name = "other"; },
                "slider volume on page Main is not followed by its knob"},
        Refusal{"SliderBarOrder",
                [](MenuSource& s) {
                  // The second name is looked up as a slider. c0 exists on the page, but its type
                  // is 0, so the message speaks of the type and not just of the name.
                  main_page(s).buttons[3].controls = {"volume", "c0"};
                },
                "no control c0 of type slider for page Main"},
        Refusal{"LowerCaseHotkey",
                [](MenuSource& s) { main_page(s).buttons[0].fields.texts[0] = "q"; },
                "button bPlain on page Main has a lower-case hotkey"},
        Refusal{"EditBoxTooLong",
                [](MenuSource& s) { main_page(s).buttons[2].fields.words[0] = 257; },
                "button bEdit on page Main allows more than 256 characters"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// Pins table positions that menu files store as numbers: moving an entry would make existing files
// run another command.
TEST(NamedFunctionTest, TablesBindByNameWithoutRegardToCase) {
  EXPECT_EQ(kShellCommandEntries, 402);
  EXPECT_STREQ(kShellCommands[401].name, "toggle_wait_for_refresh");
  EXPECT_EQ(named_command_index("SIF_NEXT_LAP_RECORD_CLASS"), 206);
  // Two entries may share one function, so the function alone does not tell which name or index
  // was meant.
  EXPECT_EQ(kShellCommands[206].function, kShellCommands[337].function);
  EXPECT_EQ(named_command_index(""), -1);  // the reserved entry 252 has no name
  EXPECT_STREQ(kShellCommands[252].name, "");
  // The reserved entry must still hold something callable, since its index is within the range
  // that a file may use.
  kShellCommands[252].function();
  EXPECT_EQ(named_feeder("Retrieve_Chat_Line"), kShellFeeders[0].function);
  EXPECT_EQ(named_feeder("nothing"), nullptr);
  EXPECT_EQ(named_toggle_feeder("get_car_tags_option"), kShellToggleFeeders[23].function);
  // A toggle feeder whose subsystem is not built shows nothing.
  EXPECT_STREQ(kShellToggleFeeders[22].name, "net_get_reg_with_gamespy");
  EXPECT_EQ(kShellToggleFeeders[22].function(0), -1);
  EXPECT_EQ(named_focus_handler("save_slot_focus"), kShellFocusHandlers[0].function);
}

}  // namespace
