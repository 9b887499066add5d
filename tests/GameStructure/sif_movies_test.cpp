// The movie gallery's entries of winning animations.
#include "GameStructure/sif_movies.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "GameStructure/sif.h"
#include "QS2/engine.h"
#include "career/career_hooks.h"
#include "career/shop.h"
#include "core/path.h"
#include "shell/menu_source.h"
#include "shell/shell.h"
#include "store/own_file.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Sets up a shop of three cars, two of them of one model, and a gallery file with a single movie,
// then starts the game code on them. Tests add winning animations and read the gallery's parallel
// lists back from the movie store, or compare the file on disk.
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
    // The gallery file has to be in place before sif_init, so that the tests begin with Intro as
    // the first entry.
    write("misc/movies.str",
          "names = {\"Intro\"}\r\nfiles = {\"movies\\\\a.avi\"}\r\navailable = {1}\r\n");
    CareerNeighbours n = career_neighbours();
    // Text 760 is the word put before the model's name, as in "Champion: Stocker". The other hooks
    // are kept, because the current set is copied and just this one is changed.
    n.load_string = [](int id) -> const char* { return id == 760 ? "Champion" : nullptr; };
    career_set_neighbours(n);
    sif_init();
  }
  static std::vector<std::string> list(const char* key) {
    Store* s = sif_movie_store();
    store_push_section(s, "");
    int count = 0;
    const char* const* v = store_get_string_array(s, key, &count, nullptr);
    // The strings are copied out, so a list a test holds does not depend on the store's own array
    // after a later change.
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

// An entry is known by its name, built from text 760 and the car's model. Skins a and b are both
// Stocker, so the second win takes over the first one's place; c is a Late One and adds a third
// entry.
TEST_F(SifMovies, AWinIsAddedAvailableAndSavedAndTheSameMakeReplacesIt) {
  sif_add_winning_animation_movie("a", 7, "Acme Oil");
  EXPECT_EQ(list("names"), (std::vector<std::string>{"Intro", "Champion: Stocker"}));
  EXPECT_EQ(list("files"), (std::vector<std::string>{"movies\\a.avi", "wa:a;7;Acme Oil"}));
  EXPECT_EQ(available(), (std::vector<int>{1, 1}));
  // The same make, named in another case, replaces the entry.
  CareerNeighbours n = career_neighbours();
  // Only the letter case of the word changes, so the replacement below shows that names are
  // compared without regard to case.
  n.load_string = [](int id) -> const char* { return id == 760 ? "CHAMPION" : nullptr; };
  career_set_neighbours(n);
  sif_add_winning_animation_movie("b", 3, nullptr);
  // A null last argument is written as empty text, but the semicolon before it stays.
  EXPECT_EQ(list("files"), (std::vector<std::string>{"movies\\a.avi", "wa:b;3;"}));
  sif_add_winning_animation_movie("c", -1, nullptr);
  EXPECT_EQ(list("names").size(), 3u);
  EXPECT_EQ(list("files")[2], "wa:c;-1;");
  // The store on disk holds the entries: a new start reads them back.
  shop_free();
  // Freeing the shop and running sif_init again acts out a restart, so the three names must come
  // from the saved file.
  sif_init();
  EXPECT_EQ(list("names").size(), 3u);
}

// A full disk: the new entry cannot be saved, the player is told why in
// words, and the gallery's file stays as it was.
TEST_F(SifMovies, AFailedSaveIsToldAndTheOldGalleryIsKept) {
  const std::string file = path_to_host("data\\misc\\movies.str");
  const std::string before = read_file_text(file);
  own_file_test_reset();
  // The capture has to be in place before the failing save, so that it collects the message.
  MsgBoxCapture boxes;
  misc_test_set_write_fault(ENOSPC);
  sif_add_winning_animation_movie("a", 7, "Acme Oil");
  // The fault is lifted before the first ASSERT; a failed ASSERT returns at once and would leave
  // later writes failing too.
  misc_test_set_write_fault(0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "The disk is full: settings and saves cannot be kept.\n"
            "The old files are kept, and the game goes on.");
  EXPECT_EQ(read_file_text(file), before);
}

// The gallery's pages of eight rows over the movies seen so far: a movie
// shows only once it has been played, and the paging keeps a full last
// page.
class MovieGallery : public CareerTest {
 protected:
  void SetUp() override {
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_skin_for("a", "stock", "A");
    add_shop_car("a", 0, "rqm");
    build();
    // The three lists grow together, since one index stands for the same movie in each. Unseen
    // comes first with a 0, so a page that ignored the flag would show it in row 0.
    std::string names = "names = {\"Unseen\"", files = "files = {\"movies\\\\unseen.avi\"",
                avail = "available = {0";
    // Twenty seen movies fill two pages of eight and leave four over, which makes the last page's
    // start a case of its own.
    for (int i = 1; i <= 20; ++i) {
      names += ", \"Movie " + std::to_string(i) + "\"";
      files += ", \"movies\\\\m" + std::to_string(i) + ".avi\"";
      avail += ", 1";
    }
    write("misc/movies.str", names + "}\r\n" + files + "}\r\n" + avail + "}\r\n");
    sif_init();
    std::string src =
        "version 16\ntitle \"Gallery\"\n"
        "folders \"shell\\textures\\\" \"shell\\sounds\\\" \"shell\\fonts\\\" \"shell\\\"\n"
        "page ViewMovies\n";
    for (int r = 0; r < 8; ++r)
      src += "  control image pic" + std::to_string(r) +
             " rect 0 0 0.1 0.1 texture=t.tex "
             "uv=0,0,1,1 depth=1\n";
    // Each button refers to the picture of its own row by name, so the two loops must cover the
    // same numbers.
    for (int r = 0; r < 8; ++r)
      src += "  button plain pbViewMovie" + std::to_string(r) + " controls=pic" +
             std::to_string(r) + " hotkey=" + std::to_string(r) + "\n  end\n";
    src += "end\n";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(menu_source_compile(src, &bytes, &error)) << error;
    // Built from a range, the string keeps zero bytes in the compiled menu, where a C string would
    // stop at the first one.
    write("menu.ex", std::string(bytes.begin(), bytes.end()));
    qsshell_test_reset();
    QS2_ResetEngineState();
    QS2_AllocNameTables();
    shell_store = store_create();
    qsshell_set_store(shell_store);
    // The menu file written above is found under data/, and it is loaded after the shell has been
    // reset and given its store.
    qsshell_load_menu_file("data/menu.ex");
    qsshell_replace_page(-1, 0);
    sif_movies_test_reset();
  }
  std::string row(int r) {
    return shell_text("view movies", ("movie " + std::to_string(r)).c_str());
  }
};

TEST_F(MovieGallery, PagesShowEightSeenMoviesAndKeepTheLastPageFull) {
  sif_prepare_view_movies();
  EXPECT_EQ(row(0), "Movie 1");
  EXPECT_EQ(row(7), "Movie 8");
  sif_movies_page_down();
  EXPECT_EQ(row(0), "Movie 9");
  EXPECT_EQ(row(7), "Movie 16");
  // A full step from 8 would start at 16 and show just four movies, so the start is held at 20 - 8
  // = 12, which puts Movie 13 in row 0.
  sif_movies_page_down();
  EXPECT_EQ(row(0), "Movie 13");
  EXPECT_EQ(row(7), "Movie 20");
  sif_movies_page_down();  // nothing further
  EXPECT_EQ(row(0), "Movie 13");
  sif_movies_page_up();  // from 12 to 4
  EXPECT_EQ(row(0), "Movie 5");
  sif_movies_page_up();  // from 4 to 0
  EXPECT_EQ(row(0), "Movie 1");
}

TEST_F(MovieGallery, APlayedMovieJoinsTheGalleryOnceAndTheStoreIsSaved) {
  const std::string path = std::string(data_dir) + "movies\\UNSEEN.avi";
  sif_mark_movie_seen(path.c_str());
  // Marking it again must add nothing: row 1 is still Movie 1.
  sif_mark_movie_seen(path.c_str());
  sif_prepare_view_movies();
  EXPECT_EQ(row(0), "Unseen");
  EXPECT_EQ(row(1), "Movie 1");
  // The saved store reads back with the movie seen.
  const std::string saved = read_file_text(dir.file("data/misc/movies.str"));
  // The set-up wrote the list as "0, 1" with a space, so this text can only come from a new save
  // with the first flag turned to 1.
  EXPECT_NE(saved.find("available = {1,1,"), std::string::npos) << saved;
}

}  // namespace
