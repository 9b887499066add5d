// The car and skin catalogues: folders, duplicates, classes, skins' order and
// the car checksums.
#include <string>

#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "tests/support/catalogue_fixture.h"

namespace {

using CarTest = CatalogueTest;

// The name "CvS" shows that the skip ignores case, and the car added as "Alpha" is listed as
// "alpha".
TEST_F(CarTest, CvsFoldersAreIgnoredAndPlainFilesAreFatal) {
  add_car("Alpha", "Pro Stock", "");
  mkdir("cars/CvS");
  carlist_init();
  ASSERT_EQ(carlist_count, 1);
  EXPECT_EQ(carlist_names[0], "alpha");
  carlist_free();

  // Only the whole name "cvs" is skipped: a plain file whose name merely starts with it still
  // stops carlist_init. The list of the first half is freed before this second build.
  write("cars/cvsnotes", "x");
  EXPECT_FATAL(carlist_init(), "file cvsnotes in cars directory is not a directory");
}

// The one folder present is skipped, so the list ends up empty, and an empty list is fatal rather
// than a count of 0.
TEST_F(CarTest, NoCarsAtAllIsFatal) {
  mkdir("cars/cvs");
  EXPECT_FATAL(carlist_init(), "couldn't find any cars!!");
}

TEST_F(CarTest, DuplicatesAreTheSameEnglishNameAndVehicleTypeWhateverTheLanguage) {
  // b repeats a's English name and type (its class differs): dropped. c has
  // the same name but another type: kept. d's French name equals a's English
  // one but its English name differs: kept in every language.
  add_car("a", "Late Model", "Racer");
  add_car("b", "late model", "RACER");
  add_car("c", "Pro Stock", "Racer");
  add_car("d", "Late Model", "Other", "\r\n[display names]\r\nfrench = Racer\r\n");
  // The list is built anew in each language, because the duplicate check could otherwise depend on
  // the language in force while carlist_init runs. In language 1 car d shows as "Racer", the same
  // text as a's English name, and must still be there.
  for (int language : {0, 1}) {
    language_set(language);
    carlist_init();
    ASSERT_EQ(carlist_count, 3) << language;
    EXPECT_EQ(carlist_names[0], "a");
    EXPECT_EQ(carlist_names[1], "c");
    EXPECT_EQ(carlist_names[2], "d");
    EXPECT_STREQ(carlist_get_display_name(2), language == 1 ? "Racer" : "Other");
    carlist_free();
  }
}

// Classes are numbered in the order in which the cars first name them, without regard to case:
// "late model" is 0, "Late Model Plus" 1 and "Pro Stock" 2. Car d's "LATE MODEL" joins class 0, so
// four cars give three classes.
TEST_F(CarTest, ClassesAndVehicleTypes) {
  add_car("a", "late model", "A");
  add_car("b", "Late Model Plus", "B");
  add_car("c", "Pro Stock", "C");
  add_car("d", "LATE MODEL", "D");
  carlist_init();
  ASSERT_EQ(carlist_get_class_count(), 3);
  EXPECT_STREQ(carlist_get_class_name(0), "late model");  // as the first model spells it
  // With three classes, index 3 is the first one past the end. Both it and -1 give a fixed text
  // instead of a fatal error.
  EXPECT_STREQ(carlist_get_class_name(3), "Unknown class");
  EXPECT_STREQ(carlist_get_class_name(-1), "Unknown class");
  EXPECT_EQ(carlist_get_class_index(3), 0);
  EXPECT_EQ(carlist_get_vehicle_type(0), kLateModel);
  EXPECT_EQ(carlist_class_is_base_type(0), 1);
  // "Late Model Plus" is no vehicle type by its full name, so the car counts as kConceptModified;
  // matching by prefix would have made it a late model. carlist_class_is_base_type returns 0 for
  // such a class.
  EXPECT_EQ(carlist_get_vehicle_type(1), kConceptModified);
  EXPECT_EQ(carlist_class_is_base_type(1), 0);
  EXPECT_EQ(carlist_find_class("PRO STOCK"), 2);
  EXPECT_EQ(carlist_find_class(nullptr), -1);
  // The result is a car index, not a class index: car c is the first "Pro Stock". A class that no
  // car has gives -1.
  EXPECT_EQ(carlist_find_first_car_of_class("Pro stock"), 2);
  EXPECT_EQ(carlist_find_first_car_of_class("nothing"), -1);
  EXPECT_EQ(carlist_vehicle_type_from_name(nullptr), 2);
  EXPECT_STREQ(carlist_get_vehicle_type_name(3), "Unknown class");
  EXPECT_EQ(carlist_find_car("C"), 2);
  // The three lookups differ in what a miss does: carlist_find_car returns -1,
  // carlist_find_car_or_first falls back to car 0, and carlist_get_car_index is fatal.
  EXPECT_EQ(carlist_find_car("zz"), -1);
  EXPECT_EQ(carlist_find_car_or_first("zz"), 0);
  EXPECT_FATAL(carlist_get_car_index("zz"), "car 'zz' does not exist");
}

TEST_F(CarTest, MissingClassIsFatal) {
  write("cars/a/car.str", "x = 1\r\n");
  EXPECT_FATAL(carlist_init(), "Missing class for car a");
}

// The factor is the product of the last entry of each list. For car a that is 2.0 (fourth of four)
// * 1.5 * 2.0 (second of two) * 1.0 * 0.5 * 4.0 = 12. The engine list has four entries, and the
// cylinder head and weight lists used are the ones numbered 3.
TEST_F(CarTest, UpgradeFactorUsesTheLastEntriesAndTheEngineCount) {
  const std::string upgrades =
      "\r\n[upgrades]\r\nengine factors = {1.0,1.0,1.0,2.0}\r\nexhaust factors = {1.5}\r\n"
      "carburetor factors = {1.0,2.0}\r\ngearbox factors = {1.0}\r\ncylinder heads 3 factors = "
      "{0.5}\r\n";
  add_car("a", "Pro Stock", "A", upgrades + "weight reduction 3 factors = {1.0,4.0}\r\n");
  // Car b has every list but the weight reduction one. Building the catalogue still succeeds; the
  // gap is fatal only when the factor is asked for.
  add_car("b", "Late Model", "B", upgrades);
  // A list with nothing between its braces is treated like a missing one, since it has no last
  // entry to multiply by.
  add_car("c", "Concept Modified", "C", "\r\n[upgrades]\r\nengine factors = { }\r\n");
  carlist_init();
  EXPECT_FLOAT_EQ(carlist_get_max_upgrade_factor(0), 2.0f * 1.5f * 2.0f * 1.0f * 0.5f * 4.0f);
  EXPECT_FATAL(carlist_get_max_upgrade_factor(1), "car b is missing weight reduction 3 factors");
  EXPECT_FATAL(carlist_get_max_upgrade_factor(2), "Car c is missing engine factors.");
}

// The order of calls matters: carlist_compute_checksums has to fill the table before
// carlist_verify_checksums may compare against it. Verifying returns 1 when the files still match
// and 0 when they do not.
TEST_F(CarTest, ChecksumsFollowTheFilesAndVerifyReplacesTheTable) {
  add_checksum_files();
  add_car("a", "Pro Stock", "A");
  write("cars/a/data/default/graphs.str", "x\r\n");
  write("cars/a/data/default/params.str", "y\r\n");
  carlist_init();
  EXPECT_FATAL(carlist_verify_checksums(),
               "Attempted to verify checksums before they were checked in the first place.");
  carlist_compute_checksums();
  EXPECT_EQ(carlist_verify_checksums(), 1);
  write("cars/a/data/default/params.str", "y = 2\r\n");
  // The failed comparison also stores the new sums, so the same files pass on the next call. A
  // caller therefore sees a given change reported only once.
  EXPECT_EQ(carlist_verify_checksums(), 0);
  EXPECT_EQ(carlist_verify_checksums(), 1);
  // This file lies outside the car's folder, yet emptying it changes the outcome: the car
  // checksums cover it too.
  write("misc/car_misc.str", "");
  EXPECT_EQ(carlist_verify_checksums(), 0);
  // An emptied file merely changes a sum, but a car file that cannot be opened is fatal.
  std::remove((dir.path() + "/data/cars/a/data/default/graphs.str").c_str());
  EXPECT_FATAL(carlist_compute_checksums(),
               "Error opening file data\\cars\\a\\data\\default\\graphs.str");
}

TEST_F(CarTest, BrokenCarAndSkinFilesReportTheParseFaultAndItsLine) {
  write("cars/a/car.str", "class = Pro Stock\r\n[broken\r\n");
  EXPECT_FATAL(
      carlist_init(),
      "registry restore error resing file 'data\\cars\\a\\car.str':\nparsing failure (line 2)");
  // The failed build is cleared away before the car file is rewritten, so that the second half
  // gets past the cars and reaches the skin's fault.
  carlist_free();
  add_car("a", "Pro Stock", "A");
  // The third line has a value but no key, which the parser refuses; the message must name that
  // line.
  write("skins/s/skin.str", "car = a\r\nenglish = S\r\n= 3\r\n");
  carlist_init();
  EXPECT_FATAL(
      skinlist_init(),
      "registry restore error reading file 'data\\skins\\s\\skin.str':\nparsing failure (line 3)");
}

using SkinTest = CatalogueTest;

// Two skins clash when their display names match without regard to case, even if they belong to
// different cars: s6 is "B" for the late car and s1 is "b" for the stock car. Of the six skins s1,
// s2 and s5 stay, listed by display name and not by folder.
TEST_F(SkinTest, DropsSkinsOfUnknownCarsAndRepeatedNamesThenSorts) {
  add_car("stock", "Pro Stock", "Stock");
  add_car("late", "Late Model", "Late");
  add_car("unused", "Concept Modified", "Unused");
  add_skin("s1", "STOCK", "b");
  add_skin("s2", "late", "A");
  add_skin("s3", "", "x");       // no car: dropped
  add_skin("s4", "ghost", "y");  // unknown car: dropped
  add_skin("s5", "stock", "c");
  add_skin("s6", "late", "B");  // repeats s1's name: dropped
  mkdir("skins/CVS");
  // The cars must be listed first: skinlist_init looks up each skin's car among them and then
  // takes the cars without a skin out of that list.
  carlist_init();
  skinlist_init();
  ASSERT_EQ(skinlist_count, 3);
  EXPECT_STREQ(skinlist_get_display_name(0), "A");
  EXPECT_STREQ(skinlist_get_display_name(1), "b");
  EXPECT_STREQ(skinlist_get_display_name(2), "c");
  EXPECT_EQ(skinlist_names[0], "s2");
  // The unused car went; the classes keep their numbers.
  ASSERT_EQ(carlist_count, 2);
  EXPECT_EQ(carlist_find_car("unused"), -1);
  EXPECT_EQ(carlist_get_class_count(), 3);
  EXPECT_EQ(carlist_get_class_index(1), 1);
  EXPECT_STREQ(skinlist_find_skin_for_car("Late"), "s2");
  EXPECT_FATAL(skinlist_find_skin_for_car("unused"),
               "couldn't find a skin which uses car 'unused'");
  // The car comes back as the skin file spells it, "STOCK", while the skin itself is found
  // whatever the case of the name asked for.
  EXPECT_STREQ(skinlist_get_car("S1"), "STOCK");
  EXPECT_FATAL(skinlist_get_car("s3"), "skin 's3' does not exist");
  EXPECT_EQ(skinlist_find_skin_or_first("none"), 0);
}

// The only skin names car "b", which does not exist, so no skin is left after the filter and that
// is fatal. A plain file in the skins folder is refused as it is for cars.
TEST_F(SkinTest, NoSkinWithACarAndPlainFilesAreFatal) {
  add_car("a", "Pro Stock", "A");
  add_skin("s", "b", "S");
  carlist_init();
  EXPECT_FATAL(skinlist_init(), "Couldn't find any skins with valid cars!");
  skinlist_free();
  write("skins/readme", "x");
  EXPECT_FATAL(skinlist_init(), "file readme in skin directory is not a directory");
}

}  // namespace
