// Set-up files: the store format and its defaults, the folder listing, the
// typed names that may reach a path, and the garage's save and load.
#include "career/loadsave.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "career/garage.h"
#include "core/path.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/case_names.h"

namespace {

// Tests that take set-ups through files in a data folder made for the test, and on into the
// garage. A CarSetup is saved as text and read back, either directly by path or by the garage
// through a row of the folder listing. That listing is a shared one, filled by
// sif_list_setup_folder, so a test has to call it after writing a file and before asking for a
// row. SetupRanges builds on this fixture to try one limited value at a time, while SetupNames
// checks typed names without touching files.
class SetupFiles : public CareerTest {
 protected:
  SetupFiles() {
    // The chosen folder and the listing belong to the module and not to a test. The listing test
    // ends inside "ovals" while others expect the top folder, so the state is reset before and
    // after each test.
    loadsave_test_reset();
    mkdir("setups");
    pack_create("data.pf");
    pack_create("store.pf");
    fpi_init();
  }
  ~SetupFiles() override {
    fpi_shutdown();
    loadsave_test_reset();
  }
  // Values within reach of a real car, mostly different from wheel to wheel so that mixed-up
  // wheels show. Other tests rely on some of them: the weights sum to 0.7 and not 1, wheel 3 asks
  // for compound 3, which the cars of two_cars() do not have, and the second gear is 2.0.
  static CarSetup sample() {
    CarSetup s;
    for (int k = 0; k < 4; ++k) {
      WheelSetup& w = s.wheels[k];
      w.toe = 0.5f * float(k) - 1.0f;
      w.offset = 1.0f + float(k);
      w.tire_size = 85.0f + float(k);
      w.brake_share = 0.1f * float(k + 1);
      w.weight_share = 0.1f + 0.05f * float(k);
      w.travel = 6.0f + float(k);
      w.torsion = 1.1f;
      w.compression = 0.3f;
      w.rebound = 0.7f;
      w.pressure = 10.0f + float(k);
      w.compound = k;
    }
    s.steering_lock = 33.0f;
    // Gives 2.5, 2.0, 1.5 and 1.0.
    for (int k = 0; k < 4; ++k) s.gear_ratio[k] = 2.5f - 0.5f * float(k);
    s.final_drive = 5.25f;
    return s;
  }
  // Pro Stock "stock" and the plain Late Model "late" (a two-gear car),
  // one shop car each, compounds 1 and 2 available.
  void two_cars() {
    add_shop_model("stock", "Pro Stock", "Stocker");
    // The first four numbers are the gears and the last is the final drive. The 1.0 of the third
    // and fourth gear is what the tests expect to find again after a save or a load.
    add_shop_model("late", "Late Model", "Late", "rev ratio = {2.0,1.5,1.0,1.0,4.8}\r\n");
    add_skin_for("s", "stock", "S");
    add_skin_for("l", "late", "L");
    add_shop_car("s", 0, "rqm");
    add_shop_car("l", 0, "rqm");
    build();
  }
  // Finds a name in the shared listing as it was last filled, or gives -1. Row 0 is the parent
  // folder, so a set-up that is found has a row above 0.
  int row_of(const char* name) {
    const SetupFolderList& list = sif_setup_list();
    for (int i = 0; i < list.count; ++i)
      if (std::string(list.entries[size_t(i)].name) == name) return i;
    return -1;
  }
};

TEST_F(SetupFiles, RoundTripKeepsEveryValue) {
  const CarSetup s = sample();
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\mine.str"), 0);
  CarSetup back;
  // The file keeps six decimals, and values such as 0.1 have no exact binary form, so the
  // comparisons below allow for a tiny rounding difference.
  loadsave_load_setup("data\\setups\\mine.str", &back);
  for (int k = 0; k < 4; ++k) {
    const WheelSetup &a = s.wheels[k], &b = back.wheels[k];
    EXPECT_FLOAT_EQ(b.toe, a.toe) << k;
    EXPECT_FLOAT_EQ(b.offset, a.offset) << k;
    EXPECT_FLOAT_EQ(b.tire_size, a.tire_size) << k;
    EXPECT_FLOAT_EQ(b.brake_share, a.brake_share) << k;
    EXPECT_FLOAT_EQ(b.weight_share, a.weight_share) << k;
    EXPECT_FLOAT_EQ(b.travel, a.travel) << k;
    EXPECT_FLOAT_EQ(b.torsion, a.torsion) << k;
    EXPECT_FLOAT_EQ(b.compression, a.compression) << k;
    EXPECT_FLOAT_EQ(b.rebound, a.rebound) << k;
    EXPECT_FLOAT_EQ(b.pressure, a.pressure) << k;
    EXPECT_EQ(b.compound, a.compound) << k;
  }
  EXPECT_FLOAT_EQ(back.steering_lock, 33.0f);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(back.gear_ratio[k], s.gear_ratio[k]);
  EXPECT_FLOAT_EQ(back.final_drive, 5.25f);
}

// A set-up as the game wrote it before its keys were put in one table:
// every value differs from its key's default and from every other field's,
// wheel k's floats 1.5 + 10 k + 0.25 j in file order, its compound k + 3
// (mod 5). Stored set-ups and peers' set-ups rely on these bytes.
constexpr const char* kStoredSetup =
    "game = RVA2\r\n"
    "\r\n"
    "[left front tire]\r\n"
    "\r\n"
    "toe in = 1.500000\r\n"
    "offset = 1.750000\r\n"
    "size = 2.000000\r\n"
    "weight distribution = 2.250000\r\n"
    "travel = 2.500000\r\n"
    "spring strength = 2.750000\r\n"
    "compression = 3.000000\r\n"
    "rebound = 3.250000\r\n"
    "pressure = 3.500000\r\n"
    "compound = 3\r\n"
    "brake strength = 3.750000\r\n"
    "\r\n"
    "[right front tire]\r\n"
    "\r\n"
    "toe in = 11.500000\r\n"
    "offset = 11.750000\r\n"
    "size = 12.000000\r\n"
    "weight distribution = 12.250000\r\n"
    "travel = 12.500000\r\n"
    "spring strength = 12.750000\r\n"
    "compression = 13.000000\r\n"
    "rebound = 13.250000\r\n"
    "pressure = 13.500000\r\n"
    "compound = 4\r\n"
    "brake strength = 13.750000\r\n"
    "\r\n"
    "[left rear tire]\r\n"
    "\r\n"
    "toe in = 21.500000\r\n"
    "offset = 21.750000\r\n"
    "size = 22.000000\r\n"
    "weight distribution = 22.250000\r\n"
    "travel = 22.500000\r\n"
    "spring strength = 22.750000\r\n"
    "compression = 23.000000\r\n"
    "rebound = 23.250000\r\n"
    "pressure = 23.500000\r\n"
    "compound = 0\r\n"
    "brake strength = 23.750000\r\n"
    "\r\n"
    "[right rear tire]\r\n"
    "\r\n"
    "toe in = 31.500000\r\n"
    "offset = 31.750000\r\n"
    "size = 32.000000\r\n"
    "weight distribution = 32.250000\r\n"
    "travel = 32.500000\r\n"
    "spring strength = 32.750000\r\n"
    "compression = 33.000000\r\n"
    "rebound = 33.250000\r\n"
    "pressure = 33.500000\r\n"
    "compound = 1\r\n"
    "brake strength = 33.750000\r\n"
    "\r\n"
    "[gears]\r\n"
    "\r\n"
    "ratio 0 = 0.500000\r\n"
    "ratio 1 = 0.750000\r\n"
    "ratio 2 = 1.000000\r\n"
    "ratio 3 = 1.250000\r\n"
    "final drive ratio = 5.375000\r\n"
    "\r\n"
    "[other]\r\n"
    "\r\n"
    "steering lock = 27.125000\r\n";

// The set-up of kStoredSetup.
CarSetup stored_setup() {
  CarSetup s;
  // All the floats are multiples of 1/8, which both a float and six decimals hold exactly. That is
  // why the tests using this set-up can compare bytes and use EXPECT_EQ. Many lie far outside the
  // garage's ranges, such as a tyre size of 2.0, so they also show that the writer and the reader
  // do not limit floats.
  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = s.wheels[k];
    // The order has to match the file's. The compound is left out because it is an int, though in
    // the file it stands between pressure and brake strength.
    float* in_file_order[] = {&w.toe,      &w.offset,     &w.tire_size,   &w.weight_share,
                              &w.travel,   &w.torsion,    &w.compression, &w.rebound,
                              &w.pressure, &w.brake_share};
    // For the left rear wheel (k = 2) the pressure (j = 8) becomes 1.5 + 20 + 2 = 23.5, as in the
    // text above.
    for (int j = 0; j < 10; ++j) *in_file_order[j] = 1.5f + 10.0f * float(k) + 0.25f * float(j);
    // Gives 3, 4, 0 and 1. The remainder keeps it within 0..4, since the reader would turn
    // anything else into 2.
    w.compound = (k + 3) % 5;
  }
  for (int k = 0; k < 4; ++k) s.gear_ratio[k] = 0.5f + 0.25f * float(k);
  s.final_drive = 5.375f;
  s.steering_lock = 27.125f;
  return s;
}

