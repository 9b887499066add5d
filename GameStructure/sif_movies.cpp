/*
 * Keeps the list of movies the player may watch again and runs the menu page that shows it. The
 * movie store holds three parallel lists, of names, files and available flags; playing a movie or
 * winning with a car sets a flag and saves the store. The page shows the available entries eight
 * at a time from a shared scroll position, and a chosen row is found again by adding that position
 * to the row number. An entry starting with "wa:" replays a winning animation built from its text,
 * and any other is a file under the data directory.
 */
#include "GameStructure/sif_movies.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "career/career_hooks.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "core/etrace.h"
#include "core/path.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "shell/shell_movie.h"
#include "shell/shell_winning.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kWinningAnimationText = 760;
constexpr int kRows = 8;
// The longest name or file an entry keeps.
constexpr size_t kMaxEntryText = 259;

// Index of the first row's entry, counted among the available entries only, not in the stored
// lists.
int g_scroll = 0;

struct Entry {
  std::string name, file;
  int available;
};

// Copies the strings out, so later writes to the store cannot disturb them. A missing list gives
// an empty one and a null element an empty text.
std::vector<std::string> texts(Store* s, const char* key) {
  int count = 0;
  const char* const* v = store_get_string_array(s, key, &count, nullptr);
  std::vector<std::string> out;
  for (int i = 0; v && i < count; ++i) out.emplace_back(v[i] ? v[i] : "");
  return out;
}

// Adds a winning animation or renews the one with the same name, ignoring case. As the name is
// built from the car's display name, a second win in the same car replaces the skin, number and
// sponsor instead of adding a row.
void add(Store* s, const char* skin, int number, const char* sponsor) {
  const char* car = skinlist_find_skin(skin) >= 0 ? skinlist_get_car(skin) : nullptr;
  const int index = car ? carlist_find_car(car) : -1;
  // A skin or car the catalogues do not know is listed under the skin's own name.
  const char* make = index >= 0 ? carlist_get_display_name(index) : skin;
  const std::string name =
      std::string(career_text(kWinningAnimationText)) + ": " + (make ? make : skin);
  const std::string file =
      std::string("wa:") + skin + ";" + std::to_string(number) + ";" + (sponsor ? sponsor : "");

  store_push_section(s, "");
  std::vector<std::string> names = texts(s, "names"), files = texts(s, "files");
  int count = 0;
  const int* flags = store_get_int_array(s, "available", &count, nullptr);
  // A missing list gives a null pointer, which makes this an empty range.
  std::vector<int> available(flags, flags + (flags ? count : 0));
  // The three lists run together; a shorter one is filled up.
  files.resize(names.size());
  available.resize(names.size(), 0);
  size_t at = 0;
  while (at < names.size() && strcasecmp(names[at].c_str(), name.c_str()) != 0) ++at;
  if (at == names.size()) {
    names.push_back(name);
    files.emplace_back();
    available.push_back(0);
  }
  files[at] = file.substr(0, kMaxEntryText);
  names[at] = names[at].substr(0, kMaxEntryText);
  available[at] = 1;
  // The store wants plain pointers. They point into names and files, which must not change again
  // before the two writes.
  std::vector<const char*> name_ptrs, file_ptrs;
  for (const std::string& n : names) name_ptrs.push_back(n.c_str());
  for (const std::string& f : files) file_ptrs.push_back(f.c_str());
  store_set_string_array(s, "names", name_ptrs.data(), int(name_ptrs.size()));
  store_set_string_array(s, "files", file_ptrs.data(), int(file_ptrs.size()));
  store_set_int_array(s, "available", available.data(), int(available.size()));
  store_pop_section(s);
  own_store_save(s);
}

// The list of names sets the length: a missing file reads as empty and a missing flag as not
// available.
std::vector<Entry> entries(Store* s) {
  store_push_section(s, "");
  const std::vector<std::string> names = texts(s, "names"), files = texts(s, "files");
  int count = 0;
  const int* flags = store_get_int_array(s, "available", &count, nullptr);
  store_pop_section(s);
  std::vector<Entry> out;
  for (size_t i = 0; i < names.size(); ++i)
    out.push_back({names[i], i < files.size() ? files[i] : std::string(),
                   flags && int(i) < count ? flags[i] : 0});
  return out;
}

std::vector<Entry> available_entries() {
  Store* s = sif_movie_store();
  std::vector<Entry> out;
  if (!s) return out;
  for (const Entry& e : entries(s))
    if (e.available) out.push_back(e);
  return out;
}

