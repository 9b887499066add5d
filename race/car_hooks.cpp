#include "race/car_hooks.h"

#include "core/catalogue/carlist.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

void no_camera_mode(int) {}
void no_op() {}
void no_car(int) {}
void no_load(const char*, int) {}
int no_digital_pedals() { return 0; }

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
  if (!n) {
    installed = kDefaults;
    return;
  }
  take(installed.camera_select_mode, n->camera_select_mode, kDefaults.camera_select_mode);
  take(installed.slot_vehicle_type, n->slot_vehicle_type, kDefaults.slot_vehicle_type);
  take(installed.ai_load_params, n->ai_load_params, kDefaults.ai_load_params);
  take(installed.ai_reset_car, n->ai_reset_car, kDefaults.ai_reset_car);
  take(installed.control_record_reset, n->control_record_reset, kDefaults.control_record_reset);
  take(installed.playback_reset, n->playback_reset, kDefaults.playback_reset);
  take(installed.control_record_load, n->control_record_load, kDefaults.control_record_load);
  take(installed.playback_load, n->playback_load, kDefaults.playback_load);
  take(installed.digital_pedals, n->digital_pedals, kDefaults.digital_pedals);
  take(installed.read_car_smoke, n->read_car_smoke, kDefaults.read_car_smoke);
}

const CarNeighbours& car_neighbours() { return installed; }