TEST_F(SetupFiles, TheWriterWritesTheStoredBytes) {
  const CarSetup s = stored_setup();
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\now.str"), 0);
  // The whole text is compared, so a renamed key, another order, another number of decimals or a
  // lost blank line all fail here.
  EXPECT_EQ(read_file_text("data/setups/now.str"), kStoredSetup);
}

TEST_F(SetupFiles, AStoredSetUpReadsBackFieldForField) {
  write("setups/old.str", kStoredSetup);
  CarSetup back;
  // A null pointer means the set-up was read. Otherwise the result is the reason in words.
  ASSERT_EQ(loadsave_try_load_setup("data\\setups\\old.str", &back), nullptr)
      << loadsave_setup_error();
  const CarSetup want = stored_setup();
  for (int k = 0; k < 4; ++k) {
    const WheelSetup &a = want.wheels[k], &b = back.wheels[k];
    EXPECT_EQ(b.toe, a.toe) << k;
    EXPECT_EQ(b.offset, a.offset) << k;
    EXPECT_EQ(b.tire_size, a.tire_size) << k;
    EXPECT_EQ(b.weight_share, a.weight_share) << k;
    EXPECT_EQ(b.travel, a.travel) << k;
    EXPECT_EQ(b.torsion, a.torsion) << k;
    EXPECT_EQ(b.compression, a.compression) << k;
    EXPECT_EQ(b.rebound, a.rebound) << k;
    EXPECT_EQ(b.pressure, a.pressure) << k;
    EXPECT_EQ(b.compound, a.compound) << k;
    EXPECT_EQ(b.brake_share, a.brake_share) << k;
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(back.gear_ratio[k], want.gear_ratio[k]) << k;
  EXPECT_EQ(back.final_drive, want.final_drive);
  EXPECT_EQ(back.steering_lock, want.steering_lock);
}

// The file holds exactly the table's keys, in its order: none written
// that is not read, none read that is not written.
TEST_F(SetupFiles, TheWriterWritesEveryKeyOfTheTable) {
  const CarSetup s = stored_setup();
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\keys.str"), 0);
  std::vector<std::string> written;
  std::string section, line;
  std::istringstream text(read_file_text("data/setups/keys.str"));
  while (std::getline(text, line)) {
    // getline splits at the line feed only, so the carriage return of the file's line ends is
    // still there and would keep blank lines from being seen as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Drops both brackets: "[gears]" has 7 characters, and the 5 from position 1 are "gears".
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The key is cut at " = " and not at the first space, because keys such as "toe in" hold
    // spaces. "game" comes before any section and so becomes "[] game".
    written.push_back("[" + section + "] " + line.substr(0, line.find(" = ")));
  }
  EXPECT_EQ(written, loadsave_setup_keys());
  // One key for the game, 11 for each of four wheels, and 6 for the four ratios, the final drive
  // and the steering lock: 51 in all. The fixed count catches a key that is lost from the table
  // and the writer together, which the comparison above would not.
  EXPECT_EQ(written.size(), size_t(1 + 4 * 11 + 6));
}

TEST_F(SetupFiles, MissingKeysTakeTheDefaultsAndABadCompoundBecomesTwo) {
  write("setups/bare.str", "game = \"rva2\"\r\n\r\n[right rear tire]\r\n\r\ncompound = 7\r\n");
  CarSetup s;
  loadsave_load_setup("data\\setups\\bare.str", &s);
  // Compound 7 is outside 0..4. It is replaced by 2 and the file is not refused for it.
  EXPECT_EQ(s.wheels[3].compound, 2);
  EXPECT_FLOAT_EQ(s.wheels[3].offset, 2.0f);
  EXPECT_FLOAT_EQ(s.wheels[1].tire_size, 84.5f);
  EXPECT_FLOAT_EQ(s.wheels[2].pressure, 8.5f);
  EXPECT_FLOAT_EQ(s.wheels[1].brake_share, 0.0f);
  EXPECT_FLOAT_EQ(s.wheels[0].travel, 8.5f);
  EXPECT_FLOAT_EQ(s.wheels[0].torsion, 1.25f);
  EXPECT_FLOAT_EQ(s.gear_ratio[3], 1.2f);
  EXPECT_FLOAT_EQ(s.final_drive, 4.9f);
  // This default lies below the garage's lowest steering lock of 7. The reader hands it on as it
  // is, and holding it to the range is left to the garage.
  EXPECT_FLOAT_EQ(s.steering_lock, 0.0f);
}

// A set-up that reads on past what a set-up can be (a link to an endless
// device) is refused in words when loaded and listed as not loadable; the
// page is not stopped.
TEST_F(SetupFiles, ASetUpThatReadsOnIsRefusedAndListedAsNotLoadable) {
  // The device never comes to an end and reports no useful size, so the limit has to work on the
  // bytes as they are read.
  std::filesystem::create_symlink("/dev/zero", path_to_host("data\\setups") + "/zero.str");
  CarSetup s;
  const char* why = loadsave_try_load_setup("data\\setups\\zero.str", &s);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), "The set-up data\\setups\\zero.str is damaged: it is far too large.");
  SetupFolderList list;
  // Two rows: the parent folder and the link. The listing reads a set-up to find out whether it is
  // valid, so it needs the same limit as a direct load.
  ASSERT_EQ(loadsave_list_setups(&list, "data\\setups\\", 1), 2);
  EXPECT_STREQ(list.entries[1].name, "zero");
  EXPECT_EQ(list.entries[1].valid, 0);
}

