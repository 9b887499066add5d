// The game structure's start-up and shared services: the money text, the
// movie store's checks and the display cars' dummy meshes.
#include "GameStructure/sif.h"
#include "GameStructure/sif_career.h"

#include <filesystem>
#include <string>
#include <vector>

#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"

namespace {

// Checks the game structure's shared services and its start-up against a small shop built for each
// test. The money text runs from a table of cases. The other tests use the career fixture: they
// describe models, skins and cars, build the shop, then run start-up, a garage display or a new
// career, and read the results from the career's state and the shell store. Because that state is
// shared, several tests leave old values in it on purpose, to see them cleared.
struct MoneyCase {
  const char* name;
  int amount;
  const char* text;
};
// GoogleTest calls this to print a parameter, so a failure shows the case's name rather than raw
// bytes.
void PrintTo(const MoneyCase& c, std::ostream* os) { *os << c.name; }

class MoneyText : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyText, PutsACommaBetweenGroupsOfThree) {
  EXPECT_STREQ(sif_format_money(GetParam().amount), GetParam().text);
}

// The cases cover the edges of the grouping: 950 takes no comma, 1000 is the first size that does,
// and the largest int takes three.
INSTANTIATE_TEST_SUITE_P(Table, MoneyText,
                         ::testing::Values(MoneyCase{"zero", 0, "$0"},
                                           MoneyCase{"hundreds", 950, "$950"},
                                           MoneyCase{"thousand", 1000, "$1,000"},
                                           MoneyCase{"thousands", 12000, "$12,000"},
                                           MoneyCase{"millions", 1234567, "$1,234,567"},
                                           MoneyCase{"billions", 2147483647, "$2,147,483,647"}),
                         CaseName());

class Sif : public CareerTest {
 protected:
  // The order of the cars fixes their shop entries: a's two cars are 0 and 1, and b's only car is
  // 2. Tests that pass an entry number to the garage depend on it.
  void shop() {
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_skin_for("a", "stock", "A");
    add_skin_for("b", "stock", "B");
    add_shop_car("a", 0, "rqm");
    add_shop_car("a", 1, "rqm");
    add_shop_car("b", 0, "rqm");
  }
};

TEST_F(Sif, StartsTheShopAndChecksTheMovieStore) {
  shop();
  build();
  // The shop is freed before each start-up here, so sif_init() begins without one loaded.
  shop_free();
  write("misc/movies.str",
        "names = {\"Intro\",\"Win\"}\r\nfiles = {\"movies\\\\a.avi\",\"wa:x\"}\r\navailable = "
        "{1,0}\r\n");
  sif_init();
  EXPECT_NE(sif_movie_store(), nullptr);

  // Lists that differ are a damaged gallery: kept aside, and the gallery
  // starts empty.
  for (const char* bytes : {"names = {\"Intro\"}\r\nfiles = {\"a\",\"b\"}\r\navailable = {1}\r\n",
                            "files = {\"a\"}\r\navailable = {1}\r\n", "names = {\"a\",\r\n"}) {
    SCOPED_TRACE(bytes);
    shop_free();
    write("misc/movies.str", bytes);
    own_file_test_reset();
    // The capture must exist before sif_init(), which raises the notice during the call.
    MsgBoxCapture boxes;
    sif_init();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.find("The file data\\misc\\movies.str was damaged"), 0u)
        << boxes.boxes()[0].text;
    // The copy set aside must match the damaged file byte for byte, so nothing the player had is
    // lost.
    EXPECT_EQ(read_file_text(path_to_host("data\\misc\\movies.str.damaged")), bytes);
    Store* m = sif_movie_store();
    ASSERT_NE(m, nullptr);
    store_push_section(m, "");
    int n = -1;
    EXPECT_EQ(store_get_string_array(m, "names", &n, nullptr), nullptr);
    store_pop_section(m);
    // The copy is removed so that the next round's check cannot find this one.
    std::filesystem::remove(path_to_host("data\\misc\\movies.str.damaged"));
  }
}

// Three shop cars share two skins, so there are two dummy meshes: a's second car adds none.
TEST_F(Sif, DummyMeshesNameTheFirstShopCarOfEverySkin) {
  shop();
  build();
  load_pages();
  EXPECT_EQ(shell_text("dummy mesh 0", "mesh file"), "cars\\stock\\body.qs2");
  EXPECT_EQ(shell_text("dummy mesh 1", "car make"), "stock");
  EXPECT_EQ(shell_text("dummy mesh 2", "car make"), "(none)");
  store_push_section(shell_store, "group sections");
  int count = 0;
  const char* const* names = store_get_string_array(shell_store, "dummy meshes", &count, nullptr);
  store_pop_section(shell_store);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[1], "dummy mesh 1");
}