bool has_prefix(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Takes "wa:skin;number;sponsor" apart: "wa:a;7;b" gives skin "a", number 7 and sponsor "b".
// Without a semicolon the number stays -1 and there is no sponsor.
void play_winning_animation(const std::string& entry) {
  // Skips the three characters of "wa:", which the caller has already checked.
  const std::string rest = entry.substr(3);
  const size_t first = rest.find(';');
  const std::string skin = rest.substr(0, first);
  int number = -1;
  std::string sponsor;
  if (first != std::string::npos) {
    const std::string after = rest.substr(first + 1);
    number = std::atoi(after.c_str());
    const size_t second = after.find(';');
    if (second != std::string::npos) sponsor = after.substr(second + 1);
  }
  // The entry may name a sponsor that is not among the sponsor directories; the animation then
  // runs without one.
  const bool known = !sponsor.empty() && sponsor_dirs_contains(sponsor.c_str());
  qsshell_show_winning_animation(skin.c_str(), number, known ? sponsor.c_str() : nullptr);
}

}  // namespace

void sif_movies_fill_rows() {
  Store* shell = qsshell_store();
  if (!shell) return;
  const std::vector<Entry> shown = available_entries();
  store_push_section(shell, "view movies");
  for (int row = 0; row < kRows; ++row) {
    const size_t at = size_t(g_scroll + row);
    // Rows past the end get an empty text and a disabled button, which also wipes what an earlier
    // page left there.
    const bool used = g_scroll >= 0 && at < shown.size();
    store_set_string(shell, format_temp("movie %d", row), used ? shown[at].name.c_str() : "");
    qsshell_set_button_enabled("ViewMovies", format_temp("pbViewMovie%d", row), used ? 1 : 0);
  }
  store_pop_section(shell);
  qsshell_set_store_changed();
}

void sif_prepare_view_movies() {
  g_scroll = 0;
  sif_movies_fill_rows();
}

void sif_movies_page_up() {
  // Stops at 0: from 12 it goes to 4, and from 4 to 0.
  if (g_scroll > 0) g_scroll = g_scroll < 9 ? 0 : g_scroll - kRows;
  sif_movies_fill_rows();
}

void sif_movies_page_down() {
  const int n = int(available_entries().size());
  if (g_scroll + kRows >= n) return;
  // The last page is kept full by overlapping the one before. With 20 entries the position goes 0,
  // 8, then 12, since 8 + 16 passes 20. The check above has already returned for 8 entries or
  // fewer, so n - kRows stays positive.
  g_scroll = g_scroll + 2 * kRows >= n ? n - kRows : g_scroll + kRows;
  sif_movies_fill_rows();
}

void sif_view_movie() {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "view movies");
  const int row = store_get_int(shell, "button selected", 0);
  store_pop_section(shell);
  const std::vector<Entry> shown = available_entries();
  const int at = g_scroll + row;
  // The row comes from the store, so it is checked against the entries that exist now.
  if (row < 0 || at < 0 || at >= int(shown.size())) return;
  const std::string& file = shown[size_t(at)].file;
  if (has_prefix(file, "wa:")) {
    play_winning_animation(file);
    return;
  }
  sif_play_menu_movie(format_temp("%s%s", data_dir, file.c_str()));
}

void sif_mark_movie_seen(const char* path) {
  Store* s = sif_movie_store();
  if (!s || !path) return;
  std::string file = path;
  // Entries keep files relative to the data directory, and sif_view_movie puts the directory back
  // in front.
  if (has_prefix(file, data_dir)) file = file.substr(std::strlen(data_dir));
  std::vector<Entry> all = entries(s);
  for (Entry& e : all) {
    // An entry already available is passed over, so watching a movie again does not save the
    // store.
    if (e.available || strcasecmp(e.file.c_str(), file.c_str()) != 0) continue;
    e.available = 1;
    // The flags are stored as one array, so the whole list is rebuilt in entry order to change a
    // single one.
    std::vector<int> flags;
    for (const Entry& x : all) flags.push_back(x.available);
    store_push_section(s, "");
    store_set_int_array(s, "available", flags.data(), int(flags.size()));
    store_pop_section(s);
    own_store_save(s);
    return;
  }
}

void sif_play_menu_movie(const char* path) {
  // The path is needed again after the movie has played, and sif_view_movie passes a temporary
  // format_temp text, hence the copy.
  const std::string copy = path ? path : "";
  if (qsshell_play_movie(copy.c_str())) sif_mark_movie_seen(copy.c_str());
}

void sif_install_movie_commands() {
  named_functions_install_command("sif_prepare_view_movies", sif_prepare_view_movies);
  named_functions_install_command("sif_movies_page_up", sif_movies_page_up);
  named_functions_install_command("sif_movies_page_down", sif_movies_page_down);
  named_functions_install_command("sif_view_movie", sif_view_movie);
}

void sif_movies_test_reset() { g_scroll = 0; }

// Without a movie store or a skin nothing is added; the sponsor may be null and is then stored as
// an empty part.
void sif_add_winning_animation_movie(const char* skin, int number, const char* sponsor) {
  Store* s = sif_movie_store();
  if (!s || !skin) return;
  try {
    add(s, skin, number, sponsor);
  } catch (const std::bad_alloc&) {
    etrace_queue_line("Out of memory.\n");
  }
}