// A damaged set-up is refused with its reason and changes nothing of the
// set-up being loaded into.
TEST_F(SetupFiles, DamagedSetUpsAreRefusedWithTheirReasonAndChangeNothing) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    const char* reason;
  };
  // The reason is looked for as a part of the message, so some rows give the whole sentence and
  // others only its end. The rows for a wrong kind of value have no "game" key and still get as
  // far as their own fault, so a missing key is not a reason to refuse.
  const Case cases[] = {
      {"Missing", nullptr, "The set-up data\\setups\\x.str does not exist."},
      {"OfAnotherGame", "game = \"Other\"\r\n",
       "The set-up data\\setups\\x.str is for Other, not RVA2."},
      {"CutOffInAnArray", "game = {\r\n",
       "The set-up data\\setups\\x.str is damaged: parsing failure"},
      {"OfStrayBytes", "\x01\xfe[[\"\r\n=\r\n", "is damaged: parsing failure"},
      {"ATextForANumber", "[left front tire]\r\ntoe in = \"far\"\r\n",
       "is damaged: \"toe in\" in [left front tire] is not a number."},
      {"AnArrayForANumber", "[gears]\r\nratio 2 = {1.0, 2.0}\r\n",
       "is damaged: \"ratio 2\" in [gears] is not a number."},
      {"ATextForTheCompound", "[right rear tire]\r\ncompound = \"soft\"\r\n",
       "is damaged: \"compound\" in [right rear tire] is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before, so that a case without bytes really finds none.
    std::filesystem::remove(path_to_host("data\\setups\\x.str"));
    if (c.bytes) write("setups/x.str", c.bytes);
    CarSetup s;
    // Two marks that no case's file holds. If the reader filled in the set-up while it was still
    // checking the file, one of them could be overwritten by a default before the fault was found.
    s.final_drive = 5.5f;
    s.wheels[0].toe = 3.0f;
    const char* why = loadsave_try_load_setup("data\\setups\\x.str", &s);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
    EXPECT_FLOAT_EQ(s.final_drive, 5.5f);
    EXPECT_FLOAT_EQ(s.wheels[0].toe, 3.0f);
    // This form returns nothing to test, so its reason has to be fetched from
    // loadsave_setup_error. It must be the same reason, and the set-up must again stay as it was.
    loadsave_load_setup("data\\setups\\x.str", &s);
    EXPECT_EQ(std::string(loadsave_setup_error()), why);
    EXPECT_FLOAT_EQ(s.final_drive, 5.5f);
  }
  // A file far larger than a set-up is not read at all.
  write("setups/x.str", "game = \"RVA2\"\r\nk = \"" + std::string(100000, 'x') + "\"\r\n");
  CarSetup big;
  const char* why = loadsave_try_load_setup("data\\setups\\x.str", &big);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), "The set-up data\\setups\\x.str is damaged: it is far too large.");
  // A whole number stands for itself.
  write("setups/x.str", "[gears]\r\nfinal drive ratio = 5\r\n");
  CarSetup s;
  EXPECT_EQ(loadsave_try_load_setup("data\\setups\\x.str", &s), nullptr);
  EXPECT_FLOAT_EQ(s.final_drive, 5.0f);
  // A load that works also clears the reason left by the failed one before it.
  EXPECT_STREQ(loadsave_setup_error(), "");
  // A null set-up is a mistake in the calling code and not a bad file, so it stops the game
  // instead of giving a reason.
  EXPECT_FATAL(loadsave_load_setup("data\\setups\\x.str", nullptr),
               "Trying to load a NULL setup...?");
  EXPECT_FATAL(loadsave_save_setup(nullptr, "data\\setups\\y.str"),
               "Trying to save a NULL setup...?");
}

