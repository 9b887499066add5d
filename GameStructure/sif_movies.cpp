#include "GameStructure/sif_movies.h"

#include <strings.h>

#include <new>
#include <string>
#include <vector>

#include "GameStructure/career_hooks.h"
#include "GameStructure/sif.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/skinlist.h"
#include "core/etrace.h"
#include "store/store.h"

namespace {

constexpr int kWinningAnimationText = 760;

std::vector<std::string> texts(Store* s, const char* key) {
  int count = 0;
  const char* const* v = store_get_string_array(s, key, &count, nullptr);
  std::vector<std::string> out;
  for (int i = 0; v && i < count; ++i) out.emplace_back(v[i] ? v[i] : "");
  return out;
}

void add(Store* s, const char* skin, int number, const char* sponsor) {
  const char* car = skinlist_find_skin(skin) >= 0 ? skinlist_get_car(skin) : nullptr;
  const int index = car ? carlist_find_car(car) : -1;
  const char* make = index >= 0 ? carlist_get_display_name(index) : skin;
  const std::string name =
      std::string(career_text(kWinningAnimationText)) + ": " + (make ? make : skin);
  const std::string file =
      std::string("wa:") + skin + ";" + std::to_string(number) + ";" + (sponsor ? sponsor : "");

  store_push_section(s, "");
  std::vector<std::string> names = texts(s, "names"), files = texts(s, "files");
  int count = 0;
  const int* flags = store_get_int_array(s, "available", &count, nullptr);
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
  files[at] = file;
  available[at] = 1;
  std::vector<const char*> name_ptrs, file_ptrs;
  for (const std::string& n : names) name_ptrs.push_back(n.c_str());
  for (const std::string& f : files) file_ptrs.push_back(f.c_str());
  store_set_string_array(s, "names", name_ptrs.data(), int(name_ptrs.size()));
  store_set_string_array(s, "files", file_ptrs.data(), int(file_ptrs.size()));
  store_set_int_array(s, "available", available.data(), int(available.size()));
  store_pop_section(s);
  store_save(s);
}

}  // namespace

void sif_add_winning_animation_movie(const char* skin, int number, const char* sponsor) {
  Store* s = sif_movie_store();
  if (!s || !skin) return;
  try {
    add(s, skin, number, sponsor);
  } catch (const std::bad_alloc&) {
    etrace_queue_line("Out of memory.\n");
  }
}
