/*
 * Moves the garage to another shop entry by class, model or skin, and holds the table of steps
 * that callers fetch with `net_car_choice`. The table begins with six local wrappers, each fixing
 * a kind and a direction for `net_car_choice_step`, which does the search and the change.
 */
#include "GameStructure/net_car_choice.h"
#include "core/hook_record.h"

#include <strings.h>

#include "GameStructure/sif_quickrace.h"
#include "GameStructure/sif_yard.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

void next_class() { net_car_choice_step(kNetStepClass, 1); }
void prev_class() { net_car_choice_step(kNetStepClass, -1); }
void next_model() { net_car_choice_step(kNetStepModel, 1); }
void prev_model() { net_car_choice_step(kNetStepModel, -1); }
void next_skin() { net_car_choice_step(kNetStepSkin, 1); }
void prev_skin() { net_car_choice_step(kNetStepSkin, -1); }

constexpr NetCarChoiceLinks kLocal = {next_class, prev_class, next_model,
                                      prev_model, next_skin,  prev_skin};
NetCarChoiceLinks links = kLocal;

template <typename F>
void take(F& slot, F given) {
  if (given) slot = given;
}

// Goes from shop entry to skin to car, so entries that differ only in skin give the same index.
int car_of(int entry) { return carlist_get_car_index(skinlist_get_car(shop_car_skin(entry))); }

bool passes(NetCarStep kind, int candidate, int current) {
  const int a = car_of(candidate), b = car_of(current);
  switch (kind) {
    case kNetStepClass: return carlist_get_class_index(a) != carlist_get_class_index(b);
    case kNetStepModel:
      // Names are compared without regard to case, so two cars whose names differ only in case
      // count as one model.
      return strcasecmp(carlist_names[size_t(a)].c_str(), carlist_names[size_t(b)].c_str()) != 0 &&
             carlist_get_class_index(a) == carlist_get_class_index(b);
    case kNetStepSkin: return a == b;
  }
  return false;
}

}  // namespace

void net_car_choice_set_links(const NetCarChoiceLinks& given) {
  hook_record_install("NetCarChoiceLinks", &links, &given, kLocal);
}

const NetCarChoiceLinks& net_car_choice() { return links; }

void net_car_choice_step(NetCarStep kind, int direction) {
  // Every shop entry, in shop order: entry i sits at place i.
  const int count = shop_catalogue.count;
  if (count == 0) return;
  int current = 0;
  // Without a current garage car, or with its entry outside the catalogue, the search starts from
  // entry 0.
  if (const GarageCar* g = garage_current_car(); g && g->shop_entry >= 0 && g->shop_entry < count)
    current = g->shop_entry;
  // Starting at 1 and stopping before `count` leaves out the current entry, so a single-entry shop
  // changes nothing.
  for (int k = 1; k < count; ++k) {
    // The second `+ count` and `%` are for stepping back, where C++ gives a negative remainder:
    // with 5 entries, from 0 by -1, -1 becomes 4. Going forward from 4, 5 becomes 0.
    const int candidate = ((current + direction * k) % count + count) % count;
    if (!passes(kind, candidate, current)) continue;
    garage_clear();
    garage_add_car(candidate);
    store_push_section(main_store, "");
    store_set_string(main_store, "quick race shop car", sif_shop_car_name(candidate));
    store_pop_section(main_store);
    sif_restore_quick_race_car();
    return;
  }
}
