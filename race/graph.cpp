/*
 * Turns named point lists from two store files into per-car curves and evaluates them by linear
 * interpolation. The points live in one block, cut into a fixed run of kGraphMaxPoints for each
 * car slot and graph, so loading copies values without resizing anything. graph_load_car fills one
 * slot and has the block allocated first when it is absent; graph_lookup then reads it, and
 * graph_free drops the block and resets the graphs that pointed into it.
 */
#include "race/graph.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "FilePacker/pack_int.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr float kMissing = -1000.0f;

CarGraph graphs[kCarSlots][kGraphCount];
float* points = nullptr;

// The position is the graph index and the text is the store key, so order and spelling must both
// stay as they are.
const char* const kNames[kGraphCount] = {
    "traction for velocity 0",
    "traction for velocity 1",
    "traction for velocity 2",
    "traction for velocity 3",
    "traction for velocity 4",
    "traction for velocity 5",
    "traction for velocity 6",
    "traction for velocity 7",
    "traction for velocity 8",
    "traction for velocity 9",
    "traction for velocity 10",
    "traction for velocity 11",
    "traction for velocity 12",
    "traction for velocity 13",
    "traction for velocity 14",
    "traction for velocity 15",
    "wheel under ground d_d",
    "wheel under ground v_v",
    "wheel under ground d_dv",
    "wheel under ground v_dv",
    "suspension traction",
    "rev power",
    "collision d_d",
    "collision v_v",
    "collision d_dv",
    "collision v_dv",
    "frequency 0",
    "frequency 1",
    "frequency 2",
    "frequency 3",
    "volume 0",
    "volume 1",
    "volume 2",
    "volume 3",
    "Steer",
};

void load_into(Store* store, const char* path) {
  if (store_load_file(store, path) != 0)
    ETRACE_FATAL("registry restore error restoring file '%s':\n%s", path,
                 store_fault_text(store).c_str());
}

float required_scale(Store* store, const char* graph, const char* suffix) {
  const std::string key = std::string(graph) + suffix;
  const float v = store_get_float(store, key.c_str(), kMissing);
  // -1000 is the default handed to the store, so a file that really holds -1000 is rejected as
  // missing too.
  if (v == kMissing || !std::isfinite(v))
    ETRACE_FATAL("car graphs registry error:\nmissing '%s'", key.c_str());
  return v;
}

}  // namespace

const char* graph_name(int index) { return kNames[index]; }

void graph_init() {
  if (!points) {
    points = new (std::nothrow) float[size_t(kCarSlots) * kGraphCount * kGraphMaxPoints]();
    if (!points) ETRACE_FATAL("Insufficient memory for graphs");
  }
  // Both scales start at 0, so a lookup before loading gives 0. A repeated call keeps the block
  // and its values but resets every graph's scales and count.
  for (int car = 0; car < kCarSlots; ++car)
    for (int g = 0; g < kGraphCount; ++g)
      graphs[car][g] = {0.0f, 0.0f, kGraphMaxPoints,
                        points + (size_t(car) * kGraphCount + g) * kGraphMaxPoints};
}

void graph_free() {
  delete[] points;
  points = nullptr;
  for (auto& slot : graphs)
    for (CarGraph& g : slot) g = CarGraph{};
}

void graph_load_car(int car) {
  Store* store = store_create();
  const std::string global = format_temp("%sglobal_cars\\graphs.str", data_dir);
  if (!fpi_file_exists(global.c_str()))
    ETRACE_FATAL("Car global default graphs file does not exist:\n'%s'", global.c_str());
  load_into(store, global.c_str());

  const char* prefix = car_neighbours().slot_vehicle_type(car) != 0 ? "lm" : "ps";
  const std::string path = format_temp("%ssfx\\cars\\%s.str", data_dir, prefix);
  if (!fpi_file_exists(path.c_str())) {
    store_push_section(main_store, "");
    const std::string name = store_get_string(main_store, "car data source", "");
    store_pop_section(main_store);
    ETRACE_FATAL("Car graphs file does not exist for car %s:\n'%s'", name.c_str(), path.c_str());
  }
  load_into(store, path.c_str());

  for (int g = 0; g < kGraphCount; ++g) {
    int count = 0;
    const float* values = store_get_float_array(store, kNames[g], &count, nullptr);
    if (!values) ETRACE_FATAL("car graphs registry error:\nmissing '%s'", kNames[g]);
    // Each graph has room for kGraphMaxPoints values only; a longer list would run into the next
    // graph's points.
    if (count > kGraphMaxPoints)
      ETRACE_FATAL("too many entries in graph (%0d), maximum (%0d)", count, kGraphMaxPoints);
    for (int i = 0; i < count; ++i)
      if (!std::isfinite(values[i]))
        ETRACE_FATAL("car graphs registry error:\nmissing '%s'", kNames[g]);
    const float h = required_scale(store, kNames[g], " hscale");
    const float v = required_scale(store, kNames[g], " vscale");
    required_scale(store, kNames[g], " dscale");
    if (!points) graph_init();
    CarGraph& graph = graphs[car][g];
    graph.count = count;
    // Copying lets the store be freed below without leaving the graph pointing into it.
    for (int i = 0; i < count; ++i) graph.points[i] = values[i];
    graph.hscale = h;
    graph.vscale = v;
  }
  store_free(store);
}

float graph_lookup(int car, int graph, float x) {
  const CarGraph& g = graphs[car][graph];
  const int n = g.count;
  const float* p = g.points;
  if (n <= 0 || !p) return 0.0f;
  // A single point is a constant; the extrapolation below would read p[n - 2], before the start of
  // the run.
  if (n == 1) return p[0] * g.vscale;
  const float d = g.hscale * x;
  int i = clamp_to_int(d);
  float f;
  if (i < 0) {
    i = 0;
    f = 0.0f;
  } else {
    f = d - float(i);
  }
  // With hscale 0.5 and x = 3, d is 1.5, so the result lies halfway between p[1] and p[2], times
  // vscale.
  if (i < n - 1) return ((1.0f - f) * p[i] + f * p[i + 1]) * g.vscale;
  // Past the last point the final segment runs on: points 0, 2, 3 and d = 4.5 give 3 + 1 x 2.5 =
  // 5.5, before vscale.
  return (p[n - 1] + (p[n - 1] - p[n - 2]) * (f + float(i) - float(n - 1))) * g.vscale;
}

const CarGraph& graph_get(int car, int graph) { return graphs[car][graph]; }
