/*
 * Holds the one installed record of car neighbours. It starts as a full set of defaults, so
 * callers can use a slot without a null test even before car_set_neighbours has run.
 */
#include "race/car_hooks.h"
#include "core/hook_record.h"

#include "catalogue/carlist.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

void no_camera_mode(int) {}
void no_op() {}
void no_car(int) {}
void no_load(const char*, int) {}
int no_digital_pedals() { return 0; }

// Ignores the slot, so all slots get the same type. No store, an empty catalogue or an unlisted
// name gives 0.
int catalogue_vehicle_type(int) {
  if (!main_store || carlist_count == 0) return 0;
  store_push_section(main_store, "");
  const int car = carlist_find_car(store_get_string(main_store, "car data source", ""));
  store_pop_section(main_store);
  return car < 0 ? 0 : carlist_get_vehicle_type(car);
}

constexpr CarNeighbours kDefaults = {
    no_camera_mode, catalogue_vehicle_type, no_op, no_car, no_op, no_op, no_load,
    no_load,        no_digital_pedals,      no_op,
};

CarNeighbours installed = kDefaults;

template <typename F>
void take(F& slot, F given, F fallback) {
  slot = given ? given : fallback;
}

}  // namespace

void car_set_neighbours(const CarNeighbours* n) {
  hook_record_install("CarNeighbours", &installed, n, kDefaults);
}

const CarNeighbours& car_neighbours() { return installed; }