TEST_F(SetupFiles, SavingOverASetUpReplacesIt) {
  CarSetup s = sample();
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\mine.str"), 0);
  // Differs from the sample's 5.25, so reading 5.75 back shows that the second save took the place
  // of the first.
  s.final_drive = 5.75f;
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\mine.str"), 0);
  CarSetup back;
  loadsave_load_setup("data\\setups\\mine.str", &back);
  EXPECT_FLOAT_EQ(back.final_drive, 5.75f);
}

TEST_F(SetupFiles, ListingPutsFoldersFirstInUpperCaseAndFilesInByteOrder) {
  write("setups/a.str", "game = \"RVA2\"\r\n");
  write("setups/B.str", "game = \"RVA2\"\r\n");
  write("setups/foreign.str", "game = \"Other\"\r\n");
  write("setups/notes.txt", "not a set-up\r\n");
  mkdir("setups/ovals");
  mkdir("setups/CVS");
  sif_list_setup_folder();
  const SetupFolderList& list = sif_setup_list();
  // The parent, one folder and three set-ups. The text file and the CVS folder are left out.
  ASSERT_EQ(list.count, 5);
  EXPECT_EQ(list.entries[0].kind, kSetupParent);
  EXPECT_EQ(list.entries[0].valid, 0);  // the top folder has no parent
  EXPECT_STREQ(list.entries[1].name, "OVALS");
  EXPECT_EQ(list.entries[1].kind, kSetupFolder);
  // Upper-case letters have smaller byte values than lower-case ones, so "B" comes before "a".
  EXPECT_STREQ(list.entries[2].name, "B");
  EXPECT_STREQ(list.entries[3].name, "a");
  EXPECT_STREQ(list.entries[4].name, "foreign");
  EXPECT_EQ(list.entries[3].valid, 1);
  // A set-up for another game keeps its row and is only marked as not valid.
  EXPECT_EQ(list.entries[4].valid, 0);
  EXPECT_EQ(list.entries[3].kind, kSetupFile);
  EXPECT_NE(std::string(list.entries[3].date), "");

  // A name too long for the list is shown cut short and cannot be opened.
  write("setups/" + std::string(70, 'z') + ".str", "game = \"RVA2\"\r\n");
  sif_list_setup_folder();
  ASSERT_EQ(sif_setup_list().count, 6);
  // The file's name has 70 characters and the row holds 63 of them. A path made from the cut name
  // would lead to a file that does not exist, so the row must not count as valid.
  EXPECT_EQ(std::string(sif_setup_list().entries[5].name), std::string(63, 'z'));
  EXPECT_EQ(sif_setup_list().entries[5].valid, 0);

  sif_set_setup_folder("ovals");
  sif_list_setup_folder();
  // The new folder is empty, so only the parent row is left, and below the top folder that row is
  // valid.
  ASSERT_EQ(sif_setup_list().count, 1);
  EXPECT_EQ(sif_setup_list().entries[0].valid, 1);
  // The path follows the folder chosen last, and the ending is added here, so names are passed
  // without it.
  EXPECT_EQ(sif_setup_path("x"), "data\\setups\\ovals\\x.str");
}

