#include <string>

#include "tools/demo/lap_demo.h"
#include "tools/mkdemo/demo.h"

// Lap tracking and the grid: the oval's lap line (its "rolling start" and
// "yellow flag" sections stand in its track store, demo_catalogue.cpp), and
// the quick race's drivers. The drivers name no skins: a driver's own
// skin would be his car even when the player chose that skin, and the
// player's car is to keep its colour among the computer cars.
void demo_write_laps(DemoContext& ctx) {
  demo_add_data(ctx, "data\\tracks\\oval\\oval.lt", demo_crlf(lap_demo_oval_line()));
  demo_put_store(ctx, "data\\quickrace.str", lap_demo_quick_race_drivers(false));
}
