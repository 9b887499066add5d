// The movie gallery's entries of winning animations.
#include "GameStructure/sif_movies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStructure/career_hooks.h"
#include "GameStructure/shop.h"
#include "GameStructure/sif.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

class SifMovies : public CareerTest {
 protected:
  void SetUp() override {
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_shop_model("late", "Late Model", "Late One");
    add_skin_for("a", "stock", "A");
    add_skin_for("b", "stock", "B");
    add_skin_for("c", "late", "C");
    add_shop_car("a", 0, "rqm");
    add_shop_car("b", 0, "rqm");
    add_shop_car("c", 0, "rqm");
    build();
    shop_free();
    write("misc/movies.str",
          "names = {\"Intro\"}\r\nfiles = {\"movies\\\\a.avi\"}\r\navailable = {1}\r\n");
    CareerNeighbours n = career_neighbours();
    n.load_string = [](int id) -> const char* { return id == 760 ? "Champion" : nullptr; };
    career_set_neighbours(n);
    sif_init();
  }
  static std::vector<std::string> list(const char* key) {
    Store* s = sif_movie_store();
    store_push_section(s, "");
    int count = 0;
    const char* const* v = store_get_string_array(s, key, &count, nullptr);
    std::vector<std::string> out(v, v + count);
    store_pop_section(s);
    return out;
  }
  static std::vector<int> available() {
    Store* s = sif_movie_store();
    store_push_section(s, "");
    int count = 0;
    const int* v = store_get_int_array(s, "available", &count, nullptr);
    std::vector<int> out(v, v + count);
    store_pop_section(s);
    return out;
  }
};

TEST_F(SifMovies, AWinIsAddedAvailableAndSavedAndTheSameMakeReplacesIt) {
  sif_add_winning_animation_movie("a", 7, "Acme Oil");
  EXPECT_EQ(list("names"), (std::vector<std::string>{"Intro", "Champion: Stocker"}));
  EXPECT_EQ(list("files"), (std::vector<std::string>{"movies\\a.avi", "wa:a;7;Acme Oil"}));
  EXPECT_EQ(available(), (std::vector<int>{1, 1}));
  // The same make, named in another case, replaces the entry.
  CareerNeighbours n = career_neighbours();
  n.load_string = [](int id) -> const char* { return id == 760 ? "CHAMPION" : nullptr; };
  career_set_neighbours(n);
  sif_add_winning_animation_movie("b", 3, nullptr);
  EXPECT_EQ(list("files"), (std::vector<std::string>{"movies\\a.avi", "wa:b;3;"}));
  sif_add_winning_animation_movie("c", -1, nullptr);
  EXPECT_EQ(list("names").size(), 3u);
  EXPECT_EQ(list("files")[2], "wa:c;-1;");
  // The store on disk holds the entries: a new start reads them back.
  shop_free();
  sif_init();
  EXPECT_EQ(list("names").size(), 3u);
}

}  // namespace