// One typed name with the verdict and the message expected for it. The message stays empty for a
// good name, and also for the empty name, which is refused without a word.
struct NameCase {
  const char* name;
  const char* text;
  int ok;
  const char* reason = "";  // what the player is told of a refused name
};
// GoogleTest finds this by the type of its argument and shows the case's name. Without it a
// failure would print the raw bytes of the struct, pointers included.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SetupNames : public ::testing::TestWithParam<NameCase> {};

// The yes-or-no check and the message are separate calls, so both are tested on the same text to
// keep them in step.
TEST_P(SetupNames, OnlyPlainNamesReachAPath) {
  EXPECT_EQ(loadsave_setup_name_ok(GetParam().text), GetParam().ok) << GetParam().text;
  EXPECT_EQ(loadsave_setup_name_fault(GetParam().text), GetParam().reason) << GetParam().text;
}

// The cases keep only pointers to this text, so the strings stand at namespace scope, where they
// live until the tests have run. Their lengths lie on both sides of the limit of 63.
const std::string kLongest(63, 'x'), kTooLong(64, 'x');
// Where a name breaks two rules the first message counts: ".." is told off for its leading dot and
// not for two dots in a row. The byte e9 is negative where char is signed, so a control-character
// check that compared plain chars would wrongly refuse it.
INSTANTIATE_TEST_SUITE_P(
    Names, SetupNames,
    ::testing::Values(NameCase{"plain", "Fast oval", 1}, NameCase{"longest", kLongest.c_str(), 1},
                      NameCase{"too_long", kTooLong.c_str(), 0,
                               "The name is too long: it may have at most 63 characters."},
                      NameCase{"empty", "", 0},
                      NameCase{"backslash", "a\\b", 0, "A name cannot hold \\, / or :."},
                      NameCase{"slash", "a/b", 0, "A name cannot hold \\, / or :."},
                      NameCase{"parent", "..", 0, "A name cannot begin with a dot."},
                      NameCase{"dots_inside", "a..b", 0, "A name cannot hold two dots in a row."},
                      NameCase{"leading_dot", ".hidden", 0, "A name cannot begin with a dot."},
                      NameCase{"drive", "c:x", 0, "A name cannot hold \\, / or :."},
                      NameCase{"control", "a\tb", 0, "A name cannot hold control characters."},
                      NameCase{"delete_char", "a\x7f", 0, "A name cannot hold control characters."},
                      NameCase{"high_byte", "Caf\xe9", 1}),
    case_name);

