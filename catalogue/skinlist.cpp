/*
 * Builds two parallel lists, folder names and loaded stores, in which an index means the same
 * skin; whatever removes or moves an entry has to do so in both. skinlist_init lists the folders,
 * loads their stores, drops unusable skins, has the car catalogue trimmed and then sorts.
 * skinlist_count stays 0 until drop_skins sets it, so the name lookups find nothing before that.
 */
#include "catalogue/skinlist.h"

#include <utility>

#include "catalogue/carlist.h"
#include "catalogue/catalogue_dir.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/store.h"
#include "store/thread_context.h"

int skinlist_count = 0;
std::vector<std::string> skinlist_names;
std::vector<Store*> skinlist_stores;

namespace {

// Moves the store to its root section and leaves it there. For a null result drop_skins looks up
// "" instead, and skinlist_get_car stops with a fatal error.
const char* root_car(Store* store) {
  store_set_section(store, "");
  return store_get_string(store, "car", nullptr);
}

void find_folders() {
  const auto listing = catalogue_list_dir(format_temp("%sskins\\", data_dir));
  if (listing.empty()) ETRACE_FATAL("couldn't find any skins!!");
  for (const auto& entry : listing) {
    // A stray plain file is fatal here, while sponsor_dirs_scan skips such files.
    if (!entry.is_folder)
      ETRACE_FATAL("file %s in skin directory is not a directory", entry.name.c_str());
    skinlist_names.push_back(catalogue_lower(entry.name));
  }
}

void load_stores() {
  for (const std::string& name : skinlist_names) {
    Store* store = store_create();
    if (!store) ETRACE_FATAL("Insufficient memory");
    const std::string path = format_temp("%sskins\\%s\\skin.str", data_dir, name.c_str());
    store_set_filename(store, path.c_str());
    if (store_load(store) != 0)
      ETRACE_FATAL("registry restore error reading file '%s':\n%s", path.c_str(),
                   catalogue_load_fault(store).c_str());
    skinlist_stores.push_back(store);
  }
}

void drop_skins() {
  std::vector<std::string> names;
  std::vector<Store*> stores;
  // Fills new lists rather than erasing in place. The English name is compared with the skins kept
  // so far, so a skin dropped for its unknown car does not push out a later one of the same name.
  for (size_t j = 0; j < skinlist_names.size(); ++j) {
    Store* store = skinlist_stores[j];
    const char* car = root_car(store);
    bool drop = carlist_find_car(car ? car : "") < 0;
    const std::string english = catalogue_english_name(store, skinlist_names[j].c_str());
    for (size_t k = 0; k < stores.size() && !drop; ++k)
      drop =
          catalogue_same_name(english.c_str(), catalogue_english_name(stores[k], names[k].c_str()));
    if (drop) {
      // The new lists never receive this store, so skinlist_free could not reach it later; it has
      // to be freed here.
      store_free(store);
      continue;
    }
    names.push_back(skinlist_names[j]);
    stores.push_back(store);
  }
  skinlist_names = std::move(names);
  skinlist_stores = std::move(stores);
  skinlist_count = static_cast<int>(skinlist_names.size());
  if (skinlist_count == 0) ETRACE_FATAL("Couldn't find any skins with valid cars!");
}

// Selection sort by display name; the first of equal names stays first.
void sort_skins() {
  for (int i = 0; i + 1 < skinlist_count; ++i) {
    int min = i;
    for (int k = i + 1; k < skinlist_count; ++k) {
      // The copy keeps this name independent of the display name lookup that follows.
      const std::string current = skinlist_get_display_name(min);
      if (catalogue_compare_names(skinlist_get_display_name(k), current.c_str()) < 0) min = k;
    }
    std::swap(skinlist_names[i], skinlist_names[min]);
    std::swap(skinlist_stores[i], skinlist_stores[min]);
  }
}

}  // namespace

void skinlist_init() {
  find_folders();
  load_stores();
  drop_skins();
  carlist_remove_cars_without_skins();
  sort_skins();
}

void skinlist_free() {
  for (Store* store : skinlist_stores) store_free(store);
  skinlist_stores.clear();
  skinlist_names.clear();
  skinlist_count = 0;
}

int skinlist_find_skin(const char* name) {
  for (int i = 0; i < skinlist_count; ++i)
    if (catalogue_same_name(skinlist_names[i].c_str(), name)) return i;
  return -1;
}

// The fallback 0 is a valid index once skinlist_init has run, since an empty catalogue is fatal
// there.
int skinlist_find_skin_or_first(const char* name) {
  const int index = skinlist_find_skin(name);
  return index < 0 ? 0 : index;
}

int skinlist_get_skin_index(const char* name) {
  const int index = skinlist_find_skin(name);
  if (index < 0) ETRACE_FATAL("skin '%s' does not exist", name ? name : "");
  return index;
}

const char* skinlist_get_car(const char* skin_name) {
  const int index = skinlist_get_skin_index(skin_name);
  const char* car = root_car(skinlist_stores[index]);
  if (!car) ETRACE_FATAL("skin '%s' has no car!", skin_name);
  return car;
}

// The returned text belongs to skinlist_names and lasts until that list is changed or freed.
const char* skinlist_find_skin_for_car(const char* car_name) {
  for (int i = 0; i < skinlist_count; ++i)
    if (catalogue_same_name(root_car(skinlist_stores[i]), car_name))
      return skinlist_names[i].c_str();
  ETRACE_FATAL("couldn't find a skin which uses car '%s'", car_name ? car_name : "");
}

const char* skinlist_get_display_name(int index) {
  return catalogue_display_name(skinlist_stores[index], skinlist_names[index].c_str());
}
