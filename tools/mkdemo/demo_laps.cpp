#include <string>

#include "race/lap_demo.h"
#include "tools/mkdemo/demo.h"

// Lap tracking and the grid: the oval's lap line (its "rolling start" and
// "yellow flag" sections stand in its track store, demo_catalogue.cpp), and
// the quick race's drivers.
void demo_write_laps(DemoContext& ctx) {
  demo_add_data(ctx, "data\\tracks\\oval\\oval.lt", demo_crlf(lap_demo_oval_line()));
  demo_put_store(ctx, "data\\quickrace.str", lap_demo_quick_race_drivers());
}
