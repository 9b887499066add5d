/*
 * Gives each test its own game store and a scratch folder of demo race data, and puts the global
 * state back afterwards. The constructor swaps in the store and writes the data; a test may then
 * change files or single store sections before it builds the catalogues. Section edits read the
 * whole store text, split it at its headers, change the list of sections and write the joined text
 * back, so untouched sections keep their exact bytes.
 */
#include "tests/race/race_fixture.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "FilePacker/pack_int.h"
#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/graph.h"
#include "race/race_settings.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_world.h"

RaceTest::RaceTest() : saved_main_store(main_store) {
  main_store = store_create();
  car_test_reset();
  car_grip_test_reset();
  race_settings_test_reset();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  // The game's own cars, tracks and race data, as the demo builder writes them.
  demo_world_write_race(dir.path());
}

// Runs before the members are destroyed, so the scratch folder still exists here. The test's own
// store is freed before the pointer to the earlier one is put back.
RaceTest::~RaceTest() {
  graph_free();
  carlist_free();
  tracklist_free();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  store_free(main_store);
  main_store = saved_main_store;
}

void RaceTest::write(const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = dir.file("data/" + game_path);
  std::filesystem::create_directories(path.parent_path());
  write_file_text(path.string(), bytes);
}

void RaceTest::remove(const std::string& game_path) {
  // A path that does not exist is no error.
  std::filesystem::remove(dir.file("data/" + game_path));
}

namespace {

// A store's text as its root lines and its sections, each a header line
// ("[name]") and the lines up to the next header, line ends kept.
struct StoreText {
  std::string root;
  // A list rather than a map, so the file's order and repeated names survive a rewrite.
  std::vector<std::pair<std::string, std::string>> sections;  // name, header and lines
};

StoreText split_sections(const std::string& text) {
  StoreText out;
  for (size_t at = 0; at < text.size();) {
    // Without a final line end, find gives npos and min picks the last character: for "[a]\nb=2"
    // the second line runs from 4 to 7.
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    const size_t open = line.find_first_not_of(" \t");
    const size_t close = line.find(']');
    if (open != std::string::npos && line[open] == '[' && close != std::string::npos) {
      out.sections.emplace_back(line.substr(open + 1, close - open - 1), line);
      continue;
    }
    (out.sections.empty() ? out.root : out.sections.back().second) += line;
  }
  return out;
}

}  // namespace

void RaceTest::write_store_sections(const std::string& game_path, const std::string& sections) {
  StoreText store = split_sections(demo_world_read(dir.path(), game_path));
  const StoreText change = split_sections(sections);
  // A failure returns before anything is written, but only from this function: the calling test
  // runs on.
  ASSERT_EQ(change.root.find_first_not_of(" \t\r\n"), std::string::npos)
      << "root keys among the sections for " << game_path;
  for (const auto& [name, lines] : change.sections) {
    bool replaced = false;
    // Only the first section of that name is replaced; later ones with the same name stay.
    for (auto& [have, old_lines] : store.sections)
      if (have == name && !replaced) {
        old_lines = lines;
        replaced = true;
      }
    if (!replaced) store.sections.emplace_back(name, lines);
  }
  std::string text = store.root;
  for (const auto& section : store.sections) {
    // A last line without its end would otherwise run into the next header.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += section.second;
  }
  write(game_path, text);
}

void RaceTest::remove_store_section(const std::string& game_path, const std::string& name) {
  StoreText store = split_sections(demo_world_read(dir.path(), game_path));
  // Drops every section of that name; if there is none, the text is written back unchanged.
  std::erase_if(store.sections, [&](const auto& section) { return section.first == name; });
  std::string text = store.root;
  for (const auto& section : store.sections) text += section.second;
  write(game_path, text);
}

void RaceTest::build_catalogues() {
  tracklist_init();
  carlist_init();
}

void RaceTest::choose_car(const std::string& car) {
  store_push_section(main_store, "");
  store_set_string(main_store, "car data source", car.c_str());
  store_pop_section(main_store);
}

void RaceTest::choose_track(const std::string& track) {
  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", track.c_str());
  store_pop_section(main_store);
}
