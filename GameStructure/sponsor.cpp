/*
 * Keeps the sponsors in a vector whose positions are the indices handed out; entries are only
 * appended or cleared together, so an index holds until sponsor_release, which also frees the
 * stores.
 */
#include "GameStructure/sponsor.h"

#include <strings.h>

#include <string>
#include <vector>

#include "core/etrace.h"
#include "store/store.h"

namespace {

struct Sponsor {
  std::string name;
  Store* store = nullptr;
};
std::vector<Sponsor> sponsors;

}  // namespace

void sponsor_init() { sponsor_release(); }

void sponsor_release() {
  for (Sponsor& s : sponsors)
    if (s.store) store_free(s.store);
  sponsors.clear();
}

int sponsor_count() { return int(sponsors.size()); }

// The text belongs to the list: sponsor_add may move it and sponsor_release destroys it.
const char* sponsor_name(int index) {
  return index >= 0 && index < int(sponsors.size()) ? sponsors[size_t(index)].name.c_str()
                                                    : nullptr;
}

int sponsor_find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < sponsors.size(); ++i)
    if (strcasecmp(sponsors[i].name.c_str(), name) == 0) return int(i);
  return -1;
}

int sponsor_get(const char* name) {
  const int index = sponsor_find(name);
  if (index < 0) ETRACE_FATAL("sponsor '%s' does not exist", name ? name : "(null)");
  return index;
}

// Duplicate names are accepted, but sponsor_find keeps returning the earlier entry.
int sponsor_add(const char* name, Store* store) {
  sponsors.push_back({name ? name : "", store});
  return int(sponsors.size()) - 1;
}
