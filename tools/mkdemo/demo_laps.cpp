#include <string>

#include "race/lap_demo.h"
#include "tools/mkdemo/demo.h"

// Lap tracking and the grid: the oval's lap line. Its "rolling start" and
// "yellow flag" sections stand in its track store (demo_catalogue.cpp).
void demo_write_laps(DemoContext& ctx) {
  demo_add_data(ctx, "data\\tracks\\oval\\oval.lt", demo_crlf(lap_demo_oval_line()));
}
