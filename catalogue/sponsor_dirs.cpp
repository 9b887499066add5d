/*
 * Collects sponsor folder names in one list that the random pick and the membership test read.
 * Scanning appends without clearing, so a repeated scan needs sponsor_dirs_free first.
 */
#include "catalogue/sponsor_dirs.h"

#include "catalogue/catalogue_dir.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "store/thread_context.h"

std::vector<std::string> sponsor_dirs;

void sponsor_dirs_scan() {
  for (const auto& entry : catalogue_list_dir(format_temp("%ssponsors\\", data_dir)))
    if (entry.is_folder) sponsor_dirs.push_back(entry.name);
}

const char* sponsor_dirs_pick_random() {
  if (sponsor_dirs.empty()) return nullptr;
  // The pointer lasts until the list is changed or freed.
  return sponsor_dirs[static_cast<size_t>(game_rand()) % sponsor_dirs.size()].c_str();
}

int sponsor_dirs_contains(const char* name) {
  for (const std::string& entry : sponsor_dirs)
    if (catalogue_same_name(entry.c_str(), name)) return 1;
  return 0;
}

void sponsor_dirs_free() { sponsor_dirs.clear(); }