TEST_F(SetupFiles, GarageSavesATwoGearCarsUnusedGearsAsOne) {
  two_cars();
  garage_add_car(1);  // the late model sorts after the stocker
  ASSERT_TRUE(garage_is_two_gear_car(*garage_current_car()));
  // The car has no use for a third gear, so this 1.7 must not reach the file, where 1.0 is
  // expected.
  garage_current_car()->gear_ratio[2] = 1.7f;
  // The garage's save gives 1 for success and 0 for refusal, the other way round from
  // loadsave_save_setup, where 0 is success.
  ASSERT_EQ(garage_save_setup(0, "late"), 1);
  CarSetup back;
  loadsave_load_setup("data\\setups\\late.str", &back);
  EXPECT_FLOAT_EQ(back.gear_ratio[0], 2.0f);
  EXPECT_FLOAT_EQ(back.gear_ratio[2], 1.0f);
  EXPECT_FLOAT_EQ(back.gear_ratio[3], 1.0f);
  // Names that would leave the folder are refused and write nothing.
  EXPECT_EQ(garage_save_setup(0, "..\\..\\rva2"), 0);
  EXPECT_EQ(garage_save_setup(0, ""), 0);
  // There is no sixth car in the garage. The name itself is fine, so the refusal comes from the
  // index, and no file may be left behind.
  EXPECT_EQ(garage_save_setup(5, "nocar"), 0);
  EXPECT_EQ(fpi_file_exists("data\\setups\\nocar.str"), 0);
}

TEST_F(SetupFiles, GarageLoadLimitsWhatTheFileSays) {
  two_cars();
  // The sample is changed so that most values break a limit. Saving does not limit them, so they
  // reach the file as they are and the load has to deal with them.
  CarSetup s = sample();
  s.wheels[2].tire_size = 120.0f;
  s.wheels[0].pressure = 0.5f;
  s.wheels[3].pressure = 0.5f;
  s.wheels[1].toe = 15.0f;
  s.wheels[0].compound = 1;
  s.wheels[1].compound = 4;  // not available on these cars
  s.steering_lock = 80.0f;
  s.gear_ratio[0] = 9.0f;
  s.gear_ratio[2] = 0.7f;
  s.final_drive = 3.0f;
  ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\wild.str"), 0);
  // The garage takes a row and not a name, so the listing has to be filled again after the save
  // for the new file to be in it.
  sif_list_setup_folder();
  const int row = row_of("wild");
  ASSERT_GT(row, 0);

  garage_add_car(0);  // the stocker: four gears
  garage_load_setup(0, row);
  const GarageCar& g = *garage_car(0);
  EXPECT_FLOAT_EQ(g.wheels[2].tire_size, 108.0f);
  // The same 0.5 in the file becomes 7 on a front wheel and 1 on a rear one, as the lower limits
  // differ.
  EXPECT_FLOAT_EQ(g.wheels[0].pressure, 7.0f);
  EXPECT_FLOAT_EQ(g.wheels[3].pressure, 1.0f);
  EXPECT_FLOAT_EQ(g.wheels[1].toe, 10.0f);
  EXPECT_EQ(g.wheels[0].compound, 1);  // available, as the file says
  EXPECT_EQ(g.wheels[1].compound, 2);  // not available: the default
  EXPECT_EQ(g.wheels[3].compound, 2);  // compound 3 neither
  EXPECT_FLOAT_EQ(g.steering_lock, 50.0f);
  EXPECT_FLOAT_EQ(g.gear_ratio[0], 4.0f);
  // Within 0.1..4, so it stands. On the two-gear car below, the same value is passed over.
  EXPECT_FLOAT_EQ(g.gear_ratio[2], 0.7f);
  EXPECT_FLOAT_EQ(g.final_drive, 4.6f);
  // The sample's weights (0.1, 0.15, 0.2, 0.25) are scaled to sum to 1.
  EXPECT_FLOAT_EQ(g.wheels[0].weight_share, 0.1f / 0.7f);
  // 0.25 / 0.7 is about 0.357, and the 0.1 of the first wheel becomes about 0.143. That is below
  // the 0.2 of the table's row for weights: a loaded share is scaled and not held to that row.
  EXPECT_FLOAT_EQ(g.wheels[3].weight_share, 0.25f / 0.7f);

  garage_add_car(1);  // the late model keeps its own third and fourth gear
  garage_load_setup(1, row);
  // This 2.0 comes from the file, since the car's own second gear is 1.5. The first two gears are
  // loaded, and the other two keep their 1.0 although the file says 0.7 and 1.0.
  EXPECT_FLOAT_EQ(garage_car(1)->gear_ratio[1], 2.0f);
  EXPECT_FLOAT_EQ(garage_car(1)->gear_ratio[2], 1.0f);
  EXPECT_FLOAT_EQ(garage_car(1)->gear_ratio[3], 1.0f);

  // The count is one past the last row. Asking for such a row is an error in the caller and stops
  // the game.
  EXPECT_FATAL(garage_load_setup(0, sif_setup_list().count),
               "Attempting to load an invalid setup...?");
}

