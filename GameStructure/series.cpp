/*
 * Owns the list of series slots and the store behind each one. Slots are reached by index, and an
 * index out of range gives an empty name or a null pointer.
 */
#include "GameStructure/series.h"

#include "core/etrace.h"
#include "store/store.h"

namespace {

struct SeriesSlot {
  std::string name;
  Store* store = nullptr;
  Series record;
};
std::vector<SeriesSlot> slots;

bool valid(int index) { return index >= 0 && index < int(slots.size()); }

}  // namespace

void series_init() {
  // Releasing first lets a second call start afresh without leaking the earlier stores.
  series_release();
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Insufficient memory");
  slots.push_back(SeriesSlot{"", store, Series{}});
}

void series_release() {
  // A slot has no destructor that frees its store, so the stores must go before the list is
  // cleared. Pointers handed out earlier are dead afterwards.
  for (SeriesSlot& s : slots)
    if (s.store) store_free(s.store);
  slots.clear();
}

int series_count() { return int(slots.size()); }
const char* series_name(int index) { return valid(index) ? slots[size_t(index)].name.c_str() : ""; }
Store* series_store(int index) { return valid(index) ? slots[size_t(index)].store : nullptr; }
Series* series_get_record(int index) {
  return valid(index) ? &slots[size_t(index)].record : nullptr;
}