TEST_F(Sif, GarageCarDisplayComposesTheClassSponsor) {
  shop();
  build();
  load_pages();
  // The hook is a lambda without captures, which can reach this string only because it is static.
  static std::string composed;
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.compose_textures = [](const char* skin, int slot, int number, const char* sponsor) {
    composed = std::string(skin) + " " + std::to_string(slot) + " " + std::to_string(number) + " " +
               (sponsor ? sponsor : "none");
  };
  career_set_neighbours(n);
  career.car_number = 42;
  sponsor_add("Acme Oil", nullptr);
  sponsor_add("Bolt Tyres", nullptr);
  career.sponsor[0] = 1;
  // Shop entry 2 goes in first and becomes garage car 0, so the current car is b's number 0.
  // Mixing up garage and shop numbers would compose skin a instead.
  garage_add_car(2);
  garage_add_car(0);
  garage_set_current(0);
  sif_prepare_for_garage_car();
  // Sponsor 1 is the second one added. The text holds the skin, its car number, the career's car
  // number and the sponsor's name.
  EXPECT_EQ(composed, "b 0 42 Bolt Tyres");
  EXPECT_EQ(shell_int("group index", "garage cars"), 0);
  // With two sponsors in the list, 5 names none of them, and the hook must get a null name rather
  // than a read past the end.
  career.sponsor[0] = 5;  // outside the list
  sif_prepare_for_garage_car();
  EXPECT_EQ(composed, "b 0 42 none");
}

TEST_F(Sif, NewCareerOwnsTheCheapestRaceShopCarAndNoSeries) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm", {{"cost", "18000"}});
  // Cars 1 and 3 tie at 9000, and the earlier one is expected. Car 2 is cheaper but lacks the r
  // that puts a car in the race shop.
  add_shop_car("a", 1, "rqm", {{"cost", "9000"}});
  add_shop_car("a", 2, "qm", {{"cost", "100"}});  // not in the race shop
  add_shop_car("a", 3, "r", {{"cost", "9000"}});
  build();
  load_pages();
  store_push_section(main_store, "game logic options");
  // Out of range on purpose: the career must take 2. The player number 123 below is likewise
  // brought down to 99.
  store_set_int(main_store, "career difficulty", 5);
  store_pop_section(main_store);
  store_push_section(shell_store, "player data");
  store_set_string(shell_store, "player name", "A driver whose name runs on well past the field");
  store_set_string(shell_store, "player number", "123");
  store_pop_section(shell_store);
  // Leftovers of an earlier career: an entered series, a sponsor, a highlight and a garage car.
  // Each must be gone after sif_begin_career().
  career.entered_series = 2;
  career.sponsor[1] = 0;
  career.highlights = {"old"};
  garage_add_car(0);

  sif_begin_career();
  // The name is cut to 31 characters.
  EXPECT_STREQ(career.player_name, "A driver whose name runs on wel");
  EXPECT_EQ(career.car_number, 99);
  EXPECT_EQ(career.career_difficulty, 2);
  EXPECT_EQ(career.money, 5000);
  EXPECT_EQ(career.year, kCareerFirstYear);
  EXPECT_EQ(career.day, 0);
  EXPECT_EQ(career.entered_series, -1);
  EXPECT_EQ(career.sponsor[1], -1);
  EXPECT_TRUE(career.highlights.empty());
  EXPECT_EQ(series_count(), 1);
  ASSERT_EQ(garage_count(), 1);
  EXPECT_EQ(garage_current_index(), 0);
  // The garage car holds an index into the catalogue, which is turned into the car's number within
  // its skin before the comparison.
  EXPECT_EQ(shop_catalogue.car_number[size_t(garage_current_car()->shop_entry)], 1);
  EXPECT_EQ(shell_text("player data", "money"), "$5,000");
  EXPECT_EQ(shell_text("player data", "player number"), "99");
  EXPECT_EQ(shell_int("group index", "garage cars"), 0);
}

TEST_F(Sif, StartUpMakesOneEmptySeriesSlotAndAnEmptySponsorList) {
  shop();
  build();
  shop_free();
  write("misc/movies.str", "names = {\"Intro\"}\r\nfiles = {\"a\"}\r\navailable = {1}\r\n");
  // A sponsor from before start-up, which sif_init() must drop.
  sponsor_add("Left over", nullptr);
  sif_init();
  ASSERT_EQ(series_count(), 1);
  EXPECT_STREQ(series_name(0), "");
  // The slot has an empty name but already owns a store.
  EXPECT_NE(series_store(0), nullptr);
  EXPECT_EQ(sponsor_count(), 0);
  sponsor_add("Acme Oil", nullptr);
  // Names match whatever their case. A name not in the list gives -1 from the find, while
  // sponsor_get() treats it as a fatal error.
  EXPECT_EQ(sponsor_find("ACME OIL"), 0);
  EXPECT_EQ(sponsor_find("Bolt"), -1);
  EXPECT_FATAL(sponsor_get("Bolt"), "sponsor 'Bolt' does not exist");
}

}  // namespace