// Every value the garage limits, at both ends of the set-up table's row:
// the set-up reader leaves a float of the file as it stands, and the
// garage's load holds it to the row's range, wheel by wheel.
struct RangeCase {
  std::string name;
  SetupValue value;
  // False for values a car has only once. Their accessors ignore the wheel, and only the first
  // entry of the range is checked.
  bool per_wheel;
  // Returns a reference, so one function both puts the wild value into the set-up to save and
  // looks at it in the set-up read back.
  float& (*in_file)(CarSetup&, int wheel);
  float (*in_garage)(const GarageCar&, int wheel);
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// The field's name goes into both functions, so it has to be the same in the set-up's wheels and
// in the garage car's. The lambdas capture nothing, which lets them turn into the plain function
// pointers of RangeCase.
#define WHEEL_CASE(name, value, field)                                                 \
  RangeCase {                                                                          \
    name, value, true, [](CarSetup& s, int k) -> float& { return s.wheels[k].field; }, \
        [](const GarageCar& g, int k) { return g.wheels[k].field; }                    \
  }
// Compound and weight share have no case here, because a load does not simply limit them: a
// compound that is not available gives way to the default, and the weights are scaled to sum to 1.
const RangeCase kRangeCases[] = {
    WHEEL_CASE("Toe", SetupValue::kToe, toe),
    WHEEL_CASE("Offset", SetupValue::kOffset, offset),
    WHEEL_CASE("TireSize", SetupValue::kTireSize, tire_size),
    WHEEL_CASE("Travel", SetupValue::kTravel, travel),
    WHEEL_CASE("Torsion", SetupValue::kTorsion, torsion),
    WHEEL_CASE("Compression", SetupValue::kCompression, compression),
    WHEEL_CASE("Rebound", SetupValue::kRebound, rebound),
    WHEEL_CASE("Pressure", SetupValue::kPressure, pressure),
    WHEEL_CASE("BrakeShare", SetupValue::kBrakeShare, brake_share),
    {"GearRatio", SetupValue::kGearRatio, false,
     [](CarSetup& s, int) -> float& { return s.gear_ratio[0]; },
     [](const GarageCar& g, int) { return g.gear_ratio[0]; }},
    {"FinalDrive", SetupValue::kFinalDrive, false,
     [](CarSetup& s, int) -> float& { return s.final_drive; },
     [](const GarageCar& g, int) { return g.final_drive; }},
    {"SteeringLock", SetupValue::kSteeringLock, false,
     [](CarSetup& s, int) -> float& { return s.steering_lock; },
     [](const GarageCar& g, int) { return g.steering_lock; }},
};
#undef WHEEL_CASE

// The fixture already brings GoogleTest's Test base with it, so the parameter comes from
// WithParamInterface. TestWithParam would add that base a second time.
class SetupRanges : public SetupFiles, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SetupRanges, TheGarageHoldsALoadedValueToItsRowOfTheTable) {
  const RangeCase& c = GetParam();
  const SetupRange& row = loadsave_setup_range(c.value);
  two_cars();
  garage_add_car(0);  // the stocker: four gears
  // Both values lie far outside all the ranges, the highest bound being 108, and six decimals hold
  // them exactly, so the reader can be checked with EXPECT_EQ.
  for (const float wild : {-1.0e4f, 1.0e4f}) {
    CarSetup s = sample();
    // For a value the car has only once, this writes the same field four times.
    for (int k = 0; k < 4; ++k) c.in_file(s, k) = wild;
    ASSERT_EQ(loadsave_save_setup(&s, "data\\setups\\edge.str"), 0);
    CarSetup read;
    ASSERT_EQ(loadsave_try_load_setup("data\\setups\\edge.str", &read), nullptr);
    // Fills the listing after the save, so that row_of can find the file.
    sif_list_setup_folder();
    ASSERT_EQ(garage_load_setup(0, row_of("edge")), 1);
    for (int k = 0; k < (c.per_wheel ? 4 : 1); ++k) {
      EXPECT_EQ(c.in_file(read, k), wild) << "the reader keeps the file's value, wheel " << k;
      const float bound = wild < 0 ? row.low[k] : row.high[k];
      // The limit hands out the bound of the row itself, so the comparison can be exact even for
      // bounds such as 4.6.
      EXPECT_EQ(c.in_garage(*garage_car(0), k), bound) << "wheel " << k;
      EXPECT_EQ(garage_limit_setup(c.value, wild, k), bound) << "wheel " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachValue, SetupRanges, ::testing::ValuesIn(kRangeCases), case_name);

TEST_F(SetupFiles, TheRowsCarryTheGaragesRanges) {
  struct Expected {
    SetupValue value;
    // Four bounds, one for each wheel, because some ranges differ between front and rear: tyre
    // sizes run from 82 to 87 in front and from 86 to 108 behind.
    float low[4], high[4], step;
  };
  // The ranges the garage has always held its cars to.
  const Expected kExpected[] = {
      {SetupValue::kToe, {-10, -10, -10, -10}, {10, 10, 10, 10}, 0},
      {SetupValue::kOffset, {0, 0, 0, 0}, {11, 11, 11, 11}, 0},
      {SetupValue::kTireSize, {82, 82, 86, 86}, {87, 87, 108, 108}, 0},
      {SetupValue::kWeightShare, {0.2f, 0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f, 0.4f}, 0},
      {SetupValue::kTravel, {5, 5, 5, 5}, {12, 12, 12, 12}, 0},
      {SetupValue::kTorsion, {1, 1, 1, 1}, {1.5f, 1.5f, 1.5f, 1.5f}, 0},
      {SetupValue::kCompression, {0, 0, 0, 0}, {1, 1, 1, 1}, 0},
      {SetupValue::kRebound, {0, 0, 0, 0}, {1, 1, 1, 1}, 0},
      {SetupValue::kPressure, {7, 7, 1, 1}, {16, 16, 16, 16}, 0},
      {SetupValue::kCompound, {0, 0, 0, 0}, {4, 4, 4, 4}, 1},
      {SetupValue::kBrakeShare, {0, 0, 0, 0}, {1, 1, 1, 1}, 0},
      {SetupValue::kGearRatio, {0.1f, 0.1f, 0.1f, 0.1f}, {4, 4, 4, 4}, 0.05f},
      {SetupValue::kFinalDrive, {4.6f, 4.6f, 4.6f, 4.6f}, {6, 6, 6, 6}, 0.05f},
      {SetupValue::kSteeringLock, {7, 7, 7, 7}, {50, 50, 50, 50}, 0},
  };
  // A value added to the table without a row here fails at once instead of going untested.
  ASSERT_EQ(std::size(kExpected), size_t(kSetupValues));
  for (const Expected& e : kExpected) {
    const SetupRange& row = loadsave_setup_range(e.value);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(row.low[k], e.low[k]) << int(e.value) << " wheel " << k;
      EXPECT_EQ(row.high[k], e.high[k]) << int(e.value) << " wheel " << k;
    }
    EXPECT_EQ(row.step, e.step) << int(e.value);
  }
  // The reader holds a file's compound to its row: one outside 0..4 reads
  // as the default 2, one inside stands.
  write("setups/compounds.str",
        "game = \"RVA2\"\r\n\r\n[left front tire]\r\n\r\ncompound = -1\r\n\r\n"
        "[right front tire]\r\n\r\ncompound = 5\r\n\r\n"
        "[left rear tire]\r\n\r\ncompound = 4\r\n\r\n"
        "[right rear tire]\r\n\r\ncompound = 0\r\n");
  CarSetup s;
  ASSERT_EQ(loadsave_try_load_setup("data\\setups\\compounds.str", &s), nullptr);
  // The file's -1 and 5 lie just outside the row and 4 and 0 on its edges, so both ends are shown
  // to be included.
  EXPECT_EQ(s.wheels[0].compound, 2);
  EXPECT_EQ(s.wheels[1].compound, 2);
  EXPECT_EQ(s.wheels[2].compound, 4);
  EXPECT_EQ(s.wheels[3].compound, 0);
}

TEST_F(SetupFiles, LoadedWeightSharesAreFiniteAndSumToOne) {
  two_cars();
  garage_add_car(0);
  // The shares sum to 2, so each is halved: 0.6 becomes 0.3 and 0.4 becomes 0.2.
  write("setups/heavy.str",
        "game = \"RVA2\"\r\n\r\n[left front tire]\r\n\r\nweight distribution = 0.6\r\n\r\n"
        "[right front tire]\r\n\r\nweight distribution = 0.6\r\n\r\n"
        "[left rear tire]\r\n\r\nweight distribution = 0.4\r\n\r\n"
        "[right rear tire]\r\n\r\nweight distribution = 0.4\r\n");
  // Only one wheel is given, and the others take their defaults. Scaling a negative share could
  // not give a sensible split, so the car is expected to get four equal shares of 0.25.
  write("setups/negative.str",
        "game = \"RVA2\"\r\n\r\n[left rear tire]\r\n\r\nweight distribution = -3.0\r\n");
  // Both files are written before this, so one listing serves both loads.
  sif_list_setup_folder();
  garage_load_setup(0, row_of("heavy"));
  EXPECT_FLOAT_EQ(garage_car(0)->wheels[0].weight_share, 0.3f);
  EXPECT_FLOAT_EQ(garage_car(0)->wheels[3].weight_share, 0.2f);
  garage_load_setup(0, row_of("negative"));
  for (const WheelSetup& w : garage_car(0)->wheels) EXPECT_FLOAT_EQ(w.weight_share, 0.25f);
}

}  // namespace
