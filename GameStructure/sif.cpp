/*
 * Starts the career modules, loads the movie store and offers small services to the menu pages.
 * `sif_init` pairs the modules it starts with a registered release, then seeds the generator and
 * loads the movies. The garage functions read the current car and pass it on through the shell
 * store and the `career_neighbours` table.
 */
#include "GameStructure/sif.h"

#include <cstdio>
#include <string>

#include "GameStructure/sif_shell_groups.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/hiscores.h"
#include "career/loadsave.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "catalogue/carlist.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "core/path.h"
#include "core/random.h"
#include "platform/time.h"
#include "shell/shell.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

Store* movie_store = nullptr;
char money_text[32];

// Clearing the pointer makes repeated calls harmless, which matters because loading, the clean-up
// and the test reset all use it.
void release_movie_store() {
  if (movie_store) store_free(movie_store);
  movie_store = nullptr;
}

// The movie gallery's store. It is the game's own (the winning animations
// are added to it as they are won): a damaged one is kept aside and the
// gallery starts empty.
void load_movie_store() {
  release_movie_store();
  movie_store = store_create();
  if (!movie_store) ETRACE_FATAL("Insufficient memory");
  const std::string path = format_temp("%smisc\\movies.str", data_dir);
  store_set_filename(movie_store, path.c_str());
  // Registered before loading, so the early returns below are covered too. The release reads
  // `movie_store` when it runs, so it also frees the replacement made further down.
  cleanup_register(release_movie_store);
  // When loading fails, the store created above stays in use with its file name set.
  if (own_store_load(movie_store) != 0) return;
  store_push_section(movie_store, "");
  int names = 0, files = 0, available = 0;
  const bool have_names = store_get_string_array(movie_store, "names", &names, nullptr) != nullptr;
  const bool have_files = store_get_string_array(movie_store, "files", &files, nullptr) != nullptr;
  const bool have_available =
      store_get_int_array(movie_store, "available", &available, nullptr) != nullptr;
  store_pop_section(movie_store);
  const bool empty = !have_names && !have_files && !have_available;
  // A store with none of the three lists is accepted as an empty gallery. Otherwise all three must
  // exist with equal lengths, as they are parallel: 3 names, 3 files and 2 flags are rejected.
  if (empty || (have_names && have_files && have_available && files == names && available == names))
    return;
  // The old file is set aside before the save below writes an empty store to the same path.
  own_file_set_aside(path, "its lists of movies differ");
  store_free(movie_store);
  movie_store = store_create();
  if (!movie_store) ETRACE_FATAL("Insufficient memory");
  store_set_filename(movie_store, path.c_str());
  own_store_save(movie_store);
}

}  // namespace

void sif_init() {
  series_init();
  cleanup_register(series_release);
  sponsor_init();
  cleanup_register(sponsor_release);
  shop_init();
  cleanup_register(shop_free);
  loadsave_init();
  cleanup_register(loadsave_release);
  hiscores_load();
  cleanup_register(hiscores_save_and_free);
  sif_set_setup_folder("");
  cleanup_register(garage_clear);
  cleanup_register(sif_shell_groups_release);
  random_seed(plat::tick_count());
  load_movie_store();
}

Store* sif_movie_store() { return movie_store; }

const char* sif_format_money(int amount) {
  const bool negative = amount < 0;
  // Widening before negating keeps the lowest `int` from overflowing, as its positive value does
  // not fit in an `int`.
  const std::string digits = std::to_string(negative ? -static_cast<long long>(amount) : amount);
  std::string text = negative ? "-$" : "$";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains, except at the front: 1234567
    // has 6 left at index 1 and 3 left at index 4, giving $1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  std::snprintf(money_text, sizeof money_text, "%s", text.c_str());
  // The next call overwrites this text, so copy it before formatting a second amount.
  return money_text;
}

void sif_export_dummy_meshes() {
  Store* shell = qsshell_store();
  if (!shell) return;
  const int count = shop_export_dummy_meshes(0, shell);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(format_temp("dummy mesh %d", i));
  std::vector<const char*> texts;
  // Pointers are taken only once `names` is complete, since growing the vector could move the
  // strings and leave earlier pointers dangling.
  for (const std::string& n : names) texts.push_back(n.c_str());
  store_push_section(shell, "group sections");
  store_set_string_array(shell, "dummy meshes", texts.data(), int(texts.size()));
  store_pop_section(shell);
}

int sif_num_garage_cars() { return garage_count(); }

const char* sif_class_sponsor(int vehicle_type) {
  // Types 0 to 2 index the career's sponsor array; others give null.
  if (vehicle_type < 0 || vehicle_type > 2) return nullptr;
  return sponsor_name(career.sponsor[vehicle_type]);
}

void sif_prepare_for_garage_car() {
  const GarageCar* g = garage_current_car();
  Store* shell = qsshell_store();
  if (!g || !shell) return;
  store_push_section(shell, "group index");
  store_set_int(shell, "garage cars", garage_current_index());
  store_pop_section(shell);
  qsshell_set_store_changed();
  const CareerNeighbours& n = career_neighbours();
  // The previous composed textures are released before new ones are made for this car.
  n.free_composed();
  const int car = carlist_find_car(g->car ? g->car : "");
  // A car not found in the car list is still composed, but with a null sponsor.
  const char* sponsor = car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr;
  n.compose_textures(g->skin, 0, career.car_number, sponsor);
  n.keep_garage_paint();
}

void null_function() {}

void sif_test_reset() {
  career = CareerState{};
  series_release();
  sponsor_release();
  release_movie_store();
}
